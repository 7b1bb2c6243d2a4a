// "Drum Trigger" in the exported plug-in: drum notes from the host, or from a "MIDI Player" playing a
// file, fire one pulse of at least 20 ms each even when the note on and off share a sample (drum
// files are full of such notes), and the drum's voice is released and plays again at its next note.

#include "PlayingKit.h"

#include "platform/sys/MidiFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ks::test
{
namespace
{
/// "Drum Trigger" fed by the host's MIDI input or by a "MIDI Player" playing "drums"; its kick and
/// snare each drive an "Inverter" on their own voice, and a "Voice Combiner" sums them to output 1.
std::vector<uint8_t> writeDrumDesign(bool fromPlayer)
{
    PluginDesign d;
    CatalogueModule& drum = d.add("Drum Trigger");
    if (fromPlayer)
    {
        CatalogueModule& player = d.add("MIDI Player", {{u"File Name", u"drums"}});
        d.wire(player.plug(u"MIDI Out"), drum.plug(u"MIDI In"));
    }
    else
    {
        d.wire(d.midiIn(), drum.plug(u"MIDI In"));
    }
    CatalogueModule& kick = d.add("Inverter", {}, u"Kick");
    CatalogueModule& snare = d.add("Inverter", {}, u"Snare");
    CatalogueModule& mix = d.add("Voice Combiner");
    d.wire(drum.plug(u"Kick Trig"), kick.plug(u"Signal in"));
    d.wire(drum.plug(u"Snare Trig"), snare.plug(u"Signal in"));
    d.wire(kick.plug(u"Signal Out"), mix.plug(u"In"));
    d.wire(snare.plug(u"Signal Out"), mix.plug(u"In"));
    d.wire(mix.plug(u"Out"), d.audioOut(0));
    return d.write();
}

/// The frames of `samples` that differ from the inverted pulses: -1.0 from 3 frames after each
/// note on to `end` frames after it (the later of its note off + 3 and the minimum length), 0
/// elsewhere; the first few named.
std::string pulseErrors(const std::vector<float>& samples, const std::vector<int64_t>& noteOns, int64_t end)
{
    std::string errors;
    int shown = 0;
    for (size_t t = 0; t < samples.size(); ++t)
    {
        float want = 0.0f;
        for (int64_t on : noteOns)
            if (int64_t(t) >= on + 3 && int64_t(t) < on + end) want = -1.0f;
        if (samples[t] != want && shown++ < 6)
            errors += "frame " + std::to_string(t) + ": " + std::to_string(samples[t]) + "; ";
    }
    return errors;
}

struct RateRow
{
    const char* name;
    int rate;
    int64_t minimumPulse; // 20 ms
};
const RateRow kDrumRates[] = {{"44.1 kHz", 44100, 882}, {"96 kHz", 96000, 1920}};

TEST(DrumPlaying, NoteOnAndOffOnOneFrameGiveTheMinimumPulseAndTheVoicePlaysAgain)
{
    TempFolder folder;
    const std::string library = exportPlaying(folder, writeDrumDesign(false), "drums");
    ASSERT_FALSE(HasFailure());
    // Two zero-length kicks (note off as 0x89 and as a note on of velocity 0), then a snare held
    // longer than the minimum.
    writeText(folder.file("events.txt"), "1000 99 24 7F\n"
                                         "1000 89 24 00\n"
                                         "30000 99 24 40\n"
                                         "30000 99 24 00\n"
                                         "60000 99 26 7F\n"
                                         "64000 89 26 00\n");
    for (const RateRow& row : kDrumRates)
    {
        SCOPED_TRACE(row.name);
        const Played p = playLibrary(folder, library,
                                     "--rate " + std::to_string(row.rate) + " --frames 80000 --events " +
                                         quoted(folder.file("events.txt")));
        ASSERT_EQ(p.run.status, 0) << p.run.output;
        const std::vector<float> out = p.channel(0);
        ASSERT_EQ(out.size(), 80000u);
        std::vector<float> kicks(out.begin(), out.begin() + 60000);
        EXPECT_EQ(pulseErrors(kicks, {1000, 30000}, row.minimumPulse), "");
        std::vector<float> snare(out.begin() + 60000, out.end());
        EXPECT_EQ(pulseErrors(snare, {0}, 4003), "") << "the snare's pulse ends 3 frames after its note off";
    }
}

struct DrumControllerRow
{
    const char* name;
    const char* controller; // the controller message's first two bytes, as the event script writes them
    bool endsTheNote;
};
const DrumControllerRow kDrumControllerRows[] = {
    {"All Notes Off", "B9 7B", true},
    {"All Sound Off", "B9 78", true},
    {"All Notes Off on another channel than the note's", "B0 7B", true},
    {"Reset All Controllers", "B9 79", false},
    {"Volume", "B9 07", false},
};

TEST(DrumPlaying, AllNotesOffAndAllSoundOffEndAHeldDrumNoteAsItsNoteOffWould)
{
    // A kick held from frame 1000, the controller at frame 10000 (long past the minimum pulse), the
    // kick's note off only at 70000: the two messages that end every note end the pulse 3 frames
    // after them, as a note off does; other controllers leave it high.
    TempFolder folder;
    const std::string library = exportPlaying(folder, writeDrumDesign(false), "drumsoff");
    ASSERT_FALSE(HasFailure());
    for (const DrumControllerRow& row : kDrumControllerRows)
    {
        SCOPED_TRACE(row.name);
        writeText(folder.file("events.txt"),
                  "1000 99 24 7F\n10000 " + std::string(row.controller) + " 00\n70000 89 24 00\n");
        const Played p =
            playLibrary(folder, library, "--frames 80000 --events " + quoted(folder.file("events.txt")));
        ASSERT_EQ(p.run.status, 0) << p.run.output;
        const std::vector<float> out = p.channel(0);
        ASSERT_EQ(out.size(), 80000u);
        EXPECT_EQ(pulseErrors(out, {1000}, row.endsTheNote ? 9003 : 69003), "");
    }
}

TEST(DrumPlaying, ZeroLengthNotesOfAMidiFileGiveTheirPulses)
{
    // Kick, snare and kick again, each ending on its own tick, at 120 beats a minute.
    std::vector<MidiWriteEvent> track;
    const uint64_t ticks[] = {96, 144, 192, 288};
    const uint8_t notes[] = {36, 38, 35, 36};
    for (size_t i = 0; i < 4; ++i)
    {
        track.push_back({ticks[i], {0x99, notes[i], 100}});
        track.push_back({ticks[i], {0x89, notes[i], 0}});
    }
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(encodeMidiFile(96, {track}, true, file, error)) << error;

    TempFolder folder;
    const std::string library = exportPlaying(folder, writeDrumDesign(true), "drumfile");
    ASSERT_FALSE(HasFailure());
    writeBytes(folder.file("drums.mid"), file);
    for (const RateRow& row : kDrumRates)
    {
        SCOPED_TRACE(row.name);
        MidiSequence sequence;
        ASSERT_TRUE(parseMidiFile(file, double(row.rate), sequence, error)) << error;
        std::vector<int64_t> noteOns;
        for (const MidiFileEvent& e : sequence.events)
            if (e.bytes.size() == 3 && e.bytes[0] == 0x99) noteOns.push_back(e.sampleTime);
        ASSERT_EQ(noteOns.size(), 4u);
        const Played p = playLibrary(folder, library,
                                     "--rate " + std::to_string(row.rate) + " --frames " +
                                         std::to_string(noteOns.back() + 2 * row.minimumPulse));
        ASSERT_EQ(p.run.status, 0) << p.run.output;
        EXPECT_EQ(pulseErrors(p.channel(0), noteOns, row.minimumPulse), "");
    }
}

TEST(DrumPlaying, OutputsWiredStraightIntoOneVoiceCombinerSaySoOnce)
{
    // Kick and snare meet in the combiner itself: neither has a module of its own voice.
    PluginDesign d;
    CatalogueModule& drum = d.add("Drum Trigger", {}, u"Kit");
    CatalogueModule& mix = d.add("Voice Combiner", {}, u"Drum Mix");
    d.wire(d.midiIn(), drum.plug(u"MIDI In"));
    d.wire(drum.plug(u"Kick Trig"), mix.plug(u"In"));
    d.wire(drum.plug(u"Snare Trig"), mix.plug(u"In"));
    d.wire(mix.plug(u"Out"), d.audioOut(0));
    TempFolder folder;
    const std::string library = exportPlaying(folder, d.write(), "shared");
    ASSERT_FALSE(HasFailure());
    writeText(folder.file("events.txt"), "100 99 24 7F\n200 99 26 7F\n300 99 2D 7F\n");
    const Played p =
        playLibrary(folder, library, "--frames 3000 --block 256 --events " + quoted(folder.file("events.txt")));
    ASSERT_EQ(p.run.status, 0) << p.run.output;
    const std::string message =
        "Kit : The drum outputs \"Kick Trig\", \"Snare Trig\" are wired straight into \"Drum Mix\", which no "
        "single drum's voice can hold: they play nothing. Give each drum output a module of its own (an "
        "\"Inverter\", a \"VCA\", an envelope) before they meet.";
    size_t count = 0;
    for (size_t at = p.run.output.find(message); at != std::string::npos; at = p.run.output.find(message, at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << p.run.output;
    const std::vector<float> out = p.channel(0);
    ASSERT_EQ(out.size(), 3000u);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
}
} // namespace
} // namespace ks::test
