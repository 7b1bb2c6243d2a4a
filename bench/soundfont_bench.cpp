// SoundFont 2 data on a real file (Debian's General MIDI font): loading it from disk, and a program
// change on it (rebuilding the zones of channel slot 0), per change.

#include "modules/audio/SoundFontData.h"
#include "support/SoundFontBuilder.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
bool openRealFile(benchmark::State& state, CFile& file)
{
    if (file.Open(CString(ks::test::kTimGm6mbPath), CFile::modeRead)) return true;
    state.SkipWithError(
        (std::string(ks::test::kTimGm6mbPath) + " is missing: install " + ks::test::kTimGm6mbPackage)
            .c_str());
    return false;
}

void SoundFontLoadRealFile(benchmark::State& state)
{
    for (auto _ : state)
    {
        CFile file;
        if (!openRealFile(state, file)) return;
        SoundFontData font;
        if (font.Load(file) != 0)
        {
            state.SkipWithError(font.GetLoadError().c_str());
            return;
        }
        benchmark::DoNotOptimize(font.GetSampleCount());
    }
}
BENCHMARK(SoundFontLoadRealFile)->Unit(benchmark::kMillisecond);

void SoundFontProgramChange(benchmark::State& state)
{
    CFile file;
    if (!openRealFile(state, file)) return;
    SoundFontData font;
    if (font.Load(file) != 0)
    {
        state.SkipWithError(font.GetLoadError().c_str());
        return;
    }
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
