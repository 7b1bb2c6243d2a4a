// Real plug-ins from Debian (dpf-plugins-vst, dragonfly-reverb-vst, installed by scripts/deps.sh) in
// the hosted plug-in module: each renders in the engine exactly what it renders driven directly
// through the host layer with the same calls. Skipped, with the reason, when not installed.

#include "VsthostTestKit.h"

#include "platform/vst2/Vst2Host.h"
#include "platform/vst2/VstEventList.h"

#include <cmath>
#include <cstdlib>

namespace
{
using namespace vsthosttest;

// A 1-in, 1-out effect with four parameters and no editor, whose output does not depend on the
// block size; a synthesizer with one output; a reverb with an editor (never opened here).
const std::string kEffect = "/usr/lib/vst/MaFreeverb-vst.so";
const std::string kSynth = "/usr/lib/vst/Kars-vst.so";
const std::string kReverb = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";

#define SKIP_UNLESS_INSTALLED(path)                                                                          \
    if (!std::filesystem::exists(path))                                                                      \
    GTEST_SKIP() << path                                                                                     \
                 << " is not installed (scripts/deps.sh installs dpf-plugins-vst and dragonfly-reverb-vst)"

constexpr float kRate = 44100.0f;

struct TimedMessage
{
    ks::SampleTime time;
    std::vector<uint8_t> bytes;
};

// The plug-in driven directly: opened and started with the calls the wrapper and the module make,
// then called with `callSize` samples at a time, each message handed over before the call its time
// falls in.
std::vector<float> renderDirectly(const std::string& path, int32_t inputs, int32_t subBlock, int32_t callSize,
                                  size_t total, const std::vector<TimedMessage>& messages)
{
    ks::Vst2HostHandler handler;
    handler.sampleRate = kRate;
    handler.blockSize = subBlock;
    std::string error;
    auto plugin = ks::Vst2Plugin::load(path, handler, error);
    EXPECT_TRUE(plugin) << error;
    if (!plugin) return {};
    plugin->open();
    plugin->setProgram(plugin->getProgram());
    plugin->setSampleRate(kRate);
    plugin->setBlockSize(subBlock);
    plugin->resume();
    plugin->setSampleRate(kRate);
    plugin->setBlockSize(subBlock);

    // The synthesizer plucks with the C library's random numbers: every run starts from one seed.
    std::srand(1);
    std::vector<float> in(static_cast<size_t>(callSize)), out(static_cast<size_t>(callSize)), rendered;
    float* inputPointers[] = {in.data()};
    float* outputPointers[] = {out.data()};
    ks::VstEventList events;
    for (size_t start = 0; start < total; start += size_t(callSize))
    {
        for (int32_t i = 0; i < callSize; ++i)
            in[size_t(i)] = testInput(ks::SampleTime(start) + i);
        events.Clear();
        for (const TimedMessage& m : messages)
            if (m.time >= ks::SampleTime(start) && m.time < ks::SampleTime(start) + callSize)
                events.AddMessage(int32_t(m.time - ks::SampleTime(start)), m.bytes.data(),
                                  int32_t(m.bytes.size()));
        if (events.Count() > 0) plugin->processEvents(events.Block());
        plugin->processReplacing(inputs > 0 ? inputPointers : nullptr, outputPointers, callSize);
        rendered.insert(rendered.end(), out.begin(), out.end());
    }
    rendered.resize(total);
    return rendered;
}

std::vector<float> renderInEngine(const std::string& path, int32_t inputs, int32_t subBlock, bool aligned,
                                  size_t total, const std::vector<TimedMessage>& messages)
{
    RecordingHostApp owner;
    VST_Wrapper wrapper(&owner);
    EXPECT_EQ(wrapper.Load(CString::FromUtf8(path)), 0);
    FakePanel panel(&wrapper);
    PluginRig rig(subBlock, inputs, 1, &wrapper, &panel, kRate);
    EXPECT_EQ(rig.engine.master->SubBlockSize(), subBlock);
    rig.setOption(1, aligned);
    for (const TimedMessage& m : messages)
        rig.midi(m.time, m.bytes);
    EXPECT_TRUE(rig.start());
    std::srand(1);
    rig.engine.run(int(total));
    std::vector<float> out = rig.recorders[0]->samples;
    out.resize(total);
    return out;
}

float peak(const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::max(p, std::fabs(v));
    return p;
}

TEST(DebianPlugins, EffectInTheEngineEqualsTheDirectRun)
{
    SKIP_UNLESS_INSTALLED(kEffect);
    const size_t total = 96 * 40;
    const std::vector<float> reference32 = renderDirectly(kEffect, 1, 32, 32, total, {});
    ASSERT_GT(peak(reference32), 0.01f);
    for (const int32_t subBlock : {32, 64, 96})
    {
        SCOPED_TRACE(subBlock);
        const std::vector<float> reference = renderDirectly(kEffect, 1, subBlock, subBlock, total, {});
        // The effect does not depend on the size of its calls.
        EXPECT_EQ(reference, reference32);
        EXPECT_EQ(renderInEngine(kEffect, 1, subBlock, false, total, {}), reference);
        EXPECT_EQ(renderInEngine(kEffect, 1, subBlock, true, total, {}),
                  renderDirectly(kEffect, 1, subBlock, 32, total, {}));
    }
}

TEST(DebianPlugins, SynthesizerPlaysTheNoteOfTheDirectRun)
{
    SKIP_UNLESS_INSTALLED(kSynth);
    const size_t total = 96 * 60;
    const std::vector<TimedMessage> notes = {{100, {0x90, 57, 100}}, {3000, {0x80, 57, 0}}};
    // Re-blocked, the plug-in hears MIDI 32 samples later.
    std::vector<TimedMessage> later = notes;
    for (TimedMessage& m : later)
        m.time += 32;
    for (const int32_t subBlock : {32, 64, 96})
    {
        SCOPED_TRACE(subBlock);
        const std::vector<float> direct = renderDirectly(kSynth, 0, subBlock, subBlock, total, notes);
        ASSERT_GT(peak(direct), 0.01f);
        EXPECT_EQ(renderInEngine(kSynth, 0, subBlock, false, total, notes), direct);
        EXPECT_EQ(renderInEngine(kSynth, 0, subBlock, true, total, notes),
                  renderDirectly(kSynth, 0, subBlock, 32, total, later));
    }
}

TEST(DebianPlugins, WrapperOpensEachAndReadsItsNames)
{
    struct Case
    {
        std::string path;
        int32_t inputs, outputs;
        const char16_t* name;
    } cases[] = {
        {kEffect, 1, 1, u"MaFreeverb"},
        {kSynth, 0, 1, u"Kars"},
        {kReverb, 2, 2, u"Dragonfly Room Reverb"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        if (!std::filesystem::exists(c.path))
        {
            std::cout << "skipped: " << c.path << " is not installed\n";
            continue;
        }
        RecordingHostApp owner;
        VST_Wrapper wrapper(&owner);
        ASSERT_EQ(wrapper.Load(CString::FromUtf8(c.path)), 0);
        EXPECT_EQ(wrapper.GetNumInputs(), c.inputs);
        EXPECT_EQ(wrapper.GetNumOutputs(), c.outputs);
        EXPECT_EQ(wrapper.GetEffectName(), CString(c.name));
        EXPECT_EQ(wrapper.GetCachedProgramCount(), wrapper.GetNumPrograms());
        EXPECT_FALSE(wrapper.GetCachedProgramName(0).IsEmpty());
        EXPECT_GT(wrapper.GetNumParams(), 0);
        EXPECT_FALSE(wrapper.GetParameterName(0).IsEmpty());
        wrapper.Unload();
        EXPECT_EQ(VST_Wrapper_List.Count(), 0);
    }
}
} // namespace

#undef SKIP_UNLESS_INSTALLED
