// The self-drawn panel controls of an exported plug-in as a user meets them in the command-line host's
// editor: a right click on the envelope editor or on a SoundFont panel opens the control's own entries
// above the panel's, the entries chosen change what the module plays, and the envelope editor keeps its
// background while the keyboard beside it is played.

#include "X11Kit.h"

#include "../shell/KshostPluginKit.h"
#include "gui/SkinPng.h"
#include "support/CatalogueDesign.h"
#include "support/DesignBuilderExtras.h"
#include "support/DesignBuilderPatch.h"
#include "support/SoundFontBuilder.h"

#include "document/ClassRegistrations.h"
#include "engine/UPlug.h"
#include "platform/sys/WavFile.h"

#include <algorithm>
#include <cmath>
#include <functional>

using namespace ks;
using namespace ks::test;

namespace
{
// The panel: the drawn control at (10, 60) (its window takes the module's preferred size), the
// keyboard below it.
const CRect kSelfDrawnControlRect(10, 60, 310, 160);
const CRect kSelfDrawnKeysRect(10, 180, 310, 220);
const CRect kSelfDrawnMonitorRect(150, 50, 310, 150);
constexpr int kSelfDrawnLeft = 10, kSelfDrawnTop = 60;

/// The module a design draws on its panel, with the plug its gate drives and the plug it sounds on.
struct SelfDrawnModule
{
    CatalogueModule module;
    const char* documentClass;
    const char16_t* gatePin;
    const char16_t* outputPin;
    /// Not empty: the module's private text parameter (its second parameter record) holds it in every
    /// program.
    std::u16string text;
};

/// Exported as "Drawn.so": in the main container "Synth", which keeps programs, a "Slider" "Gate" (not
/// on the panel; the host's parameter 0, 0 to 10 V, stored at `gateVolts`) drives the gate of the module
/// `make` places, drawn on the panel, whose output is the audio output "Out"; a "KeyBoard" "Keys" is drawn
/// below it.
std::string selfDrawnPlugin(const TempFolder& folder,
                            const std::function<SelfDrawnModule(DesignBuilder&)>& make,
                            float gateVolts = 0.0f)
{
    registerDocumentSide();
    DesignBuilder b(112700);
    auto [containerInfo, containerSpare, ioInfo, ioSpare] = boundaryInfos(b);
    CatalogueModule gate = catalogueModule(b, "Slider", u"Gate");
    SelfDrawnModule drawn = make(b);
    writeAsPanelControl(b, drawn.module.module, drawn.documentClass, kSelfDrawnControlRect);
    CatalogueModule keys = catalogueModule(b, "KeyBoard", u"Keys");
    writeAsPanelControl(b, keys.module, "Ctl_Keyboard2", kSelfDrawnKeysRect);
    CatalogueModule monitor = catalogueModule(b, "MIDI Monitor", u"Monitor");
    writeAsPanelControl(b, monitor.module, "Ctl_tty", kSelfDrawnMonitorRect);
    IoPair out = ioPair(b, containerSpare, ioSpare, u"Out", DT_FSAMPLE, 1);
    DesignBuilder::Node* io = b.module(ioInfo, u"IO Mod", {out.inner});
    PatchManagerSpec patches;
    patches.parameters.push_back(voltsParameter(gate.module, u"Gate", gateVolts, 3001));
    if (!drawn.text.empty())
    {
        PatchParameterSpec t;
        t.typeId = 1;
        t.handle = 3002;
        t.name = u"File Name";
        // Private, as the editor keeps it: not one of the host's parameters, so the gate stays the
        // host's parameter 0.
        t.isPrivate = true;
        t.ownerModule = drawn.module.module;
        std::vector<uint8_t> bytes;
        for (char16_t c : drawn.text)
            bytes.push_back(uint8_t(c)), bytes.push_back(uint8_t(c >> 8));
        t.values = oneVoice({bytes});
        patches.parameters.push_back(t);
    }
    DesignBuilder::Node* main =
        containerWithPatchManager(b, containerInfo, u"Synth", {out.outer},
                                  {io, gate.module, drawn.module.module, keys.module, monitor.module,
                                   b.line(gate.plug(u"Signal Out"), drawn.module.plug(drawn.gatePin)),
                                   b.line(keys.plug(u"MIDI Out"), monitor.plug(u"MIDI In")),
                                   b.line(drawn.module.plug(drawn.outputPin), out.inner)},
                                  patchManager(b, patches));
    DesignBuilder::Node* root = b.container(containerInfo, u"Root", {}, {main});
    int32_t handle = 2001;
    for (DesignBuilder::Node* n :
         {root, main, io, gate.module, drawn.module.module, keys.module, monitor.module})
        n->handle = handle++;
    DesignHeaderSpec header;
    header.flags = 0;
    header.panelWidth = 320;
    header.panelHeight = 240;
    return shelltest::exportDesignTo(
        folder, "Drawn",
        b.writeDesign(root, {containerInfo, ioInfo, gate.info, drawn.module.info, keys.info, monitor.info},
                      header));
}

SelfDrawnModule selfDrawnEnvelope(DesignBuilder& b)
{
    return {catalogueModule(b, "Multistage Env", u"Envelope", {{u"Gate", u"0"}}),
            "Ctl_Env_Edit",
            u"Gate",
            u"Signal Out",
            {}};
}

/// A "Soundfont Oscillator" drawn on the panel, playing "tone.sf2" beside the library: bank 0, preset 0,
/// one constant sample of ten seconds at its root key, so the default pitch (5 V, A 440) plays it as
/// written.
SelfDrawnModule selfDrawnSoundFont(DesignBuilder& b)
{
    CatalogueModule font = catalogueModule(b, "Soundfont Oscillator", u"Font");
    writeSdk2Plug(b, font, u"File Name");
    return {font, "Cosc_sf", u"Gate", u"Left (mono)", u"tone.sf2"};
}

void writeSelfDrawnFont(const TempFolder& folder)
{
    SoundFontBuilder font;
    font.addSample({"Tone", std::vector<int16_t>(441000, 16000), 44100, 69});
    font.addInstrument("Tone", {{sampleId(0)}});
    font.addPreset("Tone", 0, 0, {{instrumentId(0)}});
    writeBytes(folder.file("tone.sf2"), font.bytes());
}

// ---- Screenshots --------------------------------------------------------------------------------

gui::SkinPixels selfDrawnShot(const TempFolder& folder, const std::string& name)
{
    gui::SkinPixels shot;
    EXPECT_TRUE(ReadPngFile(folder.file(name), shot, false)) << name;
    return shot;
}

uint32_t selfDrawnPixel(const gui::SkinPixels& image, int x, int y)
{
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return 0xFF000000u;
    return image.colour[size_t(y) * size_t(image.width) + size_t(x)] & 0xFFFFFFu;
}

/// An entry of a popup menu as a screenshot shows it.
struct ShownMenuEntry
{
    int centreY = 0;
    bool checked = false;
    bool separatorBefore = false;
    int inkWidth = 0;
};

/// The entries of the popup menu whose top-left corner is at (left, top) in `shot`, read from its
/// pixels: inside the menu's two-pixel frame the face colour; a separator is a line that starts left
/// of where texts start; a check mark sits left of the texts; a text is a band of rows with ink.
std::vector<ShownMenuEntry> selfDrawnMenuAt(const gui::SkinPixels& shot, int left, int top)
{
    const uint32_t face = selfDrawnPixel(shot, left + 3, top + 3);
    int right = left + 3;
    while (selfDrawnPixel(shot, right, top + 2) == face)
        ++right;
    std::vector<ShownMenuEntry> entries;
    bool inText = false, separator = false;
    int bandTop = 0, inkLeft = right, inkRight = 0;
    for (int y = top + 2; selfDrawnPixel(shot, left + 3, y) == face; ++y)
    {
        bool ink = false, check = false;
        for (int x = left + 22; x < right; ++x)
            if (selfDrawnPixel(shot, x, y) != face)
            {
                ink = true;
                inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
            }
        for (int x = left + 8; x < left + 18; ++x)
            check = check || selfDrawnPixel(shot, x, y) != face;
        const bool line = selfDrawnPixel(shot, left + 5, y) != face;
        if (line && !inText)
        {
            separator = true;
            inkLeft = right, inkRight = 0;
            continue;
        }
        if (ink && !inText)
        {
            inText = true;
            bandTop = y;
            entries.push_back(ShownMenuEntry{y, false, separator, 0});
            separator = false;
        }
        if (inText)
        {
            entries.back().checked = entries.back().checked || check;
            if (!ink)
            {
                inText = false;
                entries.back().centreY = (bandTop + y - 1) / 2;
                entries.back().inkWidth = inkRight - inkLeft + 1;
                inkLeft = right, inkRight = 0;
            }
        }
    }
    return entries;
}

/// "text", "text checked", "separator" for each shown entry, in order.
std::vector<std::string> selfDrawnMenuShape(const std::vector<ShownMenuEntry>& entries)
{
    std::vector<std::string> shape;
    for (const ShownMenuEntry& e : entries)
    {
        if (e.separatorBefore) shape.push_back("separator");
        shape.push_back(e.checked ? "text checked" : "text");
    }
    return shape;
}

/// Frames enough for any script of these tests however slow the machine: a script whose audio is
/// judged ends with "stop", and the run is as long as what it played.
constexpr int kSelfDrawnLongRun = 44100 * 120;

ToolRun selfDrawnEditor(const TempFolder& folder, const std::string& library, const std::string& script,
                        int frames)
{
    writeText(folder.file("gui.txt"), script);
    return runPluginTool(std::string(KS_KSHOST_PATH) + " editor --frames " + std::to_string(frames) +
                         " --gui " + quoted(folder.file("gui.txt")) + " --out " +
                         quoted(folder.file("out.wav")) + " " + quoted(library));
}

WavAudio selfDrawnOutput(const TempFolder& folder)
{
    WavAudio audio;
    std::string error;
    EXPECT_TRUE(readWavFile(folder.file("out.wav"), audio, error)) << error;
    return audio;
}

/// The first frame from which the output is not 0, or the frame count.
size_t selfDrawnFirstSound(const WavAudio& audio, size_t from = 0)
{
    for (size_t i = from; i < audio.frames(); ++i)
        if (audio.samples[i * audio.channels] != 0.0f) return i;
    return audio.frames();
}

std::string selfDrawnPoint(int x, int y)
{
    return std::to_string(kSelfDrawnLeft + x) + " " + std::to_string(kSelfDrawnTop + y);
}
} // namespace

// The editor's window is 100 x 50 (its preferred size), 3 s wide: the default shape's points (0.1 s,
// 1.0), (0.4 s, 0.8, the sustain point) and (1.0 s, 0) lie at (3, 0), (13, 5) and (33, 25).
TEST_F(X11Test, SelfDrawnEnvelopeMenuInsertsASegmentThatThePluginPlays)
{
    TempFolder folder;
    const std::string library = selfDrawnPlugin(folder, selfDrawnEnvelope);

    // The right click on the sustain point: its three entries, then the panel's "About...".
    const std::string menuShot = folder.file("menu.png");
    ToolRun run = selfDrawnEditor(folder, library,
                                  "wait 200\nclick " + selfDrawnPoint(13, 5) + " 3\nwait 100\npng " +
                                      menuShot + "\nkey Escape\nwait 50\n",
                                  4410);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<ShownMenuEntry> shown =
        selfDrawnMenuAt(selfDrawnShot(folder, "menu.png"), kSelfDrawnLeft + 13, kSelfDrawnTop + 5);
    ASSERT_EQ(selfDrawnMenuShape(shown),
              (std::vector<std::string>{"text", "text", "text checked", "separator", "text"}))
        << "Del Segment, Ins Segment, Sustain Seg (the sustain point), About...";
    // Rows of the menu from the point clicked, for the menus opened below at other points.
    const int insRow = shown[1].centreY - (kSelfDrawnTop + 5),
              sustainRow = shown[2].centreY - (kSelfDrawnTop + 5);

    // "Ins Segment" on the sustain point puts (0.25 s, 0.9) before it, at (8, 2); a right click there
    // chooses it and "Sustain Seg" makes it the sustain point. Then the gate opens: the envelope rises to
    // 1.0 at 0.1 s and holds the new point's 0.9 from 0.25 s (0.8 before the edit).
    run = selfDrawnEditor(folder, library,
                          "wait 200\nclick " + selfDrawnPoint(13, 5) + " 3\nwait 100\nclick " +
                              selfDrawnPoint(13 + 40, 5 + insRow) + "\nwait 100\nclick " +
                              selfDrawnPoint(10, 5) + " 3\nwait 100\npng " + folder.file("second.png") +
                              "\nclick " + selfDrawnPoint(10 + 40, 5 + sustainRow) +
                              "\nwait 100\nparam 0 0.5\nwait 1200\nstop\n",
                          kSelfDrawnLongRun);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<ShownMenuEntry> second =
        selfDrawnMenuAt(selfDrawnShot(folder, "second.png"), kSelfDrawnLeft + 10, kSelfDrawnTop + 5);
    EXPECT_EQ(selfDrawnMenuShape(second),
              (std::vector<std::string>{"text", "text", "text", "separator", "text"}))
        << "the new point is selected and is not the sustain point";
    const WavAudio audio = selfDrawnOutput(folder);
    const size_t start = selfDrawnFirstSound(audio);
    ASSERT_LT(start + 44100 / 2, audio.frames()) << run.output;
    const auto at = [&](double seconds)
    { return audio.samples[(start + size_t(seconds * 44100)) * audio.channels]; };
    EXPECT_NEAR(at(0.1), 1.0f, 0.01f) << "the first point";
    EXPECT_NEAR(at(0.25), 0.9f, 0.01f) << "the new point";
    EXPECT_NEAR(at(0.45), 0.9f, 1e-4f) << "held at the new sustain point";
    EXPECT_NEAR(audio.samples[(audio.frames() - 1) * audio.channels], 0.9f, 1e-4f);
}

TEST_F(X11Test, SelfDrawnEnvelopeKeepsItsBackgroundWhenTheKeyboardIsPlayed)
{
    TempFolder folder;
    const std::string library = selfDrawnPlugin(folder, selfDrawnEnvelope);
    // The envelope clicked (it takes the focus), a menu opened over it and closed, then a key of the
    // keyboard held and released: the parent repaints around and over the envelope's window.
    const ToolRun run = selfDrawnEditor(
        folder, library,
        "wait 200\nclick " + selfDrawnPoint(70, 40) + "\nwait 100\npng " + folder.file("before.png") +
            "\nclick 60 20 3\nwait 100\nkey Escape\nwait 100\nmove 40 " +
            std::to_string(kSelfDrawnKeysRect.bottom - 5) + "\ndown 1\nwait 300\nup 1\nwait 300\npng " +
            folder.file("after.png") + "\n",
        4410);
    ASSERT_EQ(run.status, 0) << run.output;
    const gui::SkinPixels before = selfDrawnShot(folder, "before.png"),
                          after = selfDrawnShot(folder, "after.png");
    ASSERT_EQ(before.colour.size(), after.colour.size());
    EXPECT_EQ(selfDrawnPixel(before, kSelfDrawnLeft + 70, kSelfDrawnTop + 40), 0x000000u)
        << "the window's own black background";
    for (int y = kSelfDrawnTop; y < kSelfDrawnTop + 50; ++y)
        for (int x = kSelfDrawnLeft; x < kSelfDrawnLeft + 100; ++x)
            ASSERT_EQ(selfDrawnPixel(after, x, y), selfDrawnPixel(before, x, y)) << x << "," << y;
}

// The SoundFont panel's window is 100 x 56: a right click on it offers "Unload Soundfont", then the
// panel's "About...". The gate is open from the start, so the font plays at once; unloading it silences
// the oscillator and the next note (the gate closed and opened again) stays silent. Without the
// unloading the sound goes on.
TEST_F(X11Test, SelfDrawnSoundFontMenuUnloadsTheFontAndTheNextNoteIsSilent)
{
    for (const bool unload : {true, false})
    {
        SCOPED_TRACE(unload ? "unloaded" : "kept");
        TempFolder folder;
        writeSelfDrawnFont(folder);
        const std::string library = selfDrawnPlugin(folder, selfDrawnSoundFont, 5.0f);
        // The menu of a right click at (50, 20) of the window; its first entry's middle lies 11 pixels
        // down (checked on the screenshot below).
        constexpr int kFirstRow = 11;
        const std::string choice =
            unload ? "click " + selfDrawnPoint(50 + 40, 20 + kFirstRow) + "\n" : "key Escape\n";
        const ToolRun run = selfDrawnEditor(
            folder, library,
            "wait 300\nclick " + selfDrawnPoint(50, 20) + " 3\nwait 100\npng " + folder.file("menu.png") +
                "\n" + choice + "wait 100\nparam 0 0\nwait 100\nparam 0 0.5\nwait 600\nstop\n",
            kSelfDrawnLongRun);
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<ShownMenuEntry> shown =
            selfDrawnMenuAt(selfDrawnShot(folder, "menu.png"), kSelfDrawnLeft + 50, kSelfDrawnTop + 20);
        ASSERT_EQ(selfDrawnMenuShape(shown), (std::vector<std::string>{"text", "separator", "text"}))
            << "Unload Soundfont, About...";
        EXPECT_EQ(shown[0].centreY - (kSelfDrawnTop + 20), kFirstRow);

        const WavAudio audio = selfDrawnOutput(folder);
        ASSERT_EQ(selfDrawnFirstSound(audio), 0u) << "the font plays from the start" << run.output;
        // The last 0.3 s lie within the next note.
        bool soundAtTheEnd = false;
        for (size_t i = audio.frames() - 44100 * 3 / 10; i < audio.frames(); ++i)
            soundAtTheEnd = soundAtTheEnd || audio.samples[i * audio.channels] != 0.0f;
        EXPECT_EQ(soundAtTheEnd, !unload) << run.output;
    }
}
