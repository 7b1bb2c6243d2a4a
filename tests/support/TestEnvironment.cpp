#include "TestEnvironment.h"

#include "TestFonts.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The folder holding the home folder and the font configuration, and the process that made it.
std::string pinnedFolder;
pid_t pinnedBy = 0;
} // namespace

bool ks::test::pinTestEnvironment(std::string& error)
{
    // Files the tests and their children make get the same modes whatever the user's shell set.
    umask(022);
    std::error_code ignored;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ignored);
    std::string pattern = ((ignored ? std::filesystem::path("/tmp") : base) / "ks-test-env-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
    {
        error = "cannot make a folder for the test environment under " + pattern;
        return false;
    }
    pinnedFolder = pattern;
    pinnedBy = getpid();
    // Readable by all, as a home folder is: a test may run a child as another user.
    chmod(pinnedFolder.c_str(), 0755);
    const std::string home = pinnedFolder + "/home";
    // The test framework's scratch folder too: test programs of two builds (or two checkouts) may run at
    // once and write files of the same names there.
    const std::string scratch = pinnedFolder + "/tmp";
    const std::string fonts = pinnedFolder + "/fonts.conf";
    std::ofstream out(fonts, std::ios::binary | std::ios::trunc);
    out << projectFontConfiguration();
    out.close();
    if (!out || !std::filesystem::create_directory(home, ignored) ||
        !std::filesystem::create_directory(scratch, ignored))
    {
        error = "cannot write the test environment's font configuration, home and scratch folders in " +
                pinnedFolder;
        return false;
    }

    setenv("FONTCONFIG_FILE", fonts.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    setenv("TEST_TMPDIR", scratch.c_str(), 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("TZ", "UTC", 1);
    for (const char* name :
         {"FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "FC_LANG", "FC_DEBUG", "FREETYPE_PROPERTIES", "LANGUAGE",
          "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR",
          "DBUS_SESSION_BUS_ADDRESS", "VST_PATH", "LXVST_PATH", "DISPLAY", "WAYLAND_DISPLAY",
          "KSHOST_VERBOSE", "KS_HOSTING_TEST_EDITOR", "KS_FIXTURE_TRACE"})
        unsetenv(name);
    return true;
}

void ks::test::removeTestEnvironment()
{
    // A forked child that returns through main leaves its parent's folder alone.
    if (pinnedFolder.empty() || getpid() != pinnedBy) return;
    std::error_code ignored;
    std::filesystem::remove_all(pinnedFolder, ignored);
    pinnedFolder.clear();
}
