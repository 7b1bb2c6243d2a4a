/*
 * Converts between numbers and text with std::to_chars and std::from_chars, which ignore the C
 * locale, so the decimal separator is a point on every system. The parsers are templates shared by
 * narrow and UTF-16 text: they skip blanks, read the longest valid number, report the characters
 * consumed and pin results that do not fit. The format functions return strings, while
 * FixedTextWriter passes its output character by character to Put, with Format splitting a
 * template into literal text and specifications for Number.
 */
#include "platform/afx/Number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace ks
{
namespace
{
// Exact decimal expansion of any double needs at most this many decimals; beyond them printf pads zeros.
constexpr int kMaxExactDecimals = 1074;

// Space and the control characters 9 to 13 (tab to carriage return), whatever the locale.
template <class C> bool isSpace(C c)
{
    return c == C(' ') || (c >= C(9) && c <= C(13));
}
template <class C> bool isDigit(C c)
{
    return c >= C('0') && c <= C('9');
}

// The 99 for a character that is no digit is above the largest base, 36, so the caller's `d >=
// base` test ends the number there.
template <class C> int digitValue(C c)
{
    if (c >= C('0') && c <= C('9')) return int(c - C('0'));
    if (c >= C('a') && c <= C('z')) return int(c - C('a')) + 10;
    if (c >= C('A') && c <= C('Z')) return int(c - C('A')) + 10;
    return 99;
}

// Copies unit by unit, which is correct because the formatted numbers passed in are plain ASCII.
std::u16string widen(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// Works in two passes: the first finds where the number ends, the second converts an ASCII copy of
// it. `used` counts leading blanks and the sign: "  -1.5e3x" gives -1500 with 8 used. Words such
// as "inf" hold no digits and give 0 with 0 used; "0x10" stops after its first "0".
template <class C> double parseDoubleImpl(const C* p, size_t n, size_t* used)
{
    if (used) *used = 0;
    size_t i = 0;
    while (i < n && isSpace(p[i]))
        ++i;
    bool negative = false;
    if (i < n && (p[i] == C('+') || p[i] == C('-')))
    {
        negative = p[i] == C('-');
        ++i;
    }

    // First the extent of the number: mantissa [mantissaStart, mantissaEnd), exponent digits.
    const size_t mantissaStart = i;
    // These two counts locate the first significant digit for numbers that are too long or out of
    // range: "0012.5" has 2 integer digits, "0.0012" has 2 zeros after the point.
    int intDigits = 0;       // significant digits before the point (leading zeros dropped)
    int zerosAfterPoint = 0; // zeros after the point before the first significant digit
    bool seenSignificant = false;
    size_t mantissaDigits = 0;
    while (i < n && isDigit(p[i]))
    {
        if (p[i] != C('0') || seenSignificant)
        {
            seenSignificant = true;
            ++intDigits;
        }
        ++mantissaDigits;
        ++i;
    }
    if (i < n && p[i] == C('.'))
    {
        size_t j = i + 1;
        while (j < n && isDigit(p[j]))
        {
            if (!seenSignificant)
            {
                if (p[j] == C('0'))
                    ++zerosAfterPoint;
                else
                    seenSignificant = true;
            }
            ++j;
        }
        // A point counts when a digit stands on either side of it, so "5." and ".5" are numbers
        // and a lone "." is not.
        if (mantissaDigits > 0 || j > i + 1)
        {
            mantissaDigits += j - i - 1;
            i = j;
        }
    }
    if (mantissaDigits == 0) return 0.0;
    const size_t mantissaEnd = i;

    long exponent = 0;
    bool expNegative = false;
    size_t expStart = 0;
    size_t expEnd = 0;
    if (i < n && (p[i] == C('e') || p[i] == C('E')))
    {
        // Read ahead with `j` and accepted only once a digit is found: in "2em" or "2e+" the
        // number ends after the 2.
        size_t j = i + 1;
        if (j < n && (p[j] == C('+') || p[j] == C('-')))
        {
            expNegative = p[j] == C('-');
            ++j;
        }
        if (j < n && isDigit(p[j]))
        {
            expStart = j;
            while (j < n && isDigit(p[j]))
            {
                // Further digits are consumed but no longer added once the value reaches 1e8, so
                // it stays below 1e9 and fits a 32-bit long.
                if (exponent < 100000000) exponent = exponent * 10 + long(p[j] - C('0'));
                ++j;
            }
            expEnd = j;
            if (expNegative) exponent = -exponent;
            i = j;
        }
    }
    if (used) *used = i;

    // Then an ASCII copy for from_chars: without the sign (it refuses "+"), with a leading "0" so that
    // ".5" is within what every from_chars accepts. A mantissa too long for the buffer is written as
    // "0.<digits>e<exponent>" with its first kKeptDigits significant digits and, when a later digit is
    // not 0, one more digit 1: a rounding boundary between two doubles has at most 767 significant
    // digits, so it never lies strictly between the number and that stand-in, and both round alike.
    // Numbers of any length are thus read without the heap.
    constexpr size_t kKeptDigits = 800;
    // Room for "0.", the kept digits, the extra 1, the "e" and an exponent of up to 20 characters.
    char ascii[kKeptDigits + 48];
    // Leading "0", mantissa with its point, then "e", a sign and the exponent digits: "1.5e3" is
    // copied as "01.5e+3", 7 characters.
    const size_t length =
        1 + (mantissaEnd - mantissaStart) + (expEnd > expStart ? 2 + (expEnd - expStart) : 0);
    size_t k = 0;
    ascii[k++] = '0';
    if (length <= sizeof ascii)
    {
        for (size_t m = mantissaStart; m < mantissaEnd; ++m)
            ascii[k++] = char(p[m]);
        if (expEnd > expStart)
        {
            ascii[k++] = 'e';
            ascii[k++] = expNegative ? '-' : '+';
            for (size_t m = expStart; m < expEnd; ++m)
                ascii[k++] = char(p[m]);
        }
    }
    else
    {
        // The point moves in front of the first significant digit and the exponent makes up for
        // it: digits 123.4 become 0.1234e3, and 0.0012 becomes 0.12e-2.
        ascii[k++] = '.';
        size_t kept = 0;
        bool droppedNonZero = false;
        for (size_t m = mantissaStart; m < mantissaEnd; ++m)
        {
            // Skips the point and the leading zeros, which are already counted in
            // `decimalExponent`.
            if (!isDigit(p[m]) || (kept == 0 && p[m] == C('0'))) continue;
            if (kept < kKeptDigits)
            {
                ascii[k++] = char(p[m]);
                ++kept;
            }
            else if (p[m] != C('0'))
                droppedNonZero = true;
        }
        if (droppedNonZero) ascii[k++] = '1';
        // The exponent was pinned near 1e8 while it was read: far outside the range of a double.
        const long decimalExponent =
            intDigits > 0 ? long(intDigits) + exponent : exponent - long(zerosAfterPoint);
        ascii[k++] = 'e';
        k = size_t(std::to_chars(ascii + k, ascii + sizeof ascii, decimalExponent).ptr - ascii);
    }

    double value = 0.0;
    auto [end, ec] = std::from_chars(ascii, ascii + k, value, std::chars_format::general);
    (void)end;
    if (ec == std::errc::result_out_of_range)
    {
        // Only a magnitude far beyond 1e308 or below 1e-308 gets here, so the decimal exponent of
        // the first significant digit tells the two apart.
        long magnitude =
            intDigits > 0 ? long(intDigits - 1) + exponent : exponent - long(zerosAfterPoint) - 1;
        // from_chars leaves `value` alone when out of range, so the result is chosen here: "1e400"
        // has magnitude 400 and gives infinity, "0.001e-400" has -403 and gives 0.
        value = (seenSignificant && magnitude > 0) ? HUGE_VAL : 0.0;
    }
    else if (ec != std::errc())
        value = 0.0;
    // The sign goes on last, so "-0" gives negative zero and "-1e400" negative infinity.
    return negative ? -value : value;
}

// Out-of-range numbers are pinned to the int32 limits, yet all their digits are consumed:
// "99999999999" gives 2147483647 with 11 used. Without a digit, or with a base other than 0 and 2
// to 36, the result is 0 with 0 used.
template <class C> int32_t parseInt32Impl(const C* p, size_t n, int base, size_t* used)
{
    if (used) *used = 0;
    if (base < 0 || base == 1 || base > 36) return 0;
    size_t i = 0;
    while (i < n && isSpace(p[i]))
        ++i;
    bool negative = false;
    if (i < n && (p[i] == C('+') || p[i] == C('-')))
    {
        negative = p[i] == C('-');
        ++i;
    }
    // "0x" counts as a prefix only when a hex digit follows; otherwise the "0" alone is the number.
    const bool hexPrefix = i + 2 < n && p[i] == C('0') && (p[i + 1] == C('x') || p[i + 1] == C('X')) &&
                           digitValue(p[i + 2]) < 16;
    // Base 0 takes the base from the text: "0x1F" is 31, "017" is 15, and "08" is octal, so it
    // stops after the "0" and gives 0.
    if (base == 0) base = hexPrefix ? 16 : (i < n && p[i] == C('0') ? 8 : 10);
    // In other bases the "x" is not a prefix; in base 36 it is a digit like any other letter.
    if (base == 16 && hexPrefix) i += 2;

    // The magnitude is kept up to one past the most negative int32 and pinned there.
    constexpr uint64_t kLimit = uint64_t(1) << 31;
    uint64_t magnitude = 0;
    size_t digits = 0;
    while (i < n)
    {
        const int d = digitValue(p[i]);
        if (d >= base) break;
        magnitude = magnitude * uint64_t(base) + uint64_t(d);
        // Pinning on each round keeps the product at most about 36 times 2^31, so the 64-bit value
        // cannot wrap however many digits follow.
        if (magnitude > kLimit) magnitude = kLimit + 1;
        ++digits;
        ++i;
    }
    if (digits == 0) return 0;
    if (used) *used = i;
    // Exactly 2^31 is a valid negative number and is returned as the minimum without a negation,
    // since int32_t cannot hold it as a positive value.
    if (negative) return magnitude >= kLimit ? std::numeric_limits<int32_t>::min() : -int32_t(magnitude);
    return magnitude >= kLimit ? std::numeric_limits<int32_t>::max() : int32_t(magnitude);
}

// A null pointer counts as empty text, so the pointer overloads return 0 for it without reading
// anything.
template <class C> size_t zeroTerminatedLength(const C* text)
{
    size_t n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}
} // namespace

std::string formatInt(int64_t value)
{
    // The longest int64 text has 20 characters, so the conversion cannot fail and the error code
    // is ignored.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    return std::string(buf, end);
}

// A negative `decimals` means 6, the printf default. Infinity and NaN come out as words, without
// padding zeros.
std::string formatFixed(double value, int decimals)
{
    if (decimals < 0) decimals = 6;
    const int exact = decimals < kMaxExactDecimals ? decimals : kMaxExactDecimals;
    // The largest double has 309 integer digits; 320 leaves room for those, the sign and the
    // point, with the decimals on top.
    std::string out(size_t(320 + exact), '\0');
    auto [end, ec] =
        std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, exact);
    if (ec != std::errc()) return std::string();
    out.resize(size_t(end - out.data()));
    // With 1100 decimals, to_chars writes 1074 and the other 26 zeros are appended here.
    if (decimals > exact && std::isfinite(value)) out.append(size_t(decimals - exact), '0');
    return out;
}

// Understands "%d", "%f" and "%.Nf"; any other format gives an empty string, which callers can
// take as a refusal.
std::string formatNumber(std::string_view format, double value)
{
    if (format == "%d")
    {
        // Written as a negated range test so that NaN, which fails every comparison, is caught
        // before the cast; it comes out as the lowest int64.
        if (!(value > -9.3e18 && value < 9.3e18))
            return formatInt(value > 0 ? std::numeric_limits<int64_t>::max()
                                       : std::numeric_limits<int64_t>::min());
        return formatInt(int64_t(value));
    }
    if (format == "%f") return formatFixed(value, 6);
    if (format.size() >= 4 && format.substr(0, 2) == "%." && format.back() == 'f')
    {
        const std::string_view digits = format.substr(2, format.size() - 3);
        int decimals = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), decimals);
        // The whole text between "%." and "f" must be the number. The sign test is needed for
        // "-0", which from_chars reads as 0 and the range test would let through.
        if (ec == std::errc() && end == digits.data() + digits.size() && decimals >= 0 &&
            digits.front() != '-')
            return formatFixed(value, decimals);
    }
    return std::string();
}

std::u16string formatIntWide(int64_t value)
{
    return widen(formatInt(value));
}
std::u16string formatFixedWide(double value, int decimals)
{
    return widen(formatFixed(value, decimals));
}

FixedTextWriter& FixedTextWriter::Text(std::u16string_view text)
{
    for (char16_t c : text)
        Put(c);
    return *this;
}

FixedTextWriter& FixedTextWriter::Ascii(std::string_view text)
{
    // The cast through unsigned char keeps a byte above 127 from being sign-extended where char is
    // signed: 0xE9 becomes U+00E9, not U+FFE9.
    for (char c : text)
        Put(char16_t(static_cast<unsigned char>(c)));
    return *this;
}

// Every refusal comes before the first Put, so a false result means nothing was written for this
// specification.
bool FixedTextWriter::Number(std::string_view format, double value)
{
    // "%" ["0"] [width] ["." precision] conversion
    constexpr int kMaxPrecision = 60;
    if (format.size() < 2 || format.front() != '%') return false;
    size_t i = 1;
    const bool zeroPad = format[i] == '0';
    if (zeroPad) ++i;
    int width = 0;
    // Accepts widths up to 999. The loop stops once the width reaches 100, so a fourth digit is
    // left over and the specification is refused below.
    while (i < format.size() && isDigit(format[i]) && width < 100)
        width = width * 10 + (format[i++] - '0');
    int precision = -1;
    if (i < format.size() && format[i] == '.')
    {
        precision = 0;
        ++i;
        while (i < format.size() && isDigit(format[i]) && precision <= kMaxPrecision)
            precision = precision * 10 + (format[i++] - '0');
    }
    // The conversion letter must be the last character; flags such as "-" or "+" are not read
    // above and so end up refused here.
    if (i + 1 != format.size() || precision > kMaxPrecision) return false;
    const char conversion = format[i];

    // An integer's precision is its least count of digits, zeros in front (after the sign); the
    // digits of a 0 with precision 0 are none.
    const bool integer = conversion == 'd' || conversion == 'x' || conversion == 'X';
    // Enough for the longest fixed text: sign, 309 integer digits, point and 60 decimals make 371
    // characters.
    char digits[400];
    std::to_chars_result r{digits, std::errc()};
    switch (conversion)
    {
    case 'd':
        if (!(value > -9.3e18 && value < 9.3e18))
            value = value > 0 ? double(std::numeric_limits<int64_t>::max())
                              : double(std::numeric_limits<int64_t>::min());
        // The int64 maximum rounds up to 2^63 as a double and cannot be cast back, so large values
        // take the integer constant directly.
        r = std::to_chars(digits, digits + sizeof digits,
                          value >= 9.2e18 ? std::numeric_limits<int64_t>::max() : int64_t(value));
        break;
    case 'x':
    case 'X':
        // Keeps the low 32 bits, so -1 prints as ffffffff; NaN and values outside the range print
        // as 0.
        r = std::to_chars(digits, digits + sizeof digits,
                          uint32_t(int64_t(value > -9.3e18 && value < 9.3e18 ? value : 0.0)), 16);
        if (conversion == 'X')
            for (char* c = digits; c < r.ptr; ++c)
                if (*c >= 'a' && *c <= 'f') *c = char(*c - 'a' + 'A');
        break;
    case 'f':
        r = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed,
                          precision < 0 ? 6 : precision);
        break;
    case 'g':
        // "%g" is accepted only with an explicit precision, and a precision of 0 counts as 1.
        if (precision < 0) return false;
        r = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general,
                          precision == 0 ? 1 : precision);
        break;
    default:
        return false;
    }
    if (r.ec != std::errc()) return false;
    const std::string_view text(digits, size_t(r.ptr - digits));
    const bool finite = integer || std::isfinite(value);
    const size_t sign = !text.empty() && text.front() == '-' ? 1 : 0;
    // With a precision given, the zero flag is ignored and the width is filled with spaces:
    // "%08.3d" of -5 writes four spaces and "-005". "%.0d" of 0 writes just the padding.
    if (integer && precision >= 0)
    {
        std::string_view number = text.substr(sign);
        if (precision == 0 && number == "0") number = {};
        const size_t zeros = size_t(precision) > number.size() ? size_t(precision) - number.size() : 0;
        const size_t length = sign + zeros + number.size();
        for (size_t pad = size_t(width) > length ? size_t(width) - length : 0; pad > 0; --pad)
            Put(u' ');
        Ascii(text.substr(0, sign));
        for (size_t z = zeros; z > 0; --z)
            Put(u'0');
        Ascii(number);
        return true;
    }
    size_t pad = size_t(width) > text.size() ? size_t(width) - text.size() : 0;
    // Zeros go between the sign and the digits: "%06.1f" of -2.5 gives "-002.5". Infinity and NaN
    // take spaces instead.
    if (zeroPad && finite)
    {
        Ascii(text.substr(0, sign));
        for (; pad > 0; --pad)
            Put(u'0');
        Ascii(text.substr(sign));
        return true;
    }
    for (; pad > 0; --pad)
        Put(u' ');
    Ascii(text);
    return true;
}

// Takes one value per conversion, in order, and ignores values left over. On false, the text
// written before the refused specification stays in the writer.
bool FixedTextWriter::Format(std::string_view format, std::initializer_list<double> values)
{
    const double* value = values.begin();
    size_t i = 0;
    while (i < format.size())
    {
        const size_t percent = format.find('%', i);
        // When no "%" is left, the count is huge and substr cuts it to the rest of the text.
        Ascii(format.substr(i, percent - i));
        if (percent == std::string_view::npos) break;
        if (percent + 1 < format.size() && format[percent + 1] == '%')
        {
            Put(u'%');
            i = percent + 2;
            continue;
        }
        // The specification runs to the next conversion letter, and Number refuses it if anything
        // unexpected lies between. A literal percent sign therefore has to be written "%%": "50%
        // done" fails at "% d".
        const size_t end = format.find_first_of("dxXfg", percent + 1);
        if (end == std::string_view::npos || value == values.end()) return false;
        if (!Number(format.substr(percent, end + 1 - percent), *value++)) return false;
        i = end + 1;
    }
    return true;
}

// The view overloads stop at the view's length and need no terminating zero; the pointer overloads
// measure the text first.
double parseDouble(std::string_view text, size_t* used)
{
    return parseDoubleImpl(text.data(), text.size(), used);
}
double parseDouble(std::u16string_view text, size_t* used)
{
    return parseDoubleImpl(text.data(), text.size(), used);
}
double parseDouble(const char* text, size_t* used)
{
    return parseDoubleImpl(text, zeroTerminatedLength(text), used);
}
double parseDouble(const char16_t* text, size_t* used)
{
    return parseDoubleImpl(text, zeroTerminatedLength(text), used);
}

int32_t parseInt32(std::string_view text, int base, size_t* used)
{
    return parseInt32Impl(text.data(), text.size(), base, used);
}
int32_t parseInt32(std::u16string_view text, int base, size_t* used)
{
    return parseInt32Impl(text.data(), text.size(), base, used);
}
int32_t parseInt32(const char* text, int base, size_t* used)
{
    return parseInt32Impl(text, zeroTerminatedLength(text), base, used);
}
// Pinning, base detection and `used` work as in the narrow form, with `used` counted in UTF-16
// units.
int32_t parseInt32(const char16_t* text, int base, size_t* used)
{
    return parseInt32Impl(text, zeroTerminatedLength(text), base, used);
}
} // namespace ks
