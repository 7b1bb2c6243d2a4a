/*
 * Tests the transport between two threads from the bottom up: the fixed ring, the growing block
 * queue, then the message queue that joins them. A sent message goes into the ring while it fits;
 * otherwise the writer's overflow takes it, and Pump moves bytes on as the reader frees room.
 * ReadMessages delivers whole messages to a user object. Both sides run in turn on one thread
 * here, so each state can be checked exactly. Handles mostly serve as sequence numbers, and body
 * patterns depend on a seed, so loss, reordering or mixed bytes show up.
 */
#include "QueTestSupport.h"

#include <gtest/gtest.h>

using kstest::patternBody;
using kstest::RecordingUser;
using kstest::sendMessage;

namespace
{
constexpr int32_t kId = ks::fourCharId("test");

// Alternates the writer's step and the reader's step, since a message larger than the ring needs
// many rounds of both. The limit on rounds ends the loop when messages are lost, so callers must
// check user.got.size() afterwards.
void pumpUntilRead(interThreadQue& q, RecordingUser& user, size_t wanted, int maxRounds = 1000)
{
    for (int i = 0; i < maxRounds && user.got.size() < wanted; ++i)
    {
        q.Pump();
        q.ReadMessages(&user);
    }
}
} // namespace

TEST(LockFreeFifo, EmptyRingOfSixteenHasFifteenFree)
{
    lock_free_fifo f(16);
    // One byte stays unused, as a full ring could otherwise not be told from an empty one.
    EXPECT_EQ(f.GetFreeSpace(), 15);
    EXPECT_TRUE(f.IsEmpty());
}

TEST(LockFreeFifo, BytesVisibleOnlyAfterSendAndWrapAround)
{
    lock_free_fifo f(16);
    const auto a = patternBody(10, 1);
    f.Write(10, a.data());
    EXPECT_EQ(f.GetReadableBytes(), 0) << "unpublished bytes are not readable";
    f.Send();
    std::vector<uint8_t> out(10);
    f.Read(10, out.data());
    EXPECT_EQ(out, a);
    // The next 12 bytes wrap past the end of the buffer.
    const auto b = patternBody(12, 50);
    ASSERT_GE(f.GetFreeSpace(), 12);
    // Writing starts at position 10 of 16: 6 bytes reach the end and the other 6 continue at the
    // start.
    f.Write(12, b.data());
    f.Send();
    EXPECT_EQ(f.GetReadableBytes(), 12);
    out.resize(12);
    f.Read(12, out.data());
    EXPECT_EQ(out, b);
    EXPECT_TRUE(f.IsEmpty());
}

TEST(LinkedBlockQue, GrowsInsteadOfOverwritingAndKeepsOrder)
{
    MyLinkedBlockQue q; // two blocks
    const auto data = patternBody(5000, 3);
    ASSERT_TRUE(q.Write(int32_t(data.size()), data.data()));
    // Four blocks of 1,024 bytes hold at most 4,095 bytes, so 5,000 need a fifth.
    EXPECT_GE(q.GetBlockCount(), 5);
    EXPECT_EQ(q.GetReadableBytes(), 5000);
    std::vector<uint8_t> out(5000);
    q.Read(5000, out.data());
    EXPECT_EQ(out, data);
    EXPECT_TRUE(q.IsEmpty());
}

TEST(LinkedBlockQue, CappedQueueRefusesWholeWriteAndNeverAllocates)
{
    MyLinkedBlockQue q(4, 4);
    EXPECT_EQ(q.GetMaxBytes(), 4 * 1024 - 1);
    const auto data = patternBody(4000, 0);
    ASSERT_TRUE(q.Write(4000, data.data()));
    const auto more = patternBody(200, 0);
    // Only 4,095 - 4,000 = 95 bytes are free. A partial write would leave a torn message in the
    // queue, so nothing may be taken.
    EXPECT_FALSE(q.Write(200, more.data()));
    EXPECT_EQ(q.GetReadableBytes(), 4000) << "a refused write leaves nothing behind";
    EXPECT_EQ(q.GetBlockCount(), 4);
    // Room comes back as the reader takes bytes.
    q.Discard(1024);
    // The discarded 1,024 bytes are one full block, which can be used again: 4,000 - 1,024 + 200 =
    // 3,176 bytes fit in the same four blocks.
    EXPECT_TRUE(q.Write(200, more.data()));
    EXPECT_EQ(q.GetBlockCount(), 4);
}

TEST(MessageQueue, HeaderAloneWaitsForItsBody)
{
    interThreadQue q(64);
    RecordingUser user;
    // Header and length published first, body later.
    my_msg_que_output_stream s(&q, 7, kId);
    s.WriteInt32(6);
    s.Send();
    // The reader sees a complete 12-byte header but no body yet. It must remember the header,
    // because those bytes are not sent a second time.
    q.ReadMessages(&user);
    EXPECT_TRUE(user.got.empty());
    const auto body = patternBody(6, 9);
    s.Write(body.data(), 6);
    s.Send();
    q.ReadMessages(&user);
    ASSERT_EQ(user.got.size(), 1u);
    EXPECT_EQ(user.got[0].handle, 7);
    EXPECT_EQ(user.got[0].id, kId);
    EXPECT_EQ(user.got[0].body, body);
}

TEST(MessageQueue, HeaderBytesAreLittleEndianWithIdMostSignificantFirst)
{
    lock_free_fifo ring(64);
    my_msg_que_output_stream s(&ring, -4, "noti");
    s.WriteInt32(0);
    s.Send();
    uint8_t b[12];
    ring.Read(12, b);
    // The id is an ordinary little-endian integer on the wire, so its letters appear in reverse;
    // -4 becomes FC FF FF FF.
    const uint8_t expected[12] = {0xFC, 0xFF, 0xFF, 0xFF, 'i', 't', 'o', 'n', 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(b, b + 12, expected));
}

TEST(MessageQueue, StreamWithoutIdWritesNoHeader)
{
    lock_free_fifo ring(64);
    // Held in a const char* so that the constructor taking a text id is chosen; a plain 0 would be
    // the integer id 0.
    const char* noId = nullptr;
    my_msg_que_output_stream a(&ring);
    my_msg_que_output_stream b(&ring, 5, noId);
    a.Send();
    EXPECT_TRUE(ring.IsEmpty());
}

TEST(MessageQueue, MessageLargerThanRingArrivesIntactAndInOrder)
{
    interThreadQue q(ks::kGuiToDspQueueBytes);
    RecordingUser user;
    const auto small1 = patternBody(100, 1);
    const auto big = patternBody(40000, 2);
    const auto small2 = patternBody(300, 3);
    sendMessage(&q, 1, kId, small1);
    sendMessage(&q, 2, kId, big);
    // Part of the big message is waiting in the overflow. While that lasts, nothing may be written
    // straight to the ring, or small2 would land in the middle of it.
    EXPECT_FALSE(q.IsInDirectMode());
    sendMessage(&q, 3, kId, small2); // written meanwhile: must come after the big one
    pumpUntilRead(q, user, 3);
    ASSERT_EQ(user.got.size(), 3u);
    EXPECT_EQ(user.got[0].body, small1);
    EXPECT_EQ(user.got[1].handle, 2);
    EXPECT_EQ(user.got[1].body, big);
    EXPECT_EQ(user.got[2].body, small2);
    // The loop ends on a read, so one more Pump lets the writer side find its overflow empty and
    // return to direct mode.
    q.Pump();
    EXPECT_TRUE(q.IsInDirectMode());
    EXPECT_TRUE(q.IsEmpty());
}

TEST(MessageQueue, OverflowKeepsOrderOfManyMessages)
{
    interThreadQue q(256);
    RecordingUser user;
    // With headers these are 50 * 32 + 1,225 = 2,825 bytes for a ring of 256, so most messages
    // pass through the overflow.
    for (int i = 0; i < 50; ++i)
        sendMessage(&q, i, kId, patternBody(20 + i, i));
    pumpUntilRead(q, user, 50);
    ASSERT_EQ(user.got.size(), 50u);
    for (int i = 0; i < 50; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(user.got[size_t(i)].handle, i);
        EXPECT_EQ(user.got[size_t(i)].body, patternBody(20 + i, i));
    }
}

// Receivers that read too little, too much or nothing must not put the queue out of step.
TEST(MessageQueue, UnreadOrOverreadBodiesLeaveTheNextMessageIntact)
{
    struct Case
    {
        const char* name;
        int32_t readBytes;
    };
    const Case cases[] = {{"ignores the id", 0}, {"reads part", 3}, {"reads past the end", 64}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        interThreadQue q(128);
        RecordingUser user;
        user.readBytes = c.readBytes;
        sendMessage(&q, 1, ks::msgid::updt, patternBody(10, 1));
        sendMessage(&q, 2, kId, patternBody(10, 2));
        // The queue, not the receiver, decides where the next message starts: after a read of 3
        // bytes it still has to skip 7, and a read of 64 must stop at byte 10.
        q.ReadMessages(&user);
        ASSERT_EQ(user.got.size(), 2u);
        EXPECT_EQ(user.got[1].handle, 2);
        EXPECT_EQ(user.got[1].id, kId);
        if (c.readBytes == 64)
        {
            auto expected = patternBody(10, 2);
            expected.resize(64, 0); // past the body: zeros, never the next message's bytes
            EXPECT_EQ(user.got[1].body, expected);
        }
        EXPECT_TRUE(q.IsEmpty());
    }
}

TEST(MessageQueue, LargeBodyLeftUnreadIsSkipped)
{
    interThreadQue q(1024);
    RecordingUser user;
    user.readBytes = 0;
    // The body is almost three times the size of the ring, so it has to be skipped correctly even
    // though it never lies there in one piece.
    sendMessage(&q, 1, kId, patternBody(3000, 1));
    sendMessage(&q, 2, kId, patternBody(4, 2));
    pumpUntilRead(q, user, 2);
    ASSERT_EQ(user.got.size(), 2u);
    EXPECT_EQ(user.got[1].handle, 2);
}

TEST(MessageQueue, BodyBeyondReaderCapIsSkippedAndCounted)
{
    ks::QueLimits limits;
    limits.largeMessageBlocks = 2;
    limits.largeMessageMaxBlocks = 2; // bodies up to 2,047 bytes
    interThreadQue q(512, limits);
    RecordingUser user;
    // 2 * 1,024 - 1 = 2,047, so this body sits exactly on the limit and must still be delivered.
    sendMessage(&q, 1, kId, patternBody(2047, 1));
    sendMessage(&q, 2, kId, patternBody(3000, 2));
    sendMessage(&q, 3, kId, patternBody(5, 3));
    // Waits for two messages only, as the 3,000-byte one never reaches the receiver.
    pumpUntilRead(q, user, 2);
    ASSERT_EQ(user.got.size(), 2u);
    EXPECT_EQ(user.got[0].body, patternBody(2047, 1));
    EXPECT_EQ(user.got[1].handle, 3);
    EXPECT_EQ(q.GetSkippedMessages(), 1u);
}

TEST(MessageQueue, WriterOverflowCapDropsWholeMessagesAndCounts)
{
    ks::QueLimits limits;
    limits.overflowBlocks = 2;
    limits.overflowMaxBlocks = 2; // about 2 KiB behind a 512-byte ring
    interThreadQue q(512, limits);
    RecordingUser user;
    int sent = 0;
    // Nothing is read during the loop: 40 messages of 112 bytes make 4,480, against at most 511 +
    // 2,047 = 2,558 bytes of room, so some must be dropped.
    for (; sent < 40; ++sent)
        sendMessage(&q, sent, kId, patternBody(100, sent));
    EXPECT_GT(q.GetDroppedMessages(), 0u);
    const size_t kept = size_t(40 - int(q.GetDroppedMessages()));
    pumpUntilRead(q, user, kept);
    ASSERT_EQ(user.got.size(), kept);
    // What arrives is whole messages, in order, each intact.
    for (size_t i = 0; i < kept; ++i)
    {
        SCOPED_TRACE(i);
        // All messages have the same size and no room is freed meanwhile, so once one is refused
        // the later ones do not fit either.
        EXPECT_EQ(user.got[i].handle, int32_t(i)) << "only the tail is dropped";
        EXPECT_EQ(user.got[i].body, patternBody(100, int(i)));
    }
    // Once drained, messages pass again.
    sendMessage(&q, 99, kId, patternBody(8, 0));
    pumpUntilRead(q, user, kept + 1);
    ASSERT_EQ(user.got.size(), kept + 1);
    EXPECT_EQ(user.got.back().handle, 99);
}

TEST(MessageQueue, MessageThatSpillsFromRingAndIsDroppedLeavesRingClean)
{
    ks::QueLimits limits{2, 2, 2, 0};
    interThreadQue q(512, limits);
    RecordingUser user;
    sendMessage(&q, 1, kId, patternBody(100, 1));
    // The message needs 5,012 bytes, while the ring has 511 - 112 = 399 left and the overflow at
    // most 2,047.
    sendMessage(&q, 2, kId, patternBody(5000, 2)); // cannot fit ring + capped overflow
    EXPECT_EQ(q.GetDroppedMessages(), 1u);
    // No part of the refused message may stay behind. A header left in the ring would make the
    // reader wait for a body that never comes, or take message 3 for it.
    EXPECT_TRUE(q.IsInDirectMode());
    sendMessage(&q, 3, kId, patternBody(100, 3));
    pumpUntilRead(q, user, 2);
    ASSERT_EQ(user.got.size(), 2u);
    EXPECT_EQ(user.got[0].handle, 1);
    EXPECT_EQ(user.got[1].handle, 3);
    EXPECT_EQ(user.got[1].body, patternBody(100, 3));
}

namespace
{
// A client that writes its message only when the queue calls it. The stream it gets adds no
// header, so it writes handle, id and length itself. The call count also seeds the body, which
// makes successive messages differ.
struct CountingClient : QueClient
{
    int32_t handle = 0;
    int served = 0;
    int32_t bodyBytes = 4;
    void WriteMessage(my_output_stream& s) override
    {
        ++served;
        s.WriteInt32(handle);
        s.WriteInt32(kId);
        s.WriteInt32(bodyBytes);
        const auto body = patternBody(bodyBytes, served);
        s.Write(body.data(), bodyBytes);
    }
};
} // namespace

TEST(MessageQueue, WaitingClientQueuedTwiceIsServedOnce)
{
    interThreadQue q(4096);
    RecordingUser user;
    CountingClient a, b;
    a.handle = 1;
    b.handle = 2;
    q.AddWaitingClient(&a);
    q.AddWaitingClient(&b);
    // The client is already waiting, so this call must change nothing: one message from it, and
    // still ahead of b.
    q.AddWaitingClient(&a);
    q.Pump();
    q.ReadMessages(&user);
    EXPECT_EQ(a.served, 1);
    EXPECT_EQ(b.served, 1);
    ASSERT_EQ(user.got.size(), 2u);
    EXPECT_EQ(user.got[0].handle, 1);
    EXPECT_EQ(user.got[1].handle, 2);
    q.Pump();
    EXPECT_EQ(a.served, 1) << "served clients leave the list";
}

TEST(MessageQueue, WaitingClientsStayQueuedWithoutRoom)
{
    interThreadQue q(2048);
    RecordingUser user;
    // The body is 1,035 bytes, 1,047 with the header, and 2,047 - 1,047 = 1,000.
    sendMessage(&q, 9, kId, patternBody(2047 - 12 - 1000, 0)); // leaves 1,000 bytes free
    ASSERT_EQ(q.GetRingFreeSpace(), 1000);
    CountingClient c;
    q.AddWaitingClient(&c);
    q.Pump();
    // The client would write only 16 bytes, but WriteMessage gives no size beforehand. The queue
    // therefore wants more than 1,000 free bytes before it calls a client, and leaves it queued
    // until then.
    EXPECT_EQ(c.served, 0);
    EXPECT_TRUE(c.queued);
    q.ReadMessages(&user);
    q.Pump();
    EXPECT_EQ(c.served, 1);
    EXPECT_FALSE(c.queued);
}

TEST(MessageQueue, ClientThatRequeuesWhileServedWaitsForNextPump)
{
    // Asks for another turn from inside its own turn. The queue must have taken the client off the
    // list before the call, or the request would count as a duplicate and be lost; it must also
    // not serve it again in the same Pump, which could go on without end.
    struct Requeuer : CountingClient
    {
        interThreadQue* q = nullptr;
        void WriteMessage(my_output_stream& s) override
        {
            CountingClient::WriteMessage(s);
            // The base call has already raised served, so 1 means the first turn; later turns do
            // not ask again.
            if (served == 1) q->AddWaitingClient(this);
        }
    } c;
    interThreadQue q(4096);
    c.q = &q;
    q.AddWaitingClient(&c);
    q.Pump();
    EXPECT_EQ(c.served, 1);
    EXPECT_TRUE(c.queued);
    q.Pump();
    EXPECT_EQ(c.served, 2);
}

TEST(MessageQueue, RemovedClientIsNotServed)
{
    interThreadQue q(4096);
    CountingClient a, b, c;
    q.AddWaitingClient(&a);
    q.AddWaitingClient(&b);
    q.AddWaitingClient(&c);
    // Takes out the middle of the list and then its end, which leaves a as the last entry.
    q.RemoveWaitingClient(&b);
    q.RemoveWaitingClient(&c);
    EXPECT_FALSE(b.queued);
    q.Pump();
    EXPECT_EQ(a.served, 1);
    EXPECT_EQ(b.served + c.served, 0);
    q.AddWaitingClient(&c); // the list's end was mended
    q.Pump();
    EXPECT_EQ(c.served, 1);
}

// At a teardown the writer has stopped for good: every message still queued is read in order, those
// in the writer's overflow (a message larger than the ring among them) too, and a waiting client is
// not served.
TEST(MessageQueue, ReadRemainingTakesTheOverflowTooInOrder)
{
    interThreadQue q(256);
    RecordingUser user;
    // Message 20 has a body of 600 bytes, more than the whole ring, so it can only be read in
    // pieces.
    for (int i = 0; i < 30; ++i)
        sendMessage(&q, i, kId, patternBody(i == 20 ? 600 : 20 + i, i));
    ASSERT_FALSE(q.IsInDirectMode()) << "the ring overflowed";
    CountingClient waiting;
    q.AddWaitingClient(&waiting);
    // No Pump comes before this: the call itself has to go on from the ring to the overflow.
    q.ReadRemaining(&user);
    ASSERT_EQ(user.got.size(), 30u);
    for (int i = 0; i < 30; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(user.got[size_t(i)].handle, i);
        EXPECT_EQ(user.got[size_t(i)].body, patternBody(i == 20 ? 600 : 20 + i, i));
    }
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_TRUE(q.IsInDirectMode());
    EXPECT_EQ(waiting.served, 0);
}

TEST(MessageQueue, ResetForgetsMessagesAndLetsClientsQueueAgain)
{
    interThreadQue q(2048);
    RecordingUser user;
    // Larger than the ring, so Reset has both the ring and the overflow to clear.
    sendMessage(&q, 1, kId, patternBody(3000, 1));
    CountingClient c;
    q.AddWaitingClient(&c);
    q.Reset();
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_TRUE(q.IsInDirectMode());
    // The flag must be cleared along with the list, or the next AddWaitingClient would take the
    // client for one already waiting.
    EXPECT_FALSE(c.queued);
    q.AddWaitingClient(&c);
    q.Pump();
    q.ReadMessages(&user);
    // The single message is the client's; nothing of the 3,000-byte body turns up.
    ASSERT_EQ(user.got.size(), 1u);
    EXPECT_EQ(c.served, 1);
}

// A message box shown while a message is handled lets the GUI timer tick again inside it.
TEST(MessageQueue, ReaderIsNotReentered)
{
    interThreadQue q(256);
    RecordingUser user;
    // Starts at -1 so that the 0 expected below also proves the nested read was reached.
    int nestedSaw = -1;
    user.onMessage = [&](const kstest::Received& r)
    {
        // Limits the nested read to the first message. r refers to an element of user.got, so its
        // handle is read before a call that could make the vector grow.
        if (r.handle == 1)
        {
            const size_t before = user.got.size();
            q.ReadMessages(&user); // the nested tick
            nestedSaw = int(user.got.size() - before);
        }
    };
    sendMessage(&q, 1, kId, patternBody(4, 1));
    sendMessage(&q, 2, kId, patternBody(4, 2));
    q.ReadMessages(&user);
    // The inner call must return at once; message 2 is left to the outer read, which delivers it
    // after the callback.
    EXPECT_EQ(nestedSaw, 0);
    ASSERT_EQ(user.got.size(), 2u);
    EXPECT_EQ(user.got[1].handle, 2);
    // And a later tick still works.
    sendMessage(&q, 3, kId, patternBody(4, 3));
    q.ReadMessages(&user);
    EXPECT_EQ(user.got.size(), 3u);
}

TEST(MessageQueue, NegativeLengthIsSkippedAsHeaderOnly)
{
    interThreadQue q(256);
    RecordingUser user;
    my_msg_que_output_stream bad(&q, 1, kId);
    // A negative length has no body to skip: only the 12 header bytes are consumed, the receiver
    // is not called, and the next header is read right behind them.
    bad.WriteInt32(-5);
    bad.Send();
    sendMessage(&q, 2, kId, patternBody(4, 2));
    q.ReadMessages(&user);
    ASSERT_EQ(user.got.size(), 1u);
    EXPECT_EQ(user.got[0].handle, 2);
    EXPECT_EQ(q.GetSkippedMessages(), 1u);
}
