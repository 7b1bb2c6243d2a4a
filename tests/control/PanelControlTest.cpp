// "Comparator", and the DSP sides of "List Entry", "Slider" and "Text Entry" on the test engine: the
// panel's value arrives as a value event on "patchValue", as the patch-parameter binding sends it.

#include "ControlTestKit.h"
#include "PanelControlKit.h"
#include "modules/control/ug_combobox.h"
#include "modules/control/ug_comparator.h"
#include "modules/control/ug_slider.h"
#include "modules/control/ug_text_entry.h"

#include <optional>
#include <string>

namespace ks::test
{
namespace
{
// Spans eight blocks of 128 samples, so the latest scripted change, at time 100, is followed by a
// long steady stretch in which a wrong later switch would show.
constexpr SampleTime kComparatorRun = 1024;

// One row of the comparator table. The scripts and the expected levels hold signal values, where
// 0.1 is 1 V, while `high` and `low` are in volts: the default pair 5.0 and -5.0 therefore appears
// in `output` as 0.5 and -0.5. Each expected level is paired with the sample time from which it
// holds.
struct ComparatorCase
{
    const char* name;
    std::optional<Script> a, b; // none: unconnected (8 V)
    double high = 5.0, low = -5.0;
    Levels output;
};

TEST(Comparator, OutputFollowsTheComparison)
{
    // Builds eight streaming points at samples 0 to 7. ramp(0.0f, 0.1f) gives 0.3 at sample 3 and
    // 0.4 at sample 4, so it passes a level of 0.35 exactly at sample 4, which is where the
    // expected outputs switch. A step of zero gives an input that streams without moving.
    const auto ramp = [](float from, float step)
    {
        Script s;
        for (int t = 0; t < 8; ++t)
            s.push_back({SampleTime(t), from + step * float(t), true});
        return s;
    };
    const ComparatorCase cases[] = {
        {"unconnected inputs are equal: the low value", {}, {}, 5.0, -5.0, {{0, -0.5f}}},
        {"A above B, 10 V and 0 V", Script{{0, 0.5f}}, Script{{0, 0.2f}}, 10.0, 0.0, {{0, 1.0f}}},
        {"A below B, 10 V and 0 V", Script{{0, 0.2f}}, Script{{0, 0.5f}}, 10.0, 0.0, {{0, 0.0f}}},
        {"equal inputs give the low value", Script{{0, 0.3f}}, Script{{0, 0.3f}}, 10.0, 0.0, {{0, 0.0f}}},
        {"static inputs changing",
         Script{{0, 0.1f}, {100, 0.4f}},
         Script{{0, 0.3f}},
         5.0,
         -5.0,
         {{0, -0.5f}, {100, 0.5f}}},
        {"A streams past a static B",
         ramp(0.0f, 0.1f),
         Script{{0, 0.35f}},
         5.0,
         -5.0,
         {{0, -0.5f}, {4, 0.5f}}},
        {"B streams past a static A",
         Script{{0, 0.35f}},
         ramp(0.0f, 0.1f),
         5.0,
         -5.0,
         {{0, 0.5f}, {4, -0.5f}}},
        {"both stream and cross", ramp(0.0f, 0.1f), ramp(0.35f, 0.0f), 5.0, -5.0, {{0, -0.5f}, {4, 0.5f}}},
    };
    for (const ComparatorCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestEngine e(128, 44100.0f);
        auto* m = e.add<ug_comparator>();
        // An unconnected input holds its default, 8 V.
        scripted(e, m, ug_comparator::PN_INPUT_A, c.a.value_or(Script{{0, 0.8f}}));
        scripted(e, m, ug_comparator::PN_INPUT_B, c.b.value_or(Script{{0, 0.8f}}));
        // Both limits are queued before the engine starts, so the first output sample already uses
        // them; the 10 V and 0 V rows expect their levels from time 0.
        setDoublePin(m, ug_comparator::PN_HI_VALUE, c.high);
        setDoublePin(m, ug_comparator::PN_LO_VALUE, c.low);
        Recorder* out = e.record(m, ug_comparator::PN_OUTPUT);
        ASSERT_TRUE(e.start());
        e.run(int(kComparatorRun));
        expectLevels(out->samples, c.output);
    }
}

// A is above B throughout, so the output is at the high value: 0.5 for the default 5 V. Changing
// that value has to wake a sleeping module although neither input moves.
TEST(Comparator, NewHighValueUnderStaticInputsIsWrittenThenTheModuleSleeps)
{
    TestEngine e(128, 44100.0f);
    auto* m = e.add<ug_comparator>();
    scripted(e, m, ug_comparator::PN_INPUT_A, {{0, 0.5f}});
    scripted(e, m, ug_comparator::PN_INPUT_B, {{0, 0.1f}});
    Recorder* out = e.record(m, ug_comparator::PN_OUTPUT);
    ASSERT_TRUE(e.start());
    e.run(512);
    EXPECT_TRUE(m->IsProcessFunction(&ug_base::ProcessIdle)) << "asleep under static inputs";
    // Read before the pin is set, because setDoublePin stamps its event with this same clock; the
    // new level is then expected from exactly this sample.
    const SampleTime at = e.master->Clock();
    setDoublePin(m, ug_comparator::PN_HI_VALUE, 8.0);
    e.run(512);
    expectLevels(out->samples, {{0, 0.5f}, {at, 0.8f}});
    EXPECT_TRUE(m->IsProcessFunction(&ug_base::ProcessIdle)) << "asleep again one sub-block later";
}

TEST(ListEntry, EveryPatchValueSendsTheChoice)
{
    TestEngine e(128, 44100.0f);
    auto* list = e.add<ug_combobox>();
    ValueProbe* choice = probeValues(e, list, ug_combobox::PN_CHOICE, DT_ENUM);
    ASSERT_TRUE(e.start());
    e.run(128);
    // Values that arrive during start-up are not what is tested, so the checks count from here.
    const size_t before = choice->received.size();
    // The repeated 2 shows that equal values are not filtered out. Running a block after each one
    // gives every value an event of its own.
    for (int32_t v : {2, 2, 0})
    {
        TestEngine::setPin(list, ug_combobox::PN_PATCH_VALUE, v);
        e.run(128);
    }
    TestEngine::setPin(list, ug_combobox::PN_APPEARANCE, 3);
    TestEngine::setPin(list, ug_combobox::PN_SHOW_TITLE, 0);
    e.run(128);
    ASSERT_EQ(choice->received.size(), before + 3)
        << "unchanged values too; appearance and title send nothing";
    EXPECT_EQ(choice->received[before].number, 2.0f);
    EXPECT_EQ(choice->received[before + 1].number, 2.0f);
    EXPECT_EQ(choice->received[before + 2].number, 0.0f);
    EXPECT_EQ(list->Choice(), 0);
}

// Sends a repeat, an empty text and one with a comma and an equals sign: none may be dropped, and
// the last must come through unsplit.
TEST(TextEntry, ForwardsEveryTextTheEmptyOneToo)
{
    TestEngine e(128, 44100.0f);
    auto* text = e.add<ug_text_entry>();
    ValueProbe* out = probeValues(e, text, ug_text_entry::PN_TEXT_OUT, DT_TEXT);
    ASSERT_TRUE(e.start());
    e.run(128);
    const size_t before = out->received.size();
    for (const char16_t* t : {u"hello", u"hello", u"", u"x, y = z"})
    {
        TestEngine::setTextPin(text, ug_text_entry::PN_PATCH_VALUE, CString(t));
        e.run(128);
    }
    ASSERT_EQ(out->received.size(), before + 4);
    EXPECT_EQ(out->received[before].text, CString(u"hello"));
    EXPECT_EQ(out->received[before + 1].text, CString(u"hello"));
    EXPECT_EQ(out->received[before + 2].text, CString());
    EXPECT_EQ(out->received[before + 3].text, CString(u"x, y = z"));
}

TEST(PanelControls, PanelSidePinsKeepTheirValuesPerModule)
{
    // Pins whose values belong to the panel side ("Show Readout", "Channel", "Appearance" of a list)
    // are stored per plug: a value for one module leaves every other module's alone.
    TestEngine e(128, 44100.0f);
    auto* a = e.add<ug_slider>();
    auto* b = e.add<ug_slider>();
    auto* list = e.add<ug_combobox>();
    ASSERT_TRUE(e.start());
    e.run(128);
    // The untouched slider gives the reference values, taken before the other modules are changed.
    // New values are derived from them, so they are sure to differ whatever the defaults are.
    const bool readout = *b->plugs[ug_slider::PN_SHOW_READOUT]->Storage<bool>();
    const int16_t channel = *b->plugs[ug_control::PN_CHANNEL]->Storage<int16_t>();
    TestEngine::setPin(a, ug_slider::PN_SHOW_READOUT, !readout);
    TestEngine::setPin(a, ug_control::PN_CHANNEL, channel + 5);
    TestEngine::setPin(list, ug_combobox::PN_APPEARANCE, 3);
    e.run(128);
    EXPECT_EQ(*a->plugs[ug_slider::PN_SHOW_READOUT]->Storage<bool>(), !readout);
    EXPECT_EQ(*b->plugs[ug_slider::PN_SHOW_READOUT]->Storage<bool>(), readout);
    EXPECT_EQ(*a->plugs[ug_control::PN_CHANNEL]->Storage<int16_t>(), channel + 5);
    EXPECT_EQ(*b->plugs[ug_control::PN_CHANNEL]->Storage<int16_t>(), channel);
    EXPECT_EQ(*list->plugs[ug_control::PN_CHANNEL]->Storage<int16_t>(), channel);
    EXPECT_EQ(*list->plugs[ug_combobox::PN_APPEARANCE]->Storage<int16_t>(), 3);
    // Compares the two storage addresses, not the flags they hold: two modules of different types
    // must not share one variable.
    EXPECT_NE(b->plugs[ug_slider::PN_SHOW_TITLE]->Storage<bool>(),
              list->plugs[ug_combobox::PN_SHOW_TITLE]->Storage<bool>());
}

// The recorded output starts at time 0, so `changedAt` serves directly as an index into `out`.
struct SliderRun
{
    std::vector<float> out;
    SampleTime changedAt = 0;
};

// Loads 7.5 V at time 0 and changes it to 2.5 V once the output has settled, returning the whole
// recording.
SliderRun slide(float sampleRate, int32_t appearance)
{
    TestEngine e(128, sampleRate);
    auto* slider = e.add<ug_slider>();
    TestEngine::setPin(slider, ug_slider::PN_APPEARANCE, appearance);
    Recorder* out = e.record(slider, ug_slider::PN_SIGNAL_OUT);
    setFloatPin(slider, ug_slider::PN_PATCH_VALUE, 7.5f, 0);
    // EXPECT_TRUE is used because the ASSERT macros can only stand in functions that return void.
    EXPECT_TRUE(e.start());
    e.run(1024);
    SliderRun r;
    // Ten samples past a block boundary, at 1034, so the glide must start at the event's own time
    // and not with the block.
    r.changedAt = e.master->Clock() + 10;
    setFloatPin(slider, ug_slider::PN_PATCH_VALUE, 2.5f, r.changedAt);
    e.run(4096);
    r.out = out->samples;
    return r;
}

// The long glide takes a thirty-second of a second: 44100 / 32 gives 1378 samples and 48000 / 32
// gives 1500. Four of the button appearances take 4 samples instead, while the small toggle button
// glides like a slider.
TEST(Slider, LoadedValueJumpsLaterOnesGlide)
{
    struct Case
    {
        const char* name;
        float sampleRate;
        int32_t appearance;
        SampleTime ramp;
    } cases[] = {
        {"vertical slider at 44.1 kHz", 44100.0f, 1, 1378},
        {"knob at 48 kHz", 48000.0f, 3, 1500},
        {"None", 44100.0f, -1, 1378},
        {"an appearance outside the list glides as the default", 44100.0f, 42, 1378},
        {"Button", 44100.0f, 4, 4},
        {"Button (toggle)", 44100.0f, 5, 4},
        {"Plain Button", 44100.0f, 6, 4},
        {"Small Button", 44100.0f, 8, 4},
        {"Small Button (Toggle) glides", 44100.0f, 9, 1378},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const SliderRun r = slide(c.sampleRate, c.appearance);
        EXPECT_EQ(r.out[0], 0.75f) << "the value at time 0 does not glide";
        const auto at = size_t(r.changedAt);
        EXPECT_EQ(r.out[at - 1], 0.75f);
        // The sample at the change already carries the first step, so the last step falls on at +
        // ramp - 1. One sample earlier the output must still lie strictly between the two levels;
        // at 44.1 kHz that is sample 2410, with the end at 2411.
        EXPECT_LT(r.out[at + size_t(c.ramp) - 2], 0.75f);
        EXPECT_GT(r.out[at + size_t(c.ramp) - 2], 0.25f) << "still gliding";
        EXPECT_FLOAT_EQ(r.out[at + size_t(c.ramp) - 1], 0.25f) << "ends " << c.ramp << " samples on";
        // A 4-sample ramp is over before the samples compared here, so only long glides are tested
        // for equal steps. For 1378 samples each step is -0.5 / 1378, about -0.00036.
        if (c.ramp > 4)
        {
            // Linear: equal steps.
            const float step = r.out[at + 10] - r.out[at + 9];
            EXPECT_NEAR(r.out[at + 500] - r.out[at + 499], step, 1e-6f);
            EXPECT_NEAR(step, -0.5f / float(c.ramp), 1e-5f);
        }
        // An exact comparison: rounding is tolerated on the last step, but the output must then
        // rest on the target itself.
        EXPECT_EQ(r.out.back(), 0.25f);
    }
}
} // namespace
} // namespace ks::test
