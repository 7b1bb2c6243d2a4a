// The hosted plug-in module in the test engine, on the hosting test plug-in: what the plug-in
// outputs through each routine, the options switching the routine, MIDI to the plug-in (channel
// filter, byte layout, automation, system exclusive), MIDI from it, and no allocation while it plays.

#include "VsthostTestKit.h"

#include "support/AllocationCounter.h"

#include <cmath>

namespace
{
using namespace vsthosttest;
using hostingtest::CallKind;

// The test plug-in's law for output c of a plug-in with `inputs` inputs.
float law(ks::SampleTime t, int32_t c, int32_t inputs, float bias)
{
    // Inputs repeat when there are more outputs than inputs, and the gain grows with the output's
    // number. With two inputs and a bias of 0.5, output 2 takes input 0 again: testInput(t) * 4 +
    // 0.5. The bias is what the tests set as parameter 0. Without inputs the result is the bias
    // alone.
    const float in = inputs > 0 ? testInput(t) + 0.125f * float(c % inputs) : 0.0f;
    return (inputs > 0 ? in * float(c + 2) : 0.0f) + bias;
}

// Plug-in, host object, wrapper and panel for one test. The constructor sets the plug-in's shape
// but does not load it, so a test can still change its behaviour (echo, automation) before load().
// A PluginRig is given pointers to the wrapper and the panel, so Hosted is declared first and
// outlives it.
struct Hosted
{
    explicit Hosted(int32_t inputs = 2, int32_t outputs = 3, int32_t flags = effFlagsCanReplacing)
    {
        plugin.behaviour().numInputs = inputs;
        plugin.behaviour().numOutputs = outputs;
        plugin.behaviour().flags = flags;
    }
    bool load() { return plugin.ok() && wrapper.Load(plugin.path()) == 0; }

    HostingPlugin plugin;
    RecordingHostApp owner;
    VST_Wrapper wrapper{&owner};
    FakePanel panel{&wrapper, 4};
};

TEST(VstPluginModule, DirectOutputFollowsThePluginsLaw)
{
    Hosted h;
    ASSERT_TRUE(h.load());
    h.wrapper.SetParameter(0, 0.5f);
    PluginRig rig(100, 2, 3, &h.wrapper, &h.panel);
    ASSERT_TRUE(rig.start());
    rig.engine.run(300);
    EXPECT_EQ(rig.module->InputCount(), 2);
    EXPECT_EQ(rig.module->OutputCount(), 3);
    for (int32_t c = 0; c < 3; ++c)
    {
        SCOPED_TRACE(c);
        const auto& out = rig.recorders[size_t(c)]->samples;
        ASSERT_EQ(out.size(), 300u);
        for (size_t t = 0; t < out.size(); ++t)
            ASSERT_EQ(out[t], law(ks::SampleTime(t), c, 2, 0.5f)) << "at " << t;
    }
    // Started as the host does: rate and block size around the resume, then one call per sub-block.
    const std::vector<int32_t> start = {effSetSampleRate, effSetBlockSize, effMainsChanged, effSetSampleRate,
                                        effSetBlockSize};
    // Read after the run and compared whole, so playing 300 samples must not have sent the plug-in
    // a single further opcode.
    auto opcodes = h.plugin.opcodes();
    opcodes.erase(opcodes.begin(), opcodes.begin() + 7); // the opening sequence
    EXPECT_EQ(opcodes, start);
    const auto calls = h.plugin.calls(CallKind::processReplacing);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].frames, 100);
}

TEST(VstPluginModule, ProcessReplacingFixGoesThroughProcessWithClearedOutputs)
{
    Hosted h(1, 2);
    ASSERT_TRUE(h.load());
    h.wrapper.SetParameter(0, 0.25f);
    PluginRig rig(64, 1, 2, &h.wrapper, &h.panel);
    ASSERT_TRUE(rig.start());
    rig.engine.run(64);
    // Switched on while running: the next call already accumulates, onto cleared outputs.
    rig.setOption(0, true);
    // The first 64 samples went through processReplacing; these 128 make two calls of process.
    // That routine adds to its output buffers, so whatever a former block left there would be
    // mixed in and the comparison below would fail.
    rig.engine.run(128);
    const auto replacing = h.plugin.calls(CallKind::processReplacing);
    const auto accumulating = h.plugin.calls(CallKind::process);
    EXPECT_EQ(replacing.size(), 1u);
    EXPECT_EQ(accumulating.size(), 2u);
    for (int32_t c = 0; c < 2; ++c)
        for (size_t t = 0; t < 192; ++t)
            ASSERT_EQ(rig.recorders[size_t(c)]->samples[t], law(ks::SampleTime(t), c, 1, 0.25f))
                << c << " at " << t;
}

TEST(VstPluginModule, PluginWithoutReplacingIsCalledThroughProcess)
{
    // Flags of 0 leave out effFlagsCanReplacing, so the module has to choose the accumulating
    // routine without option 0 being set.
    Hosted h(1, 1, 0);
    ASSERT_TRUE(h.load());
    PluginRig rig(64, 1, 1, &h.wrapper, &h.panel);
    ASSERT_TRUE(rig.start());
    rig.engine.run(128);
    EXPECT_EQ(h.plugin.calls(CallKind::process).size(), 2u);
    EXPECT_TRUE(h.plugin.calls(CallKind::processReplacing).empty());
    EXPECT_EQ(rig.recorders[0]->samples[127], law(127, 0, 1, 0.0f));
}

TEST(VstPluginModule, DataAlignmentFixCallsWith32SamplesWithoutDelay)
{
    for (const bool accumulate : {false, true})
    {
        SCOPED_TRACE(accumulate ? "process" : "processReplacing");
        Hosted h(2, 2);
        ASSERT_TRUE(h.load());
        h.wrapper.SetParameter(0, 0.125f);
        PluginRig rig(96, 2, 2, &h.wrapper, &h.panel);
        // 96 is three times 32, so a sub-block divides evenly and no sample has to wait for the
        // next one. That is why the output is compared at t itself, with no shift.
        ASSERT_EQ(rig.engine.master->SubBlockSize(), 96);
        rig.setOption(1, true);
        if (accumulate) rig.setOption(0, true);
        ASSERT_TRUE(rig.start());
        rig.engine.run(96 * 4);
        const auto calls = h.plugin.calls(accumulate ? CallKind::process : CallKind::processReplacing);
        ASSERT_EQ(calls.size(), 12u); // three per sub-block
        for (const auto& c : calls)
            EXPECT_EQ(c.frames, 32);
        for (int32_t c = 0; c < 2; ++c)
            for (size_t t = 0; t < 96 * 4; ++t)
                ASSERT_EQ(rig.recorders[size_t(c)]->samples[t], law(ks::SampleTime(t), c, 2, 0.125f))
                    << c << " at " << t;
    }
}

TEST(VstPluginModule, UnalignedSpansGiveSilenceUntilTheStreamIsSteady)
{
    Hosted h(1, 1);
    ASSERT_TRUE(h.load());
    h.wrapper.SetParameter(0, 0.5f);
    PluginRig rig(40, 1, 1, &h.wrapper, &h.panel);
    // With 40 samples a sub-block, 40, 80, 120 and 160 samples have arrived after one to four of
    // them, and 8, 16, 24 and 0 of these do not fill a block of 32. The largest remainder, 24, is
    // the delay the output settles on. The pattern repeats every 160 samples, which is where the
    // steady check starts; samples 40 to 159 are not compared.
    ASSERT_EQ(rig.engine.master->SubBlockSize(), 40);
    rig.setOption(1, true);
    ASSERT_TRUE(rig.start());
    rig.engine.run(40 * 20);
    const auto& out = rig.recorders[0]->samples;
    // The first plug-in block is heard at once; samples no block has produced yet are 0, not
    // what the buffer held before.
    for (size_t t = 0; t < 32; ++t)
        ASSERT_EQ(out[t], law(ks::SampleTime(t), 0, 1, 0.5f)) << t;
    for (size_t t = 32; t < 40; ++t)
        ASSERT_EQ(out[t], 0.0f) << t;
    // Then the output settles on a fixed delay and every sample is the plug-in's.
    for (size_t t = 160; t < out.size(); ++t)
        ASSERT_EQ(out[t], law(ks::SampleTime(t) - 24, 0, 1, 0.5f)) << t;
    for (const auto& c : h.plugin.calls(CallKind::processReplacing))
        EXPECT_EQ(c.frames, 32);
}

// ---- MIDI to the plug-in ---------------------------------------------------------------------------

struct Received
{
    int32_t delta;
    std::vector<uint8_t> bytes;
    bool operator==(const Received&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Received's namespace.
// Bytes print in hexadecimal; the stream is set back to decimal after each, as the setting would
// otherwise last into the next delta.
void PrintTo(const Received& r, std::ostream* os)
{
    *os << "{" << r.delta << ":";
    for (uint8_t b : r.bytes)
        *os << " " << std::hex << int(b) << std::dec;
    *os << "}";
}

// Copies the event log without clearing it, so the result runs from the log's start, not from the
// latest run. Bytes are cut at kMaxEventBytes, so an event's size may be larger than what is
// returned.
std::vector<Received> receivedBy(HostingPlugin& plugin)
{
    std::vector<Received> out;
    const auto& c = plugin.control();
    for (int32_t i = 0; i < c.eventCount; ++i)
    {
        const auto& e = c.events[i];
        out.push_back({e.deltaFrames, std::vector<uint8_t>(
                                          e.bytes, e.bytes + std::min(e.size, hostingtest::kMaxEventBytes))});
    }
    return out;
}

TEST(VstPluginModule, MidiToThePlugin)
{
    const int32_t cc7 = ks::automationCode(ks::AutomationKind::CC, 7);
    const int32_t cc40 = ks::automationCode(ks::AutomationKind::CC, 40);
    const int32_t rpn5 = ks::automationCode(ks::AutomationKind::RPN, 5);
    const int32_t cc200 = ks::automationCode(ks::AutomationKind::CC, 200);
    const int32_t nrpn7 = ks::automationCode(ks::AutomationKind::NRPN, 7);
    struct In
    {
        ks::SampleTime time;
        std::vector<uint8_t> bytes;
    };
    struct Case
    {
        const char* name;
        // -1 takes all channels and 0 means channel 1, a status byte with low nibble 0. The filter
        // looks at channel messages; system exclusive passes with channel 1 selected.
        int channel;
        // When on, a controller that drives a parameter is used up and does not reach the plug-in
        // as MIDI; when off, the same message passes and the parameter stays at 0.
        bool automation;
        int32_t assignment; // of parameter 1
        // Used by the NRPN case. NRPN 7 is selected by 99 = 0 and 98 = 7, but the case sends 99 =
        // 1 alone, so the data entry matches neither parameter: the RPN is forgotten and the NRPN
        // number is another one.
        int32_t second;     // of parameter 2
        std::vector<In> in;
        // Short messages arrive as four bytes: unused data bytes are 0xFF and the fourth is 0.
        // Selecting an RPN splits the call as well: with 101 at time 1 and 100 at time 2 used up,
        // controller 99 at time 3 is received with delta 1, counted from 2.
        std::vector<Received> received;
        // High value times 128 plus low value, over 16256. Controller 7 at 64 gives 8192 / 16256;
        // its partner 39 at 32 then makes it 8224 / 16256.
        float parameter; // parameter 1 afterwards
    } cases[] = {
        {"note-on layout",
         -1,
         false,
         -1,
         -1,
         {{10, {0x90, 0x3C, 0x64}}},
         {{10, {0x90, 0x3C, 0x64, 0x00}}},
         0.0f},
        {"one-byte message", -1, false, -1, -1, {{0, {0xF8}}}, {{0, {0xF8, 0xFF, 0xFF, 0x00}}}, 0.0f},
        {"program change", -1, false, -1, -1, {{5, {0xC2, 0x07}}}, {{5, {0xC2, 0x07, 0xFF, 0x00}}}, 0.0f},
        {"channel 1 passes channel 1 and system messages only",
         0,
         false,
         -1,
         -1,
         {{1, {0x93, 1, 2}}, {2, {0x90, 1, 2}}, {3, {0xF0, 1, 0xF7}}},
         {{2, {0x90, 1, 2, 0}}, {3, {0xF0, 1, 0xF7}}},
         0.0f},
        {"automation on channel 1: other channels neither converted nor passed",
         0,
         true,
         cc7,
         -1,
         {{4, {0xB3, 7, 64}}, {6, {0xB0, 7, 64}}},
         {},
         64 * 128 / 16256.0f},
        {"automation on all channels", -1, true, cc7, -1, {{4, {0xB3, 7, 64}}}, {}, 64 * 128 / 16256.0f},
        {"automation off: controllers reach the plug-in",
         -1,
         false,
         cc7,
         -1,
         {{4, {0xB0, 7, 64}}},
         {{4, {0xB0, 7, 64, 0}}},
         0.0f},
        {"controller 7 and its partner 39",
         -1,
         true,
         cc7,
         -1,
         {{1, {0xB0, 7, 64}}, {2, {0xB0, 39, 32}}},
         {},
         (64 * 128 + 32) / 16256.0f},
        // A converted controller splits the plug-in's call there: later deltas count from it.
        {"controller 40 has no partner",
         -1,
         true,
         cc40,
         -1,
         {{1, {0xB0, 40, 16}}, {2, {0xB0, 72, 5}}},
         {{1, {0xB0, 72, 5, 0}}},
         16 * 128 / 16256.0f},
        {"an unassigned controller passes unchanged",
         -1,
         true,
         cc7,
         -1,
         {{3, {0xB0, 10, 1}}},
         {{3, {0xB0, 10, 1, 0}}},
         0.0f},
        {"data entry before the RPN is chosen changes nothing",
         -1,
         true,
         rpn5,
         -1,
         {{1, {0xB0, 6, 64}}},
         {},
         0.0f},
        {"RPN 5 after 101 = 0 and 100 = 5",
         -1,
         true,
         rpn5,
         -1,
         {{1, {0xB0, 101, 0}}, {2, {0xB0, 100, 5}}, {3, {0xB0, 6, 64}}, {4, {0xB0, 38, 16}}},
         {},
         (64 * 128 + 16) / 16256.0f},
        {"an NRPN number forgets the RPN",
         -1,
         true,
         rpn5,
         nrpn7,
         {{1, {0xB0, 101, 0}}, {2, {0xB0, 100, 5}}, {3, {0xB0, 99, 1}}, {4, {0xB0, 6, 64}}},
         {},
         0.0f},
        {"controller 99 assigned to nothing reaches the plug-in and leaves the RPN",
         -1,
         true,
         rpn5,
         -1,
         {{1, {0xB0, 101, 0}}, {2, {0xB0, 100, 5}}, {3, {0xB0, 99, 1}}, {4, {0xB0, 6, 64}}},
         {{1, {0xB0, 99, 1, 0}}},
         64 * 128 / 16256.0f},
        {"an assignment past controller 127 drives nothing",
         -1,
         true,
         cc200,
         -1,
         {{3, {0xB0, 72, 1}}},
         {{3, {0xB0, 72, 1, 0}}},
         0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Hosted h(1, 1);
        ASSERT_TRUE(h.load());
        h.panel.parameter(1).SetAutomationCode(c.assignment);
        h.panel.parameter(2).SetAutomationCode(c.second);
        PluginRig rig(96, 1, 1, &h.wrapper, &h.panel);
        rig.setChannel(c.channel);
        rig.setOption(2, c.automation);
        for (const In& in : c.in)
            rig.midi(in.time, in.bytes);
        ASSERT_TRUE(rig.start());
        rig.engine.run(96);
        EXPECT_EQ(receivedBy(h.plugin), c.received);
        EXPECT_EQ(h.wrapper.GetParameter(1), c.parameter);
        EXPECT_EQ(h.wrapper.GetParameter(2), 0.0f);
        EXPECT_EQ(rig.module->DroppedMidi(), 0u);
    }
}

TEST(VstPluginModule, SystemExclusiveSplitByTheRingArrivesWhole)
{
    Hosted h(1, 1);
    ASSERT_TRUE(h.load());
    PluginRig rig(96, 1, 1, &h.wrapper, &h.panel);
    // 79 short messages (12 ring bytes each) leave the ring's write position 76 bytes before its
    // end: the next 70-byte message is split there.
    for (int i = 0; i < 79; ++i)
        rig.midi(i, {0x90, uint8_t(i), 1});
    // 70 bytes would fit in the 76 that are left; what the ring stores along with a message takes
    // it past the end. Another number of short messages, or another length, could move the split
    // away from this one.
    std::vector<uint8_t> sysex(70);
    for (size_t i = 0; i < sysex.size(); ++i)
        sysex[i] = uint8_t(i & 0x7F);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    rig.midi(100, sysex);
    rig.midi(200, sysex); // not split
    ASSERT_TRUE(rig.start());
    rig.engine.run(96 * 3);
    // Deltas count from the sub-block: time 100 is 4 into the one starting at 96, and 200 is 8
    // into the one at 192. The 79 short messages come first, which makes 81 in all.
    const auto received = receivedBy(h.plugin);
    ASSERT_EQ(received.size(), 81u);
    EXPECT_EQ(received[79], (Received{4, sysex}));
    EXPECT_EQ(received[80], (Received{8, sysex}));
    EXPECT_EQ(h.plugin.control().events[79].size, 70);
}

TEST(VstPluginModule, ReblockedMidiArrives32SamplesLaterIncludingTheSubBlocksEnd)
{
    Hosted h(1, 1);
    ASSERT_TRUE(h.load());
    PluginRig rig(96, 1, 1, &h.wrapper, &h.panel);
    rig.setOption(1, true);
    rig.midi(10, {0x90, 60, 100});
    rig.midi(90, {0x80, 60, 0}); // in the sub-block's last 32 samples
    ASSERT_TRUE(rig.start());
    rig.engine.run(96 * 2);
    // 32 later, 10 becomes 42, which is 10 into the call starting at 32; 90 becomes 122, which is
    // 26 into the call starting at 96. The second lands past the first sub-block, so two have to
    // run.
    const std::vector<Received> expected = {{10, {0x90, 60, 100, 0}}, {26, {0x80, 60, 0, 0}}};
    EXPECT_EQ(receivedBy(h.plugin), expected);
    // In the plug-in calls for 32..63 and 96..127: the second and the fourth.
    const auto& control = h.plugin.control();
    // An event names its call by index in a log that can hold other kinds of call too, so the
    // processReplacing calls before that index are counted. The result is zero-based: 1 is the
    // second call.
    auto callNumber = [&](int32_t logIndex)
    {
        int n = 0;
        for (int32_t i = 0; i < logIndex; ++i)
            if (control.calls[i].kind == CallKind::processReplacing) ++n;
        return n;
    };
    EXPECT_EQ(callNumber(control.events[0].callIndex), 1);
    EXPECT_EQ(callNumber(control.events[1].callIndex), 3);
}

// ---- MIDI from the plug-in -----------------------------------------------------------------------

TEST(VstPluginModule, PluginMidiLeavesAtTheCallsTimePlusItsDelta)
{
    struct Case
    {
        const char* name;
        bool aligned;
        ks::SampleTime in;
        // 110 is 14 into the sub-block at 96, and the plug-in adds its echo offset of 5: 96 + 14 +
        // 5 = 115. Re-blocked, the message is delivered at 142, 14 into the call at 128, and
        // leaves at 147.
        ks::SampleTime out;
    } cases[] = {
        {"direct: the sub-block's start", false, 110, 96 + 14 + 5},
        // Re-blocked: delivered 32 later, echoed from the call whose output starts at 128.
        {"re-blocked: the call's first output sample", true, 110, 128 + 14 + 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Hosted h(1, 1);
        h.plugin.behaviour().echoMidi = true;
        h.plugin.behaviour().echoOffset = 5;
        ASSERT_TRUE(h.load());
        PluginRig rig(96, 1, 1, &h.wrapper, &h.panel);
        h.owner.module = rig.module;
        rig.setOption(1, c.aligned);
        rig.midi(c.in, {0x90, 60, 100});
        rig.midi(c.in, {0xF0, 1, 2, 3, 4, 5, 0xF7});
        ASSERT_TRUE(rig.start());
        rig.engine.run(96 * 4);
        const auto& got = rig.probe->received;
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].time, c.out);
        // Three bytes again: the padding to four bytes in the plug-in's interface does not go out
        // into the engine.
        EXPECT_EQ(got[0].bytes(), (std::vector<uint8_t>{0x90, 60, 100}));
        EXPECT_EQ(got[1].time, c.out);
        EXPECT_EQ(got[1].bytes(), (std::vector<uint8_t>{0xF0, 1, 2, 3, 4, 5, 0xF7}));
    }
}

TEST(VstPluginModule, MidiFromThePluginOutsideItsCallIsDropped)
{
    Hosted h(1, 1);
    ASSERT_TRUE(h.load());
    PluginRig rig(96, 1, 1, &h.wrapper, &h.panel);
    ASSERT_TRUE(rig.start());
    VstMidiEvent note;
    note.midiData[0] = char(0x90);
    VstEvents events;
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&note);
    // Sent from the test, with no process call under way, so the event has no call to take its
    // time from. The run that follows shows that it was not merely kept for later.
    rig.module->SendPluginMidi(&events);
    rig.engine.run(96);
    EXPECT_TRUE(rig.probe->received.empty());
    EXPECT_EQ(rig.module->DroppedMidi(), 1u);
}

TEST(VstPluginModule, ControllerMapFollowsAssignmentChanges)
{
    Hosted h(1, 1);
    ASSERT_TRUE(h.load());
    PluginRig rig(96, 1, 1, &h.wrapper, &h.panel);
    rig.setOption(2, true);
    ASSERT_TRUE(rig.start());
    rig.engine.run(96);
    // Assigned while running: the DSP module hears of it through notification 8.
    h.panel.parameter(3).SetAutomationCode(ks::automationCode(ks::AutomationKind::NRPN, 129));
    rig.module->OnUiNotify(ug_vst_plugin::kNotifyControllerMap, 0);
    // Times count from the engine's clock, since 96 samples have already been played. NRPN 129 is
    // 1 * 128 + 1, hence 99 = 1 and 98 = 1. Data entry of 127 and 127 makes 16383, above the full
    // scale of 16256, so the parameter stops at 1.0.
    const ks::SampleTime t = rig.engine.master->Clock();
    rig.midi(t + 1, {0xB0, 99, 1});
    rig.midi(t + 2, {0xB0, 98, 1});
    rig.midi(t + 3, {0xB0, 6, 127});
    rig.midi(t + 4, {0xB0, 38, 127});
    rig.engine.run(96);
    EXPECT_EQ(h.wrapper.GetParameter(3), 1.0f);
    EXPECT_TRUE(h.panel.parameter(3).TakeChanged());
    EXPECT_TRUE(receivedBy(h.plugin).empty());
}

TEST(VstPluginModule, VoiceCloneHasNoWrapperAndIsSilent)
{
    Hosted h(1, 2);
    ASSERT_TRUE(h.load());
    PluginRig rig(64, 1, 2, &h.wrapper, &h.panel);
    std::unique_ptr<ug_base> clone(rig.module->Create());
    auto* hosted = dynamic_cast<ug_vst_plugin*>(clone.get());
    ASSERT_NE(hosted, nullptr);
    // The clone is taken through its setup by hand: handle, then plugs, then buffers, then Open.
    // Its plugs have to match the original's although it has no wrapper to ask.
    rig.engine.master->RegisterUgWithNewHandle(hosted);
    hosted->CreatePlugsFromListInterface();
    hosted->CreateAudioBuffers();
    ASSERT_EQ(hosted->GetPlugCount(), rig.module->GetPlugCount());
    for (int i = 0; i < hosted->GetPlugCount(); ++i)
    {
        EXPECT_EQ(hosted->plugs[size_t(i)]->datatype, rig.module->plugs[size_t(i)]->datatype) << i;
        EXPECT_EQ(hosted->plugs[size_t(i)]->direction, rig.module->plugs[size_t(i)]->direction) << i;
    }
    EXPECT_EQ(hosted->GetWrapper(), nullptr);
    h.plugin.control().clearLog();
    hosted->Open();
    float* out = hosted->plugs[4]->GetSamplePtr();
    // Filled with 7 so that the silence has to be written by RunBlock and cannot be left over from
    // an empty buffer.
    std::fill_n(out, 64, 7.0f);
    hosted->RunBlock(0, 64);
    EXPECT_TRUE(std::all_of(out, out + 64, [](float v) { return v == 0.0f; }));
    EXPECT_EQ(h.plugin.control().callCount, 0);
    hosted->Close();
}

TEST(VstPluginModule, NoAllocationWhileAPluginPlaysWithMidiBothWays)
{
    if (!ks::test::AllocationScope::countingAvailable())
        GTEST_SKIP() << "sanitizer build: allocations are not counted";
    for (const bool aligned : {false, true})
    {
        SCOPED_TRACE(aligned ? "re-blocked" : "direct");
        Hosted h(2, 2);
        h.plugin.behaviour().echoMidi = true;
        h.plugin.behaviour().automateIndex = 1; // from the audio thread: kept for the GUI side
        h.plugin.behaviour().automateValue = 0.5f;
        ASSERT_TRUE(h.load());
        h.panel.parameter(0).SetAutomationCode(ks::automationCode(ks::AutomationKind::CC, 1));
        PluginRig rig(128, 2, 2, &h.wrapper, &h.panel);
        h.owner.module = rig.module;
        rig.setOption(1, aligned);
        rig.setOption(2, true);
        ASSERT_TRUE(rig.start());
        rig.engine.run(256); // warm up
        // The recorders' sample lists grow while the engine runs; reserving room for 50 blocks of
        // 128 keeps that growth out of the count.
        for (auto* r : rig.recorders)
            r->samples.reserve(r->samples.size() + 50 * 128);
        const std::vector<uint8_t> sysex = {0xF0, 0x7E, 1, 2, 3, 4, 5, 6, 7, 0xF7};
        uint64_t allocations = 0;
        for (int block = 0; block < 50; ++block)
        {
            const ks::SampleTime t = rig.engine.master->Clock();
            rig.midi(t + 3, {0x90, uint8_t(40 + block % 20), 90});
            rig.midi(t + 60, {0x80, uint8_t(40 + block % 20), 0});
            rig.midi(t + 70, {0xB0, 1, uint8_t(block)});
            rig.midi(t + 100, sysex);
            // Opened after the messages are queued, so the scope counts what Process allocates and
            // not what the test does to feed it.
            ks::test::AllocationScope scope;
            rig.engine.master->Process(128);
            allocations += scope.allocations();
            if (scope.allocations() > 0)
                ADD_FAILURE() << "first allocation: " << scope.firstSize() << " bytes";
        }
        EXPECT_EQ(allocations, 0u);
        // Controller 1 drives parameter 0 and is used up, which leaves three messages a block to
        // echo, about 150 in 50 blocks. More than 100 shows that MIDI really went both ways while
        // allocations were counted.
        EXPECT_GT(rig.probe->received.size(), 100u);
        EXPECT_EQ(rig.module->DroppedMidi(), 0u);
    }
}
} // namespace
