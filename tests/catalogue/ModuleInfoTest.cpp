#include "catalogue/Module_Info.h"
#include "catalogue/StringTable.h"
#include "engine/UPlug.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Document factories are told apart by the object they return; nothing dereferences it.
int gDocTag = 0;
// Remembers the record the factory received, so a test can check that a module passes itself. The
// value outlives a test, so it is cleared where an old one could mislead.
Module_Info* gDocFactoryCalledWith = nullptr;
CDocOb* fakeDocument(Module_Info* info)
{
    gDocFactoryCalledWith = info;
    // Only the address counts. It points at an int, so the result may be compared but never
    // dereferenced or deleted, which is why no test puts it in a smart pointer.
    return reinterpret_cast<CDocOb*>(&gDocTag);
}
int gGuiTag = 0;
CVisualOb* fakeGui(Module_Info*)
{
    return reinterpret_cast<CVisualOb*>(&gGuiTag);
}
// A factory that exists but yields nothing, which is a different case from having no factory at
// all.
ug_base* noDspObject()
{
    return nullptr;
}

/// A module's pin list as its pin-list operation makes it: descriptions from values.
struct PinListBuilder
{
    InterfaceObjectArray list;
    // Gives the descriptions a real address, so that a test can tell a pointer cleared by the
    // harvest from one that was never set.
    int variable = 0;

    // Appends one description and returns the builder, so calls can be chained in the order that
    // will decide the pin ids.
    PinListBuilder& pin(const char16_t* name, int32_t direction, int32_t datatype, uint32_t flags = 0,
                        const char16_t* defaultValue = u"")
    {
        list.push_back(new InterfaceObject(&variable, typeid(variable), name, direction, datatype,
                                           defaultValue, u"", flags, u"", &variable));
        return *this;
    }
    // Adds a pin of type DT_FLOAT and then sets the binding on the description just appended. The
    // id -1 means that the pin names no parameter; field 0 is the value and field 1 the short
    // name.
    PinListBuilder& parameterPin(const char16_t* name, int32_t direction, uint32_t flags, int32_t parameterId,
                                 int32_t field = 0, const char16_t* defaultValue = u"")
    {
        pin(name, direction, DT_FLOAT, flags, defaultValue);
        list.back()->SetParameterId(parameterId);
        list.back()->SetParameterField(field);
        return *this;
    }
    // Frees only what is still in the list. A harvest takes the descriptions over and leaves the
    // list empty, so they are not deleted twice.
    ~PinListBuilder() { PinDescriptionList::DeleteAll(list); }
};
} // namespace

TEST(ModuleInfoHarvest, PinIdsFollowListOrderAndVariablesAreForgotten)
{
    Module_Info info(CString(u"Harvest"));
    PinListBuilder pins;
    pins.pin(u"Signal", 0, DT_FSAMPLE)
        .pin(u"Gain", 0, DT_FLOAT, 0, u"1")
        .pin(u"Out", 1, DT_FSAMPLE)
        .pin(u"Show", 1, DT_BOOL, PinFlags::GuiPin);
    // Whatever id a module gave its descriptions, the harvest numbers them by list position.
    pins.list[1]->SetId(17);
    info.ReadPinsFromList(pins.list);
    // An empty list shows that ownership has passed to the record.
    EXPECT_TRUE(pins.list.empty());

    ASSERT_EQ(info.GetDspPins().size(), 4u);
    const char16_t* names[] = {u"Signal", u"Gain", u"Out", u"Show"};
    for (int32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        InterfaceObject* pin = info.FindDspPin(i);
        ASSERT_NE(pin, nullptr);
        EXPECT_EQ(pin->GetId(), i);
        EXPECT_EQ(pin->GetName(), names[i]);
        // The variable and data pointers belong to the object that listed the pins, which need not
        // outlive the harvest, so both are dropped.
        EXPECT_EQ(pin->GetVariable(), nullptr);
        EXPECT_EQ(pin->GetDataPointer(), nullptr);
        EXPECT_EQ(info.GetDspPinByIndex(i), pin);
    }
    // The signal input gains the input mark, the signal output gains nothing, and the GUI pin is
    // marked as an SDK2 pin in addition to its own flag.
    EXPECT_EQ(info.FindDspPin(0)->GetFlags(), PinFlags::InputMark);
    EXPECT_EQ(info.FindDspPin(2)->GetFlags(), 0u);
    EXPECT_EQ(info.FindDspPin(3)->GetFlags(), uint32_t(PinFlags::GuiPin | PinFlags::Sdk2Pin));
    // An index just past the end or below zero gives null, so callers can walk the pins until
    // null.
    EXPECT_EQ(info.GetDspPinByIndex(4), nullptr);
    EXPECT_EQ(info.GetDspPinByIndex(-1), nullptr);
    EXPECT_TRUE(info.GetGuiPins().empty());
    EXPECT_TRUE(info.GetParameters().empty());
}

TEST(ModuleInfoHarvest, ParameterPinsMakeRecordsByFieldAndDirection)
{
    // Varies one condition at a time. A record needs a parameter flag (0x10000 or 0x8000) and
    // field 0, and the pin must not be an input that also carries the GUI flag 0x400.
    struct Case
    {
        const char* name;
        uint32_t flags;
        int32_t direction;
        int32_t parameterId;
        int32_t field;
        int32_t expectedParameterId; // on the description after the harvest
        // Kept apart from the expected id because the two are independent: the short-name pin
        // stays bound to parameter 3 yet makes no record.
        bool makesRecord;
    };
    const Case cases[] = {
        {"DSP value pin", 0x10000, 0, 3, 0, 3, true},
        {"no parameter id binds to 0", 0x10000, 0, -1, 0, 0, true},
        {"short-name field makes none", 0x10000, 0, 3, 1, 3, false},
        {"GUI input makes none", 0x10400, 0, 3, 0, 3, false},
        {"GUI output makes one", 0x10400, 1, 3, 0, 3, true},
        {"dual GUI/DSP input makes none", 0x8400, 0, 2, 0, 2, false},
        {"dual flag alone is a parameter pin", 0x8000, 0, 2, 0, 2, true},
        {"not a parameter pin", 0x400000, 0, 3, 0, 3, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Module_Info info(CString(u"Params"));
        PinListBuilder pins;
        pins.parameterPin(u"Value", c.direction, c.flags, c.parameterId, c.field, u"0.5");
        info.ReadPinsFromList(pins.list);
        // The binding is checked even where no record is made. An id of -1 on a parameter pin
        // becomes 0, while other ids are left as given.
        EXPECT_EQ(info.FindDspPin(0)->GetParameterId(), c.expectedParameterId);
        EXPECT_EQ(info.GetParameters().size(), c.makesRecord ? 1u : 0u);
        if (c.makesRecord)
        {
            EXPECT_NE(info.FindParameter(c.expectedParameterId), nullptr);
        }
    }
}

TEST(ModuleInfoHarvest, ParameterRecordTakesPinTextsAndMaskedFlags)
{
    Module_Info info(CString(u"Params"));
    // The flags passed below leave out 0x400 alone, because an input with the GUI flag would make
    // no parameter record at all.
    PinListBuilder pins;
    // Every flag bit set: only 0x2, 0x20000, 0x200000, 0x400000 and 0x800000 pass, plus persistent.
    pins.parameterPin(u"Cutoff", 0, 0xFFFFFBFF, 7, 0, u"0.25");
    info.ReadPinsFromList(pins.list);
    ParameterRecord* record = info.FindParameter(7);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->id, 7);
    EXPECT_EQ(record->name, u"Cutoff");
    EXPECT_EQ(record->defaultValue, u"0.25");
    EXPECT_EQ(record->datatype, DT_FLOAT);
    // 0x2 + 0x20000 + 0x200000 + 0x400000 + 0x800000 is 0xE20002, and the persistent bit 0x1000000
    // makes it 0x1E20002. The remaining pin flags have no place in a parameter.
    EXPECT_EQ(record->flags, 0x1E20002);
    EXPECT_EQ(record->automation, -1);
    EXPECT_TRUE(record->metadata.IsEmpty());
}

TEST(ModuleInfoHarvest, TwoUnnumberedParameterPinsShareParameterZeroLastWins)
{
    Module_Info info(CString(u"Params"));
    PinListBuilder pins;
    pins.parameterPin(u"First", 0, 0x10000, -1, 0, u"1").parameterPin(u"Second", 0, 0x10000, -1, 0, u"2");
    info.ReadPinsFromList(pins.list);
    // Both ids of -1 turn into 0, so the second pin writes over the texts of the first instead of
    // adding a record.
    ASSERT_EQ(info.GetParameters().size(), 1u);
    EXPECT_EQ(info.FindParameter(0)->name, u"Second");
    EXPECT_EQ(info.FindParameter(0)->defaultValue, u"2");
}

TEST(ModuleInfoHarvest, SecondHarvestKeepsTheFirstDescriptions)
{
    Module_Info info(CString(u"Twice"));
    PinListBuilder first, second;
    first.pin(u"A", 0, DT_FLOAT);
    second.pin(u"B", 0, DT_FLOAT).pin(u"C", 1, DT_FLOAT);
    info.ReadPinsFromList(first.list);
    // Kept to compare addresses later: the first description must stay the same object, since
    // other code may already point to it.
    InterfaceObject* kept = info.FindDspPin(0);
    info.ReadPinsFromList(second.list);
    // Ids restart at 0 for the second list, so "B" meets the existing pin 0 and loses, while "C"
    // takes the free id 1. Pins thus keep the first entry, whereas parameter records take the
    // last.
    EXPECT_EQ(info.FindDspPin(0), kept);
    EXPECT_EQ(info.FindDspPin(0)->GetName(), u"A");
    EXPECT_EQ(info.FindDspPin(1)->GetName(), u"C");
}

TEST(ModuleInfoBuiltIn, NoDspObjectStillFillsPinsWithEmptyMaps)
{
    Module_Info info(CString(u"Delay"), 417, 32829, nullptr, &noDspObject, 0x100);
    // Filled means that the DSP side has been dealt with, not that there are pins. The GUI side is
    // untouched and still reads as not filled.
    EXPECT_TRUE(info.ArePinsFilled());
    EXPECT_FALSE(info.AreGuiPinsFilled());
    EXPECT_TRUE(info.GetDspPins().empty());
    EXPECT_TRUE(info.IsRegistered());
    // The 0x100 passed in plus the 0x1000 that this constructor adds.
    EXPECT_EQ(info.GetFlags(), 0x1100);
    EXPECT_EQ(info.GetId(), u"Delay");
    EXPECT_EQ(info.CreateDspObject(), nullptr);
    // A missing document factory becomes the plain document-module factory.
    EXPECT_EQ(info.GetDocumentFactory(), &ks::makeDefaultDocumentObject);

    Module_Info named(CString(u"Slider"), 405, 32828, &fakeDocument, nullptr, 0x180);
    EXPECT_EQ(named.GetDocumentFactory(), &fakeDocument);
    // A null DSP factory is treated like one that returns nothing: the pins still count as filled.
    EXPECT_TRUE(named.ArePinsFilled());
}

TEST(ModuleInfo, ConstructorsStartAsDescribed)
{
    Module_Info empty;
    EXPECT_TRUE(empty.GetId().IsEmpty());
    // Only a record that was given an id counts as registered.
    EXPECT_FALSE(empty.IsRegistered());
    EXPECT_FALSE(empty.ArePinsFilled());

    Module_Info byId(CString(u"Line"));
    EXPECT_EQ(byId.GetId(), u"Line");
    EXPECT_TRUE(byId.IsRegistered());
    EXPECT_EQ(byId.GetFlags(), 0);
    EXPECT_EQ(byId.GetNameStringId(), 0);
    // Unlike the built-in constructor, this one puts no default document factory in place, so
    // creating a document object gives null below.
    EXPECT_EQ(byId.GetDocumentFactory(), nullptr);
    EXPECT_EQ(byId.GetSdkKind(), 0);
    EXPECT_TRUE(byId.GetFileName().IsEmpty());
    // Without factories nothing is made.
    EXPECT_EQ(byId.CreateDocumentObject(), nullptr);
    EXPECT_EQ(byId.CreateDspObject(), nullptr);
    EXPECT_EQ(byId.CreateGuiObject(), nullptr);
}

TEST(ModuleInfo, DisplayTextsComeFromTheStringTableWhenAnIdIsGiven)
{
    // A non-zero string id decides alone, even when the table has no such text: id 405 gives an
    // empty name and not "Stored Name". Only id 0 falls back to the stored text.
    struct Case
    {
        const char* name;
        int32_t nameId;
        int32_t groupId;
        const char16_t* expectedName;
        const char16_t* expectedGroup;
    };
    const Case cases[] = {
        {"VST Input", 494, 32829, u"VST Input", u""},
        {"Oscillator", 32819, 32820, u"Oscillator", u"Waveform"},
        {"absent id hides the stored text", 405, 32828, u"", u""},
        {"no ids: stored texts", 0, 0, u"Stored Name", u"Stored Group"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ModuleDescriptorRecord record;
        record.id = "Texts";
        record.nameStringId = c.nameId;
        record.groupStringId = c.groupId;
        Module_Info info(CString(u"Texts"));
        // Stored before the descriptor is applied, so each row shows whether the string ids hide
        // these texts.
        info.SetNameText(u"Stored Name");
        info.SetGroupText(u"Stored Group");
        info.FillFromDescriptor(record);
        EXPECT_EQ(info.GetName(), c.expectedName);
        EXPECT_EQ(info.GetGroupName(), c.expectedGroup);
    }
}

TEST(ModuleInfoFill, DescriptorFillsDspPinsFactoriesAndParameters)
{
    // The array is only pointed to by the descriptor record, and its length travels separately as
    // the last value of that record.
    static const PinDescriptorRecord pins[] = {
        {u"Name", 1, DT_TEXT, nullptr, nullptr, 0x10400, u"{FT_SHORT_NAME}"},
        {u"Value", 1, DT_ENUM, nullptr, nullptr, 0x10400, nullptr},
        {u"List Out", 0, DT_ENUM, nullptr, nullptr, 0x400, nullptr},
    };
    ModuleDescriptorRecord record{0, "PatchMemListIn_B", 196, 131, &fakeDocument, nullptr, 0x100, pins, 3};
    Module_Info info(CString(u"PatchMemListIn_B"));
    info.FillFromDescriptor(record);

    EXPECT_TRUE(info.ArePinsFilled());
    EXPECT_TRUE(info.IsRegistered());
    // No 0x1000 is added on this path, unlike the built-in constructor.
    EXPECT_EQ(info.GetFlags(), 0x100);
    EXPECT_EQ(info.GetNameStringId(), 196);
    EXPECT_EQ(info.GetGroupStringId(), 131);
    EXPECT_EQ(info.GetDocumentFactory(), &fakeDocument);
    EXPECT_EQ(info.GetDspFactory(), nullptr);
    ASSERT_EQ(info.GetDspPins().size(), 3u);
    EXPECT_TRUE(info.GetGuiPins().empty());
    for (int32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(info.FindDspPin(i)->GetId(), i);
        // The descriptor path marks each pin as SDK2, including "List Out", which is not a
        // parameter pin.
        EXPECT_TRUE(info.FindDspPin(i)->IsSdk2Pin());
    }
    // A parameter pin without an id of its own is bound to parameter 0, and the short-name text
    // turns into field 1. "List Out" has no parameter flag and so keeps -1.
    EXPECT_EQ(info.FindDspPin(0)->GetParameterId(), 0);
    EXPECT_EQ(info.FindDspPin(0)->GetParameterField(), 1);
    EXPECT_EQ(info.FindDspPin(2)->GetParameterId(), -1);
    // One record, from "Value": "Name" carries the short-name field.
    ASSERT_EQ(info.GetParameters().size(), 1u);
    EXPECT_EQ(info.FindParameter(0)->name, u"Value");
    EXPECT_EQ(info.GetParameterByIndex(0), info.FindParameter(0));
    EXPECT_EQ(info.GetParameterByIndex(1), nullptr);

    EXPECT_EQ(info.CreateDocumentObject(), reinterpret_cast<CDocOb*>(&gDocTag));
    // The factory must be handed the record itself, as the document object needs to know its
    // module.
    EXPECT_EQ(gDocFactoryCalledWith, &info);
}

TEST(ModuleInfoFill, GuiInputParameterPinMakesARecordThroughTheDescriptorNotTheHarvest)
{
    static const PinDescriptorRecord pins[] = {{u"In", 0, DT_FLOAT, u"3", nullptr, 0x10400, nullptr}};
    ModuleDescriptorRecord record{0, "GuiIn", 0, 0, nullptr, nullptr, 0x100, pins, 1};
    Module_Info described(CString(u"GuiIn"));
    described.FillFromDescriptor(record);
    // The same flags on an input give opposite results: a descriptor does not test the direction
    // of a GUI pin, while the harvest skips such an input. A module moved from one path to the
    // other would gain or lose this parameter.
    EXPECT_NE(described.FindParameter(0), nullptr);

    Module_Info harvested(CString(u"GuiIn"));
    PinListBuilder list;
    list.parameterPin(u"In", 0, 0x10400, -1);
    harvested.ReadPinsFromList(list.list);
    EXPECT_EQ(harvested.FindParameter(0), nullptr);
}

TEST(ModuleInfoFill, DescriptorWithNameIdMinusOneKeepsEarlierStringIds)
{
    Module_Info info(CString(u"Keep"));
    ModuleDescriptorRecord first{0, "Keep", 494, 32829, nullptr, nullptr, 0x100, nullptr, 0};
    info.FillFromDescriptor(first);
    // A name id of -1 means that the descriptor has no string ids to offer, so its group id 77 is
    // ignored together with the name.
    ModuleDescriptorRecord second{0, "Keep", -1, 77, nullptr, nullptr, 0x8, nullptr, 0};
    info.FillFromDescriptor(second);
    EXPECT_EQ(info.GetNameStringId(), 494);
    EXPECT_EQ(info.GetGroupStringId(), 32829);
    // Flags are merged and not replaced: 0x100 | 0x8 gives 0x108.
    EXPECT_EQ(info.GetFlags(), 0x108);

    // The DSP descriptor follows the same rule: with a name id of -1, its group id 5 is dropped
    // too.
    DspModuleDescriptorRecord dsp{"Keep", -1, 5, nullptr, 0, nullptr, 0};
    info.FillFromDspDescriptor(dsp);
    EXPECT_EQ(info.GetNameStringId(), 494);
    EXPECT_EQ(info.GetGroupStringId(), 32829);
}

TEST(ModuleInfoFill, DspDescriptorForcesStructureViewAndTakesEveryParameterPin)
{
    static const PinDescriptorRecord pins[] = {
        {u"Channel", 0, DT_ENUM, nullptr, u"All=-1,1,2", 0x103, nullptr},
        {u"Shown", 1, DT_FLOAT, nullptr, nullptr, 0x10400, u"{FT_SHORT_NAME}"},
    };
    DspModuleDescriptorRecord record{"DspSide", 415, 292, nullptr, 0x40, pins, 2};
    Module_Info info(CString(u"DspSide"));
    info.FillFromDspDescriptor(record);
    // The descriptor passes only 0x40; the fill adds 0x100 by itself, which gives 0x140.
    EXPECT_EQ(info.GetFlags(), 0x140);
    // The record had no document factory before, so the fill supplies the default one.
    EXPECT_EQ(info.GetDocumentFactory(), &ks::makeDefaultDocumentObject);
    EXPECT_TRUE(info.ArePinsFilled());
    ASSERT_EQ(info.GetDspPins().size(), 2u);
    // Neither the field nor the direction is tested here, and no 0x100000 is added.
    ASSERT_NE(info.FindParameter(0), nullptr);
    EXPECT_EQ(info.FindParameter(0)->name, u"Shown");
    EXPECT_FALSE(info.FindDspPin(1)->IsSdk2Pin());
    // The flags 0x103 hold no parameter bit, so this pin stays unbound and "Shown" is the only
    // source of parameter 0.
    EXPECT_EQ(info.FindDspPin(0)->GetParameterId(), -1);
}

TEST(ModuleInfoFill, CallbackPathSplitsAtTheFirstSlash)
{
    struct Case
    {
        const char* name;
        const char16_t* path;
        const char16_t* group;
        const char16_t* moduleName;
    };
    const Case cases[] = {
        {"group and name", u"Sub-Controls/Image2", u"Sub-Controls", u"Image2"},
        {"name alone keeps the group", u"Container", u"Earlier", u"Container"},
        {"leading slash", u"/Image2", u"", u"Image2"},
        {"second slash stays in the name", u"MIDI/Patch/Automator", u"MIDI", u"Patch/Automator"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Module_Info info(CString(u"Split"));
        // A group set in advance makes the difference visible: a path without a slash leaves it
        // alone, while a leading slash replaces it with an empty text.
        info.SetGroupText(u"Earlier");
        ModuleProperties properties;
        properties.id = "Split";
        properties.path = c.path;
        // Null callbacks are accepted: the texts are filled in even when there are neither pins
        // nor a GUI factory.
        info.FillFromCallbacks(properties, nullptr, nullptr);
        EXPECT_EQ(info.GetGroupText(), c.group);
        EXPECT_EQ(info.GetNameText(), c.moduleName);
        // No string id was given, so the display name falls back to the stored text.
        EXPECT_EQ(info.GetName(), c.moduleName);
    }
}

namespace
{
// Refuses index 0 at once, which describes a module without pins.
bool noPins(int32_t, PinDescriptorRecord*)
{
    return false;
}
// Describes one pin per call. The index rises from 0, and the first false ends the list, so the
// cases must follow one another without a gap; returning true for every index would never end the
// listing.
bool threePins(int32_t index, PinDescriptorRecord* record)
{
    // The record comes zeroed: a callback fills only what it needs.
    EXPECT_EQ(record->name, nullptr);
    EXPECT_EQ(record->flags, 0u);
    switch (index)
    {
    case 0:
        *record = {u"Controls on Parent", 1, DT_BOOL, nullptr, nullptr, 0x41000, nullptr};
        return true;
    case 1:
        *record = {u"Filename", 0, DT_TEXT, u"knob_sm", u"bmp", 0x10, nullptr};
        return true;
    case 2:
        *record = {u"Level", 0, DT_FSAMPLE, nullptr, nullptr, 0, nullptr};
        return true;
    default:
        return false;
    }
}
} // namespace

TEST(ModuleInfoFill, CallbackPinsBecomeGuiPins)
{
    Module_Info info(CString(u"Gui"));
    ModuleProperties properties{"Gui", u"Sub-Controls/Gui", 0x180};
    info.FillFromCallbacks(properties, &threePins, &fakeGui);
    EXPECT_TRUE(info.AreGuiPinsFilled());
    // Only the GUI side is filled here; the DSP side waits for a descriptor or harvest of its own.
    EXPECT_FALSE(info.ArePinsFilled());
    EXPECT_EQ(info.GetFlags(), 0x180);
    EXPECT_EQ(info.GetDocumentFactory(), &ks::makeGuiSideDocumentObject);
    EXPECT_EQ(info.CreateGuiObject(), reinterpret_cast<CVisualOb*>(&gGuiTag));
    ASSERT_EQ(info.GetGuiPins().size(), 3u);
    EXPECT_TRUE(info.GetDspPins().empty());
    // The callback path adds the GUI flag 0x400: 0x41000 becomes 0x41400 and 0x10 becomes 0x410.
    // The signal input also gains the input mark, giving 0x401. The SDK2 bit is not added, unlike
    // on the descriptor path.
    EXPECT_EQ(info.FindGuiPin(0)->GetFlags(), 0x41400u);
    EXPECT_EQ(info.FindGuiPin(1)->GetFlags(), 0x410u);
    EXPECT_EQ(info.FindGuiPin(1)->GetDefault(), u"knob_sm");
    EXPECT_EQ(info.FindGuiPin(1)->GetMetadata(), u"bmp");
    EXPECT_EQ(info.FindGuiPin(2)->GetFlags(), 0x401u);
    EXPECT_EQ(info.FindGuiPin(2)->GetId(), 2);
    EXPECT_EQ(info.FindGuiPin(3), nullptr);

    Module_Info none(CString(u"None"));
    none.FillFromCallbacks(ModuleProperties{"None", u"None", 0x80}, &noPins, nullptr);
    // A list that ended at once still counts as filled, so an empty map cannot be taken for a side
    // that has not been read.
    EXPECT_TRUE(none.AreGuiPinsFilled());
    EXPECT_TRUE(none.GetGuiPins().empty());
    EXPECT_EQ(none.CreateGuiObject(), nullptr);
}

TEST(ModuleInfo, ClearPinsEmptiesAllThreeMaps)
{
    static const PinDescriptorRecord pins[] = {{u"V", 1, DT_FLOAT, nullptr, nullptr, 0x10000, nullptr}};
    Module_Info info(CString(u"Clear"));
    // The descriptor supplies the DSP pin and the parameter, and the callbacks then supply the GUI
    // pins, so one record has something in each of the three maps.
    info.FillFromDescriptor(ModuleDescriptorRecord{0, "Clear", 0, 0, nullptr, nullptr, 0, pins, 1});
    info.FillFromCallbacks(ModuleProperties{"Clear", u"Clear", 0}, &threePins, nullptr);
    // Without these checks the test would also pass on a record that had never been filled.
    ASSERT_FALSE(info.GetDspPins().empty());
    ASSERT_FALSE(info.GetGuiPins().empty());
    ASSERT_FALSE(info.GetParameters().empty());
    info.ClearPins();
    EXPECT_TRUE(info.GetDspPins().empty());
    EXPECT_TRUE(info.GetGuiPins().empty());
    EXPECT_TRUE(info.GetParameters().empty());
}

TEST(ModuleInfo, GetOrAddParameterAddsDefaultsOnce)
{
    Module_Info info(CString(u"P"));
    ParameterRecord* added = info.GetOrAddParameter(5);
    EXPECT_EQ(added->id, 5);
    // A new record starts as persistent, without automation and without a datatype, ready for a
    // pin to fill in.
    EXPECT_EQ(added->flags, 0x1000000);
    EXPECT_EQ(added->automation, -1);
    EXPECT_EQ(added->datatype, 0);
    // A second request returns the same object, so pointers held by earlier callers stay usable.
    EXPECT_EQ(info.GetOrAddParameter(5), added);
    info.GetOrAddParameter(2);
    // The index follows the parameter id and not the order of adding: 2 was added after 5 but
    // comes first.
    EXPECT_EQ(info.GetParameterByIndex(0)->id, 2);
    EXPECT_EQ(info.GetParameterByIndex(1)->id, 5);
}

TEST(ModuleInfo, DocumentClassFactoriesAreLookedUpWhenCalled)
{
    // Records made before the document classes install their factories still reach them.
    const auto savedDefault = ks::setDefaultDocumentFactory(nullptr);
    const auto savedGuiSide = ks::setGuiSideDocumentFactory(nullptr);
    Module_Info plain(CString(u"Plain"), 0, 0, nullptr, nullptr, 0x100);
    Module_Info guiSide(CString(u"GuiSide"));
    guiSide.FillFromCallbacks(ModuleProperties{"GuiSide", u"GuiSide", 0x80}, &noPins, nullptr);
    // The records do have a factory, but it forwards to a hook that is null at this moment, so the
    // result is null and not a crash.
    EXPECT_EQ(plain.CreateDocumentObject(), nullptr);
    EXPECT_EQ(guiSide.CreateDocumentObject(), nullptr);

    ks::setDefaultDocumentFactory(&fakeDocument);
    gDocFactoryCalledWith = nullptr;
    // The record was made while the hook was null and still reaches the new one, because the hook
    // is read at the time of the call.
    EXPECT_EQ(plain.CreateDocumentObject(), reinterpret_cast<CDocOb*>(&gDocTag));
    EXPECT_EQ(gDocFactoryCalledWith, &plain);
    // The two hooks are independent: installing the default one does nothing for a GUI-side
    // module.
    EXPECT_EQ(guiSide.CreateDocumentObject(), nullptr);
    ks::setDefaultDocumentFactory(nullptr);

    ks::setGuiSideDocumentFactory(&fakeDocument);
    EXPECT_EQ(guiSide.CreateDocumentObject(), reinterpret_cast<CDocOb*>(&gDocTag));
    EXPECT_EQ(gDocFactoryCalledWith, &guiSide);
    // Put back at the end, or later tests in this process would get the fake documents or none at
    // all.
    ks::setGuiSideDocumentFactory(savedGuiSide);
    ks::setDefaultDocumentFactory(savedDefault);
}

TEST(LibraryStringTable, TextsFitTheCallersBuffer)
{
    EXPECT_EQ(ks::loadLibraryString(495), u"VST Output");
    EXPECT_EQ(ks::loadLibraryString(32824), u"Multistage Envelope");
    // A buffer of 10 characters holds 9 and the terminator.
    EXPECT_EQ(ks::loadLibraryString(32824, 10), u"Multistag");
    // A buffer of one character has room for the terminator only, so the text comes back empty
    // even though the id exists.
    EXPECT_TRUE(ks::loadLibraryString(32824, 1).IsEmpty());
    // An id without a text and the id 0 both read as empty, so callers need no separate error
    // case.
    EXPECT_TRUE(ks::loadLibraryString(32829).IsEmpty());
    EXPECT_TRUE(ks::loadLibraryString(0).IsEmpty());
}
