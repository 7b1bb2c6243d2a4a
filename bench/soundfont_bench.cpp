// SoundFont 2 data on a real file (Debian's General MIDI font): loading it from disk, and a program
// change on it (rebuilding the zones of channel slot 0), per change.

#include "modules/audio/SoundFontData.h"
#include "support/SoundFontBuilder.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
/// Loads the real file into `font`; false (the benchmark skipped with the reason) when it cannot.
bool loadRealFile(benchmark::State& state, SoundFontData& font)
{
    CFile file;
    if (!file.Open(CString(ks::test::kTimGm6mbPath), CFile::modeRead))
    {
        state.SkipWithError(
            (std::string(ks::test::kTimGm6mbPath) + " is missing: install " + ks::test::kTimGm6mbPackage)
                .c_str());
        return false;
    }
    if (font.Load(file) == 0) return true;
    state.SkipWithError(font.GetLoadError().c_str());
    return false;
}

void SoundFontLoadRealFile(benchmark::State& state)
{
    for (auto _ : state)
    {
        SoundFontData font;
        if (!loadRealFile(state, font)) return;
        benchmark::DoNotOptimize(font.GetSampleCount());
    }
}
BENCHMARK(SoundFontLoadRealFile)->Unit(benchmark::kMillisecond);

void SoundFontProgramChange(benchmark::State& state)
{
    SoundFontData font;
    if (!loadRealFile(state, font)) return;
    font.SetChannelBank(0, 0);
    int16_t preset = 0;
    for (auto _ : state)
    {
        preset = int16_t((preset + 1) % 128);
        font.SetChannelPreset(0, preset);
        benchmark::DoNotOptimize(font.FindZone(0, 60, 100));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SoundFontProgramChange);
} // namespace
