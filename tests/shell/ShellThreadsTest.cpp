// Instances made from two host threads at once are constructed one at a time, and the shared tick
// serves them while they come and go. A host closes an instance while a call the plug-in made to it
// from another thread waits there: the close returns, saying so, the instance is freed once the call
// has returned, and the tick ends with it; the next instance has it again. A host's call sends what
// waited when its send began, however much the plug-in's side queues while the host answers.
#include "ShellTestSupport.h"

#include "platform/afx/MessageService.h"
#include "platform/sys/GuiContext.h"
#include "platform/sys/LibraryStatic.h"
#include "platform/sys/TickThread.h"
#include "platform/vst2/HostCallQueue.h"
#include "shell/InstanceRegistry.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace shelltest;

TEST(ShellConstructionThreads, InstancesFromTwoThreadsWhileTheTickRuns)
{
    ks::TickThread::instance().setAutomatic(false);
    TempFolder folder;
    const std::vector<uint8_t> design = writeShellDesign({});
    writeBytes(folder.file("a.dat"), design);
    writeBytes(folder.file("b.dat"), design);
    std::atomic<int> made{0};
    std::atomic<bool> done{false};
    auto host = [&](const std::string& name) {
        for (int i = 0; i < 4; ++i)
        {
            AEffect* effect = ks::createPluginInstance(testHost, folder.file(name + ".so"));
            if (!effect) continue;
            ++made;
            delete pluginOf(effect);
        }
    };
    std::thread ticker([&] {
        while (!done.load())
            ks::TickThread::instance().pump();
    });
    std::thread a(host, "a");
    std::thread b(host, "b");
    a.join();
    b.join();
    done = true;
    ticker.join();
    EXPECT_EQ(made.load(), 8);
    EXPECT_FALSE(ks::constructionLockTaken());
    EXPECT_EQ(InstanceRegistry::Get().Count(), 0u);
}

namespace
{
/// A host whose answer to a display update that comes on another thread than its own waits until the
/// test lets it go (its GUI thread busy, its lock taken).
struct ShellWaitingHost
{
    std::mutex mutex;
    std::condition_variable changed;
    std::thread::id ownThread;
    std::thread::id waitedOn;
    int updates = 0;
    bool waiting = false;
    bool letGo = false;
};
ShellWaitingHost* shellWaitingHost = nullptr;

intptr_t shellWaitingHostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    if (opcode == audioMasterVersion) return 2400;
    if (opcode != audioMasterUpdateDisplay) return 0;
    ShellWaitingHost& host = *shellWaitingHost;
    std::unique_lock<std::mutex> lock(host.mutex);
    ++host.updates;
    if (std::this_thread::get_id() == host.ownThread) return 1;
    host.waitedOn = std::this_thread::get_id();
    host.waiting = true;
    host.changed.notify_all();
    host.changed.wait(lock, [&] { return host.letGo; });
    return 1;
}
} // namespace

TEST(ShellHostCallThreads, AnInstanceClosedWhileItsCallWaitsInTheHostIsFreedOnceItReturnsAndTheTickEndsWithIt)
{
    // The plug-in's own side asks for a display update. A quiet host gets it from that side's thread;
    // one that has just idled the editor gets it from the plug-in's tick once it has been quiet a while.
    // Either thread then waits in the host's answer.
    ks::TickThread::instance().setAutomatic(true);
    TempFolder folder;
    writeBytes(folder.file("waiting.dat"), writeShellDesign({}));
    for (const bool idled : {false, true})
    {
        SCOPED_TRACE(idled ? "sent by the tick" : "sent by the side's thread");
        ShellWaitingHost host;
        host.ownThread = std::this_thread::get_id();
        shellWaitingHost = &host;
        AEffect* effect = ks::createPluginInstance(shellWaitingHostCallback, folder.file("waiting.so"));
        ASSERT_NE(effect, nullptr);
        auto* plugin = pluginOf(effect);
        EXPECT_TRUE(ks::TickThread::instance().isRunning());
        if (idled) effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0);
        std::thread side(
            [plugin]
            {
                ks::GuiContextLock gui;
                plugin->CallHost(audioMasterUpdateDisplay, 0, 0, nullptr, 0);
            });
        {
            std::unique_lock<std::mutex> lock(host.mutex);
            ASSERT_TRUE(host.changed.wait_for(lock, ks::test::kEventDeadline, [&] { return host.waiting; }));
        }
        // The host's close returns while the call still waits, and says so: the instance lives on, and
        // the tick with it.
        testing::internal::CaptureStderr();
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("a call it made to the host on another thread had not returned; the instance is "
                            "freed once that call returns"),
                  std::string::npos)
            << said;
        EXPECT_TRUE(ks::LibraryUse::any());
        EXPECT_TRUE(ks::TickThread::instance().isRunning());
        {
            std::lock_guard<std::mutex> lock(host.mutex);
            host.letGo = true;
        }
        host.changed.notify_all();
        EXPECT_EQ(host.waitedOn == side.get_id(), !idled);
        side.join();
        EXPECT_TRUE(ks::test::eventually([] { return !ks::LibraryUse::any(); }));
        EXPECT_TRUE(ks::test::eventually([] { return !ks::TickThread::instance().isRunning(); }));
        EXPECT_EQ(host.updates, 1);
        shellWaitingHost = nullptr;
    }
    // The next instance has the tick again, and takes it with it.
    AEffect* next = ks::createPluginInstance(testHost, folder.file("waiting.so"));
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(ks::TickThread::instance().isRunning());
    next->dispatcher(next, effClose, 0, 0, nullptr, 0);
    EXPECT_FALSE(ks::LibraryUse::any());
    EXPECT_FALSE(ks::TickThread::instance().isRunning());
    ks::TickThread::instance().setAutomatic(false);
}

namespace
{
/// A host that keeps one lock per instance and notes, for each display update an instance asks for,
/// whether it came inside the host's call into another instance.
struct ShellInstanceLocksHost
{
    std::recursive_mutex locks[2];
    AEffect* effects[2] = {nullptr, nullptr};
    std::atomic<int> updates[2] = {0, 0};
    std::atomic<int> crossed{0};
};
ShellInstanceLocksHost* shellInstanceLocksHost = nullptr;
/// The instance the host's call on this thread is into (-1: none).
thread_local int shellHostCallInto = -1;

intptr_t shellInstanceLocksCallback(AEffect* effect, int32_t opcode, int32_t, intptr_t, void*, float)
{
    if (opcode == audioMasterVersion) return 2400;
    ShellInstanceLocksHost& host = *shellInstanceLocksHost;
    const int which = effect == host.effects[0] ? 0 : effect == host.effects[1] ? 1 : -1;
    if (which < 0 || opcode != audioMasterUpdateDisplay) return 0;
    if (shellHostCallInto >= 0 && shellHostCallInto != which) host.crossed.fetch_add(1);
    const std::lock_guard<std::recursive_mutex> lock(host.locks[which]);
    host.updates[which].fetch_add(1);
    return 1;
}

/// The host's call into instance `which`, under its lock.
void shellInstanceLocksCall(int which, int32_t opcode)
{
    ShellInstanceLocksHost& host = *shellInstanceLocksHost;
    const std::lock_guard<std::recursive_mutex> lock(host.locks[which]);
    shellHostCallInto = which;
    host.effects[which]->dispatcher(host.effects[which], opcode, 0, 0, nullptr, 0);
    shellHostCallInto = -1;
}
} // namespace

TEST(ShellHostCallThreads, AnInstancesCallsGoOutInsideCallsIntoItOrFromThePlugInsOwnThreadsOnly)
{
    // Two instances of one library; the plug-in's side asks for a display update of each again and
    // again, while the host's GUI thread idles the first only and another thread of the host calls the
    // second now and then. The first's updates come inside the idle calls; the second's from the
    // plug-in's tick (the host's GUI thread never calls it) or inside the other thread's calls into it;
    // none inside a call into the other instance.
    ks::TickThread::instance().setAutomatic(true);
    TempFolder folder;
    writeBytes(folder.file("twice.dat"), writeShellDesign({}));
    ShellInstanceLocksHost host;
    shellInstanceLocksHost = &host;
    for (AEffect*& effect : host.effects)
    {
        effect = ks::createPluginInstance(shellInstanceLocksCallback, folder.file("twice.so"));
        ASSERT_NE(effect, nullptr);
    }
    std::atomic<bool> done{false};
    std::thread side(
        [&]
        {
            while (!done.load())
            {
                {
                    ks::GuiContextLock gui;
                    for (AEffect* effect : host.effects)
                        pluginOf(effect)->CallHost(audioMasterUpdateDisplay, 0, 0, nullptr, 0);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    std::thread other(
        [&]
        {
            while (!done.load())
            {
                shellInstanceLocksCall(1, effGetProgram);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
    EXPECT_TRUE(ks::test::eventually(
        [&]
        {
            shellInstanceLocksCall(0, effEditIdle);
            return host.updates[0].load() >= 20 && host.updates[1].load() >= 20;
        }));
    done = true;
    side.join();
    other.join();
    EXPECT_EQ(host.crossed.load(), 0);
    for (AEffect* effect : host.effects)
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0);
    shellInstanceLocksHost = nullptr;
    EXPECT_TRUE(ks::test::eventually([] { return !ks::TickThread::instance().isRunning(); }));
    ks::TickThread::instance().setAutomatic(false);
}

namespace
{
/// A host whose answer to an automate inside its idle call comes only once the plug-in's own side has
/// queued one more (a host answering in a tick while a knob moves every tick).
struct ShellBusyHost
{
    std::mutex mutex;
    std::condition_variable changed;
    std::thread::id ownThread;
    int heard = 0;
    bool wanted = false; // the host waits for the side to queue one more
    bool quick = false;  // the host answers at once (its close)
};
ShellBusyHost* shellBusyHost = nullptr;
/// Automates heard inside one idle call that stand for a call that never returns.
constexpr int kShellBusyBound = 50;

intptr_t shellBusyHostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    if (opcode == audioMasterVersion) return 2400;
    if (opcode != audioMasterAutomate) return 0;
    ShellBusyHost& host = *shellBusyHost;
    std::unique_lock<std::mutex> lock(host.mutex);
    if (host.quick || std::this_thread::get_id() != host.ownThread || ++host.heard >= kShellBusyBound)
        return 0;
    host.wanted = true;
    host.changed.notify_all();
    host.changed.wait(lock, [&] { return !host.wanted; });
    return 0;
}
} // namespace

TEST(ShellHostCallThreads, AHostCallSendsWhatWaitedWhenItsSendBeganWhileThePlugInsSideQueuesMore)
{
    // The plug-in's side (another thread, the GUI context held, sending nothing itself) queues an
    // automate; the host idles the instance and, for each automate it hears, waits until the side has
    // queued another. Each idle call comes back having sent the one that waited when it began; the one
    // queued meanwhile goes out in the next.
    ks::TickThread::instance().setAutomatic(false);
    TempFolder folder;
    writeBytes(folder.file("busy.dat"), writeShellDesign({}));
    ShellBusyHost host;
    host.ownThread = std::this_thread::get_id();
    shellBusyHost = &host;
    AEffect* effect = ks::createPluginInstance(shellBusyHostCallback, folder.file("busy.so"));
    ASSERT_NE(effect, nullptr);
    auto* plugin = pluginOf(effect);
    std::atomic<bool> done{false};
    std::atomic<int> queued{0};
    std::thread side(
        [&]
        {
            const ks::HostCallQueue::HoldBack holdBack;
            auto queueOne = [&]
            {
                ks::GuiContextLock gui;
                plugin->CallHost(audioMasterAutomate, 0, 0, nullptr, float(queued.fetch_add(1)) / 100.0f);
            };
            queueOne();
            std::unique_lock<std::mutex> lock(host.mutex);
            while (!done.load())
            {
                host.changed.wait(lock, [&] { return host.wanted || done.load(); });
                if (!host.wanted) break;
                lock.unlock();
                queueOne();
                lock.lock();
                host.wanted = false;
                host.changed.notify_all();
            }
        });
    ASSERT_TRUE(ks::test::eventually([&] { return queued.load() == 1; }));
    for (int idle = 1; idle <= 3; ++idle)
    {
        effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0);
        std::lock_guard<std::mutex> lock(host.mutex);
        EXPECT_EQ(host.heard, idle);
    }
    {
        std::lock_guard<std::mutex> lock(host.mutex);
        done.store(true);
        host.quick = true;
    }
    host.changed.notify_all();
    side.join();
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0);
    shellBusyHost = nullptr;
}
