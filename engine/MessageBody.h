#pragma once
// MessageBody: the body of one message from the GUI side, read whole on the audio thread without
// allocating: into the reader's own buffer when it fits, else into a data block of the engine's
// event store (topped up outside the audio thread). A body that finds no room is skipped, counted by
// the store and kept as its first loss for the engine's report. DSP thread only.

#include "engine/EventProcessor.h"
#include "engine/KsAudioMaster.h"
#include "engine/MessageStream.h"

#include <cstdint>
#include <vector>

namespace ks
{
class MessageBody
{
public:
    /// Reads `size` bytes of `stream` for `owner`. ok() is false for a negative size, a body shorter
    /// than it says, or no room.
    MessageBody(EventProcessor& owner, std::vector<uint8_t>& buffer, my_input_stream& stream, int32_t size)
    {
        if (size < 0) return;
        bytes_ = buffer.data();
        if (size_t(size) > buffer.size())
        {
            pool_ = owner.master ? owner.master->EventPoolRef().get() : nullptr;
            block_ = pool_ ? pool_->takeData(size_t(size), class_) : nullptr;
            if (!block_)
            {
                if (pool_) pool_->NoteLoss(owner.handle, 0, -1, size);
                return;
            }
            bytes_ = static_cast<uint8_t*>(block_);
        }
        ok_ = size == 0 || stream.Read(bytes_, size) == size;
    }
    ~MessageBody()
    {
        if (block_) pool_->giveData(block_, class_);
    }
    MessageBody(const MessageBody&) = delete;
    MessageBody& operator=(const MessageBody&) = delete;

    bool ok() const { return ok_; }
    uint8_t* data() const { return bytes_; }

private:
    EventPool* pool_ = nullptr;
    void* block_ = nullptr;
    int8_t class_ = -1;
    uint8_t* bytes_ = nullptr;
    bool ok_ = false;
};
} // namespace ks
