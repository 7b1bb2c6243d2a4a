// The module's block runner: process calls split at event times, values stored before any event
// of their time is handled, events at the block end deferred.

#include "EngineTestKit.h"

#include <gtest/gtest.h>

#include <vector>

namespace ks::test
{
namespace
{
using Call = ProbeModule::ProcessCall;

// A call is written as position in the block, frames, clock: {10, 54, 10} starts at frame 10, runs
// 54 frames and has the clock at 10. Expected frames add up to the block's length.
struct RunnerCase
{
    const char* name;
    std::vector<SampleTime> eventTimes;
    int frames;
    std::vector<Call> calls;
    std::vector<SampleTime> handledTimes;
};

// Each case gets its own engine, so its clock starts at 0 and no waiting event leaks into the next
// case.
TEST(BlockRunner, SplitsAtEventTimes)
{
    const RunnerCase cases[] = {
        {"no events: one call", {}, 64, {{0, 64, 0}}, {}},
        {"an event inside the block splits it", {10}, 64, {{0, 10, 0}, {10, 54, 10}}, {10}},
        {"an event at the current time: no call before it", {0}, 64, {{0, 64, 0}}, {0}},
        {"two events at one time and a later one", {10, 10, 30}, 64, {{0, 10, 0}, {10, 20, 10}, {30, 34, 30}}, {10, 10, 30}},
        {"an event at the block end waits", {64}, 64, {{0, 64, 0}}, {}},
        {"an event after the block waits", {100}, 64, {{0, 64, 0}}, {}},
    };
    for (const RunnerCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestEngine engine(64);
        auto* m = engine.probe({});
        m->SetProcessFunction(&ProbeModule::Process);
        for (SampleTime t : c.eventTimes)
            m->AddEvent(m->MakeEvent(t, UET_UI_NOTIFY), false);
        m->RunBlock(0, c.frames);
        EXPECT_EQ(m->processCalls, c.calls);
        std::vector<SampleTime> handled;
        for (auto& h : m->handled)
            handled.push_back(h.time);
        EXPECT_EQ(handled, c.handledTimes);
        // The clock reaches the block's end even when an event is left waiting.
        EXPECT_EQ(m->sampleClock, c.frames);
    }
}

// Time 64 is the first frame of the second block, not the last of the first.
TEST(BlockRunner, AnEventDeferredAtTheBlockEndIsHandledFirstInTheNextBlock)
{
    TestEngine engine(64);
    auto* m = engine.probe({});
    m->SetProcessFunction(&ProbeModule::Process);
    m->AddEvent(m->MakeEvent(64, UET_UI_NOTIFY, 9), false);
    m->RunBlock(0, 64);
    ASSERT_TRUE(m->handled.empty());
    ASSERT_TRUE(m->HasEvents());

    // Drops the first block's call; otherwise the handler below would find it and fail.
    m->processCalls.clear();
    m->onEvent = [](ProbeModule& self, KestruneEvent*) { EXPECT_TRUE(self.processCalls.empty()) << "handled before any process call"; };
    m->RunBlock(0, 64);
    ASSERT_EQ(m->handled.size(), 1u);
    EXPECT_EQ(m->handled[0].time, 64);
    // The position starts again at 0 while the clock goes on at 64.
    EXPECT_EQ(m->processCalls, (std::vector<Call>{{0, 64, 64}}));
}

// Records both pins' values at each change, which tells storing apart from handling: if each value
// were stored just before its own change, the first record would lack the other pin's.
TEST(BlockRunner, EveryValueOfATimeIsStoredBeforeTheFirstChangeIsHandled)
{
    TestEngine engine(64);
    auto* m = engine.probe({{u"A", DR_IN, DT_FLOAT}, {u"B", DR_IN, DT_FLOAT}});
    m->SetProcessFunction(&ProbeModule::Process);
    std::vector<std::pair<float, float>> seen;
    m->onStateChange = [&](ProbeModule& self, SampleTime, UPlug*, state_type) {
        seen.emplace_back(*self.plugs[0]->Storage<float>(), *self.plugs[1]->Storage<float>());
    };
    const float a = 1.5f, b = 2.5f;
    // Pin 1 is queued first, yet pin 0's change is the first one handled.
    m->QueuePinEvent(5, 1, DT_FLOAT, &b, 4);
    m->QueuePinEvent(5, 0, DT_FLOAT, &a, 4);
    m->RunBlock(0, 64);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(a, b)) << "pin 1 already holds its value while pin 0's change runs";
    ASSERT_EQ(m->stateChanges.size(), 2u);
    EXPECT_EQ(m->stateChanges[0].pin, 0);
    EXPECT_EQ(m->stateChanges[0].state, ST_STATIC);
    EXPECT_EQ(m->plugs[0]->state, ST_STOP) << "ST_STATIC is seen once, then stored as ST_STOP";
}

// The handler at time 5 queues a value for that same time. The runner has to look at the queue
// again before it goes on processing, and store the value before reporting the change. The block
// is still split once, 5 + 59 frames.
TEST(BlockRunner, AValueAddedForTheCurrentTimeByAHandlerIsStoredBeforeItIsDispatched)
{
    TestEngine engine(64);
    auto* m = engine.probe({{u"A", DR_IN, DT_FLOAT}});
    m->SetProcessFunction(&ProbeModule::Process);
    float seen = -1.0f;
    m->onEvent = [](ProbeModule& self, KestruneEvent* e) {
        if (e->eventType == UET_UI_NOTIFY)
        {
            const float v = 7.5f;
            self.QueuePinEvent(e->timeStamp, 0, DT_FLOAT, &v, 4);
        }
    };
    m->onStateChange = [&](ProbeModule& self, SampleTime, UPlug* in, state_type) { seen = *in->Storage<float>(); };
    m->AddEvent(m->MakeEvent(5, UET_UI_NOTIFY), false);
    m->RunBlock(0, 64);
    EXPECT_EQ(seen, 7.5f);
    EXPECT_EQ(m->processCalls, (std::vector<Call>{{0, 5, 0}, {5, 59, 5}})) << "handled in the same pass";
}

// A delayed call travels as an event too, so the module's handler sees two: the call at 12, then
// type 77 at 20. Mark records the time it ran.
TEST(BlockRunner, DelayedCallsAndUnknownTypes)
{
    TestEngine engine(64);
    auto* m = engine.probe({});
    m->SetProcessFunction(&ProbeModule::Process);
    // The cast to the base's member pointer is valid because the call is made on a ProbeModule.
    m->RunDelayed(12, static_cast<ug_func>(&ProbeModule::Mark));
    m->AddEvent(m->MakeEvent(20, 77), false);
    m->RunBlock(0, 64);
    EXPECT_EQ(m->marks, (std::vector<SampleTime>{12}));
    ASSERT_EQ(m->handled.size(), 2u);
    EXPECT_EQ(m->handled[1].type, 77) << "the module's handler sees types the base does not know";
}

#ifdef NDEBUG
// Built only with NDEBUG, which turns assert off. Events for pins 9 and -1 cause no state change,
// yet the block goes on past both, with the last process call starting at clock 4.
TEST(BlockRunner, AValueForAPinTheModuleLacksIsDropped)
{
    TestEngine engine(64);
    auto* m = engine.probe({{u"A", DR_IN, DT_FLOAT}});
    m->SetProcessFunction(&ProbeModule::Process);
    const float v = 1.0f;
    m->QueuePinEvent(3, 9, DT_FLOAT, &v, 4);
    m->AddEvent(m->MakeEvent(4, UET_EVENT_STREAMING_START, -1), false);
    m->RunBlock(0, 64);
    EXPECT_TRUE(m->stateChanges.empty());
    EXPECT_EQ(m->processCalls.back().clock, 4);
    EXPECT_THROW(m->GetPlug(9), std::invalid_argument) << "off the audio thread a bad index stays an error";
}
#endif
} // namespace
} // namespace ks::test
