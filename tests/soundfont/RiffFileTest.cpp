// The RIFF chunk reader: which chunk each query receives, with what data, count and position, from a
// memory file and from a disk file holding the same bytes; and how far it trusts the sizes it reads.

#include "modules/audio/CRiffFile.h"
#include "support/Hex.h"
#include "support/RiffBuilder.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using ks::test::bytesFromHex;
using ks::test::hexFromBytes;
using ks::test::RiffBuilder;

namespace
{
// Stands in for a count before the walk. No case expects this value, so a query that was passed
// over can be told from one delivered with a count of 0.
constexpr uint32_t kUntouchedCount = 0xC0FFEE;

// One request to the reader: the chunk `id` directly inside the form or LIST whose type is `list`.
// The count it gets is the chunk's size divided by `elementSize`, rounded down. With `wantData`
// false the reader is handed a null data output.
struct Query
{
    const char* list;
    const char* id;
    uint32_t elementSize = 1;
    bool wantData = true;
};

/// What a query holds after the walk: nothing (not delivered), or the chunk's data as hex (compared
/// over its own length; a shorter buffer is caught by the address sanitizer), its count and offset.
struct Outcome
{
    bool delivered = false;
    std::string data;
    uint32_t count = 0;
    // Where the chunk's data begins, counted from the first byte of the RIFF header; expectWalk
    // adds the position of that header in the file.
    int64_t offset = -1;
};

Outcome got(std::string data, uint32_t count, int64_t offset)
{
    return {true, std::move(data), count, offset};
}
// For a query that must stay unanswered. `delivered` is false, so expectWalk checks its own
// starting values instead of the other fields here.
const Outcome none{};

// `expected` runs parallel to `queries`: entry i is the outcome of query i, so both must have the
// same length.
struct Case
{
    const char* name;
    std::vector<uint8_t> image;
    std::vector<Query> queries;
    std::vector<Outcome> expected;
};

// Opens the reader on `file`, registers the queries in their listed order, walks once and
// compares. `base` is where the RIFF header sits in `file`. The case's image is not used here, so
// the caller may pass a file with other bytes around the same form.
void expectWalk(CFile& file, const Case& c, int64_t base)
{
    // The variables the reader writes into. They start at values no delivery in these cases
    // produces, which is how an untouched output is recognised.
    struct Out
    {
        std::unique_ptr<uint8_t[]> data;
        uint32_t count = kUntouchedCount;
        int64_t offset = -1;
    };
    // Sized in full before the loop, because the reader is given addresses of its elements;
    // growing the vector between AddMatch and ReadMatches would leave those dangling.
    std::vector<Out> outs(c.queries.size());
    CRiffFile riff;
    uint32_t form = 0;
    ASSERT_FALSE(riff.Open(file, form));
    EXPECT_EQ(form, MakeRiffChunkId("TEST"));
    // The order of adding matters: when two queries name one chunk, the one added last receives
    // it.
    for (size_t i = 0; i < c.queries.size(); ++i)
    {
        const Query& q = c.queries[i];
        riff.AddMatch(CRiffFile::riff_match("query", q.list, q.id, q.wantData ? &outs[i].data : nullptr,
                                            &outs[i].count, q.elementSize, &outs[i].offset));
    }
    // False is expected for the cut and oversized files too. A walk that ends early is not
    // reported as a failure, so a caller learns of a missing chunk only from its untouched
    // outputs.
    EXPECT_FALSE(riff.ReadMatches());
    for (size_t i = 0; i < c.queries.size(); ++i)
    {
        SCOPED_TRACE("query " + std::to_string(i));
        const Outcome& e = c.expected[i];
        const Out& o = outs[i];
        if (!e.delivered)
        {
            EXPECT_EQ(o.count, kUntouchedCount);
            EXPECT_EQ(o.offset, -1);
            EXPECT_EQ(o.data, nullptr);
            continue;
        }
        EXPECT_EQ(o.count, e.count);
        EXPECT_EQ(o.offset, base + e.offset);
        if (!c.queries[i].wantData) continue;
        ASSERT_NE(o.data, nullptr); // a chunk of 0 bytes too
        const std::vector<uint8_t> expected = bytesFromHex(e.data);
        EXPECT_EQ(hexFromBytes({o.data.get(), expected.size()}), hexFromBytes(expected));
    }
}

/// Runs the case on a memory file and on a disk file holding the same bytes.
void expectWalkFromMemoryAndDisk(const Case& c, const ks::test::TempFolder& folder)
{
    SCOPED_TRACE(c.name);
    {
        SCOPED_TRACE("memory");
        CMemFile memory(c.image.data(), uint32_t(c.image.size()));
        expectWalk(memory, c, 0);
    }
    {
        // The inner scope ends the life of `disk` before the next case writes the same path again.
        SCOPED_TRACE("disk");
        const std::string path = folder.file("walk.riff");
        ASSERT_TRUE(ks::test::writeBytes(path, c.image));
        CFile disk;
        ASSERT_TRUE(disk.Open(CString(path), CFile::modeRead));
        expectWalk(disk, c, 0);
    }
}

// The image without its last `bytes` bytes. It works on a copy, so the caller's image stays whole;
// `bytes` must not exceed the image's size, or the unsigned subtraction wraps.
std::vector<uint8_t> cut(std::vector<uint8_t> image, size_t bytes)
{
    image.resize(image.size() - bytes);
    return image;
}

/// LISTs nested `depth` deep, each holding a chunk "d<depth>" before the next LIST, and a chunk
/// "tail" after the outermost.
std::vector<uint8_t> nested(int depth)
{
    // All LISTs stay open until the second loop, so each one lies inside the one before. The
    // single data byte is the level itself, so level 29 reads back as 1d.
    RiffBuilder b("TEST");
    for (int d = 1; d <= depth; ++d)
    {
        b.beginList("L" + std::to_string(d));
        b.chunk("d" + std::to_string(d), {uint8_t(d)});
    }
    for (int d = 1; d <= depth; ++d)
        b.endList();
    b.chunk("tail", {0xEE});
    return b.bytes();
}
} // namespace

TEST(RiffFile, QueriesReceiveTheirChunksFromMemoryAndDisk)
{
    // Offsets: the form's first chunk has its data at 20 (12 bytes of form header, 8 of chunk header).
    RiffBuilder pair("TEST");
    pair.chunk("fmt ", {1, 2, 3, 4}).chunk("data", {5, 6});

    // The LIST header takes 12 bytes (id, size, type), so the inner smpl header is at 24 and its
    // data at 32 to 34. The outer smpl header follows at 34, with data at 42.
    RiffBuilder lists("TEST");
    lists.beginList("sdta").chunk("smpl", {0xA1, 0xA2}).endList().chunk("smpl", {0xB1});

    // The first chunk's single byte at 20 is padded to an even length, so the second header is at
    // 22 and its data at 30.
    RiffBuilder twice("TEST");
    twice.chunk("abcd", {1}).chunk("abcd", {2, 3});

    // Three bytes at 20 and a pad byte put the next header at 24 and its data at 32. With elements
    // of 2 bytes the count is 3 / 2 = 1, though the buffer still holds all 3 bytes.
    RiffBuilder odd("TEST");
    odd.chunk("odd ", {1, 2, 3}).chunk("next", {9});

    RiffBuilder empty("TEST");
    empty.chunk("zero", std::vector<uint8_t>{}).chunk("next", {7});

    // A LIST with 2 bytes of content, where its type alone needs 4. The walk must step over it by
    // its size, to the header at 22 and data at 30.
    RiffBuilder shortList("TEST");
    shortList.chunk("LIST", {1, 2}).chunk("next", {3});

    // After "in  " the LIST has 3 bytes left at 34, too few for an 8-byte header. Its content is
    // then 17 bytes, so a pad byte follows and "out " has its header at 38 and data at 46.
    RiffBuilder garbage("TEST");
    garbage.beginList("lst1").chunk("in  ", {1}).raw(bytesFromHex("ff ff ff")).endList().chunk("out ", {2});

    const std::vector<Case> cases = {
        {"each chunk its query; a chunk no query names is passed over",
         pair.bytes(),
         {{"TEST", "data"}, {"TEST", "fmt "}, {"TEST", "none"}},
         {got("05 06", 2, 32), got("01 02 03 04", 4, 20), none}},
        {"a query without a data output gets count and offset",
         pair.bytes(),
         {{"TEST", "data", 1, false}},
         {got("", 2, 32)}},
        {"two queries for one chunk: the one added later receives it",
         pair.bytes(),
         {{"TEST", "fmt "}, {"TEST", "fmt "}},
         {none, got("01 02 03 04", 4, 20)}},
        {"a query for LIST receives nothing; the chunks inside are searched",
         lists.bytes(),
         {{"TEST", "LIST"}, {"sdta", "smpl"}},
         {none, got("a1 a2", 2, 32)}},
        {"the list type tells apart chunks of one id",
         lists.bytes(),
         {{"TEST", "smpl"}, {"sdta", "smpl"}},
         {got("b1", 1, 42), got("a1 a2", 2, 32)}},
        {"an id met twice in one list: the later one's values",
         twice.bytes(),
         {{"TEST", "abcd"}},
         {got("02 03", 2, 30)}},
        {"count rounds down and the buffer holds every byte; an element larger than the chunk counts 0",
         odd.bytes(),
         {{"TEST", "odd ", 2}, {"TEST", "next", 4}},
         {got("01 02 03", 1, 20), got("09", 0, 32)}},
        {"an element size of 0 counts bytes", pair.bytes(), {{"TEST", "data", 0}}, {got("05 06", 2, 32)}},
        {"a chunk of 0 bytes gives a buffer of 0 bytes",
         empty.bytes(),
         {{"TEST", "zero"}, {"TEST", "next"}},
         {got("", 0, 20), got("07", 1, 28)}},
        {"a LIST too short to name its type is passed over",
         shortList.bytes(),
         {{"TEST", "next"}},
         {got("03", 1, 30)}},
        {"bytes too few for a chunk header end the LIST, not the walk",
         garbage.bytes(),
         {{"lst1", "in  "}, {"TEST", "out "}},
         {got("01", 1, 32), got("02", 1, 46)}},
    };
    ks::test::TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    for (const Case& c : cases)
        expectWalkFromMemoryAndDisk(c, folder);
}

TEST(RiffFile, SizesAreCheckedAgainstTheParentAndTheFile)
{
    // 34 bytes in all: the "data" header is at 24 and its 2 bytes at 32. Cutting 1 byte leaves
    // half of that data; cutting 7 leaves 3 bytes of the header.
    const std::vector<uint8_t> pair =
        RiffBuilder("TEST").chunk("fmt ", {1, 2, 3, 4}).chunk("data", {5, 6}).bytes();

    // The data starts at 30, and 30 + 0xFFFFFFF0 in 32 bits wraps to 14, which would seem to lie
    // inside the file. The end of a chunk therefore has to be checked without that overflow.
    RiffBuilder huge("TEST");
    huge.chunk("fmt ", {1, 2}).chunk("data", {5, 6}).claimSize(0xFFFFFFF0).chunk("late", {7});

    // The claimed size covers the list type (4), the whole first chunk (8 + 1 + pad = 10), the
    // second chunk's header (8) and only 2 of its 4 bytes. All bytes are present in the file, so
    // only the check against the parent can reject "in2 ".
    RiffBuilder pastList("TEST");
    pastList.beginList("lst1")
        .chunk("in1 ", {1})
        .chunk("in2 ", {2, 3, 4, 5})
        .endList()
        .claimSize(4 + 10 + 8 + 2);
    pastList.chunk("out ", {6});

    RiffBuilder formLong("TEST");
    formLong.chunk("fmt ", {1, 2}).claimFormSize(1000);

    // The claim covers the form type, the 10 bytes of "fmt " and half of the next header, so the
    // form ends at 26 although the file holds the full "data" chunk.
    RiffBuilder formShort("TEST");
    formShort.chunk("fmt ", {1, 2}).chunk("data", {3, 4}).claimFormSize(4 + 10 + 4);

    const std::vector<Case> cases = {
        {"a file that ends inside a chunk: earlier chunks keep their results",
         cut(pair, 1),
         {{"TEST", "fmt "}, {"TEST", "data"}},
         {got("01 02 03 04", 4, 20), none}},
        {"a file that ends inside a chunk header",
         cut(pair, 7),
         {{"TEST", "fmt "}, {"TEST", "data"}},
         {got("01 02 03 04", 4, 20), none}},
        {"a size past the end of the file is not delivered and ends the walk",
         huge.bytes(),
         {{"TEST", "fmt "}, {"TEST", "data"}, {"TEST", "late"}},
         {got("01 02", 2, 20), none, none}},
        {"a chunk running past its LIST is not delivered and ends the walk",
         pastList.bytes(),
         {{"lst1", "in1 "}, {"lst1", "in2 "}, {"TEST", "out "}},
         {got("01", 1, 32), none, none}},
        {"a form size past the end of the file: read up to the end",
         formLong.bytes(),
         {{"TEST", "fmt "}},
         {got("01 02", 2, 20)}},
        {"a form size that ends early: what lies past it is not read",
         formShort.bytes(),
         {{"TEST", "fmt "}, {"TEST", "data"}},
         {got("01 02", 2, 20), none}},
    };
    ks::test::TempFolder folder;
    for (const Case& c : cases)
        expectWalkFromMemoryAndDisk(c, folder);
}

TEST(RiffFile, ListsNestDeeperThanTwentyNineLevelsArePassedOverWhole)
{
    // 29 levels are entered; the 30th LIST is skipped with all it holds, and the walk goes on.
    const std::vector<uint8_t> deep = nested(31);
    // The queries sit on both sides of the limit: 29 is the last level entered, 30 the first one
    // skipped. "tail" shows that the skip lands just behind the whole outermost LIST.
    std::vector<Query> queries = {
        {"L1", "d1"}, {"L29", "d29"}, {"L30", "d30"}, {"L31", "d31"}, {"TEST", "tail"}};
    // Each level adds 12 bytes of LIST header and 10 of chunk ("dN", 1 byte and its pad).
    const auto dataAt = [](int level) { return int64_t(12 + level * 12 + (level - 1) * 10 + 8); };
    // All 31 levels at 22 bytes each come before the tail's header, so its data is at 12 + 682 + 8
    // = 702.
    const int64_t tailAt = 12 + 31 * 22 + 8;
    const Case c{"31 levels",
                 deep,
                 queries,
                 {got("01", 1, dataAt(1)), got("1d", 1, dataAt(29)), none, none, got("ee", 1, tailAt)}};
    ks::test::TempFolder folder;
    expectWalkFromMemoryAndDisk(c, folder);
}

TEST(RiffFile, DiskFilesAreReadFromTheirPresentPositionMemoryFilesFromTheStart)
{
    const std::vector<uint8_t> riff = RiffBuilder("TEST").chunk("fmt ", {1, 2}).bytes();
    std::vector<uint8_t> image = bytesFromHex("00 11 22");
    image.insert(image.end(), riff.begin(), riff.end());
    const Case c{"after three bytes", image, {{"TEST", "fmt "}}, {got("01 02", 2, 20)}};

    ks::test::TempFolder folder;
    const std::string path = folder.file("offset.riff");
    ASSERT_TRUE(ks::test::writeBytes(path, image));
    CFile disk;
    ASSERT_TRUE(disk.Open(CString(path), CFile::modeRead));
    // Places the file on the RIFF header behind the three extra bytes. The reader starts from
    // here, and the "fmt " data is expected at 3 + 20 = 23.
    disk.Seek(3, CFile::begin);
    expectWalk(disk, c, 3); // offsets are the disk file's own
    EXPECT_TRUE(disk.IsOpen()) << "the caller's file stays open";

    CMemFile memory(riff.data(), uint32_t(riff.size()));
    // Position 5 is in the middle of the header, so the walk can succeed only if the reader goes
    // back to the start by itself.
    memory.Seek(5, CFile::begin);
    expectWalk(memory, c, 0);
}

TEST(RiffFile, OpeningFailsWithoutARiffChunk)
{
    struct Row
    {
        const char* name;
        std::vector<uint8_t> image;
    } rows[] = {
        {"empty", {}},
        {"eleven bytes", cut(RiffBuilder("TEST").bytes(), 1)},
        {"RIFX", RiffBuilder("TEST", "RIFX").chunk("fmt ", {1}).bytes()},
        {"LIST first", RiffBuilder("TEST", "LIST").bytes()},
    };
    ks::test::TempFolder folder;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CMemFile memory(row.image.data(), uint32_t(row.image.size()));
        // Set to a nonzero value before each attempt, so the check for 0 proves that a failed open
        // clears it.
        uint32_t form = 1;
        CRiffFile fromMemory;
        EXPECT_TRUE(fromMemory.Open(memory, form));
        EXPECT_EQ(form, 0u);

        const std::string path = folder.file("bad.riff");
        ASSERT_TRUE(ks::test::writeBytes(path, row.image));
        form = 1;
        CRiffFile fromPath;
        EXPECT_TRUE(fromPath.OpenFile(CString(path), form));
        EXPECT_EQ(form, 0u);
    }
    CFile closed;
    uint32_t form = 1;
    CRiffFile reader;
    EXPECT_TRUE(reader.Open(closed, form)) << "a disk file that is not open";
    EXPECT_TRUE(reader.OpenFile(CString(folder.file("missing.riff")), form));
    EXPECT_EQ(form, 0u);
}

TEST(RiffFile, ChunkIdsKeepTheFirstCharacterInTheLowestByte)
{
    // For "RIFF" the lowest byte is 0x52, the 'R', which matches the id as read from disk into a
    // little-endian integer. An id of two characters leaves the upper two bytes 0.
    static_assert(MakeRiffChunkId("RIFF") == 0x46464952u);
    static_assert(MakeRiffChunkId("fmt ") == 0x20746D66u);
    static_assert(MakeRiffChunkId("ab") == 0x6261u);

    // A file opened by path: the walk reads it and the reader lets go of it.
    const std::vector<uint8_t> image = RiffBuilder("sfbk").chunk("ifil", {2, 0, 1, 0}).bytes();
    ks::test::TempFolder folder;
    const std::string path = folder.file("ids.sf2");
    ASSERT_TRUE(ks::test::writeBytes(path, image));
    CRiffFile riff;
    uint32_t form = 0;
    ASSERT_FALSE(riff.OpenFile(CString(path), form));
    EXPECT_EQ(form, MakeRiffChunkId("sfbk"));
    uint32_t count = 0;
    // Data and offset outputs are both null, so only the count is asked for: 4 bytes in elements
    // of 2 give 2.
    riff.AddMatch(CRiffFile::riff_match("Version", "sfbk", "ifil", nullptr, &count, 2, nullptr));
    riff.ReadMatches();
    EXPECT_EQ(count, 2u);
    // Cleared so that a second delivery would show; the query is still registered, yet the
    // repeated walk must leave the count at 0.
    count = 0;
    riff.ReadMatches(); // a reader serves one file once
    EXPECT_EQ(count, 0u);
}
