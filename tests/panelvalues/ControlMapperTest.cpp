// Control mappers of bitmap controls over an enumeration parameter, and the parameter watcher they
// are built on.
#include "panel/ControlMapper.h"
#include "gui/ParamWatcher.h"
#include "patch/GenericParameter.h"
#include "platform/afx/Number.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
/// An enumeration parameter "a=1,b=2,c=5" holding a value, telling its watchers when it changes.
class EnumParameter : public generic_parameter
{
public:
    int32_t value = 2;
    int sets = 0;
    CString GetReservedText() override { return CString(); }
    bool HasPerPatchValues() override { return false; }
    bool IsPanelControl() override { return true; }
    bool IsEditable() override { return true; }
    CString GetValueText() override { return CString(ks::formatIntWide(value)); }
    void SetValueText(const CString& text) override
    {
        ++sets;
        value = ks::parseInt32(text.view(), 10);
        NotifyValueChanged();
    }
    CString GetName() override { return CString(u"List"); }
    void SetName(const CString&) override {}
    int32_t GetKind() override { return kEnum; }
    CString GetEnumList() override { return CString(u"a=1,b=2,c=5"); }
    CString GetHint() override { return CString(u"pick one"); }
    CString GetExtraText() override { return CString(); }
    bool GetExtraFlag() override { return false; }
};

/// The bitmap control's side: the positions it was told to show.
struct ShownControl : IMappedBitmapControl
{
    std::vector<float> shown;
    void SetNormalisedValue(float x) override { shown.push_back(x); }
};
} // namespace

TEST(ControlMapperEnum, StepButtonsWrapAroundTheList)
{
    struct Row
    {
        const char* name;
        int32_t mode;
        int32_t start;
        float x;
        int32_t expected;
    };
    const Row rows[] = {
        {"next from 2", 1, 2, 1.0f, 5},
        {"next from the last wraps", 1, 5, 1.0f, 1},
        {"previous from 5", -1, 5, 1.0f, 2},
        {"previous from the first wraps", -1, 1, 1.0f, 5},
        {"next from a value not listed", 1, 3, 1.0f, 1},
        {"previous from a value not listed", 0, 3, 1.0f, 5},
        {"release changes nothing", 1, 2, 0.0f, 2},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EnumParameter p;
        p.value = row.start;
        ShownControl control;
        control_mapper_bmc_enum mapper(&p, row.mode, CString());
        mapper.SetControl(&control);
        mapper.SetPosition(row.x);
        EXPECT_EQ(p.value, row.expected);
        EXPECT_EQ(p.sets, row.x > 0 ? 1 : 0);
        // The button shows pressed or released at once; a stepping mapper leaves it alone afterwards.
        EXPECT_EQ(control.shown, std::vector<float>{row.x});
        EXPECT_EQ(mapper.GetPosition(), 0.0f);
    }
    // Two presses from 2: 5, then round to 1.
    EnumParameter p;
    control_mapper_bmc_enum next(&p, 1, CString());
    next.SetPosition(1.0f);
    next.SetPosition(1.0f);
    EXPECT_EQ(p.value, 1);
    EXPECT_EQ(next.GetHint(), CString(u"pick one"));
}

TEST(ControlMapperEnum, LampShowsItsEntryAndSelectsItOnPress)
{
    EnumParameter p;
    p.value = 1;
    ShownControl control;
    control_mapper_bmc_enum lamp(&p, 0, CString(u"2"));
    EXPECT_EQ(lamp.GetPosition(), 0.0f); // no control yet
    lamp.SetControl(&control);
    EXPECT_EQ(lamp.GetPosition(), 0.0f);
    lamp.SetPosition(1.0f);
    EXPECT_EQ(p.value, 2);
    EXPECT_EQ(lamp.GetPosition(), 1.0f);
    EXPECT_EQ(control.shown, std::vector<float>{1.0f}); // through the watcher
    lamp.SetPosition(0.0f);
    EXPECT_EQ(p.value, 2);
    EXPECT_EQ(p.sets, 1);
    p.SetValueText(CString(u"5"));
    EXPECT_EQ(lamp.GetPosition(), 0.0f);
    EXPECT_EQ(control.shown, (std::vector<float>{1.0f, 0.0f}));
}

TEST(ControlMapperEnum, ContinuousModeShowsThePositionBeingWritten)
{
    EnumParameter p;
    ShownControl control;
    control_mapper_bmc_enum knob(&p, 3, CString());
    knob.SetControl(&control);
    EXPECT_EQ(knob.GetPosition(), 0.5f); // 2 is the middle entry
    // 0.4 chooses entry floor(3 x 0.4) = 1 (value 2 -> no change); 0.9 chooses value 5.
    knob.SetPosition(0.9f);
    EXPECT_EQ(p.value, 5);
    EXPECT_EQ(control.shown, std::vector<float>{0.9f});
    EXPECT_EQ(knob.GetPosition(), 1.0f);
    // A change made elsewhere moves the knob to the entry's position.
    p.SetValueText(CString(u"1"));
    EXPECT_EQ(control.shown.back(), 0.0f);
    p.SetValueText(CString(u"4"));
    EXPECT_EQ(control.shown.back(), 0.0f); // not in the list
}

namespace
{
struct CountingWatcher : ParamWatcher
{
    int values = 0, lists = 0, editables = 0;
    void OnWatchedValueChanged() override { ++values; }
    void OnWatchedListChanged() override { ++lists; }
    void OnWatchedEditableChanged() override { ++editables; }
};
} // namespace

TEST(ParamWatcher, RefreshesOnItsCodesAndLetsGoOfADeletedParameter)
{
    auto p = std::make_unique<EnumParameter>();
    CountingWatcher w;
    w.Attach(p.get());
    EXPECT_EQ(w.values, 1); // refreshed when attached
    p->Notify(31, 1);
    p->Notify(37);
    p->Notify(38);
    p->Notify(35);
    EXPECT_EQ(w.values, 2);
    EXPECT_EQ(w.lists, 1);
    EXPECT_EQ(w.editables, 1);

    // Watching another parameter lets go of the first.
    EnumParameter other;
    w.Attach(&other);
    EXPECT_EQ(p->AttachedCount(), 0);
    p->Notify(31);
    EXPECT_EQ(w.values, 3);
    w.Attach(p.get());

    // The parameter goes: the watcher lets go and is never refreshed from it again.
    ShownControl control;
    auto mapper = std::make_unique<control_mapper_bmc_enum>(p.get(), 3, CString());
    mapper->SetControl(&control);
    p.reset();
    EXPECT_EQ(w.GetWatched(), nullptr);
    EXPECT_EQ(mapper->GetWatched(), nullptr);
    EXPECT_EQ(mapper->GetPosition(), 0.0f);
    mapper->SetPosition(0.7f);
    EXPECT_EQ(mapper->GetHint(), CString());
    EXPECT_TRUE(control.shown.empty());
    mapper.reset();

    // A watcher that goes first leaves the parameter's list.
    EnumParameter lasting;
    {
        CountingWatcher shortLived;
        shortLived.Attach(&lasting);
        EXPECT_EQ(lasting.AttachedCount(), 1);
    }
    EXPECT_EQ(lasting.AttachedCount(), 0);
    lasting.Notify(31);
}
