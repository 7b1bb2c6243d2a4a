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
} // namespace

TEST(SoundFontPanelThreads, FileNameTextsAndPresetChoicesWhileNotesPlay)
{
    const std::string fonts[] = {threadedPanelFontFile("threaded_a.sf2", 4000, 3),
                                 threadedPanelFontFile("threaded_b.sf2", -6000, 2)};
    MessageCapture messages;
    TestEngine e(64, 44100.0f);
    registerDocumentSide();
    Module_Info* info = ModuleRegistry::Instance().FindById(CString(u"Soundfont Oscillator"));
    ASSERT_NE(info, nullptr);
    std::unique_ptr<CDocOb> made(info->CreateDocumentObject());
    auto* panel = dynamic_cast<Cosc_sf*>(made.get());
    ASSERT_NE(panel, nullptr);
    panel->OnCreate(false);
    auto* osc = e.add<ug_osc_sf>();
    Recorder* left = e.record(osc, ug_osc_sf::PN_LEFT);
    osc->documentObject = panel;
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

    std::atomic<bool> stop{false};
    std::thread audio(
        [&]
        {
            while (!stop.load())
            {
                e.master->ServiceMessageQueues();
                e.master->Process(64);
            }
        });
    for (int i = 0; i < 600; ++i)
    {
        const std::string& path = fonts[(i / 40) % 2];
        switch (i % 4)
        {
        case 0:
        case 1:
            panel->SetValueFromText(-1, threadedPanelText(path, i % 2, (i / 4) % 2, true));
            break;
        case 2:
            panel->SetValueFromText(-1, threadedPanelText(path, 1, (i / 4) % 2, false));
            break;
        default:
            panel->SetMenuRow(Ctl_Soundfont_base::kRowPreset);
            panel->OnMenuCommand(ks::kSoundFontFirstMenuId + (i / 4) % 2, 0);
            break;
        }
        panel->GetSoundFontShare().Collect();
        std::this_thread::yield();
    }
    stop = true;
    audio.join();
    e.master->ServiceMessageQueues();
    e.master->Process(64);
    size_t finite = 0, heard = 0;
    for (float v : left->samples)
    {
        finite += std::isfinite(v);
        heard += v != 0.0f;
    }
    EXPECT_EQ(finite, left->samples.size());
    EXPECT_GT(heard, 0u);
    EXPECT_EQ(messages.count(), 0u);
    // The module took the last text's choices on its own thread.
    panel->SetValueFromText(-1, threadedPanelText(fonts[0], 1, 2, true));
    e.master->ServiceMessageQueues();
    e.master->Process(64);
    EXPECT_EQ(panel->Font()->GetChannelBank(0), 1);
    EXPECT_EQ(panel->Font()->GetChannelPreset(0), 2);
    osc->documentObject = nullptr;
    panel->SetDspObject(nullptr);
}
