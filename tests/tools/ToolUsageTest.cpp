// Every tool of tools/ answers --help with its usage (status 0), a wrong option or argument with one
// line that points to --help (status 2), and any other failure, a missing file first, with status 1.

#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace ks::test;

namespace
{
// Runs each tool as a user would from a shell and checks the exit status together with the text
// printed. toolPath turns a name from this list into a command, and the same name is then expected
// in the usage, the error prefix and the pointer to --help. The tests go from correct use, through
// wrong command lines, to right command lines whose files are missing or unusable. The last one
// reads the wording of one help entry.
const char* const kUsageTools[] = {"kshost",      "ksexport", "ksexample", "ksdesign",
                                   "engine_demo", "win_demo", "gui_demo"};

std::string toolPath(const std::string& tool)
{
    return std::string(KS_TOOLS_DIR) + "/" + tool;
}
} // namespace

TEST(ToolUsage, EveryToolAnswersHelpWithItsUsage)
{
    // The loop variable is a std::string, not a pointer, so that the + below joins text.
    for (const std::string tool : kUsageTools)
    {
        SCOPED_TRACE(tool);
        // Each option carries its own leading blank because it is appended straight to the quoted
        // path.
        for (const char* help : {" --help", " -h"})
        {
            // Standard error is discarded, so the usage must come on standard output, where it can
            // be piped to a pager.
            const ToolRun run = runTool(quoted(toolPath(tool)) + help, ErrorOutput::discarded);
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(run.output.rfind("usage: " + tool, 0), 0u) << run.output;
            EXPECT_NE(run.output.find("exit status: 0 done, 2 a wrong command line, 1 anything else"),
                      std::string::npos)
                << run.output;
        }
    }
}

TEST(ToolUsage, AWrongOptionOrArgumentIsOneLinePointingToHelp)
{
    struct Case
    {
        const char* tool;
        const char* arguments;
    };
    // Empty arguments run the tool bare. Names such as x.so are not created by the test: the
    // command line has to be judged before any file is opened, or these cases would end with
    // status 1 instead of 2.
    const Case cases[] = {
        {"kshost", "--bogus"},
        {"kshost", "run --bogus x.so"},
        {"kshost", ""},
        {"kshost", "play x.so"},
        {"kshost", "info --rate fast x.so"},
        {"kshost", "chunk --second sometimes x.so"},
        {"ksexport", "--bogus"},
        {"ksexport", "only-one-argument"},
        {"ksexport", "--list"},
        {"ksexample", "--bogus"},
        {"ksexample", ""},
        {"ksexample", "design x.ksd --polyphony none"},
        {"ksdesign", "--bogus"},
        {"ksdesign", ""},
        {"ksdesign", "a.ksd b.ksd"},
        {"engine_demo", "--bogus"},
        {"engine_demo", "extra"},
        {"win_demo", "--bogus"},
        {"win_demo", "--png x.png --bogus"},
        {"win_demo", "--x11 --bogus"},
        {"gui_demo", "--bogus"},
        {"gui_demo", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        const ToolRun run = runTool(quoted(toolPath(c.tool)) + " " + c.arguments);
        EXPECT_EQ(run.status, 2) << run.output;
        const std::vector<std::string> lines = linesOf(run.output);
        // A single line means that the full usage is not printed on a mistake; the user is only
        // pointed to it.
        ASSERT_EQ(lines.size(), 1u) << run.output;
        EXPECT_EQ(lines[0].rfind(std::string(c.tool) + ": ", 0), 0u) << lines[0];
        const std::string tail = std::string("; see ") + c.tool + " --help";
        // The length is tested first because the subtraction is unsigned: on a line shorter than
        // the tail it would wrap, and substr would throw.
        EXPECT_TRUE(lines[0].size() > tail.size() && lines[0].substr(lines[0].size() - tail.size()) == tail)
            << lines[0];
    }
}

TEST(ToolUsage, AMissingInputFileIsAFailureNotAWrongCommandLine)
{
    TempFolder folder;
    // This path is never created. It is quoted here for the shell, while the checks below look for
    // the plain path.
    const std::string missing = quoted(folder.file("missing"));
    const std::string library = quoted(KS_PLUGIN_PATH);
    const std::string chunkScript = folder.file("chunk.changes");
    // The path goes into the script unquoted, since a chunk line takes the rest of the line as its
    // file name.
    ASSERT_TRUE(writeText(chunkScript, "0 chunk " + folder.file("missing") + "\n"));
    struct Case
    {
        const char* tool;
        std::string arguments;
    };
    // Each command line is well formed, and the missing file takes a different part in it:
    // library, MIDI, audio input, script, chunk, design or resource. Where a library is needed
    // besides, the real one is given, so it cannot be the cause. The row with chunkScript has the
    // missing file named inside a script that does exist.
    const Case cases[] = {
        {"kshost", "info " + missing},
        {"kshost", "run " + missing},
        {"kshost", "run --midi " + missing + " " + library},
        {"kshost", "run --in " + missing + " " + library},
        {"kshost", "run --events " + missing + " " + library},
        {"kshost", "run --changes " + missing + " " + library},
        {"kshost", "run --changes " + quoted(chunkScript) + " " + library},
        {"kshost", "run --load-chunk " + missing + " " + library},
        {"kshost", "chunk --load-chunk " + missing + " " + library},
        {"kshost", "editor --gui " + missing + " " + library},
        {"ksexport", library + " " + missing + " " + quoted(folder.file("Out.so"))},
        {"ksexport", "--resource TXT 1 " + missing + " " + library + " " + quoted(folder.file("Out.so"))},
        {"ksexport", "--list " + missing},
        {"ksdesign", missing},
        {"ksexample", "levels " + missing},
        {"ksexample", "render " + missing + " " + missing + " " + quoted(folder.file("out.wav"))},
        {"win_demo", "--png " + quoted(folder.file("out.png")) + " --script " + missing},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        const ToolRun run = runPluginTool(quoted(toolPath(c.tool)) + " " + c.arguments);
        EXPECT_EQ(run.status, 1) << run.output;
        // The message is looked for anywhere in the output, not as its only line, because a tool
        // may have printed something before it reached the file.
        EXPECT_NE(run.output.find(std::string(c.tool) + ": "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(folder.file("missing")), std::string::npos)
            << "the file is named: " << run.output;
    }
}

// kshost calls a library path with nothing there missing, and a file that is there but is no
// library for this system that.
TEST(ToolUsage, KshostCallsAMissingLibraryMissingAndAFileThatIsNoLibrarySo)
{
    TempFolder folder;
    ASSERT_TRUE(writeText(folder.file("notes.so"), std::string(200, 'x')));
    std::filesystem::create_directories(folder.file("folder.so"));
    // The reason has to be truthful in each case. A path below a regular file fails in the system
    // with another error than a plain missing file, yet to the user both do not exist. A folder is
    // there, so it must be told as no regular file and not as missing.
    const struct
    {
        const char* name;
        std::string path;
        const char* why;
    } cases[] = {
        {"no such file", folder.file("none.so"), "it does not exist"},
        {"no such folder", folder.file("nowhere") + "/none.so", "it does not exist"},
        {"below a file", folder.file("notes.so") + "/none.so", "it does not exist"},
        {"a text file", folder.file("notes.so"),
         "it is not a library for this system: it is not an ELF file"},
        {"a folder", folder.file("folder.so"),
         "it is not a library for this system: it is not a regular file"},
    };
    // The struct has no name, so the loop needs auto.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ToolRun run = runPluginTool(quoted(toolPath("kshost")) + " run " + quoted(c.path));
        EXPECT_EQ(run.status, 1) << run.output;
        // The output is this one line, so the system loader's own message must not appear beside
        // it.
        EXPECT_EQ(linesOf(run.output),
                  std::vector<std::string>{"kshost: " + c.path + ": cannot open library: " + c.why});
    }
}

TEST(ToolUsage, KshostSaysItsPictureIsWhatTheScreenShowsOverTheEditor)
{
    // The picture is read from the screen, so menus and drop-down lists over the editor are in it.
    const ToolRun run = runTool(quoted(toolPath("kshost")) + " --help", ErrorOutput::discarded);
    ASSERT_EQ(run.status, 0) << run.output;
    std::string png;
    const std::vector<std::string> lines = linesOf(run.output);
    // The help may break the option's text over two lines, so the line with "--png FILE" is joined
    // with the one after it. If no line has the option, png stays empty and the searches below
    // fail.
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find("--png FILE") != std::string::npos)
            for (size_t j = i; j < lines.size() && j < i + 2; ++j)
                png += lines[j];
    EXPECT_NE(png.find("what the screen shows over the editor's area"), std::string::npos) << png;
    EXPECT_NE(png.find("menus and"), std::string::npos) << png;
    // The picture can hold more than the window itself, so the help must not describe it in these
    // words.
    EXPECT_EQ(png.find("a screenshot of the window"), std::string::npos) << png;
}
