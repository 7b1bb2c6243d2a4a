#pragma once
// The usage conventions every command-line tool follows: `--help` (or `-h`) prints the tool's usage
// on standard output and exits 0; a wrong option or argument prints one line on standard error,
// ending in "see TOOL --help", and exits with kUsageError; any other failure exits with kFailure.

#include <cstring>
#include <iostream>
#include <string>

namespace kstool
{
/// The exit status of every usage error (bad options, missing or extra arguments).
inline constexpr int kUsageError = 2;
/// The exit status of every other failure: a file that cannot be read or written, a refused input.
inline constexpr int kFailure = 1;
/// The last line of every tool's usage: the one rule of exit statuses.
inline constexpr const char* kExitStatusRule =
    "exit status: 0 done, 2 a wrong command line, 1 anything else (a missing or unreadable input file,\n"
    "  a file that cannot be written, a refused input)\n";

/// Whether the command line asks for the usage: `--help` or `-h` anywhere.
inline bool asksForHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

/// `text` on one line: line breaks and tabs become blanks.
inline std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return text;
}

/// Prints "TOOL: MESSAGE; see TOOL --help" on standard error; answers kUsageError.
inline int usageError(const char* tool, const std::string& message)
{
    std::cerr << tool << ": " << oneLine(message) << "; see " << tool << " --help\n";
    return kUsageError;
}

} // namespace kstool
