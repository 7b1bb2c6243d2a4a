/*
 * Pins down the stored form of strings: a length prefix that widens in steps, then one byte per
 * character, or UTF-16 after the mark ff fe ff. A table of texts is written, compared byte for
 * byte and read back. Further tables feed the reader valid forms the writer does not choose, and
 * lengths the data cannot satisfy.
 */
#include "ArchiveFixtures.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

using ks::test::bytesFromHex;
using ks::test::hexFromBytes;

namespace
{
struct StringCase
{
    const char* name;
    std::u16string text;
    const char* prefix; // length prefix the writer produces; the characters follow
};

// Characters go low byte first. The narrow form drops the high byte, so it is right only for text
// that isWide has turned down.
std::vector<uint8_t> body(const std::u16string& text, bool wide)
{
    std::vector<uint8_t> out;
    for (char16_t c : text)
    {
        out.push_back(uint8_t(c));
        if (wide) out.push_back(uint8_t(c >> 8));
    }
    return out;
}

// The limit is 0x80, not 0x100: a single accented letter sends the whole text to UTF-16, although
// the reader also understands such letters as single bytes.
bool isWide(const std::u16string& text)
{
    for (char16_t c : text)
        if (c >= 0x80) return true;
    return false;
}

std::u16string repeat(char16_t c, size_t n)
{
    return std::u16string(n, c);
}

// Lengths up to 254 take one byte; from 255 on, ff announces 16 bits. A narrow length of 0xFFFE
// would then read ff fe ff, the UTF-16 mark, so it moves on to 32 bits. 70000 is 0x00011170,
// stored as 70 11 01 00. Wide lengths count 16-bit units, so a surrogate pair counts as two.
const StringCase writtenForms[] = {
    {"Empty", u"", "00"},
    {"ShortAscii", u"Abc", "03"},
    {"Ascii254", repeat(u'a', 254), "fe"},
    {"Ascii255Takes16Bits", repeat(u'b', 255), "ff ff 00"},
    {"Ascii65533", repeat(u'c', 0xFFFD), "ff fd ff"},
    {"Ascii65534Takes32BitsNotTheMark", repeat(u'd', 0xFFFE), "ff ff ff fe ff 00 00"},
    {"Ascii70000", repeat(u'e', 70000), "ff ff ff 70 11 01 00"},
    {"WideShort", u"\u00e9t\u00e9", "ff fe ff 03"},
    {"WideEuroAndSurrogates", u"\u20ac\U0001F3B9", "ff fe ff 03"},
    {"Wide255", repeat(u'\u00fc', 255), "ff fe ff ff ff 00"},
    {"Wide65534", repeat(u'\u4e2d', 0xFFFE), "ff fe ff ff ff ff fe ff 00 00"},
    {"Wide70000", repeat(u'\u0416', 70000), "ff fe ff ff ff ff 70 11 01 00"},
};
} // namespace

TEST(ArchiveStrings, EveryWrittenFormHasItsBytesAndReadsBack)
{
    for (const StringCase& c : writtenForms)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> expected =
            artest::cat({bytesFromHex(c.prefix), body(c.text, isWide(c.text))});
        const std::vector<uint8_t> written = artest::store([&](CArchive& ar) { ar << CString(c.text); });
        ASSERT_EQ(written.size(), expected.size());
        // Only the first 16 bytes are shown as hex, to keep a failure readable; the full
        // comparison follows.
        EXPECT_EQ(hexFromBytes(std::span(written).first(std::min<size_t>(written.size(), 16))),
                  hexFromBytes(std::span(expected).first(std::min<size_t>(expected.size(), 16))));
        EXPECT_TRUE(written == expected);

        artest::Loader loader(expected);
        CString back;
        loader.ar() >> back;
        EXPECT_TRUE(back.str() == c.text);
        EXPECT_EQ(loader.ar().GetBytesLeft(), 0u);
    }
}

TEST(ArchiveStrings, ReaderAcceptsTheFormsThisWriterNeverUses)
{
    const struct
    {
        const char* name;
        const char* hex;
        std::u16string text;
    } cases[] = {
        {"ShortLengthIn16Bits", "ff 03 00 41 62 63", u"Abc"},
        {"ShortLengthIn32Bits", "ff ff ff 03 00 00 00 41 62 63", u"Abc"},
        {"LengthIn64Bits", "ff ff ff ff ff ff ff 02 00 00 00 00 00 00 00 41 42", u"AB"},
        {"AsciiInUtf16", "ff fe ff 02 41 00 42 00", u"AB"},
        {"Utf16LengthIn16Bits", "ff fe ff ff 01 00 e9 00", u"\u00e9"},
        {"Utf16LengthIn32Bits", "ff fe ff ff ff ff 01 00 00 00 ac 20", u"\u20ac"},
        {"EightBitIsWindows1252", "03 80 e9 99", u"\u20ac\u00e9\u2122"},
        {"EmptyUtf16", "ff fe ff 00", u""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        artest::Loader loader(bytesFromHex(c.hex));
        CString back;
        loader.ar() >> back;
        EXPECT_TRUE(back.str() == c.text);
        EXPECT_EQ(loader.ar().GetBytesLeft(), 0u);
    }
}

TEST(ArchiveStrings, StandardWideStringsUseTheSameFormat)
{
    const std::u16string text = u"Gain \u00b1 6 dB";
    const auto viaHelper = artest::store([&](CArchive& ar) { WriteWStringToArchive(ar, text); });
    const auto viaCString = artest::store([&](CArchive& ar) { ar << CString(text); });
    EXPECT_EQ(hexFromBytes(viaHelper), hexFromBytes(viaCString));

    artest::Loader loader(viaHelper);
    std::u16string back = u"old";
    ReadWStringFromArchive(loader.ar(), back);
    EXPECT_TRUE(back == text);
}

// The huge lengths, such as 0x7FFFFFFE with one byte left, must be checked against the remaining
// data. The odd case announces one UTF-16 unit and holds half of it.
TEST(ArchiveStrings, UnreadableLengthsAreEndOfFileBeforeAnyAllocation)
{
    const struct
    {
        const char* name;
        const char* hex;
    } cases[] = {
        {"NoLength", ""},
        {"ShortCut", "05 41 42"},
        {"MarkOnly", "ff fe ff"},
        {"Utf16OddByte", "ff fe ff 01 41"},
        {"Huge32BitLength", "ff ff ff fe ff ff 7f 41"},
        {"Huge64BitLength", "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff 41"},
        {"HugeUtf16Length", "ff fe ff ff ff ff ff ff ff 7f 41 00"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(artest::failureCause(bytesFromHex(c.hex),
                                       [](CArchive& ar)
                                       {
                                           CString s;
                                           ar >> s;
                                       }),
                  CArchiveException::endOfFile);
    }
}
