// Rendering cost of the example design (polyphonic synthesizer: Midi to CV -> Oscillator -> SV Filter
// -> VCA with an ADSR per voice, summed by the Voice Combiner):
// - ExampleDesignHeldVoices/N: 1, 8 and 32 notes held at their sustain, the knobs still, at 44.1 kHz
//   in host blocks of 256 samples. The design always has 32 voices and a reserve of 2, so only the
//   number of sounding voices changes between the runs. Counters: "cpu_per_audio_s" is the
//   processing time per second of audio (below 1 is faster than real time), "cpu_per_voice_s" the
//   same per voice and second, "voices" the voices that sounded.
// - ExampleMovingKnobs/moving:M: the example as the main job exports it (8 voices, its seven knobs
//   and four programs), made in process as a host makes it, at 48 kHz in blocks of 256, playing the
//   5 s of ExampleMovingKnobs.h again and again: dense notes, pitch bends and program changes, and
//   with moving:1 every knob given a controller and moved by it (moving:0: the same MIDI with no
//   knob given a controller, so the controllers move nothing). A thread of its own plays as the
//   host's audio thread; the benchmark's thread ticks the GUI side after each block, as a host's
//   main thread does. Counters: "cpu_per_audio_s", and the audio thread's CPU time of the median
//   block and of the slowest ("median_ms", "slowest_ms"; the instance's first block, which starts
//   the engine, left out). ExampleMovingKnobsOnce/moving:M plays the 5 s once, each block's calls in
//   movingKnobsBlock, for callgrind (bench/README.md).

#include "AudioTurns.h"
#include "BenchHost.h"
#include "ExampleMovingKnobs.h"
#include "support/ExampleDesign.h"
#include "support/ToolRun.h"

#include "platform/sys/TickThread.h"
#include "platform/vst2/Vst2Interface.h"
#include "shell/KsVst.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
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

namespace
{
constexpr float kMovingRate = 48000.0f;
constexpr int32_t kMovingBlock = 256;
constexpr double kMovingSeconds = 5.0;

/// The MIDI of one block as a host hands it over.
struct MovingKnobsEvents
{
    std::vector<VstMidiEvent> midi;
    std::vector<intptr_t> record;
    VstEvents* events() { return reinterpret_cast<VstEvents*>(record.data()); }
    void seal()
    {
        record.assign((vstEventsBytes(midi.size()) + sizeof(intptr_t) - 1) / sizeof(intptr_t), 0);
        events()->numEvents = int32_t(midi.size());
        auto** slots =
            reinterpret_cast<VstEvent**>(reinterpret_cast<char*>(events()) + offsetof(VstEvents, events));
        for (size_t i = 0; i < midi.size(); ++i)
            slots[i] = reinterpret_cast<VstEvent*>(&midi[i]);
    }
};

/// The run's MIDI cut into blocks, each message at the floor of its exact sample time (as a host
/// plays a MIDI file).
std::vector<MovingKnobsEvents> movingKnobsBlocks()
{
    const int32_t blocks = int32_t(std::ceil(kMovingSeconds * kMovingRate / kMovingBlock));
    std::vector<MovingKnobsEvents> out(static_cast<size_t>(blocks));
    for (const ks::test::PhraseEvent& e : ks::bench::movingKnobsPhrase(kMovingSeconds))
    {
        const auto frame = int64_t(std::floor(ks::test::phraseSeconds(e.tick) * kMovingRate));
        const size_t block = size_t(frame / kMovingBlock);
        if (block >= out.size()) continue;
        VstMidiEvent m;
        m.deltaFrames = int32_t(frame % kMovingBlock);
        for (size_t i = 0; i < e.size; ++i)
            m.midiData[i] = char(e.bytes[i]);
        out[block].midi.push_back(m);
    }
    for (MovingKnobsEvents& b : out)
        b.seal();
    return out;
}
} // namespace

/// One block's calls, out of line so that callgrind counts them (--toggle-collect='*movingKnobsBlock*').
[[gnu::noinline]] void movingKnobsBlock(AEffect* e, VstEvents* events, float** out)
{
    if (events->numEvents > 0) e->dispatcher(e, effProcessEvents, 0, 0, events, 0.0f);
    e->processReplacing(e, nullptr, out, kMovingBlock);
}

namespace
{
void movingKnobsRun(benchmark::State& state, bool once)
{
    const bool moving = state.range(0) != 0;
    ks::TickThread::instance().setAutomatic(false);
    ks::test::TempFolder folder;
    ks::test::ExampleDesignOptions options;
    options.carriesSkin = true; // as ksexample writes it for the main job
    ks::test::writeBytes(folder.file("Moving.dat"), ks::test::writeExampleDesign(options));
    AEffect* e = ks::createPluginInstance(ks::bench::quietHost, folder.file("Moving.so"));
    if (!e)
    {
        state.SkipWithError("no plug-in instance");
        return;
    }
    ks::bench::dispatch(e, effOpen);
    ks::bench::dispatch(e, effSetSampleRate, 0, 0, nullptr, kMovingRate);
    ks::bench::dispatch(e, effSetBlockSize, 0, kMovingBlock);
    if (moving)
    {
        void* data = nullptr;
        const intptr_t size = ks::bench::dispatch(e, effGetChunk, 0, 0, &data);
        std::vector<uint8_t> chunk = ks::bench::movingKnobsChunk(std::vector<uint8_t>(
            static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size));
        ks::bench::dispatch(e, effSetChunk, 0, intptr_t(chunk.size()), chunk.data());
    }
    ks::bench::dispatch(e, effMainsChanged, 0, 1);
    std::vector<MovingKnobsEvents> blocks = movingKnobsBlocks();
    std::vector<std::vector<float>> outs(size_t(e->numOutputs), std::vector<float>(kMovingBlock));
    std::vector<float*> out;
    for (auto& c : outs)
        out.push_back(c.data());

    std::vector<double> times;
    {
        ks::bench::AudioTurns audio(
            [&](size_t played)
            {
                const double start = ks::bench::threadSeconds();
                movingKnobsBlock(e, blocks[played % blocks.size()].events(), out.data());
                // The instance's first block starts the engine.
                if (played > 0) times.push_back(ks::bench::threadSeconds() - start);
            });
        for (auto _ : state)
        {
            for (size_t b = 0; b < blocks.size(); ++b)
            {
                audio.play();
                ks::TickThread::instance().pump();
            }
        }
    }
    ks::bench::dispatch(e, effMainsChanged, 0, 0);
    ks::bench::dispatch(e, effClose);
    if (once) return;
    std::sort(times.begin(), times.end());
    double total = 0.0;
    for (double t : times)
        total += t;
    state.counters["cpu_per_audio_s"] = total / (double(times.size()) * kMovingBlock / kMovingRate);
    state.counters["median_ms"] = times[times.size() / 2] * 1e3;
    state.counters["slowest_ms"] = times.back() * 1e3;
}

void ExampleMovingKnobs(benchmark::State& state)
{
    movingKnobsRun(state, false);
}
BENCHMARK(ExampleMovingKnobs)->ArgName("moving")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void ExampleMovingKnobsOnce(benchmark::State& state)
{
    movingKnobsRun(state, true);
}
BENCHMARK(ExampleMovingKnobsOnce)
    ->ArgName("moving")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
} // namespace
