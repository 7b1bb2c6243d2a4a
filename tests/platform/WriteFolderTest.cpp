// The folder the system writes its files into: the plug-in's own folder when this process may
// create files there, else a per-user data folder made for the plug-in's file stem; names placed
// inside it; and files replaced whole or not at all.
#include "platform/afx/CFile.h"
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
using ks::test::readBytes;
using ks::test::TempFolder;
using ks::test::writeBytes;

/// Sets (or, with null, removes) an environment variable until the scope ends.
class ScopedEnvironment
{
public:
    // Keeps the name pointer without copying it, so the name must outlive this object; the tests
    // pass literals. The old value is copied, because the pointer getenv returns may not survive
    // the next change.
    ScopedEnvironment(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    // A variable that was not set before is removed again, not left empty.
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
    // Without root f runs in this very process; otherwise its changes to memory stay in the child,
    // and only the returned string comes back, through the pipe.
    if (::geteuid() != 0) return f();
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return "<no pipe>";
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(pipeEnds[0]);
        // The group goes first: once the user id is given up, the process may no longer change its
        // group. If either step fails, f is not run and the marker text makes the caller's
        // comparison fail.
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
    // The read returns 0 only when every writing end is closed, which is why the parent closed its
    // own copy before this loop.
    while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, size_t(n));
    ::close(pipeEnds[0]);
    // The child is waited for after the pipe is drained; the other way round, a child blocked on a
    // full pipe would never exit.
    int status = 0;
    ::waitpid(child, &status, 0);
    return result;
}

// Permission bits with set-id and sticky bits, or 0 when the path can't be examined.
mode_t modeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Lists hidden names too, so a leftover temporary file shows whatever its name. One name per line,
// each ending in a line break.
std::string listing(const std::string& folder)
{
    return ks::test::runTool("ls -A " + ks::test::quoted(folder)).output;
}

// The mode is set by a separate chmod because mkdir's is cut by the umask: 0777 under umask 022
// would become 0755.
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
    // The scratch folder was opened to 0755 so that the unprivileged child can pass through it;
    // these modes then decide where it may create files.
    const std::string plugins = makeFolder(scratch.file("plugins"), 0777);
    const std::string readOnly = makeFolder(scratch.file("readonly"), 0555);
    const std::string data = makeFolder(scratch.file("data"), 0777);
    const std::string home = makeFolder(scratch.file("home"), 0777);
    ScopedEnvironment xdg("XDG_DATA_HOME", nullptr);
    // Points the fallback into the scratch folder, so the real home is not touched.
    ScopedEnvironment homeVariable("HOME", home.c_str());

    // The stems are chosen so that each per-user folder is expected at a path no earlier case has
    // made: data gets Synth and Pad, home gets Synth and Lead.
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
        // Set before the call below, since a forked child gets its copy of the environment at the
        // fork.
        xdg.set(c.xdgDataHome);
        const std::string folder =
            asOrdinaryUser([&] { return ks::chooseWriteFolder(c.pluginFolder, c.stem); });
        EXPECT_EQ(folder, c.expected);
        // A refusal or the plug-in's own folder leaves nothing newly made to examine.
        if (folder.empty() || folder == c.pluginFolder) continue;
        struct stat st;
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u) << "a private folder";
    }
    ::chmod(readOnly.c_str(), 0755);

    // The stem names one folder below "kestrune", nothing else.
    xdg.set(data.c_str());
    for (const char* stem : {"", ".", "..", "a/b", "a\\b", "tab\there"})
        EXPECT_EQ(ks::perUserDataFolder(stem), "") << stem;
}

TEST(WriteFolder, ASubFolderThatLeadsOutsideIsRefused)
{
    TempFolder scratch;
    TempFolder outside;
    // The link's name lies inside the write folder while its target does not, so a check of the
    // path's text alone would miss it.
    ASSERT_EQ(::symlink(outside.path().c_str(), scratch.file("away").c_str()), 0);
    const ks::WritePath placed = ks::ResolveWritePath("away/x.fxb", scratch.path());
    EXPECT_FALSE(placed.ok());
    EXPECT_EQ(placed.refusal, "a folder outside the write folder");
    // An absolute name keeps only its file name.
    const ks::WritePath absolute = ks::ResolveWritePath(outside.file("y.fxb"), scratch.path());
    EXPECT_EQ(absolute.path, scratch.file("y.fxb"));
    EXPECT_EQ(ks::ResolveWritePath("x", "").refusal, "no folder to write to");
}

TEST(ReplacingFile, TheTargetChangesOnlyWhenTheWholeFileIsInPlace)
{
    TempFolder scratch;
    const std::string target = scratch.file("bank.fxb");
    ASSERT_TRUE(writeBytes(target, {'o', 'l', 'd'}));
    // A mode unlike the usual 0644 or 0600, so the check after Commit shows that the replacement
    // takes over the old file's permissions.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::vector<uint8_t> fresh{'n', 'e', 'w', '!'};

    {
        CReplacingFile file;
        ASSERT_TRUE(file.Open(CString::FromUtf8(target)));
        ASSERT_TRUE(file.Write(fresh.data(), 2));
        // Abandoned halfway: destroyed without Close.
    }
    EXPECT_EQ(readBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // The abandoned attempt leaves no second file behind.
    EXPECT_EQ(listing(scratch.path()), "bank.fxb\n");

    CReplacingFile file;
    ASSERT_TRUE(file.Open(CString::FromUtf8(target)));
    EXPECT_EQ(file.GetFilePath(), CString::FromUtf8(target));
    ASSERT_TRUE(file.Write(fresh.data(), uint32_t(fresh.size())));
    // Reading by name still gives the old bytes although all four new ones were written: they
    // reach the target at Commit.
    EXPECT_EQ(readBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'})); // not yet
    EXPECT_TRUE(file.Commit());
    EXPECT_EQ(readBytes(target), fresh);
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_EQ(listing(scratch.path()), "bank.fxb\n");
    EXPECT_FALSE(file.Commit()); // once only

    CFileException error;
    CReplacingFile nowhere;
    // The parent folder doesn't exist, so Open itself fails and reports through the exception
    // object instead of waiting until Commit.
    EXPECT_FALSE(nowhere.Open(CString::FromUtf8(scratch.file("none/x.fxb")), CFile::modeWrite, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(error.Describe(),
              CString::FromUtf8(scratch.file("none/x.fxb") + ": No such file or directory"));
}
} // namespace
