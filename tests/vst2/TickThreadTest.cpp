// The GUI context and the process-wide tick: callbacks run in registration order on the GUI side,
// removal is final, faults are contained, and the ticking thread stops when asked even while the
// stopper holds the GUI context.

#include "platform/sys/TickThread.h"
#include "platform/sys/GuiContext.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
/// Puts the tick in manual mode for a test and removes what the test registered.
class ManualTick : public ::testing::Test
{
protected:
    void SetUp() override { tick.setAutomatic(false); }
    void TearDown() override
    {
        for (int id : ids)
            tick.remove(id);
    }
    int add(ks::TickThread::Callback callback)
    {
        ids.push_back(tick.add(std::move(callback)));
        return ids.back();
    }
    ks::TickThread& tick = ks::TickThread::instance();
    std::vector<int> ids;
};

TEST_F(ManualTick, CallbacksRunInRegistrationOrderOnTheGuiSide)
{
    std::string order;
    bool allOnGuiSide = true;
    add(
        [&]
        {
            order += 'a';
            allOnGuiSide = allOnGuiSide && ks::isGuiThread();
        });
    add(
        [&]
        {
            order += 'b';
            allOnGuiSide = allOnGuiSide && ks::isGuiThread();
        });
    EXPECT_FALSE(tick.isRunning());
    EXPECT_FALSE(ks::isGuiThread());
    const uint64_t before = tick.tickCount();
    tick.pump();
    tick.pump();
    EXPECT_EQ(order, "abab");
    EXPECT_TRUE(allOnGuiSide);
    EXPECT_FALSE(ks::isGuiThread());
    EXPECT_EQ(tick.tickCount(), before + 2);
}

TEST_F(ManualTick, RemovingTheFirstLeavesTheOthersServed)
{
    std::string order;
    const int first = add([&] { order += 'a'; });
    add([&] { order += 'b'; });
    tick.pump();
    tick.remove(first);
    tick.remove(first); // a second removal does nothing
    tick.pump();
    EXPECT_EQ(order, "abb");
}

TEST_F(ManualTick, ChangesDuringATickTakeEffectAsDocumented)
{
    std::string order;
    int second = 0;
    add(
        [&]
        {
            order += 'a';
            if (second)
            {
                tick.remove(second); // removed before its turn: not run in this tick
                second = 0;
                add([&] { order += 'c'; }); // added during the tick: first runs on the next
            }
        });
    second = add([&] { order += 'b'; });
    tick.pump();
    EXPECT_EQ(order, "a");
    tick.pump();
    EXPECT_EQ(order, "aac");
}

TEST_F(ManualTick, AFailingCallbackDoesNotStopTheTick)
{
    std::string order;
    add([&] { throw std::runtime_error("tick fault"); });
    add([&] { order += 'b'; });
    const uint64_t failures = tick.failedCallbackCount();
    tick.pump();
    EXPECT_EQ(order, "b");
    EXPECT_EQ(tick.failedCallbackCount(), failures + 1);
}

TEST(GuiContext, HeldMeansGuiThreadAndNests)
{
    EXPECT_FALSE(ks::isGuiThread());
    {
        ks::GuiContextLock outer;
        EXPECT_TRUE(ks::isGuiThread());
        {
            ks::GuiContextLock inner;
            EXPECT_TRUE(ks::isGuiThread());
        }
        EXPECT_TRUE(ks::isGuiThread());
        bool otherThreadIsGui = true;
        bool otherThreadGotIt = true;
        std::thread other(
            [&]
            {
                otherThreadGotIt = ks::GuiContext::tryLock();
                otherThreadIsGui = ks::isGuiThread();
            });
        other.join();
        EXPECT_FALSE(otherThreadGotIt);
        EXPECT_FALSE(otherThreadIsGui);
    }
    EXPECT_FALSE(ks::isGuiThread());
}

// ---- Under the thread sanitizer ----------------------------------------------------------------------

TEST(GuiContextThreads, OneHolderAtATime)
{
    int shared = 0; // guarded by the GUI context alone
    std::atomic<int> wrongSide{0};
    auto work = [&]
    {
        for (int i = 0; i < 2000; ++i)
        {
            ks::GuiContextLock gui;
            if (!ks::isGuiThread()) ++wrongSide;
            ++shared;
        }
        if (ks::isGuiThread()) ++wrongSide;
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(shared, 4000);
    EXPECT_EQ(wrongSide.load(), 0);
}

TEST(TickThreadThreads, TicksOnItsOwnThreadAndStopsWhileTheStopperHoldsTheContext)
{
    ks::TickThread& tick = ks::TickThread::instance();
    tick.setAutomatic(false);
    int runs = 0; // guarded by the GUI context
    bool onGuiSide = true;
    std::atomic<int> seen{0};
    const int id = tick.add(
        [&]
        {
            ++runs;
            onGuiSide = onGuiSide && ks::isGuiThread();
            seen.store(runs);
        });
    tick.setAutomatic(true);
    EXPECT_TRUE(tick.isRunning());
    // Progress, not timing: wait (generously) for three ticks of the thread.
    EXPECT_TRUE(ks::test::eventually([&] { return seen.load() >= 3; }));
    {
        ks::GuiContextLock gui;
        tick.setAutomatic(false);
        EXPECT_FALSE(tick.isRunning());
        EXPECT_TRUE(onGuiSide);
    }
    const int stopped = seen.load();
    tick.pump();
    EXPECT_EQ(seen.load(), stopped + 1);
    // Started again, the thread ends with the last callback's removal, even one from its own tick.
    tick.setAutomatic(true);
    EXPECT_TRUE(tick.isRunning());
    tick.remove(id);
    EXPECT_FALSE(tick.isRunning());
    std::atomic<bool> removedItself{false};
    std::atomic<int> self{0};
    self = tick.add(
        [&]
        {
            tick.remove(self.load());
            removedItself.store(true);
        });
    EXPECT_TRUE(ks::test::eventually([&] { return removedItself.load(); }));
    EXPECT_FALSE(tick.isRunning());
    EXPECT_EQ(tick.count(), 0);
}

TEST(TickThreadThreads, ANestedLoopOfTheTicksOwnWorkRunsTheTicksWhileItWaits)
{
    ks::TickThread& tick = ks::TickThread::instance();
    tick.setAutomatic(false);
    {
        ks::GuiContextLock gui;
        EXPECT_FALSE(tick.tickFromNestedLoop()) << "not on the ticking thread";
    }
    std::atomic<int> others{0}, ticksWhileWaiting{0};
    std::atomic<bool> armed{true}, waited{false}, answered{true};
    // One callback waits as a dialog's loop does: it lets go of the context between rounds.
    const int waiter = tick.add(
        [&]
        {
            if (!armed.exchange(false)) return;
            const int start = others;
            const auto until = std::chrono::steady_clock::now() + ks::test::kEventDeadline;
            while (others < start + 5 && std::chrono::steady_clock::now() < until)
            {
                const std::optional<int> next = tick.tickFromNestedLoop();
                answered = answered && next && *next >= 0 && *next <= ks::TickThread::kPeriodMilliseconds + 1;
                ks::GuiContextRelease release;
                std::this_thread::sleep_for(std::chrono::milliseconds(next ? *next : 5));
            }
            ticksWhileWaiting = others - start;
            waited = true;
        });
    const int other = tick.add([&] { ++others; });
    tick.setAutomatic(true);
    ks::test::eventually([&] { return waited.load(); });
    tick.setAutomatic(false);
    tick.remove(waiter);
    tick.remove(other);
    EXPECT_TRUE(waited.load());
    EXPECT_GE(ticksWhileWaiting.load(), 5);
    EXPECT_TRUE(answered.load());
}
} // namespace
