/*
 * Writes timed MIDI records into a byte ring and reads them back, checking sizes, order, wrapping
 * and refusal. A record is a time and a byte count, four bytes each, followed by padded data.
 * Write takes a whole record or returns false and leaves the ring as it was; Read takes the oldest
 * record and gives its data as one or two ranges, which joined() puts together for comparison.
 */
#include "engine/TimedMidiBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The second range is used just when the data wraps, and it follows the first.
std::vector<uint8_t> joined(const TimedMidiBuffer::Record& r)
{
    std::vector<uint8_t> v(r.data1, r.data1 + r.size1);
    if (r.size2 > 0) v.insert(v.end(), r.data2, r.data2 + r.size2);
    return v;
}
} // namespace

TEST(TimedMidiBuffer, RecordSizesArePaddedToFour)
{
    struct Case
    {
        int32_t n;
        int32_t bytes;
    };
    // The padding adds at least one byte, even to a multiple of four: 3 bytes take 8 + 4 = 12, but
    // 4 take 8 + 8 = 16. A record with no data is valid and takes 12.
    for (const Case c : {Case{3, 12}, Case{4, 16}, Case{0, 12}, Case{1, 12}, Case{5, 16}})
    {
        SCOPED_TRACE(c.n);
        TimedMidiBuffer b(64);
        const uint8_t data[8] = {0x90, 60, 100, 1, 2, 3, 4, 5};
        ASSERT_TRUE(b.Write(7, data, c.n));
        EXPECT_EQ(b.GetUsedBytes(), c.bytes);
        EXPECT_EQ(TimedMidiBuffer::RecordBytes(c.n), c.bytes);
    }
}

TEST(TimedMidiBuffer, EmptyRingReadsTimeZero)
{
    TimedMidiBuffer b(32);
    EXPECT_EQ(b.PeekTime(), 0);
    TimedMidiBuffer::Record r;
    // A stale value, to show that a failed Read clears the record.
    r.time = 9;
    EXPECT_FALSE(b.Read(r));
    EXPECT_EQ(r.time, 0);
    EXPECT_EQ(r.size, 0);
}

TEST(TimedMidiBuffer, RecordsWrapTheRingInOrder)
{
    TimedMidiBuffer b(40);
    // Walk the ring around several times with records of varied length; every one comes back whole.
    int32_t time = 0;
    // Records of 12, 16 or 20 bytes move the start each round. The first three take 36 bytes, so
    // the fourth has its time at 36 and its count at 0: the header wraps too.
    for (int round = 0; round < 30; ++round)
    {
        SCOPED_TRACE(round);
        const int32_t n = 1 + round % 11;
        std::vector<uint8_t> data(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            data[size_t(i)] = uint8_t(round * 16 + i);
        ASSERT_TRUE(b.Write(++time, data.data(), n));
        EXPECT_EQ(b.PeekTime(), time);
        TimedMidiBuffer::Record r;
        ASSERT_TRUE(b.Read(r));
        EXPECT_EQ(r.time, time);
        EXPECT_EQ(r.size, n);
        EXPECT_EQ(joined(r), data);
        EXPECT_TRUE(b.IsEmpty());
    }
}

TEST(TimedMidiBuffer, BytesSplitAtTheEndComeAsTwoRanges)
{
    TimedMidiBuffer b(32);
    const uint8_t pad[1] = {0};
    ASSERT_TRUE(b.Write(1, pad, 1)); // 12 bytes
    TimedMidiBuffer::Record r;
    ASSERT_TRUE(b.Read(r));
    // Next record: time at 12, count at 16, bytes from 20: 12 to the end, 3 from the start.
    const uint8_t sysex[15] = {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0xF7};
    ASSERT_TRUE(b.Write(2, sysex, 15));
    ASSERT_TRUE(b.Read(r));
    EXPECT_EQ(r.size1, 12);
    EXPECT_EQ(r.size2, 3);
    EXPECT_EQ(joined(r), std::vector<uint8_t>(sysex, sysex + 15));
}

TEST(TimedMidiBuffer, FullRingRefusesAndKeepsWhatItHolds)
{
    TimedMidiBuffer b(48); // room for 44 bytes of records
    const uint8_t note[3] = {0x90, 60, 100};
    int written = 0;
    // The refused Write ends the loop, and the count doubles as each record's time.
    while (b.Write(written, note, 3))
        ++written;
    EXPECT_EQ(written, 3); // 3 x 12 bytes; a fourth would leave no free slot
    for (int i = 0; i < written; ++i)
    {
        TimedMidiBuffer::Record r;
        ASSERT_TRUE(b.Read(r));
        EXPECT_EQ(r.time, i);
    }
    EXPECT_TRUE(b.IsEmpty());
    // `note` has three bytes, so a refusal must come before any data is copied.
    EXPECT_FALSE(b.Write(0, note, 100)) << "larger than the ring";
    EXPECT_FALSE(b.Write(0, note, -1));
}
