/*
 * Checks the engine's free helper functions for text, numbers, paths, enumeration lists, raw
 * memory copies and flag bits, together with the MpBlob value class. Tables of cases feed one call
 * each, and SCOPED_TRACE names the row that failed. The edges get most attention: buffers too
 * small for their text, values beyond int32, null or empty input and negative sizes. Raw copies
 * are owned by the caller, so the tests release them with RawFree.
 */
#include "engine/Helpers.h"

#include "platform/afx/MessageService.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace
{
// ---- Text conversions ----

TEST(HelpersText, AnsiBufferCutsTerminatesAndRespectsItsSize)
{
    struct Case
    {
        const char* name;
        const char* text;
        int size;
        const char* expected;
        // Bytes written without the terminator.
        int written;
    };
    // A buffer of n bytes holds n - 1 bytes of text. The two-byte character in a buffer of 4 would
    // need bytes 3 and 4, but only three are free for text, so it is dropped whole and 2 bytes
    // remain. The four-byte one needs 2 + 4 + 1 = 7.
    const Case cases[] = {
        {"ten characters into five bytes", "abcdefghij", 5, "abcd", 4},
        {"fits with its terminator", "abcd", 5, "abcd", 4},
        {"empty text gives an empty buffer", "", 5, "", 0},
        {"exactly filling the buffer still terminates", "abcde", 5, "abcd", 4},
        {"multi-byte character is not split", "ab\xC3\xA9", 4, "ab", 2},
        {"size one leaves only the terminator", "abc", 1, "", 0},
        {"four-byte character is not split", "ab\xF0\x9F\x8E\xB5", 5, "ab", 2},
        {"four-byte character that fits", "ab\xF0\x9F\x8E\xB5", 7, "ab\xF0\x9F\x8E\xB5", 6},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        char buffer[8];
        // The largest size in the table is 7, so buffer[c.size] is still inside the array and must
        // keep its 'x'.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(CStringToAnsiBuffer(CString(c.text), buffer, c.size), c.written);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(buffer[c.size], 'x') << "wrote past the buffer";
    }
    // The call gets the second byte as its buffer, so a terminator placed at size - 1 would show
    // up in the first one.
    char guard[4] = {'g', 'g', 'g', 'g'};
    EXPECT_EQ(CStringToAnsiBuffer(CString("abc"), guard + 1, 0), 0);
    EXPECT_EQ(CStringToAnsiBuffer(CString("abc"), guard + 1, -3), 0);
    EXPECT_EQ(std::string(guard, 4), "gggg")
        << "a size of 0 or less writes nothing, not even before the buffer";
}

TEST(HelpersText, WideBufferCopyAlwaysTerminates)
{
    struct Case
    {
        const char* name;
        const char16_t* text;
        int capacity;
        const char16_t* expected;
        // Counted in UTF-16 units without the terminator, so a surrogate pair counts as 2.
        int written;
    };
    // The letter and the pair take three units and need a capacity of 4. With 3 only half the pair
    // would fit, so the copy stops after the letter.
    const Case cases[] = {
        {"fits", u"abc", 4, u"abc", 3},
        {"fills the buffer: cut and terminated", u"abcd", 4, u"abc", 3},
        {"longer text", u"abcdefgh", 3, u"ab", 2},
        {"surrogate pair is not split", u"a\U0001F3B9", 3, u"a", 1},
        {"surrogate pair that fits is kept", u"a\U0001F3B9", 4, u"a\U0001F3B9", 3},
        {"capacity one", u"abc", 1, u"", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        char16_t buffer[8];
        std::fill(std::begin(buffer), std::end(buffer), u'x');
        EXPECT_EQ(CopyCStringToBuffer(CString(c.text), buffer, c.capacity), c.written);
        EXPECT_EQ(std::u16string(buffer), c.expected);
        EXPECT_EQ(buffer[c.capacity], u'x');
    }
    char16_t guard[3] = {u'g', u'g', u'g'};
    EXPECT_EQ(CopyCStringToBuffer(CString("abc"), guard + 1, 0), 0);
    EXPECT_EQ(CopyCStringToBuffer(CString("abc"), guard + 1, -1), 0);
    EXPECT_EQ(std::u16string(guard, 3), u"ggg");
}

TEST(HelpersText, NarrowTextIsUtf8)
{
    // The two bytes C3 A9 become the single unit E9, so the "Ansi" helpers really read UTF-8 and
    // not one character per byte.
    EXPECT_EQ(AnsiToWString("caf\xC3\xA9"), u"caf\u00E9");
    EXPECT_EQ(Utf8ToWString("\xE2\x82\xAC"), u"\u20AC");
    EXPECT_EQ(CStringToAnsiString(CString(u"\u00E9t\u00E9")), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(WStringToCString(CStringToWString(CString(u"x\u1234"))), CString(u"x\u1234"));
}

// ---- Numbers ----

TEST(HelpersNumbers, TextOfNumbers)
{
    struct Case
    {
        const char* name;
        // The conversions run while the table is built; the loop only compares their results.
        CString actual;
        const char* expected;
    };
    // With -1 the number of decimals follows the magnitude: 0.05 gets four, 0.1 and 10 get two,
    // 250 gets one, and zero gets one as a case of its own. 1.005 has no exact binary form and
    // lies just below, hence "1.00". 2.5 lies exactly between two integers and goes to the even
    // one, 2.
    const Case cases[] = {
        {"IntToText", IntToText(-42), "-42"},
        {"IntToText extreme", IntToText(std::numeric_limits<int32_t>::min()), "-2147483648"},
        {"DoubleToText of 0", DoubleToText(0.0), "0"},
        {"DoubleToText of -1.25", DoubleToText(-1.25), "-1.25"},
        {"DoubleToText of 2.5", DoubleToText(2.5), "2.5"},
        {"DoubleToText of 3", DoubleToText(3.0), "3"},
        {"DoubleToText of 100 keeps the integer zeros", DoubleToText(100.0), "100"},
        {"DoubleToText rounds to six decimals", DoubleToText(1.0000004), "1"},
        {"FloatToText two decimals", FloatToText(1.005, 2), "1.00"},
        {"FloatToText no decimals", FloatToText(2.5, 0), "2"},
        {"FloatToText auto: zero gets one", FloatToText(0.0, -1), "0.0"},
        {"FloatToText auto: -3.14159", FloatToText(-3.14159, -1), "-3.14"},
        {"FloatToText auto: 0.05 gets four", FloatToText(0.05, -1), "0.0500"},
        {"FloatToText auto: 0.1 gets two", FloatToText(0.1, -1), "0.10"},
        {"FloatToText auto: 10 gets two", FloatToText(10.0, -1), "10.00"},
        {"FloatToText auto: 250 gets one", FloatToText(250.0, -1), "250.0"},
        {"FloatToText auto: -0.05 uses the magnitude", FloatToText(-0.05, -1), "-0.0500"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual.ToUtf8(), c.expected);
    }
}

TEST(HelpersNumbers, TextToValues)
{
    // The leading blank is skipped and reading stops at "dB", leaving 2.5e1 = 25. Text with no
    // number at all gives 0.
    EXPECT_EQ(CStringToDouble(CString(" 2.5e1dB")), 25.0);
    EXPECT_EQ(CStringToDouble(CString("x")), 0.0);
    EXPECT_EQ(WStringToFloat(u"-0.5"), -0.5f);
    EXPECT_EQ(CStringToLong(CString("ff"), 16), 255);
    // Too large for 32 bits, so the result stays at the limit.
    EXPECT_EQ(CStringToLong(CString("99999999999"), 10), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(WStringToLong(u"-12", 10), -12);

    CString text;
    TextToCString(u"abc", text);
    EXPECT_EQ(text, "abc");
    // The variable still holds "abc" here, so this shows that null clears it and does not leave it
    // alone.
    TextToCString(nullptr, text);
    EXPECT_TRUE(text.IsEmpty());
    // Starts at a value other than the expected one, so a call that writes nothing is noticed.
    float f = 1;
    TextToFloat(u"0.25", f);
    EXPECT_EQ(f, 0.25f);
    int32_t i = 1;
    TextToInt(u"0x10", i); // base 10: the "0" only
    EXPECT_EQ(i, 0);
    int16_t s = 0;
    // Narrowing keeps the low 16 bits: 65537 = 65536 + 1 gives 1. This differs from CStringToLong,
    // which stops at its limit.
    TextToShort(u"65537", s);
    EXPECT_EQ(s, 1);
    bool b = false;
    TextToBool(u"2", b);
    EXPECT_TRUE(b);
    // The text is read as an integer first, so "0.9" is 0 and therefore false, while any non-zero
    // integer such as 2 is true.
    TextToBool(u"0.9", b);
    EXPECT_FALSE(b);
    double d = 0;
    TextToValue(u"1e3", d);
    EXPECT_EQ(d, 1000.0);
    MpBlob blob;
    // Given two bytes beforehand: converting text to a blob must leave that size as it is.
    blob.SetValue(2, "ab");
    TextToValue(u"1234", blob);
    EXPECT_EQ(blob.GetSize(), 2);
}

TEST(HelpersNumbers, MillisecondsToSamples)
{
    // Milliseconds times rate divided by 1000: 20 * 44100 / 1000 = 882. The product for the
    // largest int32 needs more than 32 bits, and a result that is still too large stays at the
    // int32 maximum. Negative times keep their sign.
    EXPECT_EQ(MillisecondsToSamples(20, 44100), 882);
    EXPECT_EQ(MillisecondsToSamples(20, 48000), 960);
    EXPECT_EQ(MillisecondsToSamples(1500, 44100), 66150);
    EXPECT_EQ(MillisecondsToSamples(1, 44100), 44); // 44.1 truncated
    EXPECT_EQ(MillisecondsToSamples(-1500, 1000), -1500);
    EXPECT_EQ(MillisecondsToSamples(std::numeric_limits<int32_t>::max(), 192000),
              std::numeric_limits<int32_t>::max());
}

// ---- Four-character codes and byte order ----

TEST(HelpersFourCharCode, PackingAndText)
{
    // The first character goes into the highest byte: n, o, t, i are 6E, 6F, 74, 69.
    EXPECT_EQ(MakeFourCharCode("noti"), int32_t(0x6E6F7469));
    EXPECT_EQ(TextToFourCharCode(CString("noti")), MakeFourCharCode("noti"));
    // Text shorter than four characters is padded with blanks here, whereas MakeFourCharCode pads
    // with zero bytes. The same short name therefore gives different codes through the two.
    EXPECT_EQ(TextToFourCharCode(CString("ab")), MakeFourCharCode("ab  "));
    EXPECT_EQ(TextToFourCharCode(CString("")), 0x20202020);
    EXPECT_EQ(TextToFourCharCode(CString("KSrnX")), MakeFourCharCode("KSrn"));
    EXPECT_EQ(MakeFourCharCode("ab"), int32_t(0x61620000)) << "a short text reads no byte beyond its end";
    EXPECT_EQ(MakeFourCharCode(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(MakeFourCharCode("\xFF\x01\x02\x03"), int32_t(0xFF010203u));
    EXPECT_EQ(FourCharCodeToText(MakeFourCharCode("KSrn")), "KSrn");
    // The text ends at the first zero byte, so the 0x43 behind it is not shown.
    EXPECT_EQ(FourCharCodeToText(0x41420043), "AB");
    EXPECT_EQ(FourCharCodeToText(0), "");
}

TEST(HelpersFourCharCode, BigEndianWordsBecomeMachineOrder)
{
    const unsigned char bytes[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0x12, 0x34, 0x56, 0x78};
    uint32_t words[3];
    // Copied and not cast, since a byte array need not be aligned for 32-bit reads.
    std::memcpy(words, bytes, sizeof words);
    // The count is in words, not bytes.
    SwapBytes32InPlace(words, 3);
    // The code has its first character in the high byte, which is what big-endian file bytes
    // become once they are in machine order.
    EXPECT_EQ(words[0], uint32_t(MakeFourCharCode("MThd")));
    EXPECT_EQ(words[1], 6u);
    EXPECT_EQ(words[2], 0x12345678u);

    // The same bytes again through the forms for a chunk header and for a single word, which must
    // agree with the array form.
    uint32_t id, length, single;
    std::memcpy(&id, bytes, 4);
    std::memcpy(&length, bytes + 4, 4);
    std::memcpy(&single, bytes + 8, 4);
    SwapChunkHeaderInPlace(id, length);
    SwapWordInPlace(single);
    EXPECT_EQ(id, uint32_t(MakeFourCharCode("MThd")));
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(single, 0x12345678u);
}

// ---- Paths ----

TEST(HelpersPaths, NamesAndExtensions)
{
    struct Case
    {
        const char* path;
        const char* withoutExtension;
        const char* extension;
        const char* fileName;
    };
    // Both slash and backslash separate folders, and a dot counts only after the last of them, so
    // "/my.folder/readme" has no extension. Only the last dot of a name counts. The extension
    // comes back in lower case without its dot, while the other parts keep their spelling.
    const Case cases[] = {
        {"/home/x/kick.WAV", "/home/x/kick", "wav", "kick.WAV"},
        {"C:\\Samples\\snare.wav", "C:\\Samples\\snare", "wav", "snare.wav"},
        {"/my.folder/readme", "/my.folder/readme", "", "readme"},
        {"my.folder\\readme", "my.folder\\readme", "", "readme"},
        {"archive.tar.GZ", "archive.tar", "gz", "archive.tar.GZ"},
        {"noextension", "noextension", "", "noextension"},
        {"folder/", "folder/", "", ""},
        {"trailing.", "trailing", "", "trailing."},
        {"", "", "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        const CString path(c.path);
        EXPECT_EQ(RemoveFileExtension(path).ToUtf8(), c.withoutExtension);
        EXPECT_EQ(GetFileExtension(path).ToUtf8(), c.extension);
        EXPECT_EQ(FileNameFromPath(path).ToUtf8(), c.fileName);
    }
}

TEST(HelpersPaths, CombineAndSplit)
{
    struct Case
    {
        const char* folder;
        const char* name;
        const char* expected;
    };
    // Separators of either kind where the two parts meet become one "/". An empty folder adds
    // none, so a bare name stays relative, and the root folder keeps its own.
    const Case cases[] = {
        {"/a/b", "c.wav", "/a/b/c.wav"},
        {"/a/b/", "c.wav", "/a/b/c.wav"},
        {"/a/b\\", "\\c.wav", "/a/b/c.wav"},
        {"/a/b", "/c.wav", "/a/b/c.wav"},
        {"", "c.wav", "c.wav"},
        {"/", "c.wav", "/c.wav"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.folder) + " + " + c.name);
        EXPECT_EQ(CombinePath(CString(c.folder), CString(c.name)).ToUtf8(), c.expected);
    }

    CString extension, name, folder;
    // The output order is extension, name, folder; the name comes back without its extension.
    SplitPath(CString("/x/my.dir/Song.MID"), extension, name, folder);
    EXPECT_EQ(extension, "mid");
    EXPECT_EQ(name, "Song");
    EXPECT_EQ(folder, "/x/my.dir");
    // The variables still hold the first result, so an empty extension proves that it was
    // overwritten.
    SplitPath(CString("C:\\kit\\Kick"), extension, name, folder);
    EXPECT_EQ(extension, "");
    EXPECT_EQ(name, "Kick");
    EXPECT_EQ(folder, "C:\\kit");
    SplitPath(CString("loop.wav"), extension, name, folder);
    EXPECT_EQ(name, "loop");
    EXPECT_EQ(folder, "");
}

// ---- Enumeration lists ----

TEST(HelpersEnum, ListQueries)
{
    struct Case
    {
        const char* name;
        const char16_t* list;
        int32_t maximum;
        int32_t first;
    };
    // The maximum is the last entry's value, not the largest: "x=5,y,z=2,w" has the values 5, 6,
    // 2, 3 and gives 3. For the reversed range it is the second bound, 1, although no entry exists
    // and the first value falls back to 0.
    const Case cases[] = {
        {"plain items", u"a,b,c", 2, 0},
        {"explicit values", u"x=5,y,z=2,w", 3, 5},
        {"range", u"range 10,20", 20, 10},
        {"reversed range", u"range 3,1", 1, 0},
        {"empty", u"", 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EnumListMaximum(CString(c.list)), c.maximum);
        EXPECT_EQ(EnumListFirstValue(CString(c.list)), c.first);
    }
}

TEST(HelpersEnum, ListsEqualCompareValuesNotTexts)
{
    struct Case
    {
        const char16_t* a;
        const char16_t* b;
        bool equal;
    };
    // Two lists are equal when they give the same values in the same order, however they are
    // written: "a=1,b" and "x=1,y=2" both mean 1, 2. Lists without entries equal each other, so
    // "range 3,1" matches the empty text. The last row would need 2^32 steps if its values were
    // compared one by one.
    const Case cases[] = {
        {u"a,b,c", u"x,y,z", true},
        {u"a,b,c", u"a,b", false},
        {u"a,b", u"a,b=2", false},
        {u"a=1,b", u"x=1,y=2", true},
        {u"range 0,2", u"a,b,c", true},
        {u"range 0,2", u"range 0,3", false},
        {u"range 0,2", u"range 0,2", true},
        {u"range 3,1", u"", true},
        {u"range 3,1", u"range 5,0", true},
        {u"", u"a", false},
        {u"a,b,", u"a,b", true},
        {u"range -2147483648,2147483647", u"range -2147483648,2147483647", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(CString(c.a).ToUtf8() + " vs " + CString(c.b).ToUtf8());
        EXPECT_EQ(EnumListsEqual(CString(c.a), CString(c.b)), c.equal);
        // Swapped as well, so a shorter list is caught on either side.
        EXPECT_EQ(EnumListsEqual(CString(c.b), CString(c.a)), c.equal);
    }
}

TEST(HelpersEnum, NormalizedPositions)
{
    struct ToNormalized
    {
        const char* name;
        const char16_t* list;
        int32_t value;
        float expected;
    };
    // The result is the position divided by the number of entries less one, not a scaled value. In
    // "x=5,y,z=2,w" the value 2 is at position 2 of four entries, giving 2/3. A single entry would
    // divide by zero and gives 0. With a final comma counted as an entry, the last row would give
    // 0.5.
    const ToNormalized toNormalized[] = {
        {"second of three", u"a,b,c", 1, 0.5f},
        {"last of three", u"a,b,c", 2, 1.0f},
        {"missing value", u"a,b,c", 7, 0.0f},
        {"single entry", u"a", 0, 0.0f},
        {"explicit values", u"x=5,y,z=2,w", 2, 2.0f / 3.0f},
        {"range", u"range 10,20", 15, 0.5f},
        {"range outside", u"range 10,20", 21, 0.0f},
        {"final comma adds no entry", u"a,b,", 1, 1.0f},
    };
    for (const auto& c : toNormalized)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(EnumValueToNormalized(CString(c.list), c.value), c.expected);
    }

    struct FromNormalized
    {
        const char* name;
        const char16_t* list;
        float normalized;
        int32_t expected;
    };
    // The position is the normalized value times the number of entries, cut to an integer and held
    // to the last entry. 0.33 * 3 = 0.99 gives position 0, 0.6 * 4 = 2.4 gives position 2 with
    // value 2, and 0.5 * 128 gives 64. At 1.0 the product is one past the end, which is why it
    // must be limited. NaN fails every ordered comparison and has no integer value, so it needs
    // its own way to the first entry.
    const FromNormalized fromNormalized[] = {
        {"three entries at 1.0 give the last", u"a,b,c", 1.0f, 2},
        {"three entries at 0.5", u"a,b,c", 0.5f, 1},
        {"three entries just below a third", u"a,b,c", 0.33f, 0},
        {"above 1 gives the last", u"a,b,c", 7.0f, 2},
        {"below 0 gives the first", u"x=5,y", -0.5f, 5},
        {"NaN gives the first", u"x=5,y", std::numeric_limits<float>::quiet_NaN(), 5},
        {"explicit values", u"x=5,y,z=2,w", 0.6f, 2},
        {"empty list", u"", 0.5f, 0},
        {"range", u"range 0,127", 1.0f, 127},
        {"range middle", u"range 0,127", 0.5f, 64},
        {"full int32 range ends at its high value", u"range -2147483648,2147483647", 1.0f, INT32_MAX},
        {"full int32 range starts at its low value", u"range -2147483648,2147483647", 0.0f, INT32_MIN},
        {"reversed range has no entry", u"range 3,1", 0.5f, 0},
    };
    for (const auto& c : fromNormalized)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NormalizedToEnumValue(CString(c.list), c.normalized), c.expected);
    }
}

TEST(HelpersEnum, ValueToText)
{
    EXPECT_EQ(EnumValueToText(CString("Off=0,On"), 1), "On");
    // A value missing from an item list gives empty text, so the caller can tell it from a found
    // one.
    EXPECT_EQ(EnumValueToText(CString("Off=0,On"), 2), "");
    EXPECT_EQ(EnumValueToText(CString("range 0,10"), 5), "5");
    EXPECT_EQ(EnumValueToText(CString("range 0,10"), 50), "50"); // a range gives the number as it stands
}

TEST(HelpersEnum, LookupNameInTable)
{
    // "Bank" occurs twice, and the search must return the first id, 1.
    const NameIdPair table[] = {{u"Bank", 1}, {u"Patch", 2}, {u"Bank", 3}};
    // Lives for the rest of the test and records the messages raised, so silence can be checked as
    // well as an error.
    ks::MessageCapture capture;
    // An empty name gives the fallback without complaint; only an unknown name raises a message.
    EXPECT_EQ(LookupNameInTable(CString(""), table, 3, -1, CString("bad name")), -1);
    EXPECT_EQ(LookupNameInTable(CString("Bank"), table, 3, -1, CString("bad name")), 1);
    EXPECT_EQ(LookupNameInTable(CString("Patch"), table, 3, -1, CString("bad name")), 2);
    EXPECT_EQ(capture.count(), 0u);
    // The search is case-sensitive, so "patch" is unknown. The "%s" must arrive unchanged, which
    // shows that the message is not used as a format.
    EXPECT_EQ(LookupNameInTable(CString("patch"), table, 3, -1, CString("Unknown %s name")), -1);
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_EQ(capture.messages()[0].text, "Unknown %s name");
    // The mask picks the icon bits out of the message box type, leaving buttons and other options
    // aside.
    EXPECT_EQ(capture.messages()[0].type & 0xF0u, unsigned(MB_ICONERROR));
}

// ---- Raw copies ----

TEST(HelpersRaw, TextRoundTripAsLittleEndianUtf16)
{
    const CString text(u"A\u20AC");
    void* data = nullptr;
    int32_t size = -1;
    RawCopyOfCStringWithSize(text, data, size);
    // Two UTF-16 units of two bytes each; no terminator is stored, so a reader always needs the
    // size. The low byte comes first, hence AC before 20.
    ASSERT_EQ(size, 4);
    const auto* bytes = static_cast<const uint8_t*>(data);
    EXPECT_EQ(bytes[0], 0x41);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2], 0xAC);
    EXPECT_EQ(bytes[3], 0x20);
    CString back;
    CStringFromRaw(back, data, size);
    EXPECT_EQ(back, text);
    std::u16string wide;
    WStringFromRaw(wide, data, 3); // an odd last byte is not half a character
    EXPECT_EQ(wide, u"A");
    // The block belongs to the caller from the copy on and is released once, after its last
    // reader.
    RawFree(data);

    EXPECT_EQ(RawSizeOfWString(u"abc"), 6);
    EXPECT_EQ(RawSizeOfWideText(u"abcd"), 8);
    // A null text has no bytes, the same as an empty one.
    EXPECT_EQ(RawSizeOfWideTextRef(nullptr), 0);
    void* w = RawCopyOfWString(u"hi");
    CStringFromRaw(back, w, 4);
    EXPECT_EQ(back, "hi");
    RawFree(w);
    void* r = RawCopyOfWideTextRef(u"yo");
    CStringFromRaw(back, r, RawSizeOfWideTextRef(u"yo"));
    EXPECT_EQ(back, "yo");
    RawFree(r);

    // Empty text gives no block at all, so a null result here is not a failure.
    EXPECT_EQ(RawCopyOfCString(CString()), nullptr);
    EXPECT_EQ(RawSizeOfCString(CString()), 0);
    // The target still holds "yo", so a size of 0 is seen to clear it even though bytes are
    // offered; a negative size does the same.
    CStringFromRaw(back, "abcd", 0);
    EXPECT_TRUE(back.IsEmpty());
    CStringFromRaw(back, "abcd", -2);
    EXPECT_TRUE(back.IsEmpty());
}

TEST(HelpersRaw, BlobRoundTrip)
{
    MpBlob blob;
    // The zero in the middle would cut the data short if it were handled as text.
    const uint8_t bytes[] = {1, 2, 3, 0, 5};
    BlobFromRaw(blob, bytes, 5);
    EXPECT_EQ(RawSizeOfBlob(blob), 5);
    void* data = nullptr;
    int32_t size = 0;
    RawCopyOfBlobWithSize(blob, data, size);
    ASSERT_EQ(size, 5);
    EXPECT_EQ(std::memcmp(data, bytes, 5), 0);
    RawFree(data);
    // Size 0 empties a filled blob, and copying it then gives null.
    BlobFromRaw(blob, bytes, 0);
    EXPECT_EQ(blob.GetSize(), 0);
    EXPECT_EQ(RawCopyOfBlob(blob), nullptr);
}

TEST(HelpersRaw, MpBlobValueSemantics)
{
    MpBlob blob;
    EXPECT_EQ(blob.GetSize(), 0);
    EXPECT_EQ(blob.GetData(), nullptr);
    blob.SetValue(4, "abcd");
    // Only the address is kept for the comparison; the blob still owns the block.
    const uint8_t* block = blob.GetData();
    blob.SetValue(4, "wxyz");
    EXPECT_EQ(blob.GetData(), block) << "same size reuses the block";
    EXPECT_EQ(std::memcmp(blob.GetData(), "wxyz", 4), 0);
    // A new size may need a new block, so an address taken earlier must not be used after this.
    blob.SetValue(5, "12345");
    EXPECT_EQ(blob.GetSize(), 5);

    MpBlob empty;
    // Copying an empty blob must allocate nothing, and two blobs without data count as equal.
    MpBlob copyOfEmpty(empty);
    EXPECT_EQ(copyOfEmpty.GetData(), nullptr);
    EXPECT_FALSE(copyOfEmpty.Differs(empty));

    MpBlob a, b;
    a.SetValue(3, "abc");
    b.SetValue(3, "abd");
    EXPECT_TRUE(a.Differs(b));
    b.Assign(a);
    EXPECT_FALSE(a.Differs(b));
    // A different size is enough to differ, even though these two bytes match the start of the
    // other blob.
    b.SetValue(2, "ab");
    EXPECT_TRUE(a.Differs(b));

    // Taking part of its own bytes at a new size must not read a freed block.
    a.SetValue(2, a.GetData() + 1);
    EXPECT_EQ(std::memcmp(a.GetData(), "bc", 2), 0);
    // A negative size empties the blob, whatever data is offered.
    a.SetValue(-1, "x");
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.GetData(), nullptr);
    // Only the target is examined afterwards; the source's content after a move is not relied on.
    MpBlob moved(std::move(b));
    EXPECT_EQ(moved.GetSize(), 2);
    a = moved;
    EXPECT_TRUE(a == moved);
}

// ---- Field types and small utilities ----

TEST(HelpersFields, DatatypeAndSizeOfEachField)
{
    struct Case
    {
        int32_t field;
        int32_t datatype;
        int32_t size;
    };
    // -1 stands for no datatype or no fixed size, and numbers outside the known fields, here 17
    // and -1, give it for both. Field 8 differs from the others of datatype 1 by having size 0 and
    // not -1.
    const Case cases[] = {
        {0, -1, -1}, {1, 1, -1}, {2, 1, -1}, {3, 1, -1},   {4, 8, 4},    {5, -1, -1}, {6, -1, -1},
        {7, 1, -1},  {8, 1, 0},  {9, 4, 1},  {10, 4, 1},   {11, 8, 4},   {12, 1, -1}, {13, -1, -1},
        {14, 4, 1},  {15, 6, 4}, {16, 4, 1}, {17, -1, -1}, {-1, -1, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(FieldTypeToDatatype(c.field), c.datatype);
        EXPECT_EQ(FieldTypeToValueSize(c.field), c.size);
    }
}

TEST(HelpersFlags, SetFlagBitsReportsUnchanged)
{
    // The result is true when the word already had the requested state. Traced: 0x10 with 0x3 set
    // is 0x13, reported false; setting 0x3 again changes nothing and gives true. Clearing 0x11
    // from 0x13 leaves 0x2.
    uint32_t word = 0x10;
    EXPECT_FALSE(SetFlagBits(word, 0x3u, true));
    EXPECT_EQ(word, 0x13u);
    EXPECT_TRUE(SetFlagBits(word, 0x3u, true));
    EXPECT_FALSE(SetFlagBits(word, 0x11u, false));
    EXPECT_EQ(word, 0x2u);
    EXPECT_TRUE(SetFlagBits(word, 0x11u, false));
    int32_t signedWord = 0;
    // The sign bit is an ordinary flag here, so a signed word must accept it and becomes the int32
    // minimum.
    EXPECT_FALSE(SetFlagBits(signedWord, int32_t(0x80000000u), true));
    EXPECT_EQ(signedWord, std::numeric_limits<int32_t>::min());
    EXPECT_TRUE(AreIntsEqual(3, 3));
    EXPECT_FALSE(AreIntsEqual(3, -3));
}

TEST(HelpersFlags, TinyFloats)
{
    struct Case
    {
        const char* name;
        // Passed as a bit pattern, so no floating-point operation can flush a denormal to zero on
        // the way.
        uint32_t bits;
        bool tiny;
    };
    // The sign is ignored and both zeros are not tiny. Bit 20 belongs to the mantissa, so
    // 0x00100001 is still a denormal, yet it is not reported: only the smaller ones count.
    const Case cases[] = {
        {"zero", 0u, false},
        {"negative zero", 0x80000000u, false},
        {"smallest denormal", 0x00000001u, true},
        {"negative denormal", 0x80000001u, true},
        {"denormal with bit 20", 0x00100001u, false},
        {"smallest normal", std::bit_cast<uint32_t>(std::numeric_limits<float>::min()), false},
        {"one", std::bit_cast<uint32_t>(1.0f), false},
        {"low bits all clear", 0x00000000u | 0x80000000u, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsTinyFloat(c.bits), c.tiny);
    }
}

TEST(HelpersCpu, SseAndControlWords)
{
#if defined(__x86_64__)
    // SSE is part of the 64-bit x86 instruction set, so the answer is certain only there.
    EXPECT_TRUE(CpuHasSse());
#endif
    // Runs before the two control words are read.
    InitFpuControlWords();
    // Bits 10 and 11 select the rounding: both set means towards zero, and bit 10 alone, 0x0400,
    // means down.
    EXPECT_EQ(FpuControlWordTruncate() & 0x0C00, 0x0C00);
    EXPECT_EQ(FpuControlWordRoundDown() & 0x0C00, 0x0400);
    EXPECT_EQ(FpuControlWordTruncate() & 0x033F, 0x033F); // exceptions masked, extended precision
    EXPECT_EQ(FpuControlWordRoundDown() & 0x033F, 0x033F);
}
} // namespace
