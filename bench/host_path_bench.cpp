// What a host waits for as designs grow: a design of N "Slider" modules (each one's value kept in the
// main container's patch memory) through the plug-in's entry, the way a host meets it: the instance
// is made (the design is read), opened, given a rate and a block size, resumed, runs one block, is
// suspended and closed; once with one slider wired to the output, once with all of them (one wire
// each, summed into the output). And the chunk a host takes and gives back on an instance of that
// design. All should grow with N, not with its square.
//
// Counters: "modules" (N), "parameters" (the host's parameter count), "chunk_bytes".

#include "BenchHost.h"
#include "support/SliderPluginDesign.h"
#include "support/ToolRun.h"

#include "platform/sys/TickThread.h"
#include "platform/vst2/Vst2Interface.h"
#include "shell/KsVst.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
std::vector<uint8_t> writeSliders(int32_t count, bool allWired = false)
{
    std::vector<ks::test::SliderRowEntry> sliders;
    for (int32_t i = 0; i < count; ++i)
        sliders.push_back(
            {CString(u"Level ") + CString::FromUtf8(std::to_string(i)), float(i % 10), 1000000 + i});
    return ks::test::writeSliderRowDesign(sliders, allWired);
}

constexpr int32_t kHostPathBlock = 512;

/// An instance of the design placed beside a library path in `folder`, opened and set up for
/// 44.1 kHz and blocks of 512; null when the design made none.
AEffect* openInstance(const ks::test::TempFolder& folder, const std::vector<uint8_t>& design)
{
    ks::test::writeBytes(folder.file("Sliders.dat"), design);
    AEffect* e = ks::createPluginInstance(ks::bench::quietHost, folder.file("Sliders.so"));
    if (!e) return nullptr;
    ks::bench::dispatch(e, effOpen);
    ks::bench::dispatch(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    ks::bench::dispatch(e, effSetBlockSize, 0, kHostPathBlock);
    return e;
}

/// One block of silence in, whatever the design's channel counts.
void runBlock(AEffect* e)
{
    std::vector<std::vector<float>> ins(size_t(e->numInputs), std::vector<float>(kHostPathBlock));
    std::vector<std::vector<float>> outs(size_t(e->numOutputs), std::vector<float>(kHostPathBlock));
    std::vector<float*> in;
    std::vector<float*> out;
    for (auto& c : ins)
        in.push_back(c.data());
    for (auto& c : outs)
        out.push_back(c.data());
    e->processReplacing(e, in.data(), out.data(), kHostPathBlock);
}

/// One instance through the whole path: made, opened, resumed, one block, suspended, closed. False
/// when the design made no instance. Out of line, so that callgrind can count it alone
/// (--toggle-collect='*hostPathOnce*').
[[gnu::noinline]] bool hostPathOnce(const ks::test::TempFolder& folder, const std::vector<uint8_t>& design,
                                    int32_t& parameters)
{
    AEffect* e = openInstance(folder, design);
    if (!e) return false;
    parameters = e->numParams;
    ks::bench::dispatch(e, effMainsChanged, 0, 1);
    runBlock(e);
    ks::bench::dispatch(e, effMainsChanged, 0, 0);
    ks::bench::dispatch(e, effClose);
    return true;
}

void HostPath(benchmark::State& state)
{
    ks::TickThread::instance().setAutomatic(false);
    const auto modules = int32_t(state.range(0));
    const bool allWired = state.range(1) != 0;
    const std::vector<uint8_t> design = writeSliders(modules, allWired);
    ks::test::TempFolder folder;
    int32_t parameters = 0;
    for (auto _ : state)
    {
        if (!hostPathOnce(folder, design, parameters))
        {
            state.SkipWithError("the design made no instance");
            return;
        }
    }
    state.counters["modules"] = modules;
    state.counters["parameters"] = parameters;
    state.SetLabel(allWired ? "every slider wired to the output" : "one slider wired");
}
BENCHMARK(HostPath)
    ->ArgsProduct({{1000, 2000, 4000, 8000}, {0, 1}})
    ->ArgNames({"sliders", "wired"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

void ChunkRoundTrip(benchmark::State& state)
{
    ks::TickThread::instance().setAutomatic(false);
    const auto modules = int32_t(state.range(0));
    ks::test::TempFolder folder;
    AEffect* e = openInstance(folder, writeSliders(modules));
    if (!e)
    {
        state.SkipWithError("the design made no instance");
        return;
    }
    ks::bench::dispatch(e, effMainsChanged, 0, 1);
    runBlock(e);
    std::vector<uint8_t> chunk;
    for (auto _ : state)
    {
        void* data = nullptr;
        const auto size = ks::bench::dispatch(e, effGetChunk, 0, 0, &data);
        if (size <= 0 || !data)
        {
            state.SkipWithError("the instance gave no chunk");
            break;
        }
        chunk.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        ks::bench::dispatch(e, effSetChunk, 0, intptr_t(chunk.size()), chunk.data());
    }
    ks::bench::dispatch(e, effMainsChanged, 0, 0);
    ks::bench::dispatch(e, effClose);
    state.counters["modules"] = modules;
    state.counters["chunk_bytes"] = double(chunk.size());
}
BENCHMARK(ChunkRoundTrip)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
} // namespace
