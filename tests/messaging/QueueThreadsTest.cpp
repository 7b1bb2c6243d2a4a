// One writer thread and one reader thread on one queue, as the GUI and the audio thread use it.
// Run under the thread sanitizer.

#include "QueTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
constexpr int32_t kSeq = ks::fourCharId("seq");
constexpr int32_t kEnd = ks::fourCharId("end");

// Sizes vary from a few bytes to more than the ring, so every path is taken: direct writes, spills
// into the overflow, bodies gathered in the large-message buffer.
int32_t bodySizeFor(int i, int32_t ringBytes)
{
    switch (i % 7)
    {
    case 0:
        return 0;
    case 3:
        return ringBytes + 100 + i % 50;
    default:
        return 4 + (i * 37) % 300;
    }
}

void writeSequenced(interThreadQue& q, int i, int32_t ringBytes)
{
    const int32_t extra = bodySizeFor(i, ringBytes);
    my_msg_que_output_stream s(&q, i, kSeq);
    s.WriteInt32(4 + extra);
    s.WriteInt32(i);
    const auto body = kstest::patternBody(extra, i);
    if (extra > 0) s.Write(body.data(), extra);
    s.Send();
}

struct SequenceChecker : interThreadQueUser
{
    int32_t ringBytes = 0;
    int lastSeq = -1;
    int received = 0;
    int errors = 0;
    bool ended = false;

    void OnQueueMessage(int32_t handle, int32_t id, my_input_stream* stream) override
    {
        if (id == kEnd)
        {
            ended = true;
            return;
        }
        const int seq = stream->ReadInt32();
        const int32_t extra = stream->BytesLeft();
        std::vector<uint8_t> body(size_t(extra > 0 ? extra : 0));
        if (extra > 0) stream->Read(body.data(), extra);
        if (id != kSeq || handle != seq || seq <= lastSeq ||
            body != kstest::patternBody(bodySizeFor(seq, ringBytes), seq))
            ++errors;
        lastSeq = seq;
        ++received;
    }
};

struct StressResult
{
    int received = 0;
    int errors = 0;
    uint32_t dropped = 0;
};

StressResult runStress(int32_t ringBytes, const ks::QueLimits& limits, int messages)
{
    interThreadQue q(ringBytes, limits);
    SequenceChecker checker;
    checker.ringBytes = ringBytes;
    std::atomic<bool> readerDone{false};

    std::thread reader(
        [&]
        {
            while (!checker.ended)
            {
                q.ReadMessages(&checker);
                std::this_thread::yield();
            }
            readerDone.store(true, std::memory_order_release);
        });

    for (int i = 0; i < messages; ++i)
    {
        writeSequenced(q, i, ringBytes);
        q.Pump();
        if (i % 16 == 0) std::this_thread::yield();
    }
    // The end mark itself may meet a full overflow: send it again until it is taken.
    const uint32_t dropped = q.GetDroppedMessages();
    uint32_t droppedBefore = dropped;
    kstest::sendMessage(&q, 0, kEnd, {});
    while (q.GetDroppedMessages() != droppedBefore)
    {
        droppedBefore = q.GetDroppedMessages();
        q.Pump();
        std::this_thread::yield();
        kstest::sendMessage(&q, 0, kEnd, {});
    }
    while (!readerDone.load(std::memory_order_acquire))
    {
        q.Pump();
        std::this_thread::yield();
    }
    reader.join();
    return {checker.received, checker.errors, dropped};
}
} // namespace

TEST(MessageQueueThreads, SequenceArrivesWholeAndInOrder)
{
    const auto r = runStress(4096, {}, 3000);
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(r.received, 3000);
    EXPECT_EQ(r.dropped, 0u);
}

TEST(MessageQueueThreads, CappedOverflowDropsWholeMessagesOnly)
{
    ks::QueLimits limits{4, 4, 2, 0};
    const auto r = runStress(2048, limits, 3000);
    EXPECT_EQ(r.errors, 0) << "every message that arrives is whole and in order";
    EXPECT_EQ(uint32_t(r.received) + r.dropped, 3000u);
}
