// The self-drawing controls of a loaded design with its engine running: keyboard clicks come out of
// "KeyBoard" as notes and reach a "MIDI Monitor" console, a tone's spectrum reaches the display, and an
// envelope edit reaches the "Multistage Env" module.
#include "support/PanelRig.h"

#include "modules/audio/ug_envelope_ms.h"
#include "panel/Ctl_Env_Edit.h"
#include "panel/Ctl_FreqAn.h"
#include "panel/Ctl_Keyboard.h"
#include "panel/Ctl_tty.h"
#include "platform/afx/CArchive.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using namespace ks::test;

/// Module `id` of the catalogue, stored as `documentClass` with its panel rectangle.
CatalogueModule selfDrawn(PanelRig& rig, const char* id, const char16_t* title, const char* documentClass,
                          const std::map<std::u16string, CString>& values = {})
{
    CatalogueModule m = rig.add(id, CString(title), values);
    rig.builder().forceClass(m.module, documentClass, 1);
    m.module->record = [](CArchive& ar) { ar << RECT{0, 0, 200, 100}; };
    return m;
}

bool selfDrawnShows(const Ctl_tty& console, const char* text)
{
    return std::any_of(console.Lines().begin(), console.Lines().end(),
                       [&](const CString& line) { return line.ToUtf8().find(text) != std::string::npos; });
}
} // namespace

TEST(SelfDrawnControlsRunning, KeyboardNotesReachTheConsoleAndTheToneItsBin)
{
    PanelRig rig;
    CatalogueModule keys = selfDrawn(rig, "KeyBoard", u"Keys", "Ctl_Keyboard2");
    CatalogueModule monitor = selfDrawn(rig, "MIDI Monitor", u"Console", "Ctl_tty");
    rig.wire(keys.plug(u"MIDI Out"), monitor.plug(u"MIDI In"));
    CatalogueModule tone = rig.add("1 KHz Tone", u"Tone");
    CatalogueModule analyser =
        selfDrawn(rig, "Freq Analyser", u"Analyser", "Ctl_FreqAn", {{u"Freq Scale", u"0"}});
    rig.wire(tone.plug(u"Signal Out"), analyser.plug(u"Signal in"));
    ASSERT_TRUE(rig.start()) << rig.error;

    auto* keyboard = dynamic_cast<Ctl_Keyboard2*>(rig.module(u"Keys"));
    auto* console = dynamic_cast<Ctl_tty*>(rig.module(u"Console"));
    auto* display = dynamic_cast<Ctl_FreqAn*>(rig.module(u"Analyser"));
    ASSERT_TRUE(keyboard && console && display);
    rig.run(256);

    // A click on the D of the first octave (window 500 wide) sounds and releases note 38.
    keyboard->Press(CSize(500, 20), 20, 15);
    rig.run(128);
    EXPECT_TRUE(selfDrawnShows(*console, "Note On  ( 38, 90)"));
    EXPECT_FALSE(selfDrawnShows(*console, "Note Off"));
    keyboard->Release();
    rig.run(128);
    EXPECT_TRUE(selfDrawnShows(*console, "Note Off ( 38, 64)"));

    // 1 kHz at 44.1 kHz lies in bin 23 of 1024 samples: the display shows what its refreshes copied.
    rig.run(4096);
    const auto peak = std::max_element(display->shownBins.begin(), display->shownBins.end());
    EXPECT_EQ(peak - display->shownBins.begin(), 23);
    EXPECT_GT(*peak, -40.0f);
}

// The editor's command on its own; the right click that chooses it in the exported plug-in is
// tests/x11/SelfDrawnEditorTest.cpp.
TEST(SelfDrawnControlsRunning, AnEnvelopeEditReachesItsModule)
{
    PanelRig rig;
    selfDrawn(rig, "Multistage Env", u"Envelope", "Ctl_Env_Edit");
    ASSERT_TRUE(rig.start()) << rig.error;
    auto* editor = dynamic_cast<Ctl_Env_Edit*>(rig.module(u"Envelope"));
    auto* env = dynamic_cast<ug_envelope_ms*>(rig.dsp(u"Envelope"));
    ASSERT_TRUE(editor && env);
    rig.run(64);
    ASSERT_NE(env->HeldVersion(), nullptr);
    EXPECT_EQ(env->SustainSegment(), 1) << "the default shape";

    editor->OnMenuCommand(0, Ctl_Env_Edit::kCommandInsert); // before the first point
    rig.run(64);
    const ks::ug_env_seg_pointer* held = env->HeldVersion();
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->records.size(), 5u);
    EXPECT_FLOAT_EQ(held->records[0].level, 0.5f);
    EXPECT_EQ(env->SustainSegment(), 2);
    EXPECT_EQ(editor->GetValueText(-1),
              CString(u"(0.050000,0.500000)(0.100000,1.000000)S(0.400000,0.800000)(1.000000,0.000000)"));
}

TEST(SelfDrawnControlsRunning, AnEnvelopeWithAPatchParameterKeepsItsTextThere)
{
    PanelRig rig;
    CatalogueModule m = selfDrawn(rig, "Multistage Env", u"Envelope", "Ctl_Env_Edit");
    std::vector<uint8_t> text;
    for (char16_t c : std::u16string_view(u"S(0.2,0.5)(0.6,0.0)"))
    {
        text.push_back(uint8_t(c));
        text.push_back(uint8_t(c >> 8));
    }
    rig.bind(m, 1, text);
    ASSERT_TRUE(rig.start()) << rig.error;
    auto* editor = dynamic_cast<Ctl_Env_Edit*>(rig.module(u"Envelope"));
    auto* env = dynamic_cast<ug_envelope_ms*>(rig.dsp(u"Envelope"));
    ASSERT_TRUE(editor && env);
    ASSERT_EQ(editor->Points().size(), 2u) << "the text loaded with the design";
    rig.run(64);
    ASSERT_NE(env->HeldVersion(), nullptr);
    EXPECT_EQ(env->HeldVersion()->records.size(), 3u);

    editor->OnMenuCommand(0, Ctl_Env_Edit::kCommandSustain); // the first point's sustain off
    EXPECT_EQ(rig.parameter(u"Envelope")->GetValueText(), CString(u"(0.200000,0.500000)(0.600000,0.000000)"));
}

TEST(SelfDrawnControlsRunning, AnEmptyPatchParameterTakesTheDefaultShape)
{
    PanelRig rig;
    rig.bind(selfDrawn(rig, "Multistage Env", u"Envelope", "Ctl_Env_Edit"), 1, {});
    ASSERT_TRUE(rig.start()) << rig.error;
    auto* editor = dynamic_cast<Ctl_Env_Edit*>(rig.module(u"Envelope"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Points().size(), 3u);
    EXPECT_EQ(rig.parameter(u"Envelope")->GetValueText(), CString(u"(0.1,1.0)S(0.4,0.8)(1.0,0.0)"));
}
