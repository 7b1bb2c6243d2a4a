// A host asking the plug-in's vendor-specific questions from a thread of its own while blocks run
// and the engine is torn down and built again (a new rate, the application's restart as a reload
// makes it): the answers never read an engine another thread frees or builds, and the counts of
// event-list steps and of steps over what the editor's side sent never go back.
#include "EngineRunSupport.h"

#include "platform/sys/GuiContext.h"
#include "shell/DesignState.h"
#include "shell/SoundState.h"
#include "support/ExampleDesign.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

using namespace shelltest;

namespace
{
constexpr int32_t kVendorEventSteps = ks::kEventStepsQuery;
constexpr int32_t kVendorMessageSteps = ks::kMessageStepsQuery;

class VendorQueryThreads : public EngineRunFixture
{
protected:
    intptr_t ask(int32_t question)
    {
        AEffect* e = run->effect();
        return e->dispatcher(e, effVendorSpecific, question, 0, nullptr, 0.0f);
    }
    std::optional<RunningInstance> run;
};
} // namespace

TEST_F(VendorQueryThreads, TheEventStepCountIsAskedWhileEnginesAreRebuilt)
{
    ks::test::ExampleDesignOptions example;
    example.hostControls = false;
    run.emplace(folder, ks::test::writeExampleDesign(example), 44100.0f, 64);
    ASSERT_NE(run->effect(), nullptr);
    run->resume();

    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::atomic<int64_t> asked{0};
    std::atomic<int> wentBack{0};
    std::atomic<intptr_t> lastCount{0};
    std::thread asking(
        [&]
        {
            intptr_t last = 0;
            intptr_t lastMessages = 0;
            while (!done.load())
            {
                const intptr_t count = ask(kVendorEventSteps);
                if (count < last) wentBack.fetch_add(1);
                last = count;
                const intptr_t messageSteps = ask(kVendorMessageSteps);
                if (messageSteps < lastMessages) wentBack.fetch_add(1);
                lastMessages = messageSteps;
                ask(ks::kDesignStateQuery);
                asked.fetch_add(1);
            }
            lastCount.store(last);
        });
    std::thread audio(
        [&]
        {
            // Chords on and off in every block: the voices' events take steps.
            HostEvents events;
            for (uint8_t key = 48; key < 60; ++key)
            {
                events.midi(key - 48, 0x90, key, 100);
                events.midi(40 + key - 48, 0x80, key, 0);
            }
            Buffers in(2, 64), out(2, 64);
            while (!done.load())
            {
                run->events(events.block());
                run->replacing(in.get(), out.get(), 64);
                blocks.fetch_add(1);
            }
        });
    // Each change waits for blocks and questions on both sides of it.
    auto settle = [&]
    {
        const int seenBlocks = blocks.load();
        const int64_t seenAsked = asked.load();
        while (blocks.load() < seenBlocks + 3 || asked.load() < seenAsked + 3)
            std::this_thread::yield();
    };
    CKestruneAppVST& app = run->plugin()->GetApp();
    for (int round = 0; round < 12; ++round)
    {
        if (round % 2 == 0)
        {
            ks::GuiContextLock gui;
            app.RestartCurrentEngine();
        }
        else
        {
            run->suspend();
            run->setRate(round % 4 == 1 ? 48000.0f : 44100.0f);
            run->resume();
        }
        settle();
    }
    done.store(true);
    asking.join();
    audio.join();
    EXPECT_EQ(wentBack.load(), 0) << "a count went back when an engine was replaced";
    EXPECT_GT(lastCount.load(), 0) << "the blocks' events took steps";
    EXPECT_GE(ask(kVendorEventSteps), lastCount.load());
    EXPECT_TRUE(messages.messages().empty());
}
