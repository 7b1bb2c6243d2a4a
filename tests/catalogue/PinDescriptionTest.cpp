/*
 * Checks what an InterfaceObject reports after being built in its two ways: from a
 * PinDescriptorRecord plus an id, or from separate values with pointers to a variable and a
 * buffer. Most tests walk a table of cases, build a description per row, using pinRecord where the
 * record form is wanted, and compare getters or flag queries with literal expectations. The flag
 * values are written as hex numbers, so a change to a bit's meaning shows up here. The last test
 * covers ownership: the list holds raw pointers that DeleteAll must release.
 */
#include "document/InterfaceObject.h"
#include "engine/UPlug.h"

#include <gtest/gtest.h>

namespace
{
// Sets the fields these tests vary and leaves default value and metadata as the record initialises
// them. Notes default to null, which is how a pin without notes is described.
PinDescriptorRecord pinRecord(int32_t direction, int32_t datatype, uint32_t flags,
                              const char16_t* notes = nullptr)
{
    PinDescriptorRecord r;
    r.name = u"Pin";
    r.direction = direction;
    r.datatype = datatype;
    r.flags = flags;
    r.notes = notes;
    return r;
}
} // namespace

TEST(PinDescription, AudioInputGetsInputMarkUnlessLinearOrMarked)
{
    struct Case
    {
        const char* name;
        int32_t direction;
        int32_t datatype;
        uint32_t flags;
        uint32_t expected;
    };
    // Bit 0x1 is added only when three things hold: direction 0, datatype DT_FSAMPLE and bit 0x200
    // clear. It is OR-ed in, so 0x8004C becomes 0x8004D and a pin that already has the bit stays
    // at 0x1.
    const Case cases[] = {
        {"audio input, no flags", 0, DT_FSAMPLE, 0, 0x1},
        {"audio input, linear", 0, DT_FSAMPLE, 0x200, 0x200},
        {"audio input, already marked", 0, DT_FSAMPLE, 0x1, 0x1},
        {"audio input keeps other bits", 0, DT_FSAMPLE, 0x8004C, 0x8004D},
        {"audio output", 1, DT_FSAMPLE, 0, 0},
        {"float input", 0, DT_FLOAT, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        InterfaceObject fromRecord(pinRecord(c.direction, c.datatype, c.flags), 3);
        EXPECT_EQ(fromRecord.GetFlags(), c.expected);
        // The values constructor has to apply the same rule as the record constructor, so each row
        // goes through both. The variable's C++ type plays no part in the expected flags.
        int variable = 0;
        InterfaceObject fromValues(&variable, typeid(variable), u"Pin", c.direction, c.datatype, u"", u"",
                                   c.flags);
        EXPECT_EQ(fromValues.GetFlags(), c.expected);
    }
}

TEST(PinDescription, NotesNameTheParameterFieldOnlyWhenExact)
{
    struct Case
    {
        const char* name;
        const char16_t* notes;
        int32_t field;
    };
    const Case cases[] = {
        {"short name", u"{FT_SHORT_NAME}", 1},
        {"enum list", u"{FT_ENUM_LIST}", 7},
        {"leading blank", u" {FT_ENUM_LIST}", 0},
        {"lower case", u"{ft_enum_list}", 0},
        {"unknown braces", u"{FT_OTHER}", 0},
        {"prose", u"Connection to a module inside", 0},
        {"null", nullptr, 0},
        {"empty", u"", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The match is on the whole text, case included: one leading blank or lower case gives
        // field 0. Text that matches nothing is not kept as a hint either, and the parameter id
        // stays -1 even when a field was recognised.
        InterfaceObject pin(pinRecord(0, DT_FLOAT, 0x10000, c.notes), 2);
        EXPECT_EQ(pin.GetParameterField(), c.field);
        EXPECT_EQ(pin.GetParameterId(), -1);
        EXPECT_TRUE(pin.GetHint().IsEmpty());
    }
}

TEST(PinDescription, RecordFieldsAreCopiedAndNullTextsReadEmpty)
{
    PinDescriptorRecord r;
    r.name = u"Smoothing";
    r.direction = 0;
    r.datatype = 0;
    r.defaultValue = u"2";
    r.metadata = u"None,Fast (4 samp),Smooth (30ms)";
    r.flags = 0x40100;
    InterfaceObject pin(r, 4);
    EXPECT_EQ(pin.GetName(), u"Smoothing");
    EXPECT_EQ(pin.GetDefault(), u"2");
    EXPECT_EQ(pin.GetMetadata(), u"None,Fast (4 samp),Smooth (30ms)");
    EXPECT_EQ(pin.GetFlags(), 0x40100u);
    EXPECT_EQ(pin.GetId(), 4);
    EXPECT_TRUE(pin.GetHostConnect().IsEmpty());

    // A record with nothing set must still give readable, empty strings, so callers of the getters
    // need no null check.
    InterfaceObject blank(PinDescriptorRecord{}, 0);
    EXPECT_TRUE(blank.GetName().IsEmpty());
    EXPECT_TRUE(blank.GetDefault().IsEmpty());
    EXPECT_TRUE(blank.GetMetadata().IsEmpty());
}

TEST(PinDescription, ValuesFormKeepsVariableAndNamesHostConnect)
{
    float member = 0;
    float* buffer = nullptr;
    // With PinFlags::HostConnect the pin's name doubles as its host connection. This form takes no
    // id, so GetId gives -1.
    InterfaceObject hostConnected(&member, typeid(member), u"Tempo", 0, DT_FLOAT, u"120", u"",
                                  PinFlags::HostConnect, u"hint", &buffer);
    EXPECT_EQ(hostConnected.GetHostConnect(), u"Tempo");
    EXPECT_TRUE(hostConnected.HasHostConnect());
    EXPECT_EQ(hostConnected.GetVariable(), &member);
    EXPECT_EQ(hostConnected.GetDataPointer(), &buffer);
    EXPECT_EQ(hostConnected.GetHint(), u"hint");
    EXPECT_EQ(hostConnected.GetId(), -1);
    EXPECT_EQ(hostConnected.GetParameterId(), -1);
    EXPECT_EQ(hostConnected.GetParameterField(), 0);

    // Same name without the flag: the host connection must stay empty, which shows that the flag
    // and not the name decides.
    InterfaceObject plain(&member, typeid(member), u"Tempo", 0, DT_FLOAT, u"120", u"", 0);
    EXPECT_TRUE(plain.GetHostConnect().IsEmpty());

    // Clears both pointers together, so a description that outlives the module it was built from
    // keeps no pointer into it.
    hostConnected.ClearVariable();
    EXPECT_EQ(hostConnected.GetVariable(), nullptr);
    EXPECT_EQ(hostConnected.GetDataPointer(), nullptr);
}

TEST(PinDescription, FlagQueriesReadTheirBits)
{
    struct Case
    {
        const char* name;
        uint32_t flags;
        bool (InterfaceObject::*query)() const;
        uint32_t readBits = 0; // every bit the query reads, when more than `flags`
    };
    const Case cases[] = {
        {"IgnoresPatchChange", 0x2, &InterfaceObject::IgnoresPatchChange},
        {"IsAutoRename", 0x4, &InterfaceObject::IsAutoRename},
        {"IsAutoDuplicate", 0x8, &InterfaceObject::IsAutoDuplicate},
        {"IsFilename", 0x10, &InterfaceObject::IsFilename},
        {"KeepsOwnValue", 0x20, &InterfaceObject::KeepsOwnValue},
        {"HasNoDspPin", 0x40, &InterfaceObject::HasNoDspPin},
        {"IsPrivate", 0x100, &InterfaceObject::IsPrivate},
        {"IsGuiPin", 0x400, &InterfaceObject::IsGuiPin},
        {"IsParameterPin dual", 0x8000, &InterfaceObject::IsParameterPin, 0x18000},
        {"IsParameterPin", 0x10000, &InterfaceObject::IsParameterPin, 0x18000},
        {"IsMinimised", 0x40000, &InterfaceObject::IsMinimised},
        {"IsSdk2Pin", 0x100000, &InterfaceObject::IsSdk2Pin},
        {"HasHostConnect", 0x200000, &InterfaceObject::HasHostConnect},
        {"IsPolyphonic", 0x400000, &InterfaceObject::IsPolyphonic},
        {"IsAutoConfigureParameter", 0x800000, &InterfaceObject::IsAutoConfigureParameter},
        {"ConfiguresParameterList", 0x800000, &InterfaceObject::ConfiguresParameterList},
        {"IsDualGuiDspPin", 0x8400, &InterfaceObject::IsDualGuiDspPin},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        InterfaceObject on(pinRecord(1, DT_FLOAT, c.flags), 0);
        // Sets all 24 low bits except those the query reads, so a query testing a wrong bit
        // returns true and fails. IsParameterPin accepts either 0x8000 or 0x10000, hence its mask
        // of 0x18000: clearing just 0x8000 would leave 0x10000 set and the answer true.
        InterfaceObject others(pinRecord(1, DT_FLOAT, ~(c.readBits ? c.readBits : c.flags) & 0xFFFFFFu), 0);
        EXPECT_TRUE((on.*c.query)());
        EXPECT_FALSE((others.*c.query)());
    }
    // Dual GUI/DSP needs both bits.
    EXPECT_FALSE(InterfaceObject(pinRecord(1, DT_FLOAT, 0x8000), 0).IsDualGuiDspPin());
    // The complements.
    EXPECT_TRUE(InterfaceObject(pinRecord(1, DT_FLOAT, 0), 0).RequiresMatchingList());
    // These two queries are true while their bit is clear, so they do not fit the table, which
    // expects true when the bit is set.
    EXPECT_FALSE(InterfaceObject(pinRecord(1, DT_FLOAT, 0x4000), 0).RequiresMatchingList());
    EXPECT_TRUE(InterfaceObject(pinRecord(0, DT_FSAMPLE, 0), 0).IsFlag200Clear());
    EXPECT_FALSE(InterfaceObject(pinRecord(0, DT_FSAMPLE, 0x200), 0).IsFlag200Clear());
}

TEST(PinDescription, DeleteAllFreesEveryDescriptionAndEmptiesTheList)
{
    InterfaceObjectArray list;
    for (int32_t i = 0; i < 3; ++i)
        list.push_back(new InterfaceObject(pinRecord(0, DT_FLOAT, 0), i));
    // A null entry must not stop the deletion or remain in the list.
    list.push_back(nullptr);
    PinDescriptionList::DeleteAll(list);
    EXPECT_TRUE(list.empty()); // the address sanitizer build checks nothing leaked
}
