/*
 * Sends message text to a process-wide sink, or to standard error when none is installed, after
 * putting the source name in front where it is missing. The sink, its quiet flag and the source
 * name share one mutex, held to read or swap them and released before a sink runs or a line is
 * printed. A capture saves the sink and flag it displaces and restores both, so captures must end
 * in reverse order.
 */
#include "platform/afx/MessageService.h"
#include "platform/afx/MessageReport.h"

#include <cstdio>
#include <mutex>
#include <string_view>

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

/// Whether `text` already starts with the speaker's name followed by ": " (a message that names
/// the plug-in itself): its file name ("Synth.so") or that name without its extension ("Synth").
template <typename Char>
bool messageNamesSource(std::basic_string_view<Char> text, std::basic_string_view<Char> fileName)
{
    if (fileName.empty()) return false;
    const auto namedBy = [text](std::basic_string_view<Char> name)
    {
        return text.size() >= name.size() + 2 && text.substr(0, name.size()) == name &&
               text[name.size()] == Char(':') && text[name.size() + 1] == Char(' ');
    };
    // With source "Synth.so" both "Synth.so: x" and "Synth: x" count as named. Only the last
    // extension is dropped, and a name whose only dot comes first, such as ".so", has no short
    // form: an empty one would match any text starting with ": ".
    const size_t dot = fileName.rfind(Char('.'));
    return namedBy(fileName) || (dot != 0 && dot != fileName.npos && namedBy(fileName.substr(0, dot)));
}

CString currentSource()
{
    std::lock_guard lock(messageSinkMutex());
    return currentMessageSource();
}
} // namespace

int AfxMessageBox(const CString& text, unsigned type)
{
    ks::MessageSink sink;
    {
        std::lock_guard lock(messageSinkMutex());
        sink = currentMessageSink();
    }
    // sourcedMessage takes the same non-recursive mutex, so it has to be called after the block
    // above has released it.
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
    // Printed only when a sink will take the message, since without one AfxMessageBox writes the
    // line itself and it would appear twice. The raw text is passed on because both calls add the
    // source name themselves.
    if (sinkShows) printMessage(text.ToUtf8());
    return AfxMessageBox(text, type);
}

void setMessageSink(MessageSink sink)
{
    std::lock_guard lock(messageSinkMutex());
    currentMessageSink() = std::move(sink);
    // The flag belongs to the sink being replaced; left set, it would silence reportToUser's
    // standard-error line for the new one.
    currentSinkQuiet() = false;
}

void setMessageSource(const CString& name)
{
    std::lock_guard lock(messageSinkMutex());
    currentMessageSource() = name;
}

CString sourcedMessage(const CString& text)
{
    const CString source = currentSource();
    if (source.IsEmpty() || messageNamesSource(text.view(), source.view())) return text;
    return source + u": " + text;
}

void printMessage(const std::string& utf8)
{
    const std::string source = currentSource().ToUtf8();
    if (source.empty() || messageNamesSource(std::string_view(utf8), std::string_view(source)))
        std::fprintf(stderr, "%s\n", utf8.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", source.c_str(), utf8.c_str());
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
        // The text arrives with the source name already in front, so a test compares against the
        // prefixed form.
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
