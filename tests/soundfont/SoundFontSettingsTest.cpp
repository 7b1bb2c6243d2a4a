// The settings text of the SoundFont panels: bounded reading of malformed texts, the written form, and
// the range of the menu command ids.
#include "panel/SoundFontSettings.h"

#include <gtest/gtest.h>

#include <string>

using namespace ks;

namespace
{
// Turns a table into one line of text, so that a failed comparison shows all its entries. Bank 2,
// preset 3, switched on becomes "2/3+ ", with a minus sign for off.
std::string soundFontSettingsRow(const SoundFontChannelTable& table)
{
    std::string out;
    for (const SoundFontChannelEntry& e : table)
        out += std::to_string(e.bank) + "/" + std::to_string(e.preset) + (e.on ? "+" : "-") + " ";
    return out;
}

std::string repeated(const std::string& entry, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += entry;
    return out;
}
} // namespace

// The initializers below give the preset first and then the bank, while the text puts the bank
// first: {5, 1, true} is written as ",  1   5 1".
TEST(SoundFontSettingsText, WrittenTextReadsBackAndDefaultsAreBankZeroPresetZeroOn)
{
    SoundFontChannelTable table{};
    table[0] = {5, 1, true};
    table[9] = {0, 128, false};
    table[15] = {127, 2, true};
    const CString text = writeSoundFontSettings(table);
    EXPECT_EQ(text.ToUtf8().substr(0, 21), ",  1   5 1,  0   0 1,");
    // An entry takes ten characters: a comma, three for the bank, a space, three for the preset, a
    // space and the flag. One comma closes the text, which makes 161.
    EXPECT_EQ(text.GetLength(), 16 * 10 + 1);
    // Entry 9 starts at 9 * 10 = 90; the eleventh character is the comma of the entry after it.
    EXPECT_EQ(text.ToUtf8().substr(90, 11), ",128   0 0,");
    SoundFontChannelTable read{};
    EXPECT_TRUE(readSoundFontSettings(text, read));
    EXPECT_EQ(read, table);

    // The path and the settings are joined without a separator of their own; the settings part
    // keeps its leading comma.
    const SoundFontValueText split = splitSoundFontValue(CString(u"/a/b.sf2") + text);
    EXPECT_EQ(split.path, CString(u"/a/b.sf2"));
    EXPECT_EQ(split.settings, text);
    EXPECT_EQ(splitSoundFontValue(CString(u"/a/b.sf2")).settings, CString());
}

TEST(SoundFontSettingsText, MalformedTextsAreReadWithinTheirBounds)
{
    const std::string all = repeated(",  2   3 1", 16) + ",";
    struct Case
    {
        const char* name;
        std::string text;
        // The expected return value. When it is false the table must still hold the defaults.
        bool read;
        std::string table;
    };
    const std::string defaults = repeated("0/0+ ", 16);
    // Surplus entries are dropped: the text without flags has 21 entries, of which 16 are kept.
    // With a comma as flag, each repeat yields two entries, 7/8 and an empty one, so eight repeats
    // fill the table.
    const Case cases[] = {
        {"empty", "", false, defaults},
        {"a bare comma", ",", false, defaults},
        {"127 characters after the comma", "," + std::string(127, '9'), false, defaults},
        {"well formed", all, true, repeated("2/3+ ", 16)},
        {"no final comma", all.substr(0, all.size() - 1), true, repeated("2/3+ ", 16)},
        {"cut in the last entry's flag", all.substr(0, all.size() - 2), true, repeated("2/3+ ", 16)},
        {"thirteen entries and padding", repeated(",  2   3 0", 13) + std::string(40, ' '), true,
         repeated("2/3- ", 12) + "2/3- " + repeated("0/0+ ", 3)},
        {"entries without flags take the one before", ",  1   1 0" + repeated(",  4   5", 20), true,
         "1/1- " + repeated("4/5- ", 15)},
        {"a comma as flag is off and ends the entry", repeated(",  7   8 ,", 16), true,
         repeated("7/8- 0/0- ", 8)},
        {"letters read as 0", repeated(",abc def x", 16), true, repeated("0/0- ", 16)},
        {"one long entry", "," + std::string(200, '1'), true, "111/111+ " + repeated("0/0+ ", 15)},
        {"commas only", std::string(200, ','), true, repeated("0/0+ ", 16)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SoundFontChannelTable table{};
        // Filled with values that differ from the defaults, so an entry the reader leaves
        // untouched shows up in the comparison.
        table.fill({9, 9, false});
        EXPECT_EQ(readSoundFontSettings(CString(c.text), table), c.read);
        EXPECT_EQ(soundFontSettingsRow(table), c.table);
    }
}

TEST(SoundFontSettingsText, MenuIdsStayInTheirRange)
{
    // Ids count up from 34927, so value 5 gives 34932. The second argument is the largest value
    // allowed.
    EXPECT_EQ(soundFontMenuId(5, 127), std::optional<int32_t>(34932));
    EXPECT_EQ(soundFontMenuId(128, 128), std::optional<int32_t>(35055));
    EXPECT_EQ(soundFontMenuId(128, 127), std::nullopt);
    EXPECT_EQ(soundFontMenuId(-1, 127), std::nullopt);
    // Adding 34927 to this value would not fit in 32 bits.
    EXPECT_EQ(soundFontMenuId(int64_t(2147483647), 128), std::nullopt) << "no overflow past the id";
    EXPECT_EQ(soundFontMenuValue(34927, 15), std::optional<int>(0));
    EXPECT_EQ(soundFontMenuValue(34942, 15), std::optional<int>(15));
    EXPECT_EQ(soundFontMenuValue(34943, 15), std::nullopt);
    // Three below the first id, which would be the value -3.
    EXPECT_EQ(soundFontMenuValue(34924, 128), std::nullopt);
    EXPECT_EQ(soundFontMenuValue(int64_t(-2147483647) - 1, 128), std::nullopt);
}
