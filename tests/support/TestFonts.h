#pragma once
// The fonts drawing tests see: the project's own font configuration, offering only the DejaVu fonts
// of fonts-dejavu-core (Sans, Sans Mono and Serif, regular and bold), with the generic families and
// the Windows names designs use (Arial, Times New Roman, Courier New, MS Sans Serif, MS Shell Dlg)
// mapped onto them, so every machine gives the same families and the same pixels.

namespace ks::test
{
/// The project font configuration, as a fontconfig file holds it (the test environment names it in
/// FONTCONFIG_FILE for every test process and the programs it starts: support/TestEnvironment.h).
const char* projectFontConfiguration();

/// Makes the project font configuration the process's own (once; later calls do nothing). Fails
/// the calling test when it cannot be loaded.
void useProjectFonts();
} // namespace ks::test
