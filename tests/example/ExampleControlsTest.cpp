// The example as a host shows it: exported into the real plug-in library and driven by the
// command-line host, it lists its controls and programs, a host change of the cutoff or of the
// program reaches the sound, and its chunk carries changed values into a second instance. What the
// host's keyboard sends reaches the knobs too: a controller a chunk assigns (set before it plays or
// while it plays) drives its knob, and a program change switches programs as the host does, on any
// channel. What the plug-in sends itself (All Notes Off at every resume) teaches and moves no knob.

#include "ExampleExport.h"
#include "patch/AutomationCode.h"
#include "platform/sys/WavFile.h"
#include "support/ChunkLandmarks.h"
#include "support/ExampleDesign.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace ks::test
{
constexpr int kControlsRate = 44100;

/// The example exported once for the whole suite.
class ExampleControls : public ExportedExampleSuite<ExampleControls>
{
protected:
    /// kshost `command` on the plug-in with `options`; fails the test when it does not succeed.
    static ToolRun host(const std::string& command, const std::string& options)
    {
        ToolRun run = runPluginTool(std::string(KS_KSHOST_PATH) + " " + command + " " + options + " " +
                                    ks::test::quoted(plugin_));
        EXPECT_EQ(run.status, 0) << run.output;
        return run;
    }

    /// One second of A2 held from the first sample, with the host's `changes` (a change script);
    /// channel 0.
    static std::vector<float> heldNote(const std::string& name, const std::string& changes)
    {
        std::vector<float> left;
        const std::string events = folder_->file(name + ".events");
        const std::string script = folder_->file(name + ".changes");
        const std::string wav = folder_->file(name + ".wav");
        if (!writeText(events, "0 90 2D 64\n") || !writeText(script, changes)) return left;
        host("run", "--rate " + std::to_string(kControlsRate) + " --block 512 --frames " +
                        std::to_string(kControlsRate) + " --events " + ks::test::quoted(events) +
                        " --changes " + ks::test::quoted(script) + " --out " + ks::test::quoted(wav));
        WavAudio audio;
        std::string error;
        if (!readWavFile(wav, audio, error)) return left;
        for (size_t i = 0; i < audio.frames(); ++i)
            left.push_back(audio.samples[i * audio.channels]);
        return left;
    }

    /// The loudest sample on either output of a run of `frames` with the event and change scripts.
    static double runPeak(const std::string& name, const std::string& events, const std::string& changes,
                          int frames)
    {
        const std::string eventFile = folder_->file(name + ".events");
        const std::string script = folder_->file(name + ".changes");
        const std::string wav = folder_->file(name + ".wav");
        if (!writeText(eventFile, events) || !writeText(script, changes)) return -1.0;
        host("run", "--rate " + std::to_string(kControlsRate) + " --block 512 --frames " +
                        std::to_string(frames) + " --events " + ks::test::quoted(eventFile) + " --changes " +
                        ks::test::quoted(script) + " --out " + ks::test::quoted(wav));
        return wavPeak(wav);
    }

    /// The loudest sample of a WAV file a run wrote; -1 when it cannot be read.
    static double wavPeak(const std::string& wav)
    {
        WavAudio audio;
        std::string error;
        if (!readWavFile(wav, audio, error)) return -1.0;
        double peak = 0.0;
        for (float v : audio.samples)
            peak = std::max(peak, std::fabs(double(v)));
        return peak;
    }
};

namespace
{
/// The power-weighted mean frequency (Hz) of `count` samples from `from`, Hann-windowed.
double exampleSpectralCentroid(const std::vector<float>& samples, size_t from, size_t count)
{
    std::vector<double> cosines(count), sines(count), windowed(count);
    const double turn = 2.0 * M_PI / double(count);
    for (size_t n = 0; n < count; ++n)
    {
        cosines[n] = std::cos(turn * double(n));
        sines[n] = std::sin(turn * double(n));
        windowed[n] = samples[from + n] * (0.5 - 0.5 * cosines[n]);
    }
    double weighted = 0.0, total = 0.0;
    for (size_t k = 1; k < count / 2; ++k)
    {
        double re = 0.0, im = 0.0;
        for (size_t n = 0, phase = 0; n < count; ++n, phase = (phase + k) % count)
        {
            re += windowed[n] * cosines[phase];
            im -= windowed[n] * sines[phase];
        }
        const double power = re * re + im * im;
        weighted += power * double(k) * kControlsRate / double(count);
        total += power;
    }
    return total > 0.0 ? weighted / total : 0.0;
}

/// One line of an event script: a note on (velocity 127) or off (`status` 0x90 or 0x80) of `key`.
std::string exampleKeyLine(int sample, int status, int key)
{
    char line[32];
    std::snprintf(line, sizeof line, "%d %02X %02X %02X\n", sample, status, key, status == 0x90 ? 127 : 64);
    return line;
}

double exampleRms(const std::vector<float>& samples)
{
    double sum = 0.0;
    for (float v : samples)
        sum += double(v) * v;
    return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
}
} // namespace

TEST_F(ExampleControls, HostListsTheControlsAndPrograms)
{
    const ToolRun info = host("info", "");
    // Ordered by name; normalised over 0..10 V, shown in volts.
    EXPECT_EQ(
        linesStarting(info.output, {"parameters:", "parameter ", "programs:", "program ", "currentProgram"}),
        (std::vector<std::string>{
            "programs: 4",
            "parameters: 7",
            "parameter 0: name \"Attack\"; label \"\"; display \"1.00\"; value 0.1",
            "parameter 1: name \"Cutoff\"; label \"\"; display \"8.00\"; value 0.8",
            "parameter 2: name \"Decay\"; label \"\"; display \"5.00\"; value 0.5",
            "parameter 3: name \"Output Level\"; label \"\"; display \"10.00\"; value 1",
            "parameter 4: name \"Release\"; label \"\"; display \"5.00\"; value 0.5",
            "parameter 5: name \"Resonance\"; label \"\"; display \"3.00\"; value 0.33333334",
            "parameter 6: name \"Sustain\"; label \"\"; display \"6.00\"; value 0.6",
            "currentProgram: 0 \"Init\"",
            "program 0: \"Init\"",
            "program 1: \"Pluck\"",
            "program 2: \"Pad\"",
            "program 3: \"Bass\"",
        }));
    EXPECT_NE(info.output.find("editorRect: top 0 left 0 bottom 180 right 640"), std::string::npos)
        << info.output;
}

TEST_F(ExampleControls, CutoffAndProgramChangesReachTheSound)
{
    // The cutoff ("Cutoff" is parameter 1): the held note's spectrum moves up with it.
    const std::vector<float> dark = heldNote("dark", "0 param 1 0.45\n");
    const std::vector<float> bright = heldNote("bright", "0 param 1 0.8\n");
    ASSERT_EQ(dark.size(), size_t(kControlsRate));
    ASSERT_EQ(bright.size(), size_t(kControlsRate));
    const double darkHz = exampleSpectralCentroid(dark, 22050, 4096);
    const double brightHz = exampleSpectralCentroid(bright, 22050, 4096);
    EXPECT_GT(exampleRms(dark), 0.005) << "the darker note still sounds";
    EXPECT_GT(brightHz, darkHz * 1.5) << darkHz << " Hz against " << brightHz << " Hz";

    // Every program sounds different from every other.
    std::vector<std::vector<float>> programs;
    for (int p = 0; p < 4; ++p)
        programs.push_back(heldNote("program" + std::to_string(p), "0 program " + std::to_string(p) + "\n"));
    for (size_t a = 0; a < programs.size(); ++a)
        for (size_t b = a + 1; b < programs.size(); ++b)
        {
            ASSERT_EQ(programs[a].size(), programs[b].size());
            std::vector<float> difference(programs[a].size());
            for (size_t i = 0; i < difference.size(); ++i)
                difference[i] = programs[a][i] - programs[b][i];
            EXPECT_GT(exampleRms(difference),
                      0.1 * std::max(exampleRms(programs[a]), exampleRms(programs[b])))
                << "programs " << a << " and " << b;
        }
}

TEST_F(ExampleControls, ChunkCarriesChangedValuesIntoASecondInstance)
{
    const std::string script = folder_->file("chunk.changes");
    ASSERT_TRUE(writeText(script, "0 param 1 0.25\n0 param 6 0.9\n"));
    const ToolRun run = host("chunk", "--block 256 --frames 1024 --changes " + ks::test::quoted(script));
    EXPECT_EQ(linesStarting(run.output, {"B final", "chunk same"}), (std::vector<std::string>{
                                                                        "B final param 0 0.1 \"1.00\"",
                                                                        "B final param 1 0.25 \"2.50\"",
                                                                        "B final param 2 0.5 \"5.00\"",
                                                                        "B final param 3 1 \"10.00\"",
                                                                        "B final param 4 0.5 \"5.00\"",
                                                                        "B final param 5 0.33333334 \"3.00\"",
                                                                        "B final param 6 0.9 \"9.00\"",
                                                                        "B final program 0 \"Init\"",
                                                                        "chunk same: yes",
                                                                    }));
}
TEST_F(ExampleControls, AutomationScriptSweepsTheCutoffAndChangesToBassHalfWay)
{
    const std::string script = folder_->file("automation.changes");
    const std::string text = exampleAutomationScript(kControlsRate);
    ASSERT_TRUE(writeText(script, text));
    const std::vector<std::string> lines = linesOf(text);
    ASSERT_GT(lines.size(), 40u) << "a point every 50 ms over the phrase";
    EXPECT_EQ(lines.front(), "0 param 1 0.3500");
    EXPECT_EQ(lines.back(), "154350 param 1 0.8500") << "the sweep ends with the phrase's last message";
    EXPECT_EQ(linesStarting(text, {"77175 program"}), std::vector<std::string>{"77175 program 3"});
    const ToolRun run = host("run", "--block 512 --frames 160000 --changes " + ks::test::quoted(script));
    EXPECT_EQ(linesStarting(run.output, {"final param 1", "final program"}),
              (std::vector<std::string>{"final param 1 0.85 \"8.50\"", "final program 3 \"Bass\""}));
}

TEST_F(ExampleControls, ResonanceAtTheTopRingsWithoutTakingNotesAtTheCutoffPastTwelveDecibels)
{
    // "Resonance" (parameter 5) at the top, "Cutoff" (parameter 1) at three settings on every
    // program: velocity 127 on the note at the cutoff with the two octaves below it (whose harmonics
    // meet the cutoff too), then on the notes a semitone either side. Every sample stays within
    // 4.0 (+12 dBFS).
    const int frames = kControlsRate / 2;
    for (int program = 0; program < 4; ++program)
        for (const int cutoffVolts : {3, 5, 7})
        {
            const std::string row =
                "program" + std::to_string(program) + "-cutoff" + std::to_string(cutoffVolts);
            SCOPED_TRACE(row);
            const int atCutoff = 69 + (cutoffVolts - 5) * 12; // 5 V is A4, 1 V an octave
            std::string events;
            for (const int key : {atCutoff, atCutoff - 12, atCutoff - 24})
                events += exampleKeyLine(0, 0x90, key);
            for (const int key : {atCutoff, atCutoff - 12, atCutoff - 24})
                events += exampleKeyLine(frames / 2, 0x80, key);
            for (const int key : {atCutoff - 1, atCutoff + 1})
                events += exampleKeyLine(frames / 2, 0x90, key);
            const std::string changes = "0 program " + std::to_string(program) +
                                        "\n0 param 5 1\n0 param 1 0." + std::to_string(cutoffVolts) + "\n";
            const double peak = runPeak(row, events, changes, frames);
            EXPECT_GT(peak, 0.01) << "the notes sound";
            EXPECT_LE(peak, 4.0);
        }

    // Every knob at its top but the attack: eight keys whose harmonics (1st to 8th) meet at the cutoff
    // together pass 4.0 before the output's ceiling holds them.
    std::string chord;
    for (const int key : {69, 57, 50, 45, 41, 38, 35, 33})
        chord += exampleKeyLine(0, 0x90, key);
    const double loudest = runPeak(
        "loudest", chord, "0 param 5 1\n0 param 1 0.5\n0 param 0 0\n0 param 6 1\n0 param 3 1\n", frames);
    EXPECT_GT(loudest, 2.0) << "the chord rings";
    EXPECT_LE(loudest, 4.0);

    // Still a resonant filter: on "Init", the note at the cutoff rings well above its level with no
    // resonance.
    const std::string held = "0 90 45 7F\n";
    const double resonant = runPeak("resonant", held, "0 param 5 1\n0 param 1 0.5\n", frames);
    const double plain = runPeak("plain", held, "0 param 5 0\n0 param 1 0.5\n", frames);
    EXPECT_GT(resonant, 2.0 * plain) << resonant << " against " << plain;
}
} // namespace ks::test

namespace ks::test
{
namespace
{
/// Controller 74 ("Sound Brightness"), as "Assign Controller" makes it.
const int32_t kExampleCc74 = automationCode(AutomationKind::CC, 74);

enum class ChunkComes
{
    beforeResume,       // --load-chunk
    whilePlaying,       // a change script's chunk, from the host's control thread
    whilePlayingOnAudio // the same from its audio thread
};

struct ExampleChunkRow
{
    const char* name;
    int32_t code;       // the Cutoff's controller in the chunk set
    ChunkComes comes;
    bool overCc74;      // a chunk giving the Cutoff CC 74 was set before resume
    bool closes;        // CC 74 = 0 then closes the filter
};
} // namespace

TEST_F(ExampleControls, AControllerAChunkGivesDrivesItsKnobSetBeforeOrWhileThePlugInPlays)
{
    // The Cutoff given CC 74 by the host's chunk (a bank's or a program's), set before resume or
    // while the plug-in plays, from the host's control thread or its audio thread; then CC 74 = 0
    // and a note: the filter closes. A chunk giving no controller set over it hands the knob back;
    // one giving -2 waits for the next controller and learns it, CC 74 = 0 included.
    const int32_t cutoff = exampleParameterHandle(u"Cutoff");
    const std::string events = folder_->file("cc74.events");
    ASSERT_TRUE(writeText(events, "6615 B0 4A 00\n8820 90 2D 7F\n30000 80 2D 40\n"));
    const ExampleChunkRow rows[] = {
        {"CC 74 set before resume", kExampleCc74, ChunkComes::beforeResume, false, true},
        {"CC 74 set while playing", kExampleCc74, ChunkComes::whilePlaying, false, true},
        {"CC 74 set while playing, audio thread", kExampleCc74, ChunkComes::whilePlayingOnAudio, false, true},
        {"none set over CC 74 while playing", kAutomationNone, ChunkComes::whilePlaying, true, false},
        {"none set over CC 74 while playing, audio thread", kAutomationNone, ChunkComes::whilePlayingOnAudio,
         true, false},
        {"learn set while playing", kAutomationLearn, ChunkComes::whilePlaying, false, true},
        {"learn set while playing, audio thread", kAutomationLearn, ChunkComes::whilePlayingOnAudio, false, true},
    };
    for (const bool preset : {false, true})
    {
        SCOPED_TRACE(preset ? "a program's chunk" : "a bank's chunk");
        const std::string mode = preset ? " --preset" : "";
        const std::string own = folder_->file("own.chunk"), cc74 = folder_->file("given-cc74.chunk");
        host("run", "--frames 512" + mode + " --save-chunk " + quoted(own));
        const std::vector<uint8_t> ownChunk = readBytes(own);
        ASSERT_FALSE(ownChunk.empty());
        ASSERT_TRUE(writeBytes(cc74, chunkWithControllers(ownChunk, kExampleCc74, cutoff)));
        const std::string plain = folder_->file("plain.wav");
        host("run", "--frames 44100" + mode + " --events " + quoted(events) + " --out " + quoted(plain));
        const double open = wavPeak(plain);
        ASSERT_GT(open, 0.1) << "the note sounds through the open filter";
        for (const ExampleChunkRow& row : rows)
        {
            SCOPED_TRACE(row.name);
            const std::vector<uint8_t> given = chunkWithControllers(ownChunk, row.code, cutoff);
            const std::string chunk = folder_->file("given.chunk"), changes = folder_->file("given.changes"),
                              after = folder_->file("after.chunk"), wav = folder_->file("given.wav");
            ASSERT_TRUE(writeBytes(chunk, given));
            std::string options = "--frames 44100" + mode + " --events " + quoted(events) + " --save-chunk " +
                                  quoted(after) + " --out " + quoted(wav) + " --verbose";
            if (row.overCc74) options += " --load-chunk " + quoted(cc74);
            if (row.comes == ChunkComes::beforeResume)
                options += " --load-chunk " + quoted(chunk);
            else
            {
                ASSERT_TRUE(writeText(changes, "2048 chunk " + chunk + "\n"));
                options += " --changes " + quoted(changes);
                if (row.comes == ChunkComes::whilePlayingOnAudio) options += " --changes-on-audio";
            }
            const ToolRun run = host("run", options);
            if (row.comes != ChunkComes::beforeResume)
            {
                const std::string thread = row.comes == ChunkComes::whilePlaying ? " control" : " audio";
                EXPECT_EQ(linesStarting(run.output, {"host set 2048 chunk"}),
                          std::vector<std::string>{"host set 2048 chunk " + std::to_string(given.size()) +
                                                   " bytes: 1" + thread})
                    << run.output;
            }
            const double peak = wavPeak(wav);
            if (row.closes)
            {
                EXPECT_LT(peak, open / 10) << "CC 74 = 0 closes the filter: " << peak << " against " << open;
            }
            else
            {
                EXPECT_GT(peak, open / 2) << "CC 74 no longer drives the cutoff: " << peak << " against " << open;
            }
            // What is saved is what plays (a code learnt reaches the saved chunk later, on the
            // plug-in's tick).
            if (row.code != kAutomationLearn)
            {
                EXPECT_EQ(chunkControllers(readBytes(after)), chunkControllers(given));
            }
        }
    }
}

TEST_F(ExampleControls, AChunkSetOnTheAudioThreadWhileAControllerMovesTheCutoffLeavesTheReportsToOtherThreads)
{
    // The host's audio thread sets a chunk giving the Cutoff controller 74 every 100 ms while that
    // controller moves the knob every 10 ms, and the host takes 5 ms to answer each automate and display
    // update: what the plug-in tells the host (the knob's automation, the display updates the chunks
    // ask for) reaches it from other threads, never from the audio thread, which so never waits on it.
    const std::string own = folder_->file("audio-own.chunk"), cc74 = folder_->file("audio-cc74.chunk");
    host("run", "--frames 512 --save-chunk " + quoted(own));
    ASSERT_TRUE(writeBytes(
        cc74, chunkWithControllers(readBytes(own), kExampleCc74, exampleParameterHandle(u"Cutoff"))));
    const std::string events = folder_->file("sweep.events"), changes = folder_->file("audio.changes");
    ASSERT_TRUE(writeText(events, controllerSweepEvents(74, 441, 300)));
    std::string chunks;
    for (int at = 2048; at < 3 * kControlsRate; at += kControlsRate / 10)
        chunks += std::to_string(at) + " chunk " + cc74 + "\n";
    ASSERT_TRUE(writeText(changes, chunks));
    const ToolRun run =
        host("run", "--real-time --frames " + std::to_string(3 * kControlsRate) + " --load-chunk " +
                        quoted(cc74) + " --events " + quoted(events) + " --changes " + quoted(changes) +
                        " --changes-on-audio --slow-answers 5 --verbose");
    const std::vector<std::string> sets = linesStarting(run.output, {"host set "});
    ASSERT_EQ(sets.size(), 30u) << run.output;
    for (const std::string& set : sets)
        EXPECT_TRUE(set.ends_with(" bytes: 1 audio")) << set;
    std::vector<std::string> fromAudio;
    for (const std::string& line : linesStarting(
             run.output, {"automate ", "updateDisplay", "beginEdit ", "endEdit ", "ioChanged", "wantMidi "}))
        if (line.ends_with(" audio")) fromAudio.push_back(line);
    EXPECT_EQ(fromAudio, std::vector<std::string>{}) << run.output;
    // How many automates tell the knob's moves is the machine's pace: one not yet sent takes the newest value.
    EXPECT_FALSE(linesStarting(run.output, {"automate 1 "}).empty()) << "the controller moved the knob\n"
                                                                     << run.output;
    EXPECT_FALSE(linesStarting(run.output, {"updateDisplay"}).empty()) << run.output;
}

TEST_F(ExampleControls, HostChangesBeyondWhatWaitsForTheEngineAreLostWithAWord)
{
    // The host's audio thread, before one block, switches between two programs and sets the Cutoff
    // in each, again and again: every value set in one program that the next, made in the other,
    // replaces before the engine reads it still goes there by itself, as long as no more changes
    // wait for the engine than it takes at once (1,024). Beyond that they are lost, and the user is
    // told once.
    const std::string cutoff = std::to_string(exampleHostIndex(u"Cutoff"));
    const std::string lost =
        "Parameter changes from the host were lost: more than 1024 waited for the engine at once";
    for (const int times : {1000, 1100})
    {
        SCOPED_TRACE(std::to_string(times) + " times");
        std::string changes;
        for (int i = 0; i < times; ++i)
            changes += "4096 audio program " + std::to_string(i % 2) + "\n4096 audio param " + cutoff + " " +
                       (i % 2 ? "0.25" : "0.75") + "\n";
        const std::string script = folder_->file("flood-of-changes.changes");
        ASSERT_TRUE(writeText(script, changes));
        const ToolRun run = host("run", "--frames 16384 --verbose --changes " + quoted(script));
        size_t told = 0;
        for (size_t at = run.output.find(lost); at != std::string::npos; at = run.output.find(lost, at + 1))
            ++told;
        EXPECT_EQ(told, times > 1024 ? 1u : 0u) << run.output;
    }
}

TEST_F(ExampleControls, AMidiProgramChangeGivesWhatTheHostsProgramChangeGives)
{
    // Program change 3 from the keyboard, then a note: the host reads program 3, "Bass", with its
    // values, and hears what setting program 3 itself gives. The run waits at 0.1 s until the
    // plug-in has told the host to read its display again (the change reached the editor's side).
    const std::string midi = folder_->file("midi-program.wav"), hosts = folder_->file("host-program.wav");
    const std::string keyboard = folder_->file("program.events"), note = folder_->file("note.events");
    const std::string waits = folder_->file("program-wait.changes"), sets = folder_->file("program-set.changes");
    ASSERT_TRUE(writeText(keyboard, "0 C0 03\n8820 90 2D 7F\n30000 80 2D 40\n"));
    ASSERT_TRUE(writeText(note, "8820 90 2D 7F\n30000 80 2D 40\n"));
    ASSERT_TRUE(writeText(waits, "4410 wait updateDisplay 1\n"));
    ASSERT_TRUE(writeText(sets, "0 program 3\n"));
    const std::string common = "--frames 44100 --verbose --out ";
    const ToolRun byMidi = host("run", common + quoted(midi) + " --events " + quoted(keyboard) + " --changes " +
                                           quoted(waits));
    const ToolRun byHost =
        host("run", common + quoted(hosts) + " --events " + quoted(note) + " --changes " + quoted(sets));
    EXPECT_EQ(linesStarting(byMidi.output, {"host wait"}),
              std::vector<std::string>{"host wait 4410 updateDisplay 1 control"})
        << byMidi.output;
    const std::vector<std::string> finals = linesStarting(byHost.output, {"final"});
    ASSERT_EQ(finals.size(), 8u) << byHost.output;
    EXPECT_EQ(finals.back(), "final program 3 \"Bass\"");
    EXPECT_EQ(linesStarting(byMidi.output, {"final"}), finals);
    EXPECT_TRUE(readBytes(midi) == readBytes(hosts)) << "the note sounds as program 3 set by the host";
}
} // namespace ks::test

namespace ks::test
{
namespace
{
/// How a chunk giving the Cutoff a controller reaches the example.
enum class ExampleChunkWay
{
    beforeResume,          // --load-chunk
    whilePlayingSuspended, // set at 2048 while playing, then the host suspends and resumes at 4096
};

struct ExampleOwnResetRow
{
    const char* name;
    int32_t code;    // the Cutoff's controller in the chunk
    int32_t control; // the one-side control: the controller the same run gives it instead
    ExampleChunkWay way;
    const char* events; // the musician's
    bool closes;        // the filter closes (else the note sounds through the open filter)
};
} // namespace

TEST_F(ExampleControls, WhatThePlugInSendsItselfTeachesNoKnobAndMovesNone)
{
    // The example's own All Notes Off at resume (and at the resume of a suspend) is no controller
    // of the musician's. The Cutoff waiting to learn (-2) learns CC 11 = 0 when it comes, and sounds
    // as the Cutoff given CC 11 beforehand; the Cutoff given CC 123 keeps its value, and sounds as
    // the Cutoff given none.
    const int32_t cutoff = exampleParameterHandle(u"Cutoff");
    const int32_t cc11 = automationCode(AutomationKind::CC, 11),
                  cc123 = automationCode(AutomationKind::CC, 123);
    const char* learnt = "6615 B0 0B 00\n8820 90 2D 7F\n30000 80 2D 40\n";
    const char* note = "8820 90 2D 7F\n30000 80 2D 40\n";
    const ExampleOwnResetRow rows[] = {
        {"waiting to learn, set before resume", kAutomationLearn, cc11, ExampleChunkWay::beforeResume, learnt,
         true},
        {"waiting to learn across a suspend", kAutomationLearn, cc11, ExampleChunkWay::whilePlayingSuspended,
         learnt, true},
        {"given CC 123, set before resume", cc123, kAutomationNone, ExampleChunkWay::beforeResume, note,
         false},
        {"given CC 123 across a suspend", cc123, kAutomationNone, ExampleChunkWay::whilePlayingSuspended,
         note, false},
    };
    const std::string own = folder_->file("reset-own.chunk"), plain = folder_->file("reset-plain.wav");
    host("run", "--frames 512 --save-chunk " + quoted(own));
    const std::vector<uint8_t> ownChunk = readBytes(own);
    ASSERT_FALSE(ownChunk.empty());
    const std::string noteEvents = folder_->file("reset-note.events");
    ASSERT_TRUE(writeText(noteEvents, note));
    host("run", "--frames 44100 --events " + quoted(noteEvents) + " --out " + quoted(plain));
    const double open = wavPeak(plain);
    ASSERT_GT(open, 0.1) << "the note sounds through the open filter";
    for (const ExampleOwnResetRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string events = folder_->file("reset.events");
        ASSERT_TRUE(writeText(events, row.events));
        std::vector<std::vector<uint8_t>> sounds;
        for (const int32_t code : {row.code, row.control})
        {
            const std::string chunk = folder_->file("reset.chunk"), wav = folder_->file("reset.wav");
            ASSERT_TRUE(writeBytes(chunk, chunkWithControllers(ownChunk, code, cutoff)));
            std::string options = "--frames 44100 --events " + quoted(events) + " --out " + quoted(wav);
            if (row.way == ExampleChunkWay::beforeResume)
                options += " --load-chunk " + quoted(chunk);
            else
            {
                const std::string changes = folder_->file("reset.changes");
                ASSERT_TRUE(writeText(changes, "2048 chunk " + chunk + "\n4096 suspend\n"));
                options += " --changes " + quoted(changes);
            }
            host("run", options);
            sounds.push_back(readBytes(wav));
            const double peak = wavPeak(wav);
            if (row.closes)
            {
                EXPECT_LT(peak, open / 10) << "CC 11 = 0 closes the filter: " << peak << " against " << open;
            }
            else
            {
                EXPECT_GT(peak, open / 2) << "the filter stays open: " << peak << " against " << open;
            }
        }
        EXPECT_TRUE(sounds[0] == sounds[1])
            << "it sounds otherwise than the Cutoff given the control's controller";
    }
}

TEST_F(ExampleControls, ControllersAndProgramChangesOnEveryChannelActAsOnTheFirst)
{
    // The example's patch manager takes "All" channels. On channels 5 and 16 as on channel 1: CC 74
    // = 0 closes the filter of the Cutoff given CC 74 (a chunk set before resume), and a change to
    // program 3 sounds as the host's own change, the host then reading program 3 and its values.
    const int32_t cutoff = exampleParameterHandle(u"Cutoff");
    const std::string own = folder_->file("channels-own.chunk"), cc74 = folder_->file("channels-cc74.chunk");
    host("run", "--frames 512 --save-chunk " + quoted(own));
    ASSERT_TRUE(writeBytes(cc74, chunkWithControllers(readBytes(own), kExampleCc74, cutoff)));
    const std::string sets = folder_->file("channels-set.changes"),
                      waits = folder_->file("channels-wait.changes");
    ASSERT_TRUE(writeText(sets, "0 program 3\n"));
    ASSERT_TRUE(writeText(waits, "4410 wait updateDisplay 1\n"));
    std::vector<uint8_t> firstClosed;
    for (const int channel : {0, 4, 15})
    {
        SCOPED_TRACE("channel " + std::to_string(channel + 1));
        char text[128];
        const std::string note = folder_->file("channels-note.events"),
                          keys = folder_->file("channels.events");
        const std::string wav = folder_->file("channels.wav"), byHost = folder_->file("channels-host.wav");
        std::snprintf(text, sizeof text, "8820 9%X 2D 7F\n30000 8%X 2D 40\n", channel, channel);
        ASSERT_TRUE(writeText(note, text));
        const ToolRun hosts = host("run", "--frames 44100 --verbose --events " + quoted(note) +
                                              " --changes " + quoted(sets) + " --out " + quoted(byHost));
        const double open = wavPeak(byHost);
        ASSERT_GT(open, 0.1) << "the note sounds";

        std::snprintf(text, sizeof text, "6615 B%X 4A 00\n8820 9%X 2D 7F\n30000 8%X 2D 40\n", channel,
                      channel, channel);
        ASSERT_TRUE(writeText(keys, text));
        host("run", "--frames 44100 --events " + quoted(keys) + " --load-chunk " + quoted(cc74) + " --out " +
                        quoted(wav));
        EXPECT_LT(wavPeak(wav), open / 10) << "CC 74 = 0 closes the filter";
        if (channel == 0)
            firstClosed = readBytes(wav);
        else
            EXPECT_TRUE(readBytes(wav) == firstClosed) << "it sounds otherwise than on channel 1";

        std::snprintf(text, sizeof text, "0 C%X 03\n8820 9%X 2D 7F\n30000 8%X 2D 40\n", channel, channel,
                      channel);
        ASSERT_TRUE(writeText(keys, text));
        host("run", "--frames 44100 --events " + quoted(keys) + " --out " + quoted(wav));
        // Checked before the host waits for what the change tells it: a change never made tells it nothing.
        ASSERT_TRUE(readBytes(wav) == readBytes(byHost)) << "the note sounds as program 3 set by the host";
        const ToolRun byMidi = host("run", "--frames 44100 --verbose --events " + quoted(keys) +
                                               " --changes " + quoted(waits) + " --out " + quoted(wav));
        const std::vector<std::string> finals = linesStarting(hosts.output, {"final"});
        ASSERT_EQ(finals.size(), 8u) << hosts.output;
        EXPECT_EQ(finals.back(), "final program 3 \"Bass\"");
        EXPECT_EQ(linesStarting(byMidi.output, {"final"}), finals);
    }
}
} // namespace ks::test
