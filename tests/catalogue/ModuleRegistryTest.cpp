/*
 * Checks how ModuleRegistry builds a single Module_Info per id out of separate registrations. Fake
 * factories and pin tables feed a GUI side through callbacks, and a DSP side or a whole module
 * through static descriptors; the tests then read back the merged flags, pins, texts and
 * factories. Registrations that must work in either order are wrapped as Step functions and run
 * both ways on a fresh registry. Other tests cover refused duplicates, exact lookup, key order and
 * document creation. The last one reads ModuleRegistry::Instance(), which the namespace-scope
 * registration objects have filled before its body runs.
 */
#include "catalogue/ModuleRegistry.h"

#include "engine/UPlug.h"
#include "platform/afx/MessageService.h"

#include <gtest/gtest.h>

namespace
{
// The tags exist for their addresses. Each fake factory returns a different one cast to the object
// type, so a test can tell which factory ran; the pointers are for comparing and must not be
// dereferenced.
int gContainerTag = 0;
CDocOb* containerDocument(Module_Info*)
{
    return reinterpret_cast<CDocOb*>(&gContainerTag);
}
int gGroupTag = 0;
CVisualOb* groupGui(Module_Info*)
{
    return reinterpret_cast<CVisualOb*>(&gGroupTag);
}
int gDspTag = 0;
// Gives a record a non-null DSP factory in tests that never ask for the DSP object itself.
ug_base* noDsp()
{
    return nullptr;
}
ug_base* fakeDsp()
{
    return reinterpret_cast<ug_base*>(&gDspTag);
}

// "Container": GUI side by callbacks, whole module by a static module descriptor.
void containerProperties(ModuleProperties* p)
{
    p->id = "Container";
    // With no slash in the path, the whole text becomes the name and the group stays empty.
    // "MIDI/Patch Automator" below is split into group "MIDI" and name "Patch Automator".
    p->path = u"Container";
    p->flags = 0x180;
}
// Pins are pulled by index until the callback returns false: 0 to 3 fill the record and 4 ends the
// list, hence the four GUI pins expected later. gGuiSide reuses this callback, so a new case also
// changes the count in the load-time test.
bool containerGuiPins(int32_t index, PinDescriptorRecord* r)
{
    switch (index)
    {
    case 0:
        *r = {u"Controls on Parent", 1, DT_BOOL, nullptr, nullptr, 0x41000, nullptr};
        return true;
    case 1:
        *r = {u"Controls on Module", 0, DT_BOOL, nullptr, nullptr, 0x2000, nullptr};
        return true;
    case 2:
        *r = {u"Controls on Parent", 0, DT_BOOL, nullptr, nullptr, 0x1000, nullptr};
        return true;
    case 3:
        *r = {u"Ignore Program Change", 0, DT_BOOL, nullptr, nullptr, 0x2000, nullptr};
        return true;
    default:
        return false;
    }
}
const PinDescriptorRecord kContainerPins[] = {
    {u"Spare", 0, DT_FSAMPLE, u"0", nullptr, 0x8004C, u"Connection to a module inside"},
    {u"Polyphony", 0, 0, u"6", u"range 1,128", 0x40100, nullptr},
    {u"MIDI Automation", 0, DT_BOOL, nullptr, nullptr, 0x40100, nullptr},
    {u"Show Controls", 0, 0, u"0", u"Off,On Panel,On Module", 0x40100, nullptr},
};
// The last 4 is the length of kContainerPins, kept by hand, so it must change with the array. This
// record brings the document factory, the DSP factory and name string id 403, none of which the
// callbacks supply.
const ModuleDescriptorRecord kContainerDescriptor{0,     "Container",    403, 0, &containerDocument, &fakeDsp,
                                                  0x103, kContainerPins, 4};

// "KS Patch Automator": GUI side by callbacks, DSP side by a DSP descriptor.
void automatorProperties(ModuleProperties* p)
{
    p->id = "KS Patch Automator";
    p->path = u"MIDI/Patch Automator";
    p->flags = 0x2180;
}
bool automatorGuiPins(int32_t index, PinDescriptorRecord* r)
{
    // Index 0 gives "Patch", 1 gives "Names" and 2 ends the list, so two GUI pins are expected.
    if (index > 1) return false;
    *r = {index == 0 ? u"Patch" : u"Names", 0, 1, nullptr, nullptr, 0, nullptr};
    return true;
}
const PinDescriptorRecord kAutomatorPins[] = {
    {u"Channel", 0, 0, nullptr, u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 0x103, nullptr},
    {u"MIDI In", 0, DT_MIDI, u"0", nullptr, 0, nullptr},
    {u"MIDI Out", 1, DT_MIDI, nullptr, nullptr, 0, nullptr},
    {u"Hidden Output", 1, DT_MIDI, u"0", nullptr, 0x100, nullptr},
    {u"Send All On Patch Change", 0, DT_BOOL, u"0", nullptr, 0x40000, nullptr},
};
// The closing 5 must match the length of kAutomatorPins. No document factory is given here or by
// the callbacks, so the one the test finds has to come from registration itself.
const DspModuleDescriptorRecord kAutomatorDsp{"KS Patch Automator", 415, 292, &fakeDsp, 0x140,
                                              kAutomatorPins,       5};

using Step = void (*)(ModuleRegistry&);
// The four steps share one signature so that a table can hold them in either order. Each expects
// success even when it runs second: completing a record begun by the other side is not a
// duplicate, unlike a second RegisterModule with the same id.
void containerGuiSide(ModuleRegistry& r)
{
    EXPECT_TRUE(r.RegisterFromCallbacks(&containerProperties, &containerGuiPins, &groupGui));
}
void containerDescriptor(ModuleRegistry& r)
{
    EXPECT_TRUE(r.RegisterStatic(kContainerDescriptor));
}
void automatorGuiSide(ModuleRegistry& r)
{
    EXPECT_TRUE(r.RegisterFromCallbacks(&automatorProperties, &automatorGuiPins, &groupGui));
}
void automatorDspSide(ModuleRegistry& r)
{
    EXPECT_TRUE(r.RegisterDspStatic(kAutomatorDsp));
}
} // namespace

// Both sides of one id complete one record whichever registers first.
TEST(ModuleRegistryRegistration, ContainerSidesCompleteOneRecordInEitherOrder)
{
    // Each row is one order to try; the columns are the first and second call.
    const Step orders[2][2] = {{&containerGuiSide, &containerDescriptor},
                               {&containerDescriptor, &containerGuiSide}};
    for (int order = 0; order < 2; ++order)
    {
        SCOPED_TRACE(order == 0 ? "GUI side first" : "descriptor first");
        // A new registry for each pass, or the second order would start from the record the first
        // one completed.
        ModuleRegistry registry;
        orders[order][0](registry);
        orders[order][1](registry);
        // The side that comes second must join the existing entry by id instead of adding its own.
        ASSERT_EQ(registry.GetModules().size(), 1u);
        Module_Info* info = registry.FindById(u"Container");
        ASSERT_NE(info, nullptr);
        // Flags of both sides are combined by OR: 0x180 from the callbacks and 0x103 from the
        // descriptor give 0x183.
        EXPECT_EQ(info->GetFlags(), 0x183);
        // The descriptor's own document factory must win in both orders, even when the GUI side
        // registers after it or has already made the record.
        EXPECT_EQ(info->GetDocumentFactory(), &containerDocument);
        EXPECT_EQ(info->GetDspFactory(), &fakeDsp);
        EXPECT_EQ(info->CreateGuiObject(), reinterpret_cast<CVisualOb*>(&gGroupTag));
        EXPECT_EQ(info->GetGuiPins().size(), 4u);
        EXPECT_EQ(info->GetDspPins().size(), 4u);
        EXPECT_TRUE(info->ArePinsFilled());
        EXPECT_TRUE(info->AreGuiPinsFilled());
        EXPECT_TRUE(info->IsRegistered());
        EXPECT_EQ(info->GetNameStringId(), 403);
        EXPECT_EQ(info->GetNameText(), u"Container");
        EXPECT_TRUE(info->GetGroupText().IsEmpty());
        // Stored pin flags are not the raw table values: 0x41000 comes back with 0x400 added, and
        // 0x8004C with 0x1 added.
        EXPECT_EQ(info->FindGuiPin(0)->GetFlags(), 0x41400u);
        EXPECT_EQ(info->FindDspPin(0)->GetFlags(), 0x8004Du);
    }
}

TEST(ModuleRegistryRegistration, PatchAutomatorSidesCompleteOneRecordInEitherOrder)
{
    const Step orders[2][2] = {{&automatorGuiSide, &automatorDspSide},
                               {&automatorDspSide, &automatorGuiSide}};
    for (int order = 0; order < 2; ++order)
    {
        SCOPED_TRACE(order == 0 ? "GUI side first" : "DSP side first");
        ModuleRegistry registry;
        orders[order][0](registry);
        orders[order][1](registry);
        ASSERT_EQ(registry.GetModules().size(), 1u);
        Module_Info* info = registry.FindById(u"KS Patch Automator");
        ASSERT_NE(info, nullptr);
        // 0x2180 from the callbacks OR 0x140 from the DSP descriptor gives 0x21C0.
        EXPECT_EQ(info->GetFlags(), 0x21C0);
        EXPECT_TRUE(info->IsNonVisible());
        // Neither side names a document factory, so the merged record must hold this default.
        EXPECT_EQ(info->GetDocumentFactory(), &ks::makeGuiSideDocumentObject);
        EXPECT_EQ(info->CreateDspObject(), reinterpret_cast<ug_base*>(&gDspTag));
        EXPECT_EQ(info->GetGuiFactory(), &groupGui);
        EXPECT_EQ(info->GetGuiPins().size(), 2u);
        EXPECT_EQ(info->GetDspPins().size(), 5u);
        // The texts come from the callback's path while the string ids 415 and 292 come from the
        // DSP descriptor; neither source may erase the other's values.
        EXPECT_EQ(info->GetGroupText(), u"MIDI");
        EXPECT_EQ(info->GetNameText(), u"Patch Automator");
        EXPECT_EQ(info->GetNameStringId(), 415);
        EXPECT_EQ(info->GetGroupStringId(), 292);
    }
}

TEST(ModuleRegistryRegistration, DuplicateWholeRecordIsReportedOnceAndTheFirstStays)
{
    // The capture has to exist before the registrations so that the duplicate message lands in it.
    ks::MessageCapture messages;
    ModuleRegistry registry;
    auto* first = new Module_Info(CString(u"Delay"), 417, 32829, nullptr, &noDsp, 0x100);
    EXPECT_TRUE(registry.RegisterModule(first));
    EXPECT_TRUE(messages.messages().empty());
    // The refused record is deleted by the registry: the address sanitizer build checks that.
    EXPECT_FALSE(registry.RegisterModule(new Module_Info(CString(u"Delay"), 999, 0, nullptr, &noDsp, 0x8)));

    // ASSERT, because the next line indexes the first message.
    ASSERT_EQ(messages.count(), 1u);
    EXPECT_EQ(messages.messages()[0].text, u"RegisterModule Error. Module found twice. Delay");
    EXPECT_EQ(registry.FindById(u"Delay"), first);
    // Still 417, not 999: a refused record changes nothing in the one already held.
    EXPECT_EQ(first->GetNameStringId(), 417);
    EXPECT_EQ(registry.GetModules().size(), 1u);
}

TEST(ModuleRegistryRegistration, EmptyIdOrNoRecordIsRefusedSilently)
{
    ks::MessageCapture messages;
    ModuleRegistry registry;
    // The test keeps no pointer to this record, so once it is refused only the registry can free
    // it.
    EXPECT_FALSE(registry.RegisterModule(new Module_Info(CString(), 0, 0, nullptr, &noDsp, 0x100)));
    EXPECT_FALSE(registry.RegisterModule(nullptr));
    EXPECT_TRUE(registry.GetModules().empty());
    EXPECT_EQ(messages.count(), 0u);
}

TEST(ModuleRegistryRegistration, DuplicateIdTextIsNotAFormat)
{
    ks::MessageCapture messages;
    ModuleRegistry registry;
    // The id holds percent signs on purpose. If the message text were run through a formatter with
    // the id as part of the format, "%s" would look for an argument that was not passed.
    EXPECT_TRUE(ks::registerBuiltInModule(registry, "100% %s", 0, 0, nullptr, &noDsp, 0x100));
    EXPECT_FALSE(ks::registerBuiltInModule(registry, "100% %s", 0, 0, nullptr, &noDsp, 0x100));
    ASSERT_EQ(messages.count(), 1u);
    EXPECT_EQ(messages.messages()[0].text, u"RegisterModule Error. Module found twice. 100% %s");
}

TEST(ModuleRegistryLookup, IdsCompareExactly)
{
    ModuleRegistry registry;
    ASSERT_TRUE(ks::registerBuiltInModule(registry, "Delay", 417, 32829, nullptr, &noDsp, 0x100));
    EXPECT_NE(registry.FindById(u"Delay"), nullptr);
    // Neither case folding nor trimming is applied: "delay" and "Delay " both miss.
    EXPECT_EQ(registry.FindById(u"delay"), nullptr);
    EXPECT_EQ(registry.FindById(u"Delay "), nullptr);
    EXPECT_TRUE(registry.IsIdRegistered("Delay"));
    EXPECT_FALSE(registry.IsIdRegistered("DELAY"));
    EXPECT_EQ(registry.FindById(u"Line"), nullptr);
}

TEST(ModuleRegistryLookup, FindOrCreateMakesOneRegisteredRecordPerId)
{
    ModuleRegistry registry;
    Module_Info* made = registry.FindOrCreate("Spring");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetId(), u"Spring");
    EXPECT_TRUE(made->IsRegistered());
    EXPECT_EQ(made->GetFlags(), 0);
    // The second call must return the same pointer, so a caller may use FindOrCreate without
    // checking first whether the id is known.
    EXPECT_EQ(registry.FindOrCreate("Spring"), made);
    EXPECT_EQ(registry.FindById(u"Spring"), made);
}

TEST(ModuleRegistryLookup, KeysOrderByteWiseShorterPrefixFirst)
{
    ModuleRegistry registry;
    for (const char* id : {"b", "a", "ab", "B", "Z\xC3\xA9", "Za"})
        registry.FindOrCreate(id);
    std::vector<std::string> keys;
    for (const auto& [key, info] : registry.GetModules())
        keys.push_back(key);
    // Bytes compare as unsigned: after the shared "Z", 0x61 in "Za" sorts before 0xC3. A signed
    // comparison would swap those two. "a" precedes "ab" because it is its prefix.
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "Za", "Z\xC3\xA9", "a", "ab", "b"}));
    EXPECT_NE(registry.FindById(CString::FromUtf8("Z\xC3\xA9")), nullptr);
}

TEST(ModuleRegistryLookup, DocumentObjectsAreMadeById)
{
    ModuleRegistry registry;
    registry.RegisterStatic(kContainerDescriptor);
    registry.FindOrCreate("No Factory");
    EXPECT_EQ(registry.CreateDocumentObject(u"Container"), reinterpret_cast<CDocOb*>(&gContainerTag));
    // Two different ways to get null: this id has a record but no document factory, the next has
    // no record at all.
    EXPECT_EQ(registry.CreateDocumentObject(u"No Factory"), nullptr);
    EXPECT_EQ(registry.CreateDocumentObject(u"Line"), nullptr);
}

TEST(ModuleRegistry, InitialisedFlagIsSetOnce)
{
    ModuleRegistry registry;
    EXPECT_FALSE(registry.IsInitialised());
    registry.SetInitialised();
    EXPECT_TRUE(registry.IsInitialised());
}

// Load-time registrations of this test program, made by static registration objects like a module's
// source file does. Their ids are the test's own so that the system's registrations cannot clash.
namespace
{
void staticGuiProperties(ModuleProperties* p)
{
    p->id = "Catalogue Test Both Sides";
    p->path = u"Tests/Both Sides";
    p->flags = 0x80;
}
const PinDescriptorRecord kStaticPins[] = {{u"In", 0, DT_FSAMPLE, nullptr, nullptr, 0, nullptr}};
const DspModuleDescriptorRecord kStaticDsp{"Catalogue Test Both Sides", 0, 0, &noDsp, 0x20, kStaticPins, 1};
const ModuleDescriptorRecord kStaticWhole{
    0, "Catalogue Test Static", 0, 0, nullptr, nullptr, 0x100, kStaticPins, 1};

// Objects in one source file are constructed in order of definition, so gBuiltIn registers first
// and gBuiltInAgain is the duplicate. Swapping them would reverse both succeeded() results.
const ks::ModuleRegistration gBuiltIn("Catalogue Test Built-In", 0, 0, nullptr, &noDsp, 0x100);
const ks::ModuleRegistration gBuiltInAgain("Catalogue Test Built-In", 0, 0, nullptr, &noDsp, 0x8);
const ks::ModuleRegistration gDspSide(kStaticDsp);
const ks::ModuleRegistration gGuiSide(&staticGuiProperties, &containerGuiPins, &groupGui);
const ks::ModuleRegistration gWhole(kStaticWhole);
} // namespace

TEST(ModuleRegistryLoadTime, StaticRegistrationObjectsFillTheProcessRegistry)
{
    ModuleRegistry& registry = ModuleRegistry::Instance();
    EXPECT_EQ(&registry, &ModuleRegistry::Instance());

    EXPECT_TRUE(gBuiltIn.succeeded());
    EXPECT_FALSE(gBuiltInAgain.succeeded());
    Module_Info* builtIn = registry.FindById(u"Catalogue Test Built-In");
    ASSERT_NE(builtIn, nullptr);
    // 0x100 was passed and registration adds 0x1000. The 0x8 of the refused duplicate must not
    // appear.
    EXPECT_EQ(builtIn->GetFlags(), 0x1100);

    EXPECT_TRUE(gDspSide.succeeded() && gGuiSide.succeeded() && gWhole.succeeded());
    Module_Info* both = registry.FindById(u"Catalogue Test Both Sides");
    ASSERT_NE(both, nullptr);
    // 0x20 from the DSP side and 0x80 from the GUI side make 0xA0; the 0x100 is given by neither
    // and is added by registration.
    EXPECT_EQ(both->GetFlags(), 0x1A0);
    EXPECT_EQ(both->GetDspPins().size(), 1u);
    EXPECT_EQ(both->GetGuiPins().size(), 4u);
    EXPECT_EQ(both->GetDocumentFactory(), &ks::makeGuiSideDocumentObject);

    Module_Info* whole = registry.FindById(u"Catalogue Test Static");
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->GetDspPins().size(), 1u);
    // No GUI side was registered for this id, so the null factory of the descriptor stays null
    // instead of taking the default seen above.
    EXPECT_EQ(whole->GetDocumentFactory(), nullptr);
}
