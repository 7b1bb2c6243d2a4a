// Library resources: the section format, its reader's refusals, adding and replacing resources in
// a real built plug-in library (which still loads and finds them), the export tool, the design's
// scrambling and where a plug-in finds its design.

#include "Vst2TestFiles.h"
#include "support/PassThroughDesigns.h"

#include "platform/sys/KsResources.h"
#include "platform/sys/KsResourcesElf.h"
#include "platform/sys/Random.h"
#include "platform/vst2/Vst2Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{
using vst2test::kKshost;
using vst2test::kPluginPath;
// Path of the export tool, taken from a macro the build has to define; the export tests quote it
// into the command lines they run.
const std::string kKsexport = KS_KSEXPORT_PATH;

// The same seed gives the same bytes again, so a test can call this twice and compare. Each value
// drawn is cut to its low eight bits.
std::vector<uint8_t> randomBytes(size_t count, uint32_t seed)
{
    ks::Random15 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes)
        b = uint8_t(random.next());
    return bytes;
}

/// Cuts `bytes` to its first `count` bytes.
void truncate(std::vector<uint8_t>& bytes, size_t count)
{
    // The minimum keeps the iterator inside the vector: a `count` beyond the size erases an empty
    // range and leaves the bytes as they were.
    bytes.erase(bytes.begin() + ptrdiff_t(std::min(count, bytes.size())), bytes.end());
}

// Three different shapes: 1000 binary bytes, a short text whose 6 bytes are no multiple of 8, and
// an empty resource with a negative id. The order matters to callers: the damage cases edit KS1 as
// record 0 and GMPXML as record 1, and the replacement test reads KS1 back as `resources[0]`.
std::vector<ks::Resource> sampleResources()
{
    return {
        {"KS1", 165, randomBytes(1000, 1)}, {"GMPXML", 1, vst2test::bytesOf("<xml/>")}, {"EMPTY", -7, {}}};
}

// ---- The section's format ----------------------------------------------------------------------

TEST(KsResourcesSection, BuildAndParseRoundTrip)
{
    const auto resources = sampleResources();
    std::vector<uint8_t> section;
    ASSERT_EQ(ks::buildResourceSection(resources, section), ks::ResourceStatus::ok);
    std::vector<ks::ResourceEntry> entries;
    ASSERT_EQ(ks::parseResourceSection(section, entries), ks::ResourceStatus::ok);
    ASSERT_EQ(entries.size(), resources.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        SCOPED_TRACE(resources[i].type);
        EXPECT_EQ(entries[i].type, resources[i].type);
        EXPECT_EQ(entries[i].id, resources[i].id);
        // Data starts on 8-byte boundaries. The 6 bytes of GMPXML would leave the next start
        // unaligned, so this holds for the third entry only if the builder pads between resources.
        EXPECT_EQ(entries[i].offset % 8, 0u);
        // Offsets count from the start of the section, not from the end of the directory. The
        // range is empty for the resource without bytes.
        const std::vector<uint8_t> bytes(section.begin() + entries[i].offset,
                                         section.begin() + entries[i].offset + entries[i].size);
        EXPECT_EQ(bytes, resources[i].bytes);
    }
}

// Fixes the format byte for byte, which a round trip cannot do, since builder and reader could
// change together. The id has four different bytes so that its little-endian order shows. The
// offset is 48, a 16-byte header plus one 32-byte record, and the section ends at 49 bytes, so
// nothing is padded after the last resource.
TEST(KsResourcesSection, PinnedLayout)
{
    std::vector<uint8_t> section;
    ASSERT_EQ(ks::buildResourceSection({{"AB", 0x01020304, {0xEE}}}, section), ks::ResourceStatus::ok);
    const std::vector<uint8_t> expected = {
        'K', 'S', 'R', 'S', 1,  0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, // header
        'A', 'B', 0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // type
        4,   3,   2,   1,   48, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, // id, offset, size, zero
        0xEE};
    EXPECT_EQ(section, expected);
}

TEST(KsResourcesSection, RefusesDamagedSections)
{
    std::vector<uint8_t> good;
    ASSERT_EQ(ks::buildResourceSection(sampleResources(), good), ks::ResourceStatus::ok);
    // Overwrites a 32-bit field at byte position `at`; the caller has to keep `at + 4` within the
    // section.
    auto put32 = [](std::vector<uint8_t>& s, size_t at, uint32_t v) { ks::elf::put32(s.data() + at, v); };
    // Record 0 starts at 16: type 16..31, id 32, offset 36, size 40.
    struct Case
    {
        const char* name;
        // Edits a copy of the good section in place. With three records the directory ends at 16 +
        // 3 * 32 = 112, so a cut at 80 leaves two records under a count of three, and an offset of
        // 20 points into the directory. The wrapping size needs a sum wider than 32 bits: 112 +
        // 0xFFFFFFF0 would come out as 96 and look as if it fitted.
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"empty", [](auto& s) { s.clear(); }},
        {"header cut short", [](auto& s) { truncate(s, 12); }},
        {"directory cut short", [](auto& s) { truncate(s, 16 + 32 * 2); }},
        {"data cut short", [](auto& s) { truncate(s, s.size() - 1); }},
        {"wrong magic", [](auto& s) { s[0] = 'X'; }},
        {"unknown format", [&](auto& s) { put32(s, 4, 2); }},
        {"count past the bytes", [&](auto& s) { put32(s, 8, 1000000); }},
        {"count at the limit", [&](auto& s) { put32(s, 8, 0xFFFFFFFF); }},
        {"offset inside the directory", [&](auto& s) { put32(s, 36, 20); }},
        {"offset past the end", [&](auto& s) { put32(s, 36, uint32_t(s.size() + 8)); }},
        {"size past the end", [&](auto& s) { put32(s, 40, uint32_t(s.size())); }},
        {"size wrapping around", [&](auto& s) { put32(s, 40, 0xFFFFFFF0u); }},
        {"type without terminator", [](auto& s) { std::fill(s.begin() + 16, s.begin() + 32, uint8_t('A')); }},
        {"empty type", [](auto& s) { s[16] = 0; }},
        {"bytes after the type's end", [](auto& s) { s[16 + 10] = 'Z'; }},
        {"same type and id twice",
         [&](auto& s)
         {
             // Record 1 starts at 48, so this copies the type of record 0 over its type field.
             std::copy(s.begin() + 16, s.begin() + 32, s.begin() + 48);
             // The id of record 1 lies at 48 + 16 = 64. The type alone may repeat; only with the
             // same id, 165, do the two records clash.
             put32(s, 64, 165);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so one damage never hides behind another.
        std::vector<uint8_t> section = good;
        c.damage(section);
        std::vector<ks::ResourceEntry> entries;
        EXPECT_EQ(ks::parseResourceSection(section, entries), ks::ResourceStatus::malformed);
        // A refusal hands back nothing, not even the records that were read before the bad one.
        EXPECT_TRUE(entries.empty());
    }
}

TEST(KsResourcesSection, RefusesResourcesItCannotStore)
{
    struct Case
    {
        const char* name;
        // The type field holds 16 bytes including its terminating zero, so 15 characters are the
        // longest type. The zero-byte case passes an explicit length, because a plain literal
        // would end at the zero and become the valid type "A". The repeated pair differs in its
        // bytes and is still refused: type and id alone identify a resource.
        std::vector<ks::Resource> resources;
    } cases[] = {
        {"empty type", {{"", 1, {}}}},
        {"type of 16 bytes", {{"ABCDEFGHIJKLMNOP", 1, {}}}},
        {"type with a zero byte", {{std::string("A\0B", 3), 1, {}}}},
        {"repeated type and id", {{"KS1", 165, {}}, {"KS1", 165, {1}}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> section;
        EXPECT_EQ(ks::buildResourceSection(c.resources, section), ks::ResourceStatus::invalid);
    }
}

// ---- Resources in a built library -----------------------------------------------------------------

class KsResourcesLibrary : public ::testing::Test
{
protected:
    // Gives each test its own copy of the built plug-in, so that tests can rewrite the library in
    // place without touching the built one.
    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the test body, so no test works with
        // an empty folder path.
        ASSERT_FALSE(temp.path().empty());
        library = temp.file("plugin.so");
        std::filesystem::copy_file(kPluginPath, library);
    }
    vst2test::TempFolder temp;
    // The file name counts: the data file test expects the lookup to derive "plugin.dat" from it
    // in the same folder.
    std::string library;
};

TEST_F(KsResourcesLibrary, BuiltLibraryHasNoResources)
{
    ks::ResourceReader reader;
    // A readable library without the section and a file that cannot be opened give different
    // statuses, so a caller can tell them apart.
    EXPECT_EQ(reader.openFile(library), ks::ResourceStatus::noSection);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(ks::loadResource(temp.file("missing.so"), "KS1", 165, bytes), ks::ResourceStatus::cannotOpen);
}

TEST_F(KsResourcesLibrary, WrittenResourcesReadBackAndReplace)
{
    std::string error;
    const auto resources = sampleResources();
    // Input and output are the same path, so the writer has to cope with replacing the file it
    // read.
    ASSERT_EQ(ks::addResourcesToFile(library, library, resources, error), ks::ResourceStatus::ok) << error;
    const auto sizeOnce = std::filesystem::file_size(library);

    ks::ResourceReader reader;
    ASSERT_EQ(reader.openFile(library), ks::ResourceStatus::ok);
    for (const ks::Resource& r : resources)
    {
        SCOPED_TRACE(r.type);
        std::vector<uint8_t> bytes;
        ASSERT_EQ(reader.load(r.type, r.id, bytes), ks::ResourceStatus::ok);
        EXPECT_EQ(bytes, r.bytes);
    }
    std::vector<uint8_t> bytes;
    // A lookup needs both parts to match exactly: another id under a known type fails, and so does
    // the same type in another letter case.
    EXPECT_EQ(reader.load("KS1", 166, bytes), ks::ResourceStatus::notFound);
    EXPECT_EQ(reader.load("ks1", 165, bytes), ks::ResourceStatus::notFound);

    // Replacing one keeps the others; doing it again does not grow the file.
    const std::vector<ks::Resource> replacement = {{"GMPXML", 1, vst2test::bytesOf("<other/>")}};
    ASSERT_EQ(ks::addResourcesToFile(library, library, replacement, error), ks::ResourceStatus::ok) << error;
    const auto sizeTwice = std::filesystem::file_size(library);
    ASSERT_EQ(ks::addResourcesToFile(library, library, replacement, error), ks::ResourceStatus::ok) << error;
    EXPECT_EQ(std::filesystem::file_size(library), sizeTwice);
    // The new text is only 2 bytes longer than the old (8 against 6), so the file may grow by a
    // little padding at most. If the old section stayed behind, the 1000 bytes of KS1 would be in
    // the file twice and break this limit.
    EXPECT_LT(sizeTwice, sizeOnce + 64);

    // The same reader is opened again to see the new file. Three entries show that its earlier
    // list was dropped and that the replacement took the old place instead of becoming a fourth.
    ASSERT_EQ(reader.openFile(library), ks::ResourceStatus::ok);
    EXPECT_EQ(reader.entries().size(), 3u);
    ASSERT_EQ(reader.load("GMPXML", 1, bytes), ks::ResourceStatus::ok);
    EXPECT_EQ(bytes, vst2test::bytesOf("<other/>"));
    ASSERT_EQ(reader.load("KS1", 165, bytes), ks::ResourceStatus::ok);
    EXPECT_EQ(bytes, resources[0].bytes);
}

TEST_F(KsResourcesLibrary, LibraryWithResourcesStillLoadsAndFindsThem)
{
    std::string error;
    const std::string output = temp.file("with-text.so");
    // Writes to a second path, so the input library stays available for the comparison at the end.
    ASSERT_EQ(
        ks::addResourcesToFile(library, output, {{"TXT", 1, vst2test::bytesOf("from my resource")}}, error),
        ks::ResourceStatus::ok)
        << error;
    // The output takes over the file permissions of the input.
    EXPECT_EQ(std::filesystem::status(output).permissions(), std::filesystem::status(library).permissions());

    ks::Vst2HostHandler handler;
    auto plugin = ks::Vst2Plugin::load(output, handler, error);
    ASSERT_TRUE(plugin) << error;
    // The plug-in found its own file with dladdr and read the resource from it.
    EXPECT_EQ(plugin->productString(), "from my resource");
    plugin.reset();

    // The unmodified copy is untouched.
    auto plain = ks::Vst2Plugin::load(library, handler, error);
    ASSERT_TRUE(plain) << error;
    // This is the test plug-in's answer when its own file holds no such resource, which shows that
    // the text above came from the section and is not built in.
    EXPECT_EQ(plain->productString(), "no resource");
}

TEST_F(KsResourcesLibrary, RefusesDamagedLibraries)
{
    std::string error;
    // The built library has no resource section, so one is added first to give the later cases
    // something to damage.
    ASSERT_EQ(ks::addResourcesToFile(library, library, sampleResources(), error), ks::ResourceStatus::ok);
    const std::vector<uint8_t> good = vst2test::readBytes(library);
    ks::elf::MemorySource source(good);
    ks::elf::Layout layout;
    ASSERT_EQ(ks::elf::readLayout(source, layout), ks::ResourceStatus::ok);
    const int index = ks::elf::findSection(layout, ".ksres");
    // Section 0 is the reserved null section in ELF, so a real match has an index above zero.
    ASSERT_GT(index, 0);
    // File position of the section's own header: table start plus index times entry size. In a
    // 64-bit header the name is at +0, the file offset at +24 and the size at +32, which are the
    // fields the cases overwrite.
    const uint64_t sectionHeader = layout.shoff + uint64_t(index) * layout.shentsize;
    const uint64_t sectionStart = layout.sections[size_t(index)].offset;

    struct Case
    {
        const char* name;
        // Works on the whole file image. The fixed positions are fields of the 64-bit ELF header:
        // byte 4 the class, byte 5 the byte order, 0x28 the section table's offset, 0x3A its entry
        // size and 0x3E the index of the name table. The garbled directory sets the second byte of
        // the record count, turning 3 into 0x4003, or 16387 records, far more than the section can
        // hold.
        std::function<void(std::vector<uint8_t>&)> damage;
        ks::ResourceStatus expected;
    } cases[] = {
        {"empty file", [](auto& f) { f.clear(); }, ks::ResourceStatus::notElf},
        {"cut inside the ELF header", [](auto& f) { truncate(f, 40); }, ks::ResourceStatus::notElf},
        {"cut before the section headers end", [](auto& f) { truncate(f, f.size() - 10); },
         ks::ResourceStatus::notElf},
        {"not ELF", [](auto& f) { f[1] = 'X'; }, ks::ResourceStatus::notElf},
        {"32-bit class", [](auto& f) { f[4] = 1; }, ks::ResourceStatus::notElf},
        {"big-endian", [](auto& f) { f[5] = 2; }, ks::ResourceStatus::notElf},
        {"section headers past the end", [](auto& f) { ks::elf::put64(f.data() + 0x28, f.size()); },
         ks::ResourceStatus::notElf},
        {"section headers too small", [](auto& f) { ks::elf::put16(f.data() + 0x3A, 40); },
         ks::ResourceStatus::notElf},
        {"name table index out of range", [](auto& f) { ks::elf::put16(f.data() + 0x3E, 0xFFF0); },
         ks::ResourceStatus::notElf},
        {"no section headers", [](auto& f) { ks::elf::put64(f.data() + 0x28, 0); },
         ks::ResourceStatus::noSection},
        {"resource section past the end",
         [&](auto& f) { ks::elf::put64(f.data() + sectionHeader + 24, f.size() - 8); },
         ks::ResourceStatus::notElf},
        {"resource section size wrapping",
         [&](auto& f) { ks::elf::put64(f.data() + sectionHeader + 32, ~uint64_t(0) - 4); },
         ks::ResourceStatus::notElf},
        {"resource section's name out of the table",
         [&](auto& f) { ks::elf::put32(f.data() + sectionHeader, 0x7FFFFFFF); },
         ks::ResourceStatus::noSection},
        {"resource directory garbled", [&](auto& f) { f[sectionStart + 9] = 0x40; },
         ks::ResourceStatus::malformed},
        {"resource magic garbled", [&](auto& f) { f[sectionStart] = 0; }, ks::ResourceStatus::malformed},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image = good;
        c.damage(image);
        ks::ResourceReader fromMemory;
        // The same damage is read once from memory and once from a file, and both ways must agree
        // on the status.
        EXPECT_EQ(fromMemory.openImage(image), c.expected);
        EXPECT_TRUE(fromMemory.entries().empty());
        const std::string path = temp.file("damaged.so");
        vst2test::writeBytes(path, image);
        ks::ResourceReader fromFile;
        EXPECT_EQ(fromFile.openFile(path), c.expected);
        // The writer refuses damaged files rather than making them worse. (A section whose name
        // cannot be read is no resource section: the writer adds a new one beside it.)
        if (c.expected != ks::ResourceStatus::noSection)
        {
            EXPECT_NE(ks::addResourcesToImage(image, {{"X", 1, {}}}, error), ks::ResourceStatus::ok);
        }
    }
}

// ---- The design: scrambling, export, lookup ----------------------------------------------------------

TEST(KsResourcesDesign, ScrambleRoundTrip)
{
    // Includes the empty design and lengths that are no multiple of a larger block.
    for (size_t size : {size_t(0), size_t(1), size_t(7), size_t(4096)})
    {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> plain = randomBytes(size, uint32_t(size) + 3);
        std::vector<uint8_t> bytes = plain;
        ks::scrambleDesign(bytes);
        // Very short inputs may come out unchanged, and the empty one always does, so a difference
        // is only asked for from 7 bytes up.
        if (size >= 7)
        {
            EXPECT_NE(bytes, plain);
        }
        ks::unscrambleDesign(bytes);
        EXPECT_EQ(bytes, plain);
    }
}

TEST(KsResourcesDesign, ScramblingIsPinned)
{
    // Libraries exported by one version are read by the next: the transformation never changes.
    std::vector<uint8_t> bytes = {0, 0, 0, 0, 'K', 'S', '1', 0xFF};
    // The four equal zero bytes come out as four different values, so the result depends on more
    // than the byte itself.
    ks::scrambleDesign(bytes);
    const std::vector<uint8_t> expected = {0x8C, 0xA3, 0x3E, 0xC0, 0xAD, 0xA3, 0x62, 0xA7};
    EXPECT_EQ(bytes, expected);
}

TEST(KsResourcesDesign, DataFilePathReplacesTheExtension)
{
    struct Case
    {
        const char* library;
        // Only the last dot of the file name starts the extension, so "my.synth.so" keeps
        // "my.synth". A dot in a folder name does not count, with either slash or backslash as the
        // separator; the name then just gains ".dat".
        const char* dataFile;
    } cases[] = {
        {"/plugins/Synth.so", "/plugins/Synth.dat"},
        {"/plugins/my.synth.so", "/plugins/my.synth.dat"},
        {"/plug.ins/Synth", "/plug.ins/Synth.dat"},
        {"/plug.ins\\Synth", "/plug.ins\\Synth.dat"},
        {"Synth", "Synth.dat"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.library);
        EXPECT_EQ(ks::designDataFilePath(c.library), c.dataFile);
    }
}

TEST_F(KsResourcesLibrary, ExportToolEmbedsTheDesignScrambled)
{
    // The exporter reads the design first, as the plug-in will: it must be one.
    const std::vector<uint8_t> design = ks::test::writePassThroughDesign();
    vst2test::writeBytes(temp.file("design.ks"), design);
    const std::string exported = temp.file("Exported.so");
    // The tool takes the library, the design and the output path, in that order. Paths are quoted
    // for the command line.
    const auto run =
        vst2test::runTool(vst2test::quoted(kKsexport) + " " + vst2test::quoted(library) + " " +
                          vst2test::quoted(temp.file("design.ks")) + " " + vst2test::quoted(exported));
    ASSERT_EQ(run.status, 0);

    std::vector<uint8_t> stored;
    ASSERT_EQ(ks::loadResource(exported, "KS1", 165, stored), ks::ResourceStatus::ok);
    // The raw resource is the scrambled form; the lookup below undoes the scrambling and must
    // return the design exactly.
    EXPECT_NE(stored, design);
    const ks::EmbeddedDesign found = ks::findEmbeddedDesign(exported);
    EXPECT_EQ(found.source, ks::DesignSource::resource);
    EXPECT_EQ(found.bytes, design);

    const auto listed =
        vst2test::runTool(vst2test::quoted(kKsexport) + " --list " + vst2test::quoted(exported));
    EXPECT_EQ(listed.status, 0);
    // One line for each resource: type, id and size. The size equals that of the plain design
    // because scrambling keeps the length.
    EXPECT_EQ(listed.output, "KS1 165 " + std::to_string(design.size()) + "\n");

    // The exported library is still a plug-in its host can load.
    const auto info = vst2test::runTool(vst2test::quoted(kKshost) + " info " + vst2test::quoted(exported));
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.output.find("uniqueId: 'KsTp'"), std::string::npos);
}

TEST_F(KsResourcesLibrary, ExportToolRefusesBadInput)
{
    vst2test::writeBytes(temp.file("design.ks"), {1, 2, 3});
    vst2test::writeBytes(temp.file("text.so"), vst2test::bytesOf("not a library at all, just text"));
    const std::string tool = vst2test::quoted(kKsexport) + " ";
    struct Case
    {
        const char* name;
        std::string arguments;
        // Exit status 2 stands for a command line the tool cannot use, such as an id that is no
        // number, and 1 for a failure with the files it was given.
        int status;
    } cases[] = {
        {"too few arguments", library, 2},
        {"missing design", library + " " + temp.file("none.ks") + " " + temp.file("out.so"), 1},
        {"not a library", temp.file("text.so") + " " + temp.file("design.ks") + " " + temp.file("out.so"), 1},
        {"bad resource id",
         "--resource T x " + temp.file("design.ks") + " " + library + " " + temp.file("o.so"), 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vst2test::runTool(tool + c.arguments).status, c.status);
    }
    // A refused export leaves no output file behind.
    EXPECT_FALSE(std::filesystem::exists(temp.file("out.so")));
}

TEST_F(KsResourcesLibrary, DesignFallsBackToTheDataFileBesideTheLibrary)
{
    ks::EmbeddedDesign none = ks::findEmbeddedDesign(library);
    EXPECT_EQ(none.source, ks::DesignSource::none);
    // The path that was tried is reported even when nothing is found there, and the resource
    // status tells why the library itself gave no design.
    EXPECT_EQ(none.dataFilePath, temp.file("plugin.dat"));
    EXPECT_EQ(none.resourceStatus, ks::ResourceStatus::noSection);

    // The data file holds the archive plain, without scrambling.
    vst2test::writeBytes(temp.file("plugin.dat"), vst2test::bytesOf("plain design"));
    ks::EmbeddedDesign found = ks::findEmbeddedDesign(library);
    EXPECT_EQ(found.source, ks::DesignSource::dataFile);
    EXPECT_EQ(found.bytes, vst2test::bytesOf("plain design"));

    // A data file named in another letter case is found too.
    std::filesystem::rename(temp.file("plugin.dat"), temp.file("Plugin.DAT"));
    found = ks::findEmbeddedDesign(library);
    EXPECT_EQ(found.source, ks::DesignSource::dataFile);
    EXPECT_EQ(found.bytes, vst2test::bytesOf("plain design"));

    // A resource wins over the data file.
    std::vector<uint8_t> scrambled = vst2test::bytesOf("embedded design");
    // A design stored as a resource has to be scrambled first, unlike the data file, because the
    // lookup unscrambles what it takes from the library.
    ks::scrambleDesign(scrambled);
    std::string error;
    ASSERT_EQ(ks::addResourcesToFile(library, library, {{"KS1", 165, scrambled}}, error),
              ks::ResourceStatus::ok);
    // The renamed data file is still beside the library, so both sources exist here and the result
    // shows which one is preferred.
    found = ks::findEmbeddedDesign(library);
    EXPECT_EQ(found.source, ks::DesignSource::resource);
    EXPECT_EQ(found.bytes, vst2test::bytesOf("embedded design"));
}
} // namespace
