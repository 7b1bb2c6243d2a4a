#pragma once
// Number <-> text without a locale.
//
// A host may switch the process to a decimal-comma locale; designs, archives and module texts must not
// change with it. Every number the system turns into text or reads from text goes through here:
// the formatter produces exactly what the C library's "%d", "%f" and "%.Nf" produce in the "C" locale,
// and the parsers follow the C run-time's wcstod/wcstol prefix rules. Pure functions, any thread;
// the parsers allocate nothing, whatever the length of the number (audio thread).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ks
{
/// "%d".
std::string formatInt(int64_t value);
/// "%.Nf" with N = decimals; a negative count means the C library's default of 6 ("%f").
/// Rounds the exact binary value, ties to even, like printf. Infinities give "inf"/"-inf", NaN "nan"/"-nan".
std::string formatFixed(double value, int decimals = 6);

/// The three printf forms the system uses, for code that builds its format at run time:
/// "%d" (value converted to int64 by truncation), "%f" and "%.Nf". Any other format gives an empty text.
std::string formatNumber(std::string_view format, double value);

/// Wide forms of the formatter (ASCII digits widened).
std::u16string formatIntWide(int64_t value);
std::u16string formatFixedWide(double value, int decimals = 6);

/// Writes texts and numbers into a caller's buffer, locale-free and allocating nothing (any thread,
/// the audio thread included). What passes the buffer's end is cut; the text is not terminated.
class FixedTextWriter
{
public:
    FixedTextWriter(char16_t* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    FixedTextWriter& Text(std::u16string_view text);
    /// ASCII text, widened.
    FixedTextWriter& Ascii(std::string_view text);
    /// One printf conversion of `value`, as the C library writes it in the "C" locale: "%d" with an
    /// optional width ("%3d"), zero-padded width ("%05d") or least count of digits ("%.3d"), the same
    /// forms of "%x" and "%X" (the value taken as an unsigned 32-bit word; lower- or upper-case
    /// digits), "%f", "%.Nf" and "%.Ng" (N up to 60). Any other format writes nothing and returns
    /// false.
    bool Number(std::string_view format, double value);
    /// A printf format of ASCII text and the conversions Number takes ("%%" writes '%'), each
    /// conversion taking the next of `values`. False (the text written so far kept) at a conversion
    /// it does not take or when the values run out.
    bool Format(std::string_view format, std::initializer_list<double> values = {});

    std::u16string_view View() const { return {buffer_, size_}; }
    size_t Size() const { return size_; }
    void Clear() { size_ = 0; }

private:
    void Put(char16_t c)
    {
        if (size_ < capacity_) buffer_[size_++] = c;
    }

    char16_t* buffer_;
    size_t capacity_;
    size_t size_ = 0;
};

/// Decimal number from the start of the text, by wcstod's prefix rules: leading white space, an
/// optional sign, digits with at most one '.', an optional exponent ("e"/"E", sign, digits); reading
/// stops at the first character that does not continue the number. No number gives 0 with *used = 0.
/// Out of range gives +-HUGE_VAL (overflow) or a signed 0 (underflow). Only decimal forms are read
/// (no "inf", "nan" or hexadecimal floats), so a design text can never inject a NaN.
/// `used` receives the count of characters (code units) consumed, white space included.
double parseDouble(std::string_view text, size_t* used = nullptr);
double parseDouble(std::u16string_view text, size_t* used = nullptr);
/// Zero-terminated forms; null reads as an empty text.
double parseDouble(const char* text, size_t* used = nullptr);
double parseDouble(const char16_t* text, size_t* used = nullptr);

/// Integer from the start of the text, by wcstol's rules: leading white space, an optional sign, then
/// digits of `base` (2..36; base 0 picks 16 after "0x"/"0X", 8 after a leading "0", else 10; base 16
/// accepts an optional "0x"). The result saturates to int32 (the system's `long` is 32-bit).
/// No digits (or a bad base) give 0 with *used = 0.
int32_t parseInt32(std::string_view text, int base = 10, size_t* used = nullptr);
int32_t parseInt32(std::u16string_view text, int base = 10, size_t* used = nullptr);
int32_t parseInt32(const char* text, int base = 10, size_t* used = nullptr);
int32_t parseInt32(const char16_t* text, int base = 10, size_t* used = nullptr);
} // namespace ks
