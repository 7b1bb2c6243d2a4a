/*
 * Checks how a patch parameter answers reads and writes of its numbered fields, and what a change
 * does to the DSP queue, the listeners, the host and the change stamps. Each test builds a Rig,
 * makes parameters of a given datatype, then writes raw bytes through SetFieldRaw or feeds a
 * message body to OnDspMessage, and reads the outcome back through GetFieldData and the rig's
 * recorders. The recorders keep what earlier steps caused, so a test that counts messages drains
 * or clears them before the step it measures. Stamps come from one order in the rig's manager, and
 * where both sides changed the same thing the later stamp wins.
 */
#include "PatchMemFixture.h"

#include <gtest/gtest.h>

using namespace pmtest;

namespace
{
// Value messages carry this id both ways, but their bodies differ: the one SetFieldRaw sends
// starts with a flag and the patch, the one OnDspMessage takes has a further 8-byte stamp after
// the flag, then voice before patch.
constexpr int32_t kPpc = ks::fourCharId("ppc");

// One datatype with a value to write and the answers expected after it.
struct TypeRow
{
    const char* name;
    int32_t datatype;     // record datatype = GetDatatype
    const char* metadata; // enumeration list
    // Must differ from the type's default value, since the test also checks that patch 3, left
    // unwritten, does not hold these bytes.
    std::vector<uint8_t> value;
    int32_t fieldDatatype; // of fields 0 and 13
    // Just the sign is used: a negative size must agree with IsVariableSize.
    int32_t fixedSize;     // -1 variable
    float normalized;      // after writing `value`
    const char16_t* text;  // GetValueText after writing
    int32_t dspTypeId;
};
} // namespace

TEST(PatchParameterFields, EveryTypeAnswersValueFieldsAndConversions)
{
    // The normalized numbers follow from the default ranges. Index 1 of the choices 0 to 2 is 1 /
    // 2 = 0.5, the float 2.5 in 0 to 10 is 0.25, and the int 5 in 0 to 10 is 0.5. Text and blob
    // have no position in a range and answer 0.
    const TypeRow rows[] = {
        {"enumeration", 0, "a,b,c", le32(1), 8, 4, 0.5f, u"b", 21},
        {"text", 1, "", utf16(u"ab"), 1, -1, 0.0f, u"ab", 20},
        {"bool", 4, "", {1}, 4, 1, 1.0f, u"true", 23},
        {"float", 6, "", leFloat(2.5f), 6, 4, 0.25f, u"2.50", 22},
        {"int", 8, "", le32(5), 8, 4, 0.5f, u"5", 24},
        {"blob", 10, "", {1, 2, 3}, 10, -1, 0.0f, u"", 28},
    };
    int32_t id = 0;
    for (const TypeRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        Rig rig;
        PatchParameter_base* p = rig.Make(++id, row.datatype, false, nullptr, row.metadata);
        // The lines below dereference p, so a null has to end the test here.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetDatatype(), row.datatype);
        EXPECT_EQ(p->GetDspTypeId(), row.dspTypeId);
        EXPECT_EQ(p->IsVariableSize(), row.fixedSize < 0);
        // Starts at a number no row expects, so a call that returned 0 without writing dt would
        // fail the comparison.
        int32_t dt = -5;
        EXPECT_EQ(p->GetFieldDatatype(kFieldValue, dt), 0);
        EXPECT_EQ(dt, row.fieldDatatype);
        EXPECT_EQ(p->GetFieldDatatype(kFieldDefault, dt), 0);
        EXPECT_EQ(dt, row.fieldDatatype);
        EXPECT_EQ(p->GetPatchCount(), 128);

        // The last two arguments are voice and patch. Patch -1 means the current program, which is
        // 0 in a new rig.
        p->SetFieldRaw(kFieldValue, row.value.data(), int32_t(row.value.size()), 0, -1);
        EXPECT_EQ(p->GetFieldData(kFieldValue, 0, -1), row.value);
        EXPECT_EQ(p->GetFieldSize(kFieldValue, 0, -1), int32_t(row.value.size()));
        // Nothing wrote the normalized field: it is worked out from the value just stored.
        EXPECT_FLOAT_EQ(asFloat(p->GetFieldData(kFieldNormalized, 0, -1)), row.normalized);
        EXPECT_EQ(p->GetValueText(), CString(row.text));
        // Another patch keeps its own (default) value.
        EXPECT_NE(p->GetFieldData(kFieldValue, 0, 3), row.value);

        // The fixed fields answer the same in every type.
        EXPECT_EQ(asInt(p->GetFieldData(kFieldMenuSelection, 0, -1)), -1);
        EXPECT_EQ(p->GetFieldSize(kFieldMenuItems, 0, -1), 50);
        EXPECT_EQ(p->GetFieldData(kFieldIsHostControl, 0, -1), std::vector<uint8_t>{0});
        // 16 is the highest field with a datatype in the table of the next test. A number past it
        // gets size -1, empty data and the result -1, not a failure.
        EXPECT_EQ(p->GetFieldSize(17, 0, -1), -1);
        EXPECT_TRUE(p->GetFieldData(17, 0, -1).empty());
        EXPECT_EQ(p->GetFieldDatatype(17, dt), -1);
    }
}

// Reads the datatypes from a float parameter because that type also has the range fields 5 to 8.
// Fields 0 and 13 are left out of the table: theirs follow the parameter's own type and are
// checked per type above.
TEST(PatchParameterFields, FixedFieldDatatypes)
{
    Rig rig;
    PatchParameter_base* p = rig.Make(1, 6);
    const struct
    {
        int32_t field;
        int32_t datatype;
    } table[] = {{1, 1},  {2, 1},  {3, 1},  {4, 8}, {9, 4}, {10, 4}, {11, 8}, {12, 1},
                 {14, 4}, {15, 6}, {16, 4}, {5, 6}, {6, 6}, {7, 6},  {8, 6}};
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.field);
        int32_t dt = -1;
        EXPECT_EQ(p->GetFieldDatatype(row.field, dt), 0);
        EXPECT_EQ(dt, row.datatype);
    }
    // Metadata without the field: no datatype.
    PatchParameter_base* e = rig.Make(2, 0);
    // A refused query still writes its output: dt goes in as 5 and comes back as 0 along with the
    // result -1.
    int32_t dt = 5;
    EXPECT_EQ(e->GetFieldDatatype(kFieldRangeMinimum, dt), -1);
    EXPECT_EQ(dt, 0);
    PatchParameter_base* b = rig.Make(3, 4);
    EXPECT_EQ(b->GetFieldDatatype(kFieldEnumList, dt), -1);
}

// Writing the normalized field stores minimum + normalized * (maximum - minimum) as the value, and
// reading it does the reverse. The numbers below are chosen to show where clamping, truncation and
// thresholds come in.
TEST(PatchParameterFields, NormalisedWritesFollowTheRange)
{
    Rig rig;
    PatchParameter_base* f = rig.Make(1, 6);
    // The vector leFloat returns lives until the end of the full statement, so its data() pointer
    // holds during the call but must not be kept in a variable.
    f->SetFieldRaw(kFieldValue, leFloat(2.5f).data(), 4, 0, -1);
    EXPECT_FLOAT_EQ(asFloat(f->GetFieldData(kFieldNormalized, 0, -1)), 0.25f);
    // The write is not clamped: 1.2 of the range 0 to 10 is stored as 12. Reading is, so the
    // normalized field then answers 1.0 and not the 1.2 written.
    f->SetFieldRaw(kFieldNormalized, leFloat(1.2f).data(), 4, 0, -1);
    EXPECT_FLOAT_EQ(asFloat(f->GetFieldData(kFieldValue, 0, -1)), 12.0f);
    EXPECT_FLOAT_EQ(asFloat(f->GetFieldData(kFieldNormalized, 0, -1)), 1.0f);

    PatchParameter_base* i = rig.Make(2, 8);
    // 0.99 * 10 is 9.9, which is cut to 9; rounding to the nearest would give 10.
    i->SetFieldRaw(kFieldNormalized, leFloat(0.99f).data(), 4, 0, -1);
    EXPECT_EQ(asInt(i->GetFieldData(kFieldValue, 0, -1)), 9);

    // A range written through fields 5 and 6.
    f->SetFieldRaw(kFieldRangeMinimum, leFloat(-10.0f).data(), 4, 0, -1);
    EXPECT_FLOAT_EQ(asFloat(f->GetFieldData(kFieldRangeMinimum, 0, -1)), -10.0f);
    // The minimum is now -10 and the maximum still 10, so the middle is -10 + 0.5 * 20 = 0.
    f->SetFieldRaw(kFieldNormalized, leFloat(0.5f).data(), 4, 0, -1);
    EXPECT_FLOAT_EQ(asFloat(f->GetFieldData(kFieldValue, 0, -1)), 0.0f);

    PatchParameter_base* b = rig.Make(3, 4);
    // 0.5 already counts as on; 0.49 just below it turns the bool off again.
    b->SetFieldRaw(kFieldNormalized, leFloat(0.5f).data(), 4, 0, -1);
    EXPECT_EQ(b->GetFieldData(kFieldValue, 0, -1), std::vector<uint8_t>{1});
    b->SetFieldRaw(kFieldNormalized, leFloat(0.49f).data(), 4, 0, -1);
    EXPECT_EQ(b->GetFieldData(kFieldValue, 0, -1), std::vector<uint8_t>{0});
}

// The range fields belong to numbers, the list to enumerations and the file extension to texts. A
// write to a field the type lacks is dropped, and reading it gives no bytes.
TEST(PatchParameterFields, MetadataFieldsBelongToTheirPolicy)
{
    Rig rig;
    PatchParameter_base* e = rig.Make(1, 0, false, nullptr, "a,b");
    e->SetFieldRaw(kFieldRangeMinimum, le32(5).data(), 4, 0, -1);
    EXPECT_TRUE(e->GetFieldData(kFieldRangeMinimum, 0, -1).empty());
    // Drops what was recorded so far, so that the list's message is the one drained below.
    rig.Clear();
    const auto list = utf16(u"x,y,z");
    e->SetFieldRaw(kFieldEnumList, list.data(), int32_t(list.size()), 0, -1);
    EXPECT_EQ(e->GetFieldData(kFieldEnumList, 0, -1), list);
    const auto sent = rig.dsp.Drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, ks::fourCharId("meta"));
    // The 5 in front counts characters: "x,y,z" has 5, which take 10 bytes as UTF-16. A
    // variable-size value message counts bytes instead.
    EXPECT_EQ(sent[0].body, cat({le32(5), list}));

    PatchParameter_base* t = rig.Make(2, 1);
    const auto ext = utf16(u"wav");
    t->SetFieldRaw(kFieldFileExtension, ext.data(), int32_t(ext.size()), 0, -1);
    EXPECT_EQ(t->GetFieldData(kFieldFileExtension, 0, -1), ext);
}

TEST(PatchParameterFields, AParameterMadeAfterAnotherWentHoldsNoControllerOfIt)
{
    // Parameters keep their given controllers side by side, and a new one takes the place of one
    // gone: it starts with none, or the engine would take the old one's.
    for (int round = 0; round < 2; ++round)
    {
        // The rig goes at the end of the round, after every parameter was left with the code -2. A
        // second rig that reused those places without resetting them would fail its first check.
        Rig rig;
        std::vector<PatchParameter_base*> made;
        for (int32_t id = 1; id <= 300; ++id)
            made.push_back(rig.Make(id, 6));
        // All 300 are made before the first one learns. If two shared a place, the learning of one
        // would show as -2 when the other is checked.
        for (PatchParameter_base* p : made)
        {
            EXPECT_EQ(p->GetGivenController().code.load(), -1);
            EXPECT_EQ(p->GetGivenController().stamp.load(), 0u);
            p->SetFieldRaw(kFieldMenuSelection, le32(1).data(), 4, 0, -1); // learn
            EXPECT_EQ(p->GetGivenController().code.load(), -2);
        }
    }
}

TEST(PatchParameterFields, FlagFieldsAndMenu)
{
    Rig rig;
    PatchParameter_base* p = rig.Make(1, 6);
    const uint8_t one = 1;
    p->SetFieldRaw(kFieldGrab, &one, 1, 0, -1);
    p->SetFieldRaw(kFieldPrivate, &one, 1, 0, -1);
    EXPECT_EQ(p->GetFieldData(kFieldGrab, 0, -1), std::vector<uint8_t>{1});
    EXPECT_EQ(p->GetFieldData(kFieldPrivate, 0, -1), std::vector<uint8_t>{1});
    // The neighbouring flag was not written and must still read 0.
    EXPECT_EQ(p->GetFieldData(kFieldIgnoreProgramChange, 0, -1), std::vector<uint8_t>{0});

    // Menu 1 learns (-2, given to the twin with its stamp), 2 unlearns; the field itself always
    // reads -1.
    rig.Clear();
    p->SetFieldRaw(kFieldMenuSelection, le32(1).data(), 4, 0, -1);
    EXPECT_EQ(p->GetAutomation(), ks::kAutomationLearn);
    EXPECT_EQ(p->GetGivenController().code.load(), -2);
    // Learning takes a stamp of its own, and the order also remembers it as the last controller
    // given. Both equal Latest here because nothing takes another stamp in between.
    EXPECT_EQ(p->GetGivenController().stamp.load(), rig.manager.Order().Latest());
    EXPECT_EQ(rig.manager.Order().LatestControllerGiven(), rig.manager.Order().Latest());
    auto sent = rig.dsp.Drain();
    EXPECT_TRUE(sent.empty()) << "no message: the twin takes it before the next MIDI";
    p->SetFieldRaw(kFieldMenuSelection, le32(2).data(), 4, 0, -1);
    EXPECT_EQ(p->GetAutomation(), -1);
    EXPECT_EQ(asInt(p->GetFieldData(kFieldMenuSelection, 0, -1)), -1);

    const auto sysex = utf16(u"F0 7F");
    rig.Clear();
    p->SetFieldRaw(kFieldAutomationSysex, sysex.data(), int32_t(sysex.size()), 0, -1);
    sent = rig.dsp.Drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, ks::fourCharId("CCSX"));
    // Again a count of characters, not bytes: "F0 7F" has 5.
    EXPECT_EQ(sent[0].body, cat({le32(5), sysex}));
}

// These fields need four bytes. A shorter write must be dropped whole: no part of it is stored,
// sent to the DSP side or told to a listener.
TEST(PatchParameterFields, ShortRawWritesAreRefused)
{
    Rig rig;
    PatchParameter_base* f = rig.Make(1, 6);
    const std::vector<uint8_t> two{1, 2};
    rig.Clear();
    // The menu selection reads -1 whatever was written, so for that field the proof is in the
    // empty queue and listener list after the loop.
    for (int32_t field : std::initializer_list<int32_t>{kFieldValue, kFieldRangeMinimum, kFieldAutomation,
                                                        kFieldNormalized, kFieldDefault, kFieldMenuSelection})
    {
        SCOPED_TRACE(field);
        const auto before = f->GetFieldData(field, 0, -1);
        f->SetFieldRaw(field, two.data(), 2, 0, -1);
        EXPECT_EQ(f->GetFieldData(field, 0, -1), before);
    }
    EXPECT_TRUE(rig.dsp.Drain().empty());
    EXPECT_TRUE(rig.listener.updates.empty());
}

TEST(PatchParameterValues, AnUnchangedValueIsStillTheLastWordAndTellsListenersOfNoNewValue)
{
    Rig rig;
    PatchParameter_base* f = rig.Make(1, 6);
    // Gives the parameter a place in the host's list; the notification at the end must carry this
    // index.
    f->SetHostIndex(3);
    f->SetFieldRaw(kFieldValue, leFloat(4.0f).data(), 4, 0, -1);
    auto sent = rig.dsp.Drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, kPpc);
    EXPECT_EQ(sent[0].handle, f->GetHandle());
    // For one voice and a fixed size the body is a flag, the patch, the 8-byte stamp and the
    // value. Neither a voice nor a size is written.
    EXPECT_EQ(sent[0].body, cat({{0}, le32(0), le64(f->GetValueStamp(0, 0)), leFloat(4.0f)}));
    EXPECT_EQ(f->GetValueStamp(0, 0), rig.manager.Order().Latest()) << "a change made now";
    // A new value is told under both fields. When the same value is written again below, listeners
    // hear of the value field alone.
    EXPECT_EQ(rig.listener.Count(f->GetHandle(), kFieldNormalized), 1);
    EXPECT_EQ(rig.listener.Count(f->GetHandle(), kFieldValue), 1);

    // The same value again is a change made now: a value of the twin's made before it and still on
    // its way must not win over it, so it goes to the twin with a new stamp. Nothing new is told.
    rig.Clear();
    const ks::ChangeStamp first = f->GetValueStamp(0, 0);
    f->SetFieldRaw(kFieldValue, leFloat(4.0f).data(), 4, 0, -1);
    EXPECT_GT(f->GetValueStamp(0, 0), first);
    sent = rig.dsp.Drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, cat({{0}, le32(0), le64(f->GetValueStamp(0, 0)), leFloat(4.0f)}));
    EXPECT_EQ(rig.listener.Count(f->GetHandle(), kFieldNormalized), 0);
    ASSERT_EQ(rig.listener.Count(f->GetHandle(), kFieldValue), 1);
    EXPECT_EQ(rig.listener.updates.back().data, leFloat(4.0f));
    // The host hears of the repeated value too, as 4 / 10 = 0.4.
    ASSERT_EQ(rig.host.notifications.size(), 1u);
    EXPECT_EQ(rig.host.notifications[0].hostIndex, 3);
    EXPECT_FLOAT_EQ(rig.host.notifications[0].normalized, 0.4f);
}

TEST(PatchParameterValues, OtherPatchIsSentButNotNotified)
{
    Rig rig;
    PatchParameter_base* f = rig.Make(1, 6);
    rig.Clear();
    // The current program is 0, so a write to patch 9 changes nothing a listener follows. The twin
    // still needs it and gets it with its patch number and stamp.
    f->SetFieldRaw(kFieldValue, leFloat(7.0f).data(), 4, 0, 9);
    const auto sent = rig.dsp.Drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, cat({{0}, le32(9), le64(f->GetValueStamp(0, 9)), leFloat(7.0f)}));
    EXPECT_TRUE(rig.listener.updates.empty());
    EXPECT_EQ(f->GetFieldData(kFieldValue, 0, 9), leFloat(7.0f));
}

TEST(PatchParameterValues, PolyphonicAndVariableSizeMessages)
{
    Rig rig;
    // The polyphonic flag gives the parameter 128 voices, and its messages then name the voice.
    PatchParameter_base* t = rig.Make(1, 1, false, nullptr, "", PatchParameter_base::kFlagPolyphonic);
    ASSERT_EQ(t->GetVoiceCount(), 128);
    rig.Clear();
    const auto hi = utf16(u"hi");
    t->SetFieldRaw(kFieldValue, hi.data(), 4, 5, -1);
    const auto sent = rig.dsp.Drain();
    ASSERT_EQ(sent.size(), 1u);
    // With voices and a variable size the body is flag, patch 0, voice 5, stamp, byte count 4 and
    // the text. GetValueStamp takes voice before patch, the reverse of the order in the body.
    EXPECT_EQ(sent[0].body, cat({{0}, le32(0), le32(5), le64(t->GetValueStamp(5, 0)), le32(4), hi}));
}

TEST(PatchParameterValues, SinglePatchStoresIntoPatchZero)
{
    Rig rig;
    PatchParameter_base* f = rig.Make(1, 6, true);
    EXPECT_EQ(f->GetPatchCount(), 1);
    // A parameter with a single patch has no patch 5. The write for the current program must land
    // in patch 0, and the message must name patch 0 as well.
    rig.manager.SetProgram(5);
    f->SetFieldRaw(kFieldValue, leFloat(3.0f).data(), 4, 0, -1);
    EXPECT_EQ(f->GetFieldData(kFieldValue, 0, 0), leFloat(3.0f));
    const auto sent = rig.dsp.Drain();
    // The queue is not cleared after SetProgram, so the test looks at the last message and does
    // not count them.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().body, cat({{0}, le32(0), le64(f->GetValueStamp(0, 0)), leFloat(3.0f)}));
}

TEST(PatchParameterValues, ATwinsValueOrControllerThatCrossedALaterChangeHereIsNotTaken)
{
    // The twin's value (and learnt controller) was made before the editor's side changed the same
    // value (controller); both crossed on their way. The later one stays on both sides: here, the
    // editor's; the twin's value made after it is taken.
    Rig rig;
    PatchParameter_base* f = rig.Make(1, 6);
    // Taken before the two changes below, so it is older than both although the messages that
    // carry it arrive after them.
    const ks::ChangeStamp twins = rig.manager.Order().Take();
    f->SetFieldRaw(kFieldValue, leFloat(4.0f).data(), 4, 0, -1);
    const int32_t cc1 = 0x02000001;
    f->SetFieldRaw(kFieldAutomation, le32(cc1).data(), 4, 0, -1);
    rig.Clear();
    auto fromTwin = [&](ks::ChangeStamp stamp, float value)
    {
        const auto body = cat({{0}, le64(0), le32(0), le32(0), le64(stamp), leFloat(value), le32(-1)});
        ks::MemoryInputStream in(body.data(), int32_t(body.size()));
        f->OnDspMessage(kPpc, &in);
    };
    fromTwin(twins, 6.0f);
    EXPECT_EQ(f->GetFieldData(kFieldValue, 0, -1), leFloat(4.0f));
    EXPECT_TRUE(rig.listener.updates.empty());
    // A learnt controller travels as its code and then the stamp it was learnt at. This one is
    // older than cc1 and must not replace it.
    const auto lern = cat({le32(0x02000007), le64(twins)});
    ks::MemoryInputStream in(lern.data(), int32_t(lern.size()));
    f->OnDspMessage(ks::fourCharId("lern"), &in);
    EXPECT_EQ(f->GetAutomation(), cc1);

    // A stamp taken now is later than the one the value 4.0 holds, so 7.0 is taken.
    fromTwin(rig.manager.Order().Take(), 7.0f);
    EXPECT_EQ(f->GetFieldData(kFieldValue, 0, -1), leFloat(7.0f));
    EXPECT_TRUE(rig.dsp.Drain().empty()) << "what the twin holds is not sent back to it";
}

TEST(PatchParameterValues, DspValuesAreNotEchoedAndLearnIsQuiet)
{
    Rig rig;
    PatchParameter_base* f = rig.Make(1, 6);
    rig.Clear();
    // The flag (a host's value), no change of the host's taken, then voice 0, patch 0 and a stamp later
    // than the value's here.
    const auto body =
        cat({{1}, le64(0), le32(0), le32(0), le64(rig.manager.Order().Take()), leFloat(6.0f), le32(-1)});
    ks::MemoryInputStream in(body.data(), int32_t(body.size()));
    f->OnDspMessage(kPpc, &in);
    EXPECT_EQ(f->GetFieldData(kFieldValue, 0, -1), leFloat(6.0f));
    EXPECT_TRUE(rig.dsp.Drain().empty());
    ASSERT_FALSE(rig.host.notifications.empty());
    EXPECT_TRUE(rig.host.notifications.back().fromHost) << "a value the host set is not reported back";
    EXPECT_FALSE(f->IsNoHostReport());

    rig.Clear();
    // The stamp is taken after everything before it, so the learnt code is accepted. Listeners
    // hear of it once, and nothing goes back to the twin, which already has it.
    const auto lern = cat({le32(0x02000007), le64(rig.manager.Order().Take())});
    ks::MemoryInputStream in2(lern.data(), int32_t(lern.size()));
    f->OnDspMessage(ks::fourCharId("lern"), &in2);
    EXPECT_EQ(f->GetAutomation(), 0x02000007);
    EXPECT_TRUE(rig.dsp.Drain().empty());
    EXPECT_EQ(rig.listener.Count(f->GetHandle(), kFieldAutomation), 1);
}
