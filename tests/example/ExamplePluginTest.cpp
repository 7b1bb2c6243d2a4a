// The example exported into the real plug-in library and played by the command-line host as a
// process: the phrase comes out of the plug-in as it comes out of the in-process engine.

#include "platform/sys/WavFile.h"
#include "support/ExampleDesign.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace ks::test
{
namespace
{
struct ToolRun
{
    int status = -1;
    std::string output;
};

ToolRun runTool(const std::string& command)
{
    ToolRun run;
    // The plug-in's process-wide GUI context outlives the host's main; its leak is not ours to report.
    const std::string withOptions = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 " + command;
    FILE* pipe = popen((withOptions + " 2>&1").c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

/// A fresh folder under the system's temporary folder, removed with everything in it.
struct ScratchFolder
{
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ksexample-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}
} // namespace

TEST(ExamplePlugin, PlaysThePhraseAsTheInProcessEngineDoes)
{
    constexpr float rate = 44100.0f;
    constexpr int block = 512;
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::vector<uint8_t> design = writeExampleDesign();
    ASSERT_TRUE(writeBytes(folder.file("example.ksd"), design));
    ASSERT_TRUE(writeBytes(folder.file("example.mid"), writeExampleMidiFile()));
    std::filesystem::copy_file(KS_PLUGIN_PATH, folder.file("plain.so"));
    const ToolRun exported = runTool(std::string(KS_KSEXPORT_PATH) + " " + quoted(folder.file("plain.so")) + " " +
                                     quoted(folder.file("example.ksd")) + " " + quoted(folder.file("Example.so")));
    ASSERT_EQ(exported.status, 0) << exported.output;

    // In process first: the same design, blocks, start and message times.
    ExampleEngine engine(design, rate, block);
    ASSERT_TRUE(engine.ok()) << engine.error();
    const std::vector<std::vector<float>> expected = renderPhrase(engine, examplePhrase(), 1.5);
    ASSERT_EQ(expected.size(), 2u);
    const size_t frames = expected[0].size();

    const ToolRun played = runTool(std::string(KS_KSHOST_PATH) + " run --rate 44100 --block " + std::to_string(block) +
                                   " --frames " + std::to_string(frames) + " --midi " +
                                   quoted(folder.file("example.mid")) + " --out " + quoted(folder.file("out.wav")) +
                                   " " + quoted(folder.file("Example.so")));
    ASSERT_EQ(played.status, 0) << played.output;
    WavAudio audio;
    std::string error;
    ASSERT_TRUE(readWavFile(folder.file("out.wav"), audio, error)) << error;
    ASSERT_EQ(audio.channels, 2u);
    ASSERT_EQ(size_t(audio.frames()), frames);

    double peak = 0.0, largestDifference = 0.0;
    size_t firstDifferent = SIZE_MAX;
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < 2; ++c)
        {
            const double got = audio.samples[i * 2 + c];
            const double want = expected[c][i];
            peak = std::max(peak, std::fabs(got));
            const double d = std::fabs(got - want);
            if (d > largestDifference)
                largestDifference = d;
            if (d != 0.0 && firstDifferent == SIZE_MAX)
                firstDifferent = i;
        }
    EXPECT_GT(peak, 0.1) << "the plug-in sounds";
    EXPECT_LT(peak, 1.0);
    EXPECT_EQ(largestDifference, 0.0) << "first different frame " << firstDifferent;
}
} // namespace ks::test
