// The example exported into the real plug-in library and played by the command-line host as a
// process: the phrase comes out of the plug-in as it comes out of the in-process engine.

#include "platform/sys/WavFile.h"
#include "support/ExampleDesign.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ks::test
{
// The steps up to the comparison are asserted, since each needs what the one before left: the
// export reads the copied library and the design, the host reads the exported plug-in and the MIDI
// file, and the loop indexes both renders.
TEST(ExamplePlugin, PlaysThePhraseAsTheInProcessEngineDoes)
{
    constexpr float rate = 44100.0f;
    constexpr int block = 512;
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::vector<uint8_t> design = writeExampleDesign();
    ASSERT_TRUE(writeBytes(folder.file("example.ksd"), design));
    ASSERT_TRUE(writeBytes(folder.file("example.mid"), writeExampleMidiFile()));
    std::filesystem::copy_file(KS_PLUGIN_PATH, folder.file("plain.so"));
    const ToolRun exported =
        runPluginTool(std::string(KS_KSEXPORT_PATH) + " " + quoted(folder.file("plain.so")) + " " +
                      quoted(folder.file("example.ksd")) + " " + quoted(folder.file("Example.so")));
    ASSERT_EQ(exported.status, 0) << exported.output;

    // In process first: the same design, blocks, start and message times.
    ExampleEngine engine(design, rate, block);
    ASSERT_TRUE(engine.ok()) << engine.error();
    const std::vector<std::vector<float>> expected = renderPhrase(engine, examplePhrase(), 1.5);
    // The comparison reads expected[0] and expected[1], so exactly two channels must be there
    // before either is touched.
    ASSERT_EQ(expected.size(), 2u);
    const size_t frames = expected[0].size();

    // The host runs for as many frames as the in-process render gave, so both can be compared to
    // the end. The rate is written out here and must stay equal to `rate` above; the block size is
    // taken from `block`.
    const ToolRun played = runPluginTool(
        std::string(KS_KSHOST_PATH) + " run --rate 44100 --block " + std::to_string(block) + " --frames " +
        std::to_string(frames) + " --midi " + quoted(folder.file("example.mid")) + " --out " +
        quoted(folder.file("out.wav")) + " " + quoted(folder.file("Example.so")));
    ASSERT_EQ(played.status, 0) << played.output;
    WavAudio audio;
    std::string error;
    ASSERT_TRUE(readWavFile(folder.file("out.wav"), audio, error)) << error;
    ASSERT_EQ(audio.channels, 2u);
    ASSERT_EQ(size_t(audio.frames()), frames);

    double peak = 0.0, largestDifference = 0.0;
    // SIZE_MAX means that no frame has differed yet.
    size_t firstDifferent = SIZE_MAX;
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < 2; ++c)
        {
            // The file's samples are interleaved while the engine gives one vector per channel:
            // frame 3 of the second channel is samples[7] against expected[1][3].
            const double got = audio.samples[i * 2 + c];
            const double want = expected[c][i];
            peak = std::max(peak, std::fabs(got));
            const double d = std::fabs(got - want);
            if (d > largestDifference)
                largestDifference = d;
            if (d != 0.0 && firstDifferent == SIZE_MAX)
                firstDifferent = i;
        }
    // Two silent renders would agree as well, so the equality below counts only with a peak above
    // 0.1.
    EXPECT_GT(peak, 0.1) << "the plug-in sounds";
    EXPECT_LT(peak, 1.0);
    EXPECT_EQ(largestDifference, 0.0) << "first different frame " << firstDifferent;
}
} // namespace ks::test
