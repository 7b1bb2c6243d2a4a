// As a new user would: a design whose host parameter drives a "Slider" to the plug-in's output,
// exported into the real plug-in library and run by the command-line host with a scripted parameter
// change. The output glides from the stored value to the new one over 1378 samples at 44.1 kHz.

#include "platform/sys/WavFile.h"
#include "support/SliderPluginDesign.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace ks::test
{
namespace
{
TEST(SliderPlugin, AHostParameterChangeGlidesTheOutput)
{
    TempFolder folder;
    SliderPluginSpec design;
    design.volts = 7.5f;
    ASSERT_TRUE(writeBytes(folder.file("slider.ksd"), writeSliderPluginDesign(design)));
    std::filesystem::copy_file(KS_PLUGIN_PATH, folder.file("plain.so"));
    const ToolRun exported =
        runPluginTool(std::string(KS_KSEXPORT_PATH) + " " + quoted(folder.file("plain.so")) + " " +
                      quoted(folder.file("slider.ksd")) + " " + quoted(folder.file("Slider.so")));
    ASSERT_EQ(exported.status, 0) << exported.output;
    ASSERT_TRUE(writeText(folder.file("changes.txt"), "1024 param 0 0.25\n"));
    const ToolRun played =
        runPluginTool(std::string(KS_KSHOST_PATH) + " run --rate 44100 --block 256 --frames 4096" +
                      " --changes " + quoted(folder.file("changes.txt")) + " --out " +
                      quoted(folder.file("out.wav")) + " " + quoted(folder.file("Slider.so")));
    ASSERT_EQ(played.status, 0) << played.output;
    WavAudio audio;
    std::string error;
    ASSERT_TRUE(readWavFile(folder.file("out.wav"), audio, error)) << error;
    ASSERT_EQ(audio.frames(), 4096u);
    std::vector<float> left;
    for (size_t i = 0; i < audio.frames(); ++i)
        left.push_back(audio.samples[i * audio.channels]);

    EXPECT_FLOAT_EQ(left[0], 0.75f) << "the stored value from the first sample, without a glide";
    size_t start = 0, end = 0;
    while (start < left.size() && left[start] >= 0.75f - 1e-6f)
        ++start;
    end = start;
    while (end < left.size() && std::fabs(left[end] - 0.25f) > 1e-6f)
        ++end;
    ASSERT_LT(end, left.size()) << played.output;
    // A change from the host's control thread reaches the engine at a block start, at most one block late.
    EXPECT_GE(start, 1024u);
    EXPECT_LE(start, 1024u + 256u);
    EXPECT_EQ(start % 256u, 0u);
    EXPECT_EQ(end - start + 1, 1378u) << "the glide's samples, its last at the new value";
    EXPECT_FLOAT_EQ(left.back(), 0.25f);
}
} // namespace
} // namespace ks::test
