/*
 * Checks the text forms of numbers in both directions: values written as text, and text read back
 * as a value plus the count of characters used. Tables pin the edge cases, while generated inputs
 * are compared with snprintf, strtod and strtoll. Those references follow the process locale, so
 * several tests first assert that the decimal point is a dot. One test switches the locale on
 * purpose through a guard object whose destructor undoes the change, because the locale is shared
 * by the whole process. The generators start from fixed seeds, so a failing input comes back on
 * the next run.
 */
#include "platform/afx/Number.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale>
#include <string>

namespace
{
struct FixedCase
{
    const char* name;
    double value;
    // A negative count asks for the default of six decimals, as the first row shows: 2.5 with -1
    // gives "2.500000".
    int decimals;
    const char* expected;
};

// printf's own results in the "C" locale: rounding works on the exact binary value, ties to even.
const FixedCase kFixedCases[] = {
    {"default six decimals", 2.5, -1, "2.500000"},
    {"zero", 0.0, 6, "0.000000"},
    {"negative zero keeps its sign", -0.0, 2, "-0.00"},
    {"no decimals rounds half to even down", 2.5, 0, "2"},
    {"no decimals rounds half to even up", 3.5, 0, "4"},
    {"exact tie 0.125 goes to even", 0.125, 2, "0.12"},
    {"exact tie 0.375 goes to even", 0.375, 2, "0.38"},
    {"0.15 is below the tie in binary", 0.15, 1, "0.1"},
    {"0.35 is above the tie in binary", 0.35, 1, "0.3"},
    {"2.675 is below the tie in binary", 2.675, 2, "2.67"},
    {"carry into a new digit", 9.9996, 3, "10.000"},
    {"negative", -3.14159, 2, "-3.14"},
    {"large", 1e20, 1, "100000000000000000000.0"},
    {"tiny", 1e-7, 6, "0.000000"},
    {"many decimals are exact", 0.1, 20, "0.10000000000000000555"},
    {"infinity", HUGE_VAL, 2, "inf"},
    {"negative infinity", -HUGE_VAL, 2, "-inf"},
};

TEST(NumberFormat, FixedMatchesPrintfInTheCLocale)
{
    for (const auto& c : kFixedCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ks::formatFixed(c.value, c.decimals), c.expected);
    }
}

// The C library's printf is the reference while the process is in the "C" locale (as tests run).
TEST(NumberFormat, FixedAgreesWithPrintfOverManyValues)
{
    // snprintf writes the locale's decimal point, so under a decimal-comma locale the reference
    // itself would differ. The assertion stops the test before it reports misleading mismatches.
    ASSERT_EQ(std::localeconv()->decimal_point[0], '.');
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 4000; ++i)
    {
        // Unsigned arithmetic wraps modulo 2^64 by definition, so this step gives the same
        // sequence on every platform.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top four bits give 0 to 15, and the remainder brings that to 0 to 8 decimals. With 5
        // decimals, a value such as 1/64 = 0.015625 is an exact tie and must give 0.01562.
        const int decimals = int(state >> 60) % 9;
        // Mixed magnitudes, plus exact ties of a few binary digits (k / 64) that exercise ties to even.
        const double value =
            (i % 2) ? std::ldexp(double(int64_t(state >> 11) - (int64_t(1) << 52)), int(state % 60) - 50)
                    : double(int64_t(state >> 40) % 100000) / 64.0;
        // The scaled values stay within 2^61 in magnitude, which is 19 digits. With a sign, a
        // point, 8 decimals and the terminator they fit easily.
        char expected[512];
        std::snprintf(expected, sizeof expected, "%.*f", decimals, value);
        ASSERT_EQ(ks::formatFixed(value, decimals), expected)
            << "value " << value << " decimals " << decimals;
    }
}

TEST(NumberFormat, IntegersAndPrintfForms)
{
    EXPECT_EQ(ks::formatInt(0), "0");
    EXPECT_EQ(ks::formatInt(-2147483648LL), "-2147483648");
    EXPECT_EQ(ks::formatIntWide(42), u"42");
    EXPECT_EQ(ks::formatFixedWide(-1.5, 1), u"-1.5");
    // An integer form takes the double and drops its fraction toward zero, so -7.9 gives -7 and
    // not -8.
    EXPECT_EQ(ks::formatNumber("%d", -7.9), "-7");
    EXPECT_EQ(ks::formatNumber("%f", 1.0 / 3.0), "0.333333");
    EXPECT_EQ(ks::formatNumber("%.3f", 1.0005), "1.000"); // 1.0005 is just below the tie in binary
    EXPECT_EQ(ks::formatNumber("%.0f", 0.5), "0");
    // A form that is not supported, or a malformed precision as in the next line, gives an empty
    // string and not a partial result.
    EXPECT_EQ(ks::formatNumber("%s", 1.0), "");
    EXPECT_EQ(ks::formatNumber("%.-1f", 1.0), "");
}

struct DoubleCase
{
    const char* name;
    const char* text;
    double expected;
    // Characters read from the start of the text, including leading blanks and the sign: " \t+7"
    // uses 4. It is 0 when no number was found, which tells "abc" from a real zero.
    size_t used;
};

// An exponent counts only when it has digits: "3e+z" gives 3 and uses 1 character, leaving the
// "e+" unread. Unlike strtod, the parser takes neither "inf" nor hexadecimal, so "0x10" stops
// after the zero. Overflow gives a signed infinity and underflow gives zero, and both still count
// the whole text as used. The long digit string is the exact value of the double nearest 0.1, so
// it must come back as that same double.
const DoubleCase kDoubleCases[] = {
    {"plain", "2.5", 2.5, 3},
    {"leading blanks and plus", " \t+7", 7.0, 4},
    {"negative", "-0.25", -0.25, 5},
    {"point first", ".5", 0.5, 2},
    {"point last", "5.", 5.0, 2},
    {"exponent", "1.5e3x", 1500.0, 5},
    {"negative exponent", "25E-1", 2.5, 5},
    {"exponent with plus", "2e+2", 200.0, 4},
    {"leading zeros", "-000.000125e4", -1.25, 13},
    {"exponent without digits is not read", "3e", 3.0, 1},
    {"exponent sign without digits is not read", "3e+z", 3.0, 1},
    {"stops at a comma", "1,5", 1.0, 1},
    {"stops at a second point", "1.2.3", 1.2, 3},
    {"nothing", "abc", 0.0, 0},
    {"lone sign", "-", 0.0, 0},
    {"lone point", ".", 0.0, 0},
    {"empty", "", 0.0, 0},
    {"blanks only", "   ", 0.0, 0},
    {"no infinity words", "inf", 0.0, 0},
    {"no hexadecimal floats", "0x10", 0.0, 1},
    {"overflow", "1e400", HUGE_VAL, 5},
    {"negative overflow", "-1e400", -HUGE_VAL, 6},
    {"underflow", "1e-400", 0.0, 6},
    {"long digit string rounds correctly", "0.1000000000000000055511151231257827021181583404541015625", 0.1,
     57},
};

TEST(NumberParse, DoubleFollowsStrtodPrefixRules)
{
    for (const auto& c : kDoubleCases)
    {
        SCOPED_TRACE(c.name);
        // A start value that no row expects shows whether the parser really wrote the count.
        // Starting from 0 would hide a missing write in the rows that use nothing.
        size_t used = 99;
        EXPECT_EQ(ks::parseDouble(std::string_view(c.text), &used), c.expected);
        EXPECT_EQ(used, c.used);
        // The table texts are plain ASCII, so widening them character by character gives the same
        // text in UTF-16 and the same expected count.
        const std::u16string wide(c.text, c.text + std::char_traits<char>::length(c.text));
        used = 99;
        EXPECT_EQ(ks::parseDouble(wide.c_str(), &used), c.expected);
        EXPECT_EQ(used, c.used);
    }
    // A null wide pointer reads as no number. The call also leaves out the count, which is
    // optional.
    EXPECT_EQ(ks::parseDouble(static_cast<const char16_t*>(nullptr)), 0.0);
    // Longer than any ordinary number: read exactly all the same.
    const std::string longNumber = "1" + std::string(200, '0') + ".5e-190";
    // The text is 10^200 times 10^-190, which is 1e10. The ".5" is far too small to move the
    // result, but its characters must still be counted.
    size_t used = 0;
    EXPECT_EQ(ks::parseDouble(longNumber, &used), 1e10);
    EXPECT_EQ(used, longNumber.size());
    // Negative zero compares equal to zero, so only the sign bit can show that the minus was kept.
    EXPECT_TRUE(std::signbit(ks::parseDouble("-0")));
}

// Numbers longer than the parser's buffer keep their first 800 significant digits and a marker for
// any later non-zero digit: checked on the hardest inputs, the exact midpoints between neighbouring
// doubles (ties go to even) and those a far digit above them, against the C library.
TEST(NumberParse, LongNumbersRoundAsTheCLibraryDoesWithoutTheHeap)
{
    // These cover overflow to infinity, a long finite integer part, underflow to zero, leading
    // zeros that must not use up significant digits, and a zero with a long fraction.
    std::vector<std::string> texts = {
        "1" + std::string(999, '0'),
        std::string(300, '9') + ".5",
        "0." + std::string(1000, '0') + "5",
        std::string(900, '0') + "12345" + std::string(900, '6') + "e-1200",
        "-0000." + std::string(2000, '0'),
    };
    uint64_t state = 99;
    for (int i = 0; i < 60; ++i)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The shifted state has 52 bits and the divisor is 2^52, so the factor lies in [1, 2) with
        // a full random fraction. Exponents from -1000 to 999 keep both the value and its upper
        // neighbour finite and normal.
        const double d = std::ldexp(1.0 + double(state >> 12) / 4503599627370496.0, int(state % 2000) - 1000);
        // The midpoint needs 54 bits, within a long double's 64, and printf writes it exactly.
        const long double mid = (static_cast<long double>(d) + std::nextafter(d, HUGE_VAL)) / 2;
        // One digit, the point, 1100 decimals and an exponent fit in 1200 characters. The exact
        // midpoint needs fewer than 800 significant digits here, so the text ends in zeros.
        char exact[1200];
        std::snprintf(exact, sizeof exact, "%.1100Le", mid);
        std::string above = exact;
        // Changes the last mantissa digit from 0 to 1, far beyond the digits the parser keeps. The
        // exact text must round to the even neighbour and this one to the upper, so a parser that
        // forgets the dropped digit fails.
        above[above.find('e') - 1] = '1';
        texts.push_back(exact);
        texts.push_back(above);
    }
    for (const std::string& text : texts)
    {
        SCOPED_TRACE(text.substr(0, 40) + "... (" + std::to_string(text.size()) + " characters)");
        char* end = nullptr;
        const double expected = std::strtod(text.c_str(), &end);
        const std::u16string wide(text.begin(), text.end());
        size_t used = 0;
        // The trace text and the wide copy allocate, so they are built before counting starts. The
        // scope then covers only the parse calls and their checks.
        ks::test::AllocationScope scope;
        EXPECT_EQ(ks::parseDouble(text, &used), expected);
        EXPECT_EQ(used, size_t(end - text.c_str()));
        EXPECT_EQ(ks::parseDouble(std::u16string_view(wide)), expected);
        EXPECT_EQ(scope.allocations(), 0u);
    }
}

struct IntCase
{
    const char* name;
    const char* text;
    // Base 0 takes the base from the prefix: "0X10" is 16, "017" is 15 and "19" is decimal. An
    // invalid base such as 1 reads nothing and gives 0.
    int base;
    int32_t expected;
    size_t used;
};

// A hex prefix counts only when a hex digit follows, so "0xg" reads just the zero and uses 1
// character. Values out of range stop at the int32 limits, but the whole digit string still counts
// as used: "0xFFFFFFFF" gives INT32_MAX and uses 10.
const IntCase kIntCases[] = {
    {"decimal", "123", 10, 123, 3},
    {"blanks and sign", "  -45z", 10, -45, 5},
    {"plus", "+8", 10, 8, 2},
    {"no digits", "x1", 10, 0, 0},
    {"lone sign", "+", 10, 0, 0},
    {"hex with prefix", "0x1F", 16, 31, 4},
    {"hex without prefix", "ff", 16, 255, 2},
    {"hex prefix without digit reads the zero", "0xg", 16, 0, 1},
    {"base 0 picks hex", "0X10", 0, 16, 4},
    {"base 0 picks octal", "017", 0, 15, 3},
    {"base 0 octal stops at 8", "08", 0, 0, 1},
    {"base 0 picks decimal", "19", 0, 19, 2},
    {"decimal does not take a hex prefix", "0x10", 10, 0, 1},
    {"base 36", "zz", 36, 1295, 2},
    {"bad base", "12", 1, 0, 0},
    {"largest int32", "2147483647", 10, INT32_MAX, 10},
    {"saturates above int32", "2147483648", 10, INT32_MAX, 10},
    {"smallest int32", "-2147483648", 10, INT32_MIN, 11},
    {"saturates below int32", "-2147483649", 10, INT32_MIN, 11},
    {"huge digit string saturates", "99999999999999999999999999", 10, INT32_MAX, 26},
    {"hex beyond int32 saturates", "0xFFFFFFFF", 16, INT32_MAX, 10},
    {"negative hex", "-0x10", 0, -16, 5},
};

TEST(NumberParse, Int32FollowsWcstolAndSaturates)
{
    for (const auto& c : kIntCases)
    {
        SCOPED_TRACE(c.name);
        size_t used = 99;
        EXPECT_EQ(ks::parseInt32(std::string_view(c.text), c.base, &used), c.expected);
        EXPECT_EQ(used, c.used);
        const std::u16string wide(c.text, c.text + std::char_traits<char>::length(c.text));
        used = 99;
        EXPECT_EQ(ks::parseInt32(wide.c_str(), c.base, &used), c.expected);
        EXPECT_EQ(used, c.used);
    }
}

// Random number-like texts checked against the C library in the "C" locale: same value, same length read.
TEST(NumberParse, AgreesWithTheCLibraryOnRandomTexts)
{
    ASSERT_EQ(std::localeconv()->decimal_point[0], '.');
    uint64_t state = 12345;
    // The state is captured by reference, so each draw advances one shared sequence. Adding or
    // reordering draws changes all later texts.
    auto next = [&state]
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    };
    // Without "x" or the letters of "inf" and "nan", no text can reach the forms that strtod
    // accepts and parseDouble leaves unread. Adding such letters would make the two disagree.
    const std::string_view floatAlphabet = " 0123456789.eE+-,";
    const std::string_view intAlphabet = " 0123456789abcfgxX+-";
    for (int i = 0; i < 5000; ++i)
    {
        std::string text;
        const size_t length = next() % 12;
        const std::string_view alphabet = (i % 2) ? floatAlphabet : intAlphabet;
        for (size_t k = 0; k < length; ++k)
            text += alphabet[next() % alphabet.size()];
        SCOPED_TRACE("\"" + text + "\"");
        char* end = nullptr;
        size_t used = 0;
        if (i % 2)
        {
            const double expected = std::strtod(text.c_str(), &end);
            EXPECT_EQ(ks::parseDouble(text, &used), expected);
            // strtod leaves the end pointer at the start of the text when it finds no number, so
            // the difference is then 0, matching the parser's count.
            EXPECT_EQ(used, size_t(end - text.c_str()));
        }
        else
        {
            const int base = std::array<int, 3>{0, 10, 16}[next() % 3];
            // At most 11 characters are read, so even hex digits fit in 64 bits. The clamp below
            // then gives the int32 saturation: "9999999999" becomes 2147483647.
            const long long wide = std::strtoll(text.c_str(), &end, base);
            const int32_t expected = int32_t(std::clamp<long long>(wide, INT32_MIN, INT32_MAX));
            EXPECT_EQ(ks::parseInt32(text, base, &used), expected) << "base " << base;
            EXPECT_EQ(used, size_t(end - text.c_str())) << "base " << base;
        }
    }
}

// Switches the process to a decimal-comma locale for one test, as a host may do.
class DecimalCommaLocale
{
public:
    DecimalCommaLocale()
    {
        // The returned text belongs to the C library and later setlocale calls may overwrite it,
        // so it is copied into a string at once.
        saved_ = std::setlocale(LC_ALL, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "nl_NL.UTF-8"})
        {
            // A name that is not installed returns null and leaves the locale as it was, so the
            // loop can simply try the next one.
            if (std::setlocale(LC_ALL, name))
            {
                try
                {
                    // Also switches the C++ global locale, which newly made streams use. The
                    // constructor throws when the C++ library does not know the name. That is
                    // tolerated, because the C locale has already been switched.
                    std::locale::global(std::locale(name));
                }
                catch (const std::exception&)
                {
                }
                active_ = std::localeconv()->decimal_point[0] == ',';
                if (active_) return;
            }
        }
        std::setlocale(LC_ALL, saved_.c_str());
    }
    ~DecimalCommaLocale()
    {
        std::setlocale(LC_ALL, saved_.c_str());
        // Installing the classic locale also sets the C library's locale to "C", the state that
        // the comparisons with printf and strtod rely on.
        std::locale::global(std::locale::classic());
    }
    bool active() const { return active_; }

private:
    std::string saved_;
    bool active_ = false;
};

TEST(NumberLocale, DecimalCommaLocaleChangesNothing)
{
    DecimalCommaLocale locale;
    // In a dot locale the checks below would pass without proving anything, so the test is
    // reported as skipped.
    if (!locale.active())
        GTEST_SKIP()
            << "no decimal-comma locale is installed (Debian package locales-all provides de_DE.UTF-8)";
    EXPECT_EQ(ks::formatFixed(2.5, 2), "2.50");
    EXPECT_EQ(ks::formatNumber("%f", -0.125), "-0.125000");
    // Grouping marks must not appear either, although a German locale would write 1.234.567.
    EXPECT_EQ(ks::formatInt(1234567), "1234567");
    size_t used = 0;
    EXPECT_EQ(ks::parseDouble("1.5", &used), 1.5);
    EXPECT_EQ(used, 3u);
    EXPECT_EQ(ks::parseDouble(u"1,5", &used), 1.0);
    EXPECT_EQ(used, 1u);
    // The dot is a grouping mark in a German locale, but the integer parser stops there and reads
    // 1.
    EXPECT_EQ(ks::parseInt32("1.000", 10, &used), 1);
}
} // namespace

namespace
{
// The fixed-buffer writer against printf in the "C" locale, over the forms it takes.
TEST(NumberFormat, FixedBufferWriterMatchesPrintf)
{
    ASSERT_EQ(std::localeconv()->decimal_point[0], '.');
    struct Case
    {
        const char* format;
        double value;
        // Passing a double for %d or %x is undefined in printf, so this flag selects the cast. The
        // writer takes the double in both cases.
        bool integer; // printf gets the value as an int
    };
    // Width counts the sign but precision does not: "%05d" of -42 is "-0042", while "%.3d" of -5
    // is "-005". "%.0d" of zero is empty, and "%x" of -1 is the 32-bit pattern ffffffff. "%.3g"
    // moves to an exponent when needed, so 1234.5 becomes "1.23e+03".
    const Case cases[] = {
        {"%d", -7.9, true},        {"%3d", 5, true},         {"%3d", 1234, true},    {"%05d", 900, true},
        {"%05d", -42, true},       {"%01d", 0, true},        {"%02d", 7, true},      {"%02x", 10, true},
        {"%02x", 0x1F0, true},     {"%2x", 0xF8, true},      {"%2x", 3, true},       {"%x", -1, true},
        {"%f", 1.0 / 3.0, false},  {"%f", -2.5, false},      {"%.2f", 0.125, false}, {"%.4f", -3.14159, false},
        {"%.3g", 0.0, false},      {"%.3g", 3.333, false},   {"%.3g", 1234.5, false}, {"%.3g", 0.0001234, false},
        {"%.3g", -10.0, false},    {"%.3g", 1e-7, false},    {"%.3g", 99.95, false},
        {"%.3d", 0, true},         {"%.3d", -5, true},       {"%.3d", 8191, true},   {"%6.3d", -5, true},
        {"%.0d", 0, true},         {"%.3x", 10, true},       {"%02X", 0xF0, true},   {"%X", 0xAB, true},
        {"%02X", 7, true},
    };
    for (const Case& c : cases)
    {
        char expected[128];
        if (c.integer)
            std::snprintf(expected, sizeof expected, c.format, int(c.value));
        else
            std::snprintf(expected, sizeof expected, c.format, c.value);
        std::array<char16_t, 64> buffer{};
        ks::FixedTextWriter w(buffer.data(), buffer.size());
        EXPECT_TRUE(w.Number(c.format, c.value)) << c.format;
        const std::u16string_view got = w.View();
        EXPECT_EQ(std::string(got.begin(), got.end()), expected) << c.format << " " << c.value;
    }
}

TEST(NumberFormat, FixedBufferWriterCutsAtTheEndRefusesOtherFormsAndAllocatesNothing)
{
    std::array<char16_t, 6> buffer{};
    ks::FixedTextWriter w(buffer.data(), buffer.size());
    uint64_t allocations = 0;
    {
        ks::test::AllocationScope scope;
        // "ab" and "00123" need 7 units but only 6 exist, so the last digit is cut and "ab0012"
        // remains.
        w.Text(u"ab").Number("%05d", 123);
        allocations = scope.allocations();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(w.View(), u"ab0012");
    // Refused are other conversions, a missing percent sign, too large a precision, %g without a
    // precision, and text after the conversion.
    for (const char* bad : {"%s", "d", "%.70f", "%g", "%5.2q", "%d ", "%.70d"})
        EXPECT_FALSE(w.Number(bad, 1.0)) << bad;
    EXPECT_EQ(w.Size(), 6u);
    w.Clear();
    w.Ascii("x=").Number("%.3g", 2.0);
    EXPECT_EQ(w.View(), u"x=2");

    std::array<char16_t, 64> line{};
    ks::FixedTextWriter f(line.data(), line.size());
    // "%%" writes one percent sign and takes no value, so the five values match the five
    // conversions.
    EXPECT_TRUE(f.Format("%01d:%02d+%05d %% (%3d,%.2f)", {1, 1, 900, 7, 2.5}));
    EXPECT_EQ(f.View(), u"1:01+00900 % (  7,2.50)");
    f.Clear();
    // The second conversion has no value, so the result is false, but the text written up to that
    // point stays in the buffer.
    EXPECT_FALSE(f.Format("a%db%d", {1}));
    EXPECT_EQ(f.View(), u"a1b");
    f.Clear();
    EXPECT_FALSE(f.Format("%s", {1}));
}
} // namespace
