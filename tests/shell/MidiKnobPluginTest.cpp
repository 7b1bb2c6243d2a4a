// A knob the host's keyboard reaches, as a user meets it: a design whose "Slider" is the plug-in's
// output (what the output holds is the knob's value) and whose patch automator takes the host's MIDI,
// exported into the plug-in library and driven by the command-line host. What the plug-in sends
// itself is never learnt: a knob waiting to learn waits for the musician's message, and a song saved
// meanwhile keeps the knob's value however often it is loaded. Its All Notes Off at every resume
// moves no knob; its release after a block that lost the host's events stands for the musician's
// lost note offs and pedal up, and moves the knob the pedal drives as those would have. The patch manager's MIDI
// channel is the automator's: "All" takes controllers and program changes on every channel, a chosen
// channel only there.
#include "KshostPluginKit.h"

#include "patch/AutomationCode.h"
#include "support/ChunkLandmarks.h"
#include "support/SliderPluginDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace shelltest;

namespace
{
/// The handle of the knob's parameter "Level".
constexpr int32_t kMidiKnobLevel = 3001;

/// How a chunk giving the knob a controller reaches the plug-in.
enum class MidiKnobChunk
{
    beforeResume,          // --load-chunk
    whilePlayingSuspended, // set at 1024 while playing, then the host suspends and resumes at 2048
};

/// Every event of a block of 512 that loses some of them, at sample 0: note ons fill the block's
/// room, offs of another key what is kept for offs, and the notes' own offs find none.
std::string midiKnobFlood()
{
    std::string text;
    char line[32];
    for (int i = 0; i < 30000; ++i)
    {
        std::snprintf(line, sizeof line, "0 90 %02X 64\n", 36 + i % 48);
        text += line;
    }
    for (int i = 0; i < 5000; ++i)
        text += "0 80 0A 00\n";
    for (int key = 36; key < 84; ++key)
    {
        std::snprintf(line, sizeof line, "0 80 %02X 00\n", key);
        text += line;
    }
    return text;
}

/// The first sample of `out` from `from` and before `end` that is not `level`, or `end`.
size_t midiKnobLeaves(const std::vector<float>& out, float level, size_t end, size_t from = 0)
{
    for (size_t i = from; i < std::min(end, out.size()); ++i)
        if (std::fabs(out[i] - level) > 1e-6f) return i;
    return end;
}

struct MidiKnobRow
{
    const char* name;
    const char* through; // the module the automator's MIDI passes, or none
    int32_t code;        // the knob's controller in the chunk
    MidiKnobChunk comes;
    bool flood;           // the first block loses host events
    const char* musician; // the musician's message at 8192 (hex bytes)
    float after;          // where it takes the knob (the output's value)
    bool pedalUp = false; // the release after the flooded block lets the pedal up: the knob to 0
    int32_t managerChannel = -1; // the patch manager's MIDI channel (the flood is on channel 1)
};
} // namespace

class MidiKnob : public KshostPlugin
{
protected:
    /// The knob design with `shape`, exported on first use under `name`.
    std::string knobPlugin(const std::string& name, const ks::test::MidiSliderSpec& shape = {})
    {
        std::string& library = plugins_[name];
        if (library.empty()) library = exportDesign(name, ks::test::writeMidiSliderDesign(shape));
        return library;
    }

    /// The chunk the plug-in gives before any change (a bank's).
    std::vector<uint8_t> ownChunk(const std::string& library)
    {
        const std::string own = folder.file("own.chunk");
        const ToolRun run = kshost("run --frames 512 --save-chunk " + quoted(own) + " " + quoted(library));
        EXPECT_EQ(run.status, 0) << run.output;
        return readBytes(own);
    }

    /// Runs `frames` at 44.1 kHz in blocks of 512 with the event script `events` and `options`; the
    /// left output in `out`.
    ToolRun play(const std::string& library, int frames, const std::string& events,
                 const std::string& options, std::vector<float>& out)
    {
        const std::string eventFile = folder.file("knob.events"), wav = folder.file("knob.wav");
        writeText(eventFile, events);
        const ToolRun run =
            kshost("run --rate 44100 --block 512 --frames " + std::to_string(frames) + " --events " +
                   quoted(eventFile) + " --out " + quoted(wav) + " " + options + " " + quoted(library));
        EXPECT_EQ(run.status, 0) << run.output;
        out.clear();
        ks::WavAudio audio;
        std::string error;
        EXPECT_TRUE(ks::readWavFile(wav, audio, error)) << error;
        for (size_t i = 0; i < audio.frames(); ++i)
            out.push_back(audio.samples[i * audio.channels]);
        return run;
    }

private:
    std::map<std::string, std::string> plugins_;
};

TEST_F(MidiKnob, WhatThePlugInSendsItselfTeachesNoKnobAndOnlyItsReleaseMovesOne)
{
    // The knob at its stored 2 V (the output 0.2) until the musician's message at 8192, which then
    // takes it where it says: the knob learns the controller it waited for, or follows the one it
    // was given. Through the plug-in's All Notes Off at resume (and at the resume of a suspend), and
    // the pedal up and All Notes Off on every channel after a block that lost the host's events:
    // that release stands for the musician's lost note offs and pedal up, so the knob given the
    // pedal goes to 0 at the block's end as the pedal up would have taken it, while the All Notes
    // Off it carries moves no knob given that controller and nothing of it is learnt.
    using ks::AutomationKind;
    const int32_t cc64 = ks::automationCode(AutomationKind::CC, 64),
                  cc123 = ks::automationCode(AutomationKind::CC, 123),
                  gate60 = ks::automationCode(AutomationKind::PolyGate, 60);
    const char* cc11 = "B0 0B 7F";
    const MidiKnobRow rows[] = {
        {"waiting to learn, set before resume", nullptr, ks::kAutomationLearn, MidiKnobChunk::beforeResume,
         false, cc11, 1.0f},
        {"waiting to learn across a suspend", nullptr, ks::kAutomationLearn,
         MidiKnobChunk::whilePlayingSuspended, false, cc11, 1.0f},
        {"waiting to learn behind a MIDI Filter", "MIDI Filter", ks::kAutomationLearn,
         MidiKnobChunk::beforeResume, false, cc11, 1.0f},
        {"waiting to learn behind a MIDI Adder2", "MIDI Adder2", ks::kAutomationLearn,
         MidiKnobChunk::whilePlayingSuspended, false, cc11, 1.0f},
        {"given CC 123, set before resume", nullptr, cc123, MidiKnobChunk::beforeResume, false, "B0 7B 00",
         0.0f},
        {"given CC 123 across a suspend", nullptr, cc123, MidiKnobChunk::whilePlayingSuspended, false,
         "B0 7B 00", 0.0f},
        {"given CC 123, a block lost events", nullptr, cc123, MidiKnobChunk::beforeResume, true, "B0 7B 00",
         0.0f},
        {"given note 60's gate across a suspend", nullptr, gate60, MidiKnobChunk::whilePlayingSuspended, false,
         "90 3C 7F", 1.0f},
        {"given CC 64, a block lost events", nullptr, cc64, MidiKnobChunk::beforeResume, true, "B0 40 7F",
         1.0f, true},
        // The flood on channel 1 is the musician's and would be learnt; on channel 5 the release
        // after it is the first message the knob hears.
        {"waiting to learn on channel 5, a block on channel 1 lost events", nullptr, ks::kAutomationLearn,
         MidiKnobChunk::beforeResume, true, "B4 0B 7F", 1.0f, false, 4},
    };
    for (const MidiKnobRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        ks::test::MidiSliderSpec shape;
        shape.midiThrough = row.through;
        shape.midiChannel = row.managerChannel;
        const std::string library =
            knobPlugin(row.through ? row.through : row.managerChannel < 0 ? "Knob" : "Five", shape);
        const std::vector<uint8_t> given = chunkWithControllers(ownChunk(library), row.code, kMidiKnobLevel);
        const std::string chunk = folder.file("given.chunk"), after = folder.file("after.chunk");
        ASSERT_TRUE(writeBytes(chunk, given));
        std::string options = "--save-chunk " + quoted(after);
        if (row.comes == MidiKnobChunk::beforeResume)
            options += " --load-chunk " + quoted(chunk);
        else
        {
            const std::string changes = folder.file("knob.changes");
            ASSERT_TRUE(writeText(changes, "1024 chunk " + chunk + "\n2048 suspend\n"));
            options += " --changes " + quoted(changes);
        }
        const std::string musician = std::string("8192 ") + row.musician + "\n";
        std::vector<float> out;
        const ToolRun run =
            play(library, 16384, row.flood ? midiKnobFlood() + musician : musician, options, out);
        ASSERT_EQ(out.size(), 16384u);
        if (row.flood)
        {
            EXPECT_NE(run.output.find("MIDI from the host was lost"), std::string::npos) << run.output;
        }
        // Not a sample moves before the musician's message (a block may bring it late by a block),
        // but for the pedal the release lets up at the end of the first block (the knob glides
        // there within a few blocks).
        if (row.pedalUp)
        {
            EXPECT_GE(midiKnobLeaves(out, 0.2f, out.size()), 511u);
            EXPECT_GE(midiKnobLeaves(out, 0.0f, out.size(), 4096), 8192u) << "the pedal up takes the knob";
        }
        else
        {
            EXPECT_GE(midiKnobLeaves(out, 0.2f, out.size()), 8192u);
        }
        EXPECT_NEAR(out.back(), row.after, 1e-6f) << "the musician's message takes the knob";
        if (row.code != ks::kAutomationLearn)
        {
            // A code given stays the knob's (one learnt reaches the chunk on a later tick).
            EXPECT_EQ(chunkControllers(readBytes(after)), chunkControllers(given));
        }
    }
}

TEST_F(MidiKnob, ASongSavedWhileAKnobWaitsToLearnKeepsItsValueEachTimeItIsLoaded)
{
    // A song saved while the knob waited to learn, its value 3.5 V: loaded (before resume), played
    // without MIDI, saved, and loaded again from what was saved, three times. Every time the knob
    // holds 3.5 V from the first sample to the last and is saved as it was loaded, still waiting.
    const std::string library = knobPlugin("Song");
    std::vector<uint8_t> song = chunkWithControllers(ownChunk(library), ks::kAutomationLearn, kMidiKnobLevel);
    const ChunkLandmarks marks = chunkLandmarks(song);
    ASSERT_EQ(marks.entries.size(), 1u);
    const float volts = 3.5f;
    for (const size_t value : marks.entries.front().values)
        std::memcpy(song.data() + value, &volts, 4);
    std::vector<uint8_t> loaded = song;
    for (int load = 1; load <= 3; ++load)
    {
        SCOPED_TRACE("load " + std::to_string(load));
        const std::string chunk = folder.file("song.chunk"), saved = folder.file("saved.chunk");
        ASSERT_TRUE(writeBytes(chunk, loaded));
        std::vector<float> out;
        play(library, 8192, "", "--load-chunk " + quoted(chunk) + " --save-chunk " + quoted(saved), out);
        ASSERT_EQ(out.size(), 8192u);
        EXPECT_EQ(midiKnobLeaves(out, 0.35f, out.size()), out.size()) << "the knob left its value";
        loaded = readBytes(saved);
        EXPECT_TRUE(loaded == song) << "the song was saved otherwise than it was loaded";
    }
}

TEST_F(MidiKnob, ThePatchManagersChannelIsTheOneItsControllersAndProgramChangesComeOn)
{
    // The knob given CC 11 (a chunk set before resume); at 4096 CC 11 = 127 (the knob to 10 V) or a
    // change to program 3 (6 V), on channel 1, 5 or 16, with the patch manager on "All" or on
    // channel 5. What acts moves the output where the same message on channel 1 with "All" does;
    // what does not leaves the knob at program 1's 2 V and the host on program 0.
    for (const int32_t managerChannel : {-1, 4})
    {
        SCOPED_TRACE(managerChannel < 0 ? "the patch manager on All" : "the patch manager on channel 5");
        ks::test::MidiSliderSpec shape;
        shape.midiChannel = managerChannel;
        const std::string library = knobPlugin(managerChannel < 0 ? "All" : "Five", shape);
        const std::string chunk = folder.file("cc11.chunk");
        ASSERT_TRUE(writeBytes(chunk, chunkWithControllers(ownChunk(library),
                                                           ks::automationCode(ks::AutomationKind::CC, 11),
                                                           kMidiKnobLevel)));
        for (const int channel : {0, 4, 15})
            for (const bool program : {false, true})
            {
                char message[32];
                std::snprintf(message, sizeof message, program ? "4096 C%X 02\n" : "4096 B%X 0B 7F\n",
                              channel);
                SCOPED_TRACE(message);
                std::vector<float> out;
                const ToolRun run =
                    play(library, 8192, message, "--verbose --load-chunk " + quoted(chunk), out);
                ASSERT_EQ(out.size(), 8192u);
                const bool acts = managerChannel < 0 || managerChannel == channel;
                EXPECT_NEAR(out.back(), acts ? (program ? 0.6f : 1.0f) : 0.2f, 1e-6f);
                EXPECT_EQ(linesStarting(run.output, {"final program"}),
                          std::vector<std::string>{acts && program ? "final program 2 \"Three\""
                                                                   : "final program 0 \"One\""});
            }
    }
}
