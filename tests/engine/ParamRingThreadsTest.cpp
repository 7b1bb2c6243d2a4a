// The parameter ring under several writer threads and one reader: each change is applied exactly
// once, nothing is lost or overwritten. Runs under ThreadSanitizer.

#include "EngineTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ks::test
{
namespace
{
// Drives the master's parameter ring from several threads and counts how often each parameter is
// applied. Writers store a value and queue the parameter; draining the ring calls ApplyInDsp,
// which does the counting. The first test drains while the writers run, the second only after they
// have all been joined.
class TracedParameter : public QueuedParameter
{
public:
    void ApplyInDsp(KsAudioMaster&) override
    {
        applied.fetch_add(1, std::memory_order_relaxed);
        // Pairs with the writer's release store. The result is dropped because a later round may
        // already have replaced the value.
        value.load(std::memory_order_acquire);
    }
    std::atomic<int> applied{0};
    std::atomic<int> value{0};
};

TEST(ParamRingThreads, EachChangeIsAppliedOnce)
{
    constexpr int kWriters = 4;
    constexpr int kParamsPerWriter = 8;
    constexpr int kRounds = 1000;

    std::vector<TracedParameter> params(kWriters * kParamsPerWriter); // outlives the engine
    TestEngine engine(64);
    engine.master->running = true;
    std::atomic<int> queued{0};
    std::atomic<int> dropped{0};
    std::atomic<int> writersDone{0};

    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
    {
        writers.emplace_back([&, w] {
            for (int r = 0; r < kRounds; ++r)
            {
                // Each writer has eight parameters to itself: writer 2 in round 13 uses params[2 *
                // 8 + 5], which is 21.
                TracedParameter& p = params[size_t(w * kParamsPerWriter + r % kParamsPerWriter)];
                p.value.store(r, std::memory_order_release);
                switch (engine.master->QueueParameterChange(&p))
                {
                case QueueResult::Queued:
                    queued.fetch_add(1, std::memory_order_relaxed);
                    break;
                case QueueResult::Dropped:
                    dropped.fetch_add(1, std::memory_order_relaxed);
                    break;
                // Not counted: the entry already waiting serves this call too, so counting it
                // would put queued above applied.
                case QueueResult::AlreadyPending:
                    break;
                }
                // Now and then wait for the engine to take the change, so parameters go round again.
                if (r % 4 == 0)
                    while (p.pending.load(std::memory_order_acquire))
                        std::this_thread::yield();
            }
            writersDone.fetch_add(1, std::memory_order_release);
        });
    }

    // The audio thread: blocks until every writer is done, then a last drain.
    std::thread reader([&] {
        while (writersDone.load(std::memory_order_acquire) < kWriters)
            engine.master->Process(64);
        // A writer can queue its last change after the loop's final drain and before the count is
        // read, so one more block is needed.
        engine.master->Process(64);
    });
    for (auto& t : writers)
        t.join();
    reader.join();

    int applied = 0;
    for (auto& p : params)
    {
        applied += p.applied.load();
        EXPECT_FALSE(p.pending.load()) << "nothing left waiting";
    }
    EXPECT_EQ(applied, queued.load());
    EXPECT_EQ(dropped.load(), 0) << "32 parameters can never fill the ring";
    // Rounds divisible by four use only a writer's parameters 0 and 4, and each such round waits
    // until its change is taken. The next visit therefore always queues: 250 rounds for each of 4
    // writers, at least 1000.
    EXPECT_GE(queued.load(), kWriters * kRounds / 4);
}

TEST(ParamRingThreads, WritersGetDistinctSlots)
{
    constexpr int kWriters = 4;
    constexpr int kEach = 200;
    // All 800 entries wait in the ring together. Two writers given one slot would lose an entry,
    // and its parameter would count 0.
    std::vector<TracedParameter> params(kWriters * kEach);
    TestEngine engine(64);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i)
                EXPECT_EQ(engine.master->QueueParameterChange(&params[size_t(w * kEach + i)]), QueueResult::Queued);
        });
    for (auto& t : writers)
        t.join();
    engine.master->ApplyParameterChanges();
    for (auto& p : params)
        EXPECT_EQ(p.applied.load(), 1);
}
} // namespace
} // namespace ks::test
