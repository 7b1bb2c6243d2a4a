// The cost of the host's MIDI per event: a plug-in instance of the example synthesizer made in
// process, handed 1,000 to 100,000 note events (ons and offs over 48 keys) at the start of each
// block of 512, then run for the block. Items are the events handed over; a block that brings more
// than the plug-in keeps for one block (32,768 at this size) loses the rest, cheaply, at the copy.

#include "platform/vst2/Vst2Interface.h"
#include "shell/KsVst.h"
#include "support/ExampleDesign.h"
#include "support/ToolRun.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
intptr_t hostMidiBenchHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

void BM_HostMidiPerEvent(benchmark::State& state)
{
    const auto count = size_t(state.range(0));
    ks::test::TempFolder folder;
    ks::test::ExampleDesignOptions options;
    options.hostControls = false;
    ks::test::writeBytes(folder.file("bench.dat"), ks::test::writeExampleDesign(options));
    AEffect* effect = ks::createPluginInstance(hostMidiBenchHost, folder.file("bench.so"));
    if (!effect)
    {
        state.SkipWithError("no plug-in instance");
        return;
    }
    auto dispatch = [effect](int32_t opcode, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    { return effect->dispatcher(effect, opcode, 0, value, ptr, opt); };
    dispatch(effSetSampleRate, 0, nullptr, 44100.0f);
    dispatch(effSetBlockSize, 512);
    dispatch(effMainsChanged, 1);

    std::vector<VstMidiEvent> notes(count);
    for (size_t i = 0; i < count; ++i)
    {
        notes[i].midiData[0] = char(i % 2 == 0 ? 0x90 : 0x80);
        notes[i].midiData[1] = char(36 + (i / 2) % 48);
        notes[i].midiData[2] = char(i % 2 == 0 ? 100 : 0);
    }
    std::vector<intptr_t> record((vstEventsBytes(count) + sizeof(intptr_t) - 1) / sizeof(intptr_t));
    auto* events = reinterpret_cast<VstEvents*>(record.data());
    events->numEvents = int32_t(count);
    auto** slots =
        reinterpret_cast<VstEvent**>(reinterpret_cast<char*>(events) + offsetof(VstEvents, events));
    for (size_t i = 0; i < count; ++i)
        slots[i] = reinterpret_cast<VstEvent*>(&notes[i]);

    std::vector<float> left(512), right(512);
    float* outs[2] = {left.data(), right.data()};
    for (auto _ : state)
    {
        dispatch(effProcessEvents, 0, events);
        effect->processReplacing(effect, nullptr, outs, 512);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
    dispatch(effMainsChanged, 0);
    dispatch(effClose);
}
BENCHMARK(BM_HostMidiPerEvent)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
} // namespace
