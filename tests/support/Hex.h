#pragma once
// Hand-written byte vectors for tests: "ff fe ff 03 41 00" <-> bytes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ks::test
{
/// Bytes from pairs of hex digits; spaces, newlines, '|' and ',' between pairs are ignored.
/// Anything else (or an odd digit) throws std::invalid_argument naming the place.
std::vector<uint8_t> bytesFromHex(std::string_view hex);
/// "ff fe 41": lower-case pairs separated by single spaces.
std::string hexFromBytes(std::span<const uint8_t> bytes);
} // namespace ks::test
