// End to end: a design whose "Wave Player" names a file the design carries, exported into the
// plug-in library and played by the command-line host. The embedded file plays at half level; a
// different file of that name beside the library wins.

#include "WaveKit.h"

#include "document/ClassRegistrations.h"
#include "support/CatalogueDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace ks::test
{
namespace
{
/// Root, main container "Player" with audio outputs "Left" and "Right", and inside it a "Wave
/// Player" whose file name is `fileName`, wired to both; the design carries `embedded` as
/// "Loop.wav".
std::vector<uint8_t> writePlayerDesign(const CString& fileName, const std::vector<uint8_t>& embedded)
{
    registerDocumentSide();
    DesignBuilder b;
    auto [containerInfo, containerSpare, ioInfo, ioSpare] = boundaryInfos(b);
    CatalogueModule player = catalogueModule(b, "Wave Player", u"Wave Player", {{u"File Name", fileName}});
    IoPair left = ioPair(b, containerSpare, ioSpare, u"Left", DT_FSAMPLE, 1);
    IoPair right = ioPair(b, containerSpare, ioSpare, u"Right", DT_FSAMPLE, 1);
    DesignBuilder::Node* io = b.module(ioInfo, u"IO Mod", {left.inner, right.inner});
    std::vector<DesignBuilder::Node*> children{io, player.module,
                                               b.line(player.plug(u"Left Out"), left.inner),
                                               b.line(player.plug(u"Right Out"), right.inner)};
    DesignBuilder::Node* main = b.container(containerInfo, u"Player", {left.outer, right.outer}, children);
    DesignBuilder::Node* root = b.container(containerInfo, u"Root", {}, {main});
    int32_t handle = 2001;
    for (DesignBuilder::Node* n : {root, main, io, player.module})
        n->handle = handle++;
    DesignHeaderSpec header;
    header.flags = 0;
    return b.writeDesign(root, {containerInfo, ioInfo, player.info}, header,
                         {b.embeddedFile(u"Loop.wav", embedded)});
}

/// Frames of the host's output where it differs from `expected` (both channels), 0 when none.
size_t framesDiffering(const WavAudio& out, const std::vector<float>& expected)
{
    size_t wrong = 0;
    for (size_t t = 0; t < expected.size(); ++t)
        wrong += std::fabs(out.samples[2 * t] - expected[t]) > 1e-7f ||
                 out.samples[2 * t + 1] != out.samples[2 * t];
    return wrong;
}

TEST(WavePlugin, PlaysTheEmbeddedFileUnlessOneBesideTheLibraryHasItsName)
{
    const std::vector<int16_t> embedded =
        pcm16Samples(5000, [](size_t n) { return int32_t(n % 500) * 60 - 15000; });
    const std::vector<int16_t> beside =
        pcm16Samples(5000, [](size_t n) { return 9000 - int32_t(n % 300) * 50; });
    TempFolder folder;
    // A name stored on Windows, in other letter case and without extension.
    const std::string library =
        exportDesign(folder, writePlayerDesign(u"C:\\Samples\\LOOP", pcm16Wav(1, embedded)));
    ASSERT_FALSE(HasFailure());
    struct Case
    {
        const char* name;
        const std::vector<int16_t>& plays;
    } cases[] = {{"embedded", embedded}, {"beside the library", beside}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (&c.plays == &beside)
        {
            ASSERT_TRUE(writeBytes(folder.file("loop.wav"), pcm16Wav(1, beside)));
        }
        const std::string out = folder.file("out.wav");
        const ToolRun run = runPluginTool(std::string(KS_KSHOST_PATH) + " run " + quoted(library) +
                                          " --frames 6000 --block 512 --out " + quoted(out));
        ASSERT_EQ(run.status, 0) << run.output;
        WavAudio audio;
        std::string error;
        ASSERT_TRUE(readWavFile(out, audio, error)) << error;
        ASSERT_EQ(audio.channels, 2u);
        ASSERT_EQ(audio.frames(), 6000u);
        EXPECT_EQ(framesDiffering(audio, halfLevel(c.plays)), 0u) << run.output;
        EXPECT_EQ(lastSound(std::vector<float>(audio.samples.begin() + 2 * 5004, audio.samples.end())), -1);
    }
}

// A format chunk claiming a sample rate of 0 comes only from a damaged file: the player refuses it as
// no WAVE file at all (it would otherwise hold the first frame for ever) and the host hears silence.
TEST(WavePlugin, AFileOfSampleRateZeroIsRefusedAsNoWaveFile)
{
    const std::vector<uint8_t> frames = pcm16Bytes(pcm16Samples(400, [](size_t) { return 12000; }));
    TempFolder folder;
    const std::string library =
        exportDesign(folder, writePlayerDesign(u"Loop.wav", wavImage(wavFormatChunk(1, 1, 0, 16), frames)));
    ASSERT_FALSE(HasFailure());
    const std::string out = folder.file("out.wav");
    const ToolRun run = runPluginTool(std::string(KS_KSHOST_PATH) + " run " + quoted(library) +
                                      " --frames 4000 --block 512 --out " + quoted(out));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("This is not a valid WAVE file format"), std::string::npos) << run.output;
    WavAudio audio;
    std::string error;
    ASSERT_TRUE(readWavFile(out, audio, error)) << error;
    EXPECT_EQ(lastSound(audio.samples), -1) << "silence";
}
} // namespace
} // namespace ks::test
