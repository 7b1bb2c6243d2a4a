/*
 * Runs programs through the shell and gives tests the means to feed them and read them back. A
 * test can write its input into a TempFolder, put the paths into a command with quoted, and pass
 * that to runTool for the output and exit status. linesOf and linesStarting then pick the
 * transcript apart. The script builders and hostRamp compute their results from their arguments
 * alone.
 */
#include "ToolRun.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>

namespace ks::test
{
ToolRun runTool(const std::string& command, ErrorOutput errors)
{
    ToolRun run;
    // The command-line host (kshost) prints its transcript only when asked to; the tests read it from
    // its output, so it runs as with --verbose. A test of its quiet default says KSHOST_VERBOSE=0 in
    // its command.
    const std::string line = "export KSHOST_VERBOSE=1; " + command;
    // The pipe carries standard output only, so the shell has to send standard error into it or
    // away.
    FILE* pipe = popen((line + (errors == ErrorOutput::merged ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    size_t n;
    // Reading to the end before pclose matters: closing early could end a child that is still
    // writing.
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    // pclose gives a wait status, not an exit code: an exit with 3 arrives as 768, which
    // WEXITSTATUS turns back into 3.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

ToolRun runPluginTool(const std::string& command)
{
    // Under the address sanitizer the child's leak checker runs as the test's own does: what the plug-in
    // leaves on the heap when the host unloads it (or at the host's exit) is a leak.
    return runTool(command);
}

std::string quoted(const std::string& text)
{
    // Within single quotes only the quote itself is special to the shell, so each one closes the
    // word, adds an escaped quote and opens it again: it's becomes 'it'\''s'. Empty text still
    // gives one (empty) word.
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

TempFolder::TempFolder()
{
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    std::string pattern = ((error ? std::filesystem::path("/tmp") : base) / "ks-test-XXXXXX").string();
    // mkdtemp fills in the X's in place, so the pattern is the real path only after it succeeds.
    if (mkdtemp(pattern.data())) path_ = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // The overload taking an error code keeps a failed removal from throwing out of the
    // destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

bool writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A last line without a line end counts, while a closing line end adds no empty line:
    // "a\n\nb\n" gives a, an empty line and b.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> linesStarting(const std::string& text, std::initializer_list<std::string_view> heads)
{
    std::vector<std::string> out;
    for (const std::string& line : linesOf(text))
        for (std::string_view head : heads)
            if (std::string_view(line).substr(0, head.size()) == head)
            {
                out.push_back(line);
                // A line that matches two heads is still added once.
                break;
            }
    return out;
}

std::string sysexText(int dataBytes, int step)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "F0";
    for (int i = 0; i < dataBytes; ++i)
    {
        // The modulo keeps data bytes within MIDI's seven bits. Four bytes with step 50 are 0, 50,
        // 100 and 22, written F0 00 32 64 16 F7.
        const int byte = i * step % 128;
        text += std::string(" ") + digits[byte >> 4] + digits[byte & 15];
    }
    return text + " F7";
}

std::string controllerSweepEvents(int controller, int everySamples, int count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < count; ++i)
    {
        const int value = i % 254 < 127 ? i % 254 : 253 - i % 254;
        // Widened before the product, so the sample times of a long sweep do not overflow int.
        text += std::to_string(int64_t(everySamples) * i) + " B0 " + digits[controller >> 4] +
                digits[controller & 15] + " " + digits[value >> 4] + digits[value & 15] + "\n";
    }
    return text;
}

float hostRamp(int64_t frame, int32_t channel)
{
    // A sawtooth of 65536 frames from -1 to just below 1, each channel an eighth of a period ahead
    // of the one before: frame 0 is -1 on channel 0 and -0.75 on channel 1.
    return float(int32_t((frame + int64_t(channel) * 8192) % 65536) - 32768) / 32768.0f;
}
} // namespace ks::test
