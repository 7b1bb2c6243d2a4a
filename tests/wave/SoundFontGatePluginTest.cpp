// End to end: a "Soundfont Oscillator" whose "Gate" a "Slider" drives, the slider being the host's
// parameter, exported and played by the command-line host with scripted parameter changes. The gate
// stored at 0 V keeps it silent; the slider's glide up starts the sample once; the glide down lets a
// sample that loops while held play on from its loop to its end. The oscillator has no envelope: a
// sample played once sounds to its end however soon the gate falls, and a sample that loops for good
// plays on after the gate falls.

#include "WaveKit.h"

#include "document/ClassRegistrations.h"
#include "support/CatalogueDesign.h"
#include "support/DesignBuilderExtras.h"
#include "support/DesignBuilderPatch.h"
#include "support/SoundFontBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace ks::test
{
namespace
{
constexpr int kSfGatePeriod = 100; // points of one cycle of the font's tone: 441 Hz at its root key

/// One preset (bank 0, preset 0) of a sine of `points` points at key 69 (played at its own rate by
/// the default pitch, 5 V), looped over [loopStart, loopEnd) in sample mode `mode`.
std::vector<uint8_t> sfGateFont(uint32_t points, uint32_t loopStart, uint32_t loopEnd, int16_t mode)
{
    SoundFontBuilder b;
    SoundFontBuilder::Sample sample;
    sample.points.resize(points);
    for (uint32_t i = 0; i < points; ++i)
        sample.points[i] =
            int16_t(std::lround(16000.0 * std::sin(2.0 * std::numbers::pi * i / kSfGatePeriod)));
    sample.rootKey = 69;
    sample.loopStart = loopStart;
    sample.loopEnd = loopEnd;
    const uint16_t s = b.addSample(sample);
    b.addInstrument("Sine", {{generator(54, mode), sampleId(s)}}); // sample modes
    b.addPreset("Sine", 0, 0, {{instrumentId(0)}});
    return b.bytes();
}

/// Root, main container "Synth" keeping programs, with the audio output "Out"; inside it a "Slider"
/// "Gate" (the host's parameter 0, 0 to 10 V, stored at `gateVolts`) on the "Gate" of a "Soundfont
/// Oscillator" drawn on the panel, which plays the embedded "font.sf2" (its private "File Name") on "Out".
std::vector<uint8_t> sfGateDesign(const std::vector<uint8_t>& font, float gateVolts)
{
    registerDocumentSide();
    DesignBuilder b;
    auto [containerInfo, containerSpare, ioInfo, ioSpare] = boundaryInfos(b);
    CatalogueModule gate = catalogueModule(b, "Slider", u"Gate");
    CatalogueModule osc = catalogueModule(b, "Soundfont Oscillator", u"Font", {{u"File Name", u"font.sf2"}});
    writeAsPanelControl(b, osc.module, "Cosc_sf", CRect(0, 0, 100, 56));
    IoPair out = ioPair(b, containerSpare, ioSpare, u"Out", DT_FSAMPLE, 1);
    DesignBuilder::Node* io = b.module(ioInfo, u"IO Mod", {out.inner});
    PatchManagerSpec programs;
    programs.parameters.push_back(voltsParameter(gate.module, u"Gate", gateVolts, 3001));
    programs.parameters.push_back(fileNameParameter(osc.module, u"font.sf2", u"sf2", 3002));
    DesignBuilder::Node* main = containerWithPatchManager(
        b, containerInfo, u"Synth", {out.outer},
        {io, gate.module, osc.module, b.line(gate.plug(u"Signal Out"), osc.plug(u"Gate")),
         b.line(osc.plug(u"Left (mono)"), out.inner)},
        patchManager(b, programs));
    DesignBuilder::Node* root = b.container(containerInfo, u"Root", {}, {main});
    DesignHeaderSpec header;
    header.flags = 1;
    return b.writeDesign(root, {containerInfo, ioInfo, gate.info, osc.info}, header,
                         {b.embeddedFile(u"font.sf2", font)});
}

/// The first frame at or after `from` whose sample is not 0 (-1: none before `to`).
long sfGateFirstSound(const std::vector<float>& s, size_t from, size_t to)
{
    for (size_t i = from; i < to && i < s.size(); ++i)
        if (s[i] != 0.0f) return long(i);
    return -1;
}

/// Crossings of 0 from below in [from, to).
int sfGateRisingCrossings(const std::vector<float>& s, size_t from, size_t to)
{
    int n = 0;
    for (size_t i = from + 1; i < to && i < s.size(); ++i)
        n += s[i - 1] < 0.0f && s[i] >= 0.0f;
    return n;
}

/// The oscillator's left output of the exported design of `font` with the gate stored at 0 V, played
/// at `rate` for `seconds` while the host moves the gate's slider to 5 V and back at `changes`
/// (seconds, up first).
std::vector<float> sfGatePlay(const std::vector<uint8_t>& font, int rate, double seconds,
                              const std::vector<double>& changes)
{
    TempFolder folder;
    const std::string library = exportDesign(folder, sfGateDesign(font, 0.0f), "gate");
    std::string script;
    for (size_t i = 0; i < changes.size(); ++i)
        script += std::to_string(long(changes[i] * rate)) + " param 0 " + (i % 2 ? "0" : "0.5") + "\n";
    writeText(folder.file("changes.txt"), script);
    const std::string out = folder.file("out.wav");
    const ToolRun run = runPluginTool(std::string(KS_KSHOST_PATH) + " run " + quoted(library) + " --rate " +
                                      std::to_string(rate) + " --frames " +
                                      std::to_string(long(seconds * rate)) + " --block 512 --changes " +
                                      quoted(folder.file("changes.txt")) + " --out " + quoted(out));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Can't"), std::string::npos) << run.output;
    WavAudio audio;
    std::string error;
    EXPECT_TRUE(readWavFile(out, audio, error)) << error;
    std::vector<float> left(audio.frames());
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = audio.samples[i * audio.channels];
    return left;
}

TEST(SoundFontGatePlugin, AGateStoredAtZeroStartsTheSampleWhenItRisesAndTheSampleEndsAsItsLoopSays)
{
    enum class Ends
    {
        afterTheGate, ///< loops while the gate is held, then plays from the loop to its end
        atItsEnd,     ///< plays once to its end, however long the gate is held
        never,        ///< loops for good: the gate's fall does not stop it
    };
    struct Case
    {
        const char* name;
        uint32_t points, loopStart, loopEnd;
        int16_t mode;
        Ends ends;
    } cases[] = {
        // 0.1 s of sine: held for 0.5 s by its loop of 10 cycles, then 3410 points to its end.
        {"loop while held", 4410, 1000, 2000, 3, Ends::afterTheGate},
        // 0.7 s played once: it plays on for 0.2 s after the gate falls.
        {"once, longer than the gate", 30870, 0, 0, 0, Ends::atItsEnd},
        {"loop", 4410, 1000, 2000, 1, Ends::never},
    };
    // Up at 0.5 s, down at 1 s, up at 1.5 s, down at 2 s; the run ends at 2.5 s.
    const std::vector<double> changes{0.5, 1.0, 1.5, 2.0};
    for (const int rate : {44100, 96000})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
            const std::vector<float> left =
                sfGatePlay(sfGateFont(c.points, c.loopStart, c.loopEnd, c.mode), rate, 2.5, changes);
            ASSERT_EQ(left.size(), size_t(2.5 * rate));
            const auto frame = [&](double seconds) { return size_t(seconds * rate); };
            // A change reaches the plug-in with the block that holds its time; the slider glides for
            // 1/32 s from there. The font's points last 1/44100 s each whatever the rate.
            const size_t glide = size_t(rate / 32), block = 512;
            const auto points = [&](uint32_t n) { return size_t(double(n) * rate / 44100.0); };
            const int tone = int(441 * 0.24); // 441 Hz over the last 0.24 s before a fall

            EXPECT_EQ(sfGateFirstSound(left, 0, frame(0.5) - block), -1) << "silent while the gate is at 0 V";
            size_t noteStart = frame(0.5);
            for (int note = 0; note < 2; ++note)
            {
                SCOPED_TRACE(note ? "second note" : "first note");
                const double rise = changes[size_t(note) * 2], fall = changes[size_t(note) * 2 + 1];
                if (note == 0 || c.ends != Ends::never)
                {
                    const long start = sfGateFirstSound(left, frame(rise) - block, frame(fall));
                    ASSERT_GE(start, long(frame(rise) - block)) << "the rising gate starts the sample";
                    EXPECT_LT(start, long(frame(rise) + 2 * block));
                    noteStart = size_t(start);
                }
                EXPECT_NEAR(sfGateRisingCrossings(left, frame(fall - 0.24), frame(fall)), tone, 2)
                    << "the tone while the gate is held";
                // What sounds after the fall, up to the next rise (or the end of the run).
                const size_t until = note == 0 ? frame(changes[2]) - block : left.size();
                const long last = lastSound(std::vector<float>(left.begin(), left.begin() + long(until)));
                switch (c.ends)
                {
                case Ends::afterTheGate:
                    EXPECT_GT(last, long(frame(fall))) << "plays on from the loop after the fall";
                    EXPECT_LE(last, long(frame(fall) + 2 * block + glide + points(c.points - c.loopStart)))
                        << "to the sample's end, then silence";
                    break;
                case Ends::atItsEnd:
                    EXPECT_NEAR(double(last), double(noteStart + points(c.points)), 3.0)
                        << "to the sample's end, then silence";
                    break;
                case Ends::never:
                    EXPECT_EQ(last, long(until) - 1) << "still sounding";
                    EXPECT_NEAR(sfGateRisingCrossings(left, until - frame(0.24), until), tone, 2)
                        << "the loop plays on after the fall";
                    break;
                }
            }
        }
}
} // namespace
} // namespace ks::test
