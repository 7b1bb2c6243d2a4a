/*
 * Drives CPatchManager through a Rig and checks what each action puts out: messages drained from
 * the DSP queue, updates recorded by the listener and calls made to the host. An action starts
 * either at the manager, as with SetProgram, or at a parameter whose field is written, and both
 * routes must end in the same state. Making a parameter or control can leave traffic behind, so
 * tests that count updates empty the recorders just before the action. The MIDI helper functions
 * are checked on their own, without a Rig.
 */
#include "PatchMemFixture.h"

#include "document/CContainer.h"
#include "document/CUG.h"
#include "patch/MidiControllers.h"
#include "patch/PatchParameterHost.h"
#include "platform/afx/MessageService.h"

#include <gtest/gtest.h>

using namespace pmtest;

namespace
{
constexpr int32_t kSetp = ks::fourCharId("setp");
}

// One switch fans out three ways: a single queue message for the container, a value and a
// normalised update for each parameter that keeps a patch per program, and a single host call.
TEST(PatchManagerPrograms, SwitchSendsSetpNotifiesEveryParameterAndTellsHost)
{
    Rig rig;
    PatchParameter_base* a = rig.Make(1, 6);
    PatchParameter_base* b = rig.Make(2, 8);
    PatchParameter_base* single = rig.Make(3, 6, true);
    // The last argument is the patch. Patch 4 gets 5.0 while program 0 is still current, so an
    // update carrying 5.0 later proves that the switch reports the new patch's value.
    a->SetFieldRaw(kFieldValue, leFloat(5.0f).data(), 4, 0, 4);
    rig.Clear();

    rig.manager.SetProgram(4);
    EXPECT_EQ(rig.manager.GetProgram(), 4);
    const auto sent = rig.dsp.Drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].handle, Rig::kContainerHandle);
    EXPECT_EQ(sent[0].id, kSetp);
    EXPECT_EQ(sent[0].body, cat({le32(4), le64(rig.manager.GetProgramStamp())}))
        << "the program, then its stamp";
    // The switch holds the newest stamp the manager's order has given out, so no later change has
    // taken one.
    EXPECT_EQ(rig.manager.GetProgramStamp(), rig.manager.Order().Latest());
    for (PatchParameter_base* p : {a, b})
    {
        EXPECT_EQ(rig.listener.Count(p->GetHandle(), kFieldValue), 1);
        EXPECT_EQ(rig.listener.Count(p->GetHandle(), kFieldNormalized), 1);
    }
    // This parameter ignores program changes and keeps one patch for all programs, so a switch
    // cannot alter its value and nothing is reported.
    EXPECT_EQ(rig.listener.Count(single->GetHandle(), kFieldValue), 0);
    // The first update is the value of the first parameter made, before its normalised form.
    EXPECT_EQ(rig.listener.updates.front().data, leFloat(5.0f));
    ASSERT_EQ(rig.host.calls.size(), 1u);
    EXPECT_EQ(rig.host.calls[0].opcode, 42);

    // The same program again still switches.
    rig.Clear();
    rig.manager.SetProgram(4);
    EXPECT_EQ(rig.dsp.Drain().size(), 1u);
    EXPECT_EQ(rig.host.calls.size(), 1u);
}

// The limit of 0 to 127 must hold in the manager, in the patch a parameter uses and in the message
// sent. Asking for 128, for example, gives 127 in all three.
TEST(PatchManagerPrograms, ProgramsOutsideTheBankAreClamped)
{
    const struct
    {
        int32_t asked, got;
    } rows[] = {{-3, 0}, {0, 0}, {127, 127}, {128, 127}, {100000, 127}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.asked);
        // A new Rig for each row starts from the same program and an empty queue, so exactly one
        // message is expected.
        Rig rig;
        PatchParameter_base* a = rig.Make(1, 6);
        rig.manager.SetProgram(row.asked);
        EXPECT_EQ(rig.manager.GetProgram(), row.got);
        EXPECT_EQ(a->GetEffectivePatch(), row.got);
        const auto sent = rig.dsp.Drain();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].body, cat({le32(row.got), le64(rig.manager.GetProgramStamp())}));
    }
}

TEST(PatchManagerPrograms, NamesAndChannelMessages)
{
    Rig rig;
    // Default names count from one and pad the number to three characters: program 0 is "Patch
    // 1" and program 127 is "Patch 128".
    EXPECT_EQ(rig.manager.GetProgramName(0), CString(u"Patch   1"));
    EXPECT_EQ(rig.manager.GetProgramName(127), CString(u"Patch 128"));
    // An index of -1 means the current program, which is 0 in a new manager.
    rig.manager.SetProgramName(-1, u"Lead");
    EXPECT_EQ(rig.manager.GetProgramName(0), CString(u"Lead"));

    // Both controls are made before the recorders are emptied, so the counts below come from
    // renaming alone.
    PatchParameter_base* list = rig.manager.GetHostControlParameter(u"ProgramNamesList", true);
    PatchParameter_base* name = rig.manager.GetHostControlParameter(u"ProgramName", true);
    rig.Clear();
    // Program 3 is not the current one, so the list of names changes but the current program's
    // name does not.
    rig.manager.SetProgramName(3, u"Bass");
    EXPECT_EQ(rig.listener.Count(list->GetHandle(), kFieldValue), 1);
    EXPECT_EQ(rig.listener.Count(name->GetHandle(), kFieldValue), 0);
    // Renaming the current program must reach the ProgramName control as well.
    rig.manager.SetProgramName(-1, u"Pad");
    EXPECT_EQ(rig.listener.Count(name->GetHandle(), kFieldValue), 1);

    rig.Clear();
    rig.manager.SetMidiChannel(3);
    rig.manager.SetVoiceAllocationMode(5);
    const auto sent = rig.dsp.Drain();
    // The two setters queue their messages in the order of the calls, each with a body of four
    // bytes.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].id, ks::fourCharId("setc"));
    EXPECT_EQ(sent[0].body, le32(3));
    EXPECT_EQ(sent[1].id, ks::fourCharId("mono"));
    EXPECT_EQ(sent[1].body, le32(5));
}

// The current patch is the source and both ends of the target range are included: with program 2
// current, (0, 5) fills patches 0 to 5 and leaves patch 6 alone.
TEST(PatchManagerPrograms, CopyCurrentPatch)
{
    Rig rig;
    PatchParameter_base* a = rig.Make(1, 1);
    rig.manager.SetProgram(2);
    const auto v = utf16(u"xyz");
    // A patch of -1 writes to the current one, here patch 2. The size is in bytes, so three UTF-16
    // characters make six.
    a->SetFieldRaw(kFieldValue, v.data(), int32_t(v.size()), 0, -1);
    rig.manager.CopyCurrentPatch(0, 5);
    for (int32_t p = 0; p <= 5; ++p)
        EXPECT_EQ(a->GetFieldData(kFieldValue, 0, p), v) << p;
    EXPECT_NE(a->GetFieldData(kFieldValue, 0, 6), v);
}

TEST(PatchManagerParameters, HandlesAndLookups)
{
    Rig rig;
    PatchParameter_base* a = rig.Make(1, 6);
    EXPECT_EQ(rig.registry.FindObject(a->GetHandle()), a);
    IGuiHostParameter* found = nullptr;
    rig.manager.GetParameter(a->GetHandle(), found);
    EXPECT_EQ(found, a);
    // The pointer still holds the parameter found before, so this shows that a failed lookup
    // resets it to null instead of leaving the old result.
    rig.manager.GetParameter(12345, found);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(rig.Make(1, 6), a) << "the module's parameter with that id is found, not made again";

    // A parameter whose handle another object holds gets a new one.
    auto* b = new PatchParameterFloat();
    b->SetHandle(a->GetHandle());
    rig.manager.AddParameter(b);
    // The object already registered keeps its handle; the newcomer is the one renumbered, and the
    // registry must then find it under its new number.
    EXPECT_NE(b->GetHandle(), a->GetHandle());
    EXPECT_EQ(rig.registry.FindObject(b->GetHandle()), b);

    // Removal goes by module and id together. Only the first parameter matches, so the second is
    // the one still counted.
    rig.manager.RemoveParameters(nullptr, 1);
    EXPECT_EQ(rig.manager.FindParameter(nullptr, 1), nullptr);
    EXPECT_EQ(rig.manager.GetParameterCount(), 1);
}

// The order comes from the modules' places in the document and then from the parameters within
// each module, not from the order in which parameters were made.
TEST(PatchManagerParameters, HostParametersFollowDocumentOrder)
{
    // Modules added to the front of the list: the document order is c, b, a.
    for (int run = 0; run < 3; ++run)
    {
        SCOPED_TRACE(run);
        CContainer root;
        auto* a = new CUG();
        auto* b = new CUG();
        auto* c = new CUG();
        root.AddChild(a);
        root.AddChild(b);
        root.AddChild(c);
        // Declared after the container, so it is destroyed first and the manager does not outlive
        // the container it was given.
        Rig rig;
        rig.manager.SetOwnerContainer(&root);
        // The modules are served in the order a, c, b, which matches neither the document order
        // nor its reverse, so creation order cannot pass by chance.
        rig.Make(1, 6, false, a);
        rig.Make(2, 6, false, a);
        rig.Make(1, 6, false, c);
        // A private parameter is left out of the host's list: five are made and four are
        // collected.
        rig.Make(1, 6, false, b, "", PatchParameter_base::kFlagPrivate);
        rig.Make(2, 6, false, b);
        const auto host = rig.manager.CollectHostParameters();
        ASSERT_EQ(host.size(), 4u);
        const CUG* modules[] = {c, b, a, a};
        const int32_t ids[] = {1, 2, 1, 2};
        for (size_t i = 0; i < host.size(); ++i)
        {
            EXPECT_EQ(host[i]->GetOwnerModule(), modules[i]) << i;
            EXPECT_EQ(host[i]->GetParameterId(), ids[i]) << i;
            // Host indexes run from 0 without gaps, so the private parameter uses up no number.
            EXPECT_EQ(host[i]->GetHostIndex(), int32_t(i));
        }

        // An iterator filtered by the container sees every module inside it.
        IGuiHostParameterIterator* it = nullptr;
        // The filter names the container by its handle, so the handle must be set before the
        // iterator is made.
        root.SetHandle(900);
        rig.manager.CreateParameterIterator(900, it);
        int n = 0;
        bool done = false;
        // IsDone reports through its argument. The comma drops its return value, and the flag
        // alone ends the loop.
        for (it->First(); it->IsDone(done), !done; it->Next())
            ++n;
        it->Release();
        // All five are seen, the private one included, unlike in the host's list.
        EXPECT_EQ(n, 5);
    }
}

// Each control is made the first time it is asked for with the create flag, and later requests
// return the same object.
TEST(PatchManagerHostControls, TableOfHostControlParameters)
{
    const struct
    {
        const char16_t* name;
        const char16_t* display;
        // Expected automation number. Rows marked as host controls have -1. In HoldPedal's number
        // the low part, 0x40, is 64, the controller that the MIDI name table calls Hold Pedal.
        int32_t automation;
        bool poly;
        bool gate;
        float minimum, maximum; // ranged ones
        // A host control has no DSP twin, and its kFieldIsHostControl field holds one byte of 1;
        // the other controls have a twin and a 0 there.
        bool isHost;
    } rows[] = {
        {u"PatchCommands", u"Patch Commands", -1, false, false, 0, 0, true},
        {u"MidiChannelIn", u"Midi Channel In", -1, false, false, 0, 16, true},
        {u"ProgramNamesList", u"Program Names List", -1, false, false, 0, 0, true},
        {u"Program", u"Program", -1, false, false, 0, 127, true},
        {u"ProgramName", u"Program Name", -1, false, false, 0, 0, true},
        {u"Voice/Trigger", u"Voice/Trigger", 0x18000000, true, false, 0, 10, false},
        {u"Voice/Gate", u"Voice/Gate", 0x14000000, true, true, 0, 10, false},
        {u"Voice/Pitch", u"Voice/Pitch", 0x07000000, true, false, 0, 10, false},
        {u"Voice/VelocityKeyOn", u"Voice/VelOn", 0x15000000, true, false, 0, 10, false},
        {u"Voice/VelocityKeyOff", u"Voice/VelOff", 0x16000000, true, false, 0, 10, false},
        {u"Voice/Aftertouch", u"Voice/Aftertouch", 0x17000000, true, false, 0, 10, false},
        {u"Voice/VirtualVoiceId", u"Voice/VirtualVoiceId", 0x1b000000, true, true, 0, 10, false},
        {u"Voice/Active", u"Voice/Active", 0x19000000, true, false, 0, 10, false},
        {u"VoiceAllocationMode", u"Voice Allocation Mode", -1, false, false, 0, 10, true},
        {u"Bender", u"Bender", 0x06000000, false, false, -1, 1, false},
        {u"HoldPedal", u"Hold Pedal", 0x02000040, false, false, 0, 10, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(CString(row.name).ToUtf8());
        Rig rig;
        // Without the create flag a missing control gives null, and the lookup must not add one as
        // a side effect.
        EXPECT_EQ(rig.manager.GetHostControlParameter(row.name, false), nullptr);
        EXPECT_EQ(rig.manager.GetParameterCount(), 0);
        PatchParameter_base* p = rig.manager.GetHostControlParameter(row.name, true);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(rig.manager.GetHostControlParameter(row.name, true), p);
        EXPECT_EQ(p->GetName(), CString(row.display));
        EXPECT_EQ(p->GetAutomation(), row.automation);
        EXPECT_EQ(p->IsPolyphonic(), row.poly);
        EXPECT_EQ(p->IsPolyphonicGate(), row.gate);
        EXPECT_TRUE(p->IsPrivateParameter());
        EXPECT_FALSE(p->IsPersistent());
        EXPECT_EQ(p->HasDspTwin(), !row.isHost);
        EXPECT_EQ(p->GetFieldData(kFieldIsHostControl, 0, -1),
                  std::vector<uint8_t>{uint8_t(row.isHost ? 1 : 0)});
        EXPECT_EQ(rig.registry.FindObject(p->GetHandle()), p);
        int32_t dt = 0;
        // Limits are compared only where the field exists and is not of datatype 1, which holds
        // text. Datatype 6 is read as a float and the others as 32-bit integers.
        if (p->GetFieldDatatype(kFieldRangeMaximum, dt) == 0 && dt != 1)
        {
            const auto lo = p->GetFieldData(kFieldRangeMinimum, 0, -1);
            const auto hi = p->GetFieldData(kFieldRangeMaximum, 0, -1);
            EXPECT_FLOAT_EQ(dt == 6 ? asFloat(lo) : float(asInt(lo)), row.minimum);
            EXPECT_FLOAT_EQ(dt == 6 ? asFloat(hi) : float(asInt(hi)), row.maximum);
        }
    }
    Rig rig;
    ks::MessageCapture capture;
    // The create flag makes nothing for an unknown name: the result is null and the count stays 0.
    EXPECT_EQ(rig.manager.GetHostControlParameter(u"NoSuchControl", true), nullptr);
    EXPECT_EQ(rig.manager.GetParameterCount(), 0);
}

// Writing the Program control must do what SetProgram does: switch, send one message, call the
// host once and refresh the name control.
TEST(PatchManagerHostControls, ProgramControlSwitchesAndClamps)
{
    Rig rig;
    PatchParameter_base* program = rig.manager.GetHostControlParameter(u"Program", true);
    PatchParameter_base* name = rig.manager.GetHostControlParameter(u"ProgramName", true);
    rig.Clear();
    program->SetField(kFieldValue, 0, le32(5).data(), 4);
    EXPECT_EQ(rig.manager.GetProgram(), 5);
    const auto sent = rig.dsp.Drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, cat({le32(5), le64(rig.manager.GetProgramStamp())}));
    EXPECT_EQ(rig.host.calls.size(), 1u);
    // The Program control may report itself more than once, so only a minimum is asked for; the
    // name must be reported exactly once.
    EXPECT_GE(rig.listener.Count(program->GetHandle(), kFieldValue), 1);
    EXPECT_EQ(rig.listener.Count(name->GetHandle(), kFieldValue), 1);
    EXPECT_EQ(asInt(program->GetFieldData(kFieldValue, 0, -1)), 5);
    EXPECT_EQ(name->GetFieldData(kFieldValue, 0, -1), utf16(u"Patch   6"));

    const struct
    {
        float x;
        // The result is the fraction of 127 with its decimals dropped: 0.5 gives 63.5 and so
        // program 63. Input outside 0 to 1 ends at the nearer limit.
        int32_t program;
    } normalised[] = {{0.5f, 63}, {1.0f, 127}, {-0.5f, 0}, {7.0f, 127}};
    for (const auto& row : normalised)
    {
        program->SetField(kFieldNormalized, 0, leFloat(row.x).data(), 4);
        EXPECT_EQ(rig.manager.GetProgram(), row.program) << row.x;
    }
    // Plain values are clamped too, so the control cannot select a program outside the bank.
    program->SetField(kFieldValue, 0, le32(100000).data(), 4);
    EXPECT_EQ(rig.manager.GetProgram(), 127);
    program->SetField(kFieldValue, 0, le32(-9).data(), 4);
    EXPECT_EQ(rig.manager.GetProgram(), 0);
}

TEST(PatchManagerHostControls, NamesListChannelAndCommands)
{
    Rig rig;
    PatchParameter_base* list = rig.manager.GetHostControlParameter(u"ProgramNamesList", true);
    const auto bytes = list->GetFieldData(kFieldValue, 0, -1);
    CString text;
    // Joins byte pairs, low byte first, into UTF-16 characters; the bound keeps the second byte of
    // a pair inside the data.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += char16_t(bytes[i] | bytes[i + 1] << 8);
    // Each entry is a number counted from one, a colon, the name and a comma, and the last entry
    // keeps its comma as well.
    EXPECT_EQ(text.Left(12), CString(u"1:Patch   1,"));
    EXPECT_EQ(text.Right(14), CString(u"128:Patch 128,"));
    const auto other = utf16(u"zzz");
    // The list is built from the program names, so a write to it must leave its text as it was.
    list->SetField(kFieldValue, 0, other.data(), int32_t(other.size()));
    EXPECT_EQ(list->GetFieldData(kFieldValue, 0, -1), bytes);

    PatchParameter_base* channel = rig.manager.GetHostControlParameter(u"MidiChannelIn", true);
    rig.Clear();
    channel->SetField(kFieldValue, 0, le32(2).data(), 4);
    EXPECT_EQ(rig.manager.GetMidiChannel(), 2);
    const auto sent = rig.dsp.Drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, ks::fourCharId("setc"));

    std::vector<int32_t> commands;
    rig.manager.SetPatchCommandHandler([&](int32_t c) { commands.push_back(c); });
    PatchParameter_base* cmd = rig.manager.GetHostControlParameter(u"PatchCommands", true);
    cmd->SetField(kFieldValue, 0, le32(3).data(), 4);
    EXPECT_EQ(commands, std::vector<int32_t>{3});
    // The command goes to the handler once and the control then reads 0 again: writing 3 calls the
    // handler with 3 but does not stay as the value.
    EXPECT_EQ(asInt(cmd->GetFieldData(kFieldValue, 0, -1)), 0);
    EXPECT_EQ(cmd->GetFieldData(kFieldEnumList, 0, -1), utf16(u"Load Bank=1,Save Bank,Load Inst,Save Inst"));
}

TEST(MidiControllerHelpers, HysteresisFourteenBitAndNames)
{
    bool state = false;
    // The return value says whether the state flipped, not what the state is. Rising from 0.3 to
    // 0.34 turns it on, 0.2 is not low enough to turn it off, and 0.1 is.
    EXPECT_FALSE(ApplyOnOffHysteresis(0.3f, state));
    EXPECT_TRUE(ApplyOnOffHysteresis(0.34f, state));
    EXPECT_FALSE(ApplyOnOffHysteresis(0.2f, state));
    EXPECT_TRUE(ApplyOnOffHysteresis(0.1f, state));
    EXPECT_FALSE(state);
    int16_t v = 5;
    // Each setter replaces seven bits and keeps the other seven: 5 with high part 1 is 128 + 5 =
    // 0x85, and low part 2 then gives 0x82.
    Set14BitMsb(v, 1);
    EXPECT_EQ(v, 0x85);
    Set14BitLsb(v, 2);
    EXPECT_EQ(v, 0x82);
    // Full scale is 0x3F80, or 16256, which is a high part of 127 with a low part of 0. Half of it
    // is 8128.
    EXPECT_FLOAT_EQ(Normalize14BitValue(8128), 0.5f);
    EXPECT_FLOAT_EQ(Normalize14BitValue(0x3F80), 1.0f);
    // These kinds match the top byte of the automation numbers in the control table: 2 is there
    // for HoldPedal and 6 for Bender, while 7, 0x14 and 0x1b belong to Voice/ controls.
    for (int k : {2, 3, 4, 6})
        EXPECT_FALSE(IsPerNoteKind(k)) << k;
    for (int k : {7, 0x14, 0x1b})
        EXPECT_TRUE(IsPerNoteKind(k)) << k;
    BuildMidiControllerNames();
    const auto& names = MidiControllerNames();
    ASSERT_EQ(names.size(), 128u);
    // The index is the controller number. An entry without a name shows just its number, and 33 is
    // the low part of controller 1, 32 places further on.
    EXPECT_EQ(names[0], CString(u"0 - Bank Select"));
    EXPECT_EQ(names[3], CString(u"3"));
    EXPECT_EQ(names[33], CString(u"33 - Mod Wheel LSB"));
    EXPECT_EQ(names[64], CString(u"64 - Hold Pedal"));
    EXPECT_EQ(names[99], CString(u"98/99 - NRPN"));
    EXPECT_EQ(names[101], CString(u"100/101 - RPN"));
    EXPECT_EQ(names[102], CString(u"102"));
    EXPECT_EQ(names[127], CString(u"127 - Polyphonic"));
}

TEST(PatchManagerParameters, ListenersInOrderAndUnregisterKeepsTheRest)
{
    Rig rig;
    Listener second, third;
    rig.manager.RegisterClient(&second);
    rig.manager.RegisterClient(&third);
    // The Rig has registered its own listener already, so this takes the middle one of three, and
    // the clients on both sides of it must still be served.
    rig.manager.UnregisterClient(&second);
    PatchParameter_base* f = rig.Make(1, 6);
    rig.Clear();
    // The Rig empties only its own recorder, so the extra one is emptied by hand.
    third.updates.clear();
    // A normalised value from the DSP side ("ppca") is stored like one from a control.
    const auto x = leFloat(0.5f);
    ks::MemoryInputStream in(x.data(), 4);
    f->OnDspMessage(ks::fourCharId("ppca"), &in);
    // A new float parameter runs from 0 to 10, so a normalised 0.5 is stored as 5.0.
    EXPECT_FLOAT_EQ(asFloat(f->GetFieldData(kFieldValue, 0, -1)), 5.0f);
    EXPECT_EQ(rig.listener.Count(f->GetHandle(), kFieldValue), 1);
    EXPECT_EQ(third.Count(f->GetHandle(), kFieldValue), 1);
    EXPECT_TRUE(second.updates.empty());
}
