#pragma once
// Small builders for the messaging tests: a receiver that records what it reads, and message
// writers with a chosen body.

#include "engine/MessageIds.h"
#include "engine/QueInterThread.h"

#include <functional>
#include <vector>

namespace kstest
{
struct Received
{
    int32_t handle = 0;
    int32_t id = 0;
    std::vector<uint8_t> body;
};

/// Reads `readBytes` of each body (-1: all of it) and records it; `onMessage` runs after.
class RecordingUser : public interThreadQueUser
{
public:
    std::vector<Received> got;
    int32_t readBytes = -1;
    std::function<void(const Received&)> onMessage;

    void OnQueueMessage(int32_t handle, int32_t msg_id, my_input_stream* stream) override
    {
        Received r{handle, msg_id, {}};
        int32_t n = readBytes < 0 ? stream->BytesLeft() : readBytes;
        r.body.resize(size_t(n));
        if (n > 0) stream->Read(r.body.data(), n);
        got.push_back(r);
        if (onMessage) onMessage(got.back());
    }
};

/// A body of `size` bytes whose byte i is (seed + i) & 0xFF.
inline std::vector<uint8_t> patternBody(int32_t size, int seed)
{
    std::vector<uint8_t> b(size_t(size > 0 ? size : 0));
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t(seed + int(i));
    return b;
}

inline void sendMessage(InterThreadQueBase* q, int32_t handle, int32_t id, const std::vector<uint8_t>& body)
{
    my_msg_que_output_stream s(q, handle, id);
    s.WriteInt32(int32_t(body.size()));
    if (!body.empty()) s.Write(body.data(), int32_t(body.size()));
    s.Send();
}
} // namespace kstest
