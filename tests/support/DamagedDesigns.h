#pragma once
// The example design with one fault each that the reader cannot see but the graph build must: a
// plug naming a pin its module does not have, a pin description with a foreign id, two pins given
// one id, two plug records swapped, a logic gate's input plug naming another module's pin or a GUI
// pin. Each once crashed the host on its first block (the GUI pin aside: that plug took no part);
// the plug-in now refuses each with a message. Written by the design builder from the example design.

#include <cstdint>
#include <string>
#include <vector>

namespace ks::test
{
struct DamagedDesign
{
    std::string name;   // also a fuzz seed's file name
    std::string module; // the title of the damaged module (in the container "Voice")
    std::vector<uint8_t> bytes;
};

/// The damaged example designs, in a fixed order.
std::vector<DamagedDesign> damagedExampleDesigns();

/// The example (with its host controls) with one record that reads but does not fit, in a fixed
/// order: the voice's IO plug "Cutoff" whose own record says it carries no audio (datatype 10, its
/// twin outside says audio), and the voice's "VCA" whose description reference names the "Slider"
/// description. `module` is the title the refusal names (in the container "Voice").
std::vector<DamagedDesign> mismatchedExampleDesigns();
} // namespace ks::test
