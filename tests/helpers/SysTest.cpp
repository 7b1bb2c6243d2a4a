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
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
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
