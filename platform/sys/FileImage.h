#pragma once
// Whole files as byte images, for the formats read and written in one piece (WAV, Standard MIDI
// File). Reasons are one line of plain text for the caller to prefix with the path. Blocking file
// I/O that allocates: never on the audio thread. No shared state.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ks
{
/// The whole file at `path` in `image`. False, with the reason in `error`, when it cannot be opened
/// or read, or when it holds more than `maxBytes` (the reason is then `tooLarge`).
bool readFileImage(const std::string& path, uint64_t maxBytes, const std::string& tooLarge,
                   std::vector<uint8_t>& image, std::string& error);

/// Replaces the file at `path` with `image`. False, with the reason in `error`, when it cannot be
/// created or written whole.
bool writeFileImage(const std::string& path, std::span<const uint8_t> image, std::string& error);

/// Writes all of `bytes` to the open descriptor `fd`, again where a write was interrupted or short;
/// false when a write fails.
bool writeAllBytes(int fd, std::span<const uint8_t> bytes);

/// The same without a size limit or a reason, for callers that name the file in their own message.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& image);
bool writeWholeFile(const std::string& path, std::span<const uint8_t> image);
} // namespace ks
