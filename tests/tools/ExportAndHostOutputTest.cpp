// The exporter refuses what the plug-in could not load or would not start, and the command-line host
// keeps its transcript for a file or --verbose, warns before playing a synthesizer nothing and fails a
// run whose design or chunk the plug-in refused.

#include "../shell/KshostPluginKit.h"
#include "platform/sys/Random.h"
#include "support/DamagedDesigns.h"
#include "support/ExampleDesign.h"
#include "support/PluginDesign.h"
#include "support/SoundFontBuilder.h"
#include "support/WavBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace ks::test;

namespace
{
// Drives the export tool and the command-line host through shell commands and judges them by exit
// status, printed lines and the files they leave. An export test writes a design into its own
// TempFolder, hands the paths to exportToolCommand and reads the returned ToolRun. The host tests
// first need a library, made by shelltest::exportDesignTo or by copying the plain one, and then
// feed it scripts, MIDI or chunks. Some runs depend on an earlier one: a saved chunk is loaded
// again, and a kept transcript is compared with the printed one.
std::vector<uint8_t> exportToolRandomBytes(size_t count)
{
    // The seed is fixed so that the same bytes come out on each run and the expected reason, "not
    // a design file", cannot change between runs.
    ks::Random15 random(7);
    std::vector<uint8_t> bytes(count);
    // The cast keeps the low eight bits of each number drawn.
    for (uint8_t& b : bytes)
        b = uint8_t(random.next());
    return bytes;
}

/// A design whose version says a newer editor saved it.
std::vector<uint8_t> exportToolNewerDesign()
{
    // Only the first four bytes are set below; the rest stay zero, since the version alone must be
    // enough to have the design refused.
    std::vector<uint8_t> bytes(64, 0);
    // The version counts in hundredths: 200000 is the V2000.00 that the refusal message shows.
    const uint32_t version = 200000;
    // Lowest byte first: 200000 is 0x00030D40, so the design begins 40 0D 03 00.
    for (int i = 0; i < 4; ++i)
        bytes[size_t(i)] = uint8_t(version >> (8 * i));
    return bytes;
}

// The argument order matters to the exporter: the plug-in library first, then the design, then the
// file to write.
std::string exportToolCommand(const std::string& design, const std::string& output)
{
    return std::string(KS_KSEXPORT_PATH) + " " + quoted(KS_PLUGIN_PATH) + " " + quoted(design) + " " +
           quoted(output);
}

/// The line that ends an export: the plug-in id (as the exporter writes it) hosts will list.
std::string exportToolIdLine(const std::string& id)
{
    // The caller passes the id as it is to be printed, with its quotation marks or as a hex
    // number, because both forms occur and nothing is added here.
    return "ksexport: plug-in id " + id +
           " (the design's id, set in the editor; a host lists one plug-in per id)";
}
} // namespace

TEST(ExportTool, RefusesADesignThePlugInCannotLoadAndWritesNothing)
{
    TempFolder folder;
    const std::vector<uint8_t> example = writeExampleDesign();
    // The cuts below take begin() + 8000, which would run past the end of a shorter example; the
    // check also makes sure that both cuts really lose something.
    ASSERT_GT(example.size(), 8000u);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> design;
        const char* told; // what the line says of the file
    };
    const std::string readme = "# A page of text\n\nNot a design at all.\n";
    const std::vector<uint8_t> text(readme.begin(), readme.end());
    // The reason depends on how far reading gets. Bytes that do not begin like a design are "not a
    // design file", while a cut example begins rightly and then runs out, so it is told as "end of
    // file", as is a file with no bytes.
    const Case cases[] = {
        {"random bytes", exportToolRandomBytes(5000), "not a design file"},
        {"a page of text", text, "not a design file"},
        {"empty", {}, "end of file"},
        {"example cut to 100 bytes", std::vector<uint8_t>(example.begin(), example.begin() + 100),
         "end of file"},
        {"example cut to 8000 bytes", std::vector<uint8_t>(example.begin(), example.begin() + 8000),
         "end of file"},
        {"from a newer editor", exportToolNewerDesign(), "newer version"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases share both paths. The design is overwritten each time, and Out.so must stay
        // absent throughout, so a library written by one case would also fail the cases after it.
        const std::string design = folder.file("design.ksd"), output = folder.file("Out.so");
        ASSERT_TRUE(writeBytes(design, c.design));
        const ToolRun run = runPluginTool(exportToolCommand(design, output));
        EXPECT_EQ(run.status, 1) << run.output;
        const std::vector<std::string> lines = linesOf(run.output);
        // Exactly one line: a refusal must not be followed by a second message. Stopping here on a
        // mismatch also keeps lines[0] below valid.
        ASSERT_EQ(lines.size(), 1u) << run.output;
        // rfind with position 0 can match only at the start, so this tests the prefix; the reason
        // after it is checked separately.
        EXPECT_EQ(lines[0].rfind("ksexport: " + design + ": the plug-in could not load this design: ", 0), 0u)
            << lines[0];
        EXPECT_NE(lines[0].find(c.told), std::string::npos) << lines[0];
        // Only a design of a newer editor is called one, in the plug-in's own words.
        EXPECT_EQ(lines[0].find("newer version") != std::string::npos, std::string(c.told) == "newer version")
            << lines[0];
        // For this case the whole line is compared, because the reason is followed by the
        // plug-in's own text, two blanks after "Cancelled." included.
        if (std::string(c.told) == "newer version")
        {
            EXPECT_EQ(lines[0],
                      "ksexport: " + design +
                          ": the plug-in could not load this design: newer version: Load Cancelled.  "
                          "File created by a newer version of Kestrune (V2000.00). See Kestrune web "
                          "site for latest version.");
        }
        // A refusal must leave no file behind, not even an empty or partly written one.
        EXPECT_FALSE(std::filesystem::exists(output));
    }

    // The whole example exports, says what it wrote, and the plug-in made loads it.
    ASSERT_TRUE(writeBytes(folder.file("whole.ksd"), example));
    const ToolRun whole = runPluginTool(exportToolCommand(folder.file("whole.ksd"), folder.file("Whole.so")));
    EXPECT_EQ(whole.status, 0) << whole.output;
    // Comparing the full list also shows that a good design exports without warnings: the line of
    // what was written, then the id line.
    EXPECT_EQ(linesOf(whole.output),
              (std::vector<std::string>{"ksexport: wrote " + folder.file("Whole.so") + " (" +
                                            folder.file("whole.ksd") + " in " + KS_PLUGIN_PATH + ")",
                                        exportToolIdLine("\"Ks01\"")}));
    // The host opens the exported library in a run of its own. The parameter name comes from the
    // example design, so finding "Attack" shows that the design went into the library.
    const ToolRun info =
        runPluginTool(std::string(KS_KSHOST_PATH) + " info " + quoted(folder.file("Whole.so")));
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("parameter 0: name \"Attack\""), std::string::npos) << info.output;
}

TEST(ExportTool, FindsTheFilesADesignCarriesAsThePlugInDoes)
{
    TempFolder folder;
    PluginDesign d;
    d.addControl("Soundfont Player", "Ctl_SamplePlay2", {{u"File Name", u"font.sf2"}});
    d.wire(d.audioIn(0), d.audioOut(0));
    // The font is embedded under the same name the control's File Name property holds, and no
    // font.sf2 is written to the folder, so only the embedded copy can satisfy the trial start.
    d.embed(u"font.sf2", loopedSquareFont());
    ASSERT_TRUE(writeBytes(folder.file("font.ksd"), d.write()));
    const ToolRun run = runPluginTool(exportToolCommand(folder.file("font.ksd"), folder.file("Font.so")));
    EXPECT_EQ(run.status, 0) << run.output;
    // Two lines are the "wrote" line and the id line; a warning about the font would add a third.
    EXPECT_EQ(linesOf(run.output).size(), 2u) << "the font the design carries is found: " << run.output;
}

// The trial start reads the files a design names from the design's folder, where the plug-in made
// from it will be installed beside them: a wave file there is found, not called missing.
TEST(ExportTool, FindsTheFilesBesideTheDesignAsThePlugInFindsThemBesideItself)
{
    TempFolder folder;
    PluginDesign d;
    CatalogueModule& player = d.add("Wave Player", {{u"File Name", u"ks_rate44100.wav"}}, u"Player");
    d.wire(player.plug(u"Left Out"), d.audioOut(0));
    d.wire(player.plug(u"Right Out"), d.audioOut(1));
    // A tenth of a second at 44100 Hz: 4410 samples, each 8000. The test never listens to it; the
    // file only has to be a readable wave file.
    const std::vector<int16_t> tone(4410, 8000);
    const std::vector<uint8_t> wave = wavImage(wavFormatChunk(1, 1, 44100, 16), pcm16Bytes(tone));
    struct Case
    {
        const char* name;
        bool fileBeside;
    } cases[] = {{"the file beside the design", true}, {"no file beside the design", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case has its own folder, so the wave file written for the first cannot be found by
        // the second.
        const std::string work = folder.file(c.fileBeside ? "with" : "without");
        std::filesystem::create_directories(work);
        ASSERT_TRUE(writeBytes(work + "/player.ksd", d.write()));
        if (c.fileBeside)
        {
            ASSERT_TRUE(writeBytes(work + "/ks_rate44100.wav", wave));
        }
        const ToolRun run = runPluginTool(exportToolCommand(work + "/player.ksd", work + "/Player.so"));
        // Both cases expect success: a missing wave file is warned of but does not stop the
        // export, unlike a design that cannot load or start.
        EXPECT_EQ(run.status, 0) << run.output;
        const std::string wrote =
            "ksexport: wrote " + work + "/Player.so (" + work + "/player.ksd in " + KS_PLUGIN_PATH + ")";
        if (c.fileBeside)
        {
            // The full list is compared, so any warning at all would fail the case where the file
            // is present.
            EXPECT_EQ(linesOf(run.output), (std::vector<std::string>{wrote, exportToolIdLine("\"Ks01\"")}))
                << "no warning";
            continue;
        }
        // A file that is truly missing is warned of, with the folder it was looked for in.
        EXPECT_NE(
            run.output.find("ksexport: Player : Can't open: ks_rate44100.wav. Check: filename is correct"),
            std::string::npos)
            << run.output;
        // The folder searched is the design's, not the current one, and the message says so, to
        // let the user know where the file has to be put.
        EXPECT_NE(run.output.find("ksexport: the trial start read the files " + work +
                                  "/player.ksd names from " + work +
                                  ", as the plug-in will read them from its own folder"),
                  std::string::npos)
            << run.output;
        const std::vector<std::string> lines = linesOf(run.output);
        // The sizes are unsigned, so with fewer than two lines the index size() - 2 below would
        // wrap round to a huge number.
        ASSERT_GE(lines.size(), 2u) << run.output;
        // Warnings come before the two closing lines, so the "wrote" line is looked for second
        // from the end, however many warnings there are.
        EXPECT_EQ(lines[lines.size() - 2], wrote);
    }
}

// Hosts list one plug-in per id: the exporter names the id each plug-in it makes gives them, the
// design's id text.
TEST(ExportTool, NamesThePlugInIdTheDesignGivesIt)
{
    TempFolder folder;
    struct Case
    {
        const char* name;
        CString idText;
        std::string shown;
    };
    // An id is four bytes. Shorter text is filled with blanks, so "ab" is shown with two after it
    // and no text as four. Text beyond ASCII is shown in hex, and only its first four characters
    // count: K, é, é, 0 give 4B E9 E9 30, and the final 1 does not appear.
    const Case cases[] = {
        {"the example's id", u"Ks01", "\"Ks01\""},
        {"an id of its own", u"Zq7x", "\"Zq7x\""},
        {"a short id, padded with blanks", u"ab", "\"ab  \""},
        {"no id", u"", "\"    \""},
        {"characters beyond ASCII", u"K\u00e9\u00e901", "0x4BE9E930"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PluginDesign d;
        d.idText = c.idText;
        d.wire(d.audioIn(0), d.audioOut(0));
        ASSERT_TRUE(writeBytes(folder.file("id.ksd"), d.write()));
        const ToolRun run = runPluginTool(exportToolCommand(folder.file("id.ksd"), folder.file("Id.so")));
        EXPECT_EQ(run.status, 0) << run.output;
        // Only the last line is compared, as the id line closes an export.
        EXPECT_EQ(linesOf(run.output).back(), exportToolIdLine(c.shown)) << run.output;
    }
}

TEST(ExportTool, RefusesEveryDesignThePlugInWouldNotStartAndWritesNothing)
{
    TempFolder folder;
    // These designs load but fail at the trial start, a later step than the load refusals tested
    // above, so the exporter's line has other words. Each entry brings its name, its bytes and the
    // module the message must blame.
    for (const DamagedDesign& damaged : damagedExampleDesigns())
    {
        SCOPED_TRACE(damaged.name);
        // Designs are named after their damage, while the output path is shared and must not exist
        // after any of them.
        const std::string design = folder.file(damaged.name + ".ksd"), output = folder.file("Damaged.so");
        ASSERT_TRUE(writeBytes(design, damaged.bytes));
        const ToolRun run = runPluginTool(exportToolCommand(design, output));
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("ksexport: " + design +
                                  ": the plug-in would not start this design; nothing written"),
                  std::string::npos)
            << run.output;
        // The plug-in's own message, naming the damaged module.
        EXPECT_NE(run.output.find("This design cannot run, it may be damaged: the module \"Voice." +
                                  damaged.module + "\""),
                  std::string::npos)
            << run.output;
        // The trial start has to come before the library is put in place, or a design that cannot
        // run would leave one here.
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

TEST(HostOutput, ARunFailsWhenThePlugInRefusedItsDesignOrItsChunk)
{
    TempFolder folder;
    // A damaged design cannot be exported: it is the data file beside a copy of the plain library.
    const std::string damaged = folder.file("Damaged.so");
    // The copy and the data file share the stem "Damaged"; that is how the plain library comes to
    // use this design, so the two names must change together.
    std::filesystem::copy_file(KS_PLUGIN_PATH, damaged);
    ASSERT_TRUE(writeBytes(folder.file("Damaged.dat"), damagedExampleDesigns().front().bytes));
    // Setting KSHOST_VERBOSE in the command overrides a value from the tester's own environment,
    // which could otherwise change what the host prints.
    const std::string host = "KSHOST_VERBOSE=0 " + std::string(KS_KSHOST_PATH);
    const std::string out = folder.file("out.wav");
    ToolRun run = runPluginTool(host + " run --frames 1024 --out " + quoted(out) + " " + quoted(damaged));
    // Status 1 although the run went through to its end: a script that looks only at the status
    // must learn that the design was refused.
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("Damaged.so: This design cannot run, it may be damaged"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("kshost: " + damaged +
                              ": the plug-in refused to start its design and played silence"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(std::filesystem::exists(out)) << "the silence it played is kept";

    // A chunk the plug-in refuses (a page of text): the run plays on and fails.
    const std::string library = shelltest::exportDesignTo(folder, "ExampleSynth", writeExampleDesign());
    const std::string chunk = folder.file("notes.txt");
    ASSERT_TRUE(writeText(chunk, "# Notes\n\nNot a chunk.\n"));
    run = runPluginTool(host + " run --frames 1024 --load-chunk " + quoted(chunk) + " " + quoted(library));
    EXPECT_EQ(run.status, 1) << run.output;
    // The message names both the library and the chunk file, so it is clear which pair did not go
    // together.
    EXPECT_NE(run.output.find("kshost: " + library + ": the plug-in refused the chunk " + chunk),
              std::string::npos)
        << run.output;
    // The same chunk command with the chunk the plug-in gave: accepted.
    const std::string saved = folder.file("saved.chunk");
    // The next run loads this file, so the test stops here if it was not saved.
    ASSERT_EQ(runPluginTool(host + " run --frames 512 --save-chunk " + quoted(saved) + " " + quoted(library))
                  .status,
              0);
    run = runPluginTool(host + " run --frames 512 --load-chunk " + quoted(saved) + " " + quoted(library));
    // Same library and same option as the failed run, so the failure above came from the chunk's
    // content and not from loading chunks as such.
    EXPECT_EQ(run.status, 0) << run.output;
}

TEST(DesignTool, ARefusedDesignIsToldOnce)
{
    TempFolder folder;
    ASSERT_TRUE(writeBytes(folder.file("newer.ksd"), exportToolNewerDesign()));
    const ToolRun run = runTool(std::string(KS_TOOLS_DIR) + "/ksdesign " + quoted(folder.file("newer.ksd")));
    EXPECT_EQ(run.status, 1);
    // Equality with a list of one line is what proves "once". The reason reads as in the
    // exporter's refusal, but without the path of the design.
    EXPECT_EQ(linesOf(run.output),
              (std::vector<std::string>{
                  "ksdesign: newer version: Load Cancelled.  File created by a newer version of "
                  "Kestrune (V2000.00). See Kestrune web site for latest version."}));
}

TEST(HostOutput, TheTranscriptGoesToAFileOrWithVerboseAndASynthWithoutMidiIsWarnedOf)
{
    TempFolder folder;
    const std::string library = shelltest::exportDesignTo(folder, "ExampleSynth", writeExampleDesign());
    const std::string midi = folder.file("phrase.mid");
    ASSERT_TRUE(writeBytes(midi, writeExampleMidiFile()));
    // The warning gives the library's file name only, whereas the refusal messages give its full
    // path.
    const std::string warning = "kshost: warning: ExampleSynth.so is a synthesizer and no MIDI is given "
                                "(--midi FILE or --events FILE): it will render silence";
    const std::string host = "KSHOST_VERBOSE=0 " + std::string(KS_KSHOST_PATH);

    // Quiet by default: one line of what was kept; the warning on standard error.
    ToolRun quiet = runPluginTool(host + " run --frames 1024 " + quoted(library));
    EXPECT_EQ(quiet.status, 0) << quiet.output;
    // The list holds the warning as well as the closing line, so the output captured here includes
    // standard error. A missing MIDI file argument is no failure: the status stays 0.
    EXPECT_EQ(linesOf(quiet.output),
              (std::vector<std::string>{warning, "kshost: played 1024 frames (--out FILE keeps the audio, "
                                                 "--transcript FILE or --verbose the transcript)"}));

    // With a phrase: no warning; the transcript in its file only.
    const std::string transcript = folder.file("transcript.txt"), out = folder.file("out.wav");
    quiet = runPluginTool(host + " run --frames 1024 --midi " + quoted(midi) + " --out " + quoted(out) +
                          " --transcript " + quoted(transcript) + " " + quoted(library));
    EXPECT_EQ(quiet.status, 0) << quiet.output;
    // One line in all: the phrase has removed the warning, and the transcript has not leaked onto
    // the output. The closing line now names the files instead of the options.
    EXPECT_EQ(linesOf(quiet.output), (std::vector<std::string>{"kshost: played 1024 frames; audio in " + out +
                                                               "; transcript in " + transcript}));
    const std::string kept = readText(transcript);
    // Rate and block size were not given, so these are the host's defaults; 1024 frames are two
    // blocks of 512.
    EXPECT_NE(kept.find("host start rate 44100 block 512 frames 1024"), std::string::npos) << kept;
    // The line breaks on both sides demand a whole line, which shows that the transcript was
    // written through to its end.
    EXPECT_NE(kept.find("\nhost end\n"), std::string::npos) << kept;

    // --verbose: the same transcript on standard output, nothing else.
    const ToolRun verbose =
        runPluginTool(host + " run --verbose --frames 1024 --midi " + quoted(midi) + " " + quoted(library));
    EXPECT_EQ(verbose.status, 0) << verbose.output;
    EXPECT_NE(verbose.output.find("host start rate 44100 block 512 frames 1024"), std::string::npos)
        << verbose.output;
    // Only lines with these two beginnings are compared, in order, between the printed transcript
    // and the file kept by the run before; both runs have the same phrase and length.
    EXPECT_EQ(linesStarting(verbose.output, {"host ", "final "}), linesStarting(kept, {"host ", "final "}));
    // The closing "kshost: " line would mix with the transcript for anyone piping it on, so
    // --verbose leaves it out.
    EXPECT_EQ(verbose.output.find("kshost: "), std::string::npos) << verbose.output;

    // chunk prints its comparison either way.
    const ToolRun chunk = runPluginTool(host + " chunk --frames 512 " + quoted(library));
    EXPECT_EQ(chunk.status, 0) << chunk.output;
    EXPECT_EQ(linesStarting(chunk.output, {"chunk same: "}), (std::vector<std::string>{"chunk same: yes"}));
    // The comparison must come without the transcript lines of the runs behind it, as --verbose
    // was not given.
    EXPECT_TRUE(linesStarting(chunk.output, {"host ", "A ", "B "}).empty()) << chunk.output;
}

TEST(HostOutput, EventScriptBytesAreHexEvenWhereTheyLookDecimal)
{
    TempFolder folder;
    const std::string library = shelltest::exportDesignTo(folder, "ExampleSynth", writeExampleDesign());
    // Note 0x3C at velocity 0x64 (100); read as decimal, "64" would be velocity 64 and "3C" no byte at all.
    ASSERT_TRUE(writeText(folder.file("events.txt"), "0 90 3C 64\n22050 80 3C 00\n"));
    // "100" has three digits and cannot be a hex byte. The "60" before it passes, though as 0x60
    // it means 96, so the error names "100".
    ASSERT_TRUE(writeText(folder.file("decimal.txt"), "0 90 60 100\n"));
    // The 44100 frames are one second at the default rate, so the note-off at sample 22050 falls
    // halfway through the run.
    const std::string host = std::string(KS_KSHOST_PATH) + " run --verbose --frames 44100 --out ";
    const ToolRun played = runPluginTool(host + quoted(folder.file("out.wav")) + " --events " +
                                         quoted(folder.file("events.txt")) + " " + quoted(library));
    EXPECT_EQ(played.status, 0) << played.output;
    // An event script counts as MIDI input, so the warning about a silent synthesizer must not
    // appear.
    EXPECT_EQ(played.output.find("warning"), std::string::npos) << played.output;
    const ToolRun refused = runPluginTool(host + quoted(folder.file("out2.wav")) + " --events " +
                                          quoted(folder.file("decimal.txt")) + " " + quoted(library));
    EXPECT_EQ(refused.status, 1) << refused.output;
    // The 1 between the colons is the script's line number.
    EXPECT_NE(refused.output.find(":1: \"100\" is not a byte in two hex digits"), std::string::npos)
        << refused.output;
    const ToolRun help = runTool(std::string(KS_KSHOST_PATH) + " --help");
    EXPECT_NE(help.output.find("BYTE in two hex digits, 0x optional, even where it looks decimal"),
              std::string::npos);
}
