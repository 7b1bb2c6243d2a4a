// The example as a host shows it: exported into the real plug-in library and driven by the
// command-line host, it lists its controls and programs, a host change of the cutoff or of the
// program reaches the sound, and its chunk carries changed values into a second instance.

#include "platform/sys/WavFile.h"
#include "support/ExampleDesign.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ks::test
{
constexpr int kControlsRate = 44100;

/// The example exported once for the whole suite.
class ExampleControls : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder_ = std::make_unique<TempFolder>();
        plugin_ = folder_->file("Example.so");
        std::filesystem::copy_file(KS_PLUGIN_PATH, folder_->file("plain.so"));
        if (!writeBytes(folder_->file("example.ksd"), writeExampleDesign()))
        {
            exportOutput_ = "cannot write the design";
            return;
        }
        const ToolRun exported = runPluginTool(
            std::string(KS_KSEXPORT_PATH) + " " + ks::test::quoted(folder_->file("plain.so")) + " " +
            ks::test::quoted(folder_->file("example.ksd")) + " " + ks::test::quoted(plugin_));
        exported_ = exported.status == 0;
        exportOutput_ = exported.output;
    }
    static void TearDownTestSuite() { folder_.reset(); }

    void SetUp() override { ASSERT_TRUE(exported_) << exportOutput_; }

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
        WavAudio audio;
        std::string error;
        if (!readWavFile(wav, audio, error)) return -1.0;
        double peak = 0.0;
        for (float v : audio.samples)
            peak = std::max(peak, std::fabs(double(v)));
        return peak;
    }

    static std::unique_ptr<TempFolder> folder_;
    static std::string plugin_;
    static bool exported_;
    static std::string exportOutput_;
};

std::unique_ptr<TempFolder> ExampleControls::folder_;
std::string ExampleControls::plugin_;
bool ExampleControls::exported_ = false;
std::string ExampleControls::exportOutput_;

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
