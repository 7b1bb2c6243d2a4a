// ParamMsgMap: each kind re-exposes one aspect of a watched parameter (its name, display text, MIDI
// controller or parameter number) as a parameter of its own; the 129-entry controller list; the list
// entry of kind 32; renaming through kind 30; a watched parameter that goes is let go.

#include "panel/ParamMsgMap.h"

#include "document/EnumList.h"
#include "gui/EditableLabels.h"
#include "patch/MidiControllers.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace
{
/// A parameter with a name, a display text, a MIDI controller and a parameter number.
class ControllerMappedParameter : public generic_parameter
{
public:
    CString name = u"Cutoff";
    // The kind table below expects these two back as the texts "7" and "300", and the list entry
    // is expected to show 7, so a new default here means new rows there.
    int controller = 7, nrpn = 300;
    bool nameEditable = true;

    int GetReservedNumber1() override { return controller; }
    int GetReservedNumber2() override { return nrpn; }
    void SetReservedNumber1(int v) override { controller = v; }
    void SetReservedNumber2(int v) override { nrpn = v; }
    CString GetReservedText() override { return {}; }
    bool HasPerPatchValues() override { return true; }
    // This follows a switch while IsEditable stays true, so the test can tell that the map for the
    // name takes its editability from here.
    bool IsPanelControl() override { return nameEditable; }
    bool IsEditable() override { return true; }
    // Differs from the display text on purpose: the display-text row must read "50 %", not "0.5".
    CString GetValueText() override { return u"0.5"; }
    CString GetDisplayText() override { return u"50 %"; }
    void SetValueText(const CString&) override {}
    CString GetName() override { return name; }
    void SetName(const CString& n) override { name = n; }
    int32_t GetKind() override { return kFloat; }
    CString GetEnumList() override { return {}; }
    CString GetHint() override { return u"Filter cutoff"; }
    CString GetExtraText() override { return {}; }
    bool GetExtraFlag() override { return false; }
};

/// Counts the value notifications a parameter sends.
class ValueCounter : public Notifiable
{
public:
    int values = 0, going = 0;
    void OnNotify(Notifier*, int32_t code, intptr_t) override
    {
        // A comparison adds 0 or 1, so codes other than 31 and 8 leave both counters alone.
        values += code == 31;
        going += code == 8;
    }
};
} // namespace

TEST(ParamMsgMap, EachKindShowsItsAspectOfTheWatchedParameter)
{
    ControllerMappedParameter watched;
    const struct
    {
        int32_t kind;
        const char16_t* stored;
        bool editable;
        int32_t listKind;
        const char16_t* hint;
        bool listEntry;
    } rows[] = {
        {ParamMsgMap::kName, u"Cutoff", true, 1, u"Parameter Name", false},
        {ParamMsgMap::kDisplayText, u"50 %", false, 1, u"Filter cutoff", false},
        {ParamMsgMap::kController, u"7", true, 0, u"Controller", true},
        {ParamMsgMap::kNrpn, u"300", true, 0, u"Non Registered Parameter Number", false},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.kind);
        // Every row gets a fresh map on the same watched parameter, so the checks in this loop
        // must not change that parameter.
        ParamMsgMap map(&watched, r.kind);
        EXPECT_EQ(map.GetValueText(), CString(r.stored));
        EXPECT_EQ(map.IsEditable(), r.editable);
        EXPECT_EQ(map.GetKind(), r.listKind);
        EXPECT_EQ(map.GetHint(), CString(r.hint));
        // The controller kind alone offers a list of entries; the other three give the number
        // range, even the two that show texts.
        EXPECT_EQ(map.GetEnumList(),
                  r.kind == ParamMsgMap::kController ? MidiControllerListText() : CString(u"range 0,16383"));
        EXPECT_EQ(map.GetName(), CString(u"err"));
        EXPECT_EQ(map.GetExtraText(), CString(u"err"));
        EXPECT_FALSE(map.HasPerPatchValues());
        EXPECT_EQ(map.GetRect(), CRect(-1, -1, -1, -1));
        EXPECT_TRUE(map.TestFlags(CVisualOb::kOwned));
        // The entry belongs to the caller, so the unique_ptr deletes it. Three of the four kinds
        // return null, and the cast below then yields null and skips the list checks.
        std::unique_ptr<CVisualOb> entry(map.CreateListEntry());
        EXPECT_EQ(entry != nullptr, r.listEntry);
        if (auto* listEntry = dynamic_cast<CMyListEntry*>(entry.get()))
        {
            EXPECT_EQ(listEntry->list.GetValue(), 7) << "the watched controller, chosen in the list";
            EXPECT_EQ(listEntry->style.GetValue(), 4);
        }
    }

    // Set through each kind.
    ParamMsgMap(&watched, ParamMsgMap::kController).SetValueText(u"42");
    // The map is a temporary that dies at the end of the statement, so the new value has to reach
    // the watched parameter during the call itself.
    ParamMsgMap(&watched, ParamMsgMap::kNrpn).SetValueText(u"1000");
    ParamMsgMap(&watched, ParamMsgMap::kDisplayText).SetValueText(u"x");
    ParamMsgMap(&watched, ParamMsgMap::kName).SetValueText(u"Resonance");
    EXPECT_EQ(watched.controller, 42);
    EXPECT_EQ(watched.nrpn, 1000);
    EXPECT_EQ(watched.name, CString(u"Resonance"));
    // IsEditable of the watched parameter still returns true here; the name turns read-only
    // through IsPanelControl.
    watched.nameEditable = false;
    EXPECT_FALSE(ParamMsgMap(&watched, ParamMsgMap::kName).IsEditable());
}

TEST(ParamMsgMap, TheControllerListHas129EntriesFromNone)
{
    // Entries are counted separately because two with the same text would share one key. A text
    // missing from the list would read as 0 through operator[], which none of the checks below
    // expects.
    std::map<std::u16string, int32_t> values;
    int count = 0;
    it_enum_list it(MidiControllerListText());
    for (it.First(); !it.IsDone(); it.Next())
        ++count, values[it.CurrentItem()->text.str()] = it.CurrentItem()->value;
    EXPECT_EQ(count, 129);
    EXPECT_EQ(values[u"<none>"], -1);
    EXPECT_EQ(values[u"98/99 - NRPN"], 99);
    EXPECT_EQ(values[u"42 - Pan LSB"], 42);
    EXPECT_EQ(values[u"127 - Polyphonic"], 127);

    ParamMsgMap map(nullptr, ParamMsgMap::kController);
    feature_descriptor d;
    ASSERT_TRUE(map.GetFeatureInfo(0, d));
    EXPECT_EQ(d.name, CString(u"AUTO_ID"));
    // The descriptor points into the map itself, so it may be used only while the map lives.
    EXPECT_EQ(d.variable, &map.controller);
    EXPECT_FALSE(map.GetFeatureInfo(1, d));
}

TEST(ParamMsgMap, ItTellsItsWatchersOfItsKindAndLetsGoOfAParameterThatGoes)
{
    // Held by a unique_ptr so that it can be destroyed before the map that watches it.
    auto watched = std::make_unique<ControllerMappedParameter>();
    ParamMsgMap map(watched.get(), ParamMsgMap::kController);
    ValueCounter counter;
    map.Attach(&counter);
    watched->Notify(ParamMsgMap::kNrpn, 0);
    EXPECT_EQ(counter.values, 0) << "another aspect";
    // The counter adds up code 31, so this passes only if the map answers its own kind's code with
    // a value notification to its watchers.
    watched->Notify(ParamMsgMap::kController, 0);
    EXPECT_EQ(counter.values, 1);

    // The map must drop its pointer at this moment; the reads and the write that follow would
    // otherwise use a destroyed object.
    watched.reset();
    EXPECT_EQ(map.GetWatched(), nullptr);
    EXPECT_EQ(map.GetValueText(), CString());
    map.SetValueText(u"5"); // nothing to reach
    {
        ValueCounter last;
        // Destroyed by hand while its watcher is still in scope, so the farewell notification has
        // someone to receive it.
        auto gone = std::make_unique<ParamMsgMap>(nullptr, ParamMsgMap::kName);
        gone->Attach(&last);
        gone.reset();
        EXPECT_GE(last.going, 1) << "its own watchers hear it go";
    }
    // Locals die in reverse order, the counter before the map, so it is detached while both still
    // exist.
    map.Detach(&counter);
}
