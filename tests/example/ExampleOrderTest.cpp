// The last change wins whichever side makes it: the example exported into the plug-in and played
// live by the command-line host, with programs and parameters set from its audio thread and its
// control thread and sent by MIDI, in the mixes and orders hosts meet. Once the plug-in has settled
// each run is compared with the same changes made from one thread: getProgram, every getParameter
// and its display, the chunk saved after (byte for byte) and what the engine plays agree, within each
// run what the host reads is what sounds, and where the render shows it the audio after the last
// change is the same.

#include "EventScripts.h"
#include "ExampleExport.h"
#include "patch/AutomationCode.h"
#include "platform/sys/WavFile.h"
#include "support/ChunkLandmarks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ks::test
{
namespace
{
constexpr int kOrderFrames = 22050;
/// The rest of a run's render from which it is compared with another's; none: not compared.
constexpr int kOrderNoRender = -1;

/// What a settled run left: its transcript, its chunk (a bank's, or with --preset a program's), the
/// program's chunk saved after it, and its render (interleaved).
struct OrderRun
{
    bool settled = false; ///< the run ended well, the plug-in settled
    std::string transcript;
    std::vector<uint8_t> chunk;
    std::vector<uint8_t> preset;
    std::vector<float> render;
};

/// The numbers of the transcript's lines "HEAD INDEX VALUE ..." by index.
std::map<int, double> orderValues(const std::string& transcript, const std::string& head)
{
    std::map<int, double> values;
    for (const std::string& line : linesStarting(transcript, {head}))
    {
        int index = 0;
        double value = 0.0;
        if (std::sscanf(line.c_str() + head.size(), "%d %lf", &index, &value) == 2) values[index] = value;
    }
    return values;
}

/// Within one run: the program getProgram names is the one the engine plays, and every getParameter
/// exactly what it plays.
void expectHostHearsWhatSounds(const OrderRun& run, const char* which)
{
    SCOPED_TRACE(which);
    const std::vector<std::string> finalProgram = linesStarting(run.transcript, {"final program "});
    const std::vector<std::string> soundProgram = linesStarting(run.transcript, {"sound program "});
    ASSERT_EQ(finalProgram.size(), 1u) << run.transcript;
    ASSERT_EQ(soundProgram.size(), 1u) << run.transcript;
    EXPECT_EQ(finalProgram[0].rfind("final program " + soundProgram[0].substr(14) + " ", 0), 0u)
        << finalProgram[0] << " against " << soundProgram[0];
    const std::map<int, double> host = orderValues(run.transcript, "final param ");
    const std::map<int, double> sound = orderValues(run.transcript, "sound param ");
    ASSERT_EQ(host.size(), 7u) << run.transcript;
    ASSERT_EQ(sound.size(), host.size()) << run.transcript;
    for (const auto& [index, value] : host)
        EXPECT_EQ(value, sound.at(index)) << "parameter " << index;
}

/// The transcript of `run` gives each of the final `lines` once.
void expectFinalLines(const OrderRun& run, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        EXPECT_EQ(linesStarting(run.transcript, {line}), std::vector<std::string>{line}) << run.transcript;
}

/// Two renders are the same from frame `from` on.
void expectRendersAgree(const OrderRun& a, const OrderRun& b, int from)
{
    ASSERT_EQ(a.render.size(), b.render.size());
    size_t differing = 0, first = 0;
    for (size_t i = size_t(from) * 2; i < a.render.size(); ++i)
        if (a.render[i] != b.render[i] && differing++ == 0) first = i / 2;
    EXPECT_EQ(differing, 0u) << "the renders differ from frame " << first;
}

/// A mixed run against its one-side control: the host's view, the chunk and the sound agree, and the
/// renders from `renderFrom` on.
void expectRunsAgree(const OrderRun& mixed, const OrderRun& control, int renderFrom)
{
    if (!mixed.settled || !control.settled) return; // said where they ran
    expectHostHearsWhatSounds(mixed, "the mixed run");
    expectHostHearsWhatSounds(control, "the one-side control");
    EXPECT_EQ(linesStarting(mixed.transcript, {"final "}), linesStarting(control.transcript, {"final "}));
    EXPECT_EQ(linesStarting(mixed.transcript, {"sound "}), linesStarting(control.transcript, {"sound "}));
    EXPECT_FALSE(mixed.chunk.empty());
    EXPECT_TRUE(mixed.chunk == control.chunk) << "the chunks saved after differ";
    EXPECT_FALSE(mixed.preset.empty());
    EXPECT_TRUE(mixed.preset == control.preset) << "the program's chunks saved after differ";
    if (renderFrom != kOrderNoRender) expectRendersAgree(mixed, control, renderFrom);
}

/// `script` with every change made from the thread `to` (" audio ", " control ") in place of `from`.
std::string onOneThread(std::string script, const std::string& from, const std::string& to)
{
    for (size_t at = script.find(from); at != std::string::npos; at = script.find(from, at + to.size()))
        script.replace(at, from.size(), to);
    return script;
}

/// `script` with every change made from the audio thread: the one-side control.
std::string onTheAudioThread(const std::string& script)
{
    return onOneThread(script, " control ", " audio ");
}

/// The host's index of the example's control titled `title`, and a blank.
std::string orderIndex(const char16_t* title)
{
    return std::to_string(exampleHostIndex(title)) + " ";
}
} // namespace

/// The example exported once for the whole suite.
class LastChangeWins : public ExportedExampleSuite<LastChangeWins>
{
protected:
    /// A live run (blocks of 512 when their time comes) of the scripts, settled after its last block,
    /// its chunk saved then.
    static OrderRun play(const std::string& name, const std::string& events, const std::string& changes,
                         const std::string& options = "")
    {
        return run(name, events, changes, "--real-time " + options);
    }

    /// The same as an offline render: every block as soon as the one before it is done, so that
    /// seconds of the run pass within one tick of the plug-in's.
    static OrderRun render(const std::string& name, const std::string& events, const std::string& changes,
                           const std::string& options = "")
    {
        return run(name, events, changes, options);
    }

    static OrderRun run(const std::string& name, const std::string& events, const std::string& changes,
                        const std::string& options)
    {
        OrderRun run;
        const std::string chunk = folder_->file(name + ".chunk"), wav = folder_->file(name + ".wav");
        const std::string preset = folder_->file(name + ".preset");
        const std::string scripts = scriptOptions(name, events, changes);
        // The options come last: a rate or block size given there is the run's.
        const ToolRun played = runPluginTool(
            std::string(KS_KSHOST_PATH) + " run --settle --verbose --rate 44100 --block 512 --frames " +
            std::to_string(kOrderFrames) + " " + scripts + " --save-chunk " + ks::test::quoted(chunk) +
            " --save-preset " + ks::test::quoted(preset) + " --out " + ks::test::quoted(wav) + " " + options +
            " " + ks::test::quoted(plugin_));
        EXPECT_EQ(played.status, 0) << played.output;
        run.settled = played.status == 0;
        run.transcript = played.output;
        run.chunk = readBytes(chunk);
        run.preset = readBytes(preset);
        WavAudio audio;
        std::string error;
        if (readWavFile(wav, audio, error)) run.render = audio.samples;
        return run;
    }

    /// An offline render of `changes` (NAME) against one of `reference` (NAME-reference), of the same
    /// events and options: the first gives the final `line`, and the two agree (expectRunsAgree, the
    /// renders from `renderFrom`). The first.
    static OrderRun renderAgainst(const std::string& name, const std::string& events,
                                  const std::string& changes, const std::string& reference,
                                  const std::string& options, const std::string& line, int renderFrom)
    {
        OrderRun run = render(name, events, changes, options);
        expectFinalLines(run, {line});
        expectRunsAgree(run, render(name + "-reference", events, reference, options), renderFrom);
        return run;
    }

    /// The chunks the example gives before anything changed (a bank's, and a program's of `program`).
    static void ownChunks(std::vector<uint8_t>& bank, std::vector<uint8_t>& preset, int program = 0)
    {
        const std::string changes = folder_->file("own.changes"), own = folder_->file("own.chunk"),
                          program_ = folder_->file("own.preset");
        EXPECT_TRUE(writeText(changes, "0 program " + std::to_string(program) + "\n"));
        const ToolRun run =
            runPluginTool(std::string(KS_KSHOST_PATH) + " run --frames 512 --changes " +
                          ks::test::quoted(changes) + " --save-chunk " + ks::test::quoted(own) +
                          " --save-preset " + ks::test::quoted(program_) + " " + ks::test::quoted(plugin_));
        EXPECT_EQ(run.status, 0) << run.output;
        bank = readBytes(own);
        preset = readBytes(program_);
    }

    /// `bytes` written into the suite's folder as `name`; the file's path.
    static std::string chunkFile(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string file = folder_->file(name);
        EXPECT_TRUE(writeBytes(file, bytes));
        return file;
    }

    /// The chunk the example gives before anything changed, with its Cutoff given `code`.
    static std::string chunkGivingTheCutoff(int32_t code)
    {
        const std::string own = folder_->file("own.chunk"), given = folder_->file("given.chunk");
        const ToolRun run = runPluginTool(std::string(KS_KSHOST_PATH) + " run --frames 512 --save-chunk " +
                                          ks::test::quoted(own) + " " + ks::test::quoted(plugin_));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(
            writeBytes(given, chunkWithControllers(readBytes(own), code, exampleParameterHandle(u"Cutoff"))));
        return given;
    }
};

namespace
{
struct OrderRow
{
    std::string name;
    std::string events;
    std::string changes; // the one-side control makes them all from the audio thread
    std::string options;
    std::string expected; // a final line both runs must give
    int renderFrom;
};
} // namespace

TEST_F(LastChangeWins, ProgramsAndParametersFromTheHostsThreadsAndMidi)
{
    // A note held from the start; programs "Init", "Pluck", "Pad", "Bass" are 0 to 3.
    const std::string note = "0 90 2D 64\n";
    const std::string level = orderIndex(u"Output Level"), cutoff = orderIndex(u"Cutoff");
    std::vector<OrderRow> rows = {
        {"program 2 on the audio thread, 1 from the control thread 1,000 frames later, then the Cutoff", note,
         "4096 audio program 2\n5096 control program 1\n15000 control param " + cutoff +
             "0.3\n15000 control read param " + cutoff + "\n",
         "", "final param " + cutoff + "0.3 \"3.00\"", kOrderNoRender},
        {"a MIDI program change to 2, then program 1 from the control thread 5 ms later (program chunk)",
         note + "4500 C0 02\n", "4720 control program 1\n", "--preset", "final program 1 \"Pluck\"",
         kOrderNoRender},
        {"program 1 from the control thread, then 2 on the audio thread, before one block", note,
         "4096 control program 1\n4096 audio program 2\n", "", "final program 2 \"Pad\"", 8192},
    };
    // Output Level 0.5 from one thread, then 0.9 from the other, 1,000 frames later or before the
    // same block: 0.9 wins. The render shows it where the audio thread's change comes last.
    for (const bool audioFirst : {true, false})
        for (const bool oneBlock : {false, true})
        {
            const std::string first = audioFirst ? "audio" : "control",
                              second = audioFirst ? "control" : "audio";
            rows.push_back({"Output Level 0.5 from the " + first + " thread, then 0.9 from the " + second +
                                (oneBlock ? " thread, before one block" : " thread 1,000 frames later"),
                            note,
                            "4096 " + first + " param " + level + "0.5\n" + (oneBlock ? "4096 " : "5096 ") +
                                second + " param " + level + "0.9\n",
                            "", "final param " + level + "0.9 \"9.00\"", audioFirst ? kOrderNoRender : 8192});
        }
    int number = 0;
    for (const OrderRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string name = "row" + std::to_string(++number);
        const OrderRun mixed = play(name, row.events, row.changes, row.options);
        const OrderRun control =
            play(name + "-control", row.events, onTheAudioThread(row.changes), row.options);
        expectFinalLines(mixed, {row.expected});
        expectRunsAgree(mixed, control, row.renderFrom);
    }
}

namespace
{
/// The float a chunk holds for parameter `handle` in its `index`th program (0 in a program's chunk).
float chunkValue(const std::vector<uint8_t>& chunk, int32_t handle, size_t index)
{
    for (const ChunkLandmarks::Entry& e : chunkLandmarks(chunk).entries)
        if (e.handle == handle && index < e.values.size())
        {
            const uint8_t* p = chunk.data() + e.values[index];
            const uint32_t bits =
                uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            float value = 0.0f;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
    ADD_FAILURE() << "no value " << index << " of parameter " << handle << " in the chunk";
    return -1.0f;
}

/// The controller codes a chunk gives each parameter, by handle.
std::map<int32_t, int32_t> chunkCodes(const std::vector<uint8_t>& chunk)
{
    std::map<int32_t, int32_t> codes;
    const std::vector<int32_t> each = chunkControllers(chunk);
    const ChunkLandmarks marks = chunkLandmarks(chunk);
    size_t k = 0;
    for (const ChunkLandmarks::Entry& e : marks.entries)
        if (e.automation != ChunkLandmarks::kNoController && k < each.size()) codes[e.handle] = each[k++];
    return codes;
}

struct ProgramEditRow
{
    std::string name;
    std::string events;
    std::string changes; // the one-side control makes them all from the audio thread
    std::string options;
    std::vector<std::string> expected;        // final lines both runs must give
    bool controlFromTheControlThread = false; // the one-side control makes them on the control thread
};
} // namespace

TEST_F(LastChangeWins, AnEditGoesIntoTheProgramCurrentWhenItIsMadeWhicheverSideMadeItCurrent)
{
    // At 48 kHz in blocks of 256 (the host's calls between blocks, each on the thread its line names),
    // a note held from the start. Programs "Init", "Pluck", "Pad", "Bass" are 0 to 3; the example's
    // Output Level is 10, 10, 9 and 10 in them.
    const std::string note = "0 90 2D 64\n";
    const std::string level = orderIndex(u"Output Level");
    const int32_t levelHandle = exampleParameterHandle(u"Output Level");
    const std::string options = "--rate 48000 --block 256 --frames 24000";
    std::vector<uint8_t> bank, pluck;
    ownChunks(bank, pluck, 1);
    const std::string preset = chunkFile("pluck.preset", pluck);
    // The host's program change and the edit before one block too: the engine has not even taken the
    // program change when the edit is made.
    const std::string edit = "control param " + level + "0.37\n";
    const std::string presetSet = "control chunk program " + preset + "\n";
    const std::vector<std::string> atLevel = {"final param " + level + "0.37 \"3.70\"",
                                              "final program 2 \"Pad\""};
    const std::vector<std::string> asPluck = {"final param " + level + "1 \"10.00\"",
                                              "final program 2 \"Pluck\""};
    const std::vector<ProgramEditRow> rows = {
        {"program 2 on the audio thread at 4,000, Output Level 0.37 from the control thread 96 frames later",
         note, "4000 audio program 2\n4096 " + edit, options, atLevel},
        {"program 2 on the audio thread, then Output Level 0.37 from the control thread, before one block",
         note, "4000 audio program 2\n4000 " + edit, options, atLevel},
        {"a MIDI program change to 2 at 4,000, Output Level 0.37 from the control thread 96 frames later",
         note + "4000 C0 02\n", "4096 " + edit, options, atLevel},
        {"program 2 on the audio thread at 4,000, Pluck's program chunk from the control thread 16 ms later",
         note, "4000 audio program 2\n4768 " + presetSet, options, asPluck},
        {"a MIDI program change to 2 at 4,000, Pluck's program chunk from the control thread 16 ms later",
         note + "4000 C0 02\n", "4768 " + presetSet, options, asPluck},
        {"program 2 on the audio thread, Pluck's program chunk from the control thread, before one block",
         note, "4000 audio program 2\n4000 " + presetSet, options, asPluck},
        // All on the audio thread, against all on the control thread: the first value stays Init's.
        {"Output Level 0.5, program 2, Output Level 0.37, all on the audio thread before one block", note,
         "4000 audio param " + level + "0.5\n4000 audio program 2\n4000 audio param " + level + "0.37\n",
         options, atLevel, true},
    };
    int number = 0;
    for (const ProgramEditRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string name = "edit" + std::to_string(++number);
        const OrderRun mixed = play(name, row.events, row.changes, row.options);
        const std::string oneSide = row.controlFromTheControlThread
                                        ? onOneThread(row.changes, " audio ", " control ")
                                        : onTheAudioThread(row.changes);
        const OrderRun control = play(name + "-control", row.events, oneSide, row.options);
        expectFinalLines(mixed, row.expected);
        expectRunsAgree(mixed, control, kOrderNoRender);
        if (mixed.chunk.empty() || mixed.preset.empty()) continue;
        // No other program changed: every value of Init, Pluck and Bass is the example's (but Init's
        // Output Level where the row set it there), whatever the row did to Pad.
        for (size_t p : {size_t(0), size_t(1), size_t(3)})
            for (const ChunkLandmarks::Entry& e : chunkLandmarks(bank).entries)
            {
                const bool setInInit = row.controlFromTheControlThread && p == 0 && e.handle == levelHandle;
                EXPECT_EQ(chunkValue(mixed.chunk, e.handle, p),
                          setInInit ? 5.0f : chunkValue(bank, e.handle, p))
                    << "program " << p << ", parameter " << e.handle;
            }
        EXPECT_EQ(chunkValue(mixed.chunk, levelHandle, 2), chunkValue(mixed.preset, levelHandle, 0));
    }
}

TEST_F(LastChangeWins, ALearnALaterChunkClearsStaysClearedAndTheControllerItGivesDrivesItsKnob)
{
    // Within one block at 48 kHz (256 frames): program 1, three banks' chunks (the last with Output
    // Level waiting to learn), two programs' chunks (the second set on the audio thread) giving Output
    // Level no controller and Release CC 76, and Output Level 0.37. Within one tick CC 76 moves, and
    // once more later: it moves Release and teaches Output Level nothing.
    const int32_t levelHandle = exampleParameterHandle(u"Output Level");
    const int32_t releaseHandle = exampleParameterHandle(u"Release");
    const std::string level = orderIndex(u"Output Level"), release = orderIndex(u"Release");
    std::vector<uint8_t> bank, preset;
    ownChunks(bank, preset);
    const int32_t cc76 = automationCode(AutomationKind::CC, 76);
    const std::string plain = chunkFile("plain.bank", bank);
    const std::string none = chunkFile("none.bank", chunkWithControllers(bank, kAutomationNone));
    const std::string learn =
        chunkFile("learn.bank", chunkWithControllers(bank, kAutomationLearn, levelHandle));
    const std::string given = chunkFile(
        "given.preset", chunkWithControllers(chunkWithControllers(preset, kAutomationNone, levelHandle), cc76,
                                             releaseHandle));
    const std::string events = "0 90 2D 64\n4300 B0 4C 20\n16000 B0 4C 50\n";
    const std::string options = "--rate 48000 --block 256 --frames 24000";
    struct Row
    {
        const char* name;
        const char* program; // the threads of the program change, the banks and the setParameter
        const char* banks;
        const char* parameter;
    } rows[] = {
        {"the program on the audio thread, the rest on the control thread", "audio", "control", "control"},
        {"the program and Output Level on the control thread, the banks on the audio thread", "control",
         "audio", "control"},
        {"everything but the first program's chunk on the audio thread", "audio", "audio", "audio"},
    };
    int number = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string at = "4000 ";
        const std::string changes = at + row.program + " program 1\n" + at + row.banks + " chunk bank " +
                                    plain + "\n" + at + row.banks + " chunk bank " + none + "\n" + at +
                                    row.banks + " chunk bank " + learn + "\n" + at +
                                    "control chunk program " + given + "\n" + at + "audio chunk program " +
                                    given + "\n" + at + row.parameter + " param " + level + "0.37\n";
        const std::string name = "learn" + std::to_string(++number);
        const OrderRun mixed = play(name, events, changes, options);
        const OrderRun control = play(name + "-control", events, onTheAudioThread(changes), options);
        // CC 76 at 0x50 gives Release 80 x 128 / 16,256 of its 0 to 10.
        expectFinalLines(mixed,
                         {"final param " + level + "0.37 \"3.70\"",
                          "final param " + release + "0.62992126 \"6.30\"", "final program 1 \"Init\""});
        expectRunsAgree(mixed, control, kOrderNoRender);
        for (const std::vector<uint8_t>* chunk : {&mixed.chunk, &mixed.preset})
        {
            if (chunk->empty()) continue;
            const std::map<int32_t, int32_t> codes = chunkCodes(*chunk);
            EXPECT_EQ(codes.at(levelHandle), kAutomationNone) << "the learn the chunk cleared stays cleared";
            EXPECT_EQ(codes.at(releaseHandle), cc76) << "Release keeps the controller the chunk gave";
        }
    }
}

namespace
{
/// The bank `chunk` with its entries (and their handles) in the reverse order: a chunk the plug-in
/// reads as it reads its own, each entry found by its handle.
std::vector<uint8_t> chunkWithEntriesReversed(const std::vector<uint8_t>& chunk)
{
    const ChunkLandmarks marks = chunkLandmarks(chunk);
    const size_t count = marks.entries.size();
    std::vector<uint8_t> out(chunk.begin(), chunk.begin() + 8); // the layout and the count
    for (size_t k = count; k-- > 0;)
        out.insert(out.end(), chunk.begin() + std::ptrdiff_t(8 + 4 * k),
                   chunk.begin() + std::ptrdiff_t(12 + 4 * k));
    out.insert(out.end(), chunk.begin() + std::ptrdiff_t(8 + 4 * count),
               chunk.begin() + std::ptrdiff_t(marks.entries.front().start)); // the program names
    for (size_t k = count; k-- > 0;)
    {
        const size_t end = k + 1 < count ? marks.entries[k + 1].start : marks.end;
        out.insert(out.end(), chunk.begin() + std::ptrdiff_t(marks.entries[k].start),
                   chunk.begin() + std::ptrdiff_t(end));
    }
    out.insert(out.end(), chunk.begin() + std::ptrdiff_t(marks.end), chunk.end());
    return out;
}
} // namespace

TEST_F(LastChangeWins, OfTwoParametersABankSetsToLearnTheOneItSetsLastLearns)
{
    // A bank giving Release and Sustain learn, its entries in the plug-in's order or the reverse
    // (a bank of another build of the design), set before the plug-in plays or while it plays, from
    // the host's control thread or its audio thread: CC 20 teaches the one whose entry comes later,
    // and the other still waits.
    const int32_t releaseHandle = exampleParameterHandle(u"Release");
    const int32_t sustainHandle = exampleParameterHandle(u"Sustain");
    std::vector<uint8_t> bank, preset;
    ownChunks(bank, preset);
    const std::vector<uint8_t> learning = chunkWithControllers(
        chunkWithControllers(bank, kAutomationLearn, releaseHandle), kAutomationLearn, sustainHandle);
    const int32_t cc20 = automationCode(AutomationKind::CC, 20);
    const std::string events = "4300 B0 14 50\n"; // no note: its gate would be learnt first
    int number = 0;
    for (const bool reversed : {false, true})
    {
        const std::vector<uint8_t> given = reversed ? chunkWithEntriesReversed(learning) : learning;
        const ChunkLandmarks marks = chunkLandmarks(given);
        int32_t last = 0;
        for (const ChunkLandmarks::Entry& e : marks.entries)
            if (e.handle == releaseHandle || e.handle == sustainHandle) last = e.handle;
        const int32_t other = last == releaseHandle ? sustainHandle : releaseHandle;
        const std::string file = chunkFile("two-learns" + std::to_string(reversed) + ".bank", given);
        const struct
        {
            const char* name;
            std::string changes, options;
        } ways[] = {
            {"set before the plug-in plays", "", "--load-chunk " + quoted(file)},
            {"set while it plays, control thread", "4000 control chunk bank " + file + "\n", ""},
            {"set while it plays, audio thread", "4000 audio chunk bank " + file + "\n", ""},
        };
        for (const auto& way : ways)
        {
            SCOPED_TRACE(
                std::string(reversed ? "entries reversed, " : "entries as the plug-in writes them, ") +
                way.name);
            const OrderRun run = play("two-learns" + std::to_string(++number), events, way.changes,
                                      "--rate 48000 --block 256 --frames 12000 " + way.options);
            if (!run.settled) continue;
            const std::map<int32_t, int32_t> codes = chunkCodes(run.chunk);
            EXPECT_EQ(codes.at(last), cc20) << "the parameter set to learn last learns";
            EXPECT_EQ(codes.at(other), kAutomationLearn) << "the other still waits";
            expectHostHearsWhatSounds(run, way.name);
        }
    }
}

TEST_F(LastChangeWins, AMoveJustBeforeTheHostChangesItsBlockSizeOrRateStays)
{
    // The Cutoff moved to 0 (by the pitch bender a chunk gives it, or set on the audio thread), then
    // at once a suspend with a new block size or rate: the Cutoff stays 0, as over a plain suspend.
    // A note struck after the resume sounds as with the Cutoff at 0 from the start.
    const std::string bender = chunkGivingTheCutoff(automationCode(AutomationKind::Bender, 0));
    const std::string cutoff = orderIndex(u"Cutoff");
    const std::string events = "0 90 2D 64\n4600 E0 00 00\n8192 90 39 64\n";
    const std::string zero = "final param " + cutoff + "0 \"0.0\"";
    struct MoveRow
    {
        const char* name;
        bool byTheBender;
        const char* suspend;
    } rows[] = {
        {"the bender, then a new block size", true, "4608 suspend block 1024\n"},
        {"the bender, then a new rate", true, "4608 suspend rate 48000\n"},
        {"set on the audio thread, then a new block size", false, "4608 suspend block 1024\n"},
        {"set on the audio thread, then a new rate", false, "4608 suspend rate 48000\n"},
    };
    int number = 0;
    for (const MoveRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string name = "move" + std::to_string(++number);
        const std::string options = row.byTheBender ? "--load-chunk " + ks::test::quoted(bender) : "";
        const std::string move = row.byTheBender ? "" : "4600 audio param " + cutoff + "0\n";
        const OrderRun moved = play(name, events, move + row.suspend, options);
        const OrderRun plain = play(name + "-plain", events, move + "4608 suspend\n", options);
        expectFinalLines(moved, {zero});
        expectRunsAgree(moved, plain, kOrderNoRender);
        // The resume built the engine anew: from then on the run plays as one whose Cutoff was 0 all along.
        const OrderRun atZero =
            play(name + "-at-zero", events, "0 audio param " + cutoff + "0\n" + row.suspend);
        if (moved.settled && atZero.settled) expectRendersAgree(moved, atZero, 4608);
    }
}

TEST_F(LastChangeWins, TheReleaseAfterABlockThatLostTheNoteOffsMovesWhatTheyWouldHave)
{
    // The Cutoff given the gate of note 60, a chord (60, 64, 67) held from the first frame. At 4096 a
    // block floods the MIDI input: other notes fill its room, note offs of a key never struck fill
    // what is kept for note offs, and the chord's note offs find none. The plug-in lets every note go
    // at the block's last frame: the Cutoff falls to 0 as the lost note off of 60 would have made
    // it, and the run ends as the same block does when the musician lets every note go there (the
    // pedal up and All Notes Off on every channel) and nothing is lost. A note struck later plays
    // through the closed filter.
    const std::string chunk = chunkGivingTheCutoff(automationCode(AutomationKind::PolyGate, 60));
    const std::string chord = chordScript(0, true);
    const std::string later = "12000 90 2D 64\n18000 80 2D 40\n";
    // The room of a block of 512: 32,768 events, the last eighth kept for what ends something.
    const int room = 32768, open = room - room / 8;
    const auto flood = [](int notes, int offs)
    {
        const auto atTheBlock = [](int) { return 4096; };
        return noteOnsScript(notes, atTheBlock) + strayOffsScript(offs, atTheBlock);
    };
    const std::string lostOffs = chordScript(4100, false);
    const std::string letGo = letGoScript(4607);
    const std::string options = "--load-chunk " + ks::test::quoted(chunk);
    // What the flooded block keeps is what the other block brings: the first notes that fit, and as
    // many offs of the key never struck as leave room for the musician's 32 messages.
    const OrderRun lost = play("flood-lost", chord + flood(open + 1000, room) + lostOffs + later, "", options);
    const OrderRun released = play("flood-let-go", chord + flood(open, room - open - 32) + letGo + later, "", options);
    EXPECT_NE(lost.transcript.find("MIDI from the host was lost"), std::string::npos) << lost.transcript;
    EXPECT_EQ(released.transcript.find("MIDI from the host was lost"), std::string::npos) << released.transcript;
    const std::string zero = "final param " + orderIndex(u"Cutoff") + "0 \"0.0\"";
    expectFinalLines(lost, {zero});
    expectRunsAgree(lost, released, 0);
}

namespace
{
/// The name a chunk gives its `index`th program (a wide text: 0xFF 0xFFFE, its length, UTF-16 units).
std::u16string chunkProgramName(const std::vector<uint8_t>& chunk, size_t index)
{
    const ChunkLandmarks marks = chunkLandmarks(chunk);
    if (index >= marks.names.size()) return u"(no such program)";
    size_t at = marks.names[index] + 3;
    size_t length = chunk.at(at++);
    if (length == 0xFF)
    {
        length = size_t(chunk.at(at)) | size_t(chunk.at(at + 1)) << 8;
        at += 2;
    }
    std::u16string name;
    for (size_t i = 0; i < length; ++i, at += 2)
        name += char16_t(chunk.at(at) | chunk.at(at + 1) << 8);
    return name;
}

/// `chunk` with the value of parameter `handle` in its `index`th program made `value`.
std::vector<uint8_t> chunkWithValue(std::vector<uint8_t> chunk, int32_t handle, size_t index, float value)
{
    for (const ChunkLandmarks::Entry& e : chunkLandmarks(chunk).entries)
        if (e.handle == handle && index < e.values.size())
        {
            uint32_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            for (size_t b = 0; b < 4; ++b)
                chunk[e.values[index] + b] = uint8_t(bits >> (8 * b));
        }
    return chunk;
}

struct CopyRow
{
    std::string name;
    std::string events;
    std::string changes; // the one-side control makes them all from the audio thread
    std::string options;
    std::vector<std::string> expected; // final lines both runs must give
    size_t source;                     // the program whose values the copy holds
    std::u16string copyName;
};
} // namespace

TEST_F(LastChangeWins, ACopyHoldsTheProgramAsItIsWhicheverSideChangedItLastAndItsName)
{
    // Offline renders: the runs' seconds pass within a tick or two of the plug-in's. The program
    // current is copied into program 3 ("Bass") from the control thread, then program 3 chosen.
    // Programs "Init", "Pluck", "Pad", "Bass" are 0 to 3; the Output Level is 10 in Init, 9 in Pad.
    const std::string note = "0 90 2D 64\n";
    const std::string level = orderIndex(u"Output Level"), cutoff = orderIndex(u"Cutoff");
    const std::string cc74 = chunkGivingTheCutoff(automationCode(AutomationKind::CC, 74));
    const std::string atLevel = "final param " + level + "0.37 \"3.70\"";
    // 300 ms after the change, and in the block right after it.
    const std::string later = "17326 control copy 3\n17920 control program 3\n";
    const std::string next = "4608 control copy 3\n5120 control program 3\n";
    const std::vector<CopyRow> rows = {
        {"Output Level 0.37 from the audio thread, the copy from the control thread 300 ms later",
         note,
         "4096 audio param " + level + "0.37\n" + later,
         "",
         {atLevel, "final program 3 \"(Copy 1) Init\""},
         0,
         u"(Copy 1) Init"},
        {"Output Level 0.37 from the audio thread, the copy from the control thread a block later",
         note,
         "4096 audio param " + level + "0.37\n" + next,
         "",
         {atLevel, "final program 3 \"(Copy 1) Init\""},
         0,
         u"(Copy 1) Init"},
        {"Output Level 0.37 from the control thread, the copy a block later",
         note,
         "4096 control param " + level + "0.37\n" + next,
         "",
         {atLevel, "final program 3 \"(Copy 1) Init\""},
         0,
         u"(Copy 1) Init"},
        // CC 74 at 0x10 gives the Cutoff 16 x 128 / 16,256 of its 0 to 10.
        {"the Cutoff moved by CC 74 (the chunk gives it), the copy 300 ms later",
         note + "4096 B0 4A 10\n",
         later,
         "--load-chunk " + ks::test::quoted(cc74),
         {"final param " + cutoff + "0.12598425 \"1.26\"", "final program 3 \"(Copy 1) Init\""},
         0,
         u"(Copy 1) Init"},
        {"the Cutoff moved by CC 74 (the chunk gives it), the copy a block later",
         note + "4096 B0 4A 10\n",
         next,
         "--load-chunk " + ks::test::quoted(cc74),
         {"final param " + cutoff + "0.12598425 \"1.26\"", "final program 3 \"(Copy 1) Init\""},
         0,
         u"(Copy 1) Init"},
        // The engine puts what it holds into program 0 under the first copy's stamp, under which the
        // editor's side holds its own value until it hears: the second copy is made from that. (The
        // host reads names of 24 characters.)
        {"the Cutoff moved by CC 74 (the chunk gives it), the program copied onto itself and into program 3 "
         "before the block after",
         note + "4096 B0 4A 10\n",
         "4608 control copy 0\n" + next,
         "--load-chunk " + ks::test::quoted(cc74),
         {"final param " + cutoff + "0.12598425 \"1.26\"", "final program 3 \"(Copy 1) (Copy 1) I\""},
         0,
         u"(Copy 1) (Copy 1) Init"},
        {"program 2 chosen from the audio thread, the copy from the control thread a block later",
         note,
         "4096 audio program 2\n" + next,
         "",
         {"final param " + level + "0.9 \"9.00\"", "final program 3 \"(Copy 1) Pad\""},
         2,
         u"(Copy 1) Pad"},
        {"program 2 chosen by a MIDI program change, the copy from the control thread a block later",
         note + "4096 C0 02\n",
         next,
         "",
         {"final param " + level + "0.9 \"9.00\"", "final program 3 \"(Copy 1) Pad\""},
         2,
         u"(Copy 1) Pad"},
    };
    int number = 0;
    for (const CopyRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string name = "copy" + std::to_string(++number);
        const OrderRun mixed = render(name, row.events, row.changes, row.options);
        const OrderRun control =
            render(name + "-control", row.events, onTheAudioThread(row.changes), row.options);
        expectFinalLines(mixed, row.expected);
        expectRunsAgree(mixed, control, kOrderNoRender);
        if (mixed.chunk.empty()) continue;
        // Every later bank holds the copy as it was made: the values of the program copied, its name.
        EXPECT_EQ(chunkProgramName(mixed.chunk, 3), row.copyName);
        for (const ChunkLandmarks::Entry& e : chunkLandmarks(mixed.chunk).entries)
            EXPECT_EQ(chunkValue(mixed.chunk, e.handle, 3), chunkValue(mixed.chunk, e.handle, row.source))
                << "parameter " << e.handle;
    }
}

TEST_F(LastChangeWins, TheLastOfSeveralChunksWithinATickSoundsFromTheNextBlock)
{
    // Offline renders: chunks of the example's bank set from the control thread before one block,
    // against the last of them alone. Three banks that differ only in program 0's Attack (0.01, 0.64,
    // 0.06 of its 0 to 10 volts), then a note 300 ms later or in the next block; two banks as the
    // example gives them, then the Output Level moved, under a note held from the start: each run
    // sounds from the block after the chunks as the last chunk, or the edit, alone.
    std::vector<uint8_t> bank, preset;
    ownChunks(bank, preset);
    const int32_t attack = exampleParameterHandle(u"Attack");
    std::vector<std::string> banks;
    for (const float value : {0.1f, 6.4f, 0.6f})
        banks.push_back(chunkFile("attack" + std::to_string(banks.size()) + ".bank",
                                  chunkWithValue(bank, attack, 0, value)));
    const std::string plain = chunkFile("plain.bank", bank);
    const std::string level = orderIndex(u"Output Level");
    const auto set = [](const std::string& file) { return "4096 control chunk bank " + file + "\n"; };
    struct Row
    {
        const char* name;
        std::string events;
        std::string changes;
        std::string alone;
    } rows[] = {
        {"three banks, a note 300 ms later", "17326 90 2D 64\n",
         set(banks[0]) + set(banks[1]) + set(banks[2]), set(banks[2])},
        {"three banks, a note in the next block", "4608 90 2D 64\n",
         set(banks[0]) + set(banks[1]) + set(banks[2]), set(banks[2])},
        {"two banks, then the Output Level from the control thread", "0 90 2D 64\n",
         set(plain) + set(plain) + "4096 control param " + level + "0.2\n",
         "4096 control param " + level + "0.2\n"},
    };
    int number = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string name = "chunks" + std::to_string(++number);
        const OrderRun several = render(name, row.events, row.changes);
        const OrderRun alone = render(name + "-alone", row.events, row.alone);
        expectRunsAgree(several, alone, 4096);
    }
}
} // namespace ks::test

namespace ks::test
{
namespace
{
/// The root mean square of the left output of `render` (interleaved pairs) from frame `from` on, and
/// of `other`'s difference from it there.
void orderTailLevels(const std::vector<float>& render, const std::vector<float>& other, size_t from,
                     double& level, double& difference)
{
    double sum = 0.0, apart = 0.0;
    size_t count = 0;
    for (size_t i = from * 2; i + 1 < render.size() && i + 1 < other.size(); i += 2, ++count)
    {
        sum += double(render[i]) * render[i];
        apart += double(other[i] - render[i]) * (other[i] - render[i]);
    }
    level = count ? std::sqrt(sum / double(count)) : 0.0;
    difference = count ? std::sqrt(apart / double(count)) : 0.0;
}

struct BlockOrderRow
{
    std::string name;
    std::string events;
    std::string reference; // the same, each change in a block of its own
    std::string options;
    int32_t cutoffCode; // the controller the chunk set before the plug-in plays gives the Cutoff
    std::string expected;
};
} // namespace

TEST_F(LastChangeWins, TheEventsOfOneBlockTakeEffectInTheirOrder)
{
    // The Cutoff given controller 71 by a chunk; within one block, CC 71 = 29 (0.228 of the knob's 0 to
    // 10 V), then a MIDI program change to 2 ("Pad", whose Cutoff is 0.50): the program's values sound,
    // and the host reads them. The other way round, the controller moves the knob from the program's
    // value. Offline renders against the same events with each change in a block of its own, which the
    // plug-in has always played right: what is heard after the changes is the same, and so are
    // getProgram, every getParameter, what the engine plays and the program's chunk.
    // A note is held from the first frame, or (where the Cutoff waits to learn: a note's gate would
    // teach it) struck once the knob has glided to its value after them.
    const int32_t cc71 = automationCode(AutomationKind::CC, 71);
    const std::string note = "0 90 2D 64\n", later = "8000 90 2D 64\n";
    const std::string cutoff = orderIndex(u"Cutoff");
    const std::string pad = "final param " + cutoff + "0.5 \"5.00\"";
    const std::string moved = "final param " + cutoff + "0.22834644 \"2.28\"";
    const std::string oneFrameApart = "5000 B0 47 1D\n5010 C0 02\n", separate = "5000 B0 47 1D\n6000 C0 02\n";
    const std::vector<BlockOrderRow> rows = {
        {"CC 71, program 2 ten frames later, in a block of 1,024", note + oneFrameApart, note + separate,
         "--block 1024", cc71, pad},
        {"the same on channel 5", note + "5000 B4 47 1D\n5010 C4 02\n", note + "5000 B4 47 1D\n6000 C4 02\n",
         "--block 1024", cc71, pad},
        {"the same in blocks of 64", note + oneFrameApart, note + separate, "--block 64", cc71, pad},
        {"the Cutoff waiting to learn, taught by the controller", oneFrameApart + later, separate + later,
         "--block 1024", kAutomationLearn, pad},
        {"both on one frame", note + "5000 B0 47 1D\n5000 C0 02\n", note + separate, "--block 1024", cc71,
         pad},
        {"program 2, then CC 71 ten frames later", note + "5000 C0 02\n5010 B0 47 1D\n",
         note + "5000 C0 02\n6000 B0 47 1D\n", "--block 1024", cc71, moved},
    };
    int number = 0;
    for (const BlockOrderRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string name = "block-order" + std::to_string(++number);
        const std::string options =
            row.options + " --load-chunk " + quoted(chunkGivingTheCutoff(row.cutoffCode));
        const OrderRun oneBlock = render(name, row.events, "", options);
        const OrderRun apart = render(name + "-apart", row.reference, "", options);
        expectFinalLines(oneBlock, {row.expected, "final program 2 \"Pad\""});
        if (!oneBlock.settled || !apart.settled) continue;
        expectHostHearsWhatSounds(oneBlock, "the changes in one block");
        EXPECT_EQ(linesStarting(oneBlock.transcript, {"final ", "sound "}),
                  linesStarting(apart.transcript, {"final ", "sound "}));
        EXPECT_TRUE(oneBlock.preset == apart.preset) << "the program's chunks differ";
        double level = 0.0, difference = 0.0;
        orderTailLevels(apart.render, oneBlock.render, kOrderFrames / 2, level, difference);
        EXPECT_LT(difference, level / 100) << "what is heard differs from the changes made apart: level "
                                           << level << ", difference " << difference;
    }
}
} // namespace ks::test

namespace ks::test
{
namespace
{
struct WriteAfterProgramRow
{
    std::string name;
    std::string events;
    std::string changes;
    std::string control; // the same changes made from the control thread alone
};
} // namespace

TEST_F(LastChangeWins, TheHostsWriteAfterAProgramChangeAppliesWhereItDiffersFromThatProgramsValue)
{
    // At 48 kHz in blocks of 256, a note struck at 12,000. Program 2 ("Pad", Attack 0.6) made current by
    // the host's audio thread or by MIDI; then the host writes Attack 0.1, the value it had in program 0
    // ("Init"): from its control thread before the same block, 5 ms later or once the editor's side has
    // heard of the program change, or from its audio thread. The write lands: getParameter, both chunks
    // and what sounds say 0.1 in program 2, as when the control thread makes the program change too.
    const std::string attack = orderIndex(u"Attack");
    const int32_t attackHandle = exampleParameterHandle(u"Attack");
    const std::string note = "12000 90 2D 64\n";
    const std::string write = "param " + attack + "0.1\n";
    const std::string controlled = "4000 control program 2\n4256 control " + write;
    const std::vector<WriteAfterProgramRow> rows = {
        {"program 2 on the audio thread, Attack 0.1 from the control thread 5 ms later", note,
         "4000 audio program 2\n4256 control " + write, controlled},
        {"program 2 on the audio thread, Attack 0.1 from the control thread before one block", note,
         "4000 audio program 2\n4000 control " + write, "4000 control program 2\n4000 control " + write},
        {"program 2 on the audio thread, Attack 0.1 from the control thread once the editor's side heard",
         note, "4000 audio program 2\n4256 wait updateDisplay 1\n4256 control " + write, controlled},
        {"a MIDI program change to 2, Attack 0.1 from the control thread 5 ms later", "4000 C0 02\n" + note,
         "4256 control " + write, controlled},
        {"program 2 and Attack 0.1 on the audio thread 5 ms apart", note,
         "4000 audio program 2\n4256 audio " + write, controlled},
        {"program 2 and Attack 0.1 on the audio thread before one block", note,
         "4000 audio program 2\n4000 audio " + write, "4000 control program 2\n4000 control " + write},
    };
    const std::string options = "--rate 48000 --block 256 --frames 24000";
    int number = 0;
    for (const WriteAfterProgramRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string name = "write-after-program" + std::to_string(++number);
        const OrderRun mixed = play(name, row.events, row.changes, options);
        const OrderRun control = play(name + "-control", note, row.control, options);
        expectFinalLines(mixed, {"final param " + attack + "0.1 \"1.00\"", "final program 2 \"Pad\""});
        expectRunsAgree(mixed, control, 12000);
        if (mixed.chunk.empty() || mixed.preset.empty()) continue;
        EXPECT_EQ(chunkValue(mixed.chunk, attackHandle, 2), 1.0f) << "the bank's Attack in program 2";
        EXPECT_EQ(chunkValue(mixed.preset, attackHandle, 0), 1.0f) << "the program's chunk's Attack";
    }
}
} // namespace ks::test

namespace ks::test
{
namespace
{
struct WriteAfterControllerRow
{
    std::string name;
    std::string changes;
    std::string reference; // the same, the write made after another value the host wrote at its frame
    std::string written;   // the host's last write, as getParameter and the display give it
    float volts;           // the Cutoff's value the chunks hold then
};
} // namespace

TEST_F(LastChangeWins, TheHostsWriteOfTheValueBeforeAControllerMovedItLandsFromEitherThread)
{
    // Offline renders: the run's seconds pass within a tick or two of the plug-in's. The Cutoff given
    // controller 71 by a chunk, 0.8 in program 0 ("Init"), a note held from the first frame. CC 71 = 29
    // at frame 2,000 moves the knob to 0.228; 1,000 frames later (or in the next block), before the
    // editor's side has heard of it, the host writes 0.8, the value it read before the controller, from
    // its audio thread or its control thread: the write lands. The same where the value was the host's
    // own write, still on its way. getParameter, what the engine plays, both chunks and what is heard
    // after it are those of the same run where the host wrote another value first at the write's frame,
    // which lands on any code.
    const std::string cutoff = orderIndex(u"Cutoff");
    const int32_t cutoffHandle = exampleParameterHandle(u"Cutoff");
    const std::string events = "0 90 2D 64\n2000 B0 47 1D\n";
    const auto write = [&](int frame, const char* thread, const char* value)
    { return std::to_string(frame) + " " + thread + " param " + cutoff + value + "\n"; };
    const std::string eight = "0.8 \"8.00\"", three = "0.3 \"3.00\"";
    const std::vector<WriteAfterControllerRow> rows = {
        {"0.8 from the audio thread 1,000 frames after the controller", write(3000, "audio", "0.8"),
         write(3000, "audio", "0.5") + write(3000, "audio", "0.8"), eight, 8.0f},
        {"0.8 from the control thread 1,000 frames after the controller", write(3000, "control", "0.8"),
         write(3000, "control", "0.5") + write(3000, "control", "0.8"), eight, 8.0f},
        {"0.8 from the control thread in the block after the controller's", write(2048, "control", "0.8"),
         write(2048, "control", "0.5") + write(2048, "control", "0.8"), eight, 8.0f},
        {"0.3 from the audio thread, the controller, 0.3 again",
         write(1000, "audio", "0.3") + write(3000, "audio", "0.3"),
         write(1000, "audio", "0.3") + write(3000, "audio", "0.5") + write(3000, "audio", "0.3"), three,
         3.0f},
        {"0.3 from the control thread, the controller, 0.3 again from the audio thread",
         write(1000, "control", "0.3") + write(3000, "audio", "0.3"),
         write(1000, "control", "0.3") + write(3000, "audio", "0.5") + write(3000, "audio", "0.3"), three,
         3.0f},
    };
    const std::string options =
        "--load-chunk " + quoted(chunkGivingTheCutoff(automationCode(AutomationKind::CC, 71)));
    int number = 0;
    for (const WriteAfterControllerRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        const OrderRun written =
            renderAgainst("write-after-controller" + std::to_string(++number), events, row.changes,
                          row.reference, options, "final param " + cutoff + row.written, 3000);
        if (written.chunk.empty() || written.preset.empty()) continue;
        EXPECT_EQ(chunkValue(written.chunk, cutoffHandle, 0), row.volts) << "the bank's Cutoff";
        EXPECT_EQ(chunkValue(written.preset, cutoffHandle, 0), row.volts) << "the program's chunk's Cutoff";
    }
}
} // namespace ks::test

namespace ks::test
{
namespace
{
struct CopyAcrossResizeRow
{
    std::string name;
    std::string changes;
    std::string reference;        // the same, the resize made before the copy
    std::vector<size_t> programs; // the programs that must hold the controller's value
};
} // namespace

TEST_F(LastChangeWins, ACopyFollowedByANewRateOrBlockSizeWithinATickHoldsTheControllersValue)
{
    // Offline renders at 96 kHz in blocks of 32. The Cutoff given controller 71 by a chunk, 0.8 in
    // program 0 ("Init"), a note held from the first frame. CC 71 = 29 at frame 4,000 moves it to 0.228;
    // in the block after, before the editor's side has heard of it, the current program is copied (onto
    // itself, or into program 3, which the host may choose then) and the host switches the plug-in off
    // and on with a new rate and block size, or one of them: the engine is built anew. The copy holds the
    // controller's value, and so does the program copied: getParameter, what the engine plays, both chunks
    // and what is heard after are those of the same run with the resize made before the copy.
    const std::string cutoff = orderIndex(u"Cutoff");
    const int32_t cutoffHandle = exampleParameterHandle(u"Cutoff");
    const std::string events = "0 90 2D 64\n4000 B0 47 1D\n";
    const std::string both = "4032 suspend block 64 rate 44100\n", block = "4032 suspend block 64\n",
                      rate = "4032 suspend rate 44100\n";
    const std::string onto = "4032 control copy 0\n", into = "4032 control copy 3\n",
                      choose = "4032 control program 3\n";
    const std::vector<CopyAcrossResizeRow> rows = {
        {"onto itself, then 44.1 kHz in blocks of 64", onto + both, both + onto, {0}},
        {"into program 3, then 44.1 kHz in blocks of 64", into + both, both + into, {0, 3}},
        {"onto itself, then blocks of 64", onto + block, block + onto, {0}},
        {"into program 3, then 44.1 kHz", into + rate, rate + into, {0, 3}},
        {"into program 3, program 3 chosen, then 44.1 kHz in blocks of 64",
         into + choose + both,
         both + into + choose,
         {0, 3}},
    };
    const std::string options = "--rate 96000 --block 32 --load-chunk " +
                                quoted(chunkGivingTheCutoff(automationCode(AutomationKind::CC, 71)));
    const float moved = 2.2834644f; // the volts of CC 71 = 29
    int number = 0;
    for (const CopyAcrossResizeRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        const OrderRun copied =
            renderAgainst("copy-across-resize" + std::to_string(++number), events, row.changes, row.reference,
                          options, "final param " + cutoff + "0.22834644 \"2.28\"", 4032);
        if (copied.chunk.empty() || copied.preset.empty()) continue;
        for (const size_t program : row.programs)
            EXPECT_NEAR(chunkValue(copied.chunk, cutoffHandle, program), moved, 1e-5f)
                << "the bank's program " << program;
        EXPECT_NEAR(chunkValue(copied.preset, cutoffHandle, 0), moved, 1e-5f) << "the program's chunk";
    }
}
} // namespace ks::test
