// The event store handing room made on another thread to the thread that uses it: runs of reserved
// pages and single blocks added while events are made and released, each block given out once.
#include "EngineTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace ks::test
{
TEST(EventStoreThreads, RoomAddedWhileEventsAreMadeIsHandedOverWhole)
{
    EventPool pool(EventPool::Limits{64, 16, 1, 0});
    pool.EnterRealTime();
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::atomic<int> overlaps{0};
    std::atomic<size_t> mostHeld{0};
    // The using thread: events carrying a value of 3,000 bytes, each filled with its own number and
    // checked when released, so that a block given out twice shows.
    std::thread user(
        [&]
        {
            std::vector<KestruneEvent*> held;
            std::vector<char> value(3000);
            int32_t number = 0;
            while (!done.load())
            {
                for (;;)
                {
                    std::memset(value.data(), number & 0x7F, value.size());
                    KestruneEvent* e = pool.make(0, UET_EVENT_SETPIN, 0, 3000, 0, number, value.data(), 3000);
                    if (!e) break;
                    ++number;
                    held.push_back(e);
                }
                mostHeld.store(std::max(mostHeld.load(), held.size()));
                for (KestruneEvent* e : held)
                {
                    const auto* bytes = static_cast<const char*>(e->Data());
                    for (int32_t i = 0; i < 3000; i += 500)
                        if (bytes[i] != char(e->parm4 & 0x7F)) overlaps.fetch_add(1);
                    deleteEvent(e);
                }
                held.clear();
                rounds.fetch_add(1);
            }
        });
    // The other side: room for more and more at once, in runs of pages and in blocks of their own.
    for (int step = 1; step <= 40; ++step)
    {
        pool.Reserve(3000, 100 * step);
        pool.Refill();
        const int seen = rounds.load();
        while (rounds.load() < seen + 2)
            std::this_thread::yield();
    }
    done.store(true);
    user.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GE(mostHeld.load(), 4000u) << "the room reserved reached the using thread";
    EXPECT_EQ(pool.eventsInUse(), 0u);
}
} // namespace ks::test
