/*
 * Turns values into the text that kshost prints, and reads numbers back from command-line text.
 * Numbers go through std::to_chars and std::from_chars, so no locale can change a digit or a
 * decimal point. fourCharCode builds on hex32 and parseIntList on parseInt; the functions share no
 * changing state.
 */
#include "tools/kshost/HostText.h"

#include <charconv>

namespace kshost
{
std::string quoted(std::string_view text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (char c : text)
    {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, do not compare as negative and
        // count as control bytes; they pass through unescaped.
        const auto b = uint8_t(c);
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += c;
        }
        else if (b < 0x20 || b == 0x7F)
        {
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        else
            out += c;
    }
    out += '"';
    return out;
}

std::string formatFloat(float value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string formatInt(int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string hex32(uint32_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "0x";
    for (int shift = 28; shift >= 0; shift -= 4)
        out += digits[(value >> shift) & 15];
    return out;
}

std::string fourCharCode(int32_t code)
{
    std::string out = "'";
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const auto c = char((uint32_t(code) >> shift) & 0xFF);
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    out += "' ";
    out += hex32(uint32_t(code));
    return out;
}

bool parseInt(std::string_view text, int32_t& value)
{
    // from_chars may stop early with success, so the end pointer is compared too: "12x" fails
    // because parsing ended at the x.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && !text.empty();
}

bool parseFloat(std::string_view text, float& value)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && !text.empty();
}
bool parseIntList(std::string_view text, std::vector<int32_t>& values)
{
    values.clear();
    while (true)
    {
        const size_t comma = text.find(',');
        int32_t value = 0;
        // An empty piece fails in parseInt, so "512,,1" and "512," are refused; `values` then
        // holds the numbers read so far.
        if (!parseInt(text.substr(0, comma), value) || value <= 0) return false;
        values.push_back(value);
        if (comma == std::string_view::npos) return true;
        text.remove_prefix(comma + 1);
    }
}
} // namespace kshost
