#include "engine/QueInterThread.h"

#include <algorithm>

namespace
{
int32_t readLe32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Clears the re-entry guard however the receiver leaves.
struct ReadingScope
{
    bool& flag;
    explicit ReadingScope(bool& f) : flag(f) { flag = true; }
    ~ReadingScope() { flag = false; }
};
} // namespace

interThreadQue::interThreadQue(int32_t size, const ks::QueLimits& limits)
    : ring_(size), overflow_(limits.overflowBlocks, limits.overflowMaxBlocks),
      largeMessage_(limits.largeMessageBlocks, limits.largeMessageMaxBlocks)
{
}

// ---------------------------------------------------------------------------------------------
// Writer

void interThreadQue::BeginMessage()
{
    messageOpen_ = true;
    dropping_ = false;
    messageStartedDirect_ = directMode_;
    messageBytes_ = 0;
    ringMark_ = ring_.GetWriteIndex();
    overflowMark_ = overflow_.GetWriteMark();
}

void interThreadQue::DropOpenMessage()
{
    // Nothing of the open message has been published (the pump never runs inside a message), so
    // both the ring's private write position and the overflow can be taken back.
    dropping_ = true;
    overflow_.RewindTo(overflowMark_);
    if (messageStartedDirect_)
    {
        ring_.RewindWriteIndex(ringMark_);
        directMode_ = overflow_.IsEmpty();
    }
}

bool interThreadQue::Write(int32_t count, const void* data)
{
    if (count <= 0) return true;
    if (!messageOpen_) BeginMessage();
    if (dropping_) return false;
    messageBytes_ += count;

    auto bytes = static_cast<const uint8_t*>(data);
    if (directMode_)
    {
        const int32_t room = ring_.GetFreeSpace();
        if (room >= count) return ring_.Write(count, bytes);
        // From here on everything goes through the overflow, so the order is kept.
        if (!overflow_.CanWrite(count - room))
        {
            DropOpenMessage();
            return false;
        }
        directMode_ = false;
        ring_.Write(room, bytes);
        bytes += room;
        count -= room;
    }
    if (!overflow_.Write(count, bytes))
    {
        DropOpenMessage();
        return false;
    }
    return true;
}

void interThreadQue::Send()
{
    if (messageOpen_ && dropping_)
        droppedWrites_.fetch_add(1, std::memory_order_relaxed);
    else
    {
        // Room first: the reader may take the message as soon as it is published.
        if (messageOpen_ && sendObserver_) sendObserver_(sendContext_, messageBytes_);
        // Counted before it is published: the reader never counts more than was sent.
        if (messageOpen_) sentMessages_.fetch_add(1, std::memory_order_release);
        if (directMode_) ring_.Send();
    }
    messageOpen_ = false;
    dropping_ = false;
}

void interThreadQue::AddWaitingClient(QueClient* client)
{
    if (!client || client->queued) return;
    client->queued = true;
    client->next_client = nullptr;
    if (lastClient_)
        lastClient_->next_client = client;
    else
        firstClient_ = client;
    lastClient_ = client;
    waitingClients_.fetch_add(1, std::memory_order_release);
}

void interThreadQue::RemoveWaitingClient(QueClient* client)
{
    if (!client || !client->queued) return;
    QueClient* previous = nullptr;
    for (QueClient* c = firstClient_; c; previous = c, c = c->next_client)
    {
        if (c != client) continue;
        (previous ? previous->next_client : firstClient_) = c->next_client;
        if (lastClient_ == c) lastClient_ = previous;
        break;
    }
    client->queued = false;
    client->next_client = nullptr;
    waitingClients_.fetch_sub(1, std::memory_order_release);
}

void interThreadQue::Pump()
{
    if (messageOpen_) return;
    if (!directMode_)
    {
        // As many pieces as the ring takes now: one piece per pump would let a lagging writer fill
        // a capped overflow while the ring stands empty.
        while (overflow_.TransferInto(ring_) > 0)
        {
        }
        ring_.Send();
        if (overflow_.IsEmpty()) directMode_ = true;
        return;
    }
    if (!firstClient_) return;
    // Clients that queue themselves while being served wait for the next pump.
    QueClient* const last = lastClient_;
    while (firstClient_ && ring_.GetFreeSpace() >= kClientRoom)
    {
        QueClient* client = firstClient_;
        firstClient_ = client->next_client;
        if (!firstClient_) lastClient_ = nullptr;
        client->next_client = nullptr;
        client->queued = false;

        my_msg_que_output_stream stream(this);
        client->WriteMessage(stream);
        stream.Send();
        // After its message is counted as sent: the queue is never seen settled in between.
        waitingClients_.fetch_sub(1, std::memory_order_release);
        if (client == last) break;
    }
}

// ---------------------------------------------------------------------------------------------
// Reader

void interThreadQue::Read(int32_t count, void* destination)
{
    ring_.Read(count, destination);
}

void interThreadQue::ReadMessages(interThreadQueUser* user)
{
    if (reading_) return;
    ReadingScope scope(reading_);

    for (;;)
    {
        if (skipLeft_ > 0)
        {
            const int32_t n = std::min(skipLeft_, ring_.GetReadableBytes());
            ring_.Discard(n);
            skipLeft_ -= n;
            if (skipLeft_ > 0) return;
        }

        if (!bodyPending_)
        {
            if (ring_.GetReadableBytes() < QueMessageHeader::kBytes) return;
            uint8_t b[QueMessageHeader::kBytes];
            ring_.Read(QueMessageHeader::kBytes, b);
            header_.handle = readLe32(b);
            header_.id = readLe32(b + 4);
            header_.length = readLe32(b + 8);
            if (header_.length < 0)
            {
                // No writer of ours produces this; the bytes after it are taken as the next header.
                skippedReads_.fetch_add(1, std::memory_order_relaxed);
                readMessages_.fetch_add(1, std::memory_order_release);
                continue;
            }
            bodyPending_ = true;
        }

        const int32_t length = header_.length;
        if (length < ring_.GetCapacity())
        {
            if (ring_.GetReadableBytes() < length) return;
            ks::BoundedQueInputStream body(&ring_, length);
            bodyPending_ = false;
            if (user) user->OnQueueMessage(header_.handle, header_.id, &body);
            ring_.Discard(body.BytesLeft());
            readMessages_.fetch_add(1, std::memory_order_release);
            continue;
        }

        // Larger than the ring can ever hold at once: gather it in the large-message buffer.
        if (length > largeMessage_.GetMaxBytes())
        {
            skippedReads_.fetch_add(1, std::memory_order_relaxed);
            readMessages_.fetch_add(1, std::memory_order_release);
            bodyPending_ = false;
            skipLeft_ = length;
            continue;
        }
        while (largeMessage_.GetReadableBytes() < length)
        {
            if (ring_.TransferInto(largeMessage_, length) == 0) return;
        }
        ks::BoundedQueInputStream body(&largeMessage_, length);
        bodyPending_ = false;
        if (user) user->OnQueueMessage(header_.handle, header_.id, &body);
        largeMessage_.Reset();
        readMessages_.fetch_add(1, std::memory_order_release);
    }
}

bool interThreadQue::IsSettled() const
{
    // Read before sent: a message read between the two loads was sent before the second.
    const uint64_t read = readMessages_.load(std::memory_order_acquire);
    const uint64_t sent = sentMessages_.load(std::memory_order_acquire);
    return read == sent && waitingClients_.load(std::memory_order_acquire) == 0;
}

uint64_t interThreadQue::ReadRemaining(interThreadQueUser* user)
{
    const uint64_t before = readMessages_.load(std::memory_order_relaxed);
    for (;;)
    {
        ReadMessages(user);
        // The overflow's messages follow the ring's (a message the writer left open never completes).
        if (messageOpen_ || directMode_) break;
        int32_t moved = 0;
        while (const int32_t n = overflow_.TransferInto(ring_))
            moved += n;
        ring_.Send();
        if (overflow_.IsEmpty()) directMode_ = true;
        if (moved == 0) break;
    }
    return readMessages_.load(std::memory_order_relaxed) - before;
}

int32_t interThreadQue::GetReadableBytes() const
{
    return ring_.GetReadableBytes() + overflow_.GetReadableBytes();
}

bool interThreadQue::IsEmpty() const
{
    return ring_.IsEmpty() && overflow_.IsEmpty();
}

void interThreadQue::Reset()
{
    ring_.Reset();
    overflow_.Reset();
    largeMessage_.Reset();
    directMode_ = true;
    // Forgotten clients must be able to queue themselves again.
    for (QueClient* c = firstClient_; c;)
    {
        QueClient* next = c->next_client;
        c->queued = false;
        c->next_client = nullptr;
        c = next;
    }
    firstClient_ = lastClient_ = nullptr;
    bodyPending_ = false;
    skipLeft_ = 0;
    messageOpen_ = false;
    dropping_ = false;
    sentMessages_.store(0, std::memory_order_relaxed);
    readMessages_.store(0, std::memory_order_relaxed);
    waitingClients_.store(0, std::memory_order_relaxed);
}
