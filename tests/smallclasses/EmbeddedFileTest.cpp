// Files embedded in a design: their records, and writing them out safely.
#include "document/EmbeddedFile.h"
#include "document/DesignLoad.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "support/DesignBuilderExtras.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using ks::test::DesignBuilder;

namespace
{
// Each test makes its own directory under /tmp, and the destructor deletes it with everything
// inside. The tests that count directory entries rely on it starting out empty.
class TempFolder
{
public:
    TempFolder()
    {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // local array and not a pointer to a literal.
        char pattern[] = "/tmp/ks-embedded-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    CString text() const { return CString::FromUtf8(path_.string()); }

private:
    fs::path path_;
};

// Opening the path follows a symbolic link, so a caller that needs to know whether the file itself
// is there has to check fs::is_symlink too. A missing file reads as an empty vector.
std::vector<uint8_t> readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// lstat reports a link's own inode and not that of its target. A path that does not exist gives 0.
ino_t inodeOf(const fs::path& p)
{
    struct stat st
    {
    };
    return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

TEST(EmbeddedFile, RecordsReadFromTheDesignList)
{
    DesignBuilder b(112700);
    auto* lib = ks::test::embeddedFile(b, u"C:\\modules\\Filter.ksm", {1, 2, 3, 4});
    auto* empty = ks::test::embeddedFile(b, u"empty.wav", {});
    CMemFile out;
    {
        CArchive ar(&out, CArchive::store);
        // Listing lib twice makes the third entry refer to an object already written, so loading
        // has to yield the same pointer for both entries and not a second copy.
        ks::test::writeEmbeddedFileList(ar, {lib, empty, lib});
        ar.Close();
    }
    const std::vector<uint8_t> bytes = out.Detach();
    // A committed session keeps nothing it made that no module reaches: take copies first.
    CMemFile file(bytes.data(), uint32_t(bytes.size()));
    CArchive ar(&file, CArchive::load);
    // The lambda keeps the version scope alive only while the list is read, and it still lets
    // items be const.
    const auto items = [&]
    {
        ks::DocumentVersionScope scope(112700);
        return ks::readCheckedList<imbedded_file>(ar);
    }();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], items[2]); // a back-reference
    EXPECT_EQ(items[0]->GetName(), CString(u"C:\\modules\\Filter.ksm"));
    EXPECT_EQ(items[0]->GetData(), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(items[1]->GetSize(), 0);
    // items holds one pointer twice, so deleting through it would free that object twice. The
    // archive's list of loaded objects is used instead.
    for (CObject* o : ar.GetLoadedObjects())
        delete o;
}

TEST(EmbeddedFile, SizesBeyondTheDesignAreRefused)
{
    // The record carries four data bytes while the last argument sets the stored size: 5 is one
    // byte too many, -1 is negative and 0x7FFFFFFF is the largest int32_t. Each has to end in the
    // same endOfFile cause.
    for (int32_t size : {5, -1, 0x7FFFFFFF})
    {
        SCOPED_TRACE(size);
        DesignBuilder b(112700);
        auto bytes = b.write({ks::test::embeddedFile(b, u"x.ksm", {1, 2, 3, 4}, size)});
        CMemFile file(bytes.data(), uint32_t(bytes.size()));
        CArchive ar(&file, CArchive::load);
        ks::LoadSession session(ar, 112700);
        try
        {
            session.Read(nullptr);
            FAIL() << "read";
        }
        catch (const CArchiveException& e)
        {
            EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
        }
    }
}

// Both slash and backslash separate components, so "..\\..\\etc/passwd" gives "passwd". Leading
// ".." parts are simply dropped, but "mods\\.." is refused because its last component is "..". A
// trailing slash leaves an empty component, which is refused too. The control characters 0x09,
// 0x0A and 0x7F refuse the whole name; they are not stripped from it.
TEST(EmbeddedFile, NamesKeepOnlyTheirLastComponentAndUnsafeOnesAreRefused)
{
    struct Row
    {
        const char16_t* name;
        const char16_t* safe; // empty: refused
    };
    const Row rows[] = {
        {u"Filter.ksm", u"Filter.ksm"},
        {u"C:\\Program Files\\mods\\Filter.ksm", u"Filter.ksm"},
        {u"a/b/c.ksm", u"c.ksm"},
        {u"..\\..\\etc/passwd", u"passwd"},
        {u"", u""},
        {u".", u""},
        {u"..", u""},
        {u"mods\\..", u""},
        {u"dir/", u""},
        {u"bad\nname.ksm", u""},
        {u"tab\tname", u""},
        {u"del\u007fname", u""},
        {u"Ünïcode.ksm", u"Ünïcode.ksm"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(CString(row.name).ToUtf8());
        EXPECT_EQ(ks::safeEmbeddedFileName(row.name), CString(row.safe));
    }
}

// Rows with equal bytes keep the file and rows with other bytes replace it, whatever age the row
// gives. One target has the same length as the new content and differs only in its final byte, 3
// against 2, so comparing sizes would not be enough.
TEST(EmbeddedFile, ExtractionWritesOnlyWhenTheBytesDiffer)
{
    const std::vector<uint8_t> bytes{'E', 'L', 'F', 0, 1, 2};
    struct Row
    {
        const char* name;
        std::optional<std::vector<uint8_t>> existing; // none: missing target
        int ageSeconds;                               // the target's age against the reference time
        bool rewritten;
    };
    const Row rows[] = {
        {"missing target: written", std::nullopt, 0, true},
        {"older target with other bytes: rewritten", std::vector<uint8_t>{9, 9}, 100, true},
        {"older target with the same bytes: kept", bytes, 100, false},
        {"target of equal time and bytes: kept", bytes, 0, false},
        {"newer target with other bytes: rewritten", std::vector<uint8_t>{'E', 'L', 'F', 0, 1, 3}, -100,
         true},
        {"newer target with the same bytes: kept", bytes, -100, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        TempFolder dir;
        const fs::path target = dir.path() / "Filter.ksm";
        const int64_t reference = 1'700'000'000;
        if (row.existing)
        {
            writeFile(target, *row.existing);
            fs::last_write_time(target,
                                fs::file_time_type::clock::now() - std::chrono::seconds(row.ageSeconds));
        }
        // Replacing the target puts a new file under the name and so changes the inode, while a
        // kept file retains it. Writing into the existing file would leave the number alone and
        // fail the rows marked rewritten.
        const ino_t before = inodeOf(target);
        imbedded_file file(u"mods\\Filter.ksm", bytes);
        const CString path = file.ExtractIfOlder(dir.text(), reference);
        // The path comes back even when nothing had to be written, so a caller can use the result
        // without knowing whether the file was already there.
        EXPECT_EQ(path, CString::FromUtf8(target.string()));
        EXPECT_EQ(readFile(target), bytes);
        if (row.existing)
        {
            EXPECT_EQ(inodeOf(target) != before, row.rewritten);
        }
        // Nothing else is left in the folder (no temporary files).
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

TEST(EmbeddedFile, EmptyFileIsWrittenAsAnEmptyFile)
{
    TempFolder dir;
    imbedded_file file(u"empty.wav", {});
    // The folder is given with a trailing slash and the expected path has a single separator, so
    // joining must not add a second one.
    EXPECT_EQ(file.Extract(dir.text() + u"/"), CString::FromUtf8((dir.path() / "empty.wav").string()));
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "empty.wav"));
    EXPECT_EQ(fs::file_size(dir.path() / "empty.wav"), 0u);
}

TEST(EmbeddedFile, TraversalNamesAndMissingFoldersGiveNoPath)
{
    TempFolder dir;
    // In the last name the hex escape ends before y, which is no hex digit, so the name is x,
    // control character 1 and y.
    for (const char16_t* name : {u"..", u"a\\..", u"", u"x\x01y"})
        EXPECT_TRUE(imbedded_file(name, {1}).Extract(dir.text()).IsEmpty());
    // Extract does not create a missing folder; it returns an empty path. The count of zero
    // entries below confirms that the failed calls left neither a folder nor a partial file.
    EXPECT_TRUE(imbedded_file(u"a.ksm", {1}).Extract(dir.text() + u"/no-such-folder").IsEmpty());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);
    // A name with folders lands directly in the given folder.
    EXPECT_FALSE(imbedded_file(u"..\\..\\up.ksm", {1}).Extract(dir.text()).IsEmpty());
    EXPECT_TRUE(fs::exists(dir.path() / "up.ksm"));
}

TEST(EmbeddedFile, LinkAtTheTargetIsReplacedNotFollowed)
{
    TempFolder dir;
    const fs::path outside = dir.path() / "outside.txt";
    fs::create_directory(dir.path() / "private");
    writeFile(outside, {'k', 'e', 'e', 'p'});
    const fs::path target = dir.path() / "private" / "Filter.ksm";
    // Writing through this link would overwrite outside.txt with 1, 2, 3. The link itself has to
    // give way to a regular file, and outside.txt has to keep its four bytes.
    fs::create_symlink(outside, target);
    imbedded_file file(u"Filter.ksm", {1, 2, 3});
    EXPECT_FALSE(file.Extract(CString::FromUtf8((dir.path() / "private").string())).IsEmpty());
    EXPECT_EQ(readFile(outside), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    // readFile follows links, so the content comparison below would also pass if the link were
    // still there. This check rules that out.
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(readFile(target), (std::vector<uint8_t>{1, 2, 3}));

    // A link whose target already holds the bytes is not taken for the file either.
    fs::remove(target);
    // outside.txt now equals the embedded bytes, so a comparison made through the link would find
    // nothing to write and leave the link in place.
    writeFile(outside, {1, 2, 3});
    fs::create_symlink(outside, target);
    file.Extract(CString::FromUtf8((dir.path() / "private").string()));
    EXPECT_FALSE(fs::is_symlink(target));
}

TEST(EmbeddedFile, PrivateFolderPerIdentityUnderTheCacheFolder)
{
    TempFolder dir;
    const char* saved = std::getenv("XDG_CACHE_HOME");
    // The text is copied because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string savedText = saved ? saved : "";
    ::setenv("XDG_CACHE_HOME", (dir.path() / "cache").c_str(), 1);
    // None of cache, kestrune and KsPl exists yet, so this call has to create the whole chain. The
    // two lowest levels are then checked for mode 0700.
    const CString folder = ks::embeddedFileFolder(u"KsPl");
    EXPECT_EQ(folder, CString::FromUtf8((dir.path() / "cache" / "kestrune" / "KsPl").string()));
    struct stat st
    {
    };
    ASSERT_EQ(::lstat(folder.ToUtf8().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat((dir.path() / "cache" / "kestrune").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // An existing folder with a wider mode others cannot write to is narrowed; one others can write
    // to is not used, nor is one below a "kestrune" others can write to; a link in its place is refused.
    ::chmod(folder.ToUtf8().c_str(), 0755);
    EXPECT_FALSE(ks::embeddedFileFolder(u"KsPl").IsEmpty());
    ASSERT_EQ(::lstat(folder.ToUtf8().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string why;
    ::chmod(folder.ToUtf8().c_str(), 0777);
    EXPECT_TRUE(ks::embeddedFileFolder(u"KsPl", &why).IsEmpty());
    EXPECT_EQ(why, "other users can write to " + folder.ToUtf8());
    ::chmod(folder.ToUtf8().c_str(), 0700);
    const std::string own = (dir.path() / "cache" / "kestrune").string();
    ::chmod(own.c_str(), 0775);
    // KsPl itself is back at 0700, so this refusal comes from its parent alone. Mode 0775 lets the
    // group write, which already counts as other users.
    EXPECT_TRUE(ks::embeddedFileFolder(u"KsPl", &why).IsEmpty());
    EXPECT_EQ(why, "other users can write to " + own);
    ::chmod(own.c_str(), 0700);
    EXPECT_FALSE(ks::embeddedFileFolder(u"KsPl", &why).IsEmpty()) << why;
    fs::create_directory(dir.path() / "elsewhere");
    fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "cache" / "kestrune" / "Linked");
    EXPECT_TRUE(ks::embeddedFileFolder(u"Linked").IsEmpty());
    // The identity has to be a single plain component: ".." would lead back to the cache folder,
    // and "a/b" would add a level.
    EXPECT_TRUE(ks::embeddedFileFolder(u"..").IsEmpty());
    EXPECT_TRUE(ks::embeddedFileFolder(u"a/b").IsEmpty());

    // This tests the pointer and not the text, so a variable that was set but empty is restored as
    // empty, and one that was unset is removed again.
    if (saved)
        ::setenv("XDG_CACHE_HOME", savedText.c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
}
