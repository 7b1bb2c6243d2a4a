// Hosted plug-ins' requests arrive on any thread while the GUI side loads and unloads: the wrapper
// list is read without a lock, a wrapper found is not let go (nor freed) before the request leaves
// it, a request from another thread never reaches the wrapper whose instance is being made, and
// automation from other threads waits, lock-free, for the tick. The hosting test plug-in's own call
// log is written by the audio and GUI threads at once and read while they write.

#include "VsthostTestKit.h"

#include <atomic>
#include <map>
#include <thread>

namespace
{
using namespace vsthosttest;

TEST(VsthostThreads, ListIsReadWhileTheGuiSideLoadsAndUnloads)
{
    HostingPlugin plugin;
    ASSERT_TRUE(plugin.ok());
    // More wrappers than one block of the list holds.
    constexpr int kWrappers = 12;
    RecordingHostApp owner;
    std::vector<std::unique_ptr<VST_Wrapper>> wrappers;
    for (int i = 0; i < kWrappers; ++i)
        wrappers.push_back(std::make_unique<VST_Wrapper>(&owner));
    std::atomic<AEffect*> effects[kWrappers] = {};
    std::atomic<bool> done{false};
    std::atomic<int> wrongAnswers{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back(
            [&]
            {
                while (!done.load())
                    for (auto& e : effects)
                        if (AEffect* effect = e.load())
                        {
                            // The instance may be closed meanwhile: then nobody (0), else the host.
                            const intptr_t v = VstHostCallback(effect, audioMasterVersion, 0, 0, nullptr, 0);
                            if (v != 2200 && v != 0) wrongAnswers.fetch_add(1);
                            VstHostCallback(effect, audioMasterTempoAt, 0, 0, nullptr, 0);
                        }
            });
    {
        ks::GuiContextLock gui;
        for (int round = 0; round < 20; ++round)
            for (int i = 0; i < kWrappers; ++i)
            {
                if (wrappers[size_t(i)]->IsLoaded())
                {
                    effects[i].store(nullptr);
                    wrappers[size_t(i)]->Unload();
                }
                else
                {
                    ASSERT_EQ(wrappers[size_t(i)]->Load(plugin.path()), 0);
                    effects[i].store(wrappers[size_t(i)]->GetEffect());
                }
            }
    }
    done.store(true);
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(wrongAnswers.load(), 0);
    EXPECT_EQ(VST_Wrapper_List.Count(), 0);
}

// Instances opened and closed, their wrappers freed, while other threads' requests walk the list
// past them to the instance they belong to: no request reads a wrapper after it was freed, and each
// is answered by its own instance's owner.
TEST(VsthostThreads, WrappersFreedWhileRequestsOfOtherInstancesWalkPastThem)
{
    HostingPlugin plugin;
    ASSERT_TRUE(plugin.ok());
    RecordingHostApp steady;
    VST_Wrapper asked(&steady);
    {
        // The asked wrapper after three slots that the others take in turn.
        ks::GuiContextLock gui;
        RecordingHostApp owner;
        std::vector<std::unique_ptr<VST_Wrapper>> ahead;
        for (int i = 0; i < 3; ++i)
        {
            ahead.push_back(std::make_unique<VST_Wrapper>(&owner));
            ASSERT_EQ(ahead.back()->Load(plugin.path()), 0);
        }
        ASSERT_EQ(asked.Load(plugin.path()), 0);
    }
    AEffect* const effect = asked.GetEffect();
    std::atomic<bool> done{false};
    std::atomic<int> wrongAnswers{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back(
            [&]
            {
                while (!done.load())
                    if (VstHostCallback(effect, audioMasterGetSampleRate, 0, 0, nullptr, 0) != 48000)
                        wrongAnswers.fetch_add(1);
            });
    {
        ks::GuiContextLock gui;
        for (int round = 0; round < 100; ++round)
        {
            RecordingHostApp owner;
            std::vector<std::unique_ptr<VST_Wrapper>> others;
            for (int i = 0; i < 3; ++i)
            {
                others.push_back(std::make_unique<VST_Wrapper>(&owner));
                EXPECT_EQ(others.back()->Load(plugin.path()), 0);
            }
            others.clear();
        }
    }
    done.store(true);
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(wrongAnswers.load(), 0);
    EXPECT_EQ(VST_Wrapper_List.Count(), 1);
}

// A plug-in being made calls its host from inside its entry, before the host knows its instance: that
// thread's requests reach the wrapper being made. Another thread's request for an instance no wrapper
// holds gets 0 meanwhile, never the answer of the instance being made.
TEST(VsthostThreads, OnlyTheEntrysOwnThreadReachesTheWrapperBeingMade)
{
    HostingPlugin plugin;
    ASSERT_TRUE(plugin.ok());
    struct Asking
    {
        AEffect stranger{};
        intptr_t answer = -1;
    } asking;
    plugin.control().onEntry = [](void* context)
    {
        auto* a = static_cast<Asking*>(context);
        std::thread other(
            [a] { a->answer = VstHostCallback(&a->stranger, audioMasterGetSampleRate, 0, 0, nullptr, 0); });
        other.join();
    };
    plugin.control().onEntryContext = &asking;
    RecordingHostApp owner;
    VST_Wrapper wrapper(&owner);
    ks::GuiContextLock gui;
    ASSERT_EQ(wrapper.Load(plugin.path()), 0);
    EXPECT_EQ(plugin.control().versionAnswerInEntry, 2200);
    EXPECT_EQ(asking.answer, 0);
}

TEST(VsthostThreads, AutomationFromTheAudioThreadReachesTheTickWithTheLatestValue)
{
    HostingPlugin plugin;
    RecordingHostApp owner;
    VST_Wrapper wrapper(&owner);
    ASSERT_EQ(wrapper.Load(plugin.path()), 0);
    AEffect* effect = wrapper.GetEffect();
    owner.log.clear();
    constexpr int kSteps = 2000;
    std::atomic<bool> finished{false};
    std::thread audio(
        [&]
        {
            for (int step = 1; step <= kSteps; ++step)
                for (int index = 0; index < 4; ++index)
                    VstHostCallback(effect, audioMasterAutomate, index, 0, nullptr, float(step) / kSteps);
            finished.store(true);
        });
    auto tick = [&]
    {
        ks::GuiContextLock gui;
        wrapper.RunQueuedHostRequests();
    };
    while (!finished.load())
        tick();
    audio.join();
    tick();
    std::map<int, std::string> last;
    for (const std::string& line : owner.log)
        last[std::stoi(line.substr(9))] = line;
    ASSERT_EQ(last.size(), 4u);
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(last[index], "Automate " + std::to_string(index) + " 1.000000");
}

TEST(VsthostThreads, TheTestPluginsLogKeepsEveryCallOfTheAudioAndGuiThreadsAndIsReadWhileTheyWrite)
{
    HostingPlugin plugin;
    RecordingHostApp owner;
    VST_Wrapper wrapper(&owner);
    ASSERT_EQ(wrapper.Load(plugin.path()), 0);
    AEffect* effect = wrapper.GetEffect();
    plugin.control().clearLog();
    constexpr int kBlocks = 2000, kIdles = 2000;
    std::atomic<int> finished{0};
    std::thread audio(
        [&]
        {
            float input[16] = {}, output[16] = {};
            float* inputs[] = {input};
            float* outputs[] = {output};
            for (int i = 0; i < kBlocks; ++i)
                effect->processReplacing(effect, inputs, outputs, 16);
            finished.fetch_add(1);
        });
    std::thread gui(
        [&]
        {
            for (int i = 0; i < kIdles; ++i)
                effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0);
            finished.fetch_add(1);
        });
    // What a reader sees while they write is whole: every entry below the count is a call made.
    int32_t seen = 0, wrongEntries = 0;
    for (bool last = false; !last;)
    {
        last = finished.load() == 2; // then the count read next holds every call
        const int32_t count = plugin.control().callCount.load();
        EXPECT_GE(count, seen);
        for (int32_t i = seen; i < count; ++i)
        {
            const hostingtest::Call& call = plugin.control().calls[i];
            const bool block = call.kind == hostingtest::CallKind::processReplacing && call.frames == 16;
            const bool idle = call.kind == hostingtest::CallKind::dispatch && call.opcode == effEditIdle;
            if (!block && !idle) ++wrongEntries;
        }
        seen = count;
    }
    audio.join();
    gui.join();
    EXPECT_EQ(wrongEntries, 0);
    EXPECT_EQ(plugin.calls(hostingtest::CallKind::processReplacing).size(), size_t(kBlocks));
    EXPECT_EQ(plugin.calls(hostingtest::CallKind::dispatch).size(), size_t(kIdles));
    EXPECT_EQ(plugin.control().callsLost.load(), 0);
}
} // namespace
