// What a voice costs: a saw through an "SV Filter" low pass at 2 kHz (damping 0.5, a Q of 2) into a
// "VCA" shaped by an "ADSR" held at its sustain, the voices summed by the "Voice Combiner", with 1,
// 8 and 32 notes held through the engine (44.1 kHz, host blocks of 256); and, measured side by side
// in the same benchmark, a hand-written loop of the same chain with the same arithmetic, one voice
// at a time, with no engine.
//
// Counters of "VoiceChainHeld": "engine_per_voice_s" and "loop_per_voice_s" are the thread CPU
// seconds per voice and second of audio of each, "ratio" the first over the second. The loop filters
// four samples per step with the weights the "SV Filter" uses; "ratio_one_step" compares the engine
// with the same loop filtering one sample per step (a longer dependent chain, the same recursion).
//
// "VoiceChainFixed" runs a fixed number of blocks so that instruction counts can be compared:
//   valgrind --tool=callgrind --toggle-collect='*processEngineBlock*' ./ks_bench
//       --benchmark_filter='VoiceChainFixed/32/'
// gives the engine's instructions for 400 blocks of 256 samples; the same with /8 gives the
// marginal cost of 24 voices (see bench/README.md).

#include "BenchHost.h"
#include "modules/audio/OscillatorWavetables.h"
#include "modules/audio/ug_filter_sv.h"
#include "support/ExampleDesign.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
using ks::test::ExampleDesignOptions;
using ks::test::ExampleEngine;

constexpr float kChainRate = 44100.0f;
constexpr int kChainBlock = 256;
constexpr int kFirstKey = 36;
constexpr double kCutoffHz = 2000.0;
constexpr float kDamping = 0.5f;
constexpr float kGain = 0.6f;

/// The chain written out by hand: saw table read, state-variable low pass, gain, sum.
class HandWrittenVoices
{
public:
    explicit HandWrittenVoices(int count)
    {
        const ks::WavetableBank& bank = ks::oscillatorBank(ks::BankId::SmoothedSaw);
        const float f = float(2.0 * M_PI * kCutoffHz / kChainRate);
        for (int v = 0; v < count; ++v)
        {
            Voice voice;
            const double hz = 440.0 * std::pow(2.0, (kFirstKey + v - 69) / 12.0);
            voice.increment = uint32_t(hz / kChainRate * 4294967296.0);
            voice.table = ks::findBankTable(bank, voice.increment)->GetBlock();
            voice.f = f;
            voice.k = ug_filter_sv::BandFeedback(f, kDamping);
            voice.w = ug_filter_sv::FourStepWeights(f, kDamping);
            voices_.push_back(voice);
        }
    }

    /// The engine's arithmetic: the filter takes four samples per step with the weights of four
    /// steps, as the "SV Filter" does, each output written out with the weights it needs (the
    /// filter's zero weights left out: they add zeros); `frames` a multiple of four.
    void process(float* out, int frames)
    {
        for (int i = 0; i < frames; ++i)
            out[i] = 0.0f;
        for (Voice& v : voices_)
        {
            uint32_t phase = v.phase;
            float low = v.low, band = v.band;
            const ug_filter_sv::FourSteps& w = v.w;
            const float* e = v.table;
            for (int i = 0; i + 4 <= frames; i += 4)
            {
                const float in0 = ks::readWavetable(e, phase);
                phase += v.increment;
                const float in1 = ks::readWavetable(e, phase);
                phase += v.increment;
                const float in2 = ks::readWavetable(e, phase);
                phase += v.increment;
                const float in3 = ks::readWavetable(e, phase);
                phase += v.increment;
                const float low1 = w.lowLow[0] * low + w.lowBand[0] * band;
                const float low2 = w.lowLow[1] * low + (w.lowBand[1] * band + w.lowIn0[1] * in0);
                const float low3 =
                    w.lowLow[2] * low + (w.lowBand[2] * band + (w.lowIn0[2] * in0 + w.lowIn1[2] * in1));
                const float low4 =
                    w.lowLow[3] * low +
                    (w.lowBand[3] * band + ((w.lowIn0[3] * in0 + w.lowIn1[3] * in1) + w.lowIn2[3] * in2));
                band = w.bandLow * low + (w.bandBand * band + ((w.bandIn[0] * in0 + w.bandIn[1] * in1) +
                                                               (w.bandIn[2] * in2 + w.bandIn[3] * in3)));
                low = low4;
                out[i] += kGain * low1;
                out[i + 1] += kGain * low2;
                out[i + 2] += kGain * low3;
                out[i + 3] += kGain * low4;
            }
            v.phase = phase;
            v.low = low;
            v.band = band;
        }
    }

    /// The filter one sample per step (low' = low + f band, band' = k band + f (in - low)): the
    /// same recursion, equal to the engine's to rounding level, with a longer dependent chain.
    void processOneStep(float* out, int frames)
    {
        for (int i = 0; i < frames; ++i)
            out[i] = 0.0f;
        for (Voice& v : voices_)
        {
            uint32_t phase = v.phase;
            float low = v.low, band = v.band;
            const float f = v.f, k = v.k;
            const float* e = v.table;
            for (int i = 0; i < frames; ++i)
            {
                const float in = ks::readWavetable(e, phase);
                phase += v.increment;
                const float nextLow = low + f * band;
                band = k * band + f * (in - low);
                low = nextLow;
                out[i] += kGain * low;
            }
            v.phase = phase;
            v.low = low;
            v.band = band;
        }
    }

private:
    struct Voice
    {
        uint32_t phase = 0;
        uint32_t increment = 0;
        const float* table = nullptr;
        float low = 0.0f;
        float band = 0.0f;
        float f = 0.0f;
        float k = 0.0f;
        ug_filter_sv::FourSteps w;
    };
    std::vector<Voice> voices_;
};

/// The design: 32 voices (and a reserve of 2) of the chain.
std::vector<uint8_t> chainDesign()
{
    ExampleDesignOptions options;
    options.polyphony = 32;
    options.polyphonyReserve = 2;
    // 1 V per octave from 440 Hz at 5 V; damping 2 - 2 r with r the resonance in tens of volts.
    const std::string pitch = std::to_string(5.0 + std::log2(kCutoffHz / 440.0));
    options.filterPitch.assign(pitch.begin(), pitch.end());
    options.filterResonance = u"7.5";
    return ks::test::writeExampleDesign(options);
}

/// The engine playing the chain with `held` notes at their sustain; null (and the benchmark
/// skipped) when it cannot.
std::unique_ptr<ExampleEngine> heldEngine(benchmark::State& state, int held)
{
    auto engine = std::make_unique<ExampleEngine>(chainDesign(), kChainRate, kChainBlock);
    if (!engine->ok())
    {
        state.SkipWithError(engine->error().c_str());
        return nullptr;
    }
    engine->run(4096);
    for (int i = 0; i < held; ++i)
        engine->midi(engine->clock() + 1 + i, {0x90, uint8_t(kFirstKey + i), 90});
    // Whole host blocks, as a host calls: a block of another size would leave the engine's
    // sub-blocks straddling every later host block (three pieces per block instead of two).
    engine->run(int(kChainRate / 2) / kChainBlock * kChainBlock);
    if (engine->activeVoices() != held)
    {
        state.SkipWithError("not every note found a voice");
        return nullptr;
    }
    return engine;
}

__attribute__((noinline)) void processEngineBlock(ExampleEngine& engine, float* const* outputs)
{
    engine.process(outputs, kChainBlock);
}

__attribute__((noinline)) void processHandBlock(HandWrittenVoices& voices, float* out)
{
    voices.process(out, kChainBlock);
}

__attribute__((noinline)) void processOneStepBlock(HandWrittenVoices& voices, float* out)
{
    voices.processOneStep(out, kChainBlock);
}

void VoiceChainHeld(benchmark::State& state)
{
    const auto held = int(state.range(0));
    auto engine = heldEngine(state, held);
    if (!engine) return;
    HandWrittenVoices hand(held);
    HandWrittenVoices oneStep(held);

    std::vector<float> left(kChainBlock), right(kChainBlock), handOut(kChainBlock);
    float* outputs[2] = {left.data(), right.data()};
    double engineSeconds = 0.0, handSeconds = 0.0, oneStepSeconds = 0.0;
    for (auto _ : state)
    {
        const double t0 = ks::bench::threadSeconds();
        processEngineBlock(*engine, outputs);
        const double t1 = ks::bench::threadSeconds();
        processHandBlock(hand, handOut.data());
        const double t2 = ks::bench::threadSeconds();
        processOneStepBlock(oneStep, handOut.data());
        const double t3 = ks::bench::threadSeconds();
        engineSeconds += t1 - t0;
        handSeconds += t2 - t1;
        oneStepSeconds += t3 - t2;
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(handOut.data());
    }
    const double voiceSeconds = double(state.iterations()) * kChainBlock / kChainRate * held;
    state.counters["voices"] = held;
    state.counters["engine_per_voice_s"] = engineSeconds / voiceSeconds;
    state.counters["loop_per_voice_s"] = handSeconds / voiceSeconds;
    state.counters["ratio"] = handSeconds > 0.0 ? engineSeconds / handSeconds : 0.0;
    state.counters["ratio_one_step"] = oneStepSeconds > 0.0 ? engineSeconds / oneStepSeconds : 0.0;
}
BENCHMARK(VoiceChainHeld)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void VoiceChainFixed(benchmark::State& state)
{
    const auto held = int(state.range(0));
    auto engine = heldEngine(state, held);
    if (!engine) return;
    std::vector<float> left(kChainBlock), right(kChainBlock);
    float* outputs[2] = {left.data(), right.data()};
    for (auto _ : state)
    {
        processEngineBlock(*engine, outputs);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["voices"] = held;
}
BENCHMARK(VoiceChainFixed)->Arg(8)->Arg(32)->Iterations(400)->Unit(benchmark::kMicrosecond);

/// The engine's fixed cost: it starts (every voice built, the tables it needs made) and plays a
/// second with no note. Once per process, as the tables are: count it with callgrind,
///   valgrind --tool=callgrind --toggle-collect='*startAndIdle*' ./ks_bench
///       --benchmark_filter=VoiceChainStartIdle
__attribute__((noinline)) int startAndIdle(const std::vector<uint8_t>& design)
{
    ExampleEngine engine(design, kChainRate, kChainBlock);
    if (!engine.ok()) return -1;
    engine.run(int(kChainRate));
    return engine.activeVoices();
}

void VoiceChainStartIdle(benchmark::State& state)
{
    const std::vector<uint8_t> design = chainDesign();
    for (auto _ : state)
    {
        if (startAndIdle(design) != 0) state.SkipWithError("the engine did not start silent");
    }
}
BENCHMARK(VoiceChainStartIdle)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
