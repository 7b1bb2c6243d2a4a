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
} // namespace

int AfxMessageBox(const CString& text, unsigned type)
{
    ks::MessageSink sink;
    {
        std::lock_guard lock(messageSinkMutex());
        sink = currentMessageSink();
    }
    if (sink)
        return sink(text, type);
    std::string utf8 = text.ToUtf8();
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
        sinkShows = bool(currentMessageSink());
    }
    if (sinkShows)
    {
        std::string utf8 = text.ToUtf8();
        std::fprintf(stderr, "%s\n", utf8.c_str());
    }
    return AfxMessageBox(text, type);
}

void setMessageSink(MessageSink sink)
{
    std::lock_guard lock(messageSinkMutex());
    currentMessageSink() = std::move(sink);
}

struct MessageCapture::Impl
{
    mutable std::mutex mutex;
    std::vector<ShownMessage> messages;
    MessageSink previous;
    int answer = IDOK;
};

MessageCapture::MessageCapture(int answer) : impl_(new Impl)
{
    impl_->answer = answer;
    std::lock_guard lock(messageSinkMutex());
    impl_->previous = currentMessageSink();
    Impl* impl = impl_;
    currentMessageSink() = [impl](const CString& text, unsigned type) {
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
