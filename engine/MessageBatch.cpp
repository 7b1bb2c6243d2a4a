#include "engine/MessageBatch.h"

#include "engine/KsAudioMaster.h"
#include "engine/QueInterThread.h"

#include <memory>

namespace ks
{
namespace
{
// A batch that never reached the engine: what its messages hand over is freed with it.
void releaseUndeliveredBatch(int32_t, my_input_stream& body)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(readAddress(body));
    if (!bytes) return;
    forEachBatchedMessage(bytes, [](int32_t, int32_t id, my_input_stream& message)
                          { releaseUndelivered(id, message); });
    delete bytes;
}

const bool batchReleaseRegistered = []
{
    registerHandOverMessage(kMsgBatch, &releaseUndeliveredBatch);
    return true;
}();
} // namespace

bool MessageBatch::Write(int32_t count, const void* data)
{
    if (count <= 0) return true;
    const auto* b = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), b, b + count);
    return true;
}

void MessageBatch::Send()
{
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
        forEachBatchedMessage(&bytes_, [](int32_t, int32_t id, my_input_stream& message)
                              { releaseUndelivered(id, message); });
        bytes_.clear();
        messageStart_ = 0;
        return;
    }
    auto block = std::make_unique<std::vector<uint8_t>>(std::move(bytes_));
    bytes_.clear();
    messageStart_ = 0;
    my_msg_que_output_stream s(queue_, kHandleMasterOrApp, kMsgBatch);
    s.WriteInt32(8);
    writeAddress(s, block.release()); // the engine reads it, then gives it back ("btdn")
    s.Send();
}

void freeBatch(void* address)
{
    delete static_cast<std::vector<uint8_t>*>(address);
}

const std::vector<uint8_t>& detail::batchBytes(const void* address)
{
    return *static_cast<const std::vector<uint8_t>*>(address);
}
} // namespace ks
