// A record one thread writes over and over while others read it: every read is one whole record
// written (never parts of two), and a reader never goes back to an older one.

#include "platform/sys/SeqLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace
{
// Every field holds the number of the write that made it.
struct SeqLockTestRecord
{
    double position = 0;
    int32_t small = 0;
    int64_t large = 0;
    double tempo = 0;
    int32_t flags = 0;
};

SeqLockTestRecord seqLockTestRecord(int64_t n)
{
    return SeqLockTestRecord{double(n), int32_t(n), n, double(n) * 2.0, int32_t(n) * 3};
}

bool seqLockTestWhole(const SeqLockTestRecord& r)
{
    const SeqLockTestRecord expected = seqLockTestRecord(r.large);
    return r.position == expected.position && r.small == expected.small && r.tempo == expected.tempo &&
           r.flags == expected.flags;
}
} // namespace

TEST(SeqLockedThreads, ReadersGetWholeRecordsInTheOrderTheyWereWritten)
{
    ks::SeqLocked<SeqLockTestRecord> record;
    EXPECT_EQ(record.read().large, 0);
    EXPECT_TRUE(seqLockTestWhole(record.read()));
    constexpr int64_t kWrites = 200000;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, backwards{0};
    std::atomic<int64_t> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back(
            [&]
            {
                int64_t last = 0;
                // At least one read after the last write.
                for (bool finished = false; !finished;)
                {
                    finished = done.load();
                    const SeqLockTestRecord seen = record.read();
                    if (!seqLockTestWhole(seen)) torn.fetch_add(1);
                    if (seen.large < last) backwards.fetch_add(1);
                    last = seen.large;
                    reads.fetch_add(1);
                }
                EXPECT_EQ(last, kWrites);
            });
    for (int64_t n = 1; n <= kWrites; ++n)
        record.write(seqLockTestRecord(n));
    done.store(true);
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
    EXPECT_GE(reads.load(), 3);
}
