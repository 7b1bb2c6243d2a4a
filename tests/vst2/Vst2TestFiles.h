#pragma once
// Files for the VST 2 and resource tests: a private temporary folder, whole-file reads and writes,
// and running the project's command-line tools.

#include "support/ToolRun.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vst2test
{
using ks::test::quoted;
using ks::test::readBytes;
using ks::test::TempFolder;
using ks::test::ToolRun;
using ks::test::writeBytes;

/// The test plug-in library and the host tool, as built with the tests.
inline const std::string kPluginPath = KS_TEST_PLUGIN_PATH;
inline const std::string kKshost = KS_KSHOST_PATH;

inline std::vector<uint8_t> bytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

/// Runs `command` through the shell with its standard error discarded: these tests read what a
/// tool prints on standard output alone.
inline ToolRun runTool(const std::string& command)
{
    return ks::test::runTool(command, ks::test::ErrorOutput::discarded);
}
} // namespace vst2test
