// A bank set while the plug-in plays: the design of 1,000 "Slider" modules in a container keeping 128
// programs (the tests' slider-row design, made larger), 44.1 kHz in blocks of 512. A thread of its own
// plays as the host's audio thread; the benchmark's thread is the host's main thread, which every 34
// blocks (about 400 ms) sets a bank chunk between two blocks: in turn two banks that differ from each
// other in every value of every program (a preset browser, a session reload or an undo while the
// transport runs), and ticks the GUI side once a block. The two take turns, so that each set comes
// before a known block. Each block's CPU time is the audio thread's, around the block's call alone.
//
// BankSetBlocks/sets:1 plays 1,020 blocks with 30 sets; sets:0 the same blocks without them;
// sets:2 sets the first bank alone, then in its place switches the program (in turn 5 and 9, which
// differ in every value): what the block costs when every slider moves at once, whatever moved it;
// sets:3 sets the first bank alone, then in its place copies the current program into all 128 as the
// copy dialog does.
// Counters: "median_ms" and "slowest_ms" (thread CPU of a block, the instance's first block left
// out: it starts the engine), "first_ms" (that block), "most_steps" (the most steps one block took
// over what the editor's side sent it: the plug-in's own count, 'KsMg'), "after_set_median_ms" (the
// median of the blocks right after a set).

#include "AudioTurns.h"
#include "BenchHost.h"
#include "support/SliderPluginDesign.h"
#include "support/ToolRun.h"

#include "document/CContainer.h"
#include "platform/sys/TickThread.h"
#include "platform/vst2/Vst2Interface.h"
#include "shell/KsVst.h"
#include "shell/SoundState.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int32_t kBankSetSliders = 1000;
constexpr int32_t kBankSetBlock = 512;
constexpr int32_t kBankSetEvery = 34; // blocks: about 400 ms
constexpr int32_t kBankSetBlocks = 30 * kBankSetEvery;

std::vector<ks::test::SliderRowEntry> bankSetSliders()
{
    std::vector<ks::test::SliderRowEntry> sliders;
    for (int32_t i = 0; i < kBankSetSliders; ++i)
        sliders.push_back({CString(u"S") + CString::FromUtf8(std::to_string(i)), float(i % 10), 30000 + i});
    return sliders;
}

void bankSetInt(std::vector<uint8_t>& out, int32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(uint32_t(v) >> shift));
}

void bankSetText(std::vector<uint8_t>& out, const std::u16string& text)
{
    out.insert(out.end(), {0xFF, 0xFE, 0xFF, uint8_t(text.size())});
    for (char16_t c : text)
        out.insert(out.end(), {uint8_t(c & 0xFF), uint8_t(c >> 8)});
}

/// A bank of the current layout (the parameters in the patch memory's order: the slider written
/// last first): slider i in program p at whole volts 1 to 9, plus `offset`.
std::vector<uint8_t> bankOfSliders(const std::vector<ks::test::SliderRowEntry>& sliders, float offset)
{
    std::vector<uint8_t> chunk;
    bankSetInt(chunk, 852174);
    bankSetInt(chunk, int32_t(sliders.size()));
    for (size_t i = sliders.size(); i-- > 0;)
        bankSetInt(chunk, sliders[i].handle);
    bankSetInt(chunk, 128);
    for (int32_t p = 0; p < 128; ++p)
        bankSetText(chunk, u"Bank " + std::u16string(CString::FromUtf8(std::to_string(p)).view()));
    for (size_t i = sliders.size(); i-- > 0;)
    {
        bankSetInt(chunk, 6);
        bankSetInt(chunk, 128);
        for (int32_t p = 0; p < 128; ++p)
        {
            const float volts = float((int32_t(i) * 7 + p * 3) % 9 + 1) + offset;
            int32_t bits = 0;
            std::memcpy(&bits, &volts, 4);
            bankSetInt(chunk, bits);
        }
        bankSetInt(chunk, -1);
        bankSetText(chunk, u"");
    }
    return chunk;
}

void BM_BankSetBlocks(benchmark::State& state)
{
    const bool sets = state.range(0) != 0;
    const bool programs = state.range(0) == 2;
    const bool copies = state.range(0) == 3;
    ks::TickThread::instance().setAutomatic(false);
    const std::vector<ks::test::SliderRowEntry> sliders = bankSetSliders();
    ks::test::TempFolder folder;
    ks::test::writeBytes(folder.file("Banks.dat"), ks::test::writeSliderRowDesign(sliders, false, {}, true));
    AEffect* e = ks::createPluginInstance(ks::bench::quietHost, folder.file("Banks.so"));
    if (!e)
    {
        state.SkipWithError("no plug-in instance");
        return;
    }
    ks::bench::dispatch(e, effOpen);
    ks::bench::dispatch(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    ks::bench::dispatch(e, effSetBlockSize, 0, kBankSetBlock);
    ks::bench::dispatch(e, effMainsChanged, 0, 1);
    std::vector<uint8_t> banks[2] = {bankOfSliders(sliders, 0.0f), bankOfSliders(sliders, 0.5f)};
    std::vector<std::vector<float>> outs(size_t(e->numOutputs), std::vector<float>(kBankSetBlock));
    std::vector<float*> out;
    for (auto& c : outs)
        out.push_back(c.data());
    const auto steps = [e]
    { return int64_t(ks::bench::dispatch(e, effVendorSpecific, ks::kMessageStepsQuery)); };

    std::vector<double> blocks;
    double first = -1.0;           // the instance's first block, which starts the engine
    std::vector<double> afterSets; // the blocks that come right after a set (or where it would come)
    int64_t mostSteps = 0;
    {
        ks::bench::AudioTurns audio(
            [&](size_t played)
            {
                const int64_t stepsBefore = steps();
                const double start = ks::bench::threadSeconds();
                e->processReplacing(e, nullptr, out.data(), kBankSetBlock);
                const double seconds = ks::bench::threadSeconds() - start;
                if (first < 0.0)
                    first = seconds;
                else
                    blocks.push_back(seconds);
                if (int32_t(played % size_t(kBankSetEvery)) == kBankSetEvery - 1)
                    afterSets.push_back(seconds);
                mostSteps = std::max(mostSteps, steps() - stepsBefore);
            });
        for (auto _ : state)
        {
            for (int32_t b = 0; b < kBankSetBlocks; ++b)
            {
                if (sets && b % kBankSetEvery == kBankSetEvery - 1)
                {
                    std::vector<uint8_t>& bank = banks[(b / kBankSetEvery) % 2];
                    if (programs && b > kBankSetEvery)
                        ks::bench::dispatch(e, effSetProgram, 0, (b / kBankSetEvery) % 2 ? 5 : 9);
                    else if (copies && b > kBankSetEvery)
                        static_cast<KsVst*>(static_cast<AudioEffect*>(e->object))
                            ->GetMainContainer()
                            ->CopyPatches(0, 127);
                    else
                        ks::bench::dispatch(e, effSetChunk, 0, intptr_t(bank.size()), bank.data());
                }
                audio.play();
                ks::TickThread::instance().pump();
            }
        }
    }
    ks::bench::dispatch(e, effMainsChanged, 0, 0);
    ks::bench::dispatch(e, effClose);
    std::sort(blocks.begin(), blocks.end());
    state.counters["median_ms"] = blocks[blocks.size() / 2] * 1e3;
    state.counters["slowest_ms"] = blocks.back() * 1e3;
    state.counters["most_steps"] = double(mostSteps);
    state.counters["first_ms"] = first * 1e3;
    std::sort(afterSets.begin(), afterSets.end());
    state.counters["after_set_median_ms"] = afterSets[afterSets.size() / 2] * 1e3;
}
BENCHMARK(BM_BankSetBlocks)
    ->ArgName("sets")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
} // namespace
