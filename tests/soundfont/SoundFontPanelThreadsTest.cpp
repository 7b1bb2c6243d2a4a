// The real SoundFont panel of a "Soundfont Oscillator" on the GUI side, its module playing notes on
// the audio thread: "File Name" texts with other fonts and other channel entries, partial texts and
// preset choices of the menu reach the module without the panel changing a font the module plays.

#include "PlaybackKit.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/ClassRegistrations.h"
#include "panel/Ctl_Soundfont.h"
#include "platform/afx/MessageService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace ks;
using namespace ks::test;

namespace
{
/// A font of `presets` presets in banks 0 and 1, each of its own level, written to a temporary file.
std::string threadedPanelFontFile(const char* name, int16_t level, int presets)
{
    SoundFontBuilder b;
    for (int p = 0; p < presets; ++p)
    {
        b.addSample({"S" + std::to_string(p), constantPoints(2000, int16_t(level + p * 500)), 44100, 60, 0, 100, 1900});
        b.addInstrument("I" + std::to_string(p), {{sampleId(uint16_t(p))}});
    }
    for (uint16_t bank : {0, 1})
        for (int p = 0; p < presets; ++p)
            b.addPreset("P", bank, uint16_t(p), {{instrumentId(uint16_t(p))}});
    const std::vector<uint8_t> bytes = b.bytes();
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

/// The panel of catalogue module `id` (a SoundFont panel class T).
template <class T> std::unique_ptr<T> threadedPanelOf(const char16_t* id)
{
    registerDocumentSide();
    Module_Info* info = ModuleRegistry::Instance().FindById(CString(id));
    if (!info) return nullptr;
    std::unique_ptr<CDocOb> made(info->CreateDocumentObject());
    auto* typed = dynamic_cast<T*>(made.get());
    if (!typed) return nullptr;
    made.release();
    typed->OnCreate(false);
    return std::unique_ptr<T>(typed);
}

/// Makes `panel` the panel of `module` and of its voice clones (or none, for null).
void bindThreadedPanel(Ctl_Soundfont_base* panel, ug_base* module)
{
    for (ug_base* m = module; m; m = m->nextClone)
        m->documentObject = panel;
}

/// The stand-in's font the rig starts with: one preset on bank 0.
std::vector<uint8_t> fontOf16Slots()
{
    SoundFontBuilder b;
    b.addSample({"S", constantPoints(2000, 3000), 44100, 60, 0, 100, 1900});
    b.addInstrument("I", {{sampleId(0)}});
    b.addPreset("P", 0, 0, {{instrumentId(0)}});
    return b.bytes();
}

/// The "File Name" text: the path and every channel's bank, preset and switch (all of them, or only
/// the first when not `full`).
CString threadedPanelText(const std::string& path, int bank, int preset, bool full)
{
    char entry[16];
    std::string text = path;
    for (int c = 0; c < (full ? 16 : 1); ++c)
    {
        std::snprintf(entry, sizeof entry, ",%3d %3d 1", c == 9 ? 128 : bank, preset);
        text += entry;
    }
    return CString(text + ",");
}

/// On the GUI side, while `play` runs blocks on an audio thread: "File Name" texts of both fonts
/// (every channel's entries, or the first only) and preset choices of the menu, 600 changes. The
/// changes start once the audio thread plays and end only when it has played a few dozen blocks, so
/// the two overlap however the threads are scheduled.
void changeWhilePlaying(Ctl_Soundfont_base& panel, const std::string (&fonts)[2], const std::function<void()>& play)
{
    std::atomic<bool> stop{false};
    std::atomic<int> played{0};
    std::thread audio(
        [&]
        {
            while (!stop.load())
            {
                play();
                played.fetch_add(1);
            }
        });
    while (played.load() == 0)
        std::this_thread::yield();
    for (int i = 0; i < 600; ++i)
    {
        const std::string& path = fonts[(i / 40) % 2];
        switch (i % 4)
        {
        case 0:
        case 1:
            panel.SetValueFromText(-1, threadedPanelText(path, i % 2, (i / 4) % 2, true));
            break;
        case 2:
            panel.SetValueFromText(-1, threadedPanelText(path, 1, (i / 4) % 2, false));
            break;
        default:
            panel.SetMenuRow(Ctl_Soundfont_base::kRowPreset);
            panel.OnMenuCommand(ks::kSoundFontFirstMenuId + (i / 4) % 2, 0);
            break;
        }
        panel.GetSoundFontShare().Collect();
        std::this_thread::yield();
    }
    while (played.load() < 40)
        std::this_thread::yield();
    stop = true;
    audio.join();
}

/// Samples of `r` and its voice clones: all finite, and how many are not 0.
size_t soundingSamples(const Recorder* r, bool& finite)
{
    size_t heard = 0;
    finite = true;
    for (const ug_base* m = r; m; m = m->nextClone)
        for (float v : static_cast<const Recorder*>(m)->samples)
        {
            finite = finite && std::isfinite(v);
            heard += v != 0.0f;
        }
    return heard;
}
} // namespace

TEST(SoundFontPanelThreads, FileNameTextsAndPresetChoicesWhileTheOscillatorPlays)
{
    const std::string fonts[] = {threadedPanelFontFile("threaded_a.sf2", 4000, 3),
                                 threadedPanelFontFile("threaded_b.sf2", -6000, 2)};
    MessageCapture messages;
    TestEngine e(64, 44100.0f);
    auto panel = threadedPanelOf<Cosc_sf>(u"Soundfont Oscillator"); // goes before the engine
    ASSERT_TRUE(panel);
    auto* osc = e.add<ug_osc_sf>();
    Recorder* left = e.record(osc, ug_osc_sf::PN_LEFT);
    bindThreadedPanel(panel.get(), osc);
    panel->SetDspObject(osc);
    panel->SetValueFromText(-1, threadedPanelText(fonts[0], 0, 0, true));
    ASSERT_NE(panel->Font(), nullptr);
    e.master->ServiceMessageQueues();
    TestEngine::setPin(osc, ug_osc_sf::PN_BANK, 0);
    TestEngine::setPin(osc, ug_osc_sf::PN_PATCH, 0);
    // Notes of 300 samples at changing pitches.
    e.feed(osc, ug_osc_sf::PN_GATE, [](SampleTime t) { return (t / 300) % 2 ? 0.0f : 0.8f; });
    e.feed(osc, ug_osc_sf::PN_PITCH, [](SampleTime t) { return 0.3f + float((t / 600) % 7) * 0.05f; });
    e.feed(osc, ug_osc_sf::PN_VELOCITY, 0.8f);
    ASSERT_TRUE(e.start());
    auto block = [&]
    {
        e.master->ServiceMessageQueues();
        e.master->Process(64);
    };
    changeWhilePlaying(*panel, fonts, block);
    block();
    bool finite = false;
    EXPECT_GT(soundingSamples(left, finite), 0u);
    EXPECT_TRUE(finite);
    EXPECT_EQ(messages.count(), 0u);
    // The module took the last text's choices on its own thread.
    panel->SetValueFromText(-1, threadedPanelText(fonts[0], 1, 2, true));
    block();
    EXPECT_EQ(panel->Font()->GetChannelBank(0), 1);
    EXPECT_EQ(panel->Font()->GetChannelPreset(0), 2);
    bindThreadedPanel(nullptr, osc);
    panel->SetDspObject(nullptr);
}

TEST(SoundFontPanelThreads, FileNameTextsAndPresetChoicesWhileThePlayerPlaysNotes)
{
    const std::string fonts[] = {threadedPanelFontFile("threaded_c.sf2", 5000, 3),
                                 threadedPanelFontFile("threaded_d.sf2", -7000, 2)};
    MessageCapture messages;
    PlayerRig r(fontOf16Slots(), 4);
    ASSERT_TRUE(r.ok());
    auto panel = threadedPanelOf<Ctl_SamplePlay2>(u"Soundfont Player"); // goes before the rig
    ASSERT_TRUE(panel);
    bindThreadedPanel(panel.get(), r.player);
    panel->SetDspObject(r.player);
    panel->SetValueFromText(-1, threadedPanelText(fonts[0], 0, 0, true));
    ASSERT_NE(panel->Font(), nullptr);
    int b = 0;
    auto block = [&]
    {
        const ks::SampleTime t = r.e.master->Clock();
        r.midi(t + 1, {uint8_t(0x90 | (b % 3)), uint8_t(48 + (b % 7) * 5), 100});
        if (b % 97 == 0) r.midi(t + 3, {0xC0, uint8_t(b % 2)});
        r.midi(t + 40, {uint8_t(0x80 | (b % 3)), uint8_t(48 + ((b + 4) % 7) * 5), 0});
        r.runTo(t);
        ++b;
    };
    changeWhilePlaying(*panel, fonts, block);
    EXPECT_GT(b, 0) << "blocks played while the panel changed";
    r.runTo(r.e.master->Clock() + 4 * PlayerRig::kBlock);
    bool finite = false;
    EXPECT_GT(soundingSamples(r.left, finite), 0u);
    EXPECT_TRUE(finite);
    EXPECT_EQ(messages.count(), 0u);
    bindThreadedPanel(nullptr, r.player);
    panel->SetDspObject(nullptr);
}
