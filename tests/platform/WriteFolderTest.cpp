// Where the system writes the files a design names, and files replaced whole or not at all.
#include "platform/afx/CFile.h"
#include "platform/sys/WritePath.h"
#include "support/ToolRun.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using ks::test::readBytes;
using ks::test::TempFolder;
using ks::test::writeBytes;

namespace
{
/// Sets an environment variable for the test's length (unset when `value` is null).
struct Environment
{
    std::string name;
    std::string previous;
    bool had;
    Environment(const char* variable, const char* value) : name(variable)
    {
        const char* old = std::getenv(variable);
        had = old != nullptr;
        if (had) previous = old;
        if (value)
            ::setenv(variable, value, 1);
        else
            ::unsetenv(variable);
    }
    ~Environment()
    {
        if (had)
            ::setenv(name.c_str(), previous.c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

mode_t modeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string listing(const std::string& folder)
{
    return ks::test::runTool("ls -A " + ks::test::quoted(folder)).output;
}
} // namespace

TEST(WriteFolder, ThePluginFolderWhenWritableElseThePluginsOwnDataFolder)
{
    TempFolder scratch;
    Environment data("XDG_DATA_HOME", scratch.file("data").c_str());
    EXPECT_EQ(ks::writeFolder(scratch.path(), "Organ"), scratch.path());

    const std::string own = scratch.file("data/kestrune/Organ");
    EXPECT_EQ(ks::writeFolder(scratch.file("absent"), "Organ"), own);
    EXPECT_EQ(modeOf(own), 0700u);

    {
        // A relative XDG_DATA_HOME does not count.
        Environment relative("XDG_DATA_HOME", "relative");
        Environment home("HOME", scratch.file("home").c_str());
        EXPECT_EQ(ks::writeFolder(scratch.file("absent"), "Organ"),
                  scratch.file("home/.local/share/kestrune/Organ"));
    }
    for (const char* stem : {"", ".", "..", "a/b", "a\\b", "tab\there"})
        EXPECT_EQ(ks::userDataFolder(stem, true), "") << stem;
}

TEST(WriteFolder, ASubFolderThatLeadsOutsideIsRefused)
{
    TempFolder scratch;
    TempFolder outside;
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
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::vector<uint8_t> fresh{'n', 'e', 'w', '!'};

    {
        CReplacingFile file;
        ASSERT_TRUE(file.Open(CString::FromUtf8(target)));
        ASSERT_TRUE(file.Write(fresh.data(), 2));
        // Abandoned halfway: destroyed without Close.
    }
    EXPECT_EQ(readBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(listing(scratch.path()), "bank.fxb\n");

    CReplacingFile file;
    ASSERT_TRUE(file.Open(CString::FromUtf8(target)));
    EXPECT_EQ(file.GetFilePath(), CString::FromUtf8(target));
    ASSERT_TRUE(file.Write(fresh.data(), uint32_t(fresh.size())));
    EXPECT_EQ(readBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'})); // not yet
    EXPECT_TRUE(file.Commit());
    EXPECT_EQ(readBytes(target), fresh);
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_EQ(listing(scratch.path()), "bank.fxb\n");
    EXPECT_FALSE(file.Commit()); // once only

    CFileException error;
    CReplacingFile nowhere;
    EXPECT_FALSE(nowhere.Open(CString::FromUtf8(scratch.file("none/x.fxb")), CFile::modeWrite, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(error.Describe(),
              CString::FromUtf8(scratch.file("none/x.fxb") + ": No such file or directory"));
}
