#include "StubPrograms.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace ks::test
{
namespace
{
// Ends the lines of one call in the record.
const char* const kStubCallEnd = "--end of call--";
} // namespace

StubPrograms::StubPrograms(const std::vector<std::string>& names) : record_(folder_.file("calls.txt"))
{
    // The record lies beside the stand-ins, which a test never names as a program.
    for (const std::string& name : names)
    {
        const std::string script = folder_.file(name);
        writeText(script, "#!/bin/sh\n{ printf '%s\\n' " + ks::test::quoted(name) +
                              "; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; printf '%s\\n' " +
                              ks::test::quoted(kStubCallEnd) + "; } >> " + ks::test::quoted(record_) + "\n");
        chmod(script.c_str(), 0755);
    }
}

std::vector<std::vector<std::string>> StubPrograms::calls() const
{
    std::vector<std::vector<std::string>> out;
    std::vector<std::string> call;
    for (const std::string& line : linesOf(readText(record_)))
    {
        if (line == kStubCallEnd)
        {
            out.push_back(std::move(call));
            call.clear();
        }
        else
            call.push_back(line);
    }
    return out; // a call still being written is left out
}

std::vector<std::vector<std::string>> StubPrograms::waitForCalls(size_t count,
                                                                 std::chrono::milliseconds patience) const
{
    std::vector<std::vector<std::string>> now;
    eventually(
        [&]
        {
            now = calls();
            return now.size() >= count;
        },
        patience, std::chrono::milliseconds(10));
    return now;
}

std::vector<std::vector<std::string>> StubPrograms::callsOnceNoneRuns() const
{
    // A stand-in runs as "/bin/sh FOLDER/NAME ...": its command line names the folder. A program
    // started with posix_spawn has become the stand-in by the time its starter goes on.
    const std::string prefix = folder_.path() + "/";
    const auto oneRuns = [&]
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error))
        {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string line = readText(entry.path().string() + "/cmdline");
            for (size_t at = 0; at < line.size();)
            {
                if (line.compare(at, prefix.size(), prefix) == 0) return true;
                const size_t end = line.find('\0', at);
                if (end == std::string::npos) break;
                at = end + 1;
            }
        }
        return false;
    };
    eventually([&] { return !oneRuns(); }, kEventDeadline, std::chrono::milliseconds(10));
    return calls();
}

ScopedPath::ScopedPath(const std::string& path)
{
    if (const char* old = std::getenv("PATH"))
    {
        had_ = true;
        saved_ = old;
    }
    setenv("PATH", path.c_str(), 1);
}

ScopedPath::~ScopedPath()
{
    if (had_)
        setenv("PATH", saved_.c_str(), 1);
    else
        unsetenv("PATH");
}
} // namespace ks::test
