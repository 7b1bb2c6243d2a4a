// Processing on its own thread while the GUI side suspends, resumes and rebuilds the engine: a
// block in progress is waited for, and every block sees either a whole engine or none.
#include "EngineRunSupport.h"

#include "engine/KsAudioMaster.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/GuiContext.h"
#include "platform/sys/TickThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

using namespace shelltest;

namespace
{
/// A pass-through instance resumed at 44100 Hz in blocks of 64.
class EngineRunThreads : public EngineRunFixture
{
protected:
    // A fatal failure here makes gtest skip the test body, so the tests can use `run` without
    // checking it again.
    void SetUp() override
    {
        EngineRunFixture::SetUp();
        run.emplace(folder, writePassThroughDesign(), 44100.0f, 64);
        ASSERT_NE(run->effect(), nullptr);
        run->resume();
    }
    /// Starts a block with a note on an audio thread of its own and returns once the block is inside
    /// the host's event callback, where `whileInside` runs.
    std::thread startHeldBlock(std::function<void()> whileInside)
    {
        // Installed before the thread starts and called on the audio thread from within the block.
        // The flag is stored before `whileInside` runs, because that callback may hold the block
        // until the test thread acts.
        host.onEvents = [this, whileInside]
        {
            blockInside.store(true);
            whileInside();
        };
        std::thread audio(
            [this]
            {
                // The events must outlive the process call, so they are locals of the thread. The
                // note is what makes the block reach the host's callback.
                HostEvents events;
                events.midi(3, 0x90, 60, 100);
                run->events(events.block());
                Buffers in(2, 64), out(2, 64);
                run->replacing(in.get(), out.get(), 64);
            });
        while (!blockInside.load())
            std::this_thread::yield();
        // The caller must join the thread before the locals captured by `whileInside` go out of
        // scope.
        return audio;
    }
    // Written by the audio thread and polled by the test thread. It is not reset, so each test can
    // wait for one held block.
    std::atomic<bool> blockInside{false};
    std::optional<RunningInstance> run;
};
} // namespace

TEST_F(EngineRunThreads, SuspendWaitsForTheBlockInProgress)
{
    std::atomic<bool> suspendReturned{false};
    std::atomic<bool> returnedWhileInside{false};
    KsVst* plugin = run->plugin();
    // The block is held until suspend has begun.
    std::thread audio = startHeldBlock(
        [&]
        {
            while (plugin->IsRunning())
                std::this_thread::yield();
            // Sampled while the block is still inside the callback: true here would mean suspend
            // came back without waiting for it.
            returnedWhileInside.store(suspendReturned.load());
        });
    run->suspend();
    suspendReturned.store(true);
    audio.join();
    EXPECT_FALSE(returnedWhileInside.load());
    EXPECT_FALSE(plugin->IsInBlock());
    // A wait that gave up would have left a timeout message.
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(EngineRunThreads, EngineChangesWhileBlocksRunSeeAWholeEngineOrNone)
{
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        Buffers in(2, 64), out(2, 64);
        int64_t n = 0;
        while (!done.load())
        {
            // The ramp runs on from block to block through `n`, so output left over from an
            // earlier block does not match.
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t s = 0; s < 64; ++s)
                    in.data[size_t(c)][size_t(s)] = rampSample(c, n + s);
            // The fill value marks samples the plug-in did not write, which tells a paused block
            // from a silent one.
            out.fill(9.0f);
            run->replacing(in.get(), out.get(), 64);
            // Passed through, left alone (paused) or silent (no engine): never half of one.
            const float first = out.data[0][0];
            // The first sample decides whether 9 or 0 is accepted for the rest. A block that opens
            // with the ramp and then drops to 0 is counted wrong wherever the ramp itself is not
            // 0.
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t s = 0; s < 64; ++s)
                {
                    const float v = out.data[size_t(c)][size_t(s)];
                    const bool ok = (first == 9.0f && v == 9.0f) || (first == 0.0f && v == 0.0f) ||
                                    v == rampSample(c, n + s);
                    if (!ok) wrong.fetch_add(1);
                }
            n += 64;
            // Counted after the check, so a block the test thread waits for has already been
            // compared.
            blocks.fetch_add(1);
        }
    });
    CKestruneAppVST& app = run->plugin()->GetApp();
    // Twelve rounds take each of the four changes three times.
    for (int round = 0; round < 12; ++round)
    {
        switch (round % 4)
        {
        case 0:
        {
            ks::GuiContextLock gui;
            app.RestartCurrentEngine();
            break;
        }
        case 1:
            run->suspend();
            // Rounds 1, 5 and 9 come here and ask for 48000, 44100 and 48000, so each differs from
            // the rate before it.
            run->setRate(round % 8 == 1 ? 48000.0f : 44100.0f);
            run->resume();
            break;
        case 2:
        {
            ks::GuiContextLock gui;
            // Toggled twice, so that the round ends in the state it started from.
            app.ToggleEngine();
            app.ToggleEngine();
            break;
        }
        default:
            run->resume();
            break;
        }
        // Two more blocks, because the first may have begun before the change was complete. With
        // 10 seen, block 11 may overlap it, but block 12 starts afterwards.
        const int seen = blocks.load();
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
    }
    done.store(true);
    audio.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(EngineRunThreads, ResumeThatTimesOutNeverRebuildsUnderARunningBlock)
{
    KsVst* plugin = run->plugin();
    KsAudioMaster* engine = plugin->GetApp().GetEngine();
    // Asserted before the thread exists: returning from the test with an unjoined std::thread
    // would terminate the program.
    ASSERT_NE(engine, nullptr);
    // Few tries, so that resume and suspend give up while the block is still held.
    plugin->SetBlockWaitTries(2);
    std::atomic<bool> release{false};
    std::thread audio = startHeldBlock(
        [&]
        {
            while (!release.load())
                std::this_thread::yield();
        });
    // The new rate is what calls for a rebuild; the held block must keep the old engine until it
    // has finished.
    run->setRate(48000.0f);
    run->resume();
    EXPECT_EQ(plugin->GetApp().GetEngine(), engine) << "not torn down while the block runs";
    EXPECT_FALSE(plugin->IsRunning());
    // The block is still held, so this call times out too and leaves the second message.
    run->suspend();
    release.store(true);
    audio.join();
    ASSERT_EQ(messages.count(), 2u);
    EXPECT_EQ(messages.messages()[0].text, u"Timeout during resume()");
    EXPECT_EQ(messages.messages()[1].text, u"Timeout during suspend()");
    // With the block finished, the same call succeeds. The rate is not set again: the 48000 from
    // before the timeout still applies.
    run->resume();
    ASSERT_NE(plugin->GetApp().GetEngine(), nullptr);
    EXPECT_EQ(plugin->GetApp().GetEngine()->SampleRate(), 48000.0f) << "the next resume rebuilds";
    EXPECT_TRUE(plugin->IsRunning());
}
