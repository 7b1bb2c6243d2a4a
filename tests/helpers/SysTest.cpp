#include "engine/Helpers.h"
#include "platform/sys/Clock.h"
#include "platform/sys/DynamicLibrary.h"
#include "platform/sys/LibraryFile.h"
#include "platform/sys/Path.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
namespace fs = std::filesystem;

TEST(SysPath, RulesOfTheSeparators)
{
    struct Case
    {
        const char* path;
        bool absolute;
        bool drive;
        const char* last;
        const char* parent;
        const char* local;
    };
    const Case cases[] = {
        {"/usr/lib/x.so", true, true, "x.so", "/usr/lib", "/usr/lib/x.so"},
        {"skins\\Default\\knob.png", false, false, "knob.png", "skins\\Default", "skins/Default/knob.png"},
        {"C:\\Samples\\kick.wav", false, true, "kick.wav", "C:\\Samples", "kick.wav"},
        {"d:/Kits/snare.wav", false, true, "snare.wav", "d:/Kits", "snare.wav"},
        {"1:x", false, false, "1:x", "", "1:x"},
        {"/x", true, true, "x", "/", "/x"},
        {"plain", false, false, "plain", "", "plain"},
        {"", false, false, "", "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ks::isAbsolutePath(c.path), c.absolute);
        EXPECT_EQ(ks::hasDrive(c.path), c.drive);
        EXPECT_EQ(ks::lastPathComponent(c.path), c.last);
        EXPECT_EQ(ks::parentFolder(c.path), c.parent);
        EXPECT_EQ(ks::localPathFromStored(c.path), c.local);
    }
    EXPECT_EQ(ks::joinPath("a\\", "/b"), "a/b");
    EXPECT_EQ(ks::joinPath("", "b"), "b");
}

// A private folder with a few files, removed again afterwards.
class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "ks-helpers-XXXXXX").string();
        root_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder()
    {
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    const std::string& root() const { return root_; }
    std::string add(const std::string& relative)
    {
        const fs::path path = fs::path(root_) / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path.string();
    }

private:
    std::string root_;
};

TEST(SysPath, NamesAreFoundAgainIgnoringLetterCase)
{
    TempFolder folder;
    ASSERT_FALSE(folder.root().empty());
    const std::string knob = folder.add("Skins/Default/knob_med.png");
    folder.add("Skins/Default/KNOB_MED.png.bak");
    const std::string& r = folder.root();

    EXPECT_EQ(ks::findPathIgnoringCase(knob), knob);
    EXPECT_EQ(ks::findPathIgnoringCase(r + "/skins/default/Knob_Med.png"), knob);
    EXPECT_EQ(ks::findPathIgnoringCase(r + "\\SKINS\\default\\KNOB_MED.PNG"), knob);
    EXPECT_EQ(ks::findPathIgnoringCase(r + "/skins/default/missing.png"), "");
    EXPECT_EQ(ks::findPathIgnoringCase(""), "");

    // A relative name is looked up from the working folder, which is left alone.
    const fs::path before = fs::current_path();
    EXPECT_EQ(ks::findPathIgnoringCase(fs::relative(r + "/Skins/Default/knob_med.png").string()),
              fs::relative(knob).string());
    EXPECT_EQ(fs::current_path(), before);

    // Of two entries equal ignoring case the first in byte order is taken.
    const std::string upper = folder.add("twin/ABC");
    folder.add("twin/abc");
    EXPECT_EQ(ks::findPathIgnoringCase(r + "/twin/Abc"), upper);

    EXPECT_TRUE(FileExists(CString(r + "/SKINS/default/knob_MED.png")));
    EXPECT_FALSE(FileExists(CString(r + "/Skins")));
    EXPECT_FALSE(FileExists(CString(r + "/nothing")));
    EXPECT_FALSE(FileExists(CString()));
    EXPECT_TRUE(ks::isReadableFile(knob));
    EXPECT_FALSE(ks::isReadableFile(r));
    EXPECT_TRUE(ks::pathExists(r));
}

TEST(SysLibrary, LoadsResolvesAndExplainsFailures)
{
    ks::DynamicLibrary maths;
    ASSERT_TRUE(maths.open("libm.so.6")) << maths.error();
    auto cosine = maths.function<double (*)(double)>("cos");
    ASSERT_NE(cosine, nullptr) << maths.error();
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(maths.symbol("no_such_symbol_here"), nullptr);
    EXPECT_NE(maths.error().find("no_such_symbol_here"), std::string::npos);

    ks::DynamicLibrary moved(std::move(maths));
    EXPECT_TRUE(moved.isOpen());
    EXPECT_FALSE(maths.isOpen());
    moved.close();
    EXPECT_FALSE(moved.isOpen());
    EXPECT_EQ(moved.symbol("cos"), nullptr);

    ks::DynamicLibrary missing;
    EXPECT_FALSE(missing.open("/nonexistent/folder/module.ksm"));
    // A file that is not there is called missing, not a library of another system.
    EXPECT_EQ(missing.error(), "/nonexistent/folder/module.ksm does not exist");
    EXPECT_EQ(ks::checkLibraryFile("/nonexistent/folder/module.ksm"), "it does not exist");
    EXPECT_FALSE(missing.open(""));
    EXPECT_FALSE(missing.error().empty());
}

TEST(SysLibrary, OwnPathIsTheFileHoldingThisCode)
{
    const std::string own = ks::ownLibraryPath();
    ASSERT_FALSE(own.empty());
    EXPECT_TRUE(fs::equivalent(own, "/proc/self/exe")) << own;
    const std::string maths =
        ks::libraryPathOfAddress(reinterpret_cast<const void*>(static_cast<double (*)(double)>(&std::cos)));
    EXPECT_NE(maths, own);
    EXPECT_EQ(ks::libraryPathOfAddress(nullptr), "");
}

/// The bytes of the file `path`.
std::vector<char> sysTestBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

void sysTestWrite(const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// A library file the loader would fault on (cut short, as a download or build stopped half way) or
// could not run here is refused with its reason before it is mapped; the whole file loads.
TEST(SysLibrary, DamagedOrForeignFilesAreRefusedBeforeLoading)
{
    const std::vector<char> good = sysTestBytes(
        ks::libraryPathOfAddress(reinterpret_cast<const void*>(static_cast<double (*)(double)>(&std::cos))));
    ASSERT_GT(good.size(), 20000u);
    auto changed = [&](size_t at, char value)
    {
        std::vector<char> bytes = good;
        bytes[at] = value;
        return bytes;
    };
    auto head = [&](size_t size)
    { return std::vector<char>(good.begin(), good.begin() + std::ptrdiff_t(size)); };
    std::vector<char> garbage(16384);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919u) >> 3);
    const struct
    {
        const char* name;
        std::vector<char> bytes;
        const char* why;
    } cases[] = {
        {"empty", {}, "cut short"},
        {"cut at 1000", head(1000), "cut short"},
        {"cut at 4000", head(4000), "cut short"},
        {"cut at 12000", head(12000), "cut short"},
        {"cut in half", head(good.size() / 2), "cut short"},
        {"random bytes", garbage, "not an ELF file"},
        {"32-bit", changed(EI_CLASS, ELFCLASS32), "not a 64-bit library"},
        {"big endian", changed(EI_DATA, ELFDATA2MSB), "not a little-endian library"},
        {"another processor", changed(offsetof(Elf64_Ehdr, e_machine), char(0x7F)), "another processor"},
        {"a program", changed(offsetof(Elf64_Ehdr, e_type), ET_EXEC), "not a shared library"},
    };
    TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = folder.root() + "/damaged.so";
        sysTestWrite(path, c.bytes);
        EXPECT_NE(ks::checkLibraryFile(path).find(c.why), std::string::npos) << ks::checkLibraryFile(path);
        ks::DynamicLibrary library;
        EXPECT_FALSE(library.open(path));
        EXPECT_NE(library.error().find(path + " is not a library for this system: "), std::string::npos)
            << library.error();
    }
    const std::string whole = folder.root() + "/whole.so";
    sysTestWrite(whole, good);
    EXPECT_EQ(ks::checkLibraryFile(whole), "");
    ks::DynamicLibrary library;
    EXPECT_TRUE(library.open(whole)) << library.error();
}

// A library is loaded by its own path: what it finds through dladdr is its own file, beside what its
// maker put there. One path is one image in a process: a file renamed over it is refused when it is
// damaged, and loads once every holder of the old image has let it go.
TEST(SysLibrary, ALibraryIsLoadedByItsOwnPathAndAPathIsOneImage)
{
    TempFolder folder;
    const std::string path = folder.root() + "/lib/maths.so";
    fs::create_directories(folder.root() + "/lib");
    const std::vector<char> good = sysTestBytes(
        ks::libraryPathOfAddress(reinterpret_cast<const void*>(static_cast<double (*)(double)>(&std::cos))));
    sysTestWrite(path, good);

    std::string error;
    ks::LoadedLibraryFile a = ks::loadLibraryFile(path, error);
    ks::LoadedLibraryFile b = ks::loadLibraryFile(path, error);
    ASSERT_TRUE(a.ok() && b.ok()) << error;
    EXPECT_EQ(a.handle, b.handle);
    EXPECT_EQ(ks::loadedLibraryImage(path), a.handle);
    EXPECT_EQ(ks::libraryPathOfAddress(dlsym(a.handle, "cos")), path);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.root() + "/lib"), fs::directory_iterator()), 1)
        << "no copy is made";

    // A cut-short file renamed over the loaded one is refused; the image in memory is untouched.
    sysTestWrite(path + ".new", std::vector<char>(good.begin(), good.begin() + 5000));
    fs::rename(path + ".new", path);
    ks::LoadedLibraryFile cut = ks::loadLibraryFile(path, error);
    EXPECT_FALSE(cut.ok());
    EXPECT_NE(error.find(path + " is not a library for this system: it is cut short"), std::string::npos)
        << error;
    EXPECT_EQ(ks::loadedLibraryImage(path), a.handle);

    // A good build renamed over it: the image goes when its last holder lets it go.
    sysTestWrite(path + ".new", good);
    fs::rename(path + ".new", path);
    ks::closeLibraryFile(a);
    EXPECT_EQ(ks::loadedLibraryImage(path), b.handle);
    ks::closeLibraryFile(b);
    EXPECT_EQ(ks::loadedLibraryImage(path), nullptr);
    ks::LoadedLibraryFile again = ks::loadLibraryFile(path, error);
    ASSERT_TRUE(again.ok()) << error;
    EXPECT_EQ(ks::libraryPathOfAddress(dlsym(again.handle, "cos")), path);
    ks::closeLibraryFile(again);
    EXPECT_FALSE(a.ok());
}

/// The file offsets of the build id note's type field and of its id in a library's bytes; 0 when it
/// has none.
std::pair<size_t, size_t> sysTestBuildIdAt(const std::vector<char>& bytes)
{
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    for (int i = 0; i < header.e_phnum; ++i)
    {
        Elf64_Phdr segment;
        std::memcpy(&segment, bytes.data() + header.e_phoff + size_t(i) * sizeof segment, sizeof segment);
        if (segment.p_type != PT_NOTE) continue;
        const size_t align = segment.p_align == 8 ? 8 : 4;
        for (size_t at = segment.p_offset; at + sizeof(Elf64_Nhdr) <= segment.p_offset + segment.p_filesz;)
        {
            Elf64_Nhdr note;
            std::memcpy(&note, bytes.data() + at, sizeof note);
            const size_t desc = at + sizeof note + (note.n_namesz + align - 1) / align * align;
            if (note.n_type == NT_GNU_BUILD_ID) return {at + offsetof(Elf64_Nhdr, n_type), desc};
            at = desc + (note.n_descsz + align - 1) / align * align;
        }
    }
    return {0, 0};
}

/// The file offset of the last byte of the library's first read-only segment that holds code.
size_t sysTestCodeByte(const std::vector<char>& bytes)
{
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    for (int i = 0; i < header.e_phnum; ++i)
    {
        Elf64_Phdr segment;
        std::memcpy(&segment, bytes.data() + header.e_phoff + size_t(i) * sizeof segment, sizeof segment);
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) && !(segment.p_flags & PF_W))
            return size_t(segment.p_offset + segment.p_filesz - 1);
    }
    return 0;
}

// What is loaded for a path is told apart from the build a file renamed over it holds, by what they
// hold (a handle may be given again to the next image): their build ids, or, where one of them has
// none, the bytes of their read-only segments.
TEST(SysLibrary, TheImageLoadedForAPathIsToldFromTheBuildAtThePathNow)
{
    const std::vector<char> good = sysTestBytes(
        ks::libraryPathOfAddress(reinterpret_cast<const void*>(static_cast<double (*)(double)>(&std::cos))));
    const auto [typeAt, idAt] = sysTestBuildIdAt(good);
    ASSERT_NE(idAt, 0u) << "the system's maths library has a build id";
    auto changed = [](std::vector<char> bytes, size_t at, char value)
    {
        bytes[at] = value;
        return bytes;
    };
    const std::vector<char> otherId = changed(good, idAt, char(good[idAt] ^ 0x5A));
    const std::vector<char> noId = changed(good, typeAt, char(0x77));
    const size_t code = sysTestCodeByte(good);
    ASSERT_NE(code, 0u);
    const std::vector<char> noIdOtherCode = changed(noId, code, char(noId[code] ^ 0x01));
    using B = ks::LoadedLibraryBuild;
    const struct
    {
        const char* name;
        const std::vector<char>& loaded;
        std::vector<char> renamedOver;
        B told;
    } rows[] = {
        {"the same build again", good, good, B::sameBuild},
        {"another build id", good, otherId, B::otherBuild},
        {"no build ids, the same code", noId, noId, B::sameBuild},
        {"no build ids, other code", noId, noIdOtherCode, B::otherBuild},
        {"a build id on one side only", good, noId, B::otherBuild},
        {"a file cut short", good, std::vector<char>(good.begin(), good.begin() + 5000), B::otherBuild},
    };
    TempFolder folder;
    int n = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string path = folder.root() + "/maths" + std::to_string(n++) + ".so";
        EXPECT_EQ(ks::loadedLibraryBuild(path), B::none);
        sysTestWrite(path, row.loaded);
        std::string error;
        ks::LoadedLibraryFile loaded = ks::loadLibraryFile(path, error);
        ASSERT_TRUE(loaded.ok()) << error;
        EXPECT_EQ(ks::loadedLibraryBuild(path), B::sameBuild);
        sysTestWrite(path + ".new", row.renamedOver);
        fs::rename(path + ".new", path);
        EXPECT_EQ(ks::loadedLibraryBuild(path), row.told);
        // Another library loaded in the process is asked by its exports, not this program.
        int found = 0;
        ks::forEachOtherDefinition("cos", [&](void* address)
                                   { found += address == dlsym(loaded.handle, "cos") ? 1 : 0; });
        EXPECT_EQ(found, 1);
        ks::closeLibraryFile(loaded);
        EXPECT_EQ(ks::loadedLibraryBuild(path), B::none);
    }
}

TEST(SysClock, MonotonicAndThreadIds)
{
    const int64_t a = ks::monotonicMilliseconds();
    const int64_t b = ks::monotonicMilliseconds();
    EXPECT_GE(b, a);
    EXPECT_LE(ks::tickCount32() - uint32_t(uint64_t(b)), 1000u); // the same clock, cut to 32 bits

    const uint32_t mine = ks::currentThreadId();
    EXPECT_EQ(mine, ks::currentThreadId());
    uint32_t other = 0;
    std::thread([&] { other = ks::currentThreadId(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
    EXPECT_EQ(ks::currentProcessId(), uint32_t(getpid()));
}
} // namespace
