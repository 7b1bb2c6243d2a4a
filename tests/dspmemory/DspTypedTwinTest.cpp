// The text, enumeration and blob twins: values live in room reserved before the engine runs (a text
// that does not fit is cut, a blob dropped, both counted), "ppc" carries their sizes both ways, the
// enumeration list is read in place; and the ways messages reach twins and the container's manager.

#include "engine/KsAudioMaster.h"
#include "engine/MessageIds.h"
#include "engine/MessageStream.h"
#include "engine/ug_container.h"
#include "modules/midi/ug_patch_automator.h"
#include "patch/DspPatchManager.h"
#include "patch/DspPatchParameter.h"
#include "patch/Persist.h"
#include "support/AllocationCounter.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

namespace
{
using ks::test::AllocationScope;
using ks::test::TestEngine;

// Low byte first, with no terminator and no length, so a value's size in bytes is twice its count
// of units: u"hey" gives the 6 bytes 68 00 65 00 79 00. The literal sizes in the tests, 10 for
// "start" and 6 for "hey", rest on this.
std::vector<uint8_t> utf16(const std::u16string& text)
{
    std::vector<uint8_t> out;
    for (char16_t c : text)
    {
        out.push_back(uint8_t(c & 0xFF));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

/// Stamps of the editor's side's changes, each later than every one before.
ks::ChangeStamp nextTwinStamp()
{
    // Being static, one order serves all the calls in the run, so the stamps carry on from one
    // message and one test to the next instead of starting over.
    static ks::ChangeOrder order;
    return order.Take();
}

// The body a twin of variable size reads: a zero byte, the patch, the stamp, the size in bytes,
// then the value. That is 1 + 4 + 8 + 4 = 17 bytes ahead of the value. The order and widths must
// match what the twin reads, as nothing in the body names its fields.
std::vector<uint8_t> variablePpc(int32_t patch, const std::vector<uint8_t>& value)
{
    ks::MemoryOutputStream out;
    out.WriteByte(0);
    out.WriteInt32(patch);
    out.WriteUInt64(nextTwinStamp());
    out.WriteInt32(int32_t(value.size()));
    out.Write(value.data(), int32_t(value.size()));
    return out.bytes();
}

// Calls the twin directly, with no master and no handle in between. The id travels as an argument,
// so the body must start at its first field, without the handle, id and length that WriteMessage
// puts in front.
void deliver(dsp_patch_parameter_base& p, int32_t id, const std::vector<uint8_t>& body)
{
    ks::MemoryInputStream in(body.data(), int32_t(body.size()));
    p.OnQueueMessage(id, &in);
}

// Copies the bytes out, so a result stays comparable after later writes to the twin. The voice
// picks the storage object and the patch picks the value inside it; a voice beyond what
// AllocateStorage was given would index past the vector.
std::vector<uint8_t> stored(const dsp_patch_parameter_base& p, int32_t patch, int32_t voice = 0)
{
    const PatchStorageBase& s = *p.storage[size_t(voice)];
    const auto* d = static_cast<const uint8_t*>(s.GetData(patch));
    return std::vector<uint8_t>(d, d + s.GetSize(patch));
}

// Gives null both when the manager makes nothing and when it makes a twin of another class, so one
// null check covers the two. The tests never delete the result.
template <class T> T* make(dsp_patch_manager& manager, int32_t typeId)
{
    return dynamic_cast<T*>(manager.CreateParameterByTypeId(typeId));
}
} // namespace

// The manager gets a null container here: making twins and asking for their type and size needs no
// engine. A fixed size of 0 goes with the variable types, text and blob.
TEST(DspTypedTwin, EveryTypeIdMakesItsTwin)
{
    struct Case
    {
        int32_t id;
        // A type_info can't be copied, so the case refers to it; the objects typeid names live
        // until the program ends.
        const std::type_info& type;
        bool variable;
        int32_t fixedSize;
    };
    const Case cases[] = {
        {ks::kPersistDspText, typeid(dsp_patch_parameter_text), true, 0},
        {ks::kPersistDspEnum, typeid(dsp_patch_parameter_enum), false, 4},
        {ks::kPersistDspFloat, typeid(dsp_patch_parameter_float), false, 4},
        {ks::kPersistDspBool, typeid(dsp_patch_parameter_bool), false, 1},
        {ks::kPersistDspInt, typeid(dsp_patch_parameter_int), false, 4},
        {ks::kPersistDspBlob, typeid(dsp_patch_parameter_blob), true, 0},
    };
    dsp_patch_manager manager{nullptr};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        dsp_patch_parameter_base* p = manager.CreateParameterByTypeId(c.id);
        // Must stop the test here, as typeid applied to a dereferenced null pointer throws.
        ASSERT_NE(p, nullptr);
        // Compares the exact class. A dynamic_cast would also accept a class derived from the
        // expected one.
        EXPECT_EQ(typeid(*p), c.type);
        EXPECT_EQ(p->IsVariableSize(), c.variable);
        EXPECT_EQ(p->GetFixedSize(), c.fixedSize);
        EXPECT_EQ(p->manager, &manager);
    }
    EXPECT_EQ(manager.CreateParameterByTypeId(ks::kPersistDocFloat), nullptr)
        << "a document id makes no twin";
}

// Follows one twin through a value that fits, one that does not, and a controller's change. Patch
// 0 keeps its own text throughout the first two, which shows that a message touches just the patch
// it names.
TEST(DspTypedTwin, TextIsStoredInReservedRoomAndNeverCut)
{
    dsp_patch_manager manager{nullptr};
    auto* text = make<dsp_patch_parameter_text>(manager, ks::kPersistDspText);
    ASSERT_NE(text, nullptr);
    // Two patches, one voice. The storage has to exist before any value is stored or delivered,
    // and making it may allocate, so it stays outside the counted scope.
    text->AllocateStorage(2, 1);
    text->StorePatchValue(utf16(u"start").data(), 10, 0, 0);
    // 100 units make 200 bytes, which fit the room reserved; the 300 units below make 600, which
    // do not. Both bodies are built ahead of the scope because the vectors allocate and would be
    // counted.
    const std::vector<uint8_t> fits = variablePpc(1, utf16(std::u16string(100, u'x')));
    const std::vector<uint8_t> tooLong = variablePpc(1, utf16(std::u16string(300, u'y')));
    {
        AllocationScope scope;
        deliver(*text, ks::msgid::ppc, fits);
        // In a build that can't count allocations the check is skipped, while the delivery above
        // still runs and its result is still tested.
        if (AllocationScope::countingAvailable())
        {
            EXPECT_EQ(scope.allocations(), 0u);
        }
    }
    EXPECT_EQ(stored(*text, 1), utf16(std::u16string(100, u'x')));
    EXPECT_EQ(stored(*text, 0), utf16(u"start")) << "another patch is untouched";
    EXPECT_EQ(text->GetOverflowCount(), 0u);

    // The editor side hands larger values over whole; one sent in a "ppc" all the same is refused
    // and counted, and the stored text stays as it was rather than cut.
    deliver(*text, ks::msgid::ppc, tooLong);
    EXPECT_EQ(stored(*text, 1), utf16(std::u16string(100, u'x')));
    EXPECT_EQ(text->GetOverflowCount(), 1u);

    // A controller clears a text.
    text->SetFromNormalized(0, 0, 0.7f);
    EXPECT_TRUE(stored(*text, 0).empty());
}

// A large value arrives as the address of a block instead of as bytes. The twin takes the block
// over, so 70000 bytes replace 3 without a copy into the reserved room, and the overflow count
// stays at 0.
TEST(DspTypedTwin, AHandedOverValueTakesThePlaceOfTheStoredOneWithoutAllocating)
{
    dsp_patch_manager manager{nullptr};
    auto* blob = make<dsp_patch_parameter_blob>(manager, ks::kPersistDspBlob);
    blob->AllocateStorage(2, 1);
    const std::vector<uint8_t> first{1, 2, 3};
    blob->StorePatchValue(first.data(), 3, 1, 0);
    const std::vector<uint8_t> big(70000, 0x5A);
    // Ownership goes to the twin with the message, so the test must not delete the block. It is
    // allocated before the scope opens, since just the taking over has to be free of allocations.
    auto* block = new std::vector<uint8_t>(big);
    ks::MemoryOutputStream body;
    // Same start as a "ppc" body, zero byte, patch and stamp, but the address follows at once with
    // no size: the vector knows its own.
    body.WriteByte(0);
    body.WriteInt32(1);
    body.WriteUInt64(nextTwinStamp());
    ks::writeAddress(body, block);
    {
        AllocationScope scope;
        deliver(*blob, ks::kMsgValueHandedOver, body.bytes());
        if (AllocationScope::countingAvailable())
        {
            EXPECT_EQ(scope.allocations(), 0u);
        }
    }
    EXPECT_EQ(stored(*blob, 1), big);
    EXPECT_EQ(blob->GetOverflowCount(), 0u);
    EXPECT_EQ(blob->GetRetainedCount(), 1u)
        << "without an editor side the old block waits for the twin's end";
    // The room came with the value: a later value of that size fits in place.
    auto* room = dynamic_cast<PatchStorageBounded*>(blob->storage[0].get());
    ASSERT_NE(room, nullptr);
    EXPECT_GE(room->GetCapacity(1), 70000);
}

// StorePatchValue widens the room where a "ppc" can't: it takes 400 units, 800 bytes. A "ppc" of
// 390 units, 780 bytes, then fits, although 600 bytes were refused in the test above for a patch
// that had been given no large value.
TEST(DspTypedTwin, TextRoomGrowsWithWhatTheGuiSideFilledIn)
{
    dsp_patch_manager manager{nullptr};
    auto* text = make<dsp_patch_parameter_text>(manager, ks::kPersistDspText);
    text->AllocateStorage(1, 1);
    const std::vector<uint8_t> big = utf16(std::u16string(400, u'b'));
    text->StorePatchValue(big.data(), int32_t(big.size()), 0, 0);
    EXPECT_EQ(stored(*text, 0), big);
    const std::vector<uint8_t> other = utf16(std::u16string(390, u'c'));
    deliver(*text, ks::msgid::ppc, variablePpc(0, other));
    EXPECT_EQ(stored(*text, 0), other);
    EXPECT_EQ(text->GetOverflowCount(), 0u);
}

// Offers a blob 300 bytes, then 7, then 1000. Just the 7 are taken; each refusal leaves the stored
// bytes alone and adds one to the count, which is never reset in between.
TEST(DspTypedTwin, BlobLongerThanItsRoomIsDroppedAndCounted)
{
    dsp_patch_manager manager{nullptr};
    auto* blob = make<dsp_patch_parameter_blob>(manager, ks::kPersistDspBlob);
    ASSERT_NE(blob, nullptr);
    blob->AllocateStorage(1, 1);
    const std::vector<uint8_t> first{1, 2, 3};
    blob->StorePatchValue(first.data(), 3, 0, 0);
    deliver(*blob, ks::msgid::ppc, variablePpc(0, std::vector<uint8_t>(300, 9)));
    EXPECT_EQ(stored(*blob, 0), first) << "a cut blob would be another blob";
    EXPECT_EQ(blob->GetOverflowCount(), 1u);
    // A refusal must not block the twin: the next value that fits is stored as usual, and the
    // final count of 2 shows it was not taken for an overflow.
    const std::vector<uint8_t> second(7, 4);
    deliver(*blob, ks::msgid::ppc, variablePpc(0, second));
    EXPECT_EQ(stored(*blob, 0), second);
    // Straight into storage on the audio side: refused the same way.
    std::vector<uint8_t> huge(1000, 5);
    EXPECT_FALSE(blob->SetValueRaw(huge.data(), int32_t(huge.size()), 0));
    EXPECT_EQ(stored(*blob, 0), second);
    EXPECT_EQ(blob->GetOverflowCount(), 2u);
}

// Compares the whole message byte for byte, so a change in the order or width of any field shows
// up. Unlike a body sent to the twin, this one carries two stamps and the voice, and ends with -1.
TEST(DspTypedTwin, VariableSizePpcToTheGuiCarriesTheSize)
{
    dsp_patch_manager manager{nullptr};
    auto* text = make<dsp_patch_parameter_text>(manager, ks::kPersistDspText);
    text->handle = 55;
    text->AllocateStorage(1, 1);
    text->SetValueAndSend(0, 0, utf16(u"hey").data(), 6);
    ks::MemoryOutputStream out;
    text->WriteMessage(out);
    ks::MemoryOutputStream expected;
    expected.WriteInt32(55);
    expected.WriteInt32(ks::msgid::ppc);
    // The length counts the body alone: 1 + 8 + 4 + 4 + 8 + 4 + 6 + 4 = 39. The three leading
    // integers, handle, id and the length itself, are left out, so the stream holds 51 bytes in
    // all.
    expected.WriteInt32(1 + 8 + 4 + 4 + 8 + 4 + 6 + 4);
    expected.WriteByte(0);
    expected.WriteUInt64(0);                        // no change of the host's taken
    expected.WriteInt32(0);                         // voice
    expected.WriteInt32(0);                         // patch
    expected.WriteUInt64(manager.Order().Latest()); // the change made here
    expected.WriteInt32(6);
    const std::vector<uint8_t> hey = utf16(u"hey");
    expected.Write(hey.data(), 6);
    expected.WriteInt32(-1);
    EXPECT_EQ(out.bytes(), expected.bytes());
}

// Takes the twin through no list, a list of items, a range sent by message and a list too long to
// keep. The normalized value picks a place in the list, and the twin stores the value found at
// that place, not the place itself.
TEST(DspTypedTwin, EnumerationFollowsItsListReadInPlace)
{
    dsp_patch_manager manager{nullptr};
    auto* e = make<dsp_patch_parameter_enum>(manager, ks::kPersistDspEnum);
    ASSERT_NE(e, nullptr);
    e->AllocateStorage(1, 1);

    // Without a list a host value picks nothing.
    const int32_t before = 3;
    // Stored directly, 3 is accepted without a list to check it against. The normalized value
    // after it has nothing to choose from, so the 3 must survive.
    e->StorePatchValue(&before, 4, 0, 0);
    e->SetNormalized(0.5f, manager.Order().Take(), 0);
    EXPECT_EQ(e->Value(), 3);

    // Gives a = 0, b = 5 and c = 6: an item without a number takes the one after its
    // predecessor's, and the blanks around "b=5" do no harm.
    e->metadata.SetList(u"a, b=5 ,c");
    struct Case
    {
        float x;
        int32_t value;
    };
    // 0.5 lands on the middle one of three items, value 5, and 0.99 on the last, value 6. Input
    // outside 0 to 1 is held at the ends: 1.5 gives 6 and -1.0 gives 0.
    for (const Case& c : {Case{0.0f, 0}, Case{0.5f, 5}, Case{0.99f, 6}, Case{1.5f, 6}, Case{-1.0f, 0}})
    {
        SCOPED_TRACE(c.x);
        e->SetFromNormalized(0, 0, c.x);
        EXPECT_EQ(e->Value(), c.value);
    }
    e->SetFromNormalized(0, 0, 0.5f);
    EXPECT_FLOAT_EQ(e->GetNormalized(), 0.5f);

    // A new list by "meta" on the audio thread: read in place, nothing allocated.
    ks::MemoryOutputStream meta;
    const std::u16string range = u"range 10,12";
    // The length here is in units, not bytes as in a "ppc": "range 10,12" has 11 units, followed
    // by 22 bytes.
    meta.WriteInt32(int32_t(range.size()));
    const std::vector<uint8_t> units = utf16(range);
    meta.Write(units.data(), int32_t(units.size()));
    {
        AllocationScope scope;
        deliver(*e, ks::msgid::meta, meta.bytes());
        e->SetFromNormalized(0, 0, 1.0f);
        if (AllocationScope::countingAvailable())
        {
            EXPECT_EQ(scope.allocations(), 0u);
        }
    }
    // The range stands for 10, 11 and 12, so 1.0 picks its upper end, and reading it back gives
    // 1.0 again.
    EXPECT_EQ(e->Value(), 12);
    EXPECT_FLOAT_EQ(e->GetNormalized(), 1.0f);

    // A list longer than the reserved buffer is cut at its last whole item and counted.
    std::u16string longList;
    // Each item adds 6 units. Bounding the loop by the capacity plus 10 makes the list too long
    // whatever the capacity is.
    for (int i = 0; longList.size() < ks::EnumValue::kListCapacity + 10; ++i)
        longList += u"item" + std::u16string(1, char16_t(u'0' + i % 10)) + u",";
    e->metadata.SetList(longList);
    EXPECT_LE(e->metadata.list.size(), ks::EnumValue::kListCapacity);
    EXPECT_NE(e->metadata.list.back(), u',');
    EXPECT_EQ(e->metadata.overflows, 1u);
}

// Looks a handle up in both tables of the master. Under 40 just the twin is known and gets the
// message; under 41 the module wins, even though the twin is registered after it.
TEST(DspTypedTwin, MasterHandsMessagesToTwinsUnlessAModuleHoldsTheHandle)
{
    TestEngine engine;
    // Declared after the engine, so it is destroyed first, while the container it points to still
    // exists.
    dsp_patch_manager manager{engine.root};
    auto* twin = make<dsp_patch_parameter_float>(manager, ks::kPersistDspFloat);
    twin->AllocateStorage(1, 1);
    engine.master->RegisterMsgTarget(twin, 40);
    EXPECT_EQ(engine.master->FindMsgTarget(40), twin);

    ks::MemoryOutputStream body;
    body.WriteByte(0);
    body.WriteInt32(0);
    // A float twin has a fixed size, so its value follows the stamp directly, without the size
    // field that text and blob need.
    body.WriteUInt64(nextTwinStamp());
    body.WriteFloat(6.5f);
    ks::MemoryInputStream in(body.bytes().data(), int32_t(body.bytes().size()));
    engine.master->DispatchMessage(40, ks::msgid::ppc, &in);
    EXPECT_FLOAT_EQ(twin->Value(), 6.5f);

    ks::test::ProbeModule* module = engine.probe({});
    engine.master->RegisterUgWithHandle(module, 41);
    engine.master->RegisterMsgTarget(twin, 41);
    EXPECT_EQ(engine.master->FindMsgTarget(41), module);

    engine.master->UnregisterMsgTarget(twin);
    EXPECT_EQ(engine.master->FindMsgTarget(40), nullptr);
}

TEST(DspTypedTwin, ContainerPassesProgramAndModeToItsManagerAndOwnsIt)
{
    TestEngine engine;
    auto* inner = new ug_container;
    engine.master->RegisterUgWithNewHandle(inner);
    engine.root->AddUg(inner);
    // Must come from the heap, since the container deletes it; a local object would be destroyed
    // twice.
    auto* manager = new dsp_patch_manager(inner);
    inner->AdoptPatchManager(manager, manager);
    EXPECT_EQ(inner->GetPatchManager(), manager);

    // These two messages concern the container as a whole: the body is a value and a stamp, with
    // no leading byte and no patch.
    auto send = [&](int32_t id, int32_t value)
    {
        ks::MemoryOutputStream body;
        body.WriteInt32(value);
        body.WriteUInt64(nextTwinStamp());
        ks::MemoryInputStream in(body.bytes().data(), int32_t(body.bytes().size()));
        inner->OnMessage(id, &in);
    };
    send(ks::msgid::setp, 9);
    send(ks::msgid::mono, 3);
    EXPECT_EQ(manager->Program(), 9);
    EXPECT_EQ(manager->voiceAllocationMode, 3);

    // Opening gives the automator the manager's MIDI channel.
    auto* automator = new ug_patch_automator;
    engine.master->RegisterUgWithNewHandle(automator);
    automator->CreatePlugsFromListInterface();
    inner->AddUg(automator);
    inner->automator = automator;
    // Set on the manager before the start, because opening is when the automator receives it.
    manager->SetMidiChannel(5);
    ASSERT_TRUE(engine.start());
    EXPECT_EQ(automator->channel, 5);
    // The container deletes the manager with itself (the sanitizer build checks for the leak).
}

// With 128 voices a key number serves directly as the voice index. The last argument says whether
// the start counts as a trigger: the counter goes from 40 to 41 for key 60, stays there without a
// trigger, and reaches 42 for key 61.
TEST(DspTypedTwin, VoiceStartSendsPerVoiceValuesAndCountsTriggers)
{
    TestEngine engine;
    dsp_patch_manager manager{engine.root};
    auto* trigger = make<dsp_patch_parameter_int>(manager, ks::kPersistDspInt);
    auto* pitch = make<dsp_patch_parameter_float>(manager, ks::kPersistDspFloat);
    for (dsp_patch_parameter_base* p :
         {static_cast<dsp_patch_parameter_base*>(trigger), static_cast<dsp_patch_parameter_base*>(pitch)})
    {
        p->polyphonic = true;
        p->AllocateStorage(1, 128);
    }
    trigger->SetAutomationCode(ks::automationCode(ks::AutomationKind::PolyTrigger, 0));
    pitch->SetAutomationCode(ks::automationCode(ks::AutomationKind::PolyPitch, 0));
    manager.InitialiseParameters();
    // Both automation codes were set before InitialiseParameters, and both twins must now be in
    // the per-voice list, or the calls below would pass them by.
    ASSERT_EQ(manager.PerVoiceParameters().size(), 2u);

    manager.triggerCounter = 40;
    manager.SendVoiceParameters(0, 60, false, true);
    EXPECT_EQ(trigger->Value(60), 41) << "the counter after its increase";
    manager.SendVoiceParameters(0, 60, false, false);
    EXPECT_EQ(trigger->Value(60), 41) << "no trigger: the last value stays";
    manager.SendVoiceParameters(0, 61, false, true);
    EXPECT_EQ(trigger->Value(61), 42);
    EXPECT_EQ(manager.triggerCounter, 42);
    manager.SendVoiceParameters(0, 200, false, true); // not a key: nothing
    EXPECT_EQ(manager.triggerCounter, 42);
}

// The voice is the key: a value above 0 for voice 60 holds key 60 in the container and leaves 61
// alone, and 0 lets it go.
TEST(DspTypedTwin, GateParameterStartsAndEndsItsNote)
{
    TestEngine engine;
    ks::test::ProbeModule* setter = engine.probe({{u"Out", DR_OUT, DT_FLOAT}});
    ks::test::ProbeModule* target = engine.probe({{u"In", DR_IN, DT_FLOAT}});
    engine.connect(setter, 0, target, 0);
    dsp_patch_manager manager{engine.root};
    auto* gate = make<dsp_patch_parameter_float>(manager, ks::kPersistDspFloat);
    gate->polyphonic = true;
    gate->gate = true;
    gate->AllocateStorage(1, 128);
    // The twin sends through this output, already connected to the target's input, so its changes
    // have somewhere to go once the engine runs.
    gate->plugs.push_back(setter->plugs[0]);
    ASSERT_TRUE(engine.start());

    gate->SetFromNormalized(0, 60, 0.5f); // 5.0: above 0, the note starts
    EXPECT_TRUE(engine.root->IsHeld(60));
    EXPECT_FALSE(engine.root->IsHeld(61));
    gate->SetFromNormalized(0, 60, 0.0f);
    EXPECT_FALSE(engine.root->IsHeld(60));
}
