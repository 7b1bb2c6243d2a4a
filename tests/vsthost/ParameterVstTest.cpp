// A hosted plug-in's parameter as panels see it: controller values to the plug-in, the fields it
// answers and the fields it takes, with its document module faked.

#include "VsthostTestKit.h"

#include "patch/PatchParameter.h"
#include "shell/Dialogs.h"
#include "windows/WindowKit.h"

#include <cstring>

namespace
{
using namespace vsthosttest;

// Drives hosted parameters through the field interface that panels use, with a loaded test plug-in
// behind them and a fake panel in front. A value set on a parameter passes through the wrapper to
// the plug-in, where pluginValue reads it back; what the parameter reports collects in
// panel.notices and panel.assignmentChanges. Those records add up until a test clears them, so
// expected counts depend on the steps before. The members build on one another in declaration
// order: the wrapper is given the host object, the panel the wrapper.
struct ParameterFixture : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(plugin.ok());
        ASSERT_EQ(wrapper.Load(plugin.path()), 0);
    }
    float pluginValue(int32_t index) { return wrapper.GetParameter(index); }
    // UTF-16 code units as raw bytes, without a terminator: u"0.25" becomes 8 bytes.
    static std::vector<uint8_t> text(const char16_t* t)
    {
        const std::u16string s(t);
        std::vector<uint8_t> bytes(s.size() * 2);
        std::memcpy(bytes.data(), s.data(), bytes.size());
        return bytes;
    }
    template <class T> static std::vector<uint8_t> raw(T v)
    {
        std::vector<uint8_t> bytes(sizeof v);
        std::memcpy(bytes.data(), &v, sizeof v);
        return bytes;
    }

    HostingPlugin plugin;
    RecordingHostApp owner;
    VST_Wrapper wrapper{&owner};
    FakePanel panel{&wrapper, 4};
};

TEST_F(ParameterFixture, ControllerValuesScaleToThePluginsRange)
{
    struct Case
    {
        // Full scale is 16256, which is 127 * 128: 8128 / 16256 is 0.5, and 16383, which would
        // give about 1.008, is held at 1.0.
        int16_t controller;
        float value;
    } cases[] = {{0, 0.0f}, {8128, 0.5f}, {16256, 1.0f}, {16383, 1.0f}};
    parameter_vst& p = panel.parameter(2);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.controller);
        p.ControllerValue() = c.controller;
        p.ApplyControllerValue();
        EXPECT_EQ(pluginValue(2), c.value);
        // Taking the flag also clears it, hence the second answer. The last case sends 1.0 where
        // 1.0 already stands and still counts as a change.
        EXPECT_TRUE(p.TakeChanged());
        EXPECT_FALSE(p.TakeChanged());
    }
}

TEST_F(ParameterFixture, FieldsItTakes)
{
    parameter_vst& p = panel.parameter(0);
    const int32_t cc7 = ks::automationCode(ks::AutomationKind::CC, 7);
    p.SetField(kFieldAutomation, -1, &cc7, 4);
    EXPECT_EQ(p.GetAutomationCode(), cc7);
    EXPECT_EQ(panel.assignmentChanges, 1);

    // "Edit..." belongs to the assignment dialog; "Clear" forgets the controller.
    const int32_t edit = 1, clear = 2;
    p.SetField(kFieldMenuSelection, -1, &edit, 4);
    EXPECT_EQ(p.GetAutomationCode(), cc7);
    p.SetField(kFieldMenuSelection, -1, &clear, 4);
    EXPECT_EQ(p.GetAutomationCode(), ks::kAutomationNone);
    // One change came from the first assignment and one from Clear, so Edit added none.
    EXPECT_EQ(panel.assignmentChanges, 2);

    // A normalised value reaches the plug-in; its display text follows as field 0.
    panel.notices.clear();
    const float quarter = 0.25f;
    p.SetField(kFieldNormalized, -1, &quarter, 4);
    EXPECT_EQ(pluginValue(0), 0.25f);
    ASSERT_EQ(panel.notices.size(), 2u);
    EXPECT_EQ(panel.notices[0].field, kFieldValue);
    EXPECT_EQ(panel.notices[0].data, text(u"0.25"));
    EXPECT_EQ(panel.notices[1].field, kFieldNormalized);
    EXPECT_EQ(panel.notices[1].data, raw(quarter));

    // Every field is passed on as received; data too short to read acts on nothing.
    panel.notices.clear();
    // Two bytes holding 2 would mean Clear if they were read; a selection needs four, so cc7 must
    // survive while the notice still goes out.
    const int16_t shortValue = 2;
    p.SetField(kFieldAutomation, -1, &cc7, 4);
    p.SetField(kFieldMenuSelection, -1, &shortValue, 2);
    EXPECT_EQ(p.GetAutomationCode(), cc7);
    p.SetField(kFieldShortName, -1, nullptr, 0);
    ASSERT_EQ(panel.notices.size(), 3u);
    EXPECT_EQ(panel.notices[2].field, kFieldShortName);
    EXPECT_EQ(panel.notices[2].index, 0);
}

TEST_F(ParameterFixture, FieldSizesAndData)
{
    parameter_vst& p = panel.parameter(0);
    wrapper.SetParameter(0, 0.75f);
    const int32_t nrpn = ks::automationCode(ks::AutomationKind::NRPN, 300);
    p.SetAutomationCode(nrpn);
    struct Case
    {
        int32_t field;
        // A byte count, not characters: the 15 characters of the menu text give 30. The sysex
        // field answers -1 although its data is empty, so the size cannot be taken from the data's
        // length.
        int32_t size;
        std::vector<uint8_t> data;
        int32_t datatype;
    } cases[] = {
        {kFieldValue, 8, text(u"0.75"), 1},
        {kFieldShortName, 8, text(u"Gain"), 1},
        {kFieldLongName, 8, text(u"Gain"), 1},
        {kFieldMenuItems, 30, text(u"Edit...=1,Clear"), 1},
        {kFieldMenuSelection, 4, raw<int32_t>(0), 8},
        {kFieldRangeMinimum, 4, raw(0.0f), -1},
        {kFieldRangeMaximum, 4, raw(1.0f), -1},
        {kFieldEnumList, 0, {}, 1},
        {kFieldFileExtension, 0, {}, 1},
        {kFieldIgnoreProgramChange, 1, {0}, 4},
        {kFieldPrivate, 1, {0}, 4},
        {kFieldAutomation, 4, raw(nrpn), 8},
        {kFieldAutomationSysex, -1, {}, 1},
        {kFieldDefault, 4, raw(0.5f), -1},
        {kFieldGrab, 1, {0}, 4},
        {kFieldNormalized, 4, raw(0.75f), 6},
        {kFieldIsHostControl, 1, {0}, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.field);
        // Starting values that no case expects, so a query that leaves its argument alone fails.
        // The two stale bytes also show up a query that appends instead of replacing.
        int32_t size = -2, datatype = -2;
        std::vector<uint8_t> data{9, 9};
        EXPECT_EQ(p.QueryFieldSize(c.field, 0, size), 0);
        EXPECT_EQ(p.QueryFieldData(c.field, 0, data), 0);
        EXPECT_EQ(p.QueryFieldDatatype(c.field, datatype), 0);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(datatype, c.datatype);
    }

    bool flag = true;
    int32_t handle = -1;
    p.QueryPolyphonic(flag);
    EXPECT_FALSE(flag);
    p.QueryPrivate(flag = true);
    EXPECT_FALSE(flag);
    panel.parameter(3).QueryHandle(handle);
    EXPECT_EQ(handle, 3);
    p.QueryAutomatable(flag = false);
    EXPECT_TRUE(flag); // the plug-in answers 1
}

TEST(ParameterVst, AutomatableOnlyWhenThePluginAnswersOne)
{
    HostingPlugin plugin;
    // The answer 2 shows that the reply is compared with 1, not merely with zero. It is set before
    // Load, which the fixture's SetUp would have done already.
    plugin.behaviour().canBeAutomatedAnswer = 2;
    RecordingHostApp owner;
    VST_Wrapper wrapper(&owner);
    ASSERT_EQ(wrapper.Load(plugin.path()), 0);
    FakePanel panel(&wrapper, 1);
    bool automatable = true;
    panel.parameter(0).QueryAutomatable(automatable);
    EXPECT_FALSE(automatable);
}

TEST_F(ParameterFixture, PublishesValueThenText)
{
    // Set on the wrapper directly, this sends the panel nothing by itself: the two notices below
    // come from PublishToGui, number first, while a normalised SetField sends the text first.
    wrapper.SetParameter(1, 0.5f);
    panel.parameter(1).PublishToGui();
    ASSERT_EQ(panel.notices.size(), 2u);
    EXPECT_EQ(panel.notices[0].index, 1);
    EXPECT_EQ(panel.notices[0].field, kFieldNormalized);
    EXPECT_EQ(panel.notices[0].data, raw(0.5f));
    EXPECT_EQ(panel.notices[1].field, kFieldValue);
    EXPECT_EQ(panel.notices[1].data, text(u"0.50"));
}
} // namespace

TEST_F(ParameterFixture, EditOpensAssignControllerAndOkAssignsItsController)
{
    ks::GuiContextLock gui;
    ks::win::MemoryScreen screen;
    ks::test::useProjectFonts();
    const auto root = screen.MakeRoot(400, 300);
    // With the dialog services in place the Edit selection leads to a new assignment;
    // FieldsItTakes, which does not install them, sees the same selection change nothing.
    ks::ScopedApplicationServices dialogs(ks::dialogApplicationServices());
    parameter_vst& p = panel.parameter(1);
    auto clickListItem = [&](CWnd* list, int index)
    {
        CRect r;
        static_cast<CListBox*>(list)->GetItemRect(index, &r);
        list->ClientToScreen(&r);
        screen.Click(r.CenterPoint().x, r.CenterPoint().y);
    };
    // Registered before SetField, because the dialog runs inside that call and the step has to be
    // waiting for it. ModalStepsLeft proves afterwards that it ran.
    screen.WhenModal(
        [&]
        {
            CWnd* dialog = GetFocus() ? GetFocus()->GetParent() : nullptr;
            ASSERT_NE(dialog, nullptr);
            // Kind before name: entry 5 has to come from the CC names for the result to be
            // controller 5.
            clickListItem(dialog->GetDlgItem(dlg_assign_controller::kKindList), 1); // "CC"
            clickListItem(dialog->GetDlgItem(dlg_assign_controller::kNameList), 5);
            CRect ok;
            dialog->GetDlgItem(IDOK)->GetWindowRect(&ok);
            screen.Click(ok.CenterPoint().x, ok.CenterPoint().y);
        });
    const int32_t edit = 1;
    p.SetField(kFieldMenuSelection, -1, &edit, 4);
    EXPECT_EQ(screen.ModalStepsLeft(), 0u);
    EXPECT_EQ(p.GetAutomationCode(), ks::automationCode(ks::AutomationKind::CC, 5));
}
