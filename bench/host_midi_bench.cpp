// The host's MIDI through the example synthesizer (a polyphonic design whose note source reads the
// host's MIDI):
// - HostMidiPerEvent/N: a plug-in instance made in process, handed 1,000 to 100,000 note events
//   (ons and offs over 48 keys) at the start of each block of 512, then run for the block. Items are
//   the events handed over; a block that brings more than the plug-in keeps for one block (32,768 at
//   this size) loses the rest, cheaply, at the copy.
// - HostMidiBurst/events:N: a fresh instance given N note events spread over each of 50 blocks of
//   512 (note on and off in turn over 48 keys), as a burst of a sequencer or an arpeggiator brings
//   them. Counters: per event handed over, the thread CPU time and the event-list steps (the
//   plug-in's own count, 'KsEv') of the first and the last block. The block calls are out of line
//   (burstBlockFirst, burstBlockLast) so that callgrind can count the instructions of each.
// - HostMidiMemory/block:B/burst:K: the peak resident memory (KiB) of the command-line host running
//   one instance of the exported synthesizer for a second of notes (one every 50 ms) in blocks of B
//   frames: K = 0 at rest, 1 after a burst of 100,000 note events in one block, 2 with 2,000 system
//   exclusive messages of 4 KiB in every block. HostMemoryWithoutMidi/block:B/burst:K runs a design
//   that reads no MIDI the same way: the host with the same scripts and a plug-in that keeps no
//   MIDI room; the difference is what the synthesizer and its room keep.

#include "BenchHost.h"
#include "platform/sys/TickThread.h"
#include "platform/vst2/Vst2Interface.h"
#include "shell/KsVst.h"
#include "shell/SoundState.h"
#include "support/ExampleDesign.h"
#include "support/PassThroughDesigns.h"
#include "support/ToolRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr int32_t kHostMidiBlock = 512;

/// The example synthesizer, made in process for `folder`, set to 44.1 kHz and blocks of 512 and
/// resumed; null when it made no instance.
AEffect* openSynthesizer(const ks::test::TempFolder& folder)
{
    ks::test::ExampleDesignOptions options;
    options.hostControls = false;
    ks::test::writeBytes(folder.file("bench.dat"), ks::test::writeExampleDesign(options));
    AEffect* effect = ks::createPluginInstance(ks::bench::quietHost, folder.file("bench.so"));
    if (!effect) return nullptr;
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher(effect, effSetBlockSize, 0, kHostMidiBlock, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    return effect;
}

void closeSynthesizer(AEffect* effect)
{
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

/// `count` note events (on and off in turn over 48 keys) in a host's record, spread evenly over a
/// block or all at its first sample.
struct NoteBlock
{
    NoteBlock(size_t count, bool spread) : notes(count)
    {
        for (size_t i = 0; i < count; ++i)
        {
            notes[i].deltaFrames = spread ? int32_t(i * kHostMidiBlock / count) : 0;
            notes[i].midiData[0] = char(i % 2 == 0 ? 0x90 : 0x80);
            notes[i].midiData[1] = char(36 + (i / 2) % 48);
            notes[i].midiData[2] = char(i % 2 == 0 ? 100 : 0);
        }
        record.resize((vstEventsBytes(count) + sizeof(intptr_t) - 1) / sizeof(intptr_t));
        events()->numEvents = int32_t(count);
        auto** slots =
            reinterpret_cast<VstEvent**>(reinterpret_cast<char*>(events()) + offsetof(VstEvents, events));
        for (size_t i = 0; i < count; ++i)
            slots[i] = reinterpret_cast<VstEvent*>(&notes[i]);
    }
    VstEvents* events() { return reinterpret_cast<VstEvents*>(record.data()); }
    std::vector<VstMidiEvent> notes;
    std::vector<intptr_t> record;
};

void BM_HostMidiPerEvent(benchmark::State& state)
{
    ks::TickThread::instance().setAutomatic(false);
    const auto count = size_t(state.range(0));
    ks::test::TempFolder folder;
    AEffect* effect = openSynthesizer(folder);
    if (!effect)
    {
        state.SkipWithError("no plug-in instance");
        return;
    }
    NoteBlock block(count, false);
    std::vector<float> left(kHostMidiBlock), right(kHostMidiBlock);
    float* outs[2] = {left.data(), right.data()};
    for (auto _ : state)
    {
        effect->dispatcher(effect, effProcessEvents, 0, 0, block.events(), 0.0f);
        effect->processReplacing(effect, nullptr, outs, kHostMidiBlock);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
    closeSynthesizer(effect);
}
BENCHMARK(BM_HostMidiPerEvent)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

/// One block with its events: the thread CPU time and the event-list steps it took.
struct BlockCost
{
    double seconds = 0.0;
    double steps = 0.0;
};

BlockCost playBurstBlock(AEffect* effect, NoteBlock& block, float** outs)
{
    // The plug-in may have written the records' delta frames back: each block gets them afresh.
    for (size_t i = 0; i < block.notes.size(); ++i)
        block.notes[i].deltaFrames = int32_t(i * kHostMidiBlock / block.notes.size());
    const auto steps = [effect]
    { return double(effect->dispatcher(effect, effVendorSpecific, ks::kEventStepsQuery, 0, nullptr, 0.0f)); };
    const double stepsBefore = steps();
    const double start = ks::bench::threadSeconds();
    effect->dispatcher(effect, effProcessEvents, 0, 0, block.events(), 0.0f);
    effect->processReplacing(effect, nullptr, outs, kHostMidiBlock);
    return {ks::bench::threadSeconds() - start, steps() - stepsBefore};
}

[[gnu::noipa]] BlockCost burstBlockFirst(AEffect* effect, NoteBlock& block, float** outs)
{
    return playBurstBlock(effect, block, outs);
}

[[gnu::noipa]] BlockCost burstBlockMiddle(AEffect* effect, NoteBlock& block, float** outs)
{
    return playBurstBlock(effect, block, outs);
}

[[gnu::noipa]] BlockCost burstBlockLast(AEffect* effect, NoteBlock& block, float** outs)
{
    return playBurstBlock(effect, block, outs);
}

void HostMidiBurst(benchmark::State& state)
{
    ks::TickThread::instance().setAutomatic(false);
    constexpr int kBlocks = 50;
    const auto count = size_t(state.range(0));
    ks::test::TempFolder folder;
    NoteBlock block(count, true);
    std::vector<float> left(kHostMidiBlock), right(kHostMidiBlock);
    float* outs[2] = {left.data(), right.data()};
    BlockCost first, last;
    double slowest = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        AEffect* effect = openSynthesizer(folder);
        if (!effect)
        {
            state.SkipWithError("no plug-in instance");
            return;
        }
        state.ResumeTiming();
        for (int b = 0; b < kBlocks; ++b)
        {
            const BlockCost cost = b == 0             ? burstBlockFirst(effect, block, outs)
                                   : b == kBlocks - 1 ? burstBlockLast(effect, block, outs)
                                                      : burstBlockMiddle(effect, block, outs);
            if (b == 0)
            {
                first.seconds += cost.seconds;
                first.steps += cost.steps;
            }
            if (b == kBlocks - 1)
            {
                last.seconds += cost.seconds;
                last.steps += cost.steps;
            }
            slowest = std::max(slowest, cost.seconds);
        }
        state.PauseTiming();
        closeSynthesizer(effect);
        state.ResumeTiming();
    }
    const double runs = double(state.iterations());
    const double events = double(count) * runs;
    state.counters["first_ns_per_event"] = first.seconds * 1e9 / events;
    state.counters["last_ns_per_event"] = last.seconds * 1e9 / events;
    state.counters["first_steps_per_event"] = first.steps / events;
    state.counters["last_steps_per_event"] = last.steps / events;
    state.counters["slowest_block_ms"] = slowest * 1e3;
}
BENCHMARK(HostMidiBurst)
    ->ArgName("events")
    ->Arg(4096)
    ->Arg(16384)
    ->Arg(32768)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

/// The "host peak memory N KiB" of a kshost run; -1 when it says none.
double peakKiBOf(const std::string& output)
{
    const size_t at = output.find("host peak memory ");
    return at == std::string::npos ? -1.0 : std::atof(output.c_str() + at + 17);
}

/// Libraries exported into a folder of their own, once for the whole program.
struct ExportedDesigns
{
    ExportedDesigns()
    {
        ks::test::ExampleDesignOptions options;
        options.hostControls = false;
        synthesizer = exportDesign("synth", ks::test::writeExampleDesign(options));
        ks::test::PassThroughSpec plain;
        plain.midi = false;
        withoutMidi = exportDesign("nomidi", ks::test::writePassThroughDesign(plain));
        // A second of notes, one every 50 ms; and the same with a burst in its second block.
        std::string rest;
        for (int i = 0; i < 20; ++i)
        {
            char line[64];
            std::snprintf(line, sizeof line, "%d 90 %02X 64\n%d 80 %02X 00\n", i * 2205, 48 + i % 24,
                          i * 2205 + 1500, 48 + i % 24);
            rest += line;
        }
        restScript = folder.file("rest.txt");
        ks::test::writeText(restScript, rest);
        std::string burst;
        for (int i = 0; i < 100000; ++i)
        {
            char line[32];
            std::snprintf(line, sizeof line, "600 %s %02X %s\n", i % 2 == 0 ? "90" : "80", 36 + (i / 2) % 48,
                          i % 2 == 0 ? "64" : "00");
            burst += line;
        }
        burstScript = folder.file("burst.txt");
        ks::test::writeText(burstScript, rest + burst);
    }
    std::string exportDesign(const std::string& name, const std::vector<uint8_t>& design)
    {
        const std::string designFile = folder.file(name + ".ksd");
        ks::test::writeBytes(designFile, design);
        const std::string library = folder.file(name + ".so");
        const ks::test::ToolRun exporting =
            ks::test::runPluginTool(std::string(KS_KSEXPORT_PATH) + " " + ks::test::quoted(KS_PLUGIN_PATH) +
                                    " " + ks::test::quoted(designFile) + " " + ks::test::quoted(library));
        return exporting.status == 0 ? library : std::string();
    }
    ks::test::TempFolder folder;
    std::string synthesizer, withoutMidi, restScript, burstScript;
};

ExportedDesigns& exportedDesigns()
{
    static ExportedDesigns designs;
    return designs;
}

void reportPeak(benchmark::State& state, const std::string& library, const std::string& options)
{
    if (library.empty())
    {
        state.SkipWithError("the design was not exported");
        return;
    }
    double peak = 0.0;
    for (auto _ : state)
    {
        const ks::test::ToolRun run = ks::test::runPluginTool(
            std::string(KS_KSHOST_PATH) + " run " + ks::test::quoted(library) + " --rate 44100 --block " +
            std::to_string(state.range(0)) + " --frames 44100 --report-memory --verbose " + options);
        peak = peakKiBOf(run.output);
        if (run.status != 0 || peak < 0)
        {
            state.SkipWithError("the host's run failed");
            return;
        }
    }
    state.counters["peak_KiB"] = peak;
}

/// The host's options for burst kind `burst` (0 at rest, 1 a burst of notes, 2 system exclusive).
std::string burstOptions(int64_t burst)
{
    ExportedDesigns& designs = exportedDesigns();
    return burst == 1   ? "--events " + ks::test::quoted(designs.burstScript)
           : burst == 2 ? "--sysex-each-block 2000 4096"
                        : "--events " + ks::test::quoted(designs.restScript);
}

/// Block sizes and burst kinds, one host run each.
void memoryRuns(benchmark::internal::Benchmark* b)
{
    b->ArgsProduct({{64, 512, 2048, 8192}, {0, 1, 2}})
        ->ArgNames({"block", "burst"})
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

void HostMidiMemory(benchmark::State& state)
{
    reportPeak(state, exportedDesigns().synthesizer, burstOptions(state.range(1)));
}
BENCHMARK(HostMidiMemory)->Apply(memoryRuns);

void HostMemoryWithoutMidi(benchmark::State& state)
{
    reportPeak(state, exportedDesigns().withoutMidi, burstOptions(state.range(1)));
}
BENCHMARK(HostMemoryWithoutMidi)->Apply(memoryRuns);
} // namespace
