// A container whose "Ignore Program Change" plug is "1" keeps one value for every parameter inside it:
// through the exported plug-in, a slider in it keeps its value and its sound when the host changes
// the program, and the bank chunk holds one value for it; set to "0" while the design runs, the
// plug makes the parameter keep a value per program again, on the editor side and in the engine.
#include "HostParameterRig.h"
#include "KshostPluginKit.h"
#include "support/ChunkLandmarks.h"
#include "support/SliderPluginDesign.h"

#include "document/CContainer.h"
#include "document/IPlug.h"
#include "engine/KsAudioMaster.h"
#include "patch/DspPatchParameter.h"
#include "platform/sys/WavFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>

namespace
{
using namespace shelltest;

constexpr int32_t kLevelHandle = 3001;
constexpr int32_t kHeldHandle = 3002;

/// The values of each parameter in a bank chunk, by handle: {count written, first value}.
struct ChunkValues
{
    int32_t count = 0;
    float first = 0.0f;
};

/// The values of each parameter of a bank chunk of the current layout (float parameters only, as the
/// design holds).
std::map<int32_t, ChunkValues> floatValuesOfBankChunk(const std::vector<uint8_t>& chunk)
{
    auto i32At = [&](size_t at)
    {
        return int32_t(uint32_t(chunk[at]) | uint32_t(chunk[at + 1]) << 8 | uint32_t(chunk[at + 2]) << 16 |
                       uint32_t(chunk[at + 3]) << 24);
    };
    std::map<int32_t, ChunkValues> out;
    for (const ks::test::ChunkLandmarks::Entry& entry : ks::test::chunkLandmarks(chunk).entries)
    {
        if (i32At(entry.start) != 6) throw std::runtime_error("a parameter that is not a float");
        ChunkValues v;
        v.count = int32_t(entry.values.size());
        if (!entry.values.empty()) std::memcpy(&v.first, chunk.data() + entry.values.front(), 4);
        out[entry.handle] = v;
    }
    return out;
}

std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CContainer* keptContainer(KsVst* plugin)
{
    CContainer* synth = plugin->GetMainContainer();
    for (POSITION pos = synth->GetFirstModulePosition(); pos;)
        if (auto* c = dynamic_cast<CContainer*>(synth->GetNextModule(pos)))
            if (c->GetTitle() == CString(u"Kept")) return c;
    return nullptr;
}

PatchParameter_base* parameterOf(KsVst* plugin, int32_t handle)
{
    for (PatchParameter_base* p : plugin->GetMainContainer()->GetPatchManager()->GetParameters())
        if (p->GetHandle() == handle) return p;
    return nullptr;
}
} // namespace

using KeptParameters = KshostPlugin;

TEST_F(KeptParameters, ASliderInAnIgnoringContainerKeepsItsValueAndSoundAcrossPrograms)
{
    ks::test::KeptSliderSpec shape;
    shape.levelVolts = 1.0f;
    shape.heldVolts = 2.0f;
    const std::string plugin = exportDesign("kept", ks::test::writeKeptSliderDesign(shape));
    // Program 0: both sliders moved; then the host switches to program 1.
    writeText(folder.file("changes.txt"), "0 param 1 0.5\n0 param 0 0.7\n2048 program 1\n");
    const ToolRun run = kshost("run --rate 44100 --block 256 --frames 8192 --changes " +
                               quoted(folder.file("changes.txt")) + " --out " + quoted(folder.file("out.wav")) +
                               " --save-chunk " + quoted(folder.file("bank.chunk")) + " " + quoted(plugin));
    ASSERT_EQ(run.status, 0) << run.output;
    ks::WavAudio audio;
    std::string error;
    ASSERT_TRUE(ks::readWavFile(folder.file("out.wav"), audio, error)) << error;
    ASSERT_EQ(audio.channels, 2u);
    auto sample = [&](size_t frame, size_t channel) { return audio.samples[frame * audio.channels + channel]; };
    EXPECT_NEAR(sample(2000, 0), 0.5f, 1e-6f) << "program 0 as the host set it";
    EXPECT_NEAR(sample(2000, 1), 0.7f, 1e-6f);
    EXPECT_NEAR(sample(8191, 0), 0.1f, 1e-6f) << "the program's own level is back after the change";
    for (size_t frame = 2000; frame < audio.frames(); frame += 97)
        ASSERT_NEAR(sample(frame, 1), 0.7f, 1e-6f) << "the held slider never moved, frame " << frame;

    const std::map<int32_t, ChunkValues> values = floatValuesOfBankChunk(fileBytes(folder.file("bank.chunk")));
    ASSERT_EQ(values.count(kHeldHandle), 1u);
    ASSERT_EQ(values.count(kLevelHandle), 1u);
    EXPECT_EQ(values.at(kHeldHandle).count, 1) << "one value for the parameter kept once";
    EXPECT_FLOAT_EQ(values.at(kHeldHandle).first, 7.0f);
    EXPECT_EQ(values.at(kLevelHandle).count, 128);
    EXPECT_FLOAT_EQ(values.at(kLevelHandle).first, 5.0f);
}

TEST(KeptParametersRunning, TheContainersPlugSetToZeroWhileRunningMakesTheParameterPerProgramAgain)
{
    TempFolder folder;
    ks::MessageCapture messages;
    Instance instance(folder, "kept", ks::test::writeKeptSliderDesign({}));
    ASSERT_NE(instance.effect(), nullptr);
    AEffect* effect = instance.effect();
    KsVst* plugin = instance.plugin();
    instance.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    instance.dispatch(effSetBlockSize, 0, 64);
    instance.dispatch(effMainsChanged, 0, 1);
    std::vector<float> left(64), right(64);
    float* outputs[] = {left.data(), right.data()};
    // The editor side's tick hands its messages to the engine, which reads them in its next block.
    // Enough blocks for the engine's message heartbeat and the slider's glide.
    constexpr int kBlocksToHear = 40;
    auto play = [&](int blocks)
    {
        plugin->ServiceGuiIdle();
        for (int i = 0; i < blocks; ++i)
            effect->processReplacing(effect, nullptr, outputs, 64);
        plugin->ServiceGuiIdle();
    };
    play(kBlocksToHear);
    KsAudioMaster* master = plugin->GetApp().GetEngine();
    ASSERT_NE(master, nullptr);
    auto* twin = dynamic_cast<dsp_patch_parameter_base*>(master->FindMsgTarget(kHeldHandle));
    ASSERT_NE(twin, nullptr);
    PatchParameter_base* held = parameterOf(plugin, kHeldHandle);
    CContainer* kept = keptContainer(plugin);
    ASSERT_NE(held, nullptr);
    ASSERT_NE(kept, nullptr);
    ASSERT_TRUE(held->IsSinglePatch());
    EXPECT_EQ(held->GetPatchCount(), 1);
    EXPECT_EQ(twin->storage.at(0)->GetPatchCount(), 1);

    kept->GetPlug(3)->SetValue(CString(u"0"));
    EXPECT_FALSE(held->IsSinglePatch());
    EXPECT_EQ(held->GetPatchCount(), 128);
    play(kBlocksToHear);
    EXPECT_EQ(twin->storage.at(0)->GetPatchCount(), 128) << "the engine's twin keeps every program too";

    // Different values in programs 0 and 1 now stay apart.
    std::thread([&] { effect->setParameter(effect, 0, 0.3f); }).join();
    play(kBlocksToHear);
    instance.dispatch(effSetProgram, 0, 1);
    play(kBlocksToHear);
    std::thread([&] { effect->setParameter(effect, 0, 0.8f); }).join();
    play(kBlocksToHear);
    EXPECT_NEAR(right.back(), 0.8f, 1e-6f);
    instance.dispatch(effSetProgram, 0, 0);
    play(kBlocksToHear);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 0.3f);
    EXPECT_FLOAT_EQ(twin->GetNormalized(), 0.3f);
    EXPECT_NEAR(right.back(), 0.3f, 1e-6f);
    instance.dispatch(effMainsChanged, 0, 0);
    for (const ks::ShownMessage& m : messages.messages())
        ADD_FAILURE() << m.text.ToUtf8();
}
