#pragma once
// Running the project's programs (the command-line host, the exporter) from a test as a child
// process, and the scratch files such a run reads and writes. For test threads only.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace ks::test
{
/// What a child process left: its exit status (-1 when it could not start or did not exit) and
/// its output (see ErrorOutput).
struct ToolRun
{
    int status = -1;
    std::string output;
};

/// Where the child's standard error goes: into `ToolRun::output`, interleaved with standard output
/// as written, or nowhere (the output is then standard output alone).
enum class ErrorOutput
{
    merged,
    discarded,
};

/// Runs `command` through the shell and waits for it.
ToolRun runTool(const std::string& command, ErrorOutput errors = ErrorOutput::merged);

/// As runTool, for a program that loads the plug-in library (as the test's own, the child's leak
/// checker runs in the address sanitizer's build).
ToolRun runPluginTool(const std::string& command);

/// `text` as one shell word, whatever it holds.
std::string quoted(const std::string& text);

/// A fresh folder under the system's temporary folder, removed with everything in it. `path()` is
/// empty when the folder could not be made.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

/// Replaces the file; false when it cannot be written whole.
bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool writeText(const std::string& path, const std::string& text);
/// The whole file; empty when it cannot be read.
std::vector<uint8_t> readBytes(const std::string& path);
std::string readText(const std::string& path);

/// The lines of `text` without their line ends.
std::vector<std::string> linesOf(const std::string& text);
/// The lines of `text` that start with one of `heads`, in order.
std::vector<std::string> linesStarting(const std::string& text,
                                       std::initializer_list<std::string_view> heads);

/// A system-exclusive message as the host's event scripts write it: "F0", `dataBytes` data bytes
/// (byte i is i * step modulo 128) in upper-case hex, "F7", separated by single spaces.
std::string sysexText(int dataBytes, int step);

/// An event script of the host moving controller `controller` on channel 1 up and down (0 to 127 and
/// back, one step a message): `count` messages, one every `everySamples` from sample 0.
std::string controllerSweepEvents(int controller, int everySamples, int count);

/// The "ramp" input of the command-line host, as its usage text states it.
float hostRamp(int64_t frame, int32_t channel);
} // namespace ks::test
