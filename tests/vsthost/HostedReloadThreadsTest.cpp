// What a hosted plug-in module holds is read by other plug-ins of this system in the process, on
// their own threads, while this one's GUI side reloads: how many hold a build of a library that has
// been replaced since they loaded it.

#include "HostedPluginKit.h"

#include "support/ToolRun.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace
{
using namespace vsthosttest;

TEST(HostedReloadThreads, ModulesHoldingAReplacedBuildAreCountedWhileTheGuiSideReloads)
{
    ks::test::TempFolder folder;
    const std::string path = folder.file("counted.so");
    std::filesystem::copy_file(kPlugin, path);
    Loaded loaded = loadModuleHosting(path);
    Ctl_VST_Plugin* m = loaded.module();
    ASSERT_TRUE(m->IsPluginLoaded());

    std::atomic<bool> done{false};
    std::atomic<int> wrongAnswers{0};
    std::thread asker(
        [&]
        {
            while (!done.load())
            {
                const int32_t n = Ctl_VST_Plugin::HoldersOfReplacedLibrary(path);
                if (n != 0 && n != 1) wrongAnswers.fetch_add(1);
            }
        });
    ks::GuiContextLock gui;
    for (int round = 0; round < 10; ++round)
    {
        EXPECT_EQ(Ctl_VST_Plugin::HoldersOfReplacedLibrary(path), 0);
        // The same build again under a new file: what the module holds is no longer what is there.
        std::filesystem::copy_file(kPlugin, path + ".new");
        std::filesystem::last_write_time(path + ".new", std::filesystem::last_write_time(path) +
                                                            std::chrono::seconds(round + 1));
        std::filesystem::rename(path + ".new", path);
        EXPECT_EQ(Ctl_VST_Plugin::HoldersOfReplacedLibrary(path), 1);
        ASSERT_TRUE(m->ReloadIfPluginFileChanged());
        ASSERT_TRUE(m->IsPluginLoaded());
    }
    EXPECT_EQ(Ctl_VST_Plugin::HoldersOfReplacedLibrary(path), 0);
    done = true;
    asker.join();
    EXPECT_EQ(wrongAnswers.load(), 0);
}
} // namespace
