// The folder the system writes its files into: the plug-in's own folder when this process may
// create files there, else a per-user data folder made for the plug-in's file stem.
#include "platform/sys/WritePath.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using ks::test::TempFolder;

/// Sets (or, with null, removes) an environment variable until the scope ends.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedEnvironment() { set(old_ ? old_->c_str() : nullptr); }
    void set(const char* value)
    {
        if (value)
            ::setenv(name_, value, 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

/// `f()` as an ordinary user would see it. Root may create files in any folder, so a test run as
/// root runs `f` in a child process that has given up root for the user "nobody".
std::string asOrdinaryUser(const std::function<std::string()>& f)
{
    if (::geteuid() != 0) return f();
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return "<no pipe>";
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(pipeEnds[0]);
        const std::string result =
            ::setgid(65534) == 0 && ::setuid(65534) == 0 ? f() : std::string("<root kept>");
        const ssize_t ignored = ::write(pipeEnds[1], result.data(), result.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string result;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, size_t(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return result;
}

std::string makeFolder(const std::string& path, mode_t mode)
{
    ::mkdir(path.c_str(), 0700);
    ::chmod(path.c_str(), mode);
    return path;
}

TEST(WriteFolder, PluginFolderWhenWritableElsePerUserDataFolder)
{
    TempFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    ::chmod(scratch.path().c_str(), 0755);
    const std::string plugins = makeFolder(scratch.file("plugins"), 0777);
    const std::string readOnly = makeFolder(scratch.file("readonly"), 0555);
    const std::string data = makeFolder(scratch.file("data"), 0777);
    const std::string home = makeFolder(scratch.file("home"), 0777);
    ScopedEnvironment xdg("XDG_DATA_HOME", nullptr);
    ScopedEnvironment homeVariable("HOME", home.c_str());

    struct Case
    {
        const char* name;
        std::string pluginFolder;
        const char* stem;
        const char* xdgDataHome;
        std::string expected;
    } cases[] = {
        {"writable plug-in folder", plugins, "Synth", data.c_str(), plugins},
        {"read-only plug-in folder", readOnly, "Synth", data.c_str(), data + "/kestrune/Synth"},
        {"missing plug-in folder", scratch.file("gone"), "Pad", data.c_str(), data + "/kestrune/Pad"},
        {"XDG_DATA_HOME unset", readOnly, "Synth", nullptr, home + "/.local/share/kestrune/Synth"},
        {"relative XDG_DATA_HOME ignored", readOnly, "Lead", "share", home + "/.local/share/kestrune/Lead"},
        {"stem that is no file name", readOnly, "..", data.c_str(), ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        xdg.set(c.xdgDataHome);
        const std::string folder =
            asOrdinaryUser([&] { return ks::chooseWriteFolder(c.pluginFolder, c.stem); });
        EXPECT_EQ(folder, c.expected);
        if (folder.empty() || folder == c.pluginFolder) continue;
        struct stat st;
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u) << "a private folder";
    }
    ::chmod(readOnly.c_str(), 0755);
}
} // namespace
