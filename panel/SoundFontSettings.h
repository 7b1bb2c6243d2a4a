#pragma once
// The settings text of the SoundFont panels: the value of the module's "File Name" pin. It holds the
// file's path, then for each of the 16 MIDI channels ",%3d %3d %1d" of (bank, preset, on), then a final
// comma: "/fonts/gm.sf2,  0   0 1,  0   0 1, ... ,".
//
// Reading is bounded: entries the text does not reach, and a settings part shorter than 128 characters,
// take the defaults (bank 0, preset 0, on). Pure code, GUI side.

#include "platform/afx/CString.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace ks
{
/// One MIDI channel's choice on the panel.
struct SoundFontChannelEntry
{
    int8_t preset = 0;
    uint8_t bank = 0;
    bool on = true;

    bool operator==(const SoundFontChannelEntry&) const = default;
};

inline constexpr int kSoundFontChannels = 16;
using SoundFontChannelTable = std::array<SoundFontChannelEntry, kSoundFontChannels>;

/// A settings part shorter than this (after its leading comma) holds no channel entries.
inline constexpr int kSoundFontSettingsMinimum = 128;

/// The text split at its first comma: the path, and the settings with their leading comma (empty
/// without a comma).
struct SoundFontValueText
{
    CString path;
    CString settings;
};
SoundFontValueText splitSoundFontValue(const CString& text);

/// Reads the 16 entries of a settings part (with its leading comma) into `table`. Each entry
/// starts at a comma: characters 1 to 3 are the bank, 5 to 7 the preset (base 10, leading blanks
/// skipped), character 9 the on flag when the comma that ends the entry is character 9 or later (a
/// digit other than 0 is on; anything else off); an entry ended earlier keeps the flag of the entry
/// before (on for the first). False, and every entry the default, when the part is too short.
bool readSoundFontSettings(const CString& settings, SoundFontChannelTable& table);

/// "%Nd" of `value` with N = `width` (right-aligned in blanks).
std::string soundFontColumns(int value, size_t width);

/// The 16 entries ",%3d %3d %1d" of (bank, preset, on), then ",".
CString writeSoundFontSettings(const SoundFontChannelTable& table);

/// The value of the menu command `id` (34927 + value) when it lies in 0 .. `last`; none otherwise
/// (including ids far below or above, whatever their size).
inline constexpr int32_t kSoundFontFirstMenuId = 34927;
std::optional<int> soundFontMenuValue(int64_t id, int last);
/// The menu command of `value`, when it lies in 0 .. `last`.
std::optional<int32_t> soundFontMenuId(int64_t value, int last);
} // namespace ks
