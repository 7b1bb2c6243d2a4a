#pragma once
// The text forms kshost prints: stable, locale-independent, one fact per line, so that tests can
// compare them with golden texts.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kshost
{
/// `text` in double quotes; quote, backslash and control bytes escaped (\" \\ \xNN).
std::string quoted(std::string_view text);
/// Shortest text that reads back as the same float.
std::string formatFloat(float value);
/// Decimal digits of a whole number (no locale, no grouping).
std::string formatInt(int64_t value);
/// "0x" and eight upper-case hex digits.
std::string hex32(uint32_t value);
/// A four-character code as 'ABCD' (unprintable bytes as '?') followed by its hex value.
std::string fourCharCode(int32_t code);
/// Parses a whole decimal integer / number; false on anything else.
bool parseInt(std::string_view text, int32_t& value);
bool parseFloat(std::string_view text, float& value);
/// Positive whole numbers separated by commas ("512,100,1"); false on anything else.
bool parseIntList(std::string_view text, std::vector<int32_t>& values);
} // namespace kshost
