// The panel on its own thread loads, replaces and unloads fonts, changes slots and switches
// channels while the audio thread plays voices of the "Soundfont Player" and a "Soundfont
// Oscillator" from the fonts they were handed.

#include "PlaybackKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace ks::test;

namespace
{
// Keys up to 63 loop sample 0 and sound until released. Keys from 64 play sample 2, the right half
// of the pair, whose 500 points have no loop, so those voices run out by themselves. Both ways for
// a voice to end thus occur while fonts change.
std::vector<uint8_t> fontOf(int16_t level, int presets)
{
    SoundFontBuilder b;
    b.addSample({"S", constantPoints(3000, level), 44100, 60, 0, 100, 2900});
    b.addStereoPair({"L", constantPoints(500, level)}, {"R", constantPoints(500, int16_t(-level))});
    b.addInstrument("I",
                    {{keyRange(0, 63), generator(54, 1), sampleId(0)}, {keyRange(64, 127), sampleId(2)}});
    for (int p = 0; p < presets; ++p)
        b.addPreset("P", 0, uint16_t(p), {{instrumentId(0)}});
    return b.bytes();
}

/// The panel's side: fonts loaded, replaced and dropped, slots changed, channels switched, replaced
/// states and given-back fonts collected, the sample status read; until `stop`.
void exercisePanel(SoundFontPanelStandIn& panel, const ug_soundfont_user& module,
                   const std::atomic<bool>& stop)
{
    const std::vector<uint8_t> fonts[] = {fontOf(8000, 2), fontOf(-3000, 3)};
    for (int i = 0; !stop.load(); ++i)
    {
        // `i % 5` picks the action and `i / 5` counts the rounds. Loads alternate between the two
        // fonts, and every third round unloads, first at i = 13.
        switch (i % 5)
        {
        case 0:
            panel.Load(fonts[(i / 5) % 2]);
            break;
        case 1:
            // The preset runs over 0 to 2, but the first font has only presets 0 and 1, so a slot
            // may name a preset its font lacks.
            panel.SetSlot(0, 0, uint8_t(i % 3));
            break;
        case 2:
            panel.SetChannelEnabled(int16_t(i % 3), (i / 5) % 2 == 0);
            break;
        case 3:
            if ((i / 5) % 3 == 2) panel.Unload();
            break;
        default:
            panel.SetCurrentSlot(int16_t(i % 2));
            break;
        }
        if (SoundFontData* font = panel.Font()) font->GetPresetName(0, 0);
        (void)module.GetSampleStatus();
        panel.GetSoundFontShare().Collect();
        std::this_thread::yield();
    }
}

bool allFinite(const Recorder* r)
{
    // Voices are clones linked through `nextClone`, each with its own recorder, so checking the
    // first alone would miss the others.
    for (const ug_base* m = r; m; m = m->nextClone)
        for (float v : static_cast<const Recorder*>(m)->samples)
            if (!std::isfinite(v)) return false;
    return true;
}
} // namespace

TEST(SoundFontPlaybackThreads, ThePanelChangesFontsAndSlotsWhileVoicesPlay)
{
    PlayerRig r(fontOf(8000, 2), 4);
    ASSERT_TRUE(r.ok());
    std::atomic<bool> stop{false};
    std::thread panel([&] { exercisePanel(r.panel, *r.player, stop); });
    constexpr int kBlocks = 1500;
    for (int b = 0; b < kBlocks; ++b)
    {
        const ks::SampleTime t = r.e.master->Clock();
        // Keys run from 48 to 78 in steps of 5 and so reach both zones.
        r.midi(t + 1, {uint8_t(0x90 | (b % 3)), uint8_t(48 + (b % 7) * 5), 100});
        if (b % 97 == 0) r.midi(t + 3, {0xC0, uint8_t(b % 2)});
        if (b % 13 == 0) r.midi(t + 7, {0xE0, uint8_t(b % 128), uint8_t((b * 7) % 128)});
        // Key step (b + 4) % 7 and channel b % 3 are those of block b - 3, so a note is held for
        // about three blocks. In blocks 0 to 2 the note-off matches no note.
        r.midi(t + 40, {uint8_t(0x80 | (b % 3)), uint8_t(48 + ((b + 4) % 7) * 5), 0});
        r.runTo(t);
    }
    // The flag must be set before join, or the panel's loop would never end. The blocks after it
    // let the audio side take the last changes.
    stop = true;
    panel.join();
    r.runTo(r.e.master->Clock() + 4 * PlayerRig::kBlock);
    EXPECT_TRUE(allFinite(r.left));
    EXPECT_TRUE(allFinite(r.right));
}

TEST(SoundFontPlaybackThreads, ThePanelChangesFontsWhileTheOscillatorPlays)
{
    OscillatorRig r(fontOf(8000, 2));
    TestEngine::setPin(r.osc, ug_osc_sf::PN_BANK, 0);
    TestEngine::setPin(r.osc, ug_osc_sf::PN_PATCH, 0);
    // The gate changes every 300 samples and the pitch ramp repeats every 1000, so successive
    // notes start at different pitches.
    ASSERT_TRUE(r.start([](ks::SampleTime t) { return (t / 300) % 2 ? 1.0f : 0.0f; },
                        [](ks::SampleTime t) { return 0.3f + float(t % 1000) * 0.0004f; }, 0.8f));
    std::atomic<bool> stop{false};
    std::thread panel([&] { exercisePanel(r.panel, *r.osc, stop); });
    r.runTo(1500 * OscillatorRig::kBlock);
    stop = true;
    panel.join();
    r.runTo(r.e.master->Clock() + 4 * OscillatorRig::kBlock);
    EXPECT_TRUE(allFinite(r.left));
    EXPECT_TRUE(allFinite(r.right));
}
