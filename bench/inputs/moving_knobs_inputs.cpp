// ks_moving_knobs_inputs OWN_CHUNK CHUNK MIDI [SECONDS]: writes the input of the example played while
// its knobs move (ExampleMovingKnobs.h) for the command-line host: CHUNK, the bank chunk OWN_CHUNK
// (what `kshost run --save-chunk` took from the exported example) with every knob given its
// controller, for --load-chunk; MIDI, SECONDS (5) of the run as a Standard MIDI File, for --midi.

#include "ExampleMovingKnobs.h"
#include "support/ToolRun.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5)
    {
        std::fprintf(stderr, "usage: ks_moving_knobs_inputs OWN_CHUNK CHUNK MIDI [SECONDS]\n");
        return 2;
    }
    try
    {
        const std::vector<uint8_t> own = ks::test::readBytes(argv[1]);
        const double seconds = argc == 5 ? std::stod(argv[4]) : 5.0;
        if (own.empty() || !(seconds > 0.5))
            throw std::runtime_error("no chunk read, or under half a second");
        if (!ks::test::writeBytes(argv[2], ks::bench::movingKnobsChunk(own)) ||
            !ks::test::writeBytes(argv[3], ks::test::writePhraseMidiFile(
                                               ks::bench::movingKnobsPhrase(seconds), "Moving knobs")))
            throw std::runtime_error("could not write the files");
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "ks_moving_knobs_inputs: %s\n", e.what());
        return 1;
    }
    return 0;
}
