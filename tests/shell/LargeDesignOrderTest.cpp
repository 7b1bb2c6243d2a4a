// A design of a few hundred sliders through the exported plug-in: the host's parameter list keeps its
// order (persistent first, then by name as code units, equal entries in the patch memory's order),
// a program chunk lists every parameter in the patch memory's order (owner modules in their
// container's order), and the engine's parameter twins follow that order and answer to their handles.
// A thousand sliders start without losing an event, and their chunk comes back whole; a bank set
// into an instance is the bank it gives back, every program of it, whether or not the instance has
// been resumed since, and it is what plays once it is. A chunk giving every slider another MIDI
// controller files each again in a step, and the controllers then move the sliders it gave them.
#include "KshostPluginKit.h"
#include "support/SliderPluginDesign.h"

#include "document/CContainer.h"
#include "engine/BuildArena.h"
#include "engine/KsAudioMaster.h"
#include "engine/ug_base.h"
#include "patch/DspPatchManager.h"
#include "patch/DspPatchParameter.h"
#include "platform/sys/TickThread.h"
#include "platform/sys/WavFile.h"
#include "shell/SoundState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace shelltest;

constexpr int32_t kSliders = 300;

/// Names that sort in many ways: numbers not padded ("Level 10" before "Level 2"), upper case before
/// lower case, and one name shared by every seventh slider, far apart in the patch memory.
std::vector<ks::test::SliderRowEntry> manySliders()
{
    std::vector<ks::test::SliderRowEntry> sliders;
    for (int32_t i = 0; i < kSliders; ++i)
    {
        std::string name;
        if (i % 7 == 3)
            name = "Same";
        else if (i % 5 == 0)
            name = "level " + std::to_string(i % 13);
        else if (i % 11 == 0)
            name = "LEVEL " + std::to_string(i);
        else
            name = "Level " + std::to_string((i * 37) % kSliders);
        // Each value tells the slider; handles follow another order than the patch memory's.
        sliders.push_back({CString::FromUtf8(name), float(i) / 32.0f, 20000 + (i * 131) % kSliders});
    }
    return sliders;
}

/// The patch memory's order: its parameters by owner module in the container's order, where each
/// module read goes in first: the slider written last comes first.
std::vector<int32_t> patchMemoryOrder()
{
    std::vector<int32_t> order;
    for (int32_t i = kSliders; i-- > 0;)
        order.push_back(i);
    return order;
}

/// The host order by its rule: each parameter, in the patch memory's order, goes in before the
/// first listed one it precedes (all are persistent here: by name, as unsigned code units).
std::vector<int32_t> hostOrderByRule(const std::vector<ks::test::SliderRowEntry>& sliders)
{
    std::vector<int32_t> order;
    for (int32_t i : patchMemoryOrder())
    {
        auto at = order.begin();
        while (at != order.end() && !(sliders[size_t(i)].name.str() < sliders[size_t(*at)].name.str()))
            ++at;
        order.insert(at, i);
    }
    return order;
}

/// The bytes of a wide archive text of fewer than 255 code units.
void putText(std::vector<uint8_t>& out, const std::u16string& text)
{
    out.insert(out.end(), {0xFF, 0xFE, 0xFF, uint8_t(text.size())});
    for (char16_t c : text)
        out.insert(out.end(), {uint8_t(c & 0xFF), uint8_t(c >> 8)});
}

void putInt(std::vector<uint8_t>& out, int32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(uint32_t(v) >> shift));
}

/// Opened, at 44.1 kHz in blocks of 512, and resumed, as a host starts an instance.
void startAt512(Instance& instance)
{
    instance.dispatch(effOpen);
    instance.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    instance.dispatch(effSetBlockSize, 0, 512);
    instance.dispatch(effMainsChanged, 0, 1);
}

using LargeDesignOrder = KshostPlugin;

TEST_F(LargeDesignOrder, HostListAndProgramChunkKeepTheirOrders)
{
    const std::vector<ks::test::SliderRowEntry> sliders = manySliders();
    const std::string plugin = exportDesign("Many", ks::test::writeSliderRowDesign(sliders));
    ASSERT_FALSE(HasFailure());

    const ToolRun info = kshost("info " + quoted(plugin));
    ASSERT_EQ(info.status, 0) << info.output;
    const std::vector<std::string> listed = linesStarting(info.output, {"parameter "});
    const std::vector<int32_t> expected = hostOrderByRule(sliders);
    ASSERT_EQ(listed.size(), expected.size()) << info.output;
    for (size_t k = 0; k < expected.size(); ++k)
    {
        const ks::test::SliderRowEntry& s = sliders[size_t(expected[k])];
        const std::string& line = listed[k];
        SCOPED_TRACE(line);
        EXPECT_NE(line.find("parameter " + std::to_string(k) + ": name \"" + s.name.ToUtf8() + "\";"),
                  std::string::npos);
        // The value (volts / 10) tells which of the equally named sliders this is.
        const size_t at = line.rfind("; value ");
        ASSERT_NE(at, std::string::npos);
        EXPECT_NEAR(std::stod(line.substr(at + 8)), s.volts / 10.0, 1e-5);
    }

    const ToolRun run = kshost("run --preset --frames 512 --save-chunk " + quoted(folder.file("program.chunk")) +
                               " " + quoted(plugin));
    ASSERT_EQ(run.status, 0) << run.output;
    // Version, the handles in the patch memory's order, the unnamed current program's name, then
    // each float parameter's one value, its automation code and its empty sysex text.
    std::vector<uint8_t> chunk;
    putInt(chunk, 852174);
    putInt(chunk, kSliders);
    for (int32_t i : patchMemoryOrder())
        putInt(chunk, sliders[size_t(i)].handle);
    putInt(chunk, 1);
    putText(chunk, u"Patch   1");
    for (int32_t i : patchMemoryOrder())
    {
        const ks::test::SliderRowEntry& s = sliders[size_t(i)];
        putInt(chunk, 6);
        putInt(chunk, 1);
        int32_t bits = 0;
        std::memcpy(&bits, &s.volts, 4);
        putInt(chunk, bits);
        putInt(chunk, -1);
        putText(chunk, u"");
    }
    EXPECT_EQ(readBytes(folder.file("program.chunk")), chunk);
}

TEST_F(LargeDesignOrder, EngineTwinsFollowThePatchMemoryAndAnswerToTheirHandles)
{
    ks::TickThread::instance().setAutomatic(false);
    const std::vector<ks::test::SliderRowEntry> sliders = manySliders();
    Instance instance(folder, "Many", ks::test::writeSliderRowDesign(sliders));
    ASSERT_NE(instance.effect(), nullptr);
    startAt512(instance);
    ug_base* main = instance.plugin()->GetMainContainer()->GetDspObject();
    ASSERT_NE(main, nullptr);
    dsp_patch_manager* manager = main->GetPatchManager();
    KsAudioMaster* master = main->GetMaster();
    ASSERT_TRUE(manager && master);
    std::vector<int32_t> handles;
    for (const auto& twin : manager->Parameters())
    {
        handles.push_back(twin->handle);
        EXPECT_EQ(master->FindMsgTarget(twin->handle), twin.get()) << twin->handle;
    }
    std::vector<int32_t> expected;
    for (int32_t i : patchMemoryOrder())
        expected.push_back(sliders[size_t(i)].handle);
    EXPECT_EQ(handles, expected);
    instance.dispatch(effMainsChanged, 0, 0);
}

TEST_F(LargeDesignOrder, AGraphIsBuiltSideBySideAndItsMemoryGoesWithItsInstance)
{
    // A bank set reaches every twin and the module it feeds in one block: they lie in a few pages,
    // not a page or more each between the storages and buffers made with them. When the instance
    // goes the arena goes too, each time.
    ks::TickThread::instance().setAutomatic(false);
    const std::vector<ks::test::SliderRowEntry> sliders = manySliders();
    const size_t before = ks::BuildArena::HeldBytes();
    for (int round = 0; round < 2; ++round)
    {
        {
            Instance instance(folder, "Many", ks::test::writeSliderRowDesign(sliders));
            ASSERT_NE(instance.effect(), nullptr);
            startAt512(instance);
            std::vector<float> left(512), right(512);
            float* outs[] = {left.data(), right.data()};
            instance.effect()->processReplacing(instance.effect(), nullptr, outs, 512);
            EXPECT_GT(ks::BuildArena::HeldBytes(), before);
            ug_base* main = instance.plugin()->GetMainContainer()->GetDspObject();
            ASSERT_NE(main, nullptr);
            std::set<uintptr_t> twinPages, modulePages;
            for (const auto& twin : main->GetPatchManager()->Parameters())
            {
                twinPages.insert(reinterpret_cast<uintptr_t>(twin.get()) / 4096);
                for (const UPlug* plug : twin->plugs)
                    for (const connector* way : plug->connectors)
                        modulePages.insert(reinterpret_cast<uintptr_t>(way->to->UG()) / 4096);
            }
            EXPECT_EQ(main->GetPatchManager()->Parameters().size(), size_t(kSliders));
            // A twin is a few hundred bytes, a slider with its plugs about two kilobytes (on the heap,
            // with what was made between them: about a page each, and three pages for four).
            EXPECT_LT(twinPages.size(), size_t(kSliders) / 6);
            EXPECT_LT(modulePages.size(), size_t(kSliders) * 3 / 5);
            instance.dispatch(effMainsChanged, 0, 0);
        }
        EXPECT_EQ(ks::BuildArena::HeldBytes(), before) << "round " << round;
    }
}

TEST_F(LargeDesignOrder, AThousandSlidersStartWithoutLossAndTheirChunkComesBackAfterAResume)
{
    // Each slider sends its value over its connections when the engine starts, all before the
    // modules fed have run: the event store has room for all of it from the first block.
    std::vector<ks::test::SliderRowEntry> sliders;
    for (int32_t i = 0; i < 1000; ++i)
        sliders.push_back({CString(u"S") + CString::FromUtf8(std::to_string(i)), float(i % 10), 30000 + i});
    const std::string plugin = exportDesign("Thousand", ks::test::writeSliderRowDesign(sliders));
    ASSERT_FALSE(HasFailure());
    // The first instance runs and gives its chunk; a second takes it before its resume, plays, and
    // gives it back.
    const ToolRun run = kshost("chunk --frames 2048 " + quoted(plugin));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("lost"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("chunk same: yes"), std::string::npos) << run.output;
}

/// Slider i's value in program p of the bank below: whole volts from 1 to 9, another in each program.
float thousandVolts(int32_t slider, int32_t program)
{
    return float((slider * 7 + program * 3) % 9 + 1);
}

/// A bank of the current layout for the sliders of writeSliderRowDesign (in the patch memory's
/// order: the last written first), every program named and each slider at its own value in it.
std::vector<uint8_t> thousandBank(const std::vector<ks::test::SliderRowEntry>& sliders)
{
    std::vector<uint8_t> chunk;
    putInt(chunk, 852174);
    putInt(chunk, int32_t(sliders.size()));
    for (size_t i = sliders.size(); i-- > 0;)
        putInt(chunk, sliders[i].handle);
    putInt(chunk, 128);
    for (int32_t p = 0; p < 128; ++p)
        putText(chunk, u"Bank " + std::u16string(CString::FromUtf8(std::to_string(p)).view()));
    for (size_t i = sliders.size(); i-- > 0;)
    {
        putInt(chunk, 6);
        putInt(chunk, 128);
        for (int32_t p = 0; p < 128; ++p)
        {
            const float volts = thousandVolts(int32_t(i), p);
            int32_t bits = 0;
            std::memcpy(&bits, &volts, 4);
            putInt(chunk, bits);
        }
        putInt(chunk, -1);
        putText(chunk, u"");
    }
    return chunk;
}

TEST_F(LargeDesignOrder, AThousandSlidersGiveBackTheBankTheyWereSetResumedOrNotAndPlayIt)
{
    // The design stores one value for each slider; the bank holds another in every program.
    std::vector<ks::test::SliderRowEntry> sliders;
    for (int32_t i = 0; i < 1000; ++i)
        sliders.push_back({CString(u"S") + CString::FromUtf8(std::to_string(i)), float(i % 10), 30000 + i});
    const std::string plugin =
        exportDesign("Thousand", ks::test::writeSliderRowDesign(sliders, false, {}, true));
    ASSERT_FALSE(HasFailure());
    const std::vector<uint8_t> bank = thousandBank(sliders);
    const std::string given = folder.file("given.chunk");
    ASSERT_TRUE(writeBytes(given, bank));

    // The first instance takes the bank before its resume, plays and gives it back; the second takes
    // that, and gives it back without ever being resumed, after one block, or suspended after it.
    for (const char* second : {"never", "resumed", "suspended"})
    {
        SCOPED_TRACE(second);
        const std::string first = folder.file(std::string("first-") + second + ".chunk");
        const ToolRun run = kshost("chunk --frames 512 --load-chunk " + quoted(given) + " --save-chunk " +
                                   quoted(first) + " --second " + second + " " + quoted(plugin));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(readBytes(first) == bank) << "the first instance gave back another bank";
        EXPECT_NE(run.output.find("chunk same: yes"), std::string::npos) << run.output;
        EXPECT_EQ(linesStarting(run.output, {"B host setChunk"}),
                  std::vector<std::string>{"B host setChunk " + std::to_string(bank.size()) + " bytes: 1"})
            << run.output;
    }

    // What plays after the resume is the bank: the first slider drives the output, at its value in
    // each program the host switches to (10 V is a sample of 1).
    const int32_t programs[] = {0, 5, 77, 127};
    std::string changes;
    for (size_t k = 0; k < std::size(programs); ++k)
        changes += std::to_string(k * 4096) + " program " + std::to_string(programs[k]) + "\n";
    writeText(folder.file("programs.txt"), changes);
    const ToolRun played =
        kshost("run --frames " + std::to_string(std::size(programs) * 4096) + " --load-chunk " +
               quoted(given) + " --changes " + quoted(folder.file("programs.txt")) + " --out " +
               quoted(folder.file("out.wav")) + " " + quoted(plugin));
    ASSERT_EQ(played.status, 0) << played.output;
    ks::WavAudio audio;
    std::string error;
    ASSERT_TRUE(ks::readWavFile(folder.file("out.wav"), audio, error)) << error;
    for (size_t k = 0; k < std::size(programs); ++k)
    {
        const size_t frame = (k + 1) * 4096 - 1;
        ASSERT_LT(frame, audio.frames());
        EXPECT_NEAR(audio.samples[frame * audio.channels], thousandVolts(0, programs[k]) / 10.0f, 1e-6f)
            << "program " << programs[k];
    }
}

/// A chunk for the sliders of writeSliderRowDesign (in the patch memory's order), holding `programs`
/// programs (128: a bank; 1: the current program's), slider i at volts(i, p) in program p and given
/// controllers[i] (none when there are none).
template <class Volts>
std::vector<uint8_t> sliderChunk(const std::vector<ks::test::SliderRowEntry>& sliders, int32_t programs,
                                 Volts volts, const std::vector<int32_t>& controllers = {})
{
    std::vector<uint8_t> chunk;
    putInt(chunk, 852174);
    putInt(chunk, int32_t(sliders.size()));
    for (size_t i = sliders.size(); i-- > 0;)
        putInt(chunk, sliders[i].handle);
    putInt(chunk, programs);
    for (int32_t p = 0; p < programs; ++p)
        putText(chunk, u"Set " + std::u16string(CString::FromUtf8(std::to_string(p)).view()));
    for (size_t i = sliders.size(); i-- > 0;)
    {
        putInt(chunk, 6);
        putInt(chunk, programs);
        for (int32_t p = 0; p < programs; ++p)
        {
            const float v = volts(int32_t(i), p);
            int32_t bits = 0;
            std::memcpy(&bits, &v, 4);
            putInt(chunk, bits);
        }
        putInt(chunk, controllers.empty() ? -1 : controllers[i]);
        putText(chunk, u"");
    }
    return chunk;
}

/// The most steps one block took over what the editor's side sent ("messages" lines).
int64_t mostMessageSteps(const std::string& output)
{
    int64_t most = -1;
    for (const std::string& line : linesStarting(output, {"messages "}))
        most = std::max<int64_t>(most, std::stoll(line.substr(line.rfind(' ') + 1)));
    return most;
}

TEST_F(LargeDesignOrder, ABlockAfterBankSetsTakesNoMoreStepsThanAfterOneProgramsChunkAndPlaysTheLastBank)
{
    // Every value of every program differs between the two banks and from what the design stores.
    // The block after a bank set, or two within one tick, takes in what each sends in as many steps
    // as a chunk of one program takes, however many programs the banks hold; it plays the last bank,
    // and so does every program the host switches to after it.
    std::vector<ks::test::SliderRowEntry> sliders;
    for (int32_t i = 0; i < 300; ++i)
        sliders.push_back({CString(u"S") + CString::FromUtf8(std::to_string(i)), float(i % 10), 40000 + i});
    const std::string plugin =
        exportDesign("Banks", ks::test::writeSliderRowDesign(sliders, false, {}, true));
    ASSERT_FALSE(HasFailure());
    const auto first = [](int32_t slider, int32_t program) { return thousandVolts(slider, program); };
    const auto second = [](int32_t slider, int32_t program) { return thousandVolts(slider, program) + 0.5f; };
    const std::string bankA = folder.file("a.chunk");
    const std::string bankB = folder.file("b.chunk");
    const std::string preset = folder.file("preset.chunk");
    ASSERT_TRUE(writeBytes(bankA, sliderChunk(sliders, 128, first)));
    ASSERT_TRUE(writeBytes(bankB, sliderChunk(sliders, 128, second)));
    ASSERT_TRUE(writeBytes(preset, sliderChunk(sliders, 1, second)));

    writeText(folder.file("preset.txt"), "1024 chunk program " + preset + "\n");
    const ToolRun one = kshost("run --frames 4096 --message-steps --changes " +
                               quoted(folder.file("preset.txt")) + " " + quoted(plugin));
    ASSERT_EQ(one.status, 0) << one.output;
    const int64_t forOneProgram = mostMessageSteps(one.output);
    ASSERT_GE(forOneProgram, int64_t(sliders.size())) << one.output;

    writeText(folder.file("banks.txt"), "1024 chunk bank " + bankA + "\n8192 chunk bank " + bankA +
                                            "\n8192 chunk bank " + bankB + "\n16384 program 77\n");
    const ToolRun banks =
        kshost("run --frames 24576 --message-steps --changes " + quoted(folder.file("banks.txt")) +
               " --out " + quoted(folder.file("banks.wav")) + " --save-chunk " +
               quoted(folder.file("after.chunk")) + " " + quoted(plugin));
    ASSERT_EQ(banks.status, 0) << banks.output;
    EXPECT_LE(mostMessageSteps(banks.output), 2 * forOneProgram + 8)
        << "a chunk of one program took " << forOneProgram << " steps";
    EXPECT_TRUE(readBytes(folder.file("after.chunk")) == sliderChunk(sliders, 128, second))
        << "the instance gave back another bank than the last it was set";
    ks::WavAudio audio;
    std::string error;
    ASSERT_TRUE(ks::readWavFile(folder.file("banks.wav"), audio, error)) << error;
    // The first slider drives the output (gliding to each new value): the first bank's value, the
    // last bank's after the two, program 77's once the host has switched.
    const std::pair<size_t, float> heard[] = {
        {8191, first(0, 0)}, {16383, second(0, 0)}, {24575, second(0, 77)}};
    for (const auto& [frame, volts] : heard)
    {
        ASSERT_LT(frame, audio.frames());
        EXPECT_NEAR(audio.samples[frame * audio.channels], volts / 10.0f, 1e-6f) << "frame " << frame;
    }
}

TEST_F(LargeDesignOrder, AChunkGivingEverySliderAnotherControllerTakesAStepForEachAndTheControllersMoveThem)
{
    // Sliders with MIDI controllers, 18 controllers shared among them. While the instance plays, a
    // program's chunk gives each slider another controller, one of them learn; the block after it
    // takes, for filing them again, a step for each slider, as many as for the values it sets. Then
    // each controller moves the sliders the chunk gave it, and no other, and the learner learns it.
    constexpr int32_t kControlled = 300;
    const auto cc = [](int32_t number) { return ks::automationCode(ks::AutomationKind::CC, number); };
    std::vector<ks::test::SliderRowEntry> sliders;
    std::vector<int32_t> before, after;
    for (int32_t i = 0; i < kControlled; ++i)
    {
        before.push_back(cc(102 + i % 18));
        after.push_back(i == kControlled / 2 ? ks::kAutomationLearn : cc(102 + (i + 5) % 18));
        sliders.push_back({CString(u"S") + CString::FromUtf8(std::to_string(i)), float(i % 10), 50000 + i, -1,
                           before.back()});
    }
    const std::string plugin =
        exportDesign("Controlled", ks::test::writeSliderRowDesign(sliders, false, {}, true));
    ASSERT_FALSE(HasFailure());
    const auto volts = [](int32_t slider, int32_t) { return thousandVolts(slider, 0) + 0.25f; };
    const std::string same = folder.file("same.chunk");
    const std::string other = folder.file("other.chunk");
    ASSERT_TRUE(writeBytes(same, sliderChunk(sliders, 1, volts, before)));
    ASSERT_TRUE(writeBytes(other, sliderChunk(sliders, 1, volts, after)));

    writeText(folder.file("same.txt"), "1024 chunk program " + same + "\n");
    const ToolRun kept = kshost("run --frames 4096 --message-steps --changes " +
                                quoted(folder.file("same.txt")) + " " + quoted(plugin));
    ASSERT_EQ(kept.status, 0) << kept.output;
    const int64_t forValues = mostMessageSteps(kept.output);
    ASSERT_GE(forValues, int64_t(kControlled)) << kept.output;

    // Controller 111 to the top, 102 to the bottom; then 111 again, which the learner now follows.
    writeText(folder.file("other.txt"), "1024 chunk program " + other + "\n");
    writeText(folder.file("midi.txt"), "2048 B0 6F 7F\n2560 B0 66 00\n3072 B0 6F 7F\n");
    const ToolRun moved =
        kshost("run --frames 4096 --settle --message-steps --changes " + quoted(folder.file("other.txt")) +
               " --events " + quoted(folder.file("midi.txt")) + " --save-preset " +
               quoted(folder.file("moved.chunk")) + " " + quoted(plugin));
    ASSERT_EQ(moved.status, 0) << moved.output;
    EXPECT_LE(mostMessageSteps(moved.output), 2 * forValues + 8)
        << "a chunk keeping every controller took " << forValues << " steps";
    std::vector<int32_t> learnt = after;
    learnt[kControlled / 2] = cc(111);
    const auto heard = [&](int32_t slider, int32_t)
    {
        if (after[size_t(slider)] == cc(102)) return 0.0f;
        return learnt[size_t(slider)] == cc(111) ? 10.0f : volts(slider, 0);
    };
    const std::vector<uint8_t> expected = sliderChunk(sliders, 1, heard, learnt);
    const std::vector<uint8_t> saved = readBytes(folder.file("moved.chunk"));
    ASSERT_EQ(saved.size(), expected.size());
    // Each slider's value, its controller and its empty text, the last slider first.
    constexpr size_t kEach = 20;
    const size_t start = expected.size() - kEach * size_t(kControlled);
    for (size_t at = 0; at < expected.size(); ++at)
    {
        if (saved[at] == expected[at]) continue;
        ADD_FAILURE() << "the chunk taken differs at byte " << at << " (slider "
                      << (at < start ? -1 : kControlled - 1 - int64_t((at - start) / kEach))
                      << "): the sliders the controllers moved, or their controllers, are not what the chunk gave";
        break;
    }
}
} // namespace

namespace
{
constexpr int32_t kGivenSliders = 300;
constexpr int32_t kGivenCcsEachBlock = 16;
constexpr int32_t kGivenSets = 40;
} // namespace

TEST_F(LargeDesignOrder, ChunksGivingControllersWhileBlocksPlayAreTakenInABoundedCountOfStepsEachBlock)
{
    // A host's preset browser sets program chunks one after another while the transport runs, each
    // giving every slider another controller, and the musician's controllers come in every block. A
    // chunk's values reach the engine while the editor's side is still giving the next chunk's
    // controllers: a block takes a step for each value, one for each slider filed again, and walks
    // the sliders for their controllers at most once, however often the editor's side gives more
    // meanwhile. Then the last chunk's controllers are the instance's.
    const auto cc = [](int32_t number) { return ks::automationCode(ks::AutomationKind::CC, number); };
    std::vector<ks::test::SliderRowEntry> sliders;
    std::vector<int32_t> codes[2];
    for (int32_t i = 0; i < kGivenSliders; ++i)
    {
        codes[0].push_back(cc(102 + i % 18));
        codes[1].push_back(cc(102 + (i + 5) % 18));
        sliders.push_back({CString(u"G") + CString::FromUtf8(std::to_string(i)), float(i % 10), 60000 + i, -1,
                           codes[0].back()});
    }
    const auto volts = [](int32_t slider, int32_t) { return thousandVolts(slider, 0); };
    const std::vector<uint8_t> chunks[2] = {sliderChunk(sliders, 1, volts, codes[0]),
                                            sliderChunk(sliders, 1, volts, codes[1])};
    Instance instance(folder, "Given", ks::test::writeSliderRowDesign(sliders, false, {}, true));
    AEffect* e = instance.effect();
    ASSERT_NE(e, nullptr);
    startAt512(instance);
    const auto steps = [&] { return int64_t(instance.dispatch(effVendorSpecific, ks::kMessageStepsQuery)); };
    ks::TickThread::instance().setAutomatic(false);

    // Each set is handed over with the next tick; once a block has begun after it, the next set
    // gives its controllers while that block may still be reading it. A block reads what was handed
    // over before it began and after the block before it began: those sets' values and filings.
    std::atomic<int32_t> posted{0}, begun{0};
    std::atomic<bool> setting{true};
    int64_t excess = 0, most = 0;
    std::thread audio(
        [&]
        {
            std::vector<float> left(512), right(512);
            float* outs[2] = {left.data(), right.data()};
            std::vector<VstMidiEvent> ccs(kGivenCcsEachBlock);
            std::vector<uint8_t> room(vstEventsBytes(ccs.size()));
            auto* events = reinterpret_cast<VstEvents*>(room.data());
            int32_t postedBefore = 0;
            // Until the sets end, and a few blocks after, which take what the last one sent.
            for (int32_t after = 0; after < 8; after += setting.load() ? 0 : 1)
            {
                const int32_t block = begun.load();
                events->numEvents = int32_t(ccs.size());
                for (size_t k = 0; k < ccs.size(); ++k)
                {
                    ccs[k].deltaFrames = int32_t(k) * 32;
                    ccs[k].midiData[0] = char(0xB0);
                    ccs[k].midiData[1] = char(102 + (block + int32_t(k)) % 18);
                    ccs[k].midiData[2] = char((block * 7 + int32_t(k)) % 128);
                    events->events[k] = reinterpret_cast<VstEvent*>(&ccs[k]);
                }
                instance.dispatch(effProcessEvents, 0, 0, events);
                const int64_t before = steps();
                const int32_t postedAtBegin = posted.load();
                begun.fetch_add(1);
                e->processReplacing(e, nullptr, outs, 512);
                const int64_t taken = steps() - before;
                const int32_t sets = std::max(posted.load() - postedBefore, 1);
                postedBefore = postedAtBegin;
                most = std::max(most, taken);
                excess = std::max(excess, taken - (2 * sets + 1) * int64_t(kGivenSliders));
            }
        });
    for (int32_t set = 0; set < kGivenSets; ++set)
    {
        std::vector<uint8_t> chunk = chunks[set % 2];
        instance.dispatch(effSetChunk, 1, intptr_t(chunk.size()), chunk.data());
        ks::TickThread::instance().pump();
        const int32_t at = begun.load();
        posted.fetch_add(1);
        while (begun.load() <= at)
            std::this_thread::yield();
    }
    setting = false;
    audio.join();
    EXPECT_LE(excess, int64_t(kGivenCcsEachBlock))
        << "a block took " << most << " steps: at most a value and a filing for each slider of each set it "
        << "read, and one walk over the sliders";

    // The last chunk's controllers: a saved program chunk gives them back.
    void* saved = nullptr;
    const intptr_t size = instance.dispatch(effGetChunk, 1, 0, &saved);
    ASSERT_GT(size, 0);
    const std::vector<uint8_t> taken(static_cast<uint8_t*>(saved), static_cast<uint8_t*>(saved) + size);
    const std::vector<int32_t>& last = codes[(kGivenSets - 1) % 2];
    constexpr size_t kEach = 20;
    ASSERT_GE(taken.size(), kEach * size_t(kGivenSliders));
    const size_t start = taken.size() - kEach * size_t(kGivenSliders);
    for (int32_t i = 0; i < kGivenSliders; ++i)
    {
        const size_t at = start + kEach * size_t(kGivenSliders - 1 - i) + 12; // after 6, 1 and the value
        int32_t code = 0;
        std::memcpy(&code, taken.data() + at, 4);
        EXPECT_EQ(code, last[size_t(i)]) << "slider " << i;
    }
    instance.dispatch(effMainsChanged, 0, 0);
}
