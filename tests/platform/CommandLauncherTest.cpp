// The command launcher: words of a command line without a shell, posts that do not fit are dropped
// and counted, failures reported once, real programs started in the given folder and reaped.

#include "platform/sys/CommandLauncher.h"
#include "platform/afx/MessageService.h"
#include "support/AllocationCounter.h"
#include "support/StubPrograms.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <future>
#include <mutex>

namespace ks
{
namespace
{
using Words = std::vector<std::string>;

TEST(CommandLine, BlanksSeparateWordsAndDoubleQuotesGroup)
{
    struct Case
    {
        const char* name;
        const char* line;
        Words words;
    } cases[] = {
        {"plain words", "prog a b", {"prog", "a", "b"}},
        {"runs of blanks and tabs", "  prog\t a   b  ", {"prog", "a", "b"}},
        {"quotes group blanks", "\"my prog\" \"a b\"", {"my prog", "a b"}},
        {"quotes inside a word", "a\"b c\"d", {"ab cd"}},
        {"an empty quoted word", "prog \"\" x", {"prog", "", "x"}},
        {"an open quote runs to the end", "prog \"a b", {"prog", "a b"}},
        {"nothing is special but blanks and quotes",
         "prog > out | x; $HOME * `id` \\\"",
         {"prog", ">", "out", "|", "x;", "$HOME", "*", "`id`", "\\"}},
        {"blank", " \t ", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases)
    {
        // Names the table row in a failure, as the comparison below is the same for every case.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitCommandLine(c.line), c.words);
    }
}

/// Spawns that only record, optionally held until released.
struct SpawnRecorder
{
    // Guards calls, which the launcher's thread appends to while the test's thread may read it.
    std::mutex mutex;
    std::vector<Words> calls;
    // Set when the first call is held. A promise can be set once only, which is why just the first
    // call does so.
    std::promise<void> entered;
    // Must be given a valid future before the first spawn whenever holdFirst is set, because the
    // held call waits on it.
    std::shared_future<void> release;
    bool holdFirst = false;

    // The returned function keeps a pointer to this recorder, so the recorder must outlive the
    // launcher; the tests declare it first for that reason.
    CommandLauncher::SpawnFunction spawn()
    {
        return [this](const Words& argv, const std::string&, std::string& error) -> pid_t
        {
            bool first = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                calls.push_back(argv);
                // Decided under the lock, but acted on after it is released: a held call must not
                // keep the mutex while it waits.
                first = calls.size() == 1;
            }
            if (first && holdFirst)
            {
                entered.set_value();
                release.wait();
            }
            // A program word of "bad" plays the failing spawn: the reason goes into error and -1
            // comes back. Other words return 0, which counts as started though no child exists.
            // argv must have at least one word here.
            if (argv[0] == "bad")
            {
                error = "no such program";
                return -1;
            }
            return 0;
        };
    }
};

TEST(CommandLauncher, PostsThatDoNotFitAreDroppedCountedAndReportedOnce)
{
    MessageCapture messages;
    std::promise<void> go;
    SpawnRecorder rec;
    // Both fields are set before the launcher exists, so its thread can't see them half prepared.
    rec.holdFirst = true;
    rec.release = go.get_future().share();
    CommandLauncher launcher("/plugins", rec.spawn());

    ASSERT_TRUE(launcher.Post(u"c 0"));
    rec.entered.get_future().wait(); // the thread holds the first command; every slot is free
    // The second word is the single character '0' + i, not a decimal number: 3 gives "3", 10 would
    // give ":". The expected words below are built the same way, so the two must change together.
    for (int i = 1; i <= CommandLauncher::kSlotCount; ++i)
        EXPECT_TRUE(launcher.Post(u"c " + std::u16string(1, char16_t(u'0' + i)))) << i;
    EXPECT_FALSE(launcher.Post(u"c full")) << "every slot taken";
    const std::u16string longest(size_t(CommandLauncher::kMaxCommandLength), u'x');
    EXPECT_FALSE(launcher.Post(longest + u"x")) << "longer than a slot";
    // The held spawn has to be released before waiting for idle, or the wait would never end.
    go.set_value();
    launcher.WaitUntilIdle();
    EXPECT_TRUE(launcher.Post(longest)) << "as long as a slot";
    launcher.WaitUntilIdle();

    // Two drops: the post that found every slot taken and the one a character too long. Started
    // adds up the held command, kSlotCount queued ones and the longest line, hence kSlotCount + 2.
    EXPECT_EQ(launcher.Dropped(), 2u);
    EXPECT_EQ(launcher.Started(), uint64_t(CommandLauncher::kSlotCount + 2));
    std::lock_guard<std::mutex> lock(rec.mutex);
    ASSERT_EQ(rec.calls.size(), size_t(CommandLauncher::kSlotCount + 2));
    for (int i = 0; i <= CommandLauncher::kSlotCount; ++i)
        EXPECT_EQ(rec.calls[size_t(i)], (Words{"c", std::string(1, char('0' + i))})) << "in the order posted";
    EXPECT_EQ(rec.calls.back(), Words{std::string(size_t(CommandLauncher::kMaxCommandLength), 'x')});
    // Two posts were dropped, yet one message was shown.
    ASSERT_EQ(messages.count(), 1u);
    EXPECT_NE(messages.messages()[0].text.Find(u"not started"), -1);
}

TEST(CommandLauncher, FailuresAreCountedAndTheFirstReported)
{
    MessageCapture messages;
    SpawnRecorder rec;
    CommandLauncher launcher("/plugins", rec.spawn());
    launcher.Post(u"bad one");
    // Blanks split into no words, so this line must be skipped before the spawn function, which
    // reads argv[0]. It counts neither as started nor as failed.
    launcher.Post(u"   ");
    launcher.Post(u"bad two");
    launcher.Post(u"good");
    launcher.WaitUntilIdle();
    EXPECT_EQ(launcher.Failed(), 2u);
    EXPECT_EQ(launcher.Started(), 1u) << "a blank line starts nothing";
    ASSERT_EQ(messages.count(), 1u);
    // The message quotes the program word alone, not the whole line "bad one", followed by the
    // reason the spawn gave. "bad two" adds to the count but shows nothing.
    EXPECT_EQ(messages.messages()[0].text, CString(u"Can't start the command \"bad\": no such program"));
}

TEST(CommandLauncher, PostAllocatesNothing)
{
    if (!test::AllocationScope::countingAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    SpawnRecorder rec;
    CommandLauncher launcher("/plugins", rec.spawn());
    // Built before counting starts, so that the string's own storage is not charged to Post.
    const std::u16string line = u"prog \"some argument\"";
    {
        test::AllocationScope scope;
        for (int i = 0; i < 4; ++i)
            launcher.Post(line);
        EXPECT_EQ(scope.allocations(), 0u);
    }
    launcher.WaitUntilIdle();
}

TEST(CommandLauncher, StartsRealProgramsAndReapsThem)
{
    // With no spawn function passed, this launcher starts real processes.
    CommandLauncher launcher("/");
    std::string error;
    ASSERT_TRUE(launcher.Start({"true"}, &error)) << error;
    const pid_t child = launcher.LastChild();
    // Checked before waitpid uses it: 0 or -1 there would mean a group of children or any child,
    // not this one.
    ASSERT_GT(child, 0);
    EXPECT_TRUE(launcher.WaitForChildren(10000));
    // Cleared so that ECHILD below can only come from this waitpid. A child not yet reaped would
    // give its pid, and one still running 0.
    errno = 0;
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1) << "already reaped";
    EXPECT_EQ(errno, ECHILD);

    struct Case
    {
        const char* name;
        Words argv;
        std::string folder;
    } failures[] = {
        {"no such program", {"/nonexistent/program"}, "/"},
        {"no such program on the path", {"ks-no-such-program-anywhere"}, "/"},
        {"no such working folder", {"true"}, "/nonexistent/folder"},
        {"no words", {}, "/"},
    };
    for (const Case& c : failures)
    {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_EQ(spawnProcess(c.argv, c.folder, why), -1);
        EXPECT_FALSE(why.empty());
    }
    EXPECT_FALSE(launcher.Start({"/nonexistent/program"}, &error));
    // The table above called spawnProcess directly, past the launcher's counters, so just the one
    // failed Start counts.
    EXPECT_EQ(launcher.Failed(), 1u);
}

// A bare program name is looked up in the absolute PATH entries only, and the program found is the one
// started: "." would mean the host's working folder while looking and the child's after it moved.
TEST(CommandLauncher, RelativePathEntriesAreSkippedAndTheProgramFoundIsStarted)
{
    test::StubPrograms inWorkingFolder({"ks-tool"});
    test::StubPrograms onPath({"ks-tool"});
    std::string error;
    {
        // The relative entry comes first, so a search that honoured it would find the working
        // folder's stub before the right one.
        const test::ScopedPath path(".:" + onPath.folder());
        const pid_t child = spawnProcess({"ks-tool", "x"}, inWorkingFolder.folder(), error);
        ASSERT_GT(child, 0) << error;
        // Waits for the child to end, so that the stub has run before its calls are compared.
        waitpid(child, nullptr, 0);
    }
    EXPECT_EQ(onPath.calls(), (std::vector<Words>{{"ks-tool", "x"}}));
    EXPECT_TRUE(inWorkingFolder.calls().empty());
    {
        // With "." as the sole entry no folder is left to search, so the spawn fails even though
        // the working folder holds a program of that name.
        const test::ScopedPath path(".");
        EXPECT_EQ(spawnProcess({"ks-tool"}, inWorkingFolder.folder(), error), -1);
        EXPECT_NE(error.find("ks-tool was not found in PATH"), std::string::npos) << error;
    }
    EXPECT_TRUE(inWorkingFolder.calls().empty());
}
} // namespace
} // namespace ks
