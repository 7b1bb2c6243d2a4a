/*
 * Runs programs as children of this process and reaps them. A posted line goes into one of a fixed
 * set of slots and gets a sequence number; the launcher's thread, woken by a semaphore, takes the
 * slots in number order, cuts each line into words and passes them to the spawn function. Start
 * calls that function on its caller's thread and shares the counters and the child list with the
 * launcher's thread. The list is guarded by a mutex whose condition variable wakes the waiting
 * calls when a post is handled or a child is reaped.
 */
#include "platform/sys/CommandLauncher.h"

#include "platform/afx/CString.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/KsResources.h"
#include "platform/sys/Path.h"
#include "platform/sys/ShellExecute.h"

#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

extern char** environ;

namespace ks
{
// Quotes toggle a mode and do not end a word, so a "b c"d gives two words: a and b cd. A quote
// left open runs to the end of the line.
std::vector<std::string> splitCommandLine(std::string_view line)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : line)
    {
        if (c == '"')
        {
            quoted = !quoted;
            inWord = true; // "" is an empty word
            continue;
        }
        if (!quoted && (c == ' ' || c == '\t'))
        {
            if (inWord) words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is emptied before the next word.
            word.clear();
            inWord = false;
            continue;
        }
        word += c;
        inWord = true;
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

pid_t spawnProcess(const std::vector<std::string>& argv, const std::string& workingFolder, std::string& error)
{
    if (argv.empty() || argv[0].empty())
    {
        error = "no program named";
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);

    // The host's descriptors (its files, sockets, pipes to its own parent) stay with the host.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The actions run in the order added: streams 0 to 2 are replaced first, then everything from
    // 3 up is closed.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Only the child moves: the working folder of the host's process is the host's.
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());

    // A host may block or ignore signals (SIGPIPE, say); the program gets the defaults.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    // The action of these two signals cannot be changed, so they stay out of the set to reset.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The pointers borrow the strings of argv, which outlive the spawn call; the extra place is
    // for the null that ends the array.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // A bare name is looked up here, in the absolute PATH entries only, and the program found is the
    // one started: a relative entry would mean another folder once the child has moved.
    std::string program = argv[0];
    if (program.find('/') == std::string::npos)
    {
        // Only the path to execute changes: the child still sees argv[0] as it was given.
        program = FindProgramInPath(argv[0]);
        if (program.empty())
        {
            posix_spawnattr_destroy(&attributes);
            posix_spawn_file_actions_destroy(&actions);
            error = argv[0] + " was not found in PATH";
            return -1;
        }
    }
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0)
    {
        error = std::strerror(rc);
        return -1;
    }
    return pid;
}

namespace
{
// A slot goes from kFree to kWriting (claimed by a poster), to kReady (text complete), and back to
// kFree once the thread has copied the text out.
enum SlotState : int
{
    kFree,
    kWriting,
    kReady,
};

struct Slot
{
    std::atomic<int> state{kFree};
    // Written by the poster while it holds the slot (kWriting), read by the thread once it is ready.
    uint64_t sequence = 0;
    // The text has no terminator; length alone says how many units of it belong to the current
    // post.
    int length = 0;
    std::array<char16_t, CommandLauncher::kMaxCommandLength> text{};
};

// The end of a child does not post the semaphore, so while children are left the thread wakes at
// this interval to look for it.
constexpr auto kReapInterval = std::chrono::milliseconds(50);

std::atomic<CommandLauncher*> installedLauncher{nullptr};
} // namespace

struct CommandLauncher::Internal
{
    std::string folder;
    SpawnFunction spawn;

    std::array<Slot, kSlotCount> slots;
    std::atomic<uint64_t> posted{0};  // sequence numbers given out
    std::atomic<uint64_t> handled{0}; // posts taken from their slots, in sequence order
    std::atomic<uint64_t> started{0};
    std::atomic<uint64_t> failed{0};
    std::atomic<uint64_t> dropped{0};
    std::atomic<pid_t> lastChild{0};
    std::atomic<bool> stop{false};
    // sem_post is the one wake-up an audio thread may give: it neither locks nor allocates.
    sem_t wake;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<pid_t> children; // guarded by mutex

    // The thread's own.
    bool failureReported = false;
    bool dropReported = false;
    std::thread thread;

    // The counters change outside the mutex. Taking it once before notifying means a waiter has
    // either seen the new value or is already asleep, so the wake-up cannot fall between its check
    // and its sleep.
    void notify()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
        }
        changed.notify_all();
    }

    void addChild(pid_t pid)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            children.push_back(pid);
        }
        lastChild.store(pid);
    }

    void report(const std::string& text)
    {
        // Not while stopping: at the end of the process the message service may be gone already.
        if (!stop.load()) AfxMessageBox(CString::FromUtf8(text), MB_OK | MB_ICONWARNING);
    }

    // A blank line counts as neither started nor failed, though drain still counts it as handled.
    void launch(const std::u16string& line)
    {
        const std::vector<std::string> argv = splitCommandLine(CString(line).ToUtf8());
        if (argv.empty()) return;
        std::string error;
        pid_t pid = -1;
        // An exception leaving the thread's function would end the process; here it becomes a
        // failure, as pid is still -1.
        try
        {
            pid = spawn(argv, folder, error);
        }
        catch (const std::exception& e)
        {
            error = e.what();
        }
        if (pid < 0)
        {
            failed.fetch_add(1);
            if (!failureReported)
            {
                failureReported = true;
                report("Can't start the command \"" + argv[0] + "\": " + error);
            }
            return;
        }
        started.fetch_add(1);
        // An id of 0 counts as started but leaves nothing to reap.
        if (pid > 0) addChild(pid);
    }

    /// Starts the ready posts in sequence order; a post still being copied is waited for.
    void drain()
    {
        uint64_t next = handled.load();
        while (next < posted.load(std::memory_order_acquire))
        {
            Slot* slot = nullptr;
            for (Slot& s : slots)
            {
                // Slot order is not post order: slot 0 may be refilled with post 8 while posts 1
                // to 7 still sit in the others, so the number decides.
                if (s.state.load(std::memory_order_acquire) == kReady && s.sequence == next)
                {
                    slot = &s;
                    break;
                }
            }
            // The number is given out just before the slot turns ready, so a counted post can be
            // briefly invisible here.
            if (!slot)
            {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                continue;
            }
            const std::u16string line(slot->text.data(), size_t(slot->length));
            // Freed before the launch, so a slow start does not keep the slot from new posts.
            slot->state.store(kFree, std::memory_order_release);
            launch(line);
            // Before the post counts as handled: whoever waits for it then also sees the report.
            reportDrops();
            handled.store(++next);
            notify();
        }
    }

    void reap()
    {
        bool any = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto ended = [](pid_t pid)
            {
                // Asks for each known id, never for any child, so the host's own children keep
                // their exit status for the host. A result of 0 means still running.
                const pid_t r = waitpid(pid, nullptr, WNOHANG);
                // ECHILD: the host reaped it itself.
                return r == pid || (r < 0 && errno == ECHILD);
            };
            const auto before = children.size();
            children.erase(std::remove_if(children.begin(), children.end(), ended), children.end());
            any = children.size() != before;
        }
        // Outside the block above because notify takes the same mutex, which is not recursive.
        if (any) notify();
    }

    bool childrenLeft() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return !children.empty();
    }

    // Without children it sleeps until a post; otherwise until a post or the interval's end.
    void wait()
    {
        if (!childrenLeft())
        {
            while (sem_wait(&wake) != 0 && errno == EINTR)
            {
            }
            return;
        }
        timespec until{};
        clock_gettime(CLOCK_MONOTONIC, &until);
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(kReapInterval).count();
        // The sum can pass a full second: 980000000 + 50000000 gives 1030000000, carried as one
        // second and 30000000 ns.
        until.tv_nsec += long(ns);
        until.tv_sec += until.tv_nsec / 1000000000L;
        until.tv_nsec %= 1000000000L;
        // The result is ignored: a post, a timeout and a signal all lead to the same pass.
        sem_clockwait(&wake, CLOCK_MONOTONIC, &until);
    }

    /// The first dropped post is reported once; later ones are only counted.
    void reportDrops()
    {
        if (dropped.load() == 0 || dropReported) return;
        dropReported = true;
        report("A command was not started: it was longer than " + std::to_string(kMaxCommandLength) +
               " characters, or too many commands were waiting.");
    }

    void run()
    {
        for (;;)
        {
            wait();
            drain();
            reportDrops();
            reap();
            // Tested after the drain, so posts made before the stop are still started.
            if (stop.load()) return;
        }
    }
};

CommandLauncher::CommandLauncher(std::string workingFolder, SpawnFunction spawn)
    : in_(std::make_unique<Internal>())
{
    in_->folder = std::move(workingFolder);
    in_->spawn = spawn ? std::move(spawn) : SpawnFunction(&spawnProcess);
    sem_init(&in_->wake, 0, 0);
    // Started last, since the thread uses the folder, the spawn function and the semaphore at
    // once.
    in_->thread = std::thread([this] { in_->run(); });
}

CommandLauncher::~CommandLauncher()
{
    // Set before the post, so the pass it wakes sees the stop; the semaphore is destroyed only
    // after the join.
    in_->stop.store(true);
    sem_post(&in_->wake);
    in_->thread.join();
    in_->reap();
    sem_destroy(&in_->wake);
}

bool CommandLauncher::Post(std::u16string_view commandLine)
{
    if (commandLine.size() <= size_t(kMaxCommandLength))
    {
        for (Slot& s : in_->slots)
        {
            int expected = kFree;
            // Claims the slot against other posters; the acquire pairs with the thread's release,
            // so its copy of the old text is finished before this one overwrites it.
            if (!s.state.compare_exchange_strong(expected, kWriting, std::memory_order_acquire)) continue;
            std::copy(commandLine.begin(), commandLine.end(), s.text.begin());
            s.length = int(commandLine.size());
            // Taken only once a slot is held: a number without a slot would leave drain waiting
            // for it for ever.
            s.sequence = in_->posted.fetch_add(1);
            s.state.store(kReady, std::memory_order_release);
            sem_post(&in_->wake);
            return true;
        }
    }
    in_->dropped.fetch_add(1, std::memory_order_relaxed);
    // Wakes the thread although nothing was queued, so that it can report the drop.
    sem_post(&in_->wake);
    return false;
}

// A failure goes back to the caller through error and the counter, without a message.
bool CommandLauncher::Start(const std::vector<std::string>& argv, std::string* error)
{
    std::string why;
    const pid_t pid = in_->spawn(argv, in_->folder, why);
    if (pid < 0)
    {
        in_->failed.fetch_add(1);
        if (error) *error = why;
        return false;
    }
    in_->started.fetch_add(1);
    if (pid > 0)
    {
        in_->addChild(pid);
        sem_post(&in_->wake); // the thread now reaps on its interval
    }
    return true;
}

const std::string& CommandLauncher::WorkingFolder() const
{
    return in_->folder;
}

uint64_t CommandLauncher::Started() const
{
    return in_->started.load();
}

uint64_t CommandLauncher::Failed() const
{
    return in_->failed.load();
}

uint64_t CommandLauncher::Dropped() const
{
    return in_->dropped.load();
}

// A child that has ended still counts until the thread's next reap.
int CommandLauncher::ChildrenRunning() const
{
    std::lock_guard<std::mutex> lock(in_->mutex);
    return int(in_->children.size());
}

pid_t CommandLauncher::LastChild() const
{
    return in_->lastChild.load();
}

void CommandLauncher::WaitUntilIdle() const
{
    // Fixed at the call, so later posts do not prolong the wait.
    const uint64_t target = in_->posted.load();
    std::unique_lock<std::mutex> lock(in_->mutex);
    in_->changed.wait(lock, [&] { return in_->handled.load() >= target; });
}

bool CommandLauncher::WaitForChildren(int milliseconds) const
{
    std::unique_lock<std::mutex> lock(in_->mutex);
    return in_->changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                 [&] { return in_->children.empty(); });
}

CommandLauncher& commandLauncher()
{
    if (CommandLauncher* installed = installedLauncher.load()) return *installed;
    static CommandLauncher process(parentFolder(thisLibraryPath()));
    return process;
}

// Keeps a plain pointer, so the launcher must outlive this object, and nested ones must end in
// reverse order to restore the right one.
ScopedCommandLauncher::ScopedCommandLauncher(CommandLauncher& launcher)
    : previous_(installedLauncher.exchange(&launcher))
{
}

ScopedCommandLauncher::~ScopedCommandLauncher()
{
    installedLauncher.store(previous_);
}
} // namespace ks
