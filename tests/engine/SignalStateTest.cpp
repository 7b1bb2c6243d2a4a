// Signal states between modules, and sleeping: idle modules leave the run list and come back on
// their next event; suspended modules keep one overdue value per pin.

#include "EngineTestKit.h"

#include <gtest/gtest.h>

namespace ks::test
{
namespace
{
// Counts the events of one type still waiting in a processor's queue, without consuming them. The
// first signal test uses it to see which state changes a source passes on; the second runs the
// engine to follow a static state to its destination. The sleep tests then watch one probe module
// through the run list, its flags, its clock and its queue, both when it idles by itself and when
// it is suspended by a call.
int countEvents(const EventProcessor& p, int32_t type)
{
    int n = 0;
    for (KestruneEvent* e = p.FirstEvent(); e; e = e->next)
        n += e->eventType == type;
    return n;
}

TEST(SignalStates, StateChangesSentToConnections)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<SampleTime, state_type>> sets;
        int starts;
        int stops;
    };
    // A repeated run changes nothing and is not sent. A static is sent again if its time differs
    // from the last one, so times 4 and 6 give two stops, while 4 and 4 give one.
    const Case cases[] = {
        {"run then static", {{0, ST_RUN}, {5, ST_STATIC}}, 1, 1},
        {"a repeated run sends nothing", {{0, ST_RUN}, {3, ST_RUN}}, 1, 0},
        {"two statics at one time send one stop", {{4, ST_STATIC}, {4, ST_STATIC}}, 0, 1},
        {"statics at two times send two stops", {{4, ST_STATIC}, {6, ST_STATIC}}, 0, 2},
        {"run, static, static at one time", {{0, ST_RUN}, {4, ST_STATIC}, {4, ST_STATIC}}, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestEngine engine(64);
        auto* src = engine.add<AudioSource>(1.0f);
        auto* dst = engine.probe({{u"In", DR_IN, DT_FSAMPLE}});
        engine.connect(src, 0, dst, 0);
        for (auto [t, s] : c.sets)
            src->plugs[0]->SetState(t, s);
        // The engine is never started, so all the events sent are still queued and can be counted.
        EXPECT_EQ(countEvents(*dst, UET_EVENT_STREAMING_START), c.starts);
        EXPECT_EQ(countEvents(*dst, UET_EVENT_STREAMING_STOP), c.stops);
    }
}

TEST(SignalStates, StaticIsSeenOnceThenStoredAsStop)
{
    TestEngine engine(64);
    auto* src = engine.add<AudioSource>(1.0f);
    auto* dst = engine.probe({{u"In", DR_IN, DT_FSAMPLE}});
    engine.connect(src, 0, dst, 0);
    ASSERT_TRUE(engine.start());
    engine.master->Process(64);
    ASSERT_FALSE(dst->stateChanges.empty());
    EXPECT_EQ(dst->stateChanges.back().state, ST_RUN);
    EXPECT_EQ(dst->plugs[0]->state, ST_RUN);

    // Sample 70 falls in the second block, 64 to 127, which the next Process call runs.
    src->plugs[0]->SetState(70, ST_STATIC);
    // The source stores the stop at once; the destination first reports static at sample 70 and
    // then stores stop as well.
    EXPECT_EQ(src->plugs[0]->state, ST_STOP);
    engine.master->Process(64);
    EXPECT_EQ(dst->stateChanges.back().time, 70);
    EXPECT_EQ(dst->stateChanges.back().state, ST_STATIC);
    EXPECT_EQ(dst->plugs[0]->state, ST_STOP);
}

TEST(SleepAndWake, AnIdleModuleLeavesTheRunListAndWakesOnItsNextEvent)
{
    TestEngine engine(64);
    auto* m = engine.probe({{u"In", DR_IN, DT_FLOAT}});
    ASSERT_TRUE(engine.start());
    m->SetProcessFunction(&ug_base::ProcessIdle);
    engine.master->Process(64);
    EXPECT_FALSE(engine.inRunList(m));
    EXPECT_TRUE(m->takenOut);
    engine.master->Process(64);
    // The engine has reached 128 by now, while the module's clock stays where its last block
    // ended.
    EXPECT_EQ(m->sampleClock, 64) << "an idle module does not run";

    const float v = 3.0f;
    // Sample 130 lies in the third block, 128 to 191. Queueing alone puts the module back on the
    // run list, before that block is processed.
    m->QueuePinEvent(130, 0, DT_FLOAT, &v, 4);
    EXPECT_TRUE(engine.inRunList(m));
    EXPECT_EQ(m->sampleClock, engine.master->Clock()) << "aligned to the engine's clock when it comes back";
    engine.master->Process(64);
    ASSERT_FALSE(m->stateChanges.empty());
    EXPECT_EQ(m->stateChanges.back().time, 130);
    EXPECT_EQ(*m->plugs[0]->Storage<float>(), 3.0f);
    EXPECT_FALSE(engine.inRunList(m)) << "idle again once the event is handled";
}

TEST(SleepAndWake, SuspensionKeepsOneOverdueValuePerPin)
{
    TestEngine engine(64);
    auto* m = engine.probe({{u"In", DR_IN, DT_FLOAT}, {u"Other", DR_IN, DT_FLOAT}});
    ASSERT_TRUE(engine.start());
    engine.master->Process(64);

    m->Sleep();
    EXPECT_FALSE(engine.inRunList(m));
    EXPECT_TRUE(m->flags & UGF_SUSPENDED);
    for (int i = 0; i < 10; ++i)
    {
        const float v = float(i);
        // The times run from 64 to 73 while the engine moves on 64 samples a turn, to 704 after
        // the loop. The values therefore fall overdue, and older ones must give way or the queue
        // would grow with every turn.
        m->QueuePinEvent(64 + i, 0, DT_FLOAT, &v, 4);
        engine.master->Process(64);
    }
    const float o = 9.0f;
    m->QueuePinEvent(700, 1, DT_FLOAT, &o, 4);
    EXPECT_FALSE(engine.inRunList(m)) << "events do not wake a suspended module";
    EXPECT_EQ(m->EventCount(), 3) << "pin 0: one overdue value and the newest; pin 1: its value";

    m->Wake();
    EXPECT_TRUE(engine.inRunList(m));
    engine.master->Process(64);
    // The newest value, from the turn with i = 9, wins over the older overdue one.
    EXPECT_EQ(*m->plugs[0]->Storage<float>(), 9.0f);
}

TEST(SleepAndWake, NeverSleepsAndWakeWithoutSleep)
{
    TestEngine engine(64);
    auto* m = engine.probe({});
    ASSERT_TRUE(engine.start());
    m->flags |= UGF_NEVER_SLEEPS;
    m->Sleep();
    EXPECT_TRUE(engine.inRunList(m));
    EXPECT_FALSE(m->flags & UGF_SUSPENDED);

    // Cleared so that the flag plays no part in what follows: a Wake with no Sleep before it.
    m->flags &= ~uint32_t(UGF_NEVER_SLEEPS);
    m->Wake();
    EXPECT_TRUE(engine.inRunList(m));
    EXPECT_FALSE(m->flags & UGF_SUSPENDED);
    // Adding the module a second time would make this three.
    EXPECT_EQ(engine.runList().size(), 2u) << "wake on a running module changes nothing";
}
} // namespace
} // namespace ks::test
