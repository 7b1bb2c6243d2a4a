// The panel-control base: values per patch, the panel rectangle, rebuild triggers, value texts, the
// "Hint" parameter and the design record.
#include "document/CControl.h"
#include "catalogue/ModuleRegistry.h"
#include "document/CContainer.h"
#include "document/ClassRegistrations.h"
#include "document/DocumentTestKit.h"
#include "engine/UPlug.h"
#include "support/DesignBuilderExtras.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using ks::test::DesignBuilder;

namespace
{
/// A control with one value of each kind and counters of what it is asked to do.
class ProbeControl : public CControl
{
public:
    using CControl::CControl;
    double floatValue = 0.0;
    int intValue = 0;
    int rebuilds = 0;
    // The index argument is ignored: one value serves every index.
    void SetFloatValue(int, double v) override { floatValue = v; }
    double GetFloatValue(int) override { return floatValue; }
    void SetIntValue(int, int v) override { intValue = v; }
    int GetIntValue(int) override { return intValue; }
    void Rebuild() override
    {
        // Counts the request and still runs the base rebuild, whose notification the tests also
        // look at.
        ++rebuilds;
        CControl::Rebuild();
    }
};

struct Heard : Notifiable
{
    std::vector<std::pair<int32_t, intptr_t>> codes;
    void OnNotify(Notifier* n, int32_t code, intptr_t data) override
    {
        // Lets go from inside the callback, since the notifier is about to vanish. The code is
        // recorded all the same, so a test sees it as the last entry.
        if (code == Notifier::kDestroying) n->Detach(this);
        codes.emplace_back(code, data);
    }
};

std::unique_ptr<Module_Info> infoWithPins(std::vector<PinDescriptorRecord> pins)
{
    return ks::test::makeInfo("PanelProbe", 0, std::move(pins));
}
} // namespace

TEST(CControl, PatchValueCountFollowsIgnoreProgramChange)
{
    struct Row
    {
        const char* name;
        bool hasPlug;
        const char16_t* plugValue;
        int32_t count; // the control's own count
        int32_t expected;
    };
    // The plug has to exist and hold 0 for the control's own count to stand; otherwise the count
    // is at most 1. Own counts of 1 and 0 come through unchanged.
    const Row rows[] = {
        {"no plug", false, u"", 128, 1},        {"plug holds 0", true, u"0", 128, 128},
        {"plug holds 1", true, u"1", 128, 1},   {"single-value control", true, u"0", 1, 1},
        {"no values at all", false, u"", 0, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<PinDescriptorRecord> pins;
        if (row.hasPlug)
            pins.push_back(ks::test::pinRecord(u"Ignore Program Change", DR_IN, DT_BOOL, 0, row.plugValue));
        auto info = infoWithPins(pins);
        ProbeControl c(info.get());
        c.SetPatchValueCountField(row.count);
        if (row.hasPlug) c.GetPlugByName(CString(u"Ignore Program Change"))->SetValue(CString(row.plugValue));
        EXPECT_EQ(c.GetPatchValueCount(), row.expected);
        EXPECT_EQ(c.HasPerPatchValues(), row.expected > 1);
        EXPECT_EQ(c.GetCurrentPatchIndex(), 0); // no container
    }
}

TEST(CControl, PanelRectangleNotifiesOnlyOnChange)
{
    ProbeControl c;
    Heard heard;
    // The control has two sets of watchers, one from each base; the qualified call picks the
    // document side, while other tests attach to generic_parameter.
    c.CDocOb::Attach(&heard);
    const CRect r(1, 2, 30, 40);
    c.SetRect(ks::kViewPanel, r);
    // An equal rectangle must stay silent, so a single code is expected after two calls.
    c.SetRect(ks::kViewPanel, r);
    EXPECT_EQ(c.GetRect(ks::kViewPanel), r);
    ASSERT_EQ(heard.codes.size(), 1u);
    EXPECT_EQ(heard.codes[0], std::make_pair(int32_t(35), intptr_t(128)));
    // The structure rectangle stays the module's.
    c.SetRect(ks::kViewStructure, CRect(5, 5, 6, 6));
    EXPECT_EQ(c.GetRect(ks::kViewStructure), CRect(5, 5, 6, 6));
    EXPECT_EQ(c.GetRect(ks::kViewPanel), r);
}

TEST(CControl, PlugChangesThatRebuild)
{
    // Two pins differ only in case. Just the exact spelling "Show Readout" rebuilds, so both the
    // plug lookup and the trigger have to compare case-sensitively.
    auto info = infoWithPins({ks::test::pinRecord(u"Show Readout", DR_IN, DT_BOOL),
                              ks::test::pinRecord(u"show readout", DR_IN, DT_BOOL),
                              ks::test::pinRecord(u"Appearance", DR_IN, DT_ENUM),
                              ks::test::pinRecord(u"Show Title On Panel", DR_IN, DT_BOOL),
                              ks::test::pinRecord(u"MIDI Controller ID", DR_IN, DT_INT),
                              ks::test::pinRecord(u"MIDI NRPN", DR_IN, DT_INT)});
    ProbeControl c(info.get());
    Heard watcher;
    c.generic_parameter::Attach(&watcher);
    struct Row
    {
        const char16_t* plug;
        int rebuilds;
        int32_t code; // to the parameter's watchers, 0 for none
        intptr_t data;
    };
    // Rebuilding plugs report code 31 with data 1; the two MIDI plugs report a code of their own
    // with data 0 and cause no rebuild.
    const Row rows[] = {
        {u"Show Readout", 1, 31, 1},        {u"show readout", 0, 0, 0},        {u"Appearance", 1, 31, 1},
        {u"Show Title On Panel", 1, 31, 1}, {u"MIDI Controller ID", 0, 32, 0}, {u"MIDI NRPN", 0, 33, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(CString(row.plug).ToUtf8());
        // One control serves all rows, so the counter and the log are emptied each time.
        c.rebuilds = 0;
        watcher.codes.clear();
        c.SendPlugValueToDsp(c.GetPlugByName(CString(row.plug)));
        EXPECT_EQ(c.rebuilds, row.rebuilds);
        if (row.code)
        {
            ASSERT_EQ(watcher.codes.size(), 1u);
            EXPECT_EQ(watcher.codes[0], std::make_pair(row.code, row.data));
        }
        else
        {
            EXPECT_TRUE(watcher.codes.empty());
        }
    }
    // A new title rebuilds too; the parameter face names the module.
    c.rebuilds = 0;
    c.SetName(CString(u"Knob"));
    EXPECT_EQ(c.rebuilds, 1);
    EXPECT_EQ(c.GetName(), CString(u"Knob"));
}

TEST(CControl, ValueTextsByDatatype)
{
    struct Row
    {
        int32_t datatype;
        double floatValue;
        int intValue;
        const char16_t* text;
    };
    // The rows fit this pattern: three decimals below 1, two from 1 to below 100, one from 100 on.
    // Negative numbers count as below 1, so -3 gives "-3.000". The choice is made before rounding:
    // 99.999 is below 100, takes two decimals and so reads "100.00".
    const Row rows[] = {
        {3, 0.25, 0, u"0.250"},    {3, 42.5, 0, u"42.50"}, {6, 250.0, 0, u"250.0"},
        {3, -3.0, 0, u"-3.000"},   {3, 1.0, 0, u"1.00"},   {6, 100.0, 0, u"100.0"},
        {6, 99.999, 0, u"100.00"}, {0, 0.0, 7, u"7"},      {1, 0.5, 3, u"UnSupported Datatype"},
    };
    for (const Row& row : rows)
    {
        ProbeControl c;
        c.SetDatatype(row.datatype);
        c.floatValue = row.floatValue;
        c.intValue = row.intValue;
        EXPECT_EQ(c.GetValueText(), CString(row.text)) << row.floatValue;
        EXPECT_EQ(c.GetKind(), row.datatype);
    }
    // Text in: by datatype, without a locale; text that is no number gives 0; text controls ignore it.
    ProbeControl f;
    // No datatype is set here: a fresh control takes the text as a floating-point value.
    f.SetValueText(CString(u"2.5"));
    EXPECT_EQ(f.floatValue, 2.5);
    ProbeControl i;
    i.SetDatatype(0);
    // Starts at 9 so that the 0 expected next proves a write.
    i.intValue = 9;
    i.SetValueText(CString(u"abc"));
    EXPECT_EQ(i.intValue, 0);
    // Above the 32-bit range the value sticks at the largest int.
    i.SetInitialValueText(CString(u"99999999999"));
    EXPECT_EQ(i.intValue, INT32_MAX);
    ProbeControl t;
    t.SetDatatype(1);
    t.SetValueText(CString(u"4"));
    EXPECT_EQ(t.floatValue, 0.0);
    EXPECT_EQ(t.intValue, 0);
}

TEST(CControl, HintIsAnEditableParameterAfterTitle)
{
    ProbeControl c;
    std::vector<generic_parameter*> params;
    std::unique_ptr<GenericIterator<generic_parameter>> it(c.CreateParameterIterator());
    for (it->First(); !it->IsDone(); it->Next())
        params.push_back(it->CurrentItem());
    // Asserted first because the next line indexes with size() - 2, which would wrap around on a
    // shorter list.
    ASSERT_GE(params.size(), 2u);
    EXPECT_EQ(params[params.size() - 2]->GetName(), CString(u"Title"));
    generic_parameter* hint = params.back();
    EXPECT_EQ(hint->GetName(), CString(u"Hint"));
    // Writes through the parameter and reads through the control, then the other way round: both
    // faces must share one text.
    hint->SetValueText(CString(u"turn me"));
    EXPECT_EQ(c.GetHint(), CString(u"turn me"));
    c.SetHint(CString(u"other"));
    EXPECT_EQ(hint->GetValueText(), CString(u"other"));
}

TEST(CControl, DesignRecordLoadsAndAShortOneIsRefused)
{
    EXPECT_FALSE(ks::isRefusingClass("CControl"));
    DesignBuilder b(112700);
    // The lambda supplies the control's own part of the record, a rectangle of four 32-bit
    // numbers; the helper writes the rest for the module.
    auto* node = ks::test::moduleOfClass(b, "CControl", nullptr, u"Ctl", {},
                                         [](CArchive& ar) { ar << CRect(10, 20, 110, 60); });
    const auto bytes = b.write({node});
    auto design = ks::test::loadDesign(bytes, 112700);
    auto* control = design.root<CControl>(0);
    ASSERT_NE(control, nullptr);
    // Nothing may be left over; a reader that took too few bytes would show here.
    EXPECT_EQ(design.bytesLeft, 0u);
    EXPECT_EQ(control->GetTitle(), CString(u"Ctl"));
    EXPECT_EQ(control->GetRect(ks::kViewPanel), CRect(10, 20, 110, 60));
    // A rectangle takes 16 bytes, so the cuts run from a single byte to a whole rectangle's
    // length.
    for (size_t cut : {1u, 4u, 15u, 16u})
    {
        SCOPED_TRACE(cut);
        try
        {
            ks::test::loadDesign(DesignBuilder::truncate(bytes, bytes.size() - cut), 112700);
            ADD_FAILURE() << "a short record loaded";
        }
        catch (const CArchiveException& e)
        {
            EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
        }
    }
}

TEST(CControl, WatchersLetGoWhenTheControlGoes)
{
    auto c = std::make_unique<ProbeControl>();
    Heard watcher;
    c->generic_parameter::Attach(&watcher);
    c->NotifyParameterChanged(true);
    c->Rebuild();
    c.reset();
    // In order: the change notice, the rebuild and the destruction. The true passed to
    // NotifyParameterChanged does not become the data; the first entry carries 0.
    EXPECT_EQ(watcher.codes, (std::vector<std::pair<int32_t, intptr_t>>{{31, 0}, {31, 1}, {8, 0}}));
    EXPECT_TRUE(watcher.GetNotifiers().empty());
}

TEST(CControl, WholeDesignWithAControlLoadsAndACutRecordIsAnArchiveError)
{
    DesignBuilder b(112700);
    auto* containerInfo = b.moduleInfo(u"Container", 0, {});
    auto* controlInfo = b.moduleInfo(u"Panel Probe", 0x100, {});
    // No byte value occurs twice, which lets the test find the rectangle by a byte search further
    // down.
    const CRect rect(0x11223344, 0x55667788, 0x01020304, 0x05060708);
    auto* control =
        ks::test::moduleOfClass(b, "CControl", controlInfo, u"Ctl", {}, [&](CArchive& ar) { ar << rect; });
    auto* root = b.container(containerInfo, u"Main", {}, {control});
    const auto bytes = b.writeDesign(root, {containerInfo, controlInfo});

    // The design comes in from the caller, so the state a failed load leaves behind can be
    // checked.
    auto load = [](const std::vector<uint8_t>& data, ks::Design& design)
    {
        ModuleRegistry registry;
        CMemFile file(data.data(), uint32_t(data.size()));
        CArchive ar(&file, CArchive::load);
        ks::DesignLoadOptions options;
        options.registry = &registry;
        return ks::loadDesign(ar, design, options);
    };
    {
        ks::Design design;
        const ks::DesignLoadOutcome outcome = load(bytes, design);
        ASSERT_TRUE(outcome.ok()) << outcome.message.ToUtf8();
        auto* loaded = dynamic_cast<CControl*>(design.root->GetChildren().GetHead());
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetRect(ks::kViewPanel), rect);
    }
    // The design cut inside the control's rectangle.
    const uint8_t marker[] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
    // The marker is the rectangle's first two numbers in little-endian order: 0x11223344 is stored
    // as 44 33 22 11.
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(marker), std::end(marker));
    ASSERT_NE(at, bytes.end());
    ks::Design design;
    // Keeps the 8 marker bytes and drops what follows, so left and top can be read while right and
    // bottom are missing.
    const ks::DesignLoadOutcome outcome =
        load(DesignBuilder::truncate(bytes, size_t(at - bytes.begin()) + 8), design);
    EXPECT_EQ(outcome.result, ks::DesignLoadResult::ArchiveError);
    EXPECT_FALSE(outcome.message.IsEmpty());
    // A failed load must not hand over a partly built design.
    EXPECT_EQ(design.root, nullptr);
}
