/*
 * Checks how a typed variable and the controls bound to it exchange values and metadata. A control
 * binds to a variable with the same value type and metadata policy; a value it sets goes through
 * that variable to the other controls, and while unbound it works on a placeholder. A typical test
 * attaches its controls, clears the log to drop the calls that attaching itself causes, makes a
 * change and compares the log text. Feature lookup by name is tested here as well.
 */
#include "Probes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using FloatVar = variable<float, MetaData_none>;
using FloatProbe = Probe<float, MetaData_none>;

TEST(Variable, OriginatorOfAChangeIsNotToldOthersAreInOrder)
{
    Log log;
    FloatVar v;
    FloatProbe a("a", log), b("b", log), c("c", log);
    ASSERT_TRUE(a.Attach(&v));
    ASSERT_TRUE(b.Attach(&v));
    ASSERT_TRUE(c.Attach(&v));
    log.clear();

    // b made this change and already knows the value, so only a and c are told, in the order they
    // attached.
    b.SetValue(2.5f);
    EXPECT_EQ(joined(log), "a:v c:v");
    EXPECT_EQ(a.GetValue(), 2.5f);
    EXPECT_EQ(v.Get(), 2.5f);
}

TEST(Variable, AddinOwnerHearsBeforeTheOtherControlsButNotOfItsOwnSet)
{
    Log log;
    OwnerProbe owner("o", log);
    variable_addin<int, MetaData_none> v(&owner);
    Probe<int, MetaData_none> a("a", log), b("b", log);
    a.Attach(&v);
    b.Attach(&v);
    log.clear();

    // The owner comes first, then the controls other than the one that made the change.
    a.SetValue(3);
    EXPECT_EQ(joined(log), "o:owner b:v");
    log.clear();
    // With a null originator nobody is left out, so the owner and both controls hear of it.
    v.SetFrom(4, nullptr);
    EXPECT_EQ(joined(log), "o:owner a:v b:v");
    log.clear();
    // Set is the owner's own way in: it tells the controls but not the owner.
    v.Set(5);
    EXPECT_EQ(joined(log), "a:v b:v");
}

TEST(Variable, EqualValueIsNoChangeStoreNeverNotifies)
{
    Log log;
    OwnerProbe owner("o", log);
    variable_addin<CString, MetaData_none> v(&owner);
    Probe<CString, MetaData_none> a("a", log);
    a.Attach(&v);
    // Gives the variable its starting text without a notification, so that the three calls below
    // really meet an equal value.
    v.Store(u"Knob");
    log.clear();

    v.SetFrom(CString(u"Knob"), nullptr);
    v.Set(CString(u"Knob"));
    a.SetValue(CString(u"Knob"));
    EXPECT_TRUE(log.empty());
    v.Store(u"Knob");
    // This one does change the text, yet Store stays silent. The final Set back to "Knob"
    // therefore differs from what is stored and is reported.
    v.Store(u"knob");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(v.Get(), CString(u"knob"));
    v.Set(CString(u"Knob")); // texts compare case-sensitively
    EXPECT_EQ(joined(log), "a:v");
}

TEST(Variable, NaNIsAChangeEveryTime)
{
    Log log;
    FloatVar v;
    FloatProbe a("a", log);
    a.Attach(&v);
    log.clear();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN compares unequal to itself, so the check for an equal value lets each of these calls
    // through, even when NaN is already stored.
    v.Set(nan);
    v.Set(nan);
    v.SetFrom(nan, nullptr);
    EXPECT_EQ(log.size(), 3u);
}

TEST(Variable, AttachTellsMetadataFirstThenValueOnce)
{
    Log log;
    variable<short, MetaData_enum> v;
    Probe<short, MetaData_enum> a("a", log);
    EXPECT_FALSE(v.HasControls());
    EXPECT_TRUE(a.Attach(&v));
    EXPECT_TRUE(v.HasControls());
    EXPECT_TRUE(a.IsAttached());
    // Metadata comes first so that a control has its list or range in hand when the value arrives.
    EXPECT_EQ(joined(log), "a:m a:v");
}

TEST(Variable, AttachToAnotherFlavourStaysOnThePlaceholder)
{
    struct Row
    {
        const char* name;
        std::function<bool(Log&)> attach;
    };
    // Each row gives Attach something it must refuse: another policy, another value type or null.
    // A refused attach must also leave the log empty, so no metadata or value call is made for it.
    const Row rows[] = {
        {"ranged float control on plain float",
         [](Log& log)
         {
             static FloatVar v;
             Probe<float, MetaData_ranged<float>> c("c", log);
             const bool ok = c.Attach(&v);
             EXPECT_FALSE(c.IsAttached());
             EXPECT_FALSE(v.HasControls());
             c.SetValue(7.0f); // goes to the placeholder: nothing happens
             EXPECT_EQ(v.Get(), 0.0f);
             return ok;
         }},
        {"enum short control on plain short",
         [](Log& log)
         {
             variable<short, MetaData_none> v;
             Probe<short, MetaData_enum> c("c", log);
             return c.Attach(&v);
         }},
        {"int control on float",
         [](Log& log)
         {
             FloatVar v;
             Probe<int, MetaData_none> c("c", log);
             return c.Attach(&v);
         }},
        {"null feature",
         [](Log& log)
         {
             FloatProbe c("c", log);
             return c.Attach(nullptr);
         }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Log log;
        EXPECT_FALSE(row.attach(log));
        EXPECT_TRUE(log.empty()) << joined(log);
    }
}

TEST(Variable, PlaceholderIgnoresChangesButKeepsWhatIsStored)
{
    Log log;
    FloatProbe lone("lone", log);
    EXPECT_FALSE(lone.IsAttached());
    lone.SetValue(3.0f);
    EXPECT_EQ(lone.GetValue(), 0.0f);
    // The unbound control refers to the placeholder but is not entered in its list, so HasControls
    // stays false.
    auto* placeholder = variable_placeholder<float, MetaData_none>();
    EXPECT_EQ(lone.GetVariable(), placeholder);
    EXPECT_FALSE(placeholder->HasControls());
}

TEST(Variable, DestroyedValueDetachesAllControlsFirstToLast)
{
    Log log;
    FloatProbe a("a", log), b("b", log), c("c", log);
    {
        // Declared in an inner scope so that it dies before the controls. Each one must then be
        // sent back to the placeholder, or its next SetValue would use a dead variable.
        FloatVar v;
        a.Attach(&v);
        b.Attach(&v);
        c.Attach(&v);
        log.clear();
    }
    EXPECT_EQ(joined(log), "a:d b:d c:d");
    EXPECT_FALSE(a.IsAttached());
    EXPECT_FALSE(b.IsAttached());
    EXPECT_FALSE(c.IsAttached());
    a.SetValue(1.0f); // harmless on the placeholder
}

TEST(Variable, DestroyedControlLeavesItsValue)
{
    Log log;
    FloatVar v;
    FloatProbe keep("keep", log);
    keep.Attach(&v);
    {
        // The reverse case: the control goes first and has to take itself out of the variable's
        // list, or the Set below would call a dead object.
        FloatProbe gone("gone", log);
        gone.Attach(&v);
    }
    EXPECT_EQ(v.ControlCount(), 1);
    log.clear();
    v.Set(1.0f);
    EXPECT_EQ(joined(log), "keep:v");
}

TEST(Variable, DetachTakesTwoCallsAndAllowsRebinding)
{
    Log log;
    FloatVar v1, v2;
    FloatProbe a("a", log), other("o", log);
    a.Attach(&v1);
    other.Attach(&v1);
    // The two sides are undone separately: this call drops the entry in the variable's list, and
    // Detach then puts the control back on the placeholder. After that v1 reaches only the other
    // control.
    v1.DetachControl(&a);
    a.Detach();
    EXPECT_FALSE(a.IsAttached());
    EXPECT_TRUE(a.Attach(&v2));
    log.clear();
    v1.Set(1.0f);
    v2.Set(2.0f);
    EXPECT_EQ(joined(log), "o:v a:v");
}

TEST(Variable, MetadataChangeRefreshesEveryControl)
{
    Log log;
    variable<short, MetaData_enum> list;
    Probe<short, MetaData_enum> a("a", log), b("b", log);
    a.Attach(&list);
    b.Attach(&list);
    log.clear();

    // Each control gets its metadata and value calls together before the next one is served, hence
    // a:m a:v b:m b:v and not both metadata calls first.
    list.SetEnumListText(u"Normal,Read-Only");
    EXPECT_EQ(joined(log), "a:m a:v b:m b:v");
    log.clear();
    list.SetEnumListText(u"Normal,Read-Only");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(a.GetTypedVariable()->GetMetaData().GetEnumListText(), CString(u"Normal,Read-Only"));

    variable<CString, MetaData_filename> file;
    Probe<CString, MetaData_filename> f("f", log);
    f.Attach(&file);
    log.clear();
    // Unlike the enum list, the extension setter does not compare with the old text, so two equal
    // calls give two full refreshes.
    file.SetFileExtension(u"wav");
    file.SetFileExtension(u"wav");
    EXPECT_EQ(joined(log), "f:m f:v f:m f:v");

    variable<float, MetaData_ranged<float>> ranged;
    Probe<float, MetaData_ranged<float>> r("r", log);
    r.Attach(&ranged);
    log.clear();
    // Writing the field alone tells nobody. Whoever changes a range has to call OnMetadataChanged
    // afterwards, once the new limits are in place.
    ranged.maximum = 1.0f;
    ranged.OnMetadataChanged();
    EXPECT_EQ(joined(log), "r:m r:v");
}

// Controls leaving while a value notifies: the walk goes on and calls none that has left.
TEST(Variable, ControlsLeavingDuringANotification)
{
    Log log;
    FloatVar v;
    FloatProbe a("a", log);
    auto b = std::make_unique<FloatProbe>("b", log);
    FloatProbe c("c", log);
    auto* self = new FloatProbe("s", log);
    // The list order is a, b, s, c. While a is being told it destroys b, and s then deletes itself
    // during its own call, so the walk has to log a, s, c and leave two entries.
    a.Attach(&v);
    b->Attach(&v);
    self->Attach(&v);
    c.Attach(&v);
    a.onValue = [&b] { b.reset(); };
    self->onValue = [self] { delete self; };
    log.clear();

    v.Set(1.0f);
    EXPECT_EQ(joined(log), "a:v s:v c:v");
    EXPECT_EQ(v.ControlCount(), 2);
    a.onValue = nullptr;
    log.clear();
    v.Set(2.0f);
    EXPECT_EQ(joined(log), "a:v c:v");
}

TEST(Variable, ControlLeavingDuringRefreshGetsNoValueCall)
{
    Log log;
    variable<CString, MetaData_filename> file;
    struct Leaver : Probe<CString, MetaData_filename>
    {
        using Probe::Probe;
        bool leave = false;
        void OnMetadataChanged() override
        {
            // The base runs first so that the call is logged before the control leaves. The
            // refresh must then check that the control is still there: a gets no a:v, while b
            // still gets both of its calls.
            Probe::OnMetadataChanged();
            if (leave) DetachFromVariable();
        }
    } a("a", log), b("b", log);
    a.Attach(&file);
    b.Attach(&file);
    a.leave = true;
    log.clear();
    file.SetFileExtension(u"png");
    EXPECT_EQ(joined(log), "a:m b:m b:v");
}

TEST(HasFeatures, FindsControlsAndVariablesByExactName)
{
    struct Module : has_features
    {
        variable<CString, MetaData_none> title;
        control_std<CString, MetaData_none> hint;
        bool GetFeatureInfo(int index, feature_descriptor& out) override
        {
            // An entry fills in either a variable or a control, and the false at the end marks an
            // index with no feature.
            if (index == 0)
            {
                out.name = u"Short Name";
                out.datatype = 1;
                out.variable = &title;
                out.flags = 256;
                return true;
            }
            if (index == 1)
            {
                out.name = u"Hint";
                out.control = &hint;
                return true;
            }
            return false;
        }
    } m;
    EXPECT_EQ(m.FindVariableByName(u"Short Name"), &m.title);
    EXPECT_EQ(m.FindControlByName(u"Hint"), &m.hint);
    EXPECT_EQ(m.FindVariableByName(u"short name"), nullptr);
    // The name exists, but its entry carries no control, so the lookup by control must still give
    // null.
    EXPECT_EQ(m.FindControlByName(u"Short Name"), nullptr);
}

// Binding elsewhere without detaching first: the first value must not keep the control.
TEST(Variable, RebindingLeavesThePreviousValue)
{
    Log log;
    FloatVar v1, v2;
    FloatProbe stays("s", log);
    stays.Attach(&v1);
    {
        FloatProbe moved("m", log);
        EXPECT_TRUE(moved.Attach(&v1));
        EXPECT_TRUE(moved.Attach(&v2));
        EXPECT_EQ(v1.ControlCount(), 1);
        EXPECT_TRUE(moved.Attach(&v2)); // again: still one entry
        EXPECT_EQ(v2.ControlCount(), 1);
        EXPECT_FALSE(moved.Attach(nullptr)); // a failed bind leaves v2 as well
        EXPECT_EQ(v2.ControlCount(), 0);
        // Back on v1, which ends the chain v1, v2, v2 again, none, v1. The control then dies at
        // the end of the scope, so a stale entry left by any of these steps would show up in the
        // two Set calls below.
        EXPECT_TRUE(moved.Attach(&v1));
    }
    log.clear();
    v1.Set(1.0f);
    v2.Set(1.0f);
    EXPECT_EQ(joined(log), "s:v");
}
