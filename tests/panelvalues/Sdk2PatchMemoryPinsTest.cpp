// Patch-memory pins of older-interface module GUIs: a plug's value bound to a patch parameter through
// a control mapper and the patch automator, both ways, with the range of float plugs and the mapper
// freeing itself when the automator goes.
#include "panel/Sdk2PatchMemoryPins.h"

#include "engine/UPlug.h"
#include "panel/GuiPatchAutomator.h"
#include "patchmem/PatchMemFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
/// Another control of the plug's value, counting what it hears.
template <class T, class M> struct Sdk2PlugWatcher : has_features
{
    /// Attached to `value`; what the attaching told it is not counted.
    explicit Sdk2PlugWatcher(generic_feature* value)
    {
        control.Attach(value);
        values = metadata = 0;
    }
    void OnControlValueChanged(generic_control*) override { ++values; }
    void OnControlMetadataChanged(generic_control*) override { ++metadata; }
    control_addin<T, M> control{this};
    int values = 0;
    int metadata = 0;
};

struct Sdk2PatchMemRig
{
    pmtest::Rig rig;
    std::unique_ptr<GuiPatchAutomator> automator = std::make_unique<GuiPatchAutomator>(&rig.manager);
};
} // namespace

TEST(Sdk2PatchMemoryPins, FloatPlugFollowsItsParameterBothWaysWithItsRange)
{
    Sdk2PatchMemRig r;
    PatchParameter_base* p = r.rig.Make(1, DT_FLOAT);
    const auto quarter = pmtest::leFloat(0.25f);
    p->SetFieldRaw(kFieldValue, quarter.data(), 4, 0, -1);
    variable<float, MetaData_ranged<float>> plug(1.0f);
    Sdk2PlugWatcher<float, MetaData_ranged<float>> other(&plug);

    ASSERT_TRUE(
        ks::panel::BindSdk2PatchMemoryPin(*r.automator, &plug, DT_FLOAT, p->GetHandle(), kFieldValue));
    EXPECT_EQ(plug.Get(), 0.25f) << "bound: the parameter's value reaches the plug";

    // The parameter changes: the plug and its other controls follow; nothing is written back.
    r.rig.Clear();
    const auto two = pmtest::leFloat(2.0f);
    p->SetFieldRaw(kFieldValue, two.data(), 4, 0, -1);
    EXPECT_EQ(plug.Get(), 2.0f);
    EXPECT_EQ(other.values, 2);
    EXPECT_EQ(r.rig.listener.Count(p->GetHandle(), kFieldValue), 1) << "the host-side write's own only";

    // The module changes the plug: the parameter follows.
    other.control.SetValue(3.0f);
    EXPECT_EQ(pmtest::asFloat(p->GetFieldData(kFieldValue, 0, -1)), 3.0f);

    // The parameter's range reaches the plug's range, its controls not told.
    const auto low = pmtest::leFloat(-4.0f), high = pmtest::leFloat(8.0f);
    p->SetFieldRaw(5, low.data(), 4, 0, -1);
    p->SetFieldRaw(6, high.data(), 4, 0, -1);
    EXPECT_EQ(plug.GetMetaData().minimum, -4.0f);
    EXPECT_EQ(plug.GetMetaData().maximum, 8.0f);
    EXPECT_EQ(other.metadata, 0);
}

TEST(Sdk2PatchMemoryPins, IntAndEnumerationValuesTravelWithTheirSign)
{
    Sdk2PatchMemRig r;
    PatchParameter_base* number = r.rig.Make(1, DT_INT);
    variable<int, MetaData_none> count(0);
    ASSERT_TRUE(
        ks::panel::BindSdk2PatchMemoryPin(*r.automator, &count, DT_INT, number->GetHandle(), kFieldValue));
    count.SetFrom(-7, nullptr);
    EXPECT_EQ(pmtest::asInt(number->GetFieldData(kFieldValue, 0, -1)), -7);
    const auto five = pmtest::le32(5);
    number->SetFieldRaw(kFieldValue, five.data(), 4, 0, -1);
    EXPECT_EQ(count.Get(), 5);

    // A 16-bit enumeration value of -1 reaches the value pin as -1.
    PatchParameter_base* list = r.rig.Make(2, DT_INT);
    variable<int16_t, MetaData_enum> choice(int16_t(2));
    ASSERT_TRUE(
        ks::panel::BindSdk2PatchMemoryPin(*r.automator, &choice, DT_ENUM, list->GetHandle(), kFieldValue));
    choice.SetFrom(int16_t(-1), nullptr);
    IGuiPin* pin = r.automator->FindParameterPin(list->GetHandle(), kFieldValue);
    ASSERT_NE(pin, nullptr);
    void* data = nullptr;
    int size = 0;
    pin->GetRawValue(&data, &size, 0);
    ASSERT_EQ(size, 4);
    int32_t shown = 0;
    std::memcpy(&shown, data, 4);
    std::free(data);
    EXPECT_EQ(shown, -1);
}

TEST(Sdk2PatchMemoryPins, RefusedPlugsAndTheMapperGoingWithTheAutomator)
{
    Sdk2PatchMemRig r;
    PatchParameter_base* p = r.rig.Make(1, DT_FLOAT);
    variable<float, MetaData_ranged<float>> plug(1.0f);
    variable<double, MetaData_none> other(1.0);
    EXPECT_FALSE(ks::panel::BindSdk2PatchMemoryPin(*r.automator, &other, 5, p->GetHandle(), kFieldValue));
    EXPECT_FALSE(
        ks::panel::BindSdk2PatchMemoryPin(*r.automator, &other, DT_FLOAT, p->GetHandle(), kFieldValue))
        << "a value of another type";
    EXPECT_FALSE(other.HasControls());

    ASSERT_TRUE(
        ks::panel::BindSdk2PatchMemoryPin(*r.automator, &plug, DT_FLOAT, p->GetHandle(), kFieldValue));
    EXPECT_TRUE(plug.HasControls());
    // The automator goes: the mapper frees itself once its pin's walk is over, leaving the plug.
    r.automator.reset();
    EXPECT_FALSE(plug.HasControls());
    plug.SetFrom(4.0f, nullptr);
    EXPECT_EQ(plug.Get(), 4.0f);
}

TEST(Sdk2PatchMemoryPins, ThePatchManagerBindsThroughTheInstalledBinderAndAProgramChangeReachesThePlug)
{
    Sdk2PatchMemRig r;
    PatchParameter_base* p = r.rig.Make(3, DT_INT);
    for (int32_t program : {0, 1})
    {
        const auto v = pmtest::le32(10 + program);
        p->SetFieldRaw(kFieldValue, v.data(), 4, 0, program);
    }
    variable<int, MetaData_none> plug(0);
    ks::panel::installSdk2PatchMemoryBinder();
    EXPECT_FALSE(r.rig.manager.BindSdk2PatchMemoryPin(&plug, DT_INT, nullptr, 4, kFieldValue))
        << "no parameter with that id";
    EXPECT_FALSE(r.rig.manager.BindSdk2PatchMemoryPin(nullptr, DT_INT, nullptr, 3, kFieldValue));
    ASSERT_TRUE(r.rig.manager.BindSdk2PatchMemoryPin(&plug, DT_INT, nullptr, 3, kFieldValue));
    EXPECT_EQ(plug.Get(), 10);

    r.rig.manager.SetProgram(1);
    EXPECT_EQ(plug.Get(), 11) << "the program change reaches the plug";
    plug.SetFrom(-3, nullptr);
    EXPECT_EQ(pmtest::asInt(p->GetFieldData(kFieldValue, 0, -1)), -3) << "the plug reaches the parameter";
    // The plug goes first (its value lets the mapper's control go); the mapper goes with the manager.
}
