#include "platform/afx/MessageService.h"
#include "platform/afx/MessageReport.h"

#include <cstdio>
#include <mutex>

namespace
{
std::mutex& messageSinkMutex()
{
    static std::mutex m;
    return m;
}

ks::MessageSink& currentMessageSink()
{
    static ks::MessageSink sink;
    return sink;
}

/// The installed sink keeps the reports meant for standard error as well (a quiet capture).
bool& currentSinkQuiet()
{
    static bool quiet = false;
    return quiet;
}

CString& currentMessageSource()
{
    static CString source;
    return source;
}
} // namespace

int AfxMessageBox(const CString& text, unsigned type)
{
    ks::MessageSink sink;
    {
        std::lock_guard lock(messageSinkMutex());
        sink = currentMessageSink();
    }
    const CString shown = ks::sourcedMessage(text);
    if (sink) return sink(shown, type);
    std::string utf8 = shown.ToUtf8();
    std::fprintf(stderr, "%s\n", utf8.c_str());
    return IDOK;
}

namespace ks
{
int reportToUser(const CString& text, unsigned type)
{
    bool sinkShows = false;
    {
        std::lock_guard lock(messageSinkMutex());
        sinkShows = bool(currentMessageSink()) && !currentSinkQuiet();
    }
    if (sinkShows) printMessage(text.ToUtf8());
    return AfxMessageBox(text, type);
}

void setMessageSink(MessageSink sink)
{
    std::lock_guard lock(messageSinkMutex());
    currentMessageSink() = std::move(sink);
    currentSinkQuiet() = false;
}

void setMessageSource(const CString& name)
{
    std::lock_guard lock(messageSinkMutex());
    currentMessageSource() = name;
}

CString sourcedMessage(const CString& text)
{
    CString source;
    {
        std::lock_guard lock(messageSinkMutex());
        source = currentMessageSource();
    }
    if (source.IsEmpty()) return text;
    return source + u": " + text;
}

void printMessage(const std::string& utf8)
{
    const std::string line = sourcedMessage(CString()).ToUtf8() + utf8;
    std::fprintf(stderr, "%s\n", line.c_str());
}

struct MessageCapture::Impl
{
    mutable std::mutex mutex;
    std::vector<ShownMessage> messages;
    MessageSink previous;
    bool previousQuiet = false;
    int answer = IDOK;
};

MessageCapture::MessageCapture(int answer, bool quiet) : impl_(new Impl)
{
    impl_->answer = answer;
    std::lock_guard lock(messageSinkMutex());
    impl_->previous = currentMessageSink();
    impl_->previousQuiet = currentSinkQuiet();
    currentSinkQuiet() = quiet;
    Impl* impl = impl_;
    currentMessageSink() = [impl](const CString& text, unsigned type)
    {
        std::lock_guard l(impl->mutex);
        impl->messages.push_back({text, type});
        return impl->answer;
    };
}

MessageCapture::~MessageCapture()
{
    {
        std::lock_guard lock(messageSinkMutex());
        currentMessageSink() = std::move(impl_->previous);
        currentSinkQuiet() = impl_->previousQuiet;
    }
    delete impl_;
}

std::vector<ShownMessage> MessageCapture::messages() const
{
    std::lock_guard l(impl_->mutex);
    return impl_->messages;
}

size_t MessageCapture::count() const
{
    std::lock_guard l(impl_->mutex);
    return impl_->messages.size();
}

void MessageCapture::clear()
{
    std::lock_guard l(impl_->mutex);
    impl_->messages.clear();
}
} // namespace ks
