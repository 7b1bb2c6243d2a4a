#include "panel/SoundFontSettings.h"

#include "engine/Helpers.h"
#include "platform/afx/Number.h"

#include <string>

namespace ks
{
namespace
{
// The number in characters [first, first + count) of the text, bounded to its end.
int32_t soundFontField(const CString& text, int first, int count)
{
    if (first >= text.GetLength()) return 0;
    return CStringToLong(text.Mid(first, std::min(count, text.GetLength() - first)));
}
} // namespace

std::string soundFontColumns(int value, size_t width)
{
    std::string text = formatInt(value);
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

SoundFontValueText splitSoundFontValue(const CString& text)
{
    const int comma = text.Find(u',');
    if (comma < 0) return {text, CString()};
    return {text.Left(comma), text.Mid(comma)};
}

bool readSoundFontSettings(const CString& settings, SoundFontChannelTable& table)
{
    table.fill(SoundFontChannelEntry{});
    if (settings.GetLength() - 1 < kSoundFontSettingsMinimum) return false;
    bool on = true;
    int start = 0; // the comma that opens the entry
    for (SoundFontChannelEntry& entry : table)
    {
        if (start >= settings.GetLength()) break; // the rest keep the defaults
        const CString rest = settings.Mid(start);
        int end = rest.Find(u',', 1);
        if (end < 0) end = rest.GetLength();
        entry.bank = uint8_t(soundFontField(rest, 1, 3));
        entry.preset = int8_t(soundFontField(rest, 5, 3));
        // An entry cut short by the end of the text keeps the flag before, as one without a flag.
        if (end >= 9 && rest.GetLength() > 9) on = soundFontField(rest, 9, 1) != 0;
        entry.on = on;
        start += end;
    }
    return true;
}

CString writeSoundFontSettings(const SoundFontChannelTable& table)
{
    std::string text;
    for (const SoundFontChannelEntry& entry : table)
        text += "," + soundFontColumns(entry.bank, 3) + " " + soundFontColumns(entry.preset, 3) + " " +
                (entry.on ? "1" : "0");
    return CString(text + ",");
}

std::optional<int> soundFontMenuValue(int64_t id, int last)
{
    const int64_t value = id - kSoundFontFirstMenuId;
    if (value < 0 || value > last) return std::nullopt;
    return int(value);
}

std::optional<int32_t> soundFontMenuId(int64_t value, int last)
{
    if (value < 0 || value > last) return std::nullopt;
    return int32_t(kSoundFontFirstMenuId + value);
}
} // namespace ks
