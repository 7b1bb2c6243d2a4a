#pragma once
// A run of GUI-to-DSP messages handed to the engine whole, as one message.
//
// What the GUI side sends goes into the GUI-to-DSP queue's ring while it has room, and into the
// writer's overflow when it has not, which only the GUI side moves on (at its 25 ms tick). A burst
// (a bank's chunk sends a value of every parameter in every program, a copy of a program one of
// every parameter) would so leave the rest of itself, and everything sent after it, for a later
// tick: an offline render plays on without it. A batch collects such a burst off the queue and
// hands it over as one short message ("btch": the address of the bytes), which the engine reads
// when it next reads the queue (the plug-in's engine: at its next block); it dispatches every
// message of the batch in order, as if read from the queue, then gives the bytes back ("btdn" to
// the application), which frees them on the GUI side.
//
// A message of a batch may hold a block its receiver changes in place (a whole bank of a
// parameter's values: the engine takes the storage and leaves its old one in the block): such a block
// goes with the batch, freed on the GUI side whether or not the engine read the batch.
//
// Threads: a batch is filled on the GUI side; the engine reads it on the audio thread (allocating
// nothing) and never frees it.

#include "engine/MessageStream.h"
#include "engine/QueBase.h"

#include <cstdint>
#include <functional>
#include <vector>

class interThreadQue;

namespace ks
{
/// The engine master's message: int32 body length 8, then the batch's address (two int32, low
/// half first).
inline constexpr int32_t kMsgBatch = fourCharId("btch");
/// The application's message: the engine has read the batch at this address (same body).
inline constexpr int32_t kMsgBatchDone = fourCharId("btdn");

/// Collects whole messages (header and body) as a queue's writer would write them. GUI side.
class MessageBatch final : public InterThreadQueBase
{
public:
    /// `queue`: where the batch goes, whose reader is told of each message's size as it is sent
    /// (room made for long ones before they arrive).
    explicit MessageBatch(interThreadQue* queue) : queue_(queue) {}

    bool Write(int32_t count, const void* data) override;
    void Send() override;
    void Read(int32_t, void*) override {}
    bool IsEmpty() const override { return bytes_.empty(); }
    int32_t GetReadableBytes() const override { return int32_t(bytes_.size()); }

    /// Hands what was collected to the queue as one message and starts afresh; nothing when empty.
    void HandOver();

private:
    interThreadQue* queue_;
    std::vector<uint8_t> bytes_;
    size_t messageStart_ = 0;
};

/// Engine: hands each message of the batch at `address` to `dispatch` (handle, id, body), in order.
/// A message cut short ends the walk.
template <class Dispatch> void forEachBatchedMessage(const void* address, Dispatch&& dispatch);

/// GUI side: frees a batch the engine has read, with the blocks its messages hold.
void freeBatch(void* address);

/// Takes a batched message (handle, id, body) the engine never read: true when it took the message and
/// what it hands over or holds.
using BatchedTaker = std::function<bool(int32_t, int32_t, my_input_stream&)>;
/// GUI side: frees a batch the engine never read, with what its messages hand over and the blocks they
/// hold, but for the messages `taken` takes first, in order.
void releaseUndeliveredBatch(void* address, const BatchedTaker& taken = {});

/// Frees a block a batched message holds. GUI side.
using BatchHeldRelease = void (*)(void* block);
/// Messages `msgId` sent in a batch end their body with the address of a block that stays the
/// batch's (`release` frees it with the batch). Any thread; once per id.
void registerBatchHeld(int32_t msgId, BatchHeldRelease release);

namespace detail
{
const std::vector<uint8_t>& batchBytes(const void* address);
/// A header word as a stream reads it (little-endian).
inline int32_t wordAt(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
/// Two words as a stream reads a stamp or an address: the low half first.
inline uint64_t doubleWordAt(const uint8_t* p)
{
    return uint64_t(uint32_t(wordAt(p))) | uint64_t(uint32_t(wordAt(p + 4))) << 32;
}
} // namespace detail
} // namespace ks

template <class Dispatch> void ks::forEachBatchedMessage(const void* address, Dispatch&& dispatch)
{
    if (!address) return;
    const std::vector<uint8_t>& bytes = detail::batchBytes(address);
    size_t at = 0;
    while (bytes.size() - at >= size_t(QueMessageHeader::kBytes))
    {
        const uint8_t* header = bytes.data() + at;
        const int32_t handle = detail::wordAt(header);
        const int32_t id = detail::wordAt(header + 4);
        const int32_t length = detail::wordAt(header + 8);
        at += size_t(QueMessageHeader::kBytes);
        if (length < 0 || size_t(length) > bytes.size() - at) return;
        MemoryInputStream body(bytes.data() + at, length);
        dispatch(handle, id, body);
        at += size_t(length);
    }
}
