// The opener of the files a design names, over a scratch folder standing for the plug-in's folder:
// separators, drive paths, default extension, letter case, absolute paths, a disk file over an
// embedded file of the same name, and nothing at all.

#include "engine/DocumentFiles.h"
#include "support/EngineHostFake.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ks::test
{
namespace
{
/// What the opened file holds, "" when nothing opened.
std::string contents(CFile* file)
{
    if (!file) return "";
    char text[64] = {};
    const uint32_t n = file->Read(text, sizeof text - 1);
    return std::string(text, n);
}

std::vector<uint8_t> bytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(DocumentFiles, OneOpenerForEveryName)
{
    TempFolder folder;
    std::filesystem::create_directories(folder.file("Samples/Drums"));
    ASSERT_TRUE(writeText(folder.file("Kick.wav"), "disk Kick.wav"));
    ASSERT_TRUE(writeText(folder.file("Samples/Drums/snare.wav"), "disk snare.wav"));
    ASSERT_TRUE(writeText(folder.file("notes.txt"), "disk notes.txt"));
    ASSERT_TRUE(writeText(folder.file("both.wav"), "disk both.wav"));
    std::filesystem::create_directories(folder.file("folder.wav"));
    EngineHostFake host;
    host.dataFolder = CString::FromUtf8(folder.path());
    host.embed(u"C:\\Design\\Embedded.WAV", bytesOf("embedded Embedded.WAV"));
    host.embed(u"both.wav", bytesOf("embedded both.wav"));
    host.embed(u"folder.wav", bytesOf("embedded folder.wav"));
    struct Case
    {
        const char* name;
        CString given;
        CString extension;
        std::string opens; // contents of the file opened, "" for none
    } cases[] = {
        {"as given", u"Kick.wav", u"wav", "disk Kick.wav"},
        {"default extension added", u"Kick", u"wav", "disk Kick.wav"},
        {"another extension kept", u"notes.txt", u"wav", "disk notes.txt"},
        {"no default extension", u"notes", u"", ""},
        {"letter case", u"KICK.WAV", u"wav", "disk Kick.wav"},
        {"backslashes", u"samples\\DRUMS\\Snare", u"wav", "disk snare.wav"},
        {"slashes", u"Samples/Drums/snare.wav", u"wav", "disk snare.wav"},
        {"drive path", u"C:\\Program Files\\Synth\\kick.wav", u"wav", "disk Kick.wav"},
        {"absolute path", CString::FromUtf8(folder.file("Samples/Drums/snare.wav")), u"wav",
         "disk snare.wav"},
        {"absolute path in any case", CString::FromUtf8(folder.file("SAMPLES/drums/SNARE.wav")), u"wav",
         "disk snare.wav"},
        {"embedded by last component", u"embedded", u"wav", "embedded Embedded.WAV"},
        {"embedded behind a drive path", u"D:\\elsewhere\\EMBEDDED.wav", u"wav", "embedded Embedded.WAV"},
        {"embedded behind a folder", u"sounds/embedded.wav", u"wav", "embedded Embedded.WAV"},
        {"a disk file wins", u"both", u"wav", "disk both.wav"},
        {"a folder is no file", u"folder.wav", u"wav", "embedded folder.wav"},
        {"nothing of that name", u"missing.wav", u"wav", ""},
        {"empty", u"", u"wav", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CFile> file = host.openFile(c.given, c.extension);
        EXPECT_EQ(contents(file.get()), c.opens);
    }
}

TEST(DocumentFiles, EmbeddedBytesLiveAsLongAsTheirFile)
{
    EngineHostFake host;
    host.embed(u"kept.wav", bytesOf("kept bytes"));
    std::unique_ptr<CFile> file = host.openFile(u"kept", u"wav");
    host.embedded.clear(); // the design's list is gone; the open file still reads its bytes
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(contents(file.get()), "kept bytes");
    EXPECT_EQ(file->GetFilePath(), CString(u"kept.wav"));
}

TEST(DocumentFiles, ResolvedPaths)
{
    const CString folder = u"/plugins/synth";
    EXPECT_EQ(ResolveDocumentFilePath(u"loop", u"wav", folder), CString(u"/plugins/synth/loop.wav"));
    EXPECT_EQ(ResolveDocumentFilePath(u"C:\\x\\loop.WAV", u"wav", folder),
              CString(u"/plugins/synth/loop.WAV"));
    EXPECT_EQ(ResolveDocumentFilePath(u"/abs/loop", u"wav", folder), CString(u"/abs/loop.wav"));
    // A name without extension and no default still means the plug-in's folder.
    EXPECT_EQ(ResolveDocumentFilePath(u"sub\\loop", u"", folder), CString(u"/plugins/synth/sub/loop"));
}
} // namespace
} // namespace ks::test
