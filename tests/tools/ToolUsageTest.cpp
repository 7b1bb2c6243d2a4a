// Every tool of tools/ answers --help with its usage (status 0) and a wrong option or
// argument with one line that points to --help (status 2).

#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ks::test;

namespace
{
const char* const kUsageTools[] = {"kshost", "ksexport", "ksexample", "ksdesign", "engine_demo", "win_demo",
                                   "gui_demo"};

std::string toolPath(const std::string& tool)
{
    return std::string(KS_TOOLS_DIR) + "/" + tool;
}
} // namespace

TEST(ToolUsage, EveryToolAnswersHelpWithItsUsage)
{
    for (const std::string tool : kUsageTools)
    {
        SCOPED_TRACE(tool);
        for (const char* help : {" --help", " -h"})
        {
            const ToolRun run = runTool(quoted(toolPath(tool)) + help, ErrorOutput::discarded);
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(run.output.rfind("usage: " + tool, 0), 0u) << run.output;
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
    const Case cases[] = {
        {"kshost", "--bogus"},
        {"kshost", "run --bogus x.so"},
        {"kshost", ""},
        {"kshost", "play x.so"},
        {"kshost", "info --rate fast x.so"},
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
        ASSERT_EQ(lines.size(), 1u) << run.output;
        EXPECT_EQ(lines[0].rfind(std::string(c.tool) + ": ", 0), 0u) << lines[0];
        const std::string tail = std::string("; see ") + c.tool + " --help";
        EXPECT_TRUE(lines[0].size() > tail.size() && lines[0].substr(lines[0].size() - tail.size()) == tail)
            << lines[0];
    }
}

TEST(ToolUsage, KshostSaysItsPictureIsWhatTheScreenShowsOverTheEditor)
{
    // The picture is read from the screen, so menus and drop-down lists over the editor are in it.
    const ToolRun run = runTool(quoted(toolPath("kshost")) + " --help", ErrorOutput::discarded);
    ASSERT_EQ(run.status, 0) << run.output;
    std::string png;
    const std::vector<std::string> lines = linesOf(run.output);
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find("--png FILE") != std::string::npos)
            for (size_t j = i; j < lines.size() && j < i + 2; ++j)
                png += lines[j];
    EXPECT_NE(png.find("what the screen shows over the editor's area"), std::string::npos) << png;
    EXPECT_NE(png.find("menus and"), std::string::npos) << png;
    EXPECT_EQ(png.find("a screenshot of the window"), std::string::npos) << png;
}
