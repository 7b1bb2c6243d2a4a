#pragma once
// The GUI side of a DSP-to-GUI queue in tests: every waiting message with its handle, id and body.

#include "engine/QueInterThread.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ks::test
{
struct QueueMessage
{
    int32_t handle = 0;
    int32_t id = 0;
    std::vector<uint8_t> body;
};

/// Reads every message waiting in `queue`.
std::vector<QueueMessage> readMessages(interThreadQue& queue);

/// The text of a "prnt" body (count, UTF-16 units); empty when the body is short.
std::u16string prntText(const QueueMessage& m);
} // namespace ks::test
