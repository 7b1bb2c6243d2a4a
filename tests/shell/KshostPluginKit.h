#pragma once
// The fixture of the tests that drive the plug-in library with the command-line host as a process:
// designs exported into copies of the library in a private folder, and runs of the host on them.
#include "ShellTestSupport.h"
#include "platform/sys/WavFile.h"
#include "support/PassThroughDesigns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace shelltest
{
/// Whether kshost's line "host threads: N before the load, M after the unload" (--report-threads) in
/// `output` has M equal to N: no thread of the plug-in was left. False without the line.
inline bool kshostThreadsCameBack(const std::string& output)
{
    const std::vector<std::string> lines = linesStarting(output, {"host threads: "});
    if (lines.size() != 1) return false;
    const std::string counts = lines.front().substr(std::string("host threads: ").size());
    const std::string before = counts.substr(0, counts.find(' '));
    return counts == before + " before the load, " + before + " after the unload";
}

/// The plug-in library with `design` exported into it, as `name` in `folder`.
inline std::string exportDesignTo(const TempFolder& folder, const std::string& name,
                                  const std::vector<uint8_t>& design)
{
    const std::string designFile = folder.file(name + ".ksd");
    writeBytes(designFile, design);
    const std::string plain = folder.file(name + "-plain.so");
    std::filesystem::copy_file(KS_PLUGIN_PATH, plain, std::filesystem::copy_options::overwrite_existing);
    const std::string library = folder.file(name + ".so");
    const ToolRun exporting = runPluginTool(std::string(KS_KSEXPORT_PATH) + " " + quoted(plain) + " " +
                                            quoted(designFile) + " " + quoted(library));
    EXPECT_EQ(exporting.status, 0) << exporting.output;
    return library;
}

/// A design the exporter refuses (the plug-in would not start it) as a user may still place it: the
/// data file `name`.dat beside a copy of the plain plug-in library, `name`.so.
inline std::string placeDesignBeside(const TempFolder& folder, const std::string& name,
                                     const std::vector<uint8_t>& design)
{
    const std::string library = folder.file(name + ".so");
    std::filesystem::copy_file(KS_PLUGIN_PATH, library, std::filesystem::copy_options::overwrite_existing);
    writeBytes(folder.file(name + ".dat"), design);
    return library;
}

class KshostPlugin : public ::testing::Test
{
protected:
    /// The plug-in library with `design` exported into it, as `name`.
    std::string exportDesign(const std::string& name, const std::vector<uint8_t>& design)
    {
        return exportDesignTo(folder, name, design);
    }
    /// A design the exporter refuses, beside a copy of the plain library (placeDesignBeside).
    std::string placeDesign(const std::string& name, const std::vector<uint8_t>& design)
    {
        return placeDesignBeside(folder, name, design);
    }
    std::string exportPassThrough(const std::string& name)
    {
        return exportDesign(name, writePassThroughDesign());
    }
    ToolRun kshost(const std::string& arguments)
    {
        return runPluginTool(std::string(KS_KSHOST_PATH) + " " + arguments);
    }
    /// The largest magnitude of the samples of the WAV file a run wrote (0 when it cannot be read,
    /// which fails the test).
    float peakOfWav(const std::string& path)
    {
        ks::WavAudio audio;
        std::string error;
        EXPECT_TRUE(ks::readWavFile(path, audio, error)) << error;
        float peak = 0.0f;
        for (float v : audio.samples)
            peak = std::max(peak, std::fabs(v));
        return peak;
    }
    TempFolder folder;
};
} // namespace shelltest
