#pragma once
// Designs that close a loop around a "Delay", for the tests of the feedback delay pair.
//
// The echo design: the main container "Echo" has one audio input "In" and one audio output "Out".
// "In" and the loop's return meet on the delay's "Signal In"; the delay's output goes to "Out" and
// back into the loop, either through a "Feedback Delay" or (a loop the engine refuses) straight back
// into its own input.
//
// The polyphonic design: the main container "Voices" has an audio output "Out" and a "MIDI In". Its
// polyphonic container "Voice" holds "Midi to CV" whose gate feeds the same loop through a
// "Feedback Delay" and whose pitch sets the delay's "Modulation" (which makes the loop polyphonic:
// each voice gets its own); the voices' outputs meet in a "Voice Combiner".

#include <cstdint>
#include <vector>

namespace ks::test
{
struct EchoLoopOptions
{
    bool throughFeedbackDelay = true;
    float delaySeconds = 0.01f; // "Delay Time (secs)"; "Modulation" keeps its 5 V: L - 1 samples
};

/// Throws std::runtime_error when the catalogue lacks one of the modules.
std::vector<uint8_t> writeEchoLoopDesign(const EchoLoopOptions& options = {});

/// Throws std::runtime_error when the catalogue lacks one of the modules.
std::vector<uint8_t> writePolyphonicLoopDesign(float delaySeconds, int32_t polyphony);
} // namespace ks::test
