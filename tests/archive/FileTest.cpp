/*
 * Tests the file classes beneath the archives: a memory file as read-only view and as growable
 * buffer, and a disk file in a temporary folder. Reads report how many bytes they got, while
 * failed seeks, writes and opens show in return values instead of exceptions. The last test runs
 * an archive over a disk file in both directions.
 */
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
/// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder
{
public:
    TempFolder()
    {
        // mkdtemp replaces the six X characters in place, so `pattern` holds the real name after
        // success. On failure the path stays empty, which the tests assert against before using
        // the folder.
        std::string pattern = (std::filesystem::temp_directory_path() / "ks-file-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder()
    {
        if (!path_.empty()) std::filesystem::remove_all(path_);
    }
    std::string path() const { return path_; }

private:
    std::string path_;
};
} // namespace

TEST(AfxMemFile, ReadOnlyViewReadsSeeksAndRefusesWrites)
{
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    CMemFile file(bytes, sizeof bytes);
    EXPECT_TRUE(file.IsReadOnly());
    EXPECT_EQ(file.GetLength(), 5u);
    EXPECT_EQ(file.GetData(), bytes); // no copy
    uint8_t out[8] = {};
    EXPECT_EQ(file.Read(out, 2), 2u);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(file.Seek(-1, CFile::end), 4);
    EXPECT_EQ(file.Read(out, 8), 1u);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(file.Read(out, 8), 0u);
    EXPECT_EQ(file.Seek(-6, CFile::end), -1); // before the start: refused, position kept
    EXPECT_EQ(file.GetPosition(), 5u);
    EXPECT_EQ(file.Seek(10, CFile::begin), 10); // past the end: reads nothing
    EXPECT_EQ(file.Read(out, 1), 0u);
    EXPECT_FALSE(file.Write(out, 1));
    EXPECT_FALSE(file.SetLength(2));
    EXPECT_EQ(file.GetLength(), 5u);
}

// The gap left by writing at 9 is filled with zeros at 6 to 8. SetLength(8) then drops the "!" at
// 9, and writing at 12 must find zeros from 8 to 11, not the old byte. The expected text needs its
// explicit length of 13 because it contains zero bytes.
TEST(AfxMemFile, GrowableFileWritesOverwritesAndFillsGapsWithZeros)
{
    CMemFile file(4);
    EXPECT_FALSE(file.IsReadOnly());
    EXPECT_TRUE(file.Write("abcdef", 6));
    file.Seek(2, CFile::begin);
    EXPECT_TRUE(file.Write("XY", 2));
    EXPECT_EQ(file.GetLength(), 6u);
    file.Seek(9, CFile::begin);
    EXPECT_TRUE(file.Write("!", 1));
    EXPECT_EQ(file.GetLength(), 10u);
    EXPECT_TRUE(file.SetLength(8));
    file.Seek(12, CFile::begin);
    EXPECT_TRUE(file.Write("?", 1)); // the bytes cut by SetLength do not come back
    const auto bytes = file.Detach();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("abXYef\0\0\0\0\0\0?", 13));
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_TRUE(file.Write("z", 1)); // usable again after Detach
}

TEST(AfxDiskFile, WritesReadsAndReportsFailuresByValue)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    // The name holds non-ASCII letters as UTF-8 bytes. The literal is split because the "e" would
    // otherwise be read as another digit of the hex escape before it.
    const CString path(folder.path() + "/gr\xC3\xB6\xC3\x9F"
                                       "e.bin");

    CFile file;
    CFileException error;
    ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeWrite, &error));
    EXPECT_EQ(error.m_cause, CFileException::none);
    EXPECT_TRUE(file.Write("hello world", 11));
    uint8_t buf[16];
    EXPECT_EQ(file.Read(buf, 4), 0u); // write-only
    file.Close();
    EXPECT_FALSE(file.IsOpen());

    ASSERT_TRUE(file.Open(path, CFile::modeRead));
    EXPECT_EQ(file.GetLength(), 11u);
    EXPECT_EQ(file.GetFileName(), CString("gr\xC3\xB6\xC3\x9F"
                                          "e.bin"));
    EXPECT_EQ(file.Seek(6, CFile::begin), 6);
    EXPECT_EQ(file.Read(buf, 16), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "world");
    EXPECT_EQ(file.GetPosition(), 11u);
    EXPECT_FALSE(file.Write("x", 1)); // read-only
    file.Close();

    ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite));
    EXPECT_EQ(file.GetLength(), 11u); // kept
    file.SeekToEnd();
    EXPECT_TRUE(file.Write("!", 1));
    EXPECT_EQ(file.GetLength(), 12u);
    EXPECT_TRUE(file.SetLength(5));
    EXPECT_EQ(file.GetLength(), 5u);
    file.Close();

    // The same closed file object is used for each failure. A refused open must leave it closed,
    // so that reading gives 0 bytes and seeking gives -1. The last path treats an existing file as
    // a folder.
    const struct
    {
        const char* name;
        std::string path;
        int cause;
    } failures[] = {
        {"Missing", folder.path() + "/missing.bin", CFileException::fileNotFound},
        {"Folder", folder.path(), CFileException::accessDenied},
        {"UnderAFile", path.ToUtf8() + "/inside", CFileException::badPath},
    };
    for (const auto& f : failures)
    {
        SCOPED_TRACE(f.name);
        CFileException e;
        EXPECT_FALSE(file.Open(CString(f.path), CFile::modeRead, &e));
        EXPECT_EQ(e.m_cause, f.cause);
        EXPECT_NE(e.m_lOsError, 0);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.Read(buf, 1), 0u);
        EXPECT_EQ(file.Seek(0, CFile::begin), -1);
    }
}

// With a buffer of 64 bytes, the 10000 bytes of the wide text must pass through it in many pieces.
// The block ends before the file is opened again, so the writing side is finished by then.
TEST(AfxDiskFile, CarriesAnArchiveBothWays)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const CString path(folder.path() + "/design.dat");
    const std::u16string big(5000, u'\u00e9'); // longer than the archive's buffer
    {
        CFile file;
        ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeWrite));
        CArchive ar(&file, CArchive::store, 64);
        ar << int32_t(112700) << CString(big) << CString("tail");
        ar.Close();
    }
    CFile file;
    ASSERT_TRUE(file.Open(path, CFile::modeRead));
    CArchive ar(&file, CArchive::load, 64);
    EXPECT_EQ(ar.m_strFileName, path);
    int32_t version = 0;
    CString text, tail;
    ar >> version;
    // The archive reads ahead into its buffer, so the bytes left have to include those already
    // fetched from the file but not yet consumed. Only the 4 bytes of the number are gone.
    EXPECT_EQ(ar.GetBytesLeft(), file.GetLength() - 4);
    ar >> text >> tail;
    EXPECT_EQ(version, 112700);
    EXPECT_TRUE(text.str() == big);
    EXPECT_EQ(tail, "tail");
    EXPECT_EQ(ar.GetBytesLeft(), 0u);
    try
    {
        ar >> version;
        FAIL() << "read past the end";
    }
    catch (const CArchiveException& e)
    {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
        EXPECT_EQ(e.m_strFileName, path);
    }
}
