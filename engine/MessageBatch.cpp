/*
 * Gathers messages in one byte vector, passes its address through the queue, and frees it
 * whichever way it ends. Send closes each message written, and HandOver gives the vector away. A
 * batch that was read ends in freeBatch, which frees only the held blocks; one that was not read
 * ends in releaseUndeliveredBatch, which also frees what its messages hand over. Both find held
 * blocks through a small table of ids that registerBatchHeld fills.
 */
#include "engine/MessageBatch.h"

#include "engine/KsAudioMaster.h"
#include "engine/QueInterThread.h"

#include <atomic>
#include <memory>

namespace ks
{
namespace
{
// Id 0 marks a free slot; a claimed slot is not given back.
struct BatchHeldEntry
{
    std::atomic<int32_t> id{0};
    std::atomic<BatchHeldRelease> release{nullptr};
};
BatchHeldEntry batchHeldEntries[4];

BatchHeldRelease batchHeldReleaseOf(int32_t msgId)
{
    for (const BatchHeldEntry& e : batchHeldEntries)
        if (e.id.load(std::memory_order_acquire) == msgId) return e.release.load(std::memory_order_acquire);
    return nullptr;
}

/// Frees the block a message holds; false for a message that holds none.
bool releaseHeld(int32_t msgId, my_input_stream& body)
{
    const BatchHeldRelease release = batchHeldReleaseOf(msgId);
    if (!release) return false;
    // The address is the last 8 bytes still unread: with 20 left, 12 are skipped. A body too short
    // for one still returns true, so the caller does not pass it to releaseUndelivered.
    const int32_t left = body.BytesLeft();
    if (left < 8 || body.IsOverrun()) return true;
    body.Skip(left - 8);
    if (void* block = readAddress(body)) release(block);
    return true;
}

const bool batchReleaseRegistered = []
{
    registerHandOverMessage(kMsgBatch, [](int32_t, my_input_stream& body)
                            { releaseUndeliveredBatch(readAddress(body)); });
    return true;
}();
} // namespace

void releaseUndeliveredBatch(void* address, const BatchedTaker& taken)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(address);
    if (!bytes) return;
    forEachBatchedMessage(bytes,
                          [&](int32_t handle, int32_t id, my_input_stream& message)
                          {
                              // A taker that declines must leave the body unread, since the
                              // release below goes on from the stream's position.
                              if (taken && taken(handle, id, message)) return;
                              if (!releaseHeld(id, message)) releaseUndelivered(id, message);
                          });
    delete bytes;
}

bool MessageBatch::Write(int32_t count, const void* data)
{
    if (count <= 0) return true;
    const auto* b = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), b, b + count);
    return true;
}

void MessageBatch::Send()
{
    // The size includes the header: handle, id, length and an 8-byte body announce 20 bytes.
    if (queue_ && bytes_.size() > messageStart_)
        queue_->AnnounceMessage(int32_t(bytes_.size() - messageStart_));
    messageStart_ = bytes_.size();
}

void MessageBatch::HandOver()
{
    if (bytes_.empty()) return;
    if (!queue_)
    {
        // Nowhere to go: what its messages hand over is freed here.
        forEachBatchedMessage(&bytes_,
                              [](int32_t, int32_t id, my_input_stream& message)
                              {
                                  if (!releaseHeld(id, message)) releaseUndelivered(id, message);
                              });
        bytes_.clear();
        messageStart_ = 0;
        return;
    }
    auto block = std::make_unique<std::vector<uint8_t>>(std::move(bytes_));
    // A moved-from vector is valid but not guaranteed empty; clearing it lets the next batch start
    // at 0.
    bytes_.clear();
    messageStart_ = 0;
    my_msg_que_output_stream s(queue_, kHandleMasterOrApp, kMsgBatch);
    s.WriteInt32(8);
    writeAddress(s, block.release()); // the engine reads it, then gives it back ("btdn")
    s.Send();
}

void freeBatch(void* address)
{
    if (!address) return;
    // The engine has dispatched these messages, so what they hand over is no longer the batch's to
    // free.
    forEachBatchedMessage(address,
                          [](int32_t, int32_t id, my_input_stream& message) { releaseHeld(id, message); });
    delete static_cast<std::vector<uint8_t>*>(address);
}

void registerBatchHeld(int32_t msgId, BatchHeldRelease release)
{
    for (BatchHeldEntry& e : batchHeldEntries)
    {
        // Set anew for each slot, because a failed exchange overwrites it with the id found there.
        // Registering an id again replaces its release function.
        int32_t free = 0;
        if (e.id.load(std::memory_order_acquire) == msgId ||
            e.id.compare_exchange_strong(free, msgId, std::memory_order_acq_rel))
        {
            e.release.store(release, std::memory_order_release);
            return;
        }
    }
}

const std::vector<uint8_t>& detail::batchBytes(const void* address)
{
    return *static_cast<const std::vector<uint8_t>*>(address);
}
} // namespace ks
