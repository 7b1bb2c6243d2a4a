// Real plug-ins from Debian (dpf-plugins-vst, dragonfly-reverb-vst, installed by scripts/deps.sh) in
// the hosted plug-in module: each renders in the engine exactly what it renders driven directly
// through the host layer with the same calls; and in designs played by the command-line host, the
// library carried by the design or found by its stem in VST_PATH. Skipped, with the reason, when
// not installed.

#include "VsthostTestKit.h"

#include "platform/sys/WavFile.h"
#include "platform/vst2/Vst2Host.h"
#include "platform/vst2/VstEventList.h"
#include "support/ExampleDesign.h"
#include "support/HostedPluginDesign.h"
#include "support/ToolRun.h"
#include "support/WavBuilder.h"

#include <cmath>
#include <cstdlib>

namespace
{
using namespace vsthosttest;

// A 1-in, 1-out effect with four parameters and no editor, whose output does not depend on the
// block size; a synthesizer with one output; a reverb with an editor (never opened here).
const std::string kEffect = "/usr/lib/vst/MaFreeverb-vst.so";
const std::string kSynth = "/usr/lib/vst/Kars-vst.so";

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
                                  size_t total, const std::vector<TimedMessage>& messages,
                                  const std::vector<float>& parameters = {})
{
    ks::Vst2HostHandler handler;
    handler.sampleRate = kRate;
    handler.blockSize = subBlock;
    std::string error;
    auto plugin = ks::Vst2Plugin::load(path, handler, error);
    EXPECT_TRUE(plugin) << error;
    if (!plugin) return {};
    plugin->open();
    for (size_t i = 0; i < parameters.size(); ++i)
        plugin->setParameter(int32_t(i), parameters[i]);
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

// ---- Designs played by the command-line host -------------------------------------------------------

std::vector<uint8_t> fileBytes(const std::string& path)
{
    return ks::test::readBytes(path);
}

// The plug-in's counts, as a design made with it stores them.
struct Shape
{
    int32_t programs = 0;
    int32_t parameters = 0;
    std::vector<CString> names;
    std::vector<float> values; // the plug-in's own
};

Shape shapeOf(const std::string& path)
{
    RecordingHostApp owner;
    VST_Wrapper wrapper(&owner);
    Shape s;
    if (wrapper.Load(CString::FromUtf8(path)) != 0) return s;
    s.programs = std::max(wrapper.GetNumPrograms(), 1);
    s.parameters = wrapper.GetNumParams();
    for (int32_t p = 0; p < s.programs; ++p)
        s.names.push_back(wrapper.GetCachedProgramName(p));
    for (int32_t i = 0; i < s.parameters; ++i)
        s.values.push_back(wrapper.GetParameter(i));
    return s;
}

// A design with the plug-in: every program stores `values`, then the plug-in's own values (its own
// names kept).
ks::test::HostedPluginDesignSpec designFor(const std::string& path, const CString& storedName,
                                           const std::vector<float>& values, int32_t inputs)
{
    const Shape shape = shapeOf(path);
    ks::test::HostedPluginDesignSpec plan;
    plan.inputs = inputs;
    plan.record.fileName = storedName;
    plan.record.parameterCount = shape.parameters;
    plan.record.programCount = shape.programs;
    plan.record.programNames = shape.names;
    for (int32_t p = 0; p < shape.programs; ++p)
    {
        std::vector<float> v = shape.values;
        for (size_t i = 0; i < values.size() && i < v.size(); ++i)
            v[i] = values[i];
        plan.record.values.push_back(v);
    }
    return plan;
}

class KshostHostedPlugin : public ::testing::Test
{
protected:
    // Plays `design` (as the data file of a copy of the plug-in library) with the command-line host:
    // `frames` of the input file (channel 0 testInput, channel 1 a ramp) and `extra` arguments; the
    // output's channels.
    std::vector<std::vector<float>> play(const std::vector<uint8_t>& design, size_t frames,
                                         const std::string& extra = {}, const std::string& vstPath = {})
    {
        const std::string library = folder.file("Hosting.so");
        std::filesystem::copy_file(KS_PLUGIN_PATH, library, std::filesystem::copy_options::overwrite_existing);
        ks::test::writeBytes(folder.file("Hosting.dat"), design);
        std::vector<uint8_t> samples;
        for (size_t i = 0; i < frames; ++i)
            for (float v : {testInput(ks::SampleTime(i)), float(i % 100) / 100.0f})
            {
                uint8_t b[4];
                std::memcpy(b, &v, 4);
                samples.insert(samples.end(), b, b + 4);
            }
        ks::test::writeBytes(folder.file("in.wav"),
                             ks::test::wavImage(ks::test::wavFormatChunk(3, 2, 44100, 32), samples));
        const std::string out = folder.file("out.wav");
        std::filesystem::remove(out);
        // The carried libraries are written into a cache folder of the test's own.
        const ks::test::ToolRun run = ks::test::runPluginTool(
            "XDG_CACHE_HOME=" + ks::test::quoted(folder.file("cache")) + " VST_PATH=" +
            ks::test::quoted(vstPath.empty() ? folder.file("no-such-folder") : vstPath) + " " + KS_KSHOST_PATH +
            " run " + ks::test::quoted(library) + " --in " + ks::test::quoted(folder.file("in.wav")) +
            " --frames " + std::to_string(frames) + " --block 256 --out " + ks::test::quoted(out) + " " + extra);
        EXPECT_EQ(run.status, 0) << run.output;
        output = run.output;
        ks::WavAudio audio;
        std::string error;
        EXPECT_TRUE(ks::readWavFile(out, audio, error)) << error << run.output;
        std::vector<std::vector<float>> channels(audio.channels);
        for (size_t i = 0; i < audio.samples.size(); ++i)
            channels[i % audio.channels].push_back(audio.samples[i]);
        return channels;
    }
    ks::test::TempFolder folder;
    std::string output;
};

const std::vector<float> kStoredValues = {0.8f, 0.3f, 0.6f, 0.25f};

TEST_F(KshostHostedPlugin, CarriedEffectRendersWhatItsStoredValuesGiveDirectly)
{
    SKIP_UNLESS_INSTALLED(kEffect);
    const size_t frames = 4096;
    ks::test::HostedPluginDesignSpec plan = designFor(kEffect, u"MaFreeverb-vst.so", kStoredValues, 1);
    plan.embedded.emplace_back(u"MaFreeverb-vst.so", fileBytes(kEffect));
    const auto channels = play(ks::test::writeHostedPluginDesign(plan), frames);
    ASSERT_EQ(channels.size(), 2u);
    const std::vector<float> direct = renderDirectly(kEffect, 1, 32, 32, frames, {}, kStoredValues);
    ASSERT_GT(peak(direct), 0.01f);
    EXPECT_EQ(channels[0], direct);
    // The stored values matter: the plug-in's defaults give another sound.
    EXPECT_NE(channels[0], renderDirectly(kEffect, 1, 32, 32, frames, {}));
}

TEST_F(KshostHostedPlugin, ALibraryTheDesignDoesNotCarryIsFoundByStemInVstPath)
{
    SKIP_UNLESS_INSTALLED(kEffect);
    const size_t frames = 2048;
    std::filesystem::create_directory(folder.file("vst"));
    std::filesystem::copy_file(kEffect, folder.file("vst/OtherVerb.so"));
    const ks::test::HostedPluginDesignSpec plan =
        designFor(kEffect, u"C:\\Program Files\\VST\\otherverb.dll", kStoredValues, 1);
    const auto channels = play(ks::test::writeHostedPluginDesign(plan), frames, {}, folder.file("vst"));
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0], renderDirectly(kEffect, 1, 32, 32, frames, {}, kStoredValues));
}

TEST_F(KshostHostedPlugin, FoundNowhereTheModuleHasNoDspObjectAndTheRestPlays)
{
    const size_t frames = 1024;
    ks::test::HostedPluginDesignSpec plan = designFor(kEffect, u"NowhereVerb.so", kStoredValues, 1);
    plan.record.fileName = u"NowhereVerb.so";
    const auto channels = play(ks::test::writeHostedPluginDesign(plan), frames);
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(peak(channels[0]), 0.0f);
    for (size_t i = 0; i < frames; ++i)
        ASSERT_EQ(channels[1][i], float(i % 100) / 100.0f) << i;
    // Said once, naming the library and the folders looked in.
    const std::string said = "VST Plugin \"NowhereVerb.so\" is not loaded: no library of that name was found.\n"
                             "Looked in: " + folder.file("no-such-folder") + ", ";
    size_t times = 0;
    for (size_t at = output.find(said); at != std::string::npos; at = output.find(said, at + 1))
        ++times;
    EXPECT_EQ(times, 1u) << output;
}

TEST_F(KshostHostedPlugin, CarriedSynthesizerPlaysTheMidiFilesNotes)
{
    SKIP_UNLESS_INSTALLED(kSynth);
    // One note at a quarter note (22050 frames at 120 beats per minute), held for a quarter.
    const std::vector<ks::test::PhraseEvent> phrase = {{480, {0x90, 57, 100}, 3}, {960, {0x80, 57, 0}, 3}};
    ks::test::writeBytes(folder.file("notes.mid"), ks::test::writePhraseMidiFile(phrase, "notes"));
    ks::test::HostedPluginDesignSpec plan = designFor(kSynth, u"Kars-vst.so", {}, 0);
    plan.embedded.emplace_back(u"Kars-vst.so", fileBytes(kSynth));
    const auto channels = play(ks::test::writeHostedPluginDesign(plan), 30000,
                               "--midi " + ks::test::quoted(folder.file("notes.mid")));
    ASSERT_EQ(channels.size(), 2u);
    const std::vector<float>& out = channels[0];
    ASSERT_EQ(out.size(), 30000u);
    EXPECT_EQ(peak(std::vector<float>(out.begin(), out.begin() + 22000)), 0.0f);
    EXPECT_GT(peak(std::vector<float>(out.begin() + 22050, out.begin() + 26000)), 0.01f) << output;
}
} // namespace

#undef SKIP_UNLESS_INSTALLED
