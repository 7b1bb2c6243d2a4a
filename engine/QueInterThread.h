#pragma once
// interThreadQue: the message queue between one writing thread and one reading thread.
//
// Two per plug-in instance: the GUI-to-DSP queue in the engine master (32,768 bytes; written and
// pumped by the GUI thread, read by the audio thread) and the DSP-to-GUI queue in the application
// (10,000 bytes; written and pumped by the audio thread, read by the GUI thread). Nothing locks and
// nothing waits. A message that does not fit the ring goes, with everything after it, into the
// writer's overflow, which the writer's `Pump` moves on as the reader frees room; objects with a
// message to say can wait (`QueClient`) until there is room.
//
// Writer thread: Write/Send (through my_msg_que_output_stream), AddWaitingClient,
// RemoveWaitingClient, Pump. Reader thread: ReadMessages. ReadRemaining and Reset: only while
// neither thread uses the queue. A message is everything written between two `Send`s.
//
// Limits (`QueLimits`): a queue written on the audio thread preallocates its overflow and caps it;
// a message that would pass the cap is dropped whole and counted. A queue read on the audio thread
// preallocates and caps the buffer for bodies larger than the ring; a larger body is skipped and
// counted.

#include "engine/MessageStream.h"
#include "engine/QueBase.h"

#include <atomic>
#include <cstdint>

/// An object that has a message to send once the queue has room.
class QueClient
{
public:
    virtual ~QueClient() = default;
    /// Writes one whole message, header included, then returns (the queue publishes it).
    virtual void WriteMessage(my_output_stream& stream) = 0;

    QueClient* next_client = nullptr;
    bool queued = false;
};

/// The receiver of the messages a queue's reader takes out.
class interThreadQueUser
{
public:
    virtual ~interThreadQueUser() = default;
    /// One message. `stream` holds exactly the body; what the receiver leaves unread is skipped,
    /// so a receiver that does not know the handle or the id simply returns.
    virtual void OnQueueMessage(int32_t handle, int32_t msg_id, my_input_stream* stream) = 0;
};

namespace ks
{
/// Block counts of a queue's two growable buffers (0 as a cap: no cap, grows on demand).
struct QueLimits
{
    int32_t overflowBlocks = 2;
    int32_t overflowMaxBlocks = 0;
    int32_t largeMessageBlocks = 2;
    int32_t largeMessageMaxBlocks = 0;

    /// The audio thread writes (DSP-to-GUI): the overflow is preallocated to its cap (128 KiB).
    static constexpr QueLimits AudioThreadWriter() { return {128, 128, 2, 0}; }
    /// The audio thread reads (GUI-to-DSP): bodies larger than the ring up to 128 KiB, preallocated.
    static constexpr QueLimits AudioThreadReader() { return {2, 0, 128, 128}; }
};

inline constexpr int32_t kGuiToDspQueueBytes = 32768;
inline constexpr int32_t kDspToGuiQueueBytes = 10000;
} // namespace ks

class interThreadQue : public InterThreadQueBase
{
public:
    explicit interThreadQue(int32_t size, const ks::QueLimits& limits = {});
    interThreadQue(const interThreadQue&) = delete;
    interThreadQue& operator=(const interThreadQue&) = delete;

    // Writer thread.
    bool Write(int32_t count, const void* data) override;
    void Send() override;
    /// Called by Send with the size of each message sent (writer thread): lets the reader's side
    /// make room for a large body before the message arrives. Set before the queue is used.
    void SetSendObserver(void (*observer)(void* context, int32_t bytes), void* context)
    {
        sendObserver_ = observer;
        sendContext_ = context;
    }
    /// Tells the reader's side of a message of `bytes` on its way by another road (a batch handed
    /// over whole), as `Send` does of its own. Writer thread.
    void AnnounceMessage(int32_t bytes)
    {
        if (sendObserver_) sendObserver_(sendContext_, bytes);
    }
    /// Queues a client that is not queued yet; it writes when `Pump` finds room.
    void AddWaitingClient(QueClient* client);
    /// Takes a client off the list (a client that dies while queued).
    void RemoveWaitingClient(QueClient* client);
    /// Moves overflow into the ring, then serves waiting clients while the ring has room. Call it
    /// between messages, never inside one.
    void Pump();
    /// Messages dropped because the overflow cap was reached (writer side).
    uint32_t GetDroppedMessages() const { return droppedWrites_.load(std::memory_order_relaxed); }
    /// Nothing is on its way: every message sent was read (its receiver has returned) and no client
    /// waits to write. Any thread; exact when neither side is at work meanwhile.
    bool IsSettled() const;
    bool IsInDirectMode() const { return directMode_; }

    // Reader thread.
    /// Hands every complete message to `user`. Returns at once when called again from inside
    /// `user` (a message box that lets the GUI timer tick); the outer call or a later one goes on.
    void ReadMessages(interThreadQueUser* user);
    /// With neither thread using the queue (the writer stopped for good): hands every complete
    /// message still queued, the writer's overflow included, to `user`. Waiting clients are not served.
    /// Returns how many messages were taken out.
    uint64_t ReadRemaining(interThreadQueUser* user);
    /// Bodies skipped because they passed the large-message cap or had a negative length.
    uint32_t GetSkippedMessages() const { return skippedReads_.load(std::memory_order_relaxed); }

    void Read(int32_t count, void* destination) override;
    /// Ring plus overflow (writer thread, or with the queue idle).
    int32_t GetReadableBytes() const override;
    bool IsEmpty() const override;
    virtual void Reset();

    int32_t GetRingFreeSpace() const { return ring_.GetFreeSpace(); }
    int32_t GetRingCapacity() const { return ring_.GetCapacity(); }

    /// Room the ring must keep for other writers before waiting clients are served.
    static constexpr int32_t kClientRoom = 1001;

private:
    void BeginMessage();
    void DropOpenMessage();

    bool directMode_ = true;
    lock_free_fifo ring_;
    MyLinkedBlockQue overflow_;
    QueClient* firstClient_ = nullptr;
    QueClient* lastClient_ = nullptr;
    MyLinkedBlockQue largeMessage_;

    // Reader state.
    bool bodyPending_ = false;
    QueMessageHeader header_;
    int32_t skipLeft_ = 0;
    bool reading_ = false;

    // Writer's state of the message being written.
    bool messageOpen_ = false;
    bool dropping_ = false;
    bool messageStartedDirect_ = false;
    int32_t messageBytes_ = 0;
    void (*sendObserver_)(void* context, int32_t bytes) = nullptr;
    void* sendContext_ = nullptr;
    int32_t ringMark_ = 0;
    MyLinkedBlockQue::Mark overflowMark_;

    std::atomic<uint32_t> droppedWrites_{0};
    std::atomic<uint32_t> skippedReads_{0};
    std::atomic<uint64_t> sentMessages_{0};  // writer: messages sent, the overflow's included
    std::atomic<uint64_t> readMessages_{0};  // reader: messages taken out (handed on or skipped)
    std::atomic<int32_t> waitingClients_{0}; // writer: clients that wait to write
};
