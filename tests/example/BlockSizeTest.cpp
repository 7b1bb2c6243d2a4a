// Every host block size plays the same music: the example design and a small mono saw synth,
// exported into the real plug-in library and played by the command-line host at block sizes from
// 1 to 8192 (and with calls of fewer frames than the block), at 44.1 and 96 kHz, come out sample
// for sample as they do at a block size of 512.
//
// One difference is the oscillator's own: while its pitch streams (a bend), it looks for the
// wavetable that suits the pitch once per piece, at the piece's first sample. Where a bend crosses
// into the band of another table the switch, and its 20-sample fade, comes up to a sub-block
// earlier or later; at one phase the renders then read different tables or mixes of them. So while
// a bend sounds (and one 1/60 s glide, a sub-block and a fade after it) two renders may differ by
// as much as the tables serving the bent note's range differ, and nowhere else.

#include "modules/audio/OscillatorWavetables.h"
#include "platform/sys/WavFile.h"
#include "support/ExampleDesign.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ks::test
{
// The parameters and the fixture of a parameterised suite have external linkage: the suite's test
// classes derive from them.
struct BlockSizePiece
{
    const char* name;
    bool sawOnly;
    int bentKey; // the key that sounds while the phrase bends
};

struct BlockSizeCase
{
    BlockSizePiece piece;
    float rate;
};

/// Three notes apart on the one voice (each starting after the last has died away, the voice woken
/// from sleep), the last bent up two semitones and back while it sounds.
static std::vector<PhraseEvent> sawPhrase()
{
    constexpr uint32_t q = kPhraseTicksPerQuarter;
    std::vector<PhraseEvent> events;
    auto add = [&](uint32_t tick, uint8_t status, uint8_t a, uint8_t b) {
        events.push_back(PhraseEvent{tick, {status, a, b}, 3});
    };
    add(q / 10, 0x90, 48, 100);
    add(q / 2, 0x80, 48, 64);
    add(q, 0x90, 55, 90);
    add(q + q / 2, 0x80, 55, 64);
    add(2 * q + 7, 0x90, 60, 110);
    for (int step = 1; step <= 8; ++step)
    {
        const int bend = 8192 + (step <= 4 ? step : 8 - step) * 8192 * 2 / 12 / 4;
        add(2 * q + q / 4 + uint32_t(step) * q / 16, 0xE0, uint8_t(bend & 0x7F), uint8_t(bend >> 7));
    }
    add(3 * q + q / 2, 0x80, 60, 64);
    return events;
}

static std::string caseName(const ::testing::TestParamInfo<BlockSizeCase>& info)
{
    return std::string(info.param.piece.name) + "_" + std::to_string(int(info.param.rate));
}

class EveryBlockSize : public ::testing::TestWithParam<BlockSizeCase>
{
};

namespace
{

/// Where and by how much two renders may differ (see the file's head).
struct Allowance
{
    int64_t from = 0;
    int64_t to = -1;
    float bound = 0.0f;
};

/// The saw tables that serve `key` from a semitone below it to a semitone above a bend of two
/// semitones up, and the largest difference between any two of them.
float tableDifference(int key, float rate)
{
    const ks::WavetableBank& bank = ks::oscillatorBank(ks::BankId::SmoothedSaw);
    size_t richest = bank.size(), poorest = 0;
    for (int eighth = -8; eighth <= 24; ++eighth)
    {
        const double hz = 440.0 * std::pow(2.0, (key - 69 + eighth / 8.0) / 12.0);
        const ks::OscWavetable* t = ks::findBankTable(bank, uint32_t(hz / rate * 4294967296.0));
        for (size_t k = 0; k < bank.size(); ++k)
            if (&bank[k] == t) richest = std::min(richest, k), poorest = std::max(poorest, k);
    }
    float most = 0.0f;
    for (size_t a = richest; a <= poorest && poorest < bank.size(); ++a)
        for (size_t b = a + 1; b <= poorest; ++b)
            for (int32_t i = 0; i < ks::kWavetableSize; ++i)
                most = std::max(most, std::fabs(bank[a].GetBlock()[i] - bank[b].GetBlock()[i]));
    return most;
}

Allowance allowanceFor(const std::vector<PhraseEvent>& phrase, int bentKey, float rate)
{
    Allowance a;
    bool any = false;
    for (const PhraseEvent& e : phrase)
        if ((e.bytes[0] & 0xF0) == 0xE0)
        {
            const int64_t at = int64_t(std::floor(phraseSeconds(e.tick) * rate));
            a.from = any ? std::min(a.from, at) : at;
            a.to = std::max(a.to, at);
            any = true;
        }
    if (!any) return a;
    a.to += int64_t(rate / 60.0f) + 128 + 20 + 2;
    a.bound = tableDifference(bentKey, rate) + 1e-6f;
    return a;
}

/// The first frame at which two interleaved renders differ beyond what `allowed` lets through, or -1.
int64_t firstDifference(const WavAudio& a, const WavAudio& b, const Allowance& allowed)
{
    const size_t channels = std::max<uint32_t>(a.channels, 1);
    const size_t n = std::min(a.samples.size(), b.samples.size());
    for (size_t i = 0; i < n; ++i)
    {
        const int64_t frame = int64_t(i / channels);
        const float limit = frame >= allowed.from && frame <= allowed.to ? allowed.bound : 0.0f;
        if (!(std::fabs(a.samples[i] - b.samples[i]) <= limit)) return frame;
    }
    return a.samples.size() == b.samples.size() ? -1 : int64_t(n / channels);
}
} // namespace

TEST_P(EveryBlockSize, PlaysTheSameSamplesAsBlocksOf512)
{
    const BlockSizeCase c = GetParam();
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    ExampleDesignOptions options;
    std::vector<PhraseEvent> phrase = examplePhrase();
    if (c.piece.sawOnly)
    {
        options.sawOnly = true;
        options.polyphony = 1;
        options.polyphonyReserve = 0;
        phrase = sawPhrase();
    }
    ASSERT_TRUE(writeBytes(folder.file("design.ksd"), writeExampleDesign(options)));
    ASSERT_TRUE(writeBytes(folder.file("phrase.mid"), writePhraseMidiFile(phrase, c.piece.name)));
    std::filesystem::copy_file(KS_PLUGIN_PATH, folder.file("plain.so"));
    const ToolRun exported =
        runPluginTool(std::string(KS_KSEXPORT_PATH) + " " + quoted(folder.file("plain.so")) + " " +
                      quoted(folder.file("design.ksd")) + " " + quoted(folder.file("BlockSizePiece.so")));
    ASSERT_EQ(exported.status, 0) << exported.output;

    const int64_t frames = int64_t(std::ceil((phraseSeconds(phrase.back().tick) + 0.5) * c.rate));
    auto render = [&](int32_t block, const std::string& calls, WavAudio& audio)
    {
        const std::string out =
            folder.file("out-" + std::to_string(block) + (calls.empty() ? "" : "-calls") + ".wav");
        const ToolRun played = runPluginTool(
            std::string(KS_KSHOST_PATH) + " run --rate " + std::to_string(int(c.rate)) + " --block " +
            std::to_string(block) + (calls.empty() ? "" : " --call-frames " + calls) + " --frames " +
            std::to_string(frames) + " --midi " + quoted(folder.file("phrase.mid")) + " --out " +
            quoted(out) + " " + quoted(folder.file("BlockSizePiece.so")));
        ASSERT_EQ(played.status, 0) << played.output;
        std::string error;
        ASSERT_TRUE(readWavFile(out, audio, error)) << error;
        ASSERT_EQ(int64_t(audio.frames()), frames);
    };

    const Allowance allowed = allowanceFor(phrase, c.piece.bentKey, c.rate);
    WavAudio reference;
    render(512, "", reference);
    double peak = 0.0;
    for (float s : reference.samples)
        peak = std::max(peak, double(std::fabs(s)));
    EXPECT_GT(peak, 0.05) << "the phrase sounds";

    struct Row
    {
        int32_t block;
        const char* calls; // frames of each call in turn; empty: whole blocks
    };
    const Row rows[] = {{1, ""},
                        {2, ""},
                        {3, ""},
                        {7, ""},
                        {16, ""},
                        {64, ""},
                        {95, ""},
                        {96, ""},
                        {97, ""},
                        {128, ""},
                        {1000, ""},
                        {8192, ""},
                        {512, "1,7,100,512,333"},
                        {512, "511"}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string("block ") + std::to_string(row.block) + (*row.calls ? " calls " : "") +
                     row.calls);
        WavAudio audio;
        render(row.block, row.calls, audio);
        EXPECT_EQ(firstDifference(reference, audio, allowed), -1) << "first different frame";
    }
}

INSTANTIATE_TEST_SUITE_P(Pieces, EveryBlockSize,
                         ::testing::Values(BlockSizeCase{{"example", false, 57}, 44100.0f},
                                           BlockSizeCase{{"example", false, 57}, 96000.0f},
                                           BlockSizeCase{{"monosaw", true, 60}, 44100.0f},
                                           BlockSizeCase{{"monosaw", true, 60}, 96000.0f}),
                         caseName);
} // namespace ks::test
