/*
 * Keeps the fontconfig XML that limits tests to six DejaVu faces and hands it out in two ways.
 * projectFontConfiguration returns the text, which pinTestEnvironment writes to the file named by
 * FONTCONFIG_FILE. useProjectFonts loads the same text into the running process. Both use one
 * constant, so a change to it reaches a test and the programs it starts alike.
 */
#include "support/TestFonts.h"

#include "platform/win/GdiObjects.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Fonts not listed under acceptfont are refused, so fonts-dejavu-extra (same folder) stays out.
const char* const kConfiguration = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir prefix="xdg">fontconfig</cachedir>
  <selectfont>
    <acceptfont>
      <glob>*/DejaVuSans.ttf</glob>
      <glob>*/DejaVuSans-Bold.ttf</glob>
      <glob>*/DejaVuSansMono.ttf</glob>
      <glob>*/DejaVuSansMono-Bold.ttf</glob>
      <glob>*/DejaVuSerif.ttf</glob>
      <glob>*/DejaVuSerif-Bold.ttf</glob>
    </acceptfont>
    <rejectfont><glob>*</glob></rejectfont>
  </selectfont>
  <alias binding="same"><family>Arial</family><default><family>sans-serif</family></default></alias>
  <alias binding="same"><family>MS Sans Serif</family><default><family>sans-serif</family></default></alias>
  <alias binding="same"><family>MS Shell Dlg</family><default><family>sans-serif</family></default></alias>
  <alias binding="same"><family>Times New Roman</family><default><family>serif</family></default></alias>
  <alias binding="same"><family>Courier New</family><default><family>monospace</family></default></alias>
  <match target="pattern">
    <edit name="family" mode="append_last"><string>sans-serif</string></edit>
  </match>
  <alias><family>serif</family><prefer><family>DejaVu Serif</family></prefer></alias>
  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>
  <alias><family>cursive</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias><family>fantasy</family><prefer><family>DejaVu Sans</family></prefer></alias>
</fontconfig>
)";
} // namespace

const char* ks::test::projectFontConfiguration()
{
    // A string literal, so the pointer stays valid for the whole run and is not the caller's to
    // free.
    return kConfiguration;
}

void ks::test::useProjectFonts()
{
    // The lambda runs on the first call only and the static keeps its outcome, so a failed load is
    // not tried again: later callers get the same reason.
    static std::string error = []
    {
        std::string reason;
        return ks::win::useFontConfiguration(kConfiguration, reason) ? std::string() : reason;
    }();
    // ASSERT_EQ returns from this function alone; the calling test's body goes on unless it checks
    // for a fatal failure.
    ASSERT_EQ(error, "") << "the project font configuration";
}
