#pragma once
// Designs exported into copies of the plug-in library and played by the command-line host: the
// run's transcript and the host's outputs, channel by channel.

#include "support/PluginDesign.h"
#include "support/ToolRun.h"

#include "platform/sys/WavFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ks::test
{
/// The plug-in library with `design` exported into it, as "<stem>.so" in `folder`.
inline std::string exportPlaying(const TempFolder& folder, const std::vector<uint8_t>& design,
                                 const std::string& stem)
{
    const std::string designFile = folder.file(stem + ".ksd");
    writeBytes(designFile, design);
    const std::string plain = folder.file(stem + "-plain.so");
    std::filesystem::copy_file(KS_PLUGIN_PATH, plain, std::filesystem::copy_options::overwrite_existing);
    const std::string library = folder.file(stem + ".so");
    const ToolRun run = runPluginTool(std::string(KS_KSEXPORT_PATH) + " " + quoted(plain) + " " +
                                      quoted(designFile) + " " + quoted(library));
    EXPECT_EQ(run.status, 0) << run.output;
    std::filesystem::remove(plain);
    return library;
}

/// A run of the host and what the plug-in put out.
struct Played
{
    ToolRun run;
    WavAudio audio;
    /// Output channel `c`, frame by frame.
    std::vector<float> channel(uint32_t c) const
    {
        std::vector<float> out;
        if (c >= audio.channels) return out;
        for (size_t i = c; i < audio.samples.size(); i += audio.channels)
            out.push_back(audio.samples[i]);
        return out;
    }
};

/// Runs the host on `library` with `options` (`--frames`, `--rate`, `--events`, ...); the outputs
/// go through a WAV file in `folder`.
inline Played playLibrary(const TempFolder& folder, const std::string& library, const std::string& options)
{
    Played p;
    const std::string out = folder.file("played.wav");
    std::filesystem::remove(out);
    p.run = runPluginTool(std::string(KS_KSHOST_PATH) + " run " + quoted(library) + " " + options + " --out " +
                          quoted(out));
    std::string error;
    if (p.run.status == 0)
    {
        EXPECT_TRUE(readWavFile(out, p.audio, error)) << error;
    }
    return p;
}
} // namespace ks::test
