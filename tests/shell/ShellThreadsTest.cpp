// Instances made from two host threads at once are constructed one at a time, and the shared tick
// serves them while they come and go.
#include "ShellTestSupport.h"

#include "platform/afx/MessageService.h"
#include "platform/sys/TickThread.h"
#include "shell/InstanceRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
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
            delete static_cast<KsVst*>(static_cast<AudioEffect*>(effect->object));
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
