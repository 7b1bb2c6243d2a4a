// Rendering cost of the example design (polyphonic synthesizer: Midi to CV -> Oscillator -> SV Filter
// -> VCA with an ADSR per voice, summed by the Voice Combiner) with 1, 8 and 32 notes held at their
// sustain, at 44.1 kHz in host blocks of 256 samples. The design always has 32 voices and a reserve
// of 2, so only the number of sounding voices changes between the runs.
//
// Counters: "cpu_per_audio_s" is the processing time per second of audio (below 1 is faster than real
// time), "cpu_per_voice_s" the same per voice and second, "voices" the voices that sounded.

#include "support/ExampleDesign.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
using ks::test::ExampleDesignOptions;
using ks::test::ExampleEngine;

constexpr float kExampleRate = 44100.0f;
constexpr int kExampleBlock = 256;

void ExampleDesignHeldVoices(benchmark::State& state)
{
    const auto held = int(state.range(0));
    ExampleDesignOptions options;
    options.polyphony = 32;
    options.polyphonyReserve = 2;
    ExampleEngine engine(ks::test::writeExampleDesign(options), kExampleRate, kExampleBlock);
    if (!engine.ok())
    {
        state.SkipWithError(engine.error().c_str());
        return;
    }
    // Let the voices settle after the start, then hold the notes into their sustain.
    engine.run(4096);
    for (int i = 0; i < held; ++i)
        engine.midi(engine.clock() + 1 + i, {0x90, uint8_t(36 + i), 90});
    engine.run(int(kExampleRate / 2));
    if (engine.activeVoices() != held)
    {
        state.SkipWithError("not every note found a voice");
        return;
    }

    std::vector<float> left(static_cast<size_t>(kExampleBlock)), right(static_cast<size_t>(kExampleBlock));
    float* outputs[2] = {left.data(), right.data()};
    for (auto _ : state)
    {
        engine.process(outputs, kExampleBlock);
        benchmark::DoNotOptimize(left.data());
    }
    const double audioSeconds = double(state.iterations()) * kExampleBlock / kExampleRate;
    state.SetItemsProcessed(state.iterations() * kExampleBlock);
    state.counters["voices"] = held;
    state.counters["cpu_per_audio_s"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["cpu_per_voice_s"] =
        benchmark::Counter(audioSeconds * held, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ExampleDesignHeldVoices)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);
} // namespace
