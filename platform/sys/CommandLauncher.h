#pragma once
// Starting other programs: the one way the system runs a command a design gives it.
//
// No shell is involved. A command line is cut into words at blanks (spaces and tabs); double quotes
// group blanks into a word and are removed; nothing else is special: no variables, wildcards,
// redirections, pipes or command separators, so no text can chain or redirect commands. The first
// word names the program (looked up in the absolute entries of PATH when it holds no '/', and the
// path found is the program started; else relative to the working folder). The child starts in the launcher's
// working folder (the plug-in's folder), with the process's environment, its standard streams on /dev/null,
// no other inherited descriptor and default signal handling; the process's own working folder is never
// changed.
//
// A CommandLauncher owns one background thread. Post() is the audio thread's entry: it copies the
// text into a preallocated slot and wakes the thread, without locking or allocating; a text that
// does not fit a slot, or a post while every slot is taken, is dropped and counted. Start() is the
// entry of other threads (never the audio thread): it starts an argument vector at once. The thread
// starts what was posted, in the order posted, and reaps every child it or Start() made as each one
// ends. The first failure to start and the first dropped post are reported through the message
// service (from the launcher's thread), later ones only counted.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ks
{
/// The words of a command line, as the launcher starts it.
std::vector<std::string> splitCommandLine(std::string_view line);

/// Starts `argv[0]` with the arguments `argv` in `workingFolder` as described above. Returns the
/// child's process id, or -1 with `error` set. Any thread but the audio thread.
pid_t spawnProcess(const std::vector<std::string>& argv, const std::string& workingFolder,
                   std::string& error);

class CommandLauncher
{
public:
    /// How a program is started: a child's id (> 0, reaped by the launcher), 0 when started without
    /// a child of this process to reap (test stand-ins), or -1 with `error` set.
    using SpawnFunction = std::function<pid_t(const std::vector<std::string>& argv,
                                              const std::string& workingFolder, std::string& error)>;

    static constexpr int kSlotCount = 8;
    /// The longest command line Post() takes, in UTF-16 units.
    static constexpr int kMaxCommandLength = 4096;

    /// Starts the thread. `spawn` defaults to spawnProcess.
    explicit CommandLauncher(std::string workingFolder, SpawnFunction spawn = {});
    /// Stops the thread after what was posted has been started; reaps the children that have ended.
    /// Children still running are left to run (waiting for them could hold the host for ever).
    ~CommandLauncher();
    CommandLauncher(const CommandLauncher&) = delete;
    CommandLauncher& operator=(const CommandLauncher&) = delete;

    /// Audio thread: queues `commandLine` (UTF-16) for the thread. False, and counted as dropped,
    /// when it is longer than kMaxCommandLength or no slot is free. An empty or blank line is queued
    /// and starts nothing.
    bool Post(std::u16string_view commandLine);
    /// Not the audio thread: starts `argv` now; false with `error` set when it could not start.
    bool Start(const std::vector<std::string>& argv, std::string* error = nullptr);

    const std::string& WorkingFolder() const;
    /// Commands started (by the thread and by Start).
    uint64_t Started() const;
    /// Commands that could not be started.
    uint64_t Failed() const;
    /// Posts dropped (too long, or every slot taken).
    uint64_t Dropped() const;
    /// Children started and not yet reaped.
    int ChildrenRunning() const;
    /// The id of the last child started (0 when none).
    pid_t LastChild() const;

    /// Waits until everything posted before the call has been started or has failed (tests and tools).
    void WaitUntilIdle() const;
    /// Waits up to `milliseconds` until every child has been reaped; true when none is left.
    bool WaitForChildren(int milliseconds) const;

private:
    struct Internal;
    std::unique_ptr<Internal> in_;
};

/// The launcher the "OS Command" modules use: the one installed by a ScopedCommandLauncher, else
/// the process-wide one, made on first use, whose working folder is the folder of the plug-in's
/// library. Not the audio thread (the first call starts the thread).
CommandLauncher& commandLauncher();

/// Makes `launcher` the one commandLauncher() gives while it lives (tests); nested ones stack.
class ScopedCommandLauncher
{
public:
    explicit ScopedCommandLauncher(CommandLauncher& launcher);
    ~ScopedCommandLauncher();
    ScopedCommandLauncher(const ScopedCommandLauncher&) = delete;
    ScopedCommandLauncher& operator=(const ScopedCommandLauncher&) = delete;

private:
    CommandLauncher* previous_;
};
} // namespace ks
