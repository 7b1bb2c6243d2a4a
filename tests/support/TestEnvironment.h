#pragma once
// The environment every test process runs in, and so every program a test starts (the command-line
// host, the exporter, the window demo, Xvfb, plug-ins loaded by those): whatever the machine and the
// user's shell hold, a test sees the same fonts, locale, time zone, home folder and search paths.
//
// The test programs' own main (TestMain.cpp) pins it before any test runs, while the process has one
// thread. What is pinned:
// - fonts: FONTCONFIG_FILE names the project font configuration (support/TestFonts.h), with the
//   variables that would change its reading or the rendering (FONTCONFIG_PATH, FONTCONFIG_SYSROOT,
//   FC_LANG, FC_DEBUG, FREETYPE_PROPERTIES) removed; fontconfig's own cache of those fonts, when the
//   system's is missing or stale, goes to the fresh home folder;
// - locale and time: LC_ALL and LANG are C.UTF-8 (LANGUAGE removed), TZ is UTC;
// - folders: HOME is a fresh empty folder of the process (so no ~/.vst, ~/.lxvst, caches or data of
//   the user's); XDG_CACHE_HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_STATE_HOME are removed (they
//   follow HOME), and XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS too, so nothing reaches the user's
//   desktop session or sound server;
// - plug-in search: VST_PATH and LXVST_PATH are removed;
// - display: DISPLAY and WAYLAND_DISPLAY are removed (an X11 test starts its own Xvfb and names it);
// - the programs' switches (KSHOST_VERBOSE, KS_HOSTING_TEST_EDITOR, KS_FIXTURE_TRACE) are removed;
// - the file-mode mask is 022.
// A test that needs one of these otherwise sets it for itself (in its command, or around its calls).

#include <string>

namespace ks::test
{
/// Pins the environment above and makes the home folder; false (with `error`) when a folder or the
/// font configuration file cannot be made. Called once, before any thread starts.
bool pinTestEnvironment(std::string& error);

/// Removes the folder pinTestEnvironment made (in the process that made it only).
void removeTestEnvironment();
} // namespace ks::test
