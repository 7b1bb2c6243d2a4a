#pragma once
// A design that plays a "Step Sequencer" into the host: the main container "Seq" holds the
// sequencer "Steps", whose "MIDI Out" is the container's MIDI output. Written as the catalogue
// lists the module, with the sequencer's own record (tempo, current pattern, patterns).

#include <cstdint>
#include <vector>

namespace ks::test
{
/// Pattern 1 (current) holds one step per entry of `notes` (a negative note is a rest), velocity
/// 100; the tempo is `tempo` beats per minute.
std::vector<uint8_t> writeStepSequencerDesign(const std::vector<int32_t>& notes, float tempo = 120.0f);
} // namespace ks::test
