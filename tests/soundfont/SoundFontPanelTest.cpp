// The panels of "Soundfont Oscillator" and "Soundfont Player": the "File Name" text loads a font made
// by the SF2 builder and applies its channel entries; menus, pin lists, clicks and the display.
#include "../drawing/DrawingKit.h"
#include "PlaybackKit.h"
#include "support/PanelRig.h"
#include "support/SoundFontBuilder.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/ApplicationServices.h"
#include "document/CLine2.h"
#include "document/ClassRegistrations.h"
#include "document/IPlug.h"
#include "panel/Ctl_Combo.h"
#include "panel/Ctl_Soundfont.h"
#include "panel/Sdk2PatchMemoryPins.h"
#include "platform/afx/CFile.h"
#include "platform/afx/MessageService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace ks;
using namespace ks::test;

namespace
{
// A RAM bank 0 (presets 0 "Piano", 1 ROM only, 2 empty, 5 "Sixth"), a ROM-only bank 1, bank 2 whose
// first playable preset is 3, and bank 128.
std::vector<uint8_t> soundFontPanelFont()
{
    // The returned indexes, not literal numbers, link samples to instruments and instruments to
    // presets, so additions can be reordered. Bank 0 has a gap between presets 0 and 5, which lets
    // the tests tell a preset's number from its position in a list.
    SoundFontBuilder b;
    const uint16_t ram = b.addSample({"Ram", {100, 200, 300, 400}, 44100, 60});
    const uint16_t rom = b.addRomSample("Rom", 0, 1000);
    const uint16_t iRam = b.addInstrument("Ram", {{sampleId(ram)}});
    const uint16_t iRom = b.addInstrument("Rom", {{sampleId(rom)}});
    // This zone carries a generator but no sample, so preset 2 exists in the font yet has nothing
    // to play and must stay out of lists and menus.
    const uint16_t iEmpty = b.addInstrument("Empty", {{generator(kAttack, 0)}});
    b.addPreset("Piano", 0, 0, {{instrumentId(iRam)}});
    b.addPreset("Rom only", 0, 1, {{instrumentId(iRom)}});
    b.addPreset("Empty", 0, 2, {{instrumentId(iEmpty)}});
    b.addPreset("Sixth", 0, 5, {{instrumentId(iRam)}});
    b.addPreset("Rom bank", 1, 0, {{instrumentId(iRom)}});
    b.addPreset("Strings", 2, 3, {{instrumentId(iRam)}});
    b.addPreset("Drums", 128, 0, {{instrumentId(iRam)}});
    return b.bytes();
}

std::string soundFontPanelFile()
{
    const std::string path = ::testing::TempDir() + "panel_font.sf2";
    const std::vector<uint8_t> bytes = soundFontPanelFont();
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before a panel opens the path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

template <class T> std::unique_ptr<T> soundFontPanel(const char16_t* id)
{
    registerDocumentSide();
    Module_Info* info = ModuleRegistry::Instance().FindById(CString(id));
    EXPECT_NE(info, nullptr);
    // A failed EXPECT does not leave the function, and ASSERT cannot be used in one that returns a
    // value, so a missing catalogue entry is carried on as null and ends in the null return below.
    std::unique_ptr<CDocOb> made(info ? info->CreateDocumentObject() : nullptr);
    T* typed = dynamic_cast<T*>(made.get());
    EXPECT_NE(typed, nullptr) << "the catalogue's document class";
    if (!typed) return nullptr;
    // Ownership moves only once the cast has succeeded. On the early return above `made` still
    // deletes the object; without this release two pointers would delete it.
    made.release();
    typed->OnCreate(false);
    return std::unique_ptr<T>(typed);
}

std::string soundFontEntries(const char* channel, const char* ten)
{
    // Each entry is ten characters: a comma, the bank in three columns, a space, the preset in
    // three columns, a space and the switch. Index 9 is MIDI channel 10, the drum channel, so it
    // takes its own entry. Sixteen entries and the closing comma make 161 characters.
    std::string text;
    for (int c = 0; c < 16; ++c)
        text += c == 9 ? ten : channel;
    return text + ",";
}

CString pinText(Ctl_Soundfont_base& panel, const char16_t* name)
{
    IPlug* plug = panel.GetPlugByName(CString(name));
    // A missing pin gives a text that no expected value equals, so the comparison fails readably
    // instead of dereferencing null.
    return plug ? plug->GetValueText() : CString(u"<no pin>");
}

std::string menuText(const std::vector<std::pair<int32_t, CString>>& entries)
{
    // Ids and labels go into one string, so a single comparison covers the order, the numbering
    // and the absence of extra entries. Bank 2 becomes "34929 Bank   2|".
    std::string out;
    for (const auto& [id, text] : entries)
        out += std::to_string(id) + " " + text.ToUtf8() + "|";
    return out;
}
} // namespace

TEST(SoundFontPanel, LoadingAFileGivesEveryChannelItsDefaultsAndTheText)
{
    const std::string path = soundFontPanelFile();
    auto panel = soundFontPanel<Ctl_SamplePlay2>(u"Soundfont Player");
    ASSERT_TRUE(panel);
    MessageCapture messages;
    // The bare path names no channel entries, so what is read back below are the defaults: bank 0
    // and preset 0, except bank 128 on channel 10, with the switches on.
    panel->SetValueFromText(-1, CString(path));
    ASSERT_NE(panel->Font(), nullptr);
    EXPECT_EQ(messages.count(), 0u);
    EXPECT_EQ(panel->GetValueText(-1).ToUtf8(), path + soundFontEntries(",  0   0 1", ",128   0 1"));
    EXPECT_EQ(panel->Font()->GetChannelBank(9), 128);
    EXPECT_EQ(pinText(*panel, u"Bank"), CString(u"0"));
    EXPECT_EQ(pinText(*panel, u"Patch"), CString(u"0"));

    // Lists and menus, as text.
    IPlug* bank = panel->GetPlugByName(CString(u"Bank"));
    IPlug* patch = panel->GetPlugByName(CString(u"Patch"));
    // Bank 1 is left out because its one preset plays only a ROM sample.
    EXPECT_EQ(panel->GetPlugListText(bank, CString()).ToUtf8(), "Bank   0=0,Bank   2=2,Bank 128=128");
    // Labels count from 1 while values are preset numbers, so preset 5 reads "6 - Sixth=5".
    // Presets 1 and 2 are skipped as unplayable.
    EXPECT_EQ(panel->GetPlugListText(patch, CString()).ToUtf8(), "  1 - Piano,  6 - Sixth=5");
    // A command id is 34927 plus the bank number, not the position in the menu: 34927 + 128 =
    // 35055 for the third entry.
    EXPECT_EQ(menuText(panel->MenuEntries(Ctl_Soundfont_base::kRowBank)),
              "34927 Bank   0|34929 Bank   2|35055 Bank 128|");
    EXPECT_EQ(menuText(panel->MenuEntries(Ctl_Soundfont_base::kRowPreset)),
              "34927   1 - Piano|34932   6 - Sixth|");
    EXPECT_EQ(panel->MenuEntries(Ctl_Soundfont_base::kRowChannel).size(), 16u);

    // The same path again changes nothing.
    SoundFontData* font = panel->Font();
    panel->SetValueFromText(-1, CString(path));
    EXPECT_EQ(panel->Font(), font);

    // A bank whose preset 0 does not play: the first playable preset, both pins updated.
    panel->SetMenuRow(Ctl_Soundfont_base::kRowBank);
    panel->OnMenuCommand(0, 34927 + 2);
    EXPECT_EQ(panel->Channels()[0].bank, 2);
    EXPECT_EQ(panel->Channels()[0].preset, 3);
    EXPECT_EQ(pinText(*panel, u"Bank"), CString(u"2"));
    EXPECT_EQ(pinText(*panel, u"Patch"), CString(u"3"));
    EXPECT_EQ(panel->Font()->GetChannelPreset(0), 3) << "set on the font itself without an engine";
    // Eleven characters from the end of the path are channel 1's ten-character entry and the comma
    // that opens the next one.
    EXPECT_EQ(panel->GetValueText(-1).ToUtf8().substr(path.size(), 11), ",  2   3 1,");

    // Unload: no text, no font.
    panel->OnMenuCommand(0, Ctl_Soundfont_base::kCommandUnload);
    EXPECT_EQ(panel->Font(), nullptr);
    EXPECT_EQ(panel->GetPlugListText(bank, CString()), CString(u"<none>"));
}

TEST(SoundFontPanel, ValuesOnBankAndPatchActAsMenuChoices)
{
    const std::string path = soundFontPanelFile();
    auto byPin = soundFontPanel<Ctl_SamplePlay2>(u"Soundfont Player");
    auto byMenu = soundFontPanel<Ctl_SamplePlay2>(u"Soundfont Player");
    ASSERT_TRUE(byPin && byMenu);
    byPin->SetValueFromText(-1, CString(path));
    byMenu->SetValueFromText(-1, CString(path));
    IPlug* patch = byPin->GetPlugByName(CString(u"Patch"));
    ASSERT_NE(patch, nullptr);
    // The value is set first and the event is then delivered by hand, because the handler is given
    // the plug and not the new text.
    patch->SetValue(CString(u"5"));
    byPin->OnPlugEvent(patch, nullptr, Ctl_Soundfont_base::kCodePlugValue);
    byMenu->SetMenuRow(Ctl_Soundfont_base::kRowPreset);
    // Entry 1 is "Sixth" with id 34932, that is 34927 + 5. Taking the id from the menu checks that
    // its position, 1, is not mistaken for the preset number.
    byMenu->OnMenuCommand(0, byMenu->MenuEntries(Ctl_Soundfont_base::kRowPreset)[1].first);
    EXPECT_EQ(byPin->Channels()[0].preset, 5);
    // The whole text is compared, so a difference in another channel's entry would show as well.
    EXPECT_EQ(byPin->GetValueText(-1), byMenu->GetValueText(-1));

    // Values outside the rows' ranges name no command.
    const CString before = byPin->GetValueText(-1);
    IPlug* bank = byPin->GetPlugByName(CString(u"Bank"));
    // 129 lies just above the highest bank and -1 just below the lowest. The last two are the ends
    // of the 32-bit range; 2147483647 plus the first command id 34927 no longer fits in 32 bits.
    for (const char16_t* value : {u"129", u"-1", u"2147483647", u"-2147483648"})
    {
        bank->SetValue(CString(value));
        byPin->OnPlugEvent(bank, nullptr, Ctl_Soundfont_base::kCodePlugValue);
        patch->SetValue(CString(value));
        byPin->OnPlugEvent(patch, nullptr, Ctl_Soundfont_base::kCodePlugValue);
    }
    EXPECT_EQ(byPin->GetValueText(-1), before);
}

TEST(SoundFontPanel, AListEntryWiredToBankFollowsTheBankChosenOnThePanel)
{
    const std::string path = soundFontPanelFile();
    auto panel = soundFontPanel<Ctl_SamplePlay2>(u"Soundfont Player");
    auto list = soundFontPanel<Ctl_Combo>(u"List Entry");
    ASSERT_TRUE(panel && list);
    IPlug* choice = list->GetPlugByName(CString(u"Choice"));
    IPlug* bank = panel->GetPlugByName(CString(u"Bank"));
    ASSERT_TRUE(choice && bank);
    // The wire runs from the list's output to the panel's input, so the choices and the bank shown
    // in the list travel against its direction. It is made before the font is loaded so that the
    // load has a list to inform.
    auto wire = std::make_unique<CLine2>(choice, bank);
    ASSERT_EQ(wire->GetFrom(), choice);
    panel->SetValueFromText(-1, CString(path));
    EXPECT_EQ(list->GetEnumList().ToUtf8(), "Bank   0=0,Bank   2=2,Bank 128=128")
        << "the list offers the banks";
    EXPECT_EQ(list->GetIntValue(-1), 0) << "loading announced bank 0";

    // Banks chosen in the panel's menu show in the list, and so does a bank a "Bank" value chose.
    panel->SetMenuRow(Ctl_Soundfont_base::kRowBank);
    panel->OnMenuCommand(0, 34927 + 128);
    EXPECT_EQ(list->GetIntValue(-1), 128);
    panel->OnMenuCommand(0, 34927 + 2);
    EXPECT_EQ(list->GetIntValue(-1), 2);
    // This time the bank comes in through the pin instead of the menu. Going from 2 to 0 makes it
    // a visible change in the list.
    bank->SetValue(CString(u"0"));
    panel->OnPlugEvent(bank, nullptr, Ctl_Soundfont_base::kCodePlugValue);
    EXPECT_EQ(panel->Channels()[0].bank, 0);
    EXPECT_EQ(list->GetIntValue(-1), 0);

    // Unloading shows bank 0 again.
    panel->OnMenuCommand(0, 34927 + 128);
    panel->OnMenuCommand(0, Ctl_Soundfont_base::kCommandUnload);
    EXPECT_EQ(list->GetIntValue(-1), 0);
    EXPECT_EQ(list->GetEnumList(), CString(u"<none>"));
    // The wire refers to pins of both panels, so it goes while both still exist.
    wire.reset();
}

TEST(SoundFontPanel, AFileThatCannotBeReadGivesTheMessageAndNoFont)
{
    auto panel = soundFontPanel<Cosc_sf>(u"Soundfont Oscillator");
    ASSERT_TRUE(panel);
    // The title opens the message, which tells the user which module could not load its font.
    panel->SetTitle(CString(u"Strings"));
    MessageCapture messages;
    const std::string missing = ::testing::TempDir() + "no_such_font.sf2";
    panel->SetValueFromText(-1, CString(missing));
    ASSERT_EQ(messages.count(), 1u);
    EXPECT_EQ(messages.messages()[0].text.ToUtf8(), "Strings: Can't load file: " + missing);
    // The mask 0xF0 keeps the icon bits of the message box type and drops the button bits.
    EXPECT_EQ(messages.messages()[0].type & 0xF0u, unsigned(MB_ICONINFORMATION));
    EXPECT_EQ(panel->Font(), nullptr);
    Canvas canvas(100, 56);
    // Painting has to work with a null font too, as this panel is left with one after the failed
    // load.
    panel->Paint(canvas.dc);
    std::string error;
    EXPECT_TRUE(canvas.bitmap.SavePng(::testing::TempDir() + "soundfont_not_loaded.png", error)) << error;
}

TEST(SoundFontPanel, EmbeddedFontsLoadThroughTheOpenerAndClicksUseTheDialog)
{
    const std::vector<uint8_t> bytes = soundFontPanelFont();
    ApplicationServices services;
    // The opener refers to `bytes`, which is declared before the services and the panels and so
    // outlives them. A name other than "embedded.sf2" gives null, the answer for a file that is
    // not there.
    services.openFileOrEmbedded = [&bytes](CDocOb&, const CString& name,
                                           const CString&) -> std::unique_ptr<CFile>
    {
        if (name != CString(u"embedded.sf2")) return nullptr;
        return std::make_unique<CMemFile>(bytes.data(), uint32_t(bytes.size()));
    };
    services.openSaveFileDialog = [](bool open, const CString& extension, CString& path)
    {
        EXPECT_TRUE(open);
        EXPECT_EQ(extension, CString(u"sf2"));
        path = CString(u"embedded.sf2");
        // The path goes back through the reference, and 1 is the result of a dialog closed with OK
        // (IDOK).
        return 1;
    };
    ScopedApplicationServices scoped(services);
    auto player = soundFontPanel<Ctl_SamplePlay2>(u"Soundfont Player");
    ASSERT_TRUE(player);
    // A click returns the row whose menu is to open, or -1 if there is none. Here -1 goes with a
    // finished action: the dialog's path has already been loaded.
    EXPECT_EQ(player->Click(5, 48), -1) << "[LOAD]";
    ASSERT_NE(player->Font(), nullptr);
    EXPECT_EQ(player->LoadedPath(), CString(u"embedded.sf2"));
    // The switch turns the current channel off; the arrows answer their rows.
    EXPECT_EQ(player->Click(45, 5), -1);
    EXPECT_FALSE(player->Font()->IsChannelEnabled(0));
    // "embedded.sf2" has 12 characters, so channel 1's entry starts at 12. Its last field is now 0
    // for the switch, while bank and preset are kept.
    EXPECT_EQ(player->GetValueText(-1).ToUtf8().substr(12, 11), ",  0   0 0,");
    // The rows are 12 pixels apart, at y 4, 16 and 28; y 40 lies below the last one and answers no
    // row.
    EXPECT_EQ(player->Click(95, 4), Ctl_Soundfont_base::kRowChannel);
    EXPECT_EQ(player->Click(95, 16), Ctl_Soundfont_base::kRowBank);
    EXPECT_EQ(player->Click(95, 28), Ctl_Soundfont_base::kRowPreset);
    EXPECT_EQ(player->Click(95, 40), -1);

    Canvas canvas(100, 56);
    player->Paint(canvas.dc);
    for (int y : {4, 16, 28})
        EXPECT_NE(canvas.at(96, y), RGB(255, 255, 255)) << "the arrow of row y " << y;
    std::string error;
    EXPECT_TRUE(canvas.bitmap.SavePng(::testing::TempDir() + "soundfont_player.png", error)) << error;

    auto osc = soundFontPanel<Cosc_sf>(u"Soundfont Oscillator");
    ASSERT_TRUE(osc);
    osc->SetValueFromText(-1, CString(u"embedded.sf2"));
    ASSERT_NE(osc->Font(), nullptr);
    // The same point that switched the player's channel off must leave the oscillator's channel
    // on, so both the result and the font are checked.
    EXPECT_EQ(osc->Click(45, 5), -1) << "no switch on the oscillator";
    EXPECT_TRUE(osc->Font()->IsChannelEnabled(0));
    EXPECT_EQ(osc->Click(95, 4), -1) << "no channel row";
    Canvas oscCanvas(100, 56);
    osc->Paint(oscCanvas.dc);
    EXPECT_TRUE(oscCanvas.bitmap.SavePng(::testing::TempDir() + "soundfont_oscillator.png", error)) << error;
}

TEST(SoundFontPanel, WithARunningEngineAPresetChoiceChangesWhatTheOscillatorPlays)
{
    SoundFontBuilder b;
    // Constant points make the output level show which sample plays, whatever the pitch. Without a
    // loop, 40000 points easily outlast the 600 or so samples the test runs.
    b.addSample({"Low", constantPoints(40000, 2000), 44100, 69});
    b.addSample({"High", constantPoints(40000, 8000), 44100, 69});
    b.addInstrument("Low", {{sampleId(0)}});
    b.addInstrument("High", {{sampleId(1)}});
    b.addPreset("Low", 0, 0, {{instrumentId(0)}});
    b.addPreset("High", 0, 1, {{instrumentId(1)}});
    const std::vector<uint8_t> bytes = b.bytes();
    const std::string path = ::testing::TempDir() + "panel_engine_font.sf2";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    TestEngine e(64, 44100.0f);
    auto panel = soundFontPanel<Cosc_sf>(u"Soundfont Oscillator"); // goes before the engine
    ASSERT_TRUE(panel);
    auto* osc = e.add<ug_osc_sf>();
    Recorder* left = e.record(osc, ug_osc_sf::PN_LEFT);
    // Module and panel are linked in both directions before the font is loaded, so that the load
    // has a module to hand the font to.
    osc->documentObject = panel.get();
    panel->SetDspObject(osc);
    panel->SetValueFromText(-1, CString(path));
    ASSERT_NE(panel->Font(), nullptr);
    e.master->ServiceMessageQueues();
    TestEngine::setPin(osc, ug_osc_sf::PN_BANK, 0);
    TestEngine::setPin(osc, ug_osc_sf::PN_PATCH, 0);
    SignalSource* gate = e.feed(osc, ug_osc_sf::PN_GATE, 1.0f);
    e.feed(osc, ug_osc_sf::PN_PITCH, 0.5f);
    e.feed(osc, ug_osc_sf::PN_VELOCITY, 0.8f);
    ASSERT_TRUE(e.start());
    auto runTo = [&](ks::SampleTime t)
    {
        // The loop ends once the clock has passed `t`, so sample `t` has been recorded. With
        // blocks of 64, runTo(200) stops at 256. Queues are serviced before each block, so a panel
        // change takes effect in the next one.
        while (e.master->Clock() <= t)
        {
            e.master->ServiceMessageQueues();
            e.master->Process(64);
        }
    };
    runTo(200);
    EXPECT_EQ(osc->font, panel->Font());
    EXPECT_TRUE(osc->IsPlaying());
    EXPECT_NEAR(left->samples[150], steadyLevel(2000), 1e-5);

    // Preset 1 chosen in the menu reaches the engine as code 1 and plays from the next start.
    panel->SetMenuRow(Ctl_Soundfont_base::kRowPreset);
    panel->OnMenuCommand(0, 34927 + 1);
    runTo(300);
    EXPECT_EQ(panel->Font()->GetChannelPreset(0), 1);
    // The gate goes from 1.0 to 0.9 without touching 0, and this change is the new start that
    // picks up preset 1. Sample 550 lies well after it, as the clock stands at 320 here.
    gate->Set(0.9f);
    runTo(600);
    EXPECT_NEAR(left->samples[550], steadyLevel(8000), 1e-5);
}

TEST(SoundFontPanel, TheFontAStoredDesignNamesLoadsWithItAndPlays)
{
    SoundFontBuilder b;
    b.addSample({"Tone", constantPoints(44100, kLevel), 44100, 69});
    b.addInstrument("Tone", {{sampleId(0)}});
    b.addPreset("Tone", 0, 0, {{instrumentId(0)}});
    const std::vector<uint8_t> bytes = b.bytes();
    const std::string path = ::testing::TempDir() + "stored_design_font.sf2";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    // The panel's value reaches its "File Name" plug through the module's text parameter, as the
    // plug-in binds it.
    ks::panel::installSdk2PatchMemoryBinder();
    ks::test::PanelRig rig;
    ks::test::CatalogueModule m = rig.add("Soundfont Oscillator", CString(u"Font"), {{u"Gate", u"5"}});
    rig.builder().forceClass(m.module, "Cosc_sf", 1);
    ks::test::writeSdk2Plug(rig.builder(), m, u"File Name");
    m.module->record = [](CArchive& ar) { ar << RECT{0, 0, 100, 56}; };
    const CString wide(path);
    std::vector<uint8_t> text;
    // The text is stored as UTF-16 with the low byte first, so "A" (0x0041) becomes 41 00. No
    // terminator is added.
    for (char16_t c : wide.str())
        text.push_back(uint8_t(c)), text.push_back(uint8_t(c >> 8));
    rig.bind(m, 1, text);
    rig.record(m.plug(u"Left (mono)"), CString(u"Sound"));
    ASSERT_TRUE(rig.start()) << rig.error;
    auto* panel = dynamic_cast<Cosc_sf*>(rig.module(u"Font"));
    ASSERT_NE(panel, nullptr);
    // The test itself never calls the panel to load; the font is there because starting the design
    // delivered the stored path.
    EXPECT_NE(panel->Font(), nullptr);
    EXPECT_EQ(panel->LoadedPath(), wide);
    rig.run(2048);
    const std::vector<float>& sound = rig.recorder(u"Sound")->samples;
    // back() on an empty vector is undefined, so this check has to stop the test first.
    ASSERT_FALSE(sound.empty());
    EXPECT_NEAR(sound.back(), steadyLevel(kLevel), 1e-4f);
}
