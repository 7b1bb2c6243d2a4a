// What a host or a design can hand the plug-in that once took the host down, played through the
// exported plug-in with the command-line host: designs whose plugs do not match their modules'
// pins, sample rates the engine cannot run at, and designs that host the plug-in's own library.
// Each run returns, with its message.
#include "KshostPluginKit.h"

#include "platform/sys/WavFile.h"
#include "support/DamagedDesigns.h"
#include "support/ExampleDesign.h"
#include "support/HostedPluginDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using namespace shelltest;

namespace
{
/// The example without host controls: the plain voice (saw, filter, envelope, VCA).
std::vector<uint8_t> plainExample()
{
    ks::test::ExampleDesignOptions options;
    options.hostControls = false;
    return ks::test::writeExampleDesign(options);
}

double peakOf(const ks::WavAudio& audio)
{
    double peak = 0.0;
    for (float v : audio.samples)
        peak = std::max(peak, double(std::fabs(v)));
    return peak;
}

/// A design whose only module is a "VST Plugin" naming the library `fileName`.
std::vector<uint8_t> hostingDesign(const char16_t* fileName)
{
    ks::test::HostedPluginDesignSpec plan;
    plan.record.fileName = fileName;
    return ks::test::writeHostedPluginDesign(plan);
}
} // namespace

class KshostHostileInput : public KshostPlugin
{
protected:
    /// The phrase played through `library` for `frames` samples into `out`; extra options before.
    ToolRun play(const std::string& library, const std::string& options, const std::string& out,
                 int frames = 44100)
    {
        const std::string midi = folder.file("phrase.mid");
        if (!std::filesystem::exists(midi)) writeBytes(midi, ks::test::writeExampleMidiFile());
        return kshost("run " + quoted(library) + " " + options + " --rate 44100 --block 512 --frames " +
                      std::to_string(frames) + " --midi " + quoted(midi) + " --out " + quoted(out));
    }
    ks::WavAudio read(const std::string& path)
    {
        ks::WavAudio audio;
        std::string error;
        EXPECT_TRUE(ks::readWavFile(path, audio, error)) << error;
        return audio;
    }
};

TEST_F(KshostHostileInput, DesignsWhosePlugsDoNotMatchTheirPinsAreRefusedWithAMessage)
{
    // The same voice undamaged plays, with no such message.
    const std::string out = folder.file("out.wav");
    const ToolRun good = play(exportDesign("Good", plainExample()), "", out);
    ASSERT_EQ(good.status, 0) << good.output;
    EXPECT_EQ(good.output.find("cannot run"), std::string::npos) << good.output;
    EXPECT_GT(peakOf(read(out)), 0.01);

    for (const ks::test::DamagedDesign& damaged : ks::test::damagedExampleDesigns())
    {
        SCOPED_TRACE(damaged.name);
        const ToolRun run = play(exportDesign(damaged.name, damaged.bytes), "", out);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("This design cannot run, it may be damaged: the module \"Voice." + damaged.module +
                                  "\": pin \""),
                  std::string::npos)
            << run.output;
        // Refused: the host gets silence.
        EXPECT_EQ(peakOf(read(out)), 0.0);
    }
}

TEST_F(KshostHostileInput, DesignsWhoseRecordsReadButDoNotFitTheirModulesAreRefusedWithAMessage)
{
    struct Expected
    {
        const char* name;
        const char* message;
    };
    const Expected expected[] = {
        {"io-plug-cutoff-datatype-10", "This design cannot run, it may be damaged: the module \"Voice.IO "
                                       "Mod\": pin \"Cutoff\" does not match its "
                                       "twin across the container's boundary."},
        {"vca-described-as-slider",
         "This design cannot run, it may be damaged: the module \"Voice.VCA\": pin "
         "\"Signal Out\" (id 6) has no plug."},
    };
    const std::vector<ks::test::DamagedDesign> designs = ks::test::mismatchedExampleDesigns();
    ASSERT_EQ(designs.size(), std::size(expected));
    const std::string out = folder.file("out.wav");
    for (size_t i = 0; i < designs.size(); ++i)
    {
        SCOPED_TRACE(designs[i].name);
        EXPECT_EQ(designs[i].name, expected[i].name);
        const ToolRun run = play(exportDesign(designs[i].name, designs[i].bytes), "", out);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(expected[i].message), std::string::npos) << run.output;
        EXPECT_EQ(peakOf(read(out)), 0.0);
    }
}

TEST_F(KshostHostileInput, BlockSizesBeyondWhatTheEngineIsBuiltForAreRefusedAndTheRunReturns)
{
    const std::string library = exportDesign("Blocks", plainExample());
    const std::string out = folder.file("out.wav");
    for (const char* size : {"2147483647", "1048577"})
    {
        SCOPED_TRACE(size);
        const ToolRun run = play(library, std::string("--plugin-block ") + size, out);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(
            run.output.find(std::string("The host's block size of ") + size +
                            " samples cannot be used (it must be 1048576 samples or fewer): the plug-in "
                            "keeps 1024 samples."),
            std::string::npos)
            << run.output;
        // The plug-in plays on at the size it had.
        EXPECT_GT(peakOf(read(out)), 0.01);
    }
}

TEST_F(KshostHostileInput, RatesTheEngineCannotRunAtAreRefusedAndTheRunReturns)
{
    const std::string library = exportDesign("Rates", plainExample());
    const std::string out = folder.file("out.wav");
    struct Case
    {
        const char* given;
        const char* shown;
    };
    for (const Case& c : {Case{"0", "0"}, Case{"-1", "-1"}, Case{"nan", "nan"}, Case{"0.5", "0.5"},
                          Case{"inf", "inf"}})
    {
        SCOPED_TRACE(c.given);
        const ToolRun run = play(library, std::string("--plugin-rate ") + c.given, out);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(std::string("The host's sample rate of ") + c.shown +
                                  " Hz cannot be used (it must be 1 Hz or more): the plug-in keeps 44100 Hz."),
                  std::string::npos)
            << run.output;
        // The plug-in plays on at the rate it had.
        EXPECT_GT(peakOf(read(out)), 0.01);
    }
    // A rate of 1 Hz is a rate: taken without a word, and the run returns.
    const ToolRun slow = play(library, "--plugin-rate 1", out, 4096);
    ASSERT_EQ(slow.status, 0) << slow.output;
    EXPECT_EQ(slow.output.find("cannot be used"), std::string::npos) << slow.output;
}

TEST_F(KshostHostileInput, ADesignThatHostsItsOwnLibraryIsRefusedAndTheEntryReturns)
{
    const std::string out = folder.file("out.wav");
    const std::string vstPath = "VST_PATH=" + quoted(folder.path()) + " ";
    const std::string refusedSelf = "Can't load VST Plugin(it is the plug-in that holds this design";

    // By its own name, found by its stem in VST_PATH.
    const std::string self = exportDesign("Self", hostingDesign(u"C:\\VST\\Self.dll"));
    ToolRun run = runPluginTool(vstPath + KS_KSHOST_PATH + " run " + quoted(self) + " --frames 2048 --out " +
                                quoted(out));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(refusedSelf), std::string::npos) << run.output;

    // Through a hard link to it: the same file under another name.
    const std::string holder = exportDesign("Holder", hostingDesign(u"Link.dll"));
    std::filesystem::create_hard_link(holder, folder.file("Link.so"));
    run = runPluginTool(vstPath + KS_KSHOST_PATH + " run " + quoted(holder) + " --frames 2048 --out " +
                        quoted(out));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(refusedSelf), std::string::npos) << run.output;

    // Through another plug-in that hosts it back: the second instance of the first library, asked
    // for while the first is being made on the same thread, is refused.
    const std::string first = exportDesign("First", hostingDesign(u"Second.dll"));
    exportDesign("Second", hostingDesign(u"First.dll"));
    run = runPluginTool(vstPath + KS_KSHOST_PATH + " run " + quoted(first) + " --frames 2048 --out " +
                        quoted(out));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("This plug-in was asked for a new instance while it was making one"),
              std::string::npos)
        << run.output;
}
