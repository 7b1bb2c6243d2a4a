#pragma once
// The example synthesizer played while its knobs move: the input of the benchmark
// ExampleMovingKnobs (example_bench.cpp) and of the command-line host's run that callgrind counts
// (bench/README.md, the program ks_moving_knobs_inputs writes its files).
//
// Dense notes (a note or a chord every 62.5 ms, each held 0.25 to 0.5 s, more than the polyphony),
// every knob given a controller of its own and moved by it every 8 ms, each along a slow sweep of its
// own within a range that keeps the music playable, a pitch bend every 10 ms and a MIDI program change
// every 1.25 s; every note let go 0.4 s before the end.

#include "support/ExampleDesign.h"

#include <cstdint>
#include <vector>

namespace ks::bench
{
/// The MIDI of `seconds` of the run (ticks of the example phrase's tempo), in time order.
std::vector<ks::test::PhraseEvent> movingKnobsPhrase(double seconds);

/// The controller number given to each of the example's knobs, in exampleControls() order.
const std::vector<int32_t>& movingKnobsControllers();

/// `ownChunk` (a bank's chunk the example gave) with every knob given its controller. Throws
/// std::runtime_error when the chunk does not read as the current layout.
std::vector<uint8_t> movingKnobsChunk(const std::vector<uint8_t>& ownChunk);
} // namespace ks::bench
