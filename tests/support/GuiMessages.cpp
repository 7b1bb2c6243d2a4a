/*
 * Copies waiting queue messages into vectors a test can inspect, and decodes one kind of body to
 * text.
 */
#include "support/GuiMessages.h"

#include <cstring>

namespace ks::test
{
namespace
{
struct Collector : interThreadQueUser
{
    std::vector<QueueMessage> messages;
    void OnQueueMessage(int32_t handle, int32_t id, my_input_stream* stream) override
    {
        QueueMessage m{handle, id, {}};
        const int32_t n = stream->BytesLeft();
        // A negative count gives an empty body, since casting it to size_t would ask for a huge
        // one.
        m.body.resize(size_t(n > 0 ? n : 0));
        if (n > 0) stream->Read(m.body.data(), n);
        messages.push_back(std::move(m));
    }
};
} // namespace

std::vector<QueueMessage> readMessages(interThreadQue& queue)
{
    Collector c;
    queue.ReadMessages(&c);
    return c.messages;
}

std::u16string prntText(const QueueMessage& m)
{
    if (m.body.size() < 4) return {};
    int32_t n = 0;
    std::memcpy(&n, m.body.data(), 4);
    // Three units need 2 * 3 + 4 = 10 bytes; bytes beyond that are ignored.
    if (n < 0 || size_t(n) * 2 + 4 > m.body.size()) return {};
    std::u16string text(size_t(n), u'\0');
    std::memcpy(text.data(), m.body.data() + 4, size_t(n) * 2);
    return text;
}
} // namespace ks::test
