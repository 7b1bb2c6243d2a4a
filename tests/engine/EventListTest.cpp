// The time-ordered event list: insertion order, value replacement, pruning and waking.

#include "EngineTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ks::test
{
namespace
{
struct Add
{
    SampleTime time;
    int32_t type;
    int32_t pin;
    char tag;
};

std::string tagsOf(const EventProcessor& p)
{
    std::string s;
    for (KestruneEvent* e = p.FirstEvent(); e; e = e->next)
        s += char(e->parm4);
    return s;
}

void addAll(EventProcessor& p, const std::vector<Add>& adds)
{
    for (const Add& a : adds)
        p.AddEvent(newEvent(nullptr, a.time, a.type, a.pin, 0, 0, a.tag), false);
}

struct OrderCase
{
    const char* name;
    std::vector<Add> adds;
    const char* expected;
};

TEST(EventList, InsertionOrder)
{
    const OrderCase cases[] = {
        {"value event goes before a note of the same time", {{10, ks::kEventNoteOn, 60, 'N'}, {10, UET_EVENT_SETPIN, 0, 'V'}}, "VN"},
        {"value events of one time ascend by pin", {{5, UET_EVENT_SETPIN, 3, 'A'}, {5, UET_EVENT_SETPIN, 1, 'B'}}, "BA"},
        {"a pin between two others", {{5, UET_EVENT_SETPIN, 1, 'A'}, {5, UET_EVENT_SETPIN, 4, 'B'}, {5, UET_EVENT_SETPIN, 2, 'C'}}, "ACB"},
        {"same pin, same time: the later value replaces", {{5, UET_EVENT_SETPIN, 2, 'A'}, {5, UET_EVENT_SETPIN, 2, 'B'}}, "B"},
        {"streaming start replaces a value of the same pin and time", {{5, UET_EVENT_SETPIN, 1, 'A'}, {5, UET_EVENT_STREAMING_START, 1, 'B'}}, "B"},
        {"same pin at another time is kept", {{5, UET_EVENT_SETPIN, 2, 'A'}, {6, UET_EVENT_SETPIN, 2, 'B'}}, "AB"},
        {"an earlier event becomes the head", {{10, UET_UI_NOTIFY, 0, 'X'}, {20, UET_UI_NOTIFY, 0, 'Y'}, {3, UET_UI_NOTIFY, 0, 'Z'}}, "ZXY"},
        {"other events of one time keep arrival order", {{5, ks::kEventDelayedCall, 0, 'A'}, {5, UET_UI_NOTIFY, 0, 'B'}, {5, 77, 0, 'C'}}, "ABC"},
        {"a value event passes notes but not lower pins", {{5, UET_EVENT_SETPIN, 0, 'A'}, {5, ks::kEventNoteOn, 0, 'N'}, {5, UET_EVENT_SETPIN, 1, 'B'}}, "ABN"},
        {"a non-value event goes after everything of its time", {{5, UET_EVENT_SETPIN, 0, 'A'}, {6, UET_EVENT_SETPIN, 0, 'C'}, {5, ks::kEventNoteOn, 0, 'N'}}, "ANC"},
    };
    for (const OrderCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EventProcessor p;
        addAll(p, c.adds);
        EXPECT_EQ(tagsOf(p), c.expected);
    }
}

TEST(EventList, PruningKeepsTheLatestOverdueValuePerPin)
{
    TestEngine engine(16);
    engine.master->Process(32); // the current sub-block now starts at 16
    ASSERT_EQ(engine.master->SubBlockStart(), 16);

    EventProcessor p;
    p.SetMaster(engine.master.get());
    addAll(p, {{10, UET_EVENT_SETPIN, 1, 'a'},
               {12, UET_EVENT_SETPIN, 1, 'b'},
               {14, UET_EVENT_SETPIN, 2, 'x'},
               {16, UET_EVENT_SETPIN, 1, 'c'},
               {20, UET_EVENT_SETPIN, 1, 'd'}});
    p.DropDuplicatePinEvents(1);
    EXPECT_EQ(tagsOf(p), "xcd") << "overdue values of pin 1 pruned to the latest; later ones and other pins kept";

    p.DropDuplicatePinEvents(3);
    EXPECT_EQ(tagsOf(p), "xcd");
}

TEST(EventList, PruningByTypeKeepsTheLatestOverdueOfThatType)
{
    TestEngine engine(16);
    engine.master->Process(32);

    EventProcessor p;
    p.SetMaster(engine.master.get());
    addAll(p, {{1, UET_PROG_CHANGE, 3, 'a'}, {2, UET_UI_NOTIFY, 0, 'n'}, {5, UET_PROG_CHANGE, 4, 'b'}, {17, UET_PROG_CHANGE, 5, 'c'}});
    p.DropDuplicateEventsOfType(UET_PROG_CHANGE);
    EXPECT_EQ(tagsOf(p), "nbc");
}

TEST(EventList, WakeResumesAnIdleModuleButNotASuspendedOne)
{
    TestEngine engine;
    auto* m = engine.probe({});
    ASSERT_TRUE(engine.start());

    m->SleepIfIdle();
    // An event is pending (the opened event): SleepIfIdle keeps the module.
    EXPECT_TRUE(engine.inRunList(m));
    engine.master->Process(128);
    m->SleepIfIdle();
    ASSERT_FALSE(engine.inRunList(m));
    ASSERT_TRUE(m->takenOut);

    m->AddEvent(m->MakeEvent(200, UET_UI_NOTIFY), false);
    EXPECT_FALSE(engine.inRunList(m)) << "without wake the module stays out";
    m->AddEvent(m->MakeEvent(200, UET_UI_NOTIFY), true);
    EXPECT_TRUE(engine.inRunList(m));
    EXPECT_FALSE(m->takenOut);

    m->Sleep();
    m->takenOut = true;
    m->AddEvent(m->MakeEvent(300, UET_UI_NOTIFY), true);
    EXPECT_FALSE(engine.inRunList(m)) << "a suspended module is not woken by events";
}

TEST(EventList, TypeNamesAndStateNames)
{
    EXPECT_STREQ(eventTypeName(UET_EVENT_SETPIN), "UET_EVENT_SETPIN");
    EXPECT_STREQ(eventTypeName(UET_DEACTIVATE_VOICE), "UET_DEACTIVATE_VOICE");
    EXPECT_STREQ(eventTypeName(7), "UnKnowen");
    EXPECT_EQ(GetStatString(ST_RUN), CString(u"ST_RUN"));
    EXPECT_EQ(GetStatString(5), CString(u"GetStatString ERROR"));
}

TEST(EventList, PoolDropsAndCountsWhatDoesNotFit)
{
    EventPool pool(EventPool::Limits{2, 1, 1});
    KestruneEvent* a = pool.make(0, UET_UI_NOTIFY, 0, 0, 0, 0);
    unsigned char big[EventPool::kLargePayload + 1] = {};
    EXPECT_EQ(pool.make(0, UET_EVENT_SETPIN, 0, int32_t(sizeof big), 0, 0, big, int32_t(sizeof big)), nullptr);
    KestruneEvent* b = pool.make(0, UET_UI_NOTIFY, 0, 0, 0, 0);
    EXPECT_EQ(pool.make(0, UET_UI_NOTIFY, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(pool.dropped(), 2u);
    deleteEvent(a);
    deleteEvent(b);
    EXPECT_EQ(pool.eventsInUse(), 0u);

    const char text[] = "longer than four";
    KestruneEvent* c = pool.make(0, UET_EVENT_SETPIN, 0, 16, 0, 0, text, 16);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(c->Data()), 16), "longer than four");
    deleteEvent(c);
}
} // namespace
} // namespace ks::test
