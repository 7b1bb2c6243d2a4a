// Text and blob values of any size reach a running engine's twins whole: the editor side makes a
// value larger than the twin's least room off the audio thread and hands it over; the audio thread
// takes it without allocating and gives the old block back, which the editor side frees. A change of
// the parameter's patch count hands the twin a whole new storage the same way, and so does a bank
// read from a chunk (each parameter's values of every program in one storage).

#include "engine/KsAudioMaster.h"
#include "engine/UPlug.h"
#include "patch/DspPatchManager.h"
#include "patch/DspPatchParameter.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "support/AllocationCounter.h"
#include "support/TestEngine.h"
#include "tests/patchmem/PatchMemFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using ks::test::AllocationScope;

/// An editor-side patch manager sending to a started engine, with the engine's twins of its
/// parameters, and the editor side's reading of what the engine gives back.
struct RunningTwins : interThreadQueUser
{
    ks::test::TestEngine engine;
    dsp_patch_manager dspManager{engine.root};
    HandleRegistry registry{300};
    CPatchManager manager;
    std::vector<int32_t> givenBack;

    RunningTwins()
    {
        manager.SetHandleRegistry(&registry);
        manager.SetDspQueue(engine.master->GuiToDspQueue(), 1);
        // Both sides take the stamps of their changes from one order, as a built graph's do.
        dspManager.order = &manager.Order();
    }
    PatchParameter_base* Make(int32_t id, int32_t datatype, int32_t flags = 0)
    {
        ParameterRecord r;
        r.id = id;
        r.name = CString(u"Large");
        r.datatype = datatype;
        r.flags = flags | PatchParameter_base::kFlagPersistent;
        return manager.GetOrCreateParameter(nullptr, r);
    }
    dsp_patch_parameter_base* TwinOf(PatchParameter_base* p)
    {
        dsp_patch_parameter_base* twin = dspManager.CreateParameterByTypeId(p->GetDspTypeId());
        p->BuildDspTwin(twin);
        return twin;
    }
    /// One host block on this thread, the messages read first as the output module reads them.
    void RunBlock()
    {
        engine.master->ServiceMessageQueues();
        engine.run(engine.blockSize);
    }
    /// The same, counting its allocations.
    uint64_t RunBlockCounting()
    {
        AllocationScope scope;
        RunBlock();
        return scope.allocations();
    }
    /// The editor side reads what the audio side sent it.
    void ReadGuiSide() { engine.host.dspToGui.ReadMessages(this); }
    void OnQueueMessage(int32_t handle, int32_t msgId, my_input_stream* stream) override
    {
        // A batch the engine has read comes back to the application, which frees it.
        if (handle == ks::kHandleMasterOrApp && msgId == ks::kMsgBatchDone)
            ks::freeBatch(ks::readAddress(*stream));
        if (msgId == ks::kMsgGivenBack) givenBack.push_back(handle);
        if (auto* p = dynamic_cast<PatchParameter_base*>(registry.FindObject(handle))) p->OnDspMessage(msgId, stream);
    }
};

std::vector<uint8_t> storedTwinValue(const dsp_patch_parameter_base& twin, int32_t patch)
{
    const PatchStorageBase& s = *twin.storage.at(0);
    const auto* d = static_cast<const uint8_t*>(s.GetData(patch));
    return std::vector<uint8_t>(d, d + s.GetSize(patch));
}
} // namespace

TEST(LargeValueHandOver, ALongTextAndALargeBlobArriveWholeWithoutAllocatingOnTheAudioThread)
{
    RunningTwins rig;
    PatchParameter_base* text = rig.Make(1, 1);
    PatchParameter_base* blob = rig.Make(2, 10);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(blob, nullptr);
    dsp_patch_parameter_base* textTwin = rig.TwinOf(text);
    dsp_patch_parameter_base* blobTwin = rig.TwinOf(blob);
    ASSERT_TRUE(rig.engine.start());
    rig.RunBlock();

    std::u16string letters;
    for (int i = 0; i < 4096; ++i)
        letters.push_back(char16_t(u'a' + i % 26));
    const std::vector<uint8_t> longText = pmtest::utf16(letters);
    std::vector<uint8_t> largeBlob(64 * 1024);
    for (size_t i = 0; i < largeBlob.size(); ++i)
        largeBlob[i] = uint8_t(i * 7 + 3);
    text->SetFieldRaw(kFieldValue, longText.data(), int32_t(longText.size()), 0, -1);
    blob->SetFieldRaw(kFieldValue, largeBlob.data(), int32_t(largeBlob.size()), 0, -1);

    const uint64_t allocations = rig.RunBlockCounting();
    if (AllocationScope::countingAvailable())
    {
        EXPECT_EQ(allocations, 0u) << "the audio thread allocated";
    }
    EXPECT_EQ(storedTwinValue(*textTwin, 0), longText) << "all 4,096 characters, none cut";
    EXPECT_EQ(storedTwinValue(*blobTwin, 0), largeBlob);
    EXPECT_EQ(textTwin->GetOverflowCount() + blobTwin->GetOverflowCount(), 0u);

    // The old blocks come back to the editor side, which frees them; values that fit the room
    // still travel in the "ppc" and are stored in place.
    rig.ReadGuiSide();
    EXPECT_EQ(rig.givenBack, (std::vector<int32_t>{text->GetHandle(), blob->GetHandle()}));
    const std::vector<uint8_t> shortText = pmtest::utf16(u"short again");
    text->SetFieldRaw(kFieldValue, shortText.data(), int32_t(shortText.size()), 0, -1);
    const uint64_t later = rig.RunBlockCounting();
    if (AllocationScope::countingAvailable())
    {
        EXPECT_EQ(later, 0u);
    }
    EXPECT_EQ(storedTwinValue(*textTwin, 0), shortText);
}

TEST(LargeValueHandOver, AChangedPatchCountHandsTheTwinAWholeStorage)
{
    RunningTwins rig;
    PatchParameter_base* level = rig.Make(3, 6);
    dsp_patch_parameter_base* twin = rig.TwinOf(level);
    ASSERT_EQ(twin->storage.at(0)->GetPatchCount(), 128);
    ASSERT_TRUE(rig.engine.start());
    const std::vector<uint8_t> seven = pmtest::leFloat(7.0f);
    level->SetFieldRaw(kFieldValue, seven.data(), 4, 0, 0);
    rig.RunBlock();

    const uint8_t one = 1;
    level->SetFieldRaw(kFieldIgnoreProgramChange, &one, 1, 0, -1);
    const uint64_t allocations = rig.RunBlockCounting();
    if (AllocationScope::countingAvailable())
    {
        EXPECT_EQ(allocations, 0u);
    }
    ASSERT_EQ(twin->storage.at(0)->GetPatchCount(), 1);
    EXPECT_EQ(storedTwinValue(*twin, 0), seven);

    const uint8_t zero = 0;
    level->SetFieldRaw(kFieldIgnoreProgramChange, &zero, 1, 0, -1);
    rig.RunBlock();
    ASSERT_EQ(twin->storage.at(0)->GetPatchCount(), 128);
    EXPECT_EQ(storedTwinValue(*twin, 127), seven) << "every program starts as a copy of the one kept";
    rig.ReadGuiSide();
    EXPECT_EQ(rig.givenBack.size(), 2u);
}

TEST(LargeValueHandOver, AModuleOutputLargerThanTheRoomGetsRoomFromTheEditorSideAndArrivesWhole)
{
    RunningTwins rig;
    PatchParameter_base* text = rig.Make(4, 1);
    dsp_patch_parameter_base* twin = rig.TwinOf(text);
    ASSERT_TRUE(rig.engine.start());
    rig.RunBlock();
    // The parameter follows a module's text output (as the patch-parameter watcher reports it).
    UPlug output(nullptr, DR_OUT, DT_TEXT);
    output.CreateStorage();
    std::u16string letters(1000, u'q');
    *static_cast<CString*>(output.storage) = CString(letters);
    twin->modulePlug = &output;

    {
        AllocationScope scope;
        twin->OnPinValueChanged(0, &output);
        if (AllocationScope::countingAvailable())
        {
            EXPECT_EQ(scope.allocations(), 0u);
        }
    }
    EXPECT_TRUE(storedTwinValue(*twin, 0).empty()) << "not cut: the value waits for room";
    rig.ReadGuiSide(); // asks for room: the editor side makes it and hands it over
    const uint64_t allocations = rig.RunBlockCounting();
    if (AllocationScope::countingAvailable())
    {
        EXPECT_EQ(allocations, 0u);
    }
    EXPECT_EQ(storedTwinValue(*twin, 0), pmtest::utf16(letters));
    EXPECT_EQ(twin->GetOverflowCount(), 0u);
    rig.RunBlock();
    rig.ReadGuiSide(); // the value reported back, and the old room given back
    int32_t size = 0;
    const auto* shown = static_cast<const uint8_t*>(text->GetStoredData(0, -1, size));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(shown, shown + size), pmtest::utf16(letters)) << "the editor side shows it whole";
    twin->modulePlug = nullptr;
}

TEST(LargeValueHandOver, ACopyOfATextHoldsTheOneTheTwinTookFromAModuleOutputBeforeTheEditorSideHeardOfIt)
{
    RunningTwins rig;
    PatchParameter_base* text = rig.Make(5, 1);
    dsp_patch_parameter_base* twin = rig.TwinOf(text);
    ASSERT_TRUE(rig.engine.start());
    const std::vector<uint8_t> editor = pmtest::utf16(u"editor");
    text->SetFieldRaw(kFieldValue, editor.data(), int32_t(editor.size()), 0, -1);
    rig.RunBlock();
    ASSERT_EQ(storedTwinValue(*twin, 0), editor);
    // The module's output gives program 0 another text; the editor side has not read the report yet.
    UPlug output(nullptr, DR_OUT, DT_TEXT);
    output.CreateStorage();
    *static_cast<CString*>(output.storage) = CString(u"module");
    twin->modulePlug = &output;
    twin->OnPinValueChanged(0, &output);
    const std::vector<uint8_t> module = pmtest::utf16(u"module");

    EXPECT_EQ(rig.manager.CopyCurrentPatch(1, 2), 0);
    const uint64_t allocations = rig.RunBlockCounting();
    if (AllocationScope::countingAvailable())
    {
        EXPECT_EQ(allocations, 0u) << "the audio thread allocated";
    }
    EXPECT_EQ(storedTwinValue(*twin, 1), module);
    EXPECT_EQ(storedTwinValue(*twin, 2), module);
    rig.RunBlock();
    rig.ReadGuiSide();
    for (int32_t program : {0, 1, 2})
    {
        int32_t size = 0;
        const auto* shown = static_cast<const uint8_t*>(text->GetStoredData(0, program, size));
        EXPECT_EQ(std::vector<uint8_t>(shown, shown + size), module) << "program " << program;
    }
    twin->modulePlug = nullptr;
}

TEST(LargeValueHandOver, ABlockHandedOverThatIsNeverTakenIsFreedOnTheEditorSide)
{
    RunningTwins rig;
    PatchParameter_base* text = rig.Make(4, 1);
    dsp_patch_parameter_base* twin = rig.TwinOf(text);
    ASSERT_TRUE(rig.engine.start());
    rig.RunBlock();
    std::vector<uint8_t> large = pmtest::utf16(std::u16string(2000, u'q'));

    // The receiver is gone: the engine sends the block back to the application to be freed.
    rig.engine.master->UnregisterMsgTarget(twin);
    text->SetFieldRaw(kFieldValue, large.data(), int32_t(large.size()), 0, -1);
    rig.RunBlock();
    struct Application : interThreadQueUser
    {
        std::vector<int32_t> returned;
        void OnQueueMessage(int32_t handle, int32_t msgId, my_input_stream* stream) override
        {
            if (handle != ks::kHandleMasterOrApp || msgId != ks::kMsgUndelivered) return;
            const int32_t original = stream->ReadInt32();
            returned.push_back(original);
            ks::releaseUndelivered(original, *stream);
        }
    } application;
    rig.engine.host.dspToGui.ReadMessages(&application);
    EXPECT_EQ(application.returned, (std::vector<int32_t>{ks::kMsgValueHandedOver}));

    // The engine goes before reading the message: what it hands over is freed with the engine.
    large.assign(large.size(), uint8_t('r'));
    text->SetFieldRaw(kFieldValue, large.data(), int32_t(large.size()), 0, -1);
    interThreadQue* queue = rig.engine.master->GuiToDspQueue();
    EXPECT_FALSE(queue->IsEmpty());
    rig.engine.master->ReleaseUndelivered();
    EXPECT_TRUE(queue->IsEmpty());
}

namespace
{
std::vector<uint8_t> handOverBank(CPatchManager& manager)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        manager.SaveChunk(ar, false);
        ar.Close();
    }
    return file.Detach();
}

void handOverLoad(CPatchManager& manager, const std::vector<uint8_t>& bank)
{
    CMemFile file(bank.data(), uint32_t(bank.size()));
    CArchive ar(&file, CArchive::load);
    manager.LoadChunk(ar, false);
}

/// Program p's text of the bank.
std::vector<uint8_t> handOverText(int32_t p)
{
    return pmtest::utf16(u"text " + std::u16string(1, char16_t(u'A' + p % 26)) +
                         std::u16string(size_t(p % 5), u'+'));
}
} // namespace

TEST(LargeValueHandOver, ABankReachesEachTwinAsOneStorageAndAChangeTheEngineMadeAfterTheChunkStays)
{
    // Each parameter's bank goes to its twin as one storage, taken at the next block in one step
    // (the message steps grow with the parameters, not with their programs), without allocating:
    // whole when the twin holds nothing newer, else where the bank's values are newer, so that a
    // change of the engine's made after the chunk was read (a controller on the audio thread before
    // the block) stays, and the editor side hears of it.
    struct Case
    {
        const char* name;
        bool engineChangesAfter;
    };
    for (const Case& c : {Case{"nothing newer: taken whole", false}, Case{"a newer change stays", true}})
    {
        SCOPED_TRACE(c.name);
        RunningTwins rig;
        PatchParameter_base* level = rig.Make(6, 6);
        PatchParameter_base* text = rig.Make(7, 1);
        dsp_patch_parameter_base* levelTwin = rig.TwinOf(level);
        dsp_patch_parameter_base* textTwin = rig.TwinOf(text);
        ASSERT_TRUE(rig.engine.start());
        for (int32_t p = 0; p < 128; ++p)
        {
            level->SetFieldRaw(kFieldValue, pmtest::leFloat(float(p)).data(), 4, 0, p);
            const std::vector<uint8_t> t = handOverText(p);
            text->SetFieldRaw(kFieldValue, t.data(), int32_t(t.size()), 0, p);
        }
        const std::vector<uint8_t> bank = handOverBank(rig.manager);
        for (int32_t p = 0; p < 128; ++p)
            level->SetFieldRaw(kFieldValue, pmtest::leFloat(-1.0f).data(), 4, 0, p);
        rig.RunBlock();
        rig.ReadGuiSide();
        ASSERT_EQ(pmtest::asFloat(storedTwinValue(*levelTwin, 5)), -1.0f);

        handOverLoad(rig.manager, bank);
        if (c.engineChangesAfter)
        {
            const float moved = 42.0f;
            levelTwin->SetValueAndSend(0, 0, &moved, 4);
        }
        const uint64_t stepsBefore = rig.engine.master->MessageSteps();
        const uint64_t allocations = rig.RunBlockCounting();
        if (AllocationScope::countingAvailable())
        {
            EXPECT_EQ(allocations, 0u) << "the audio thread allocated";
        }
        // A bank and a controller's text for each parameter, and what the engine walked patch by patch
        // (one parameter's patches, where it held a newer value).
        EXPECT_LE(rig.engine.master->MessageSteps() - stepsBefore, 4u + (c.engineChangesAfter ? 128u : 0u));
        EXPECT_EQ(pmtest::asFloat(storedTwinValue(*levelTwin, 0)), c.engineChangesAfter ? 42.0f : 0.0f);
        for (int32_t p = 1; p < 128; ++p)
        {
            EXPECT_EQ(pmtest::asFloat(storedTwinValue(*levelTwin, p)), float(p)) << p;
            EXPECT_EQ(storedTwinValue(*textTwin, p), handOverText(p)) << p;
        }
        // What the twin let go goes back with the batch and is freed there; the editor side ends with
        // what the engine plays.
        rig.RunBlock();
        rig.ReadGuiSide();
        EXPECT_FLOAT_EQ(pmtest::asFloat(level->GetFieldData(kFieldValue, 0, 0)),
                        c.engineChangesAfter ? 42.0f : 0.0f);
        EXPECT_FLOAT_EQ(pmtest::asFloat(level->GetFieldData(kFieldValue, 0, 77)), 77.0f);
    }
}

TEST(LargeValueHandOver, ACopyIntoEveryProgramTakesAStepPerParameterAndAChangeTheEngineMadeAfterItStays)
{
    // The copy dialog's copy of the current program into all 128: a twin that holds nothing newer
    // than the copy takes it into every program in one step; one that holds a change made after the
    // copy (on the audio thread before the block reads it) keeps that change, program by program.
    for (const bool engineChangesAfter : {false, true})
    {
        SCOPED_TRACE(engineChangesAfter ? "a newer change stays" : "nothing newer: one step");
        RunningTwins rig;
        PatchParameter_base* level = rig.Make(8, 6);
        PatchParameter_base* depth = rig.Make(9, 8);
        dsp_patch_parameter_base* levelTwin = rig.TwinOf(level);
        dsp_patch_parameter_base* depthTwin = rig.TwinOf(depth);
        ASSERT_TRUE(rig.engine.start());
        for (int32_t p = 0; p < 128; ++p)
        {
            level->SetFieldRaw(kFieldValue, pmtest::leFloat(float(p)).data(), 4, 0, p);
            depth->SetFieldRaw(kFieldValue, pmtest::le32(p).data(), 4, 0, p);
        }
        rig.RunBlock();
        rig.ReadGuiSide();

        EXPECT_EQ(rig.manager.CopyCurrentPatch(0, 127), 0);
        if (engineChangesAfter)
        {
            // Program 0 plays: the change goes into it.
            const float moved = 42.0f;
            levelTwin->SetValueAndSend(0, 0, &moved, 4);
        }
        const uint64_t stepsBefore = rig.engine.master->MessageSteps();
        rig.RunBlock();
        EXPECT_LE(rig.engine.master->MessageSteps() - stepsBefore, 4u + (engineChangesAfter ? 128u : 0u));
        EXPECT_EQ(pmtest::asFloat(storedTwinValue(*levelTwin, 0)), engineChangesAfter ? 42.0f : 0.0f);
        for (int32_t p = 1; p < 128; ++p)
        {
            EXPECT_EQ(pmtest::asFloat(storedTwinValue(*levelTwin, p)), 0.0f) << p;
            EXPECT_EQ(pmtest::asInt(storedTwinValue(*depthTwin, p)), 0) << p;
            EXPECT_EQ(levelTwin->storage.at(0)->GetStamp(p), depthTwin->storage.at(0)->GetStamp(p))
                << "both took the copy's stamp: " << p;
        }
        rig.RunBlock();
        rig.ReadGuiSide();
        EXPECT_FLOAT_EQ(pmtest::asFloat(level->GetFieldData(kFieldValue, 0, 0)),
                        engineChangesAfter ? 42.0f : 0.0f);
        EXPECT_FLOAT_EQ(pmtest::asFloat(level->GetFieldData(kFieldValue, 0, 99)), 0.0f);
    }
}

TEST(LargeValueHandOver, ACopyOfATextOrOfAValueTheEngineHeldNewerTakesAStepPerParameter)
{
    // The copy dialog's copy of the current program into all 128, of a number and a text: each twin
    // fills every program from one message, whether it copies the editor side's value or a change of
    // its own the editor side had not heard of when it made the copy (a controller on the audio
    // thread); then the editor side hears of the engine's, and both sides hold it in every program.
    for (const bool engineChangedBefore : {false, true})
    {
        SCOPED_TRACE(engineChangedBefore ? "the engine's own change is copied" : "the editor side's value");
        RunningTwins rig;
        PatchParameter_base* level = rig.Make(10, 6);
        PatchParameter_base* text = rig.Make(11, 1);
        dsp_patch_parameter_base* levelTwin = rig.TwinOf(level);
        dsp_patch_parameter_base* textTwin = rig.TwinOf(text);
        ASSERT_TRUE(rig.engine.start());
        for (int32_t p = 0; p < 128; ++p)
        {
            level->SetFieldRaw(kFieldValue, pmtest::leFloat(float(p)).data(), 4, 0, p);
            const std::vector<uint8_t> t = handOverText(p);
            text->SetFieldRaw(kFieldValue, t.data(), int32_t(t.size()), 0, p);
        }
        rig.RunBlock();
        rig.ReadGuiSide();
        const float moved = 42.0f;
        const std::vector<uint8_t> ownText = pmtest::utf16(u"the engine's");
        if (engineChangedBefore)
        {
            levelTwin->SetValueAndSend(0, 0, &moved, 4);
            textTwin->SetValueAndSend(0, 0, ownText.data(), int32_t(ownText.size()));
        }
        EXPECT_EQ(rig.manager.CopyCurrentPatch(0, 127), 0);
        const uint64_t stepsBefore = rig.engine.master->MessageSteps();
        EXPECT_EQ(rig.RunBlockCounting(), 0u) << "the audio thread allocated";
        // The copy's message and its fill, for each parameter.
        EXPECT_LE(rig.engine.master->MessageSteps() - stepsBefore, 4u);
        const float levelCopied = engineChangedBefore ? moved : 0.0f;
        const std::vector<uint8_t> textCopied = engineChangedBefore ? ownText : handOverText(0);
        for (int32_t p = 0; p < 128; ++p)
        {
            EXPECT_EQ(pmtest::asFloat(storedTwinValue(*levelTwin, p)), levelCopied) << p;
            EXPECT_EQ(storedTwinValue(*textTwin, p), textCopied) << p;
        }
        rig.RunBlock();
        rig.ReadGuiSide();
        for (int32_t p : {0, 1, 64, 127})
        {
            EXPECT_FLOAT_EQ(pmtest::asFloat(level->GetFieldData(kFieldValue, 0, p)), levelCopied) << p;
            EXPECT_EQ(text->GetFieldData(kFieldValue, 0, p), textCopied) << p;
        }
    }
}
