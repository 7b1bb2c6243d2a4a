// The time-ordered event list: insertion order, value replacement, pruning and waking.

#include "EngineTestKit.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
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

/// A list whose events may be taken out one by one, as a module's block runner does.
struct EventListUnderTest : EventProcessor
{
    using EventProcessor::UnlinkEvent;
};

/// The list's rules written plainly over a vector: a new event goes after every event of its time
/// or earlier; a value event then moves back past the events of its time that are not value
/// events of a lower or equal pin, and replaces one of its own pin.
struct EventListModel
{
    struct Entry
    {
        SampleTime time;
        int32_t type;
        int32_t pin;
        int32_t tag;
    };
    std::vector<Entry> entries;

    void add(const Entry& e)
    {
        size_t at = entries.size();
        while (at > 0 && entries[at - 1].time > e.time)
            --at;
        if (isValueEvent(e.type))
        {
            while (at > 0 && entries[at - 1].time == e.time &&
                   !(isValueEvent(entries[at - 1].type) && entries[at - 1].pin <= e.pin))
                --at;
            entries.insert(entries.begin() + std::ptrdiff_t(at), e);
            if (at > 0 && entries[at - 1].time == e.time && isValueEvent(entries[at - 1].type) &&
                entries[at - 1].pin == e.pin)
                entries.erase(entries.begin() + std::ptrdiff_t(at - 1));
            return;
        }
        entries.insert(entries.begin() + std::ptrdiff_t(at), e);
    }
};

/// The list holds the model's events in the model's order, and the last event of each time stamp,
/// and only it, is linked to those of the time stamps before and after it.
void expectListMatches(const EventProcessor& p, const EventListModel& model)
{
    std::vector<int32_t> tags;
    const KestruneEvent* lastOfPreviousTime = nullptr;
    for (const KestruneEvent* e = p.FirstEvent(); e; e = e->next)
    {
        tags.push_back(e->parm4);
        const bool last = !e->next || e->next->timeStamp != e->timeStamp;
        ASSERT_EQ(e->lastOfTime, last) << "event " << e->parm4 << " at " << e->timeStamp;
        if (!last)
        {
            EXPECT_EQ(e->earlierTime, nullptr);
            EXPECT_EQ(e->laterTime, nullptr);
            continue;
        }
        ASSERT_EQ(e->earlierTime, lastOfPreviousTime) << "event " << e->parm4 << " at " << e->timeStamp;
        if (lastOfPreviousTime)
        {
            ASSERT_EQ(lastOfPreviousTime->laterTime, e);
        }
        lastOfPreviousTime = e;
    }
    if (lastOfPreviousTime)
    {
        EXPECT_EQ(lastOfPreviousTime->laterTime, nullptr);
    }
    std::vector<int32_t> expected;
    for (const EventListModel::Entry& m : model.entries)
        expected.push_back(m.tag);
    EXPECT_EQ(tags, expected);
}

TEST(EventList, ALongListKeepsItsRulesWhateverIsAddedTakenOutPrunedOrRedated)
{
    TestEngine engine(16);
    EventListUnderTest p;
    p.SetMaster(engine.master.get());
    EventListModel model;
    uint32_t x = 12345;
    auto next = [&x](uint32_t range)
    {
        x = x * 214013u + 2531011u;
        return (x >> 16) % range;
    };
    const int32_t types[] = {UET_EVENT_SETPIN, UET_EVENT_STREAMING_START, ks::kEventNoteOn,
                             ks::kEventDelayedCall, UET_EVENT_MIDI};
    int32_t tag = 0;
    SampleTime now = 0;
    for (int step = 0; step < 6000; ++step)
    {
        const uint32_t what = next(100);
        if (what < 70)
        {
            // Mostly near the head or the tail, some far ahead, many sharing a time.
            const SampleTime time = now + SampleTime(what < 35 ? next(4) : what < 60 ? next(64) : next(1000));
            const EventListModel::Entry e{time, types[next(5)], int32_t(next(4)), ++tag};
            model.add(e);
            p.AddEvent(newEvent(nullptr, e.time, e.type, e.pin, 0, 0, e.tag), false);
        }
        else if (what < 85 && p.FirstEvent())
        {
            // The block runner takes the head; now and then an event goes from elsewhere.
            size_t index = what < 80 ? 0 : next(uint32_t(model.entries.size()));
            KestruneEvent* e = p.FirstEvent();
            for (size_t i = 0; i < index; ++i)
                e = e->next;
            now = std::max(now, e->timeStamp);
            p.UnlinkEvent(e);
            deleteEvent(e);
            model.entries.erase(model.entries.begin() + std::ptrdiff_t(index));
        }
        else if (what < 92)
        {
            // A module back in the run list: what it missed moves to now.
            now += SampleTime(next(8));
            p.RedateEventsBefore(now);
            for (EventListModel::Entry& m : model.entries)
                m.time = std::max(m.time, now);
        }
        else if (what < 96)
        {
            engine.master->Process(16);
            const SampleTime limit = engine.master->SubBlockStart();
            const int32_t pin = int32_t(next(4));
            p.DropDuplicatePinEvents(pin);
            bool kept = false;
            for (size_t i = model.entries.size(); i-- > 0;)
            {
                const EventListModel::Entry& m = model.entries[i];
                if (m.time > limit || !isValueEvent(m.type) || m.pin != pin) continue;
                if (kept) model.entries.erase(model.entries.begin() + std::ptrdiff_t(i));
                kept = true;
            }
        }
        if (step % 250 == 0)
        {
            SCOPED_TRACE("step " + std::to_string(step));
            expectListMatches(p, model);
            if (HasFailure()) return;
        }
    }
    expectListMatches(p, model);
}

TEST(EventList, AModuleFindsItsPlaceBehindABlockOfMidiByItsTimeStamps)
{
    // A module holding a block of host MIDI (64 messages on each of 512 samples) and adding its own
    // events near the head, as a note source does for each note it starts: the steps depend on the
    // time stamps passed, not on the events waiting behind them.
    TestEngine engine(512);
    EventProcessor p;
    p.SetMaster(engine.master.get());
    for (SampleTime time = 0; time < 512; ++time)
        for (int i = 0; i < 64; ++i)
            p.AddEvent(p.MakeEvent(time, UET_EVENT_MIDI, 0, 3), false);
    auto steps = [&, last = engine.master->EventSteps()]() mutable
    {
        const uint64_t now = engine.master->EventSteps();
        return now - std::exchange(last, now);
    };
    for (SampleTime time = 0; time < 8; ++time)
    {
        SCOPED_TRACE("time " + std::to_string(time));
        // From both ends: two steps for each time stamp before the place.
        const auto stampsBefore = [](SampleTime t) { return uint64_t(2 * (t + 1) + 2); };
        p.AddEvent(p.MakeEvent(time, ks::kEventNoteOff, 0, 60), false);
        EXPECT_LE(steps(), stampsBefore(time));
        p.AddEvent(p.MakeEvent(time + 3, ks::kEventDelayedCall), false);
        EXPECT_LE(steps(), stampsBefore(time + 3));
        // A value goes before the other events of its time: it passes those, and no more.
        p.AddEvent(p.MakeEvent(time, UET_EVENT_SETPIN, 1, 4), false);
        EXPECT_LE(steps(), stampsBefore(time) + 64u + 2u);
    }
    p.DropDuplicatePinEvents(1);
    EXPECT_LE(steps(), 64u + 8u);
    EXPECT_EQ(p.EventCount(), 512 * 64 + 24);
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

KestruneEvent* makeValue(EventPool& pool, const std::vector<char>& bytes)
{
    return pool.make(0, UET_EVENT_SETPIN, 1, int32_t(bytes.size()), 0, 0, bytes.data(), int32_t(bytes.size()));
}

std::vector<char> patternOf(size_t n)
{
    std::vector<char> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = char('a' + i % 23);
    return v;
}

TEST(EventList, PoolCarriesValuesOfAnySizeWhileBuilding)
{
    // Made small on purpose: before the engine runs the store grows with what the design sends.
    EventPool pool(EventPool::Limits{2, 1, 1, 0});
    std::vector<KestruneEvent*> made;
    for (size_t size : {size_t(16), size_t(2049 * 2), size_t(4097), size_t(64 * 1024), size_t(1 << 20)})
    {
        SCOPED_TRACE(size);
        const std::vector<char> value = patternOf(size);
        for (int copy = 0; copy < 3; ++copy)
        {
            KestruneEvent* e = makeValue(pool, value);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(std::string(static_cast<const char*>(e->Data()), size), std::string(value.begin(), value.end()));
            made.push_back(e);
        }
    }
    EXPECT_EQ(pool.dropped(), 0u);
    EXPECT_EQ(pool.eventsInUse(), made.size());
    for (KestruneEvent* e : made)
        deleteEvent(e);
    EXPECT_EQ(pool.eventsInUse(), 0u);

    const char first[] = "two pieces ";
    const char second[] = "laid end to end";
    KestruneEvent* joined = pool.make(0, UET_EVENT_MIDI, 0, 26, 0, 0, first, 11, second, 15);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(joined->Data()), 26), "two pieces laid end to end");
    deleteEvent(joined);
    const uint8_t shortPieces[] = {0x90, 0x3C, 0x64};
    KestruneEvent* inlineJoin = pool.make(0, UET_EVENT_MIDI, 0, 3, 0, 0, shortPieces, 1, shortPieces + 1, 2);
    ASSERT_NE(inlineJoin, nullptr);
    EXPECT_EQ(inlineJoin->extraData, nullptr);
    EXPECT_EQ(std::memcmp(inlineJoin->Data(), shortPieces, 3), 0);
    deleteEvent(inlineJoin);
}

TEST(EventList, PoolRunningDryInRealTimeIsCountedReportedOnceAndToppedUp)
{
    EventPool pool(EventPool::Limits{4, 1, 1, 0});
    pool.EnterRealTime();

    std::vector<KestruneEvent*> held;
    while (KestruneEvent* e = pool.make(0, UET_UI_NOTIFY, 0, 0, 0, 0))
        held.push_back(e);
    EXPECT_EQ(held.size(), 4u) << "in real time the store never grows by itself";
    EXPECT_EQ(pool.dropped(), 1u);
    pool.NoteLoss(7, UET_UI_NOTIFY, 0, 0);
    // A value larger than any block made so far finds no room either.
    const std::vector<char> large = patternOf(64 * 1024);
    deleteEvent(held.back());
    held.pop_back();
    EXPECT_EQ(makeValue(pool, large), nullptr);
    pool.NoteLoss(9, UET_EVENT_SETPIN, 1, int64_t(large.size()));
    EXPECT_EQ(pool.dropped(), 2u);

    EventPool::Loss loss;
    ASSERT_TRUE(pool.TakeLoss(loss));
    EXPECT_EQ(loss.handle, 7) << "the first loss is the one kept";
    EXPECT_EQ(loss.count, 2u);
    EXPECT_FALSE(pool.TakeLoss(loss)) << "reported once";

    EXPECT_GT(pool.Refill(), 0u);
    for (int i = 0; i < 2; ++i)
    {
        KestruneEvent* e = makeValue(pool, large);
        ASSERT_NE(e, nullptr) << "the refill made room for what was asked for in vain";
        EXPECT_EQ(std::memcmp(e->Data(), large.data(), large.size()), 0);
        held.push_back(e);
        if (i == 0) pool.Refill(); // one in use: the refill keeps as many again free
    }
    pool.Reserve(100000, 3);
    for (int i = 0; i < 3; ++i)
    {
        KestruneEvent* e = makeValue(pool, patternOf(100000));
        ASSERT_NE(e, nullptr) << "reserved from outside the audio thread";
        held.push_back(e);
    }
    EXPECT_EQ(pool.dropped(), 2u);
    for (KestruneEvent* e : held)
        deleteEvent(e);
    EXPECT_EQ(pool.eventsInUse(), 0u);

    // A value with no block of its own size free takes a larger one: here the one 4,096-byte block.
    EventPool fallback(EventPool::Limits{4, 1, 1, 0});
    fallback.EnterRealTime();
    const std::vector<char> middle = patternOf(200);
    KestruneEvent* first = makeValue(fallback, middle);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::memcmp(first->Data(), middle.data(), middle.size()), 0);
    EXPECT_EQ(makeValue(fallback, middle), nullptr) << "nothing larger is left";
    deleteEvent(first);
    KestruneEvent* again = makeValue(fallback, middle);
    EXPECT_NE(again, nullptr) << "the larger block went back to its own list";
    deleteEvent(again);
}

TEST(EventList, EngineReportsTheFirstLostEventOnceNamingModuleAndPin)
{
    TestEngine engine(64, 44100.0f, EventPool::Limits{64, 8, 1, 0});
    auto* source = engine.probe({{u"Text", DR_OUT, DT_TEXT}});
    auto* sink = engine.probe({{u"Text", DR_IN, DT_TEXT}});
    ASSERT_TRUE(engine.connect(source, 0, sink, 0));
    std::u16string received;
    sink->onEvent = [&](ProbeModule&, KestruneEvent* e)
    {
        if (e->eventType == UET_EVENT_SETPIN)
            received.assign(static_cast<const char16_t*>(e->Data()), size_t(e->parm2) / 2);
    };
    ASSERT_TRUE(engine.start());
    engine.run(128);

    const CString longText(std::u16string(40000, u'x'));
    TestEngine::setTextPin(sink, 0, longText);
    engine.run(64);
    engine.master->ServiceEventStore();
    ASSERT_EQ(engine.host.messages.size(), 1u);
    const CString& text = engine.host.messages[0].text;
    EXPECT_NE(text.str().find(u"a value of 80000 bytes for pin 0 of"), std::u16string::npos) << text.ToUtf8();
    EXPECT_TRUE(received.empty());

    // Topped up by that same service: the next one arrives; a further loss says nothing more.
    TestEngine::setTextPin(sink, 0, longText);
    engine.run(64);
    EXPECT_EQ(engine.master->EventPoolRef()->dropped(), 1u);
    EXPECT_EQ(received, longText.str());
    TestEngine::setTextPin(sink, 0, CString(std::u16string(200000, u'y')));
    engine.master->ServiceEventStore();
    EXPECT_EQ(engine.host.messages.size(), 1u);
}
TEST(EventList, LongTextsToManyInputsAllocateNothing)
{
    if (!AllocationScope::countingAvailable())
        GTEST_SKIP() << "sanitizer build: allocations not counted";
    // A store made small on purpose: the graph's own text output sizes it when the graph opens.
    TestEngine engine(64, 44100.0f, EventPool::Limits{256, 8, 1, 0});
    std::vector<ProbeModule*> probes{engine.probe({{u"Text", DR_OUT, DT_TEXT}})};
    ProbeModule* source = probes[0];
    std::vector<ProbeModule*> sinks;
    for (int i = 0; i < 20; ++i)
    {
        sinks.push_back(engine.probe({{u"Text", DR_IN, DT_TEXT}}));
        probes.push_back(sinks.back());
        ASSERT_TRUE(engine.connect(source, 0, sinks.back(), 0));
    }
    for (ProbeModule* p : probes)
    {
        p->processCalls.reserve(4096);
        p->handled.reserve(4096);
        p->stateChanges.reserve(4096);
    }
    *source->plugs[0]->Storage<CString>() = CString(std::u16string(32 * 1024, u't'));
    ASSERT_TRUE(engine.start());

    {
        AllocationScope scope;
        for (int round = 0; round < 10; ++round)
        {
            source->SendPinValue(engine.master->Clock(), source->plugs[0]);
            engine.run(64);
        }
        EXPECT_EQ(scope.allocations(), 0u) << "first size " << scope.firstSize();
    }
    EXPECT_EQ(engine.master->EventPoolRef()->dropped(), 0u);
    for (ProbeModule* s : sinks)
    {
        EXPECT_EQ(std::count_if(s->handled.begin(), s->handled.end(),
                                [](const ProbeModule::Handled& h) { return h.type == UET_EVENT_SETPIN; }),
                  10);
        EXPECT_EQ(s->plugs[0]->Storage<CString>()->GetLength(), 32 * 1024);
    }

    // A longer text than the design held finds no room the first time: lost and reported; after
    // the GUI side's top-up it arrives.
    *source->plugs[0]->Storage<CString>() = CString(std::u16string(100 * 1024, u'u'));
    source->SendPinValue(engine.master->Clock(), source->plugs[0]);
    engine.run(64);
    EXPECT_EQ(engine.master->EventPoolRef()->dropped(), sinks.size());
    engine.master->ServiceEventStore();
    EXPECT_EQ(engine.host.messages.size(), 1u);
    source->SendPinValue(engine.master->Clock(), source->plugs[0]);
    engine.run(64);
    EXPECT_EQ(engine.master->EventPoolRef()->dropped(), sinks.size());
    EXPECT_EQ(sinks.back()->plugs[0]->Storage<CString>()->GetLength(), 100 * 1024);
}
} // namespace
} // namespace ks::test
