// Recording cost of the "Wave Recorder": two streaming inputs written as a stereo 16-bit file at
// 44.1 kHz in host blocks of 256 samples. The time limit is far away, so every iteration records.
// The writer thread drains into a sink that discards the bytes, and the host renders offline: the
// benchmark runs far faster than real time, and would otherwise drop what the writer has not taken
// yet (the CPU time counted is the audio thread's, its waits for room excluded).

#include "modules/audio/ug_wave_recorder.h"
#include "support/TestEngine.h"
#include "support/ToolRun.h"

#include <benchmark/benchmark.h>

namespace
{
using ks::test::TestEngine;

class DiscardingSink : public ks::FileSink
{
public:
    size_t writeAt(uint64_t, const uint8_t*, size_t size) override { return size; }
    bool close() override { return true; }
};

void WaveRecorderStereo16(benchmark::State& state)
{
    ks::test::TempFolder folder;
    TestEngine engine(256, 44100.0f);
    engine.host.writeFolder = CString::FromUtf8(folder.path());
    engine.host.offline = true;
    engine.host.wrapSink = [](std::unique_ptr<ks::FileSink>) { return std::make_unique<DiscardingSink>(); };
    auto* recorder = engine.add<ug_wave_recorder>();
    engine.feed(recorder, ug_wave_out::PN_LEFT,
                [](ks::SampleTime t) { return float(t % 441) / 441.0f - 0.5f; });
    engine.feed(recorder, ug_wave_out::PN_RIGHT, [](ks::SampleTime t) { return float(t % 300) / 600.0f; });
    *recorder->FindPlugByName(u"File Name")->Storage<CString>() = u"bench";
    *recorder->FindPlugByName(u"Time Limit")->Storage<double>() = 1e9;
    if (!engine.start())
    {
        state.SkipWithError("the engine did not start");
        return;
    }
    for (auto _ : state)
        engine.master->Process(256);
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(WaveRecorderStereo16);
} // namespace
