// The panel controls' document classes: made by the catalogue, read from designs, and their values:
// the slider's snapped buttons, positions and texts, the list's value and list, the meters' texts,
// the text entry's value and its program-name list.
#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/CContainer.h"
#include "document/ClassRegistrations.h"
#include "document/DesignLoad.h"
#include "document/IPlug.h"
#include "gui/CMyBmpCtrl3.h"
#include "gui/Groups.h"
#include "gui/NativeButtons.h"
#include "gui/NativeEdits.h"
#include "gui/NativeTrackControls.h"
#include "gui/VisualIterators.h"
#include "panel/Ctl_Combo.h"
#include "panel/Ctl_Indicators.h"
#include "panel/Ctl_Slider.h"
#include "panel/Ctl_Text.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "platform/sys/GuiContext.h"
#include "support/CatalogueDesign.h"
#include "support/DesignBuilderExtras.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
/// A control of catalogue module `id` (its document class), with plug values set by name.
template <class T>
std::unique_ptr<T>
makePanelControl(const char16_t* id,
                 std::initializer_list<std::pair<const char16_t*, const char16_t*>> values = {})
{
    // Each helper call registers, since a test may run alone or in any order and the lookup below
    // needs the document side in place; registration therefore has to tolerate being repeated.
    ks::registerDocumentSide();
    Module_Info* info = ModuleRegistry::Instance().FindById(CString(id));
    if (!info) return nullptr;
    // A class other than T gives null here, just as an unknown id does above, so a caller learns
    // of either from the returned pointer.
    std::unique_ptr<T> control(dynamic_cast<T*>(info->CreateDocumentObject()));
    if (control) control->OnCreate(false); // as a new module: its plugs make their value holders
    // The values go in after OnCreate because SetValue needs the holders that the plugs make
    // there. Each name must be that of an existing plug, as the result of the lookup is used
    // directly.
    if (control)
        for (const auto& [name, value] : values)
            control->GetPlugByName(CString(name))->SetValue(CString(value));
    return control;
}

// Records notification codes in the order they arrive. Most tests compare the whole vector, so a
// surplus notification fails as surely as a lost one. A recorder declared after the control it
// watches dies first, so the tests detach it by hand at their end.
struct ControlsHeard : Notifiable
{
    std::vector<int32_t> codes;
    void OnNotify(Notifier* n, int32_t code, intptr_t) override
    {
        // Detaching happens inside the dying notifier's own callback, so no pointer to it is used
        // later. The destroying code is still recorded below.
        if (code == Notifier::kDestroying) n->Detach(this);
        codes.push_back(code);
    }
};
} // namespace

// Walks the table of panel controls and creates each one through the registry, the same way
// makePanelControl does. The ASSERT lines end the test at the first row without a module or
// object, because the checks after them dereference those pointers; SCOPED_TRACE names the row.
TEST(PanelControlClasses, TheCatalogueRowsMakeTheirDocumentClasses)
{
    ks::registerDocumentSide();
    for (const auto& row : ks::test::kPanelControlClasses)
    {
        SCOPED_TRACE(row.documentClass);
        Module_Info* info = ModuleRegistry::Instance().FindById(CString(row.id));
        ASSERT_NE(info, nullptr);
        std::unique_ptr<CDocOb> made(info->CreateDocumentObject());
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(std::string(made->GetRuntimeClass()->m_lpszClassName), row.documentClass);
        // Compares pointers: the object must refer back to the very registry entry that created
        // it, not to an equal copy.
        EXPECT_EQ(made->GetModuleInfo(), info);
        EXPECT_FALSE(ks::isRefusingClass(row.documentClass));
    }
    // Asked by class name alone, without making an object. A design may still hold this class, and
    // the end of DesignsReadEveryControlAndRefuseAShortRecord loads one.
    EXPECT_FALSE(ks::isRefusingClass("Ctl_PushButton"));
}

// With Appearance 4, 5, 6, 8 or 9 a value in the default range 0 to 10 is reported as one of its
// ends, and the middle counts as the upper half: 4.9 gives 0, 5.0 gives 10. Appearances 7, 1 and
// -1 report 4.9 unchanged.
TEST(PanelControlClasses, ButtonAppearancesSnapToTheNearerEnd)
{
    const struct
    {
        const char16_t* appearance;
        double stored;
        double reported;
    } rows[] = {
        {u"4", 4.9, 0.0}, {u"4", 5.0, 10.0}, {u"4", 5.1, 10.0}, {u"5", 2.0, 0.0}, {u"6", 7.0, 10.0},
        {u"8", 4.9, 0.0}, {u"9", 9.0, 10.0}, {u"7", 4.9, 4.9},  {u"1", 4.9, 4.9}, {u"-1", 4.9, 4.9},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(CString(row.appearance).ToUtf8() + " holding " + std::to_string(row.stored));
        auto slider = makePanelControl<Ctl_Slider>(u"Slider", {{u"Appearance", row.appearance}});
        ASSERT_NE(slider, nullptr);
        // The value is written at index 0 and read back with index -1; the rows for 7, 1 and -1
        // show that both reach the same value.
        slider->SetFloatValue(0, row.stored);
        // The tolerance leaves room for single precision: 4.9 held as a float is about 4.9000001,
        // off by roughly 1e-7.
        EXPECT_NEAR(slider->GetFloatValue(-1), row.reported, 1e-6);
    }
}

// The position is the value's share of the range, clamped to 0..1. In 2..4 the value 3 gives (3 -
// 2) / (4 - 2) = 0.5, while 5 would give 1.5 and becomes 1, and 1 would give -0.5 and becomes 0.
// When both ends are equal the position is 0 whatever the value.
TEST(PanelControlClasses, SliderPositionsAndTextsFollowItsRange)
{
    const struct
    {
        const char* name;
        const char16_t* lo;
        const char16_t* hi;
        double value;
        float normalized;
    } rows[] = {
        {"above the range", u"2", u"4", 5.0, 1.0f},
        {"below the range", u"2", u"4", 1.0, 0.0f},
        {"in the middle", u"2", u"4", 3.0, 0.5f},
        {"an empty range has no position (no division by zero)", u"3", u"3", 3.0, 0.0f},
        {"an empty range above its value", u"3", u"3", 5.0, 0.0f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto slider = makePanelControl<Ctl_Slider>(u"Slider", {{u"Lo Value", row.lo}, {u"Hi Value", row.hi}});
        ASSERT_NE(slider, nullptr);
        slider->SetFloatValue(0, row.value);
        const float x = slider->GetNormalized();
        // In the range 3..3 a plain division would be 0 / 0 for the value 3, which is NaN. This
        // check names that case; the comparison below would fail on NaN too, but less clearly.
        EXPECT_FALSE(std::isnan(x));
        EXPECT_FLOAT_EQ(x, row.normalized);
    }

    // No plug is set here, so the range comes from the defaults: 0.25 of 0..10 is 2.5.
    auto slider = makePanelControl<Ctl_Slider>(u"Slider");
    EXPECT_EQ(slider->NormalizedToText(0.25f), CString(u"2.500")) << "the pin defaults give 0..10";
    // Pointer identity is what matters: the plug holds the control's own value object, so a change
    // of the value needs no copying step to reach the output. The cast brings both sides to the
    // same base type before the addresses are compared.
    EXPECT_EQ(slider->GetPlugById(Ctl_Slider::kValuePlugId)->GetValueHolder(),
              static_cast<generic_feature*>(&slider->GetValueVariable()))
        << "the \"patchValue\" output's value is the control's";
    ControlsHeard heard;
    // The cast selects the generic_parameter base, whose Attach adds a watcher of the control's
    // value.
    static_cast<generic_parameter&>(*slider).Attach(&heard);
    // 0.75 of 0..10 is 7.5. Setting the position must write the value itself and notify exactly
    // once, with code 31.
    slider->SetNormalized(0.75f);
    EXPECT_FLOAT_EQ(slider->GetValueVariable().Get(), 7.5f);
    EXPECT_EQ(heard.codes, std::vector<int32_t>{31});
    // The number of decimals is not fixed: 7.5 reads "7.50" and 0.25 reads "0.250". Texts are
    // compared exactly, so a change in the formatting shows up here.
    EXPECT_EQ(slider->GetValueText(), CString(u"7.50"));
    slider->SetValueText(CString(u"0.25"));
    EXPECT_EQ(slider->GetValueText(), CString(u"0.250"));
    // The recorder was declared after the slider and is destroyed before it; left attached, the
    // slider would keep a pointer to a dead watcher.
    static_cast<generic_parameter&>(*slider).Detach(&heard);
}

TEST(PanelControlClasses, MetersReportTheirValuesAndTexts)
{
    auto peak = makePanelControl<Ctl_PeakMeter>(u"Peak Meter");
    ASSERT_NE(peak, nullptr);
    peak->GetValueVariable().Set(100.0f);
    // The peak meter reports its stored value divided by 100: 100 reads as 1.0 and 50 as 0.5.
    EXPECT_DOUBLE_EQ(peak->GetFloatValue(-1), 1.0);
    peak->GetValueVariable().Set(50.0f);
    EXPECT_FLOAT_EQ(float(peak->GetFloatValue(-1)), 0.5f);
    EXPECT_EQ(peak->GetPatchValueCount(), 1) << "a meter keeps one value";

    auto volts = makePanelControl<Ctl_VoltMeter>(u"Volt Meter");
    ASSERT_NE(volts, nullptr);
    // Decimals shrink as the size of the value grows, which keeps four digits in each of these
    // texts: "0.250", "12.50", "250.0". A minus sign does not use up a digit, so -3 still gets
    // three decimals.
    const struct
    {
        float value;
        const char16_t* text;
    } rows[] = {{0.25f, u"0.250"}, {12.5f, u"12.50"}, {250.0f, u"250.0"}, {-3.0f, u"-3.000"}};
    ControlsHeard heard;
    static_cast<generic_parameter&>(*volts).Attach(&heard);
    for (const auto& row : rows)
    {
        volts->GetValueVariable().SetFrom(row.value, nullptr);
        EXPECT_EQ(volts->GetValueText(), CString(row.text));
    }
    // Neighbouring rows must hold different values, and the first must differ from the starting
    // value, for each write to count as a change. Adding a row that repeats the one before it
    // would make this count unreliable.
    EXPECT_EQ(heard.codes.size(), std::size(rows)) << "each change of the value tells the watchers";
    static_cast<generic_parameter&>(*volts).Detach(&heard);

    auto led = makePanelControl<Ctl_LED>(u"LED Indicator");
    ASSERT_NE(led, nullptr);
    // Unlike the peak meter, the LED reports its value unscaled: 0.7 stays 0.7.
    led->GetValueVariable().Set(0.7f);
    EXPECT_FLOAT_EQ(float(led->GetFloatValue(-1)), 0.7f);
}

TEST(PanelControlClasses, ListValueIsSixteenBitsAndTheListComesFromTheWire)
{
    auto list = makePanelControl<Ctl_Combo>(u"List Entry");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetEnumList(), CString(u"<none>")) << "nothing wired to \"Choice\"";
    list->SetIntValue(0, 0x12345);
    // Only the low sixteen bits are kept: 0x12345 loses its leading 1 and leaves 0x2345. Bit 15 of
    // that is clear, so the result is positive.
    EXPECT_EQ(list->GetIntValue(-1), 0x2345);
    list->SetIntValue(0, 0xFFFF);
    // With all sixteen bits set the value is read as signed: 65535 - 65536 = -1.
    EXPECT_EQ(list->GetIntValue(-1), -1) << "sign-extended";
    list->SetValueText(CString(u"7"));
    EXPECT_EQ(list->GetValueText(), CString(u"7"));

    // A value announced by the wired plug is taken; a changed list refills a drop list (code 37).
    IPlug* announcing = list->GetPlugByName(CString(u"Appearance"));
    // The "Appearance" plug plays the announcing plug, since the event takes its value from
    // whichever plug is passed second. Its "0" does double duty: it is the value the list must
    // take in place of the 7 set above, and it makes the control a drop list, which the code 37
    // check further down depends on.
    announcing->SetValue(CString(u"0"));
    ControlsHeard heard;
    static_cast<generic_parameter&>(*list).Attach(&heard);
    list->OnPlugEvent(list->GetPlugByName(CString(u"Choice")), announcing, Ctl_Combo::kCodeValueAnnounced);
    EXPECT_EQ(list->GetIntValue(-1), 0);
    // Taking the announced value may itself have notified, so the record is emptied before the
    // list change is tested alone.
    heard.codes.clear();
    list->OnPlugEvent(list->GetPlugByName(CString(u"Choice")), nullptr, Ctl_Combo::kCodeListChanged);
    EXPECT_EQ(heard.codes, std::vector<int32_t>{37});
    heard.codes.clear();
    // Both plugs are null here, so the handler has to sort out the code before it touches either
    // of them.
    list->OnPlugEvent(nullptr, nullptr, 12);
    EXPECT_TRUE(heard.codes.empty()) << "other codes change nothing";
    static_cast<generic_parameter&>(*list).Detach(&heard);
}

// One control is taken through three stages whose order matters: a plain text, then metadata
// changes, then the title "Program Name". The text "hello" set at the start is what the program
// list shows at the end.
TEST(PanelControlClasses, TextEntryKeepsItsTextAndAProgramNameListsIt)
{
    auto text = makePanelControl<Ctl_Text>(u"Text Entry");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetKind(), 1);
    text->SetValueText(CString(u"hello"));
    EXPECT_EQ(text->GetValueText(), CString(u"hello"));
    // The text read through the control and the one in its value variable are the same value, so
    // setting it one way must show in the other.
    EXPECT_EQ(text->GetValueVariable().Get(), CString(u"hello"));
    EXPECT_EQ(text->GetEnumList(), CString()) << "only a \"Program Name\" lists";

    ControlsHeard heard;
    static_cast<generic_parameter&>(*text).Attach(&heard);
    // The first metadata text has nothing before it to differ from and stays silent. The second
    // one, "wav" after "xxx", is a change and notifies once with code 31.
    text->SetMetadataText(CString(u"xxx"));
    EXPECT_TRUE(heard.codes.empty()) << "the first metadata text is no change";
    text->SetMetadataText(CString(u"wav"));
    EXPECT_EQ(heard.codes, std::vector<int32_t>{31}) << "a new one rebuilds";
    static_cast<generic_parameter&>(*text).Detach(&heard);

    // The title alone switches the listing on: GetEnumList was empty for the same text a moment
    // ago.
    text->SetTitle(CString(u"Program Name"));
    // Ignoring program changes leaves a single value, so the highest index is 0 and the list has
    // one entry.
    text->GetPlugByName(CString(u"Ignore Program Change"))->SetValue(CString(u"1"));
    EXPECT_EQ(text->GetMaximum(), 0) << "one value kept";
    EXPECT_EQ(text->GetEnumList(), CString(u"=0,hello"));
    // Back to one value for each of the 128 programs, so the highest index is 127.
    text->GetPlugByName(CString(u"Ignore Program Change"))->SetValue(CString(u"0"));
    EXPECT_EQ(text->GetMaximum(), 127);
    // Programs 0 and 1 both show "hello", so the single text carried over beyond the first
    // program. Just the start of the list is compared.
    EXPECT_TRUE(text->GetEnumList().view().starts_with(u"=0,hello,hello,"));
}

namespace
{
// Builds a design whose root container "Main" holds the given children, writes it to memory and
// loads it back through an archive. The return value carries the outcome, while the loaded modules
// land in `design`, which the caller must keep alive for as long as it looks at them.
ks::DesignLoadOutcome loadControlsDesign(ks::test::DesignBuilder& b,
                                         std::vector<ks::test::DesignBuilder::Node*> children,
                                         std::vector<ks::test::DesignBuilder::Node*> infos,
                                         ks::Design& design)
{
    ks::test::DesignBuilder::Node* containerInfo = b.moduleInfo(u"Container", 0, {});
    // The container's own info goes in front of the children's. `infos` is taken by value, so the
    // caller's list stays as it was.
    infos.insert(infos.begin(), containerInfo);
    ks::test::DesignBuilder::Node* root = b.container(containerInfo, u"Main", {}, children);
    // The bytes are declared before the file and the archive that read them, so they outlive both.
    const std::vector<uint8_t> bytes = b.writeDesign(root, infos);
    CMemFile file(bytes.data(), uint32_t(bytes.size()));
    CArchive ar(&file, CArchive::load);
    ks::DesignLoadOptions options;
    options.registry = &ModuleRegistry::Instance();
    return ks::loadDesign(ar, design, options);
}
} // namespace

TEST(PanelControlClasses, DesignsReadEveryControlAndRefuseAShortRecord)
{
    ks::registerDocumentSide();
    using ks::test::catalogueModule;
    // The outer loop runs the whole table twice, first with complete records and then with records
    // one byte short.
    for (int shortBy : {0, 1})
        for (const auto& c : ks::test::kPanelControlClasses)
        {
            SCOPED_TRACE(std::string(c.documentClass) + (shortBy ? " short" : ""));
            // Each row gets a fresh builder and design, so a load that fails leaves nothing behind
            // for the next row.
            ks::test::DesignBuilder b;
            auto m = catalogueModule(b, c.id, u"Control");
            // The last argument is 16 for a complete record and 15 for a short one. The short
            // record must end the load with ArchiveError rather than yield a half-read control.
            ks::test::writeAsPanelControl(b, m.module, c.documentClass, CRect(3, 4, 50, 60), 16 - shortBy);
            ks::Design design;
            const ks::DesignLoadOutcome outcome = loadControlsDesign(b, {m.module}, {m.info}, design);
            if (shortBy)
            {
                EXPECT_EQ(outcome.result, ks::DesignLoadResult::ArchiveError);
                continue;
            }
            ASSERT_EQ(outcome.result, ks::DesignLoadResult::Loaded) << outcome.message.ToUtf8();
            // GetNextModule also moves `pos` forward. The control is the root's one child, so the
            // first step already returns it.
            POSITION pos = design.root->GetFirstModulePosition();
            CUG* loaded = design.root->GetNextModule(pos);
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(std::string(loaded->GetRuntimeClass()->m_lpszClassName), c.documentClass);
            // The rectangle must come back as it was written into the record. The 128 passed here
            // is also the view mode that ControlsPanelRoot reports.
            EXPECT_EQ(loaded->GetRect(128), CRect(3, 4, 50, 60));
        }

    // An old design's push button loads and puts nothing on the panel.
    ks::test::DesignBuilder b;
    auto info = b.moduleInfo(u"Button", 0x180, {});
    auto* button = b.module(info, u"Old Button", {});
    ks::test::writeAsPanelControl(b, button, "Ctl_PushButton", CRect(1, 2, 3, 4));
    ks::Design design;
    const ks::DesignLoadOutcome outcome = loadControlsDesign(b, {button}, {info}, design);
    ASSERT_EQ(outcome.result, ks::DesignLoadResult::Loaded) << outcome.message.ToUtf8();
    POSITION pos = design.root->GetFirstModulePosition();
    CUG* loaded = design.root->GetNextModule(pos);
    // The cast checks that the load produced the real class and not a substitute, and it also
    // fails for a null module before the next line uses it.
    ASSERT_NE(dynamic_cast<Ctl_PushButton*>(loaded), nullptr);
    EXPECT_EQ(loaded->GetRect(128), CRect(1, 2, 3, 4));
}

// Angles are in radians from the right of the knob, and y grows downwards, so they run clockwise.
// Up to six labels stay in one column here; seven split into three on the right, one straight
// below and three on the left.
TEST(PanelControlClasses, RotarySwitchGeometry)
{
    constexpr double kPi = 3.14159265358979323846;
    struct Label
    {
        CPoint corner;
        // From the inner end, 16 from the centre, the tick follows the label's angle to the row's
        // height, then runs level to the circle of radius 35. The second of six labels sits at y =
        // -30 + 12 = -18: its ray reaches that height at x = 25, and the circle is at sqrt(35² -
        // 18²) = 30. The level part is absent where both points coincide.
        std::vector<CPoint> tick;
    };
    const struct
    {
        int count;
        bool twoColumns;
        int rows;
        // The rows share the diameter of 70, but stay at least the given 12 apart: one row gets
        // 70, three get 70 / 3, and six would get 11.67 and so take 12.
        double spacing;
        // Six rows 12 apart span 60, so the first lies 30 above the centre; on a circle of radius
        // 35 that is the angle -asin(30 / 35).
        double start;
        // In one column the angle from first to last is split into count - 1 steps, five for six
        // labels. A single label has step 0, which avoids dividing by zero. In two columns a step
        // of a quarter of pi takes seven labels from -45 to 225 degrees.
        double step;
        std::vector<Label> labels; // labels of 40 x 14 around a knob 40 wide
    } rows[] = {
        {1, false, 1, 70.0, 0.0, 0.0, {{{39, -7}, {{16, 0}, {35, 0}}}}},
        {6,
         false,
         6,
         12.0,
         -std::asin(30.0 / 35.0),
         2.0 * std::asin(30.0 / 35.0) / 5.0,
         {{{22, -37}, {{8, -13}, {18, -30}}},
          {{34, -25}, {{13, -9}, {25, -18}, {30, -18}}},
          {{38, -13}, {{15, -3}, {28, -6}, {34, -6}}},
          {{38, -1}, {{15, 3}, {28, 6}, {34, 6}}},
          {{34, 11}, {{13, 9}, {25, 18}, {30, 18}}},
          {{22, 23}, {{8, 13}, {18, 30}}}}},
        {7,
         true,
         3,
         70.0 / 3.0,
         -kPi / 4.0,
         kPi / 4.0,
         {{{30, -30}, {{11, -11}, {23, -23}, {26, -23}}},
          {{39, -7}, {{16, 0}, {35, 0}}},
          {{30, 16}, {{11, 11}, {23, 23}, {26, 23}}},
          {{-20, 43}, {{0, 16}, {0, 35}}},
          {{-70, 16}, {{-11, 11}, {-23, 23}, {-26, 23}}},
          {{-79, -7}, {{-16, 0}, {-35, 0}}},
          {{-70, -30}, {{-11, -11}, {-23, -23}, {-26, -23}}}}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.count);
        const ks::panel::RotaryGeometry g = ks::panel::rotaryGeometry(row.count, 12);
        EXPECT_EQ(g.twoColumns, row.twoColumns);
        EXPECT_EQ(g.rowsPerColumn, row.rows);
        // The radius does not depend on the number of labels.
        EXPECT_DOUBLE_EQ(g.radius, 35.0);
        EXPECT_NEAR(g.spacing, row.spacing, 1e-9);
        EXPECT_NEAR(g.start, row.start, 1e-9);
        EXPECT_NEAR(g.step, row.step, 1e-9);
        for (int i = 0; i < row.count; ++i)
        {
            SCOPED_TRACE(i);
            const ks::panel::RotaryLabelPlace place = ks::panel::rotaryLabelPlace(g, i, CSize(40, 14), 40);
            // Right-hand labels start 4 beyond the tick and are centred on it: a tick ending at
            // (35, 0) puts a 40 x 14 label at (39, -7). On the left the width is taken off as
            // well: -35 - 4 - 40 = -79. The bottom label is centred at x = -20. Fractions are cut
            // towards zero, so -30.33 becomes -30.
            EXPECT_EQ(place.corner, row.labels[size_t(i)].corner);
            EXPECT_EQ(place.tick, row.labels[size_t(i)].tick);
        }
    }
}

namespace
{
/// A panel root without patch automator: the controls' widgets stay unbound.
class ControlsPanelRoot : public GroupLoose
{
public:
    // The children are released while the object is still a ControlsPanelRoot. Once this body
    // ends, a virtual call such as GetViewMode would reach the base class instead.
    ~ControlsPanelRoot() override { ReleaseChildren(); }
    int GetViewMode() override { return 128; }
};

// Searches the tree depth first, with the node itself before its children, so the results come in
// tree order. The pointers are borrowed and last as long as the tree does; `node` must not be
// null.
template <class T> std::vector<T*> controlsOfType(CVisualOb* node)
{
    std::vector<T*> out;
    if (T* t = dynamic_cast<T*>(node)) out.push_back(t);
    // The caller owns the iterator that CreateChildIterator returns, and the smart pointer frees
    // it at each level of the recursion.
    std::unique_ptr<it_visual_ob> it(node->CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        for (T* found : controlsOfType<T>(it->CurrentItem()))
            out.push_back(found);
    return out;
}
} // namespace

// Appearance picks the widget: 1 gives a bitmap, 0 and 6 a native control, -1 and 12 neither.
// "Show Readout" adds the edit field for 1, which is also the default, and not for 0 or 2. The two
// choices are independent: appearance -1 has no widget but keeps its readout.
TEST(PanelControlClasses, SliderWidgetAndReadoutFollowAppearanceAndShowReadout)
{
    // Declared first so that it is released last, after the widgets of every row have been created
    // and destroyed.
    ks::GuiContextLock gui;
    const struct
    {
        const char16_t* appearance;
        const char16_t* readout; // null: no plug value set (the default, 1)
        int bitmaps;
        int natives; // track bars and buttons
        int edits;
    } rows[] = {
        {u"1", nullptr, 1, 0, 1}, {u"1", u"0", 1, 0, 0},  {u"1", u"2", 1, 0, 0},  {u"0", u"1", 0, 1, 1},
        {u"6", u"1", 0, 1, 1},    {u"-1", u"1", 0, 0, 1}, {u"12", u"0", 0, 0, 0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(CString(row.appearance).ToUtf8() + " / " +
                     (row.readout ? CString(row.readout).ToUtf8() : "-"));
        auto slider = makePanelControl<Ctl_Slider>(u"Slider", {{u"Appearance", row.appearance}});
        ASSERT_NE(slider, nullptr);
        if (row.readout) slider->GetPlugByName(CString(u"Show Readout"))->SetValue(CString(row.readout));
        // Declared after the slider, so the widgets are destroyed before the control they belong
        // to.
        ControlsPanelRoot root;
        ks::gui::GuiPinMap map;
        slider->CreatePanelControls(static_cast<CVisualOb*>(&root), &map);
        auto groups = controlsOfType<CGroupStack>(&root);
        // The group is made even when it stays empty, as in the row with appearance 12 and no
        // readout.
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_TRUE(groups[0]->TestFlags(0x80104));
        auto bitmaps = controlsOfType<CMyBmpCtrl3>(&root);
        EXPECT_EQ(int(bitmaps.size()), row.bitmaps);
        EXPECT_EQ(int(controlsOfType<CMySliderCtrl>(&root).size() + controlsOfType<CMyButton>(&root).size()),
                  row.natives);
        auto edits = controlsOfType<CMyEdit>(&root);
        ASSERT_EQ(int(edits.size()), row.edits);
        if (!edits.empty())
        {
            // The readout takes tab index 2 even in rows without a bitmap, where nothing checked
            // here holds index 1.
            EXPECT_EQ(edits[0]->GetTabIndex(), 2);
        }
        for (CMyBmpCtrl3* bitmap : bitmaps)
        {
            EXPECT_EQ(bitmap->GetTabIndex(), 1);
            EXPECT_EQ(bitmap->GetImage(), nullptr) << "no skin image: the placeholder is drawn";
        }
        EXPECT_FALSE(slider->GetParameterLink().IsAttached()) << "no automator: unbound";
    }
}

// The same event goes two ways. A drop list, appearance 0, tells its own watchers code 37 and
// leaves the container alone. Appearance 3 tells the container code 7 and leaves the watchers
// alone. The list comes from a loaded design because it needs a container to notify.
TEST(PanelControlClasses, AChangedListRebuildsThePanelOfAListThatIsNoDropList)
{
    ks::registerDocumentSide();
    for (const char16_t* appearance : {u"0", u"3"})
    {
        SCOPED_TRACE(CString(appearance).ToUtf8());
        ks::test::DesignBuilder b;
        auto m = ks::test::catalogueModule(b, "List Entry", u"List", {{u"Appearance", appearance}});
        ks::test::writeAsPanelControl(b, m.module, "Ctl_Combo", CRect(0, 0, 10, 10));
        ks::Design design;
        ASSERT_EQ(loadControlsDesign(b, {m.module}, {m.info}, design).result, ks::DesignLoadResult::Loaded);
        POSITION pos = design.root->GetFirstModulePosition();
        auto* list = dynamic_cast<Ctl_Combo*>(design.root->GetNextModule(pos));
        ASSERT_NE(list, nullptr);
        // Two recorders keep the routes apart, so a notification sent to the wrong side, or to
        // both, fails one of the comparisons below.
        ControlsHeard container, watchers;
        design.root->Attach(&container);
        static_cast<generic_parameter&>(*list).Attach(&watchers);
        list->OnPlugEvent(list->GetPlugByName(CString(u"Choice")), nullptr, Ctl_Combo::kCodeListChanged);
        const bool dropList = CString(appearance) == u"0";
        EXPECT_EQ(container.codes, dropList ? std::vector<int32_t>{} : std::vector<int32_t>{7});
        EXPECT_EQ(watchers.codes, dropList ? std::vector<int32_t>{37} : std::vector<int32_t>{});
        // Both recorders die before the design does, so they are taken off here.
        static_cast<generic_parameter&>(*list).Detach(&watchers);
        design.root->Detach(&container);
    }
}
