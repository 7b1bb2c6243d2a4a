// The main job (scripts/main-job.sh) as a newcomer runs it on a busy machine, where Xvfb may take many
// seconds to name its display: the job waits for it as long as it lives (saying so) and makes the
// editor's picture; where there is no picture it says truly why. Xvfb is stood in for by a wrapper first
// in PATH (slow, ending at once, or never naming a display); the job runs over the tools this build
// made, linked into a build folder of the test's own.

#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace ks::test;

namespace
{
/// The real Xvfb's path; empty when it is not installed.
std::string mainJobXvfb()
{
    const ToolRun found = runTool("command -v Xvfb", ErrorOutput::discarded);
    return found.status == 0 && !linesOf(found.output).empty() ? linesOf(found.output).front() : std::string();
}

/// A folder `bin` in `folder` holding an executable "Xvfb" that runs `body` (a shell script's lines).
std::string mainJobWrapper(const TempFolder& folder, const std::string& body)
{
    std::filesystem::create_directories(folder.file("bin"));
    const std::string wrapper = folder.file("bin/Xvfb");
    writeText(wrapper, "#!/bin/sh\n" + body);
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    return folder.file("bin");
}

/// A build folder in `folder` whose tools and plug-in library are this build's, as the main job finds them.
std::string mainJobBuild(const TempFolder& folder)
{
    namespace fs = std::filesystem;
    const std::string build = folder.file("build");
    fs::create_directories(build + "/tools");
    fs::create_directories(build + "/shell/entry");
    for (const char* tool : {KS_KSEXAMPLE_PATH, KS_KSEXPORT_PATH, KS_KSHOST_PATH})
        fs::create_symlink(tool, build + "/tools/" + fs::path(tool).filename().string());
    fs::create_symlink(KS_PLUGIN_PATH, build + "/shell/entry/kestrune.so");
    return build;
}

const std::string kMainJobScripts = std::string(KS_SOURCE_DIR) + "/scripts";
} // namespace

TEST(MainJob, WaitsForAnXvfbSlowToNameItsDisplayAndMakesThePicture)
{
    // An Xvfb that takes 15 s to name its display (the machine took 22 to 53 s): the job says it
    // waits, then saves the editor's picture. One that ends at once (status 3): the job's sounds are made,
    // and it says the screenshot was skipped because Xvfb ended, with its status and its last words.
    const std::string real = mainJobXvfb();
    if (real.empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
    struct XvfbCase
    {
        const char* what;
        std::string wrapper;
        bool picture;
        const char* said;
    };
    const XvfbCase cases[] = {
        {"slow", "sleep 15\nexec " + quoted(real) + " \"$@\"\n", true,
         "main-job: waiting for Xvfb to name its display ("},
        {"ending", "echo 'Fatal server error: no screens' >&2\nexit 3\n", false,
         "editor screenshot skipped: Xvfb ended with status 3 before it named a display (its output, in "},
    };
    for (const XvfbCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string bin = mainJobWrapper(folder, c.wrapper);
        const std::string build = mainJobBuild(folder);
        const ToolRun run = runTool("PATH=" + quoted(bin) + ":\"$PATH\" bash " +
                                    quoted(kMainJobScripts + "/main-job.sh") + " " + quoted(build));
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_FALSE(linesStarting(run.output, {c.said}).empty()) << run.output;
        const std::string png = build + "/example/example-editor.png";
        EXPECT_EQ(std::filesystem::exists(png) && std::filesystem::file_size(png) > 0, c.picture) << run.output;
        EXPECT_EQ(linesStarting(run.output, {"editor screenshot: "}).size(), c.picture ? 1u : 0u) << run.output;
        if (!c.picture)
        {
            EXPECT_NE(run.output.find(", ends: Fatal server error: no screens)"), std::string::npos) << run.output;
        }
    }
}

TEST(MainJob, AnXvfbThatNamesNoDisplayWithinTheBoundIsStoppedAndSaidSo)
{
    // The part of the job that starts Xvfb (scripts/xvfb.sh, which the job sources), with a bound of 2 s
    // and an Xvfb that never names its display: it fails saying so, and the stand-in is stopped.
    TempFolder folder;
    const std::string bin = mainJobWrapper(folder, "echo $$ > " + quoted(folder.file("pid")) + "\nexec sleep 600\n");
    const ToolRun run = runTool(
        "PATH=" + quoted(bin) + ":\"$PATH\" KS_XVFB_WAIT_SECONDS=2 bash -c " +
        quoted("source " + quoted(kMainJobScripts + "/xvfb.sh") + "; xvfb_who=job; if xvfb_start " +
               quoted(folder.file("xvfb.log")) + "; then echo \"display $xvfb_display\"; xvfb_stop; " +
               "else echo \"failed: $xvfb_failure\"; fi"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(linesStarting(run.output, {"failed: Xvfb named no display within 2 s (KS_XVFB_WAIT_SECONDS) and "
                                         "was stopped (its output: "})
                  .size(),
              1u)
        << run.output;
    std::string pid = readText(folder.file("pid"));
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' '))
        pid.pop_back();
    ASSERT_FALSE(pid.empty());
    EXPECT_NE(runTool("kill -0 " + pid, ErrorOutput::discarded).status, 0) << "the stand-in still runs";
}
