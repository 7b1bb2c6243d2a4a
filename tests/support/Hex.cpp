/*
 * Converts between readable hex text and bytes, throwing on malformed input so that a mistyped
 * test vector cannot pass as shorter data.
 */
#include "Hex.h"

#include <stdexcept>

namespace ks::test
{
namespace
{
int digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
bool separator(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '|' || c == ',';
}
} // namespace

std::vector<uint8_t> bytesFromHex(std::string_view hex)
{
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < hex.size())
    {
        if (separator(hex[i]))
        {
            ++i;
            continue;
        }
        const int hi = digit(hex[i]);
        // A lone last digit gets -1 here and is rejected below. Separators count only between
        // pairs: "f f" throws at offset 0, because the blank is read as the low digit.
        const int lo = i + 1 < hex.size() ? digit(hex[i + 1]) : -1;
        if (hi < 0 || lo < 0)
            throw std::invalid_argument("bytesFromHex: bad hex at offset " + std::to_string(i) + " of \"" +
                                        std::string(hex) + "\"");
        // "a5" gives 10 * 16 + 5 = 165.
        out.push_back(uint8_t(hi * 16 + lo));
        i += 2;
    }
    return out;
}

std::string hexFromBytes(std::span<const uint8_t> bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes)
    {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}
} // namespace ks::test
