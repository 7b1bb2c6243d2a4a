/*
 * Hands each dialog request to one process-wide callable guarded by a mutex, which is held to copy
 * or swap the callable and released before it runs. FileDialogAnswers swaps in a callable of its
 * own that plays back a queue, keeps the displaced one and puts it back on destruction, so nested
 * answerers have to be destroyed in reverse order of construction.
 */
#include "platform/afx/FileDialogService.h"

#include <deque>
#include <mutex>
#include <optional>

namespace
{
std::mutex& sinkMutex()
{
    static std::mutex m;
    return m;
}

ks::FileDialogSink& currentSink()
{
    static ks::FileDialogSink sink;
    return sink;
}
} // namespace

namespace ks
{
void setFileDialogSink(FileDialogSink sink)
{
    std::lock_guard lock(sinkMutex());
    currentSink() = std::move(sink);
}

bool runFileDialog(const FileDialogRequest& request, CString& chosenPath)
{
    FileDialogSink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = currentSink();
    }
    if (!sink) return false;
    // The sink may run a nested loop: it is called without the lock.
    CString chosen;
    // The sink fills a local string, so one that writes a path and then returns false leaves the
    // caller's `chosenPath` untouched.
    if (!sink(request, chosen)) return false;
    chosenPath = chosen;
    return true;
}

struct FileDialogAnswers::Impl
{
    mutable std::mutex mutex;
    std::deque<std::optional<CString>> answers; // empty optional: cancel
    std::vector<FileDialogRequest> requests;
    FileDialogSink previous;
};

FileDialogAnswers::FileDialogAnswers() : impl_(new Impl)
{
    std::lock_guard lock(sinkMutex());
    impl_->previous = currentSink();
    Impl* impl = impl_;
    currentSink() = [impl](const FileDialogRequest& request, CString& chosenPath)
    {
        std::lock_guard l(impl->mutex);
        // Recorded before the queue is looked at, so cancelled requests show up in requests() too.
        impl->requests.push_back(request);
        if (impl->answers.empty()) return false;
        std::optional<CString> answer = impl->answers.front();
        impl->answers.pop_front();
        if (!answer) return false;
        chosenPath = *answer;
        return true;
    };
}

FileDialogAnswers::~FileDialogAnswers()
{
    {
        // The installed lambda points to the Impl, so the previous sink goes back before the
        // delete.
        std::lock_guard lock(sinkMutex());
        currentSink() = std::move(impl_->previous);
    }
    delete impl_;
}

void FileDialogAnswers::confirm(const CString& path)
{
    std::lock_guard l(impl_->mutex);
    impl_->answers.emplace_back(path);
}

void FileDialogAnswers::cancel()
{
    std::lock_guard l(impl_->mutex);
    impl_->answers.emplace_back(std::nullopt);
}

std::vector<FileDialogRequest> FileDialogAnswers::requests() const
{
    std::lock_guard l(impl_->mutex);
    return impl_->requests;
}
} // namespace ks
