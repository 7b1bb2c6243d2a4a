// The plug-in object's host parameters for a design whose main container keeps programs and
// parameters: what the host lists and reads, automation both ways, the chunk moved between two
// instances, host changes reaching the running engine, and a read whose call sends an end edit answering
// what the host made on hearing it.
#include "HostParameterRig.h"

#include "platform/sys/GuiContext.h"
#include "platform/vst2/HostCallQueue.h"
#include "support/DesignBuilderPatch.h"

#include <cstring>
#include <functional>
#include <thread>

using namespace hosttest;

namespace
{
struct Stored
{
    int32_t handle;
    const char16_t* name;
    float value; // 0..10, every program
};

const Stored kStored[] = {
    {1001, u"b", 2.5f},
    {1002, u"a", 5.0f},
    {1003, u"Cutoff", 10.0f},
};

/// A root holding the main container "Synth One", which holds a patch automator (16 programs) and
/// whose patch manager keeps the parameters of kStored.
std::vector<uint8_t> writeStoredDesign()
{
    using N = DesignBuilder::Node;
    DesignBuilder b;
    N* containerInfo = b.moduleInfo(u"Container", 0, {});
    N* automatorInfo = b.moduleInfo(u"KS Patch Automator", 0x2180, {});
    N* automator = b.module(automatorInfo, u"Patch Automator", {});
    automator->handle = 3;
    PatchManagerSpec pm;
    for (const Stored& s : kStored)
    {
        PatchParameterSpec p;
        p.typeId = 6;
        p.handle = s.handle;
        p.name = s.name;
        p.values = oneVoice(std::vector<std::vector<uint8_t>>(128, valueBytes(s.value)));
        pm.parameters.push_back(p);
    }
    N* out = b.plug(b.pin(PinSpec{1, 5, u"Out"}));
    N* main = containerWithPatchManager(b, containerInfo, u"Synth One", {out}, {automator}, patchManager(b, pm));
    main->handle = 2;
    N* root = b.container(containerInfo, u"Root", {}, {main});
    DesignHeaderSpec header;
    header.programCount = 16;
    return b.writeDesign(root, {containerInfo, automatorInfo}, header);
}

std::string hostText(Instance& instance, int32_t opcode, int32_t index)
{
    char buffer[64];
    std::memset(buffer, 0x55, sizeof buffer);
    instance.dispatch(opcode, index, 0, buffer);
    return std::string(buffer);
}

PatchParameter_base* storedParameter(KsVst* plugin, int32_t handle)
{
    for (PatchParameter_base* p : plugin->GetMainContainer()->GetPatchManager()->GetParameters())
        if (p->GetHandle() == handle) return p;
    return nullptr;
}

void noMessages(const ks::MessageCapture& messages)
{
    for (const ks::ShownMessage& m : messages.messages())
        ADD_FAILURE() << m.text.ToUtf8();
}
} // namespace

using KsVstParameters = HostParameterFixture;

TEST_F(KsVstParameters, TheHostSeesTheDesignsParametersInOrder)
{
    TempFolder folder;
    Instance instance(folder, "stored", writeStoredDesign(), recordingHost);
    ASSERT_NE(instance.effect(), nullptr);
    AEffect* effect = instance.effect();
    ASSERT_EQ(effect->numParams, 3);
    EXPECT_EQ(effect->numPrograms, 16);
    EXPECT_EQ(hostText(instance, effGetParamName, 0), "Cutoff");
    EXPECT_EQ(hostText(instance, effGetParamName, 1), "a");
    EXPECT_EQ(hostText(instance, effGetParamName, 2), "b");
    EXPECT_EQ(hostText(instance, effGetParamName, 3), "");
    EXPECT_EQ(hostText(instance, effGetParamLabel, 0), "");
    EXPECT_FALSE(hostText(instance, effGetParamDisplay, 2).empty());
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 1.0f);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 1), 0.5f);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 2), 0.25f);
    EXPECT_EQ(effect->getParameter(effect, 3), 0.0f);
    EXPECT_EQ(instance.dispatch(effCanBeAutomated, 2), 1);
    EXPECT_EQ(instance.dispatch(effCanBeAutomated, 3), 0);
    EXPECT_EQ(storedParameter(instance.plugin(), 1001)->GetHostIndex(), 2);
    noMessages(messages);
}

TEST_F(KsVstParameters, GuiChangeReachesTheHostOnceItsOwnChangeNever)
{
    TempFolder folder;
    Instance instance(folder, "stored", writeStoredDesign(), recordingHost);
    ASSERT_NE(instance.effect(), nullptr);
    AEffect* effect = instance.effect();
    PatchParameter_base* b = storedParameter(instance.plugin(), 1001);
    ASSERT_NE(b, nullptr);

    b->SetNormalized(0.75f); // a panel moves it
    auto automated = instanceHost().Calls(audioMasterAutomate);
    ASSERT_EQ(automated.size(), 1u);
    EXPECT_EQ(automated[0].index, 2);
    EXPECT_FLOAT_EQ(automated[0].value, 0.75f);

    instanceHost().Clear();
    effect->setParameter(effect, 2, 0.125f); // the host, on its GUI thread
    EXPECT_TRUE(instanceHost().Calls(audioMasterAutomate).empty());
    EXPECT_FLOAT_EQ(b->GetNormalized(), 0.125f);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 2), 0.125f);
}

TEST_F(KsVstParameters, ChunkMovedToASecondInstanceRestoresEveryValue)
{
    TempFolder folder;
    Instance first(folder, "first", writeStoredDesign(), recordingHost);
    Instance second(folder, "second", writeStoredDesign(), recordingHost);
    ASSERT_NE(first.effect(), nullptr);
    ASSERT_NE(second.effect(), nullptr);
    AEffect* a = first.effect();
    AEffect* b = second.effect();
    const float values[] = {0.1f, 0.65f, 0.9f};
    for (int32_t i = 0; i < 3; ++i)
        a->setParameter(a, i, values[i]);
    char name[] = "Moved";
    first.dispatch(effSetProgramName, 0, 0, name);

    void* data = nullptr;
    const intptr_t size = first.dispatch(effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    const std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    instanceHost().Clear();
    second.dispatch(effSetChunk, 0, intptr_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));

    for (int32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(b->getParameter(b, i), values[i]);
        EXPECT_FLOAT_EQ(second.plugin()->GetHostParameters().At(i)->GetPatchParameter()->GetNormalized(), values[i]);
    }
    EXPECT_EQ(hostText(second, effGetProgramName, 0), "Moved");
    // A restore is not the user's automation.
    EXPECT_TRUE(instanceHost().Calls(audioMasterAutomate).empty());
    EXPECT_FALSE(instanceHost().Calls(audioMasterUpdateDisplay).empty());
    noMessages(messages);
}

TEST_F(KsVstParameters, HostChangesFromAnotherThreadReachTheRunningEngine)
{
    TempFolder folder;
    Instance instance(folder, "stored", writeStoredDesign(), recordingHost);
    ASSERT_NE(instance.effect(), nullptr);
    AEffect* effect = instance.effect();
    KsVst* plugin = instance.plugin();
    std::thread([&] { effect->setParameter(effect, 1, 0.3f); }).join(); // before the first resume
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 1), 0.3f);

    instance.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    instance.dispatch(effSetBlockSize, 0, 64);
    instance.dispatch(effMainsChanged, 0, 1);
    KsAudioMaster* master = plugin->GetApp().GetEngine();
    ASSERT_NE(master, nullptr);
    auto* twin = dynamic_cast<dsp_patch_parameter_base*>(master->FindMsgTarget(1002));
    ASSERT_NE(twin, nullptr);

    std::vector<float> left(64, 0.0f);
    float* outputs[] = {left.data()};
    effect->processReplacing(effect, nullptr, outputs, 64);
    EXPECT_FLOAT_EQ(twin->GetNormalized(), 0.3f);

    std::thread([&] { effect->setParameter(effect, 1, 0.6f); }).join();
    effect->processReplacing(effect, nullptr, outputs, 64);
    EXPECT_FLOAT_EQ(twin->GetNormalized(), 0.6f);

    for (int block = 0; block < 40; ++block)
        effect->processReplacing(effect, nullptr, outputs, 64);
    plugin->ServiceGuiIdle();
    EXPECT_FLOAT_EQ(storedParameter(plugin, 1002)->GetNormalized(), 0.6f);
    EXPECT_TRUE(instanceHost().Calls(audioMasterAutomate).empty());

    // A rebuilt engine: the list lets the old one go and follows the new one.
    instance.dispatch(effMainsChanged, 0, 0);
    instance.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    std::thread([&] { effect->setParameter(effect, 0, 0.2f); }).join(); // waits in the old ring
    instance.dispatch(effMainsChanged, 0, 1);
    KsAudioMaster* rebuilt = plugin->GetApp().GetEngine();
    ASSERT_NE(rebuilt, nullptr);
    auto* cutoff = dynamic_cast<dsp_patch_parameter_base*>(rebuilt->FindMsgTarget(1003));
    ASSERT_NE(cutoff, nullptr);
    effect->processReplacing(effect, nullptr, outputs, 64);
    EXPECT_FLOAT_EQ(cutoff->GetNormalized(), 0.2f);
    instance.dispatch(effMainsChanged, 0, 0);
    noMessages(messages);
}

namespace
{
/// A host whose Touch lane takes over again at the release: on hearing an end edit it makes its change
/// (`change`) inside its answer, on the thread that told it.
struct ReadingHost
{
    AEffect* effect = nullptr;
    std::function<void(AEffect*)> change;
    int endEdits = 0;
};
ReadingHost* readingHost = nullptr;

intptr_t readingHostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    if (opcode == audioMasterVersion) return 2400;
    if (opcode == audioMasterEndEdit && readingHost)
    {
        ++readingHost->endEdits;
        if (readingHost->change) readingHost->change(readingHost->effect);
    }
    return 0;
}
} // namespace

TEST_F(KsVstParameters, AReadWhoseCallSendsAnEndEditAnswersWhatTheHostMadeOnHearingIt)
{
    // The plug-in's side has an end edit of Cutoff (the host's parameter 0, at 1.0) waiting when the host's
    // GUI thread reads the value, its text, the program or the chunk. The read's call sends the end edit,
    // and the host, on hearing it, writes 0.125 to Cutoff or changes to program 3: the read answers what
    // the instance holds after that, as every read after it does.
    struct ReadCase
    {
        const char* read;
        const char* change;
        std::function<std::string(Instance&)> answer;
    };
    const auto write = [](AEffect* e) { e->setParameter(e, 0, 0.125f); };
    const auto program = [](AEffect* e) { e->dispatcher(e, effSetProgram, 0, 3, nullptr, 0); };
    const ReadCase cases[] = {
        {"getParameter", "a write",
         [](Instance& i) { return std::to_string(i.effect()->getParameter(i.effect(), 0)); }},
        {"effGetParamDisplay", "a write", [](Instance& i) { return hostText(i, effGetParamDisplay, 0); }},
        {"effGetProgram", "a program change", [](Instance& i) { return std::to_string(i.dispatch(effGetProgram)); }},
        {"effGetChunk", "a write",
         [](Instance& i)
         {
             // Its size and a hash of its bytes, short enough to show.
             void* data = nullptr;
             const intptr_t size = i.dispatch(effGetChunk, 0, 0, &data);
             uint64_t hash = 14695981039346656037ull;
             for (intptr_t b = 0; data && b < size; ++b)
                 hash = (hash ^ static_cast<const uint8_t*>(data)[b]) * 1099511628211ull;
             return std::to_string(size) + " bytes, hash " + std::to_string(hash);
         }},
    };
    for (const ReadCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.read) + ", " + c.change);
        TempFolder folder;
        ReadingHost host;
        readingHost = &host;
        Instance instance(folder, "stored", writeStoredDesign(), readingHostCallback);
        ASSERT_NE(instance.effect(), nullptr);
        host.effect = instance.effect();
        const std::string before = c.answer(instance);
        host.change = std::string(c.change) == "a write" ? std::function<void(AEffect*)>(write) : program;
        {
            // Queued on the plug-in's side, and not sent when it lets go of the context.
            const ks::HostCallQueue::HoldBack holdBack;
            ks::GuiContextLock gui;
            instance.plugin()->CallHost(audioMasterEndEdit, 0, 0, nullptr, 0);
        }
        ASSERT_EQ(host.endEdits, 0);
        const std::string read = c.answer(instance);
        EXPECT_EQ(host.endEdits, 1) << "the read's call sends the end edit";
        host.change = nullptr;
        const std::string after = c.answer(instance);
        EXPECT_NE(after, before) << "the host's change changed nothing";
        EXPECT_EQ(read, after) << "the read answered what the instance held before the host's change";
        readingHost = nullptr;
    }
    noMessages(messages);
}
