// A loaded font shared by two threads: the one that plays it changes programs and looks up zones
// while the panel reads slots, names and status; references taken and given back on both sides.

#include "modules/audio/SoundFontData.h"
#include "support/SoundFontBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace ks::test;

namespace
{
// Builds a font whose lookups end in different ways: keys up to 63 reach a sample in the file,
// higher ones a ROM sample, and preset 1 has no zone outside keys 60 to 70.
std::vector<uint8_t> splitPresetFont()
{
    SoundFontBuilder b;
    b.addSample({"A", {1, 2, 3}});
    b.addRomSample("Rom", 0, 10);
    b.addInstrument("Split", {{keyRange(0, 63), sampleId(0)}, {keyRange(64, 127), sampleId(1)}});
    b.addPreset("One", 0, 0, {{instrumentId(0)}});
    b.addPreset("Two", 0, 1, {{keyRange(60, 70), instrumentId(0)}});
    return b.bytes();
}
} // namespace

TEST(SoundFontThreads, ThePanelReadsWhileThePlayerChangesPrograms)
{
    const std::vector<uint8_t> bytes = splitPresetFont();
    SoundFontData font;
    CMemFile file(bytes.data(), uint32_t(bytes.size()));
    ASSERT_EQ(font.Load(file), 0) << font.GetLoadError();

    std::atomic<bool> done{false};
    std::thread player(
        [&]
        {
            for (int i = 0; i < 3000; ++i)
            {
                const int16_t slot = int16_t(i % SoundFontData::kChannelSlots);
                font.SetChannelBank(slot, 0);
                // The font has presets 0 and 1 only, so every third change asks for one that does
                // not exist.
                font.SetChannelPreset(slot, int16_t(i % 3));
                font.FindZone(slot, int16_t(i % 128), 100);
            }
            done = true;
        });
    int reads = 0;
    // The second condition guarantees one pass of reads even if the player thread finishes first.
    while (!done || reads == 0)
    {
        for (int16_t slot = 0; slot < SoundFontData::kChannelSlots; ++slot)
        {
            const uint8_t preset = font.GetChannelPreset(slot);
            // The value depends on timing, so the check accepts whatever the player can have left
            // there. EXPECT is used because an ASSERT would return before the join, and destroying
            // a joinable thread ends the program.
            EXPECT_TRUE(preset <= 2 || preset == SoundFontData::kNone);
            font.SetChannelEnabled(slot, !font.IsChannelEnabled(slot));
        }
        EXPECT_EQ(font.GetPresetName(0, 1), u"Two");
        EXPECT_EQ(font.GetPresetStatus(0, 1), 0);
        EXPECT_FALSE(font.IsBankRomOnly(0));
        ++reads;
    }
    player.join();
}

TEST(SoundFontThreads, OnlyTheLastReleaseOnAnyThreadHandsTheFontBack)
{
    // Static, so that the handler lambda can reach it without a capture. It is reset below in case
    // the test is repeated in one process.
    static std::atomic<int> handed{0};
    handed = 0;
    auto* font = new SoundFontData;
    font->SetReleaseHandler(
        [](SoundFontData* f, void*)
        {
            ++handed;
            delete f;
        },
        nullptr);
    // A new font starts without a reference, so this one is matched by the single Release at the
    // end.
    font->AddRef(); // the panel's reference
    std::vector<std::thread> holders;
    for (int t = 0; t < 4; ++t)
        holders.emplace_back(
            [font]
            {
                for (int i = 0; i < 10000; ++i)
                {
                    // The panel's reference is held throughout, so these pairs never bring the
                    // count to zero, however the threads interleave.
                    font->AddRef();
                    font->Release();
                }
            });
    for (std::thread& h : holders)
        h.join();
    EXPECT_EQ(handed, 0);
    // The handler deletes the font during this call; the pointer must not be used afterwards.
    font->Release();
    EXPECT_EQ(handed, 1);
}
