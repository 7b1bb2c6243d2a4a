// "OS Command": a rising trigger edge hands the command to the launcher, which starts it off the
// audio thread without a shell in the plug-in's folder; one real launch through a design.

#include "ControlDesignKit.h"
#include "ControlTestKit.h"
#include "modules/control/ug_system_command.h"
#include "platform/sys/CommandLauncher.h"
#include "platform/sys/KsResources.h"
#include "platform/sys/Path.h"
#include "support/AllocationCounter.h"
#include "support/ToolRun.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <mutex>

namespace ks::test
{
namespace
{
// Drives the command module's trigger and checks what reaches the launcher. Most tests swap in a
// launcher that records calls instead of starting programs; the module hands it the command on a
// trigger edge, it splits the text into words and calls the recording function off the audio
// thread. A test must therefore wait until the launcher is idle before it reads the calls. The
// last test uses the real launcher and checks the program's output, its open descriptors and its
// end.
const char* const kFolder = "/the/plugin/folder";

std::string currentFolder()
{
    return std::filesystem::current_path().string();
}

/// A launcher whose programs only get recorded: the words, the folder they were given, and the
/// process's working folder at the time.
struct RecordingLauncher
{
    struct Call
    {
        std::vector<std::string> argv;
        std::string folder;
        std::string processFolder;
    };
    // The recording function captures this object's address, so the object must not be copied or
    // moved. It returns process id 0, as no program is started.
    RecordingLauncher()
        : launcher(kFolder,
                   [this](const std::vector<std::string>& argv, const std::string& folder, std::string&)
                   {
                       // The launcher calls this from another thread than the one that reads the
                       // list.
                       std::lock_guard<std::mutex> lock(mutex);
                       calls.push_back({argv, folder, currentFolder()});
                       return pid_t(0);
                   }),
          installed(launcher)
    {
    }
    std::vector<Call> taken()
    {
        // Waits before taking the lock: the recording function needs the same mutex, so waiting
        // with it held could block both sides forever.
        launcher.WaitUntilIdle();
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

    // Declaration order matters here. Members are destroyed in reverse, so the installation goes
    // first, then the launcher, and the mutex and list its function uses go last.
    std::mutex mutex;
    std::vector<Call> calls;
    CommandLauncher launcher;
    ScopedCommandLauncher installed;
};

ug_system_command* addCommand(TestEngine& e, const CString& text)
{
    auto* m = e.add<ug_system_command>();
    m->plugs[ug_system_command::PN_COMMAND]->SetValueFromText(text);
    return m;
}

// The trigger has two levels: it fires above the upper one and can fire again only after falling
// to the lower one. In the hovering case 0.25 does not re-arm it, but 0.1 does, giving launches at
// 10 and 50.
TEST(OsCommand, EachRisingEdgeLaunchesTheCommandOnce)
{
    struct Case
    {
        const char* name;
        Script trigger;
        size_t launches;
    } cases[] = {
        {"a trigger rising twice launches twice", pulses({10, 100}), 2},
        {"a trigger held high launches once", {{0, 0.0f}, {10, 0.5f}}, 1},
        {"high from the start launches at once", {{0, 0.5f}}, 1},
        {"hovering between the levels launches nothing more",
         {{0, 0.0f}, {10, 0.5f}, {20, 0.25f}, {30, 0.5f}, {40, 0.1f}, {50, 0.5f}},
         2},
        {"a NaN switches nothing and the scan goes on", {{0, 0.0f}, {10, kNaN}, {kSubBlock + 3, 0.5f}}, 1},
        {"3.333 V is not above the level", {{0, 0.0f}, {10, 0.33333334f}}, 0},
    };
    const std::string before = currentFolder();
    for (const Case& c : cases)
        for (bool streaming : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (streaming ? ", streaming" : ", static"));
            // Declared before the engine, so it outlives the module that uses it.
            RecordingLauncher rec;
            TestEngine e(kSubBlock);
            // Quotes group words and are removed; characters a shell would act on must arrive
            // unchanged, so "$HOME;ls" stays one word.
            auto* m = addCommand(e, u"notify-send \"two words\" > $HOME;ls");
            scripted(e, m, ug_system_command::PN_TRIGGER, streaming ? streamingForm(c.trigger) : c.trigger);
            ASSERT_TRUE(e.start());
            e.run(8 * kSubBlock);
            const std::vector<RecordingLauncher::Call> calls = rec.taken();
            ASSERT_EQ(calls.size(), c.launches);
            for (const RecordingLauncher::Call& call : calls)
            {
                // No shell: the redirection, the variable and the separator are plain words.
                EXPECT_EQ(call.argv, (std::vector<std::string>{"notify-send", "two words", ">", "$HOME;ls"}));
                EXPECT_EQ(call.folder, kFolder);
                EXPECT_EQ(call.processFolder, before) << "the process's working folder never changes";
            }
            EXPECT_EQ(e.inRunList(m), streaming) << "a static trigger lets it sleep";
        }
    EXPECT_EQ(currentFolder(), before);
}

TEST(OsCommand, LaunchesWithoutAllocatingOnTheAudioThread)
{
    if (!AllocationScope::countingAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    RecordingLauncher rec;
    TestEngine e(kSubBlock);
    auto* m = addCommand(e, u"true");
    // Rises every 200 samples, starting at sample 0.
    e.feed(m, ug_system_command::PN_TRIGGER, [](SampleTime t) { return t % 200 < 100 ? 0.5f : 0.0f; });
    ASSERT_TRUE(e.start());
    // The first block, with the edge at sample 0, runs before counting starts, which keeps
    // start-up work out of the count.
    e.run(kSubBlock);
    {
        AllocationScope scope;
        e.run(1000);
        EXPECT_EQ(scope.allocations(), 0u) << "first size " << scope.firstSize();
    }
    // The counted run covers the edges at 200, 400, 600, 800 and 1000. Edges may come faster than
    // launches finish, so a dropped command counts as well as a recorded one.
    EXPECT_GE(rec.taken().size() + rec.launcher.Dropped(), 5u);
}

TEST(OsCommand, ARealLaunchWritesItsMarkerInThePluginFolderAndIsReaped)
{
    const std::string pluginFolder = parentFolder(thisLibraryPath());
    // The process id keeps test processes running at the same time from sharing a marker.
    const std::string marker = "ks-command-marker-" + std::to_string(getpid());
    const std::string markerPath = joinPath(pluginFolder, marker);
    // A marker left by an earlier run with the same process id would otherwise pass for this
    // one's.
    std::filesystem::remove(markerPath);
    // A descriptor the test holds open without close-on-exec: the program must not get it.
    const int held = open("/dev/null", O_RDONLY);
    ASSERT_GE(held, 0);

    DesignBuilder b;
    MainContainer main(b);
    N* trigger =
        main.add(b, ScriptedSource::kModuleId, u"Trigger", {{u"Script", u"0:0 40:0.5"}}).plug(u"Out");
    const CString command =
        u"\"" + CString(KS_COMMAND_MARKER_PATH) + u"\" " + CString(marker) + u" \"two words\" > $HOME";
    CatalogueModule os = main.add(b, "OS Command", u"OS Command", {{u"Command", command}});
    main.wire(b, trigger, os.plug(u"Trigger in"));
    IoPair out = ioPair(b, main.containerSpare, main.ioSpare, u"Out", 5, 1);
    main.wire(b, trigger, out.inner);
    const std::string before = currentFolder();
    {
        // The engine is gone at the end of this block, before the wait below, so the launch has to
        // complete without it.
        ExampleEngine engine(main.write(b, {out.outer}, {out.inner}), 44100.0f, kSubBlock);
        ASSERT_TRUE(engine.ok()) << engine.error();
        engine.run(4 * kSubBlock);
    }
    CommandLauncher& launcher = commandLauncher();
    EXPECT_EQ(launcher.WorkingFolder(), pluginFolder);
    // The queue has to be empty first, so that the wait for children covers the program this test
    // started.
    launcher.WaitUntilIdle();
    ASSERT_TRUE(launcher.WaitForChildren(10000)) << "the program has not ended";
    // Closed only after the program has ended; closed earlier, it might not have been open at the
    // launch and the descriptor check would prove nothing.
    close(held);

    // One line per argument, unexpanded, then the descriptors the program found open: just the
    // three standard ones.
    EXPECT_EQ(readText(markerPath), "two words\n>\n$HOME\nfds: 0 1 2\n");
    const pid_t child = launcher.LastChild();
    ASSERT_GT(child, 0);
    errno = 0;
    // waitpid would return the process id for a zombie and 0 for a running child; -1 with ECHILD
    // means no such child is left to collect.
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1) << "reaped, not left a zombie";
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(currentFolder(), before);
    std::filesystem::remove(markerPath);
}
} // namespace
} // namespace ks::test
