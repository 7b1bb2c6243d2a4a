// A design whose loop runs a "Delay" back into itself through a "Feedback Delay", exported into the
// plug-in library and played by the command-line host: the echo train the loop computes comes out.
// The same loop without the feedback delay is refused with the feedback message.
#include "KshostPluginKit.h"

#include "engine/KsAudioMaster.h"
#include "platform/sys/WavFile.h"
#include "support/DelayLoopDesigns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace shelltest;

namespace
{
constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr int kFrames = 8192;
constexpr int kImpulseAt = 1000;

/// The loop: y(t) = x(t - D) + y(t - D - S), D the delay's samples, S the engine's sub-block.
std::vector<float> echoTrain(const std::vector<float>& x, int delay, int subBlock)
{
    std::vector<float> y(x.size(), 0.0f);
    for (size_t t = 0; t < x.size(); ++t)
    {
        const long first = long(t) - delay;
        const long round = first - subBlock;
        y[t] = (first >= 0 ? x[size_t(first)] : 0.0f) + (round >= 0 ? y[size_t(round)] : 0.0f);
    }
    return y;
}
} // namespace

TEST_F(KshostPlugin, ALoopThroughAFeedbackDelayPlaysItsEchoTrain)
{
    std::vector<float> impulse(kFrames, 0.0f);
    impulse[kImpulseAt] = 1.0f;
    const std::string in = folder.file("impulse.wav");
    std::string error;
    ASSERT_TRUE(ks::writeWavFile(in, 1, kRate, impulse, ks::WavEncoding::float32, error)) << error;

    EchoLoopOptions echo;
    echo.delaySeconds = 0.01f; // a line of 441 samples: the delay is 440
    const std::string library = exportDesign("Echo", writeEchoLoopDesign(echo));
    const std::string out = folder.file("echo.wav");
    const ToolRun run = kshost("run " + quoted(library) + " --in " + quoted(in) + " --rate " +
                               std::to_string(kRate) + " --block " + std::to_string(kBlock) + " --frames " +
                               std::to_string(kFrames) + " --out " + quoted(out));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("FEEDBACK"), std::string::npos) << run.output;
    ks::WavAudio audio;
    ASSERT_TRUE(ks::readWavFile(out, audio, error)) << error;
    ASSERT_EQ(audio.channels, 1u);
    ASSERT_EQ(audio.frames(), uint32_t(kFrames));

    const std::vector<float> expected = echoTrain(impulse, 440, ks::chooseSubBlockSize(kBlock));
    EXPECT_GE(std::count(expected.begin(), expected.end(), 1.0f), 3) << "echoes within the run";
    for (size_t t = 0; t < expected.size(); ++t)
        ASSERT_EQ(audio.samples[t], expected[t]) << t;

    // Straight back into its own input, the loop is refused and the host gets silence.
    EchoLoopOptions direct = echo;
    direct.throughFeedbackDelay = false;
    const std::string loop = placeDesign("Loop", writeEchoLoopDesign(direct));
    const ToolRun refused = kshost("run " + quoted(loop) + " --in " + quoted(in) +
                                   " --frames 4096 --block 512 --out " + quoted(out));
    ASSERT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("This patch contains a FEEDBACK path (highlighed in red), Please remove."),
              std::string::npos)
        << refused.output;
    ASSERT_TRUE(ks::readWavFile(out, audio, error)) << error;
    EXPECT_TRUE(std::all_of(audio.samples.begin(), audio.samples.end(), [](float v) { return v == 0.0f; }));
}
