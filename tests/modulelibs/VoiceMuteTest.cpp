// Voice mutes where the voices leave their polyphonic part: "Midi to CV" drives a sine oscillator per
// voice, whose two paths out of the voice container meet in the summed outputs. A third note takes
// the first note's voice (two voices and one in reserve), and that voice's mutes fade it out. The
// built-in mute and the one a module library supplies (in process, and embedded in a design that
// the command-line host plays) give the same output. With the voice's gate in the oscillator's
// place, each value a held signal takes behind an open mute reaches the sum.
#include "FixtureLibrary.h"

#include "document/ClassRegistrations.h"
#include "engine/DspModuleFactory.h"
#include "engine/ug_container.h"
#include "modules/audio/VoiceMuteGain.h"
#include "modules/audio/ug_voice_mute.h"
#include "patch/DspPatchManager.h"
#include "platform/sys/WavFile.h"
#include "support/AllocationCounter.h"
#include "support/CatalogueDesign.h"
#include "support/DesignBuilderPatch.h"
#include "support/ExampleDesign.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

using namespace ks::test;
using ks::SampleTime;

namespace
{
using N = DesignBuilder::Node;

constexpr float kRate = 44100.0f;
constexpr int kBlock = 256;
constexpr int kFrames = 44100;
constexpr int kPaths = 2;  // out of each voice
constexpr int kVoices = 3; // polyphony 2, reserve 1

struct Note
{
    double seconds;
    int key;
};
// The third note steals the first note's voice.
constexpr Note kNotes[] = {{0.0, 60}, {0.25, 64}, {0.5, 67}};

SampleTime sampleOf(double seconds)
{
    return SampleTime(seconds * kRate);
}

/// The voice container holds "Midi to CV" and a sine "Oscillator" that leaves it twice ("Left Out",
/// "Right Out"), into the main container's "Left" and "Right". `muteLibrary`, when not empty, is
/// embedded as "voicemute.ksm". With `heldGate` the voice's gate leaves it in the oscillator's
/// place: a signal that holds still between changes, which the outputs' sum reads only when told.
/// With `patchMemory` the main container keeps programs (an empty patch memory of its own).
std::vector<uint8_t> voiceDesign(const std::vector<uint8_t>& muteLibrary = {}, bool heldGate = false,
                                 bool patchMemory = false)
{
    ks::registerDocumentSide();
    DesignBuilder b;
    auto [containerInfo, containerSpare, ioInfo, ioSpare] = boundaryInfos(b);

    CatalogueModule cv =
        catalogueModule(b, "Midi to CV", u"Midi to CV", {{u"Polyphony", u"2"}, {u"Polyphony Reserve", u"1"}});
    CatalogueModule osc = catalogueModule(b, "Oscillator", u"Oscillator", {{u"Waveform", u"0"}});
    IoPair voiceMidi = ioPair(b, containerSpare, ioSpare, u"MIDI In", DT_MIDI, 0);
    IoPair voiceLeft = ioPair(b, containerSpare, ioSpare, u"Left Out", DT_FSAMPLE, 1);
    IoPair voiceRight = ioPair(b, containerSpare, ioSpare, u"Right Out", DT_FSAMPLE, 1);
    N* voiceIo = b.module(ioInfo, u"IO Mod", {voiceMidi.inner, voiceLeft.inner, voiceRight.inner});
    N* voice = b.container(containerInfo, u"Voice", {voiceMidi.outer, voiceLeft.outer, voiceRight.outer},
                           {voiceIo, cv.module, osc.module, b.line(voiceMidi.inner, cv.plug(u"MIDI In")),
                            b.line(cv.plug(u"Pitch"), osc.plug(u"Pitch")),
                            b.line(heldGate ? cv.plug(u"Gate") : osc.plug(u"Audio Out"), voiceLeft.inner),
                            b.line(heldGate ? cv.plug(u"Gate") : osc.plug(u"Audio Out"), voiceRight.inner)});

    IoPair left = ioPair(b, containerSpare, ioSpare, u"Left", DT_FSAMPLE, 1);
    IoPair right = ioPair(b, containerSpare, ioSpare, u"Right", DT_FSAMPLE, 1);
    IoPair midi = ioPair(b, containerSpare, ioSpare, u"MIDI In", DT_MIDI, 0);
    N* mainIo = b.module(ioInfo, u"IO Mod", {left.inner, right.inner, midi.inner});
    const std::vector<N*> mainChildren{mainIo, voice, b.line(midi.inner, voiceMidi.outer),
                                       b.line(voiceLeft.outer, left.inner), b.line(voiceRight.outer, right.inner)};
    N* main = patchMemory ? containerWithPatchManager(b, containerInfo, u"Mute Synth",
                                                      {left.outer, right.outer, midi.outer}, mainChildren,
                                                      patchManager(b, PatchManagerSpec{}))
                          : b.container(containerInfo, u"Mute Synth", {left.outer, right.outer, midi.outer},
                                        mainChildren);
    N* root = b.container(containerInfo, u"Root", {}, {main});
    int32_t handle = 2001;
    for (N* n : {root, main, mainIo, voice, voiceIo, cv.module, osc.module})
        n->handle = handle++;

    DesignHeaderSpec header;
    header.idText = u"KsVm";
    std::vector<N*> embedded;
    if (!muteLibrary.empty()) embedded.push_back(b.embeddedFile(u"voicemute.ksm", muteLibrary));
    return b.writeDesign(root, {containerInfo, ioInfo, cv.info, osc.info}, header, embedded);
}

/// Makes the voice mutes of the library's record while it lives (on the building thread).
class LibraryMutes : public ks::DspModuleSource
{
public:
    explicit LibraryMutes(Module_Info3* record) : record_(record), previous_(ks::setDspModuleSource(this)) {}
    ~LibraryMutes() { ks::setDspModuleSource(previous_); }
    ug_base* createDspModule(const char* id) override
    {
        return std::string_view(id) == "KS Voice Mute" && record_ ? record_->CreateDspObject() : nullptr;
    }

private:
    Module_Info3* record_;
    ks::DspModuleSource* previous_;
};

/// The design's engine with the library's voice mutes in place of the built-in ones.
std::unique_ptr<ExampleEngine> withLibraryMutes(const std::vector<uint8_t>& design, FixtureLibrary& library)
{
    LibraryMutes mutes(library.record(u"KS Voice Mute"));
    return std::make_unique<ExampleEngine>(design, kRate, kBlock);
}

/// Each voice has a mute of the expected kind on each of its paths out: fed by the voice's own
/// oscillator, fed the voice's active state by the setter, feeding a module outside the voices (and
/// the voice's monitor).
template <class Mute> void expectMutesOnEveryPath(ExampleEngine& engine)
{
    ug_container* voices = engine.voiceContainer();
    ASSERT_NE(voices, nullptr);
    ASSERT_EQ(voices->GetVoiceCount(), kVoices);
    for (int n = 0; n < kVoices; ++n)
    {
        SCOPED_TRACE(n);
        const Voice* voice = voices->GetVoice(n);
        int mutes = 0;
        for (ug_base* m : voice->modules)
        {
            if ((m->flags & UGF_VOICE_MUTE) == 0) continue;
            ++mutes;
            EXPECT_NE(dynamic_cast<Mute*>(m), nullptr);
            ASSERT_GE(m->GetPlugCount(), 4);
            ASSERT_EQ(m->plugs[0]->connectors.size(), 1u);
            const ug_base* source = m->plugs[0]->connectors[0]->from->owner;
            EXPECT_TRUE(source->flags & UGF_POLYPHONIC);
            EXPECT_NE(std::find(voice->modules.begin(), voice->modules.end(), source), voice->modules.end());
            ASSERT_EQ(m->plugs[1]->connectors.size(), 1u);
            EXPECT_TRUE(m->plugs[1]->connectors[0]->from->owner->flags & UGF_PARAMETER_SETTER);
            int outside = 0;
            for (const connector* c : m->plugs[2]->connectors)
            {
                ug_base* to = c->to->owner;
                if (to->flags & UGF_POLYPHONIC)
                    EXPECT_NE(dynamic_cast<ks::VoiceMonitorModule*>(to), nullptr)
                        << "only the voice's monitor";
                else
                    ++outside;
            }
            EXPECT_EQ(outside, 1);
        }
        EXPECT_EQ(mutes, kPaths);
    }
}

/// Plays the notes from the engine's start for one second; both outputs. Counts what the audio
/// thread (here: this thread, while the host's blocks run) allocates.
std::vector<std::vector<float>> play(ExampleEngine& engine, uint64_t& allocations)
{
    std::vector<std::vector<float>> out(2);
    std::vector<float> left(kBlock, 0.0f), right(kBlock, 0.0f);
    float* outputs[2] = {left.data(), right.data()};
    const SampleTime start = engine.clock();
    size_t next = 0;
    allocations = 0;
    for (int done = 0; done < kFrames; done += kBlock)
    {
        AllocationScope scope;
        while (next < std::size(kNotes) && start + sampleOf(kNotes[next].seconds) < engine.clock() + kBlock)
        {
            engine.midi(start + sampleOf(kNotes[next].seconds), {0x90, uint8_t(kNotes[next].key), 100});
            ++next;
        }
        engine.process(outputs, kBlock);
        allocations += scope.allocations();
        out[0].insert(out[0].end(), left.begin(), left.end());
        out[1].insert(out[1].end(), right.begin(), right.end());
    }
    return out;
}

double keyHz(int key)
{
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

double levelOf(const std::vector<float>& x, double from, double to, int key)
{
    return amplitudeAt(x, size_t(sampleOf(from)), size_t(sampleOf(to) - sampleOf(from)), keyHz(key), kRate);
}

/// The first note sounds until its voice is taken; then the two later notes sound and it is gone.
void expectTheStolenVoiceMuted(const std::vector<float>& x)
{
    const double first = levelOf(x, 0.05, 0.24, 60);
    EXPECT_GT(first, 0.05) << "the first note sounds";
    for (int key : {64, 67})
        EXPECT_GT(levelOf(x, 0.6, 0.95, key), 0.5 * first) << key << " sounds";
    EXPECT_LT(levelOf(x, 0.6, 0.95, 60), 0.02 * first) << "the stolen voice is muted";
}
} // namespace

TEST(VoiceMute, BuiltInAndLibraryMutesSitOnEveryPathOutOfTheVoicesAndSoundAlike)
{
    const std::vector<uint8_t> design = voiceDesign();
    uint64_t builtInAllocations = 0, libraryAllocations = 0;

    ExampleEngine builtIn(design, kRate, kBlock);
    ASSERT_TRUE(builtIn.ok()) << builtIn.error();
    expectMutesOnEveryPath<ug_voice_mute>(builtIn);
    const std::vector<std::vector<float>> expected = play(builtIn, builtInAllocations);
    expectTheStolenVoiceMuted(expected[0]);
    EXPECT_EQ(expected[1], expected[0]) << "both paths muted alike";

    FixtureLibrary library("voicemute.ksm");
    std::unique_ptr<ExampleEngine> fromLibrary = withLibraryMutes(design, library);
    ASSERT_TRUE(fromLibrary->ok()) << fromLibrary->error();
    expectMutesOnEveryPath<ug_plugin3>(*fromLibrary);
    const std::vector<std::vector<float>> got = play(*fromLibrary, libraryAllocations);
    EXPECT_EQ(got, expected);

    if (AllocationScope::countingAvailable())
    {
        EXPECT_EQ(builtInAllocations, 0u);
        EXPECT_EQ(libraryAllocations, 0u)
            << "the audio thread allocates nothing while the library's mutes play";
    }
}

TEST(VoiceMute, AHeldSignalThatChangesBehindAnOpenMuteReachesTheOutput)
{
    // A gate rises a few samples after its note starts, when the first note's mute is already open
    // (its gain set at once, before any sample): the mute must tell the outside of each new value
    // it lets through, not only when it starts or stops streaming.
    const std::vector<uint8_t> design = voiceDesign({}, true);
    uint64_t allocations = 0;
    ExampleEngine builtIn(design, kRate, kBlock);
    ASSERT_TRUE(builtIn.ok()) << builtIn.error();
    const std::vector<float> x = play(builtIn, allocations)[0];
    const struct
    {
        const char* what;
        double seconds;
        float gates;
    } spots[] = {{"the first note", 0.2, 1.0f},
                 {"two notes", 0.45, 2.0f},
                 {"the stolen voice's note replaced", 0.95, 2.0f}};
    for (const auto& s : spots)
        EXPECT_EQ(x[size_t(sampleOf(s.seconds))], s.gates) << s.what;

    FixtureLibrary library("voicemute.ksm");
    std::unique_ptr<ExampleEngine> fromLibrary = withLibraryMutes(design, library);
    ASSERT_TRUE(fromLibrary->ok()) << fromLibrary->error();
    EXPECT_EQ(play(*fromLibrary, allocations)[0], x) << "the library's mute tells the same";
}

TEST(VoiceMute, AnEmbeddedLibrarysMuteServesTheExportedPlugin)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::vector<uint8_t> library = readBytes(fixturePath("voicemute.ksm"));
    ASSERT_FALSE(library.empty());
    std::string events;
    for (const Note& n : kNotes)
        events += std::to_string(sampleOf(n.seconds)) + " 90 " +
                  (n.key == 60   ? "3C"
                   : n.key == 64 ? "40"
                                 : "43") +
                  " 64\n";
    ASSERT_TRUE(writeText(folder.file("notes.txt"), events));

    // Returns the left output, or empty after a failure it reports.
    auto render = [&](const std::string& name, const std::vector<uint8_t>& embedded) -> std::vector<float>
    {
        const std::string plugin = exportPlugin(folder, name + ".so", voiceDesign(embedded));
        const std::string wav = folder.file(name + ".wav");
        const ToolRun run = runPluginTool(
            "KS_FIXTURE_TRACE=" + quoted(folder.file(name + ".trace")) +
            " XDG_CACHE_HOME=" + quoted(folder.file(name + "-cache")) + " " + KS_KSHOST_PATH +
            " run --rate 44100 --block " + std::to_string(kBlock) + " --frames " + std::to_string(kFrames) +
            " --events " + quoted(folder.file("notes.txt")) + " --out " + quoted(wav) + " " + quoted(plugin));
        EXPECT_EQ(run.status, 0) << run.output;
        ks::WavAudio audio;
        std::string error;
        if (!ks::readWavFile(wav, audio, error) || audio.channels != 2)
        {
            ADD_FAILURE() << name << ": " << error;
            return {};
        }
        std::vector<float> left;
        for (size_t i = 0; i < audio.samples.size(); i += 2)
        {
            left.push_back(audio.samples[i]);
            EXPECT_EQ(audio.samples[i + 1], audio.samples[i]) << "frame " << i / 2;
            if (audio.samples[i + 1] != audio.samples[i]) break;
        }
        return left;
    };

    const std::vector<float> withLibrary = render("with-library", library);
    ASSERT_EQ(withLibrary.size(), size_t(kFrames));
    expectTheStolenVoiceMuted(withLibrary);
    std::string opened = readText(folder.file("with-library.trace"));
    size_t count = 0;
    for (size_t at = opened.find("voice mute open"); at != std::string::npos;
         at = opened.find("voice mute open", at + 1))
        ++count;
    EXPECT_EQ(count, size_t(kVoices * kPaths)) << "the library's mute on every path of every voice";

    const std::vector<float> builtIn = render("built-in", {});
    EXPECT_TRUE(readText(folder.file("built-in.trace")).empty()) << "no library module without the library";
    EXPECT_EQ(builtIn, withLibrary);
}

TEST(VoiceMute, AFadeStreamsOnlyOverASoundAndEndsAtTheSameSampleInPiecesOfAnyLength)
{
    // A finished voice is deactivated at a time that follows the sub-blocks and may sleep one
    // sample later, its gain frozen; over the 0 its outputs then hold, a fade down must end at once
    // (else the voice wakes at its next note part-faded and plays without the fade in) and no fade
    // may stream (the sum outside the voices would change its rounding with it).
    const struct
    {
        const char* name;
        bool inputStreams;
        float held; // the input's value while it holds still
        bool activeBefore, activeAfter;
        bool streams;       // while the gain moves
        float gainAtChange; // right after the change
    } rows[] = {
        {"fade down over a held 0", false, 0.0f, true, false, false, 0.0f},
        {"fade up over a held 0", false, 0.0f, false, true, false, 0.0f},
        {"fade down over a held value", false, 0.5f, true, false, true, 1.0f},
        {"fade down over a sound", true, 0.0f, true, false, true, 1.0f},
        {"fade up over a sound", true, 0.0f, false, true, true, 0.0f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        int64_t fadeEnd[2] = {-1, -1};
        for (const int32_t piece : {1, 512})
        {
            ks::VoiceMuteGain gain;
            gain.Open(kRate);
            gain.SetEnable(1.0f);
            gain.SetVoiceActive(row.activeBefore ? 1.0f : 0.0f);
            gain.SetInputStreaming(row.inputStreams, row.held);
            std::vector<float> in(512, row.inputStreams ? 0.25f : row.held), out(512, 0.0f);
            gain.Process(in.data(), out.data(), 1); // started: later changes fade

            EXPECT_FALSE(gain.SetVoiceActive(row.activeAfter ? 1.0f : 0.0f)) << "no new held value";
            EXPECT_EQ(gain.Gain(), row.gainAtChange);
            EXPECT_EQ(gain.OutputStreaming(), row.streams);
            for (int32_t at = 0; at < 512 && fadeEnd[piece > 1] < 0; at += piece)
            {
                const int32_t moved = gain.Process(in.data() + at, out.data() + at, piece);
                if (gain.Gain() == (row.activeAfter ? 1.0f : 0.0f)) fadeEnd[piece > 1] = at + moved;
            }
            EXPECT_EQ(gain.OutputStreaming(), row.inputStreams && row.activeAfter) << "after the fade";
        }
        EXPECT_EQ(fadeEnd[0], fadeEnd[1]) << "the sample from which the output holds";
        EXPECT_LE(fadeEnd[0], int64_t(std::ceil(kRate * ks::VoiceMuteGain::kFadeSeconds)));
    }

    // A voice starting from silence fades in from 0 once its signal sounds.
    ks::VoiceMuteGain gain;
    gain.Open(kRate);
    gain.SetEnable(1.0f);
    gain.SetInputStreaming(false, 0.0f);
    float in[3] = {0.0f, 0.0f, 0.0f}, out[3];
    gain.Process(in, out, 1);
    gain.SetVoiceActive(1.0f);
    gain.Process(in, out, 3);
    gain.SetInputStreaming(true, 0.0f);
    EXPECT_TRUE(gain.OutputStreaming());
    EXPECT_GT(gain.Gain(), 0.0f);
    EXPECT_LT(gain.Gain(), 0.1f);
}

TEST(VoiceMute, AnInsertedLibraryMutesParameterPinFollowsItsParameter)
{
    // The library's mute takes "Mute Enable" from a patch parameter (default 1, pin default 0,
    // controller "CC" 0); the engine inserts it without a document, and a twin it makes feeds the pin.
    FixtureLibrary library("voicemuteparam.ksm");
    ASSERT_NE(library.record(u"KS Voice Mute"), nullptr);
    size_t mark = 0;
    library.logSince(mark);
    std::unique_ptr<ExampleEngine> engine = withLibraryMutes(voiceDesign({}, false, true), library);
    ASSERT_TRUE(engine->ok()) << engine->error();
    expectMutesOnEveryPath<ug_plugin3>(*engine);
    ug_container* voices = engine->voiceContainer();
    dsp_patch_manager* manager = voices->GetPatchManager();
    ASSERT_NE(manager, nullptr);
    int fed = 0;
    for (const auto& p : manager->Parameters())
        for (UPlug* out : p->plugs)
            for (const connector* c : out->connectors)
                if ((c->to->owner->flags & UGF_VOICE_MUTE) && c->to == c->to->owner->plugs[3]) ++fed;
    EXPECT_GE(fed, kPaths) << "each mute's \"Mute Enable\" is fed by a twin";

    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = {left.data(), right.data()};
    for (int i = 0; i < 4; ++i)
        engine->process(outputs, kBlock);
    const std::string opened = library.logSince(mark);
    EXPECT_NE(opened.find("mute enable 1\n"), std::string::npos) << "the parameter's default, not the pin's";
    EXPECT_EQ(opened.find("mute enable 0\n"), std::string::npos) << opened;

    // Its controller moves the parameter, and the pin of the sounding voice's mute follows.
    engine->midi(engine->clock() + 1, {0x90, 60, 100});
    engine->process(outputs, kBlock);
    manager->OnMidiController(engine->clock(), ks::automationCode(ks::AutomationKind::CC, 0), 0.0f);
    for (int i = 0; i < 2; ++i)
        engine->process(outputs, kBlock);
    EXPECT_NE(library.logSince(mark).find("mute enable 0\n"), std::string::npos);
}
