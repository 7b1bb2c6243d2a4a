#pragma once
// Plug-in designs of the SoundFont modules, each stored under its panel class as the editor stores it
// (the panel object loads the font; a module without one plays nothing): the random player's, and the
// playing tests' replays of what it found.

#include "platform/afx/CString.h"

#include <cstdint>
#include <vector>

namespace ks::test
{
/// A "Soundfont Player" on the host's MIDI, its left and right outputs the plug-in's two, playing the
/// font `fontName` (an absolute path, or a name looked for beside the plug-in and among the files the
/// design carries); the design carries `embedded` as "font.sf2" when it is not empty.
std::vector<uint8_t> writeSoundFontPlayerPlugIn(const CString& fontName,
                                                const std::vector<uint8_t>& embedded = {});

/// A "Soundfont Oscillator" of `fontName` in each voice of a "Midi to CV" (polyphony 4, reserve 1),
/// its volume the gate, summed to the plug-in's one output; `embedded` as above.
std::vector<uint8_t> writeSoundFontOscillatorPlugIn(const CString& fontName,
                                                    const std::vector<uint8_t>& embedded = {});
} // namespace ks::test
