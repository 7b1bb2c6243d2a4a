#pragma once
// The files of a skin folder: finding them by the system's path rules, reading its text files, and
// cutting their lines into tokens.
//
// Text files ("global.txt", image descriptions) are read whole and decoded as UTF-8 when they are
// valid UTF-8 (a leading byte-order mark skipped), else as Windows-1252; lines end at line feeds, a
// carriage return before one is dropped. Two tokenisers serve the two kinds of file:
// - style files: tokens run to the next space or comma (a tab is not a delimiter); a token opening
//   with a quote runs to the same quote and on to the next delimiter, and loses its quotes; tokens
//   are trimmed, empty ones dropped, and one starting with ";" ends the line;
// - descriptions: tokens run to the next space or comma, the rest is trimmed on the left; when no
//   delimiter is left, or it is the first character, the whole rest (untrimmed) is the last token; a
//   token (not the last) starting with ";" ends the line. No quoting.
// File look-ups only read folder listings. GUI side only (no shared state, but file I/O).

#include "platform/afx/CString.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ks::gui
{
/// The largest skin text file read (a larger one counts as missing).
inline constexpr uint64_t kMaxSkinTextBytes = uint64_t(4) << 20;

/// The path of a regular file that exists at `path`, as given or found again ignoring letter case
/// (either separator); empty when there is none.
std::string findSkinFile(const std::string& path);

/// The text of `path` without its extension: from the last "." unless a separator follows it.
std::string withoutExtension(const std::string& path);
/// The extension of `path` without its ".", or empty.
std::string extensionOf(const std::string& path);

/// The lines of a skin text file's bytes.
std::vector<CString> skinTextLines(std::span<const uint8_t> bytes);
/// The lines of the text file found at `path` (see findSkinFile); false when there is none or it
/// cannot be read.
bool readSkinTextFile(const std::string& path, std::vector<CString>& lines);

std::vector<CString> styleFileTokens(const CString& line);
std::vector<CString> descriptionTokens(const CString& line);
} // namespace ks::gui
