#pragma once
// Streaming rigs of the logic and math modules on the test engine, for the benchmarks and for the
// check that nothing allocates while they stream: every input streams (5 V pulses of different
// periods for the logic modules, slow ramps for the math modules) and every output feeds a recorder
// that keeps nothing.

#include "support/TestEngine.h"

#include <vector>

namespace ks::test
{
enum class ControlRig
{
    Gates,    // AND, NAND, OR, NOR, XOR of two inputs each, and a NOT
    Counters, // Binary, Step (4 steps), Step2 (4 steps), Decade counters and the shift register
    Math,     // Divide, Multiply, Subtract, Ring Modulator, Quantiser, Ceil, Floor
};

/// Adds the rig's modules, sources and sinks to `e`; returns the rig's own modules.
std::vector<ug_base*> addStreamingRig(TestEngine& e, ControlRig rig);
} // namespace ks::test
