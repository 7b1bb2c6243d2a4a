// win_demo --x11 --parent ID run as a host runs an editor: inside a window of the test, and ended
// with a message (never a crash) when the X server goes away under it.

#include "X11Kit.h"
#include "support/ToolRun.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <X11/Xlib.h>

using namespace ks::test;

namespace
{
struct Child
{
    pid_t pid = -1;
    std::string errors;
};

/// Starts the demo with its standard error going to `errorFile`.
pid_t startDemo(const std::vector<std::string>& arguments, const std::string& errorFile)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        const int out = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 2);
        std::vector<char*> argv{const_cast<char*>(KS_WIN_DEMO_PATH)};
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(KS_WIN_DEMO_PATH, argv.data());
        _exit(127);
    }
    return pid;
}

/// The child's wait status, or -1 when it has not ended (it is then killed).
int waitFor(pid_t pid)
{
    int status = 0;
    if (!eventually([&] { return waitpid(pid, &status, WNOHANG) != 0; }, kEventDeadline,
                    std::chrono::milliseconds(10)))
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return status;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

} // namespace

TEST_F(X11Test, TheDemoRunsInAHostsWindowAndEndsWithAMessageWhenTheServerGoes)
{
    const ks::test::TempFolder folder;
    const std::string errors = folder.file("x11demo.err");
    const pid_t demo = startDemo({"--x11", "--parent", std::to_string(host)}, errors);
    ASSERT_GT(demo, 0);
    eventually([&] { return childrenOf(test, host).size() > 0; });
    EXPECT_EQ(childrenOf(test, host).size(), 1u);
    XCloseDisplay(test);
    test = nullptr;
    server.stop();
    const int status = waitFor(demo);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1) << readAll(errors);
    EXPECT_NE(readAll(errors).find("win_demo: the connection to the X server was lost"), std::string::npos)
        << readAll(errors);
}

TEST_F(X11Test, TheDemoSaysWhenItsParentIsNoWindow)
{
    const ks::test::TempFolder folder;
    const std::string errors = folder.file("x11demo-bad.err");
    const int status = waitFor(startDemo({"--x11", "--parent", "0x1234"}, errors));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readAll(errors), "win_demo: the host's window 0x1234 is not an X window\n");
}
