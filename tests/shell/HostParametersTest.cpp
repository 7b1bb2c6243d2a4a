// The host's view of the patch parameters and programs: the order of the host list, changes from
// the host on the GUI side and through the engine's ring, reports back to the host, texts cut to
// the host's buffers, program numbers and names, and the chunk.
#include "HostParameterRig.h"

#include "engine/ug_container.h"
#include "patch/DspPatchManager.h"
#include "engine/ug_base.h"

#include <cstring>
#include <thread>

using namespace hosttest;

namespace
{
// Comparing the returned vector checks membership and order together, since a missing or extra
// entry changes its length.
std::vector<std::u16string> namesInHostOrder(const ks::HostParameters& list)
{
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < list.Count(); ++i)
        out.push_back(list.At(i)->GetName().str());
    return out;
}

/// Runs `work` on a thread that is not the GUI side and waits for it.
template <class F> void offGuiSide(F work)
{
    // The join keeps captures by reference valid and orders the thread's writes before the checks
    // that follow. The tests therefore exercise which thread calls, not simultaneous access.
    std::thread t(work);
    t.join();
}
} // namespace

using HostParameterList = HostParameterFixture;

// Names compare by raw code unit with no case folding, but only within a group. In the first case
// "A" (0x41) would sort ahead of "a" (0x61), yet it comes last because it is not persistent. In
// the second all are persistent, so "B" (0x42) leads.
TEST_F(HostParameterList, PersistentFirstThenByNameAsCodeUnits)
{
    struct Case
    {
        const char* name;
        std::vector<ParameterShape> shapes;
        std::vector<std::u16string> expected;
    } cases[] = {
        {"persistent first, then by code unit",
         {{u"b", true}, {u"A", false}, {u"a", true}},
         {u"a", u"b", u"A"}},
        {"upper case before lower case within a group",
         {{u"b", true}, {u"a", true}, {u"B", true}},
         {u"B", u"a", u"b"}},
        {"private parameters are not listed",
         {{u"z", true}, {u"hidden", true, 6, true}, {u"c", false}},
         {u"z", u"c"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ListRig rig(c.shapes);
        ASSERT_TRUE(rig.Ready());
        EXPECT_EQ(namesInHostOrder(rig.list), c.expected);
        // The index stored in the parameter has to follow the sorted position, not the order of
        // adding: in the first case "a" is added third and gets index 0.
        for (int32_t i = 0; i < rig.list.Count(); ++i)
            EXPECT_EQ(rig.list.At(i)->GetPatchParameter()->GetHostIndex(), i);
    }
}

// The two "Cutoff" entries tie on both sort keys, so the order of adding must decide. Their names
// cannot tell them apart, hence the pointer comparison: "Attack", added last, comes first, then
// the two in the order they were added.
TEST_F(HostParameterList, EqualEntriesKeepTheManagersOrder)
{
    ListRig rig({{u"Cutoff", true}, {u"Cutoff", true}, {u"Attack", true}});
    ASSERT_TRUE(rig.Ready());
    ASSERT_EQ(rig.list.Count(), 3);
    EXPECT_EQ(rig.list.At(0)->GetPatchParameter(), rig.parameters[2]);
    EXPECT_EQ(rig.list.At(1)->GetPatchParameter(), rig.parameters[0]);
    EXPECT_EQ(rig.list.At(2)->GetPatchParameter(), rig.parameters[1]);
}

TEST_F(HostParameterList, NamesAndDisplaysCutTo31Characters)
{
    const std::u16string longName(40, u'n');
    ListRig rig({{CString(longName), true}});
    ASSERT_TRUE(rig.Ready());
    EXPECT_EQ(rig.list.GetParameterName(0).str(), longName.substr(0, 31));
    EXPECT_TRUE(rig.list.GetParameterLabel(0).IsEmpty());
    // With one entry only index 0 is valid, so these are just below, just past and far past the
    // range. Each must yield empty text, 0 or false.
    for (int32_t invalid : {-1, 1, 1000})
    {
        SCOPED_TRACE(invalid);
        EXPECT_TRUE(rig.list.GetParameterName(invalid).IsEmpty());
        EXPECT_TRUE(rig.list.GetParameterDisplay(invalid).IsEmpty());
        EXPECT_EQ(rig.list.GetParameter(invalid), 0.0f);
        EXPECT_FALSE(rig.list.CanBeAutomated(invalid));
    }
    EXPECT_TRUE(rig.list.CanBeAutomated(0));
}

using HostParameterReports = HostParameterFixture;

TEST_F(HostParameterReports, GuiChangeAutomatesOnceHostChangeNotAtAll)
{
    // An int parameter 0..10: the host's 0.33 is stored as 3, which reads back as 0.3, so the
    // report that follows differs from the host's value and only the in-host-set flag stops it.
    ListRig rig({{u"Steps", true, 8}});
    ASSERT_TRUE(rig.Ready());
    PatchParameter_base* p = rig.parameters[0];

    // This runs on the GUI side, so the report reaches the recorder before the call returns and
    // can be checked at once, with no engine or tick involved.
    p->SetNormalized(0.5f); // a panel moves it
    auto automated = rig.host.Calls(audioMasterAutomate);
    ASSERT_EQ(automated.size(), 1u);
    EXPECT_EQ(automated[0].index, 0);
    EXPECT_FLOAT_EQ(automated[0].value, 0.5f);
    EXPECT_FLOAT_EQ(rig.list.GetParameter(0), 0.5f);

    // Dropping the panel's report first means that an empty recorder afterwards speaks for the
    // host's own set alone.
    rig.host.Clear();
    rig.list.SetParameter(0, 0.33f); // the host, on the GUI side
    EXPECT_TRUE(rig.host.Calls(audioMasterAutomate).empty());
    EXPECT_FLOAT_EQ(p->GetNormalized(), 0.3f);
    // The list takes over the stored step, not the number the host sent: 0.33 of 0..10 becomes
    // step 3, so the host reads back 0.3.
    EXPECT_FLOAT_EQ(rig.list.GetParameter(0), 0.3f);
}

TEST_F(HostParameterReports, RestoredOrPrivateChangesAreNotAutomated)
{
    ListRig rig({{u"Level", true}});
    ASSERT_TRUE(rig.Ready());
    param_info_new* entry = rig.list.At(0);

    // Two separate ways of keeping a report from the host: the list-wide restoring state, and the
    // second argument for a single report. The 0.75 read back below shows that a silenced report
    // still updates the value the host reads.
    rig.list.SetRestoring(true);
    entry->ReportToHost(0.25f);
    rig.list.SetRestoring(false);
    entry->ReportToHost(0.75f, true); // the engine echoing the host's own change
    EXPECT_TRUE(rig.host.Calls(audioMasterAutomate).empty());
    EXPECT_FLOAT_EQ(rig.list.GetParameter(0), 0.75f);

    // Neither way of silencing is active here, so only the comparison with the stored 0.75 keeps
    // the host from being called.
    entry->ReportToHost(0.75f); // unchanged: nothing
    EXPECT_TRUE(rig.host.Calls(audioMasterAutomate).empty());
}

TEST_F(HostParameterReports, SameOrInvalidHostValuesChangeNothing)
{
    ListRig rig({{u"Level", true}});
    ASSERT_TRUE(rig.Ready());
    PatchParameter_base* p = rig.parameters[0];
    // The four sets below are each dropped for a different reason: an equal value, a NaN, an index
    // past the end and a negative index. The comparison is exact because the value must not be
    // touched at all.
    const float before = p->GetNormalized();
    rig.list.SetParameter(0, before);
    rig.list.SetParameter(0, std::numeric_limits<float>::quiet_NaN());
    rig.list.SetParameter(1, 0.9f);
    rig.list.SetParameter(-1, 0.9f);
    EXPECT_EQ(p->GetNormalized(), before);
    EXPECT_EQ(rig.list.GetParameter(0), before);

    rig.list.SetParameter(0, 7.0f); // out of range: clamped
    EXPECT_FLOAT_EQ(rig.list.GetParameter(0), 1.0f);
    EXPECT_FLOAT_EQ(p->GetNormalized(), 1.0f);
}

TEST_F(HostParameterReports, TheHostsSetsTakenAsAChangeAreCountedWhateverItReadBefore)
{
    // What the host reads may move between its read and its set (here the panel moves it; the tick
    // following the editor's side, a program changed off it, does the same): the count says whether
    // the set was a change, from either side.
    ListRig rig({{u"Level", true}});
    ASSERT_TRUE(rig.Ready());
    PatchParameter_base* p = rig.parameters[0];
    // A valid entry counts from at least 1, which leaves 0 to mean an invalid index. The later
    // checks use differences from this start, not absolute numbers.
    const uint32_t start = rig.list.HostSetsTakenOf(0);
    EXPECT_GE(start, 1u);
    EXPECT_EQ(rig.list.HostSetsTakenOf(1), 0u) << "an invalid index";
    EXPECT_EQ(rig.list.HostSetsTakenOf(-1), 0u) << "an invalid index";

    rig.list.SetParameter(0, 0.5f);
    EXPECT_EQ(rig.list.HostSetsTakenOf(0), start + 1);
    rig.list.SetParameter(0, 0.5f); // the value the host reads: no change
    EXPECT_EQ(rig.list.HostSetsTakenOf(0), start + 1);

    // The host reads 0.5, the panel moves the parameter to 0.8, then the host sets 0.5. The set is
    // judged against the current 0.8, so it counts.
    const float read = rig.list.GetParameter(0);
    p->SetNormalized(0.8f); // between the host's read and its set
    rig.list.SetParameter(0, read);
    EXPECT_EQ(rig.list.HostSetsTakenOf(0), start + 2)
        << "the host read the value it set, yet it was a change";
    EXPECT_FLOAT_EQ(p->GetNormalized(), 0.5f);

    // Moving from 0.5 to 0.25 counts even with no engine attached. The second call finds 0.25
    // already there, so both together add one.
    offGuiSide([&] { rig.list.SetParameter(0, 0.25f); });
    offGuiSide([&] { rig.list.SetParameter(0, 0.25f); });
    EXPECT_EQ(rig.list.HostSetsTakenOf(0), start + 3)
        << "off the GUI side, the same value again is no change";
}

using HostParameterEngine = HostParameterFixture;

TEST_F(HostParameterEngine, TenChangesOffTheGuiSideWaitOnceAndApplyTheLast)
{
    ListRig rig({{u"Level", true}});
    ASSERT_TRUE(rig.Ready());
    KsAudioMaster master(nullptr);
    CountingTwin twin;
    // The engine finds the target of a change by handle, so the twin must be registered under the
    // handle of the GUI parameter it stands for.
    master.RegisterMsgTarget(&twin, rig.parameters[0]->GetHandle());
    rig.list.AttachEngine(master);

    offGuiSide(
        [&]
        {
            // The values run from 0.05 to 0.5. The first set marks the entry as pending; the later
            // ones only replace its value, so they take no further room in the ring.
            for (int i = 1; i <= 10; ++i)
                rig.list.SetParameter(0, float(i) / 20.0f);
        });
    EXPECT_TRUE(rig.list.At(0)->pending.load());
    EXPECT_FLOAT_EQ(rig.list.GetParameter(0), 0.5f);
    // The GUI side is untouched until the engine reports back.
    EXPECT_FLOAT_EQ(rig.parameters[0]->GetNormalized(), 0.0f);

    // The value is taken when the change is applied, so the twin gets 0.5 once and none of the
    // nine before it. Clearing the pending flag lets a later change queue again.
    master.ApplyParameterChanges();
    EXPECT_EQ(twin.applied, 1);
    EXPECT_FLOAT_EQ(twin.last, 0.5f);
    EXPECT_FALSE(rig.list.At(0)->pending.load());
    EXPECT_EQ(master.DroppedParameterChanges(), 0u);
    // The master is declared after the rig and is destroyed before it. The rig's destructor also
    // detaches, but by then the master would be gone, so the list has to let go here.
    rig.list.DetachEngine();
}

TEST_F(HostParameterEngine, ChangesBeforeTheEngineAreKeptAndAppliedWhenItStarts)
{
    ListRig rig({{u"Level", true}, {u"Tone", true}});
    ASSERT_TRUE(rig.Ready());
    // With no engine attached there is no ring to write to, so the list itself holds the value and
    // already returns it to the host.
    offGuiSide([&] { rig.list.SetParameter(1, 0.8f); });
    EXPECT_FLOAT_EQ(rig.list.GetParameter(1), 0.8f);

    KsAudioMaster master(nullptr);
    CountingTwin level, tone;
    master.RegisterMsgTarget(&level, rig.list.At(0)->GetPatchParameter()->GetHandle());
    master.RegisterMsgTarget(&tone, rig.list.At(1)->GetPatchParameter()->GetHandle());
    rig.list.AttachEngine(master);
    master.ApplyParameterChanges();
    EXPECT_EQ(tone.applied, 1);
    EXPECT_FLOAT_EQ(tone.last, 0.8f);
    // Attaching hands over only the entries that were changed; an untouched parameter must not be
    // sent to its twin.
    EXPECT_EQ(level.applied, 0);
    rig.list.DetachEngine();
}

TEST_F(HostParameterEngine, ChangesLeftInARingWaitForTheNextEngine)
{
    ListRig rig({{u"Level", true}});
    ASSERT_TRUE(rig.Ready());
    CountingTwin twin;
    {
        // The first engine never applies its changes and is destroyed at the end of this scope.
        // Detaching must bring the waiting change back to the list, or 0.4 would be lost with the
        // ring.
        KsAudioMaster first(nullptr);
        rig.list.AttachEngine(first);
        offGuiSide([&] { rig.list.SetParameter(0, 0.4f); });
        rig.list.DetachEngine(); // torn down before a block ran
    }
    KsAudioMaster second(nullptr);
    second.RegisterMsgTarget(&twin, rig.parameters[0]->GetHandle());
    rig.list.AttachEngine(second);
    second.ApplyParameterChanges();
    EXPECT_EQ(twin.applied, 1);
    EXPECT_FLOAT_EQ(twin.last, 0.4f);
    rig.list.DetachEngine();
}

TEST_F(HostParameterEngine, ParameterWithoutTwinIsSkippedAndFreed)
{
    ListRig rig({{u"Level", true}});
    ASSERT_TRUE(rig.Ready());
    KsAudioMaster master(nullptr);
    rig.list.AttachEngine(master);
    // No twin is registered, so the change has nowhere to go. The pending flag must be cleared all
    // the same, or later changes would look as if they were already queued.
    offGuiSide([&] { rig.list.SetParameter(0, 0.6f); });
    master.ApplyParameterChanges();
    EXPECT_FALSE(rig.list.At(0)->pending.load());
    rig.list.DetachEngine();
}

TEST_F(HostParameterEngine, ProgramOffTheGuiSideSwitchesTheEnginesManager)
{
    ListRig rig({{u"Level", true}});
    ASSERT_TRUE(rig.Ready());
    // The engine side is wired by hand: the manager knows its container, the container its
    // manager, and the GUI container its engine object. Through that last link the switch can
    // reach the engine's manager.
    ug_container dspMain;
    dsp_patch_manager dspManager(&dspMain);
    dspMain.patchManager = &dspManager;
    rig.main->SetDspObject(&dspMain);

    offGuiSide([&] { rig.list.ChangeProgram(5); }); // before the engine: kept
    offGuiSide([&] { rig.list.ChangeProgram(16); }); // not a program: ignored
    KsAudioMaster master(nullptr);
    rig.list.AttachEngine(master);
    // A kept program takes effect in the same call as parameter changes. With 16 programs the
    // valid numbers are 0 to 15, so the refused 16 must not replace the kept 5.
    master.ApplyParameterChanges();
    EXPECT_EQ(dspManager.Program(), 5);
    rig.list.DetachEngine();
    // The rig's container outlives the local engine objects, so its pointer to them is cleared
    // before they are destroyed.
    rig.main->SetDspObject(nullptr);
}

using KsVstPrograms = HostParameterFixture;

TEST_F(KsVstPrograms, ProgramNumbersAreValidated)
{
    TempFolder folder;
    Instance instance(folder, "programs", writeProgramDesign(16), recordingHost);
    ASSERT_NE(instance.effect(), nullptr);
    KsVst* plugin = instance.plugin();
    ASSERT_EQ(instance.effect()->numPrograms, 16);
    CContainer* main = plugin->GetMainContainer();

    // Invalid numbers are refused, not clamped: 16 must leave program 0 selected and not turn into
    // 15.
    plugin->setProgram(16);
    plugin->setProgram(-1);
    EXPECT_EQ(plugin->getProgram(), 0);
    EXPECT_EQ(main->GetCurrentProgram(), 0);
    plugin->setProgram(15);
    EXPECT_EQ(plugin->getProgram(), 15);
    EXPECT_EQ(main->GetCurrentProgram(), 15);
    EXPECT_EQ(instance.dispatch(effGetProgram), 15);
}

TEST_F(KsVstPrograms, ProgramOffTheGuiSideBeforeResumeIsReported)
{
    TempFolder folder;
    Instance instance(folder, "programs", writeProgramDesign(16), recordingHost);
    ASSERT_NE(instance.effect(), nullptr);
    KsVst* plugin = instance.plugin();
    // Off the GUI side the number is only recorded, yet the host must read back what it has just
    // set. The plug-in and its container therefore differ for a while.
    offGuiSide([&] { plugin->setProgram(7); });
    EXPECT_EQ(plugin->getProgram(), 7);
    // The GUI side switches only with the engine.
    EXPECT_EQ(plugin->GetMainContainer()->GetCurrentProgram(), 0);
}

TEST_F(KsVstPrograms, NamesReachTheHostCutTo19Characters)
{
    TempFolder folder;
    Instance instance(folder, "programs", writeProgramDesign(16), recordingHost);
    ASSERT_NE(instance.effect(), nullptr);
    KsVst* plugin = instance.plugin();
    CPatchManager* manager = plugin->GetMainContainer()->GetOwnPatchManager();
    ASSERT_NE(manager, nullptr);
    manager->SetProgramName(3, CString(u"ABCDEFGHIJKLMNOPQRSTUVWXY")); // 25 characters

    char text[64];
    // The fill pattern shows how far a write reaches. A cut name takes 19 characters and a
    // terminator, bytes 0 to 19, so byte 20 must still hold 0x55.
    std::memset(text, 0x55, sizeof text);
    EXPECT_EQ(instance.dispatch(effGetProgramNameIndexed, 3, 0, text), 1);
    EXPECT_STREQ(text, "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(text[20], 0x55) << "at most 20 bytes are written";

    std::memset(text, 0x55, sizeof text);
    // An invalid index returns 0 but still writes an empty string, so the host does not show
    // whatever its buffer held before.
    EXPECT_EQ(instance.dispatch(effGetProgramNameIndexed, 16, 0, text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(instance.dispatch(effGetProgramNameIndexed, -1, 0, text), 0);

    // The calls below for reading, renaming and copying work on the current program, so 3 has to
    // be selected first.
    plugin->setProgram(3);
    std::memset(text, 0x55, sizeof text);
    instance.dispatch(effGetProgramName, 0, 0, text);
    EXPECT_STREQ(text, "ABCDEFGHIJKLMNOPQRS");

    char renamed[] = "Warm Pad";
    instance.dispatch(effSetProgramName, 0, 0, renamed);
    EXPECT_EQ(manager->GetProgramName(3).str(), u"Warm Pad");

    // The index is the destination and the current program is the source. 16 is out of range and
    // returns 0; copying to 9 returns 1 and puts a copy prefix before the name.
    EXPECT_EQ(instance.dispatch(effCopyProgram, 16), 0);
    EXPECT_EQ(instance.dispatch(effCopyProgram, 9), 1);
    EXPECT_EQ(manager->GetProgramName(9).str(), u"(Copy 1) Warm Pad");
    EXPECT_EQ(instance.dispatch(effBeginSetProgram), 0);
    EXPECT_EQ(instance.dispatch(effEndSetProgram), 0);
}

TEST_F(KsVstPrograms, ChunkMovesProgramNamesToASecondInstance)
{
    TempFolder folder;
    Instance first(folder, "first", writeProgramDesign(16), recordingHost);
    Instance second(folder, "second", writeProgramDesign(16), recordingHost);
    ASSERT_NE(first.effect(), nullptr);
    ASSERT_NE(second.effect(), nullptr);
    CPatchManager* from = first.plugin()->GetMainContainer()->GetOwnPatchManager();
    CPatchManager* to = second.plugin()->GetMainContainer()->GetOwnPatchManager();
    // Each program gets its own name, so a chunk that dropped or swapped programs would fail the
    // comparison.
    for (int32_t i = 0; i < 16; ++i)
        from->SetProgramName(i, CString(u"Sound ") + CString(std::to_string(i).c_str()));

    void* data = nullptr;
    const intptr_t size = first.dispatch(effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    ASSERT_NE(data, nullptr);
    // The chunk is copied out of the memory the first instance handed over, so the second instance
    // reads bytes the test owns.
    const std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    second.dispatch(effSetChunk, 0, intptr_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(to->GetProgramName(i), from->GetProgramName(i)) << i;

    // Nothing to read: nothing happens.
    EXPECT_EQ(second.dispatch(effSetChunk, 0, 0, const_cast<uint8_t*>(bytes.data())), 0);
    EXPECT_EQ(second.dispatch(effSetChunk, 0, 16, nullptr), 0);
    EXPECT_EQ(to->GetProgramName(0).str(), u"Sound 0");
    // The fixture captures message boxes, so this also checks that the empty chunks were turned
    // down without a word to the user.
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(KsVstPrograms, ProgramKeptBeforeResumeSwitchesTheEngine)
{
    TempFolder folder;
    Instance instance(folder, "programs", writeProgramDesign(16), recordingHost);
    ASSERT_NE(instance.effect(), nullptr);
    KsVst* plugin = instance.plugin();
    AEffect* effect = instance.effect();
    offGuiSide([&] { plugin->setProgram(7); });
    // Sample rate and block size come before the switch-on, because the engine is built for them
    // when the plug-in resumes. The engine object is looked up only after that.
    instance.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    instance.dispatch(effSetBlockSize, 0, 64);
    instance.dispatch(effMainsChanged, 0, 1);
    CContainer* main = plugin->GetMainContainer();
    ASSERT_NE(main->GetDspObject(), nullptr);
    dsp_patch_manager* dspManager = main->GetDspObject()->GetPatchManager();
    ASSERT_NE(dspManager, nullptr);

    std::vector<float> left(64, 0.0f);
    float* outputs[] = {left.data()};
    effect->processReplacing(effect, nullptr, outputs, 64);
    // The program kept since before the resume is taken over while the first block is processed.
    EXPECT_EQ(dspManager->Program(), 7);
    EXPECT_EQ(plugin->getProgram(), 7);
    // With the engine running, the change waits for the next block; the second call to
    // processReplacing carries it out.
    offGuiSide([&] { plugin->setProgram(9); }); // while it runs
    effect->processReplacing(effect, nullptr, outputs, 64);
    EXPECT_EQ(dspManager->Program(), 9);
    EXPECT_EQ(plugin->getProgram(), 9);
    instance.dispatch(effMainsChanged, 0, 0);
}
