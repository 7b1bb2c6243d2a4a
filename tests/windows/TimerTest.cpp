// Timers fire at their intervals of the layer's clock, on the GUI side, under Advance.

#include "WindowKit.h"

using namespace ks::test;

namespace
{
// Sets timers on two windows and moves the clock forward with Advance. The handler from SetUp logs
// each firing as window name, timer id and milliseconds since start, then passes it to onTimer,
// through which a test can act inside the firing. Resetting start and clearing fired makes a new
// stretch count from zero.
class Timers : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        for (TestWindow* w : {&a, &b})
        {
            ASSERT_TRUE(w->make(root.get(), CRect(0, 0, 10, 10)));
            w->answer = [this, w](UINT message, WPARAM wParam, LPARAM, LRESULT&)
            {
                // Logged before onTimer runs, so a timer that kills itself still leaves its last
                // firing in the log.
                if (message == WM_TIMER)
                    fired.push_back(w->name + std::to_string(wParam) + "@" +
                                    std::to_string(screen.Now() - start));
                if (message == WM_TIMER && onTimer) onTimer(*w, UINT_PTR(wParam));
                return message == WM_TIMER;
            };
        }
        start = screen.Now();
    }

    TestWindow a{"a"}, b{"b"};
    Log fired;
    int64_t start = 0;
    std::function<void(TestWindow&, UINT_PTR)> onTimer;
};
} // namespace

TEST_F(Timers, FireAtTheirIntervals)
{
    struct Case
    {
        const char* name;
        UINT interval;
        int64_t advance;
        Log expected;
    };
    const Case cases[] = {
        {"three of 30 ms in 100 ms", 30, 100, {"a1@30", "a1@60", "a1@90"}},
        {"none before the interval", 30, 29, {}},
        {"at the interval exactly", 30, 30, {"a1@30"}},
        {"intervals below 10 ms take 10", 0, 25, {"a1@10", "a1@20"}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        start = screen.Now();
        fired.clear();
        a.SetTimer(1, k.interval);
        screen.Advance(k.advance);
        EXPECT_EQ(fired, k.expected);
        // True shows that the timer was still set after firing. Killing it also keeps it out of
        // the next case.
        EXPECT_TRUE(a.KillTimer(1));
    }
}

TEST_F(Timers, SeveralTimersFireInTimeOrderAndStopWhenKilledOrTheirWindowGoes)
{
    a.SetTimer(1, 30);
    b.SetTimer(2, 45);
    a.SetTimer(3, 100);
    screen.Advance(100);
    // At 90 both are due, a for the third time and b for the second; a is expected first.
    EXPECT_EQ(fired, (Log{"a1@30", "b2@45", "a1@60", "a1@90", "b2@90", "a3@100"}));

    // Killed in its own handler; restarted by setting it again; gone with its window.
    fired.clear();
    start = screen.Now();
    onTimer = [](TestWindow& w, UINT_PTR id)
    {
        if (id == 1) w.KillTimer(1);
    };
    a.KillTimer(3);
    screen.Advance(20);
    // Set again at 20, timer 2 is next due at 65. Its old time was 135 on the first count, which
    // is 35 here, so a firing within the next 30 ms would mean the restart had failed. The window
    // goes at 50, before 65.
    b.SetTimer(2, 45);
    screen.Advance(30);
    b.DestroyWindow();
    screen.Advance(200);
    EXPECT_EQ(fired, (Log{"a1@20"}));
    // False for a timer already killed, and below for an id that was not set.
    EXPECT_FALSE(a.KillTimer(1));
    EXPECT_FALSE(a.KillTimer(7));
}
