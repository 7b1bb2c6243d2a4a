// The patch automator on a real patch manager: one pin per (handle, field), write-back of widget
// changes, host updates without echo, per-voice binding, program switches and teardown.
#include "panel/GuiPatchAutomator.h"
#include "PinProbes.h"
#include "patchmem/PatchMemFixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace pvtest;

namespace
{
constexpr int32_t kPpc = ks::fourCharId("ppc");

int ppcCount(pmtest::Rig& rig)
{
    int n = 0;
    for (const pmtest::Message& m : rig.dsp.Drain())
        n += m.id == kPpc;
    return n;
}

float floatOf(IGuiPin& pin, int voice = 0)
{
    return pmtest::asFloat(rawOf(pin, voice));
}

/// A float parameter of 128 patches (optionally polyphonic) in a manager rig.
struct AutomatorRig
{
    pmtest::Rig rig;
    PatchParameter_base* p = nullptr;
    int32_t handle = 0;
    std::unique_ptr<GuiPatchAutomator> automator;

    explicit AutomatorRig(int32_t flags = 0)
    {
        p = rig.Make(1, 6, false, nullptr, "", flags);
        handle = p->GetHandle();
        automator = std::make_unique<GuiPatchAutomator>(&rig.manager);
    }
    void setValue(float v, int voice = 0, int patch = -1)
    {
        const auto b = pmtest::leFloat(v);
        p->SetFieldRaw(kFieldValue, b.data(), 4, voice, patch);
    }
    float value(int voice = 0) const { return pmtest::asFloat(p->GetFieldData(kFieldValue, voice, -1)); }
};
} // namespace

TEST(GuiPatchAutomator, TwoWidgetsShareOnePinAndAChangeIsWrittenOnce)
{
    AutomatorRig r;
    r.setValue(0.25f);
    Log log;
    GuiPinIn<float> w1, w2;
    w1.Init(nullptr, 0, new LogDelegate("w1", log));
    w2.Init(nullptr, 0, new LogDelegate("w2", log));
    ASSERT_TRUE(r.automator->ConnectControlPin(r.handle, kFieldValue, &w1, false));
    ASSERT_TRUE(r.automator->ConnectControlPin(r.handle, kFieldValue, &w2, false));
    EXPECT_EQ(r.automator->GetPinCount(), 1);
    // Binding shows the parameter's value at once.
    EXPECT_EQ(w1.GetValue(), 0.25f);
    EXPECT_EQ(joined(log), "w1 w2");

    // The direct write of one value, for comparison.
    r.rig.Clear();
    r.setValue(0.5f);
    const size_t hostCallsOfOneWrite = r.rig.host.notifications.size();
    log.clear();
    r.rig.Clear();

    w1.SetValueFromText(u"0.75");
    EXPECT_EQ(r.value(), 0.75f);
    EXPECT_EQ(ppcCount(r.rig), 1);
    EXPECT_EQ(r.rig.listener.Count(r.handle, kFieldValue), 1);
    EXPECT_EQ(r.rig.host.notifications.size(), hostCallsOfOneWrite);
    for (const auto& n : r.rig.host.notifications)
        EXPECT_FALSE(n.fromHost);
    EXPECT_EQ(w2.GetValue(), 0.75f);
    EXPECT_EQ(joined(log), "w2 w1");
}

TEST(GuiPatchAutomator, HostUpdatesReachWidgetsWithoutEcho)
{
    AutomatorRig r;
    Log log;
    GuiPinIn<float> w;
    w.Init(nullptr, 0, new LogDelegate("w", log));
    GuiPinIn<float> normalized;
    ASSERT_TRUE(r.automator->ConnectControlPin(r.handle, kFieldValue, &w, false));
    ASSERT_TRUE(r.automator->ConnectControlPin(r.handle, kFieldNormalized, &normalized, false));
    log.clear();
    r.rig.Clear();

    // A change on the host side: the widget hears it once, nothing is written back.
    r.setValue(2.0f);
    EXPECT_EQ(w.GetValue(), 2.0f);
    EXPECT_EQ(normalized.GetValue(), r.p->GetNormalized());
    EXPECT_EQ(joined(log), "w");
    EXPECT_EQ(ppcCount(r.rig), 1); // the host-side write's own
    EXPECT_EQ(r.rig.listener.Count(r.handle, kFieldValue), 1);

    // An update equal to the pin's value changes nothing and writes nothing.
    log.clear();
    r.rig.Clear();
    const auto same = pmtest::leFloat(2.0f);
    r.automator->OnParameterUpdate(r.handle, kFieldValue, 0, same.data(), 4);
    EXPECT_EQ(joined(log), "");
    EXPECT_EQ(ppcCount(r.rig), 0);
    EXPECT_TRUE(r.rig.listener.updates.empty());

    // An update that arrives while the entry is busy is ignored.
    auto* reentrant = new LogDelegate("re", log);
    const auto other = pmtest::leFloat(9.0f);
    reentrant->onUpdate = [&] { r.automator->OnParameterUpdate(r.handle, kFieldValue, 0, other.data(), 4); };
    w.AddUpdateDelegate(reentrant);
    const auto three = pmtest::leFloat(3.0f);
    r.automator->OnParameterUpdate(r.handle, kFieldValue, 0, three.data(), 4);
    EXPECT_EQ(w.GetValue(), 3.0f);
    // Updates of fields nobody asked for, wrong sizes and unknown handles are ignored.
    r.automator->OnParameterUpdate(r.handle, kFieldShortName, 0, three.data(), 4);
    r.automator->OnParameterUpdate(r.handle + 1, kFieldValue, 0, other.data(), 4);
    r.automator->OnParameterUpdate(r.handle, kFieldValue, 0, other.data(), 3);
    EXPECT_EQ(w.GetValue(), 3.0f);
}

TEST(GuiPatchAutomator, RequestsThatCannotBeBoundMakeNoPin)
{
    AutomatorRig r;
    GuiPinIn<float> w;
    GuiPinOut<float> output;
    EXPECT_FALSE(r.automator->ConnectControlPin(r.handle + 12345, kFieldValue, &w, false));
    EXPECT_FALSE(r.automator->ConnectControlPin(r.handle, 17, &w, false));
    EXPECT_FALSE(r.automator->ConnectControlPin(r.handle, kFieldValue, &output, false));
    EXPECT_EQ(r.automator->GetPinCount(), 0);
    EXPECT_FALSE(w.IsAttached());
    // A widget of another type stays unconnected, the pin is made for the field's own type.
    GuiPinIn<int> wrongType;
    EXPECT_FALSE(r.automator->ConnectControlPin(r.handle, kFieldValue, &wrongType, false));
    EXPECT_EQ(r.automator->GetPinCount(), 1);
    // Text fields get text pins.
    GuiPinIn<CString> name;
    ASSERT_TRUE(r.automator->ConnectControlPin(r.handle, kFieldShortName, &name, false));
    EXPECT_EQ(name.GetValue(), CString(u"P1"));
}

TEST(GuiPatchAutomator, PerVoiceBindingLoadsEveryVoiceAndWritesTheChangedOne)
{
    AutomatorRig r(PatchParameter_base::kFlagPolyphonic);
    for (int v = 0; v < 128; ++v)
        r.setValue(float(v) + 0.5f, v);
    Log log;
    GuiArrayPin<float, StoragePolicyInput> w;
    w.Init(nullptr, 0, new LogDelegate("w", log, true));
    ASSERT_TRUE(r.automator->ConnectControlPin(r.handle, kFieldValue, &w, true));
    ASSERT_EQ(log.size(), 128u);
    for (int v = 0; v < 128; ++v)
        EXPECT_EQ(floatOf(w, v), float(v) + 0.5f);

    r.rig.Clear();
    setRaw(w, pmtest::leFloat(-1.0f), 37);
    EXPECT_EQ(r.value(37), -1.0f);
    EXPECT_EQ(r.value(0), 0.5f);
    ASSERT_EQ(r.rig.listener.Count(r.handle, kFieldValue), 1);
    EXPECT_EQ(r.rig.listener.updates.front().voice, 37);
    EXPECT_EQ(ppcCount(r.rig), 1);

    // A host change of one voice reaches that voice only.
    log.clear();
    r.setValue(7.0f, 100);
    EXPECT_EQ(joined(log), "w:100");
    EXPECT_EQ(floatOf(w, 100), 7.0f);

    // A single-valued widget on the polyphonic parameter shows and writes voice 0.
    GuiPinIn<float> single;
    ASSERT_TRUE(r.automator->ConnectControlPin(r.handle, kFieldDefault, &single, false));
    AutomatorRig s(PatchParameter_base::kFlagPolyphonic);
    for (int v = 0; v < 128; ++v)
        s.setValue(float(v), v);
    GuiPinIn<float> one;
    ASSERT_TRUE(s.automator->ConnectControlPin(s.handle, kFieldValue, &one, false));
    EXPECT_EQ(one.GetValue(), 0.0f);
    one.SetValueFromText(u"42");
    EXPECT_EQ(s.value(0), 42.0f);
    EXPECT_EQ(s.value(127), 127.0f);
}

TEST(GuiPatchAutomator, ProgramSwitchReachesEveryBoundWidget)
{
    AutomatorRig r;
    r.setValue(1.0f, 0, 0);
    r.setValue(4.0f, 0, 1);
    GuiPinIn<float> value, value2, normalized;
    ASSERT_TRUE(r.automator->ConnectControlPin(r.handle, kFieldValue, &value, false));
    ASSERT_TRUE(r.automator->ConnectControlPin(r.handle, kFieldValue, &value2, false));
    ASSERT_TRUE(r.automator->ConnectControlPin(r.handle, kFieldNormalized, &normalized, false));
    const float before = normalized.GetValue();
    r.rig.Clear();
    r.rig.manager.SetProgram(1);
    EXPECT_EQ(value.GetValue(), 4.0f);
    EXPECT_EQ(value2.GetValue(), 4.0f);
    EXPECT_NE(normalized.GetValue(), before);
    EXPECT_EQ(normalized.GetValue(), r.p->GetNormalized());
    // Nothing was written back: the only messages are the switch's own.
    for (const auto& m : r.rig.dsp.Drain())
        EXPECT_NE(m.id, kPpc);
}

TEST(GuiPatchAutomator, TeardownAndParametersThatGo)
{
    AutomatorRig r;
    Log log;
    GuiPinIn<float> w;
    w.Init(nullptr, 0, new LogDelegate("w", log, false, true));
    ASSERT_TRUE(r.automator->ConnectControlPin(r.handle, kFieldValue, &w, false));
    ASSERT_TRUE(r.automator->ConnectControlPin(r.handle, kFieldNormalized, &w, false));
    log.clear();

    // A write-back for a parameter that has gone is dropped.
    r.rig.manager.RemoveParameters(nullptr, -1);
    r.rig.Clear();
    w.SetValueFromText(u"0.5");
    EXPECT_EQ(ppcCount(r.rig), 0);

    // The automator unregisters before its pins go; the widget is detached and told.
    log.clear();
    r.automator.reset();
    EXPECT_FALSE(w.IsAttached());
    EXPECT_EQ(joined(log), "w:x");
    PatchParameter_base* again = r.rig.Make(2, 6);
    const auto b = pmtest::leFloat(3.0f);
    again->SetFieldRaw(kFieldValue, b.data(), 4, 0, -1); // must not reach the dead automator
    EXPECT_EQ(w.GetValue(), 0.0f);
}
