#pragma once
// The plug-ins the random player plays: the example synthesizer at its own polyphony and at 2, the
// note designs of the test support (every envelope and the note-driven modules behind "Midi to CV",
// with host controls and programs on their inputs), a drum kit of envelopes behind "Drum Trigger",
// the SoundFont player and the SoundFont oscillator. Each is exported with the exporter into a copy of
// the plug-in library, as a user makes a plug-in.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ksplay
{
struct PlayerTarget
{
    std::string name;
    std::function<std::vector<uint8_t>()> design;
    /// Every output falls silent once every note is let go.
    bool fallsSilent = true;
    /// The output that sounds exactly while a note is held, whatever the host and the musician did
    /// before (-1: none).
    int heldOutput = -1;
    /// The output that sounds at some time while a key is held down (a note may wait for a voice
    /// while every voice rings out a note struck again or taken), when not `heldOutput` (-1: none).
    int soundingOutput = -1;
    /// An ordered plan whose MIDI chooses a bank or a program is compared with the same changes made
    /// from one thread (PlayOptions::compareMidiChoices).
    bool compareMidiChoices = true;
    /// A file of the system the plug-in reads (an absolute path), and the Debian package that installs
    /// it (none when empty).
    std::string systemFile{};
    std::string systemPackage{};
    /// Files the plug-in finds beside itself, by name (none when not given).
    std::function<std::map<std::string, std::vector<uint8_t>>()> beside = nullptr;
};

const std::vector<PlayerTarget>& playerTargets();

/// Exports every target (or the one named) into `folder` as NAME.so with `exporter` from the plain
/// library `plugin`; false with `error`.
bool exportTargets(const std::string& folder, const std::string& plugin, const std::string& exporter,
                   const std::string& only, std::string& error);
} // namespace ksplay
