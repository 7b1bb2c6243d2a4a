#pragma once
// Stand-ins for the desktop's programs (sound players, the opener, the print spooler): a folder of
// small shell scripts, each of which records its name and its arguments in a shared record file,
// so that a test puts the folder alone on PATH and reads back what the system started.

#include "Eventually.h"
#include "ToolRun.h"

#include <chrono>

#include <string>
#include <vector>

namespace ks::test
{
class StubPrograms
{
public:
    /// A stand-in for each of `names` in a fresh folder.
    explicit StubPrograms(const std::vector<std::string>& names);
    /// The folder holding the stand-ins (a PATH of its own).
    const std::string& folder() const { return folder_.path(); }
    /// Each call so far: the program's name, then its arguments.
    std::vector<std::vector<std::string>> calls() const;
    /// Waits until at least `count` calls are recorded, or `patience` has passed; the calls then.
    std::vector<std::vector<std::string>>
    waitForCalls(size_t count, std::chrono::milliseconds patience = kEventDeadline) const;
    /// The calls once no stand-in of this folder runs any more: after the program that starts them
    /// has ended, each one it started has been recorded whole, and no other comes later.
    std::vector<std::vector<std::string>> callsOnceNoneRuns() const;

private:
    TempFolder folder_;
    std::string record_;
};

/// PATH set to `path` while it lives (for this process and the children it starts).
class ScopedPath
{
public:
    explicit ScopedPath(const std::string& path);
    ~ScopedPath();
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

private:
    bool had_ = false;
    std::string saved_;
};
} // namespace ks::test
