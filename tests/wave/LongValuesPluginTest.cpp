// End to end: values of any size travel between the modules of an exported design played by the
// command-line host. A long text reaches every "Wave Player" it is wired to (each finds the design's
// embedded file by the text's last component, so a text cut or lost would leave it silent); 2,000
// events from the host in one block all reach a "MIDI Recorder"; and an event store forced dry by
// the host says so once.

#include "MidiFileKit.h"
#include "WaveKit.h"

#include "document/ClassRegistrations.h"
#include "support/CatalogueDesign.h"
#include "support/DesignBuilderPatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace ks::test
{
namespace
{
/// Root and main container "Players" with audio outputs "Left" and "Right"; inside it a "Text
/// Entry" whose text is a patch parameter (`first` in program 0, `second` in program 1), wired to
/// the "File Name" of `players` "Wave Player"s whose outputs all go to the host. The design carries
/// `embedded` as "Tone.wav".
std::vector<uint8_t> writeTextFanOutDesign(const CString& first, const CString& second, int players,
                                           const std::vector<uint8_t>& embedded)
{
    registerDocumentSide();
    DesignBuilder b(112700);
    auto [containerInfo, containerSpare, ioInfo, ioSpare] = boundaryInfos(b);
    CatalogueModule entry = catalogueModule(b, "Text Entry", u"Name");
    IoPair left = ioPair(b, containerSpare, ioSpare, u"Left", DT_FSAMPLE, 1);
    IoPair right = ioPair(b, containerSpare, ioSpare, u"Right", DT_FSAMPLE, 1);
    std::vector<DesignBuilder::Node*> children{b.module(ioInfo, u"IO Mod", {left.inner, right.inner}),
                                               entry.module};
    std::vector<DesignBuilder::Node*> infos{containerInfo, ioInfo, entry.info};
    // The patch automator gives the main container the host's programs.
    DesignBuilder::Node* automatorInfo = b.moduleInfo(u"KS Patch Automator", 0x2180, {});
    infos.push_back(automatorInfo);
    children.push_back(b.module(automatorInfo, u"Patch Automator", {}));
    for (int i = 0; i < players; ++i)
    {
        CatalogueModule player = catalogueModule(b, "Wave Player", u"Wave Player", {{u"File Name", u"none"}});
        if (i == 0) infos.push_back(player.info);
        children.push_back(player.module);
        children.push_back(b.line(entry.plug(u"Text Out"), player.plug(u"File Name")));
        children.push_back(b.line(player.plug(u"Left Out"), left.inner));
        children.push_back(b.line(player.plug(u"Right Out"), right.inner));
    }
    PatchManagerSpec patches;
    PatchParameterSpec p;
    p.typeId = 1;
    p.handle = 3001;
    p.name = u"Name";
    p.ownerModule = entry.module;
    std::vector<std::vector<uint8_t>> perPatch;
    for (int32_t patch = 0; patch < 128; ++patch)
        perPatch.push_back(valueBytes(patch == 1 ? second : first));
    p.values = oneVoice(perPatch);
    patches.parameters.push_back(p);
    for (int32_t patch = 0; patch < 128; ++patch)
        patches.programNames[patch] = CString(u"Program ") + CString(std::to_string(patch));
    DesignBuilder::Node* main = containerWithPatchManager(
        b, containerInfo, u"Players", {left.outer, right.outer}, children, patchManager(b, patches));
    DesignBuilder::Node* root = b.container(containerInfo, u"Root", {}, {main});
    DesignHeaderSpec header;
    header.programCount = 2;
    return b.writeDesign(root, infos, header, {b.embeddedFile(u"Tone.wav", embedded)});
}

/// A text of `length` characters that names "Tone.wav" in folders that do not exist.
CString longFileName(size_t length)
{
    const std::u16string leaf = u"Tone.wav";
    std::u16string text;
    while (text.size() + leaf.size() + 2 <= length)
        text += u"d/";
    text.append(length - leaf.size() - text.size(), u'd');
    return CString(text + leaf);
}

TEST(LongValuesPlugin, ALongTextReachesEveryInputItIsWiredTo)
{
    const std::vector<int16_t> tone =
        pcm16Samples(3000, [](size_t n) { return int32_t(n % 300) * 20 - 3000; });
    const std::vector<float> half = halfLevel(tone);
    struct Case
    {
        const char* name;
        size_t characters;
        int players;
    } cases[] = {{"a short text to one input", 8, 1},
                 {"a text of 64 Ki characters to one input", 64 * 1024, 1},
                 {"a text of 2 Ki characters to 100 inputs", 2048, 100}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const CString name = longFileName(c.characters);
        ASSERT_EQ(size_t(name.GetLength()), c.characters);
        // Program 0 names no file; the host's change to program 1 sends the long text at run time.
        const std::string library = exportDesign(
            folder, writeTextFanOutDesign(u"Silence.wav", name, c.players, pcm16Wav(1, tone)), "players");
        writeText(folder.file("changes.txt"), "1000 program 1\n");
        const std::string out = folder.file("out.wav");
        const ToolRun run = runPluginTool(std::string(KS_KSHOST_PATH) + " run " + quoted(library) +
                                          " --frames 8192 --block 512 --changes " +
                                          quoted(folder.file("changes.txt")) + " --out " + quoted(out));
        ASSERT_EQ(run.status, 0) << run.output;
        WavAudio audio;
        std::string error;
        ASSERT_TRUE(readWavFile(out, audio, error)) << error;
        ASSERT_EQ(audio.frames(), 8192u);
        // Silent until the change; then every player plays the file the whole text names, from its
        // start, together.
        size_t start = 0;
        while (start < 8192 && audio.samples[2 * start] == 0.0f)
            ++start;
        ASSERT_GE(start, 512u) << run.output;
        ASSERT_LT(start + half.size(), 8192u) << run.output;
        size_t wrong = 0;
        for (size_t t = 0; t < half.size(); ++t)
            wrong += std::fabs(audio.samples[2 * (start + t)] - float(c.players) * half[t]) > 1e-4f;
        EXPECT_EQ(wrong, 0u) << run.output;
        EXPECT_EQ(run.output.find("lost"), std::string::npos) << run.output;
    }
}

/// An event script of `count` note-ons spread over the first `span` samples.
std::string longValuesNoteScript(int count, int span)
{
    std::string script;
    for (int i = 0; i < count; ++i)
    {
        char line[40];
        std::snprintf(line, sizeof line, "%d 9%X %02X 40\n", i * span / count, i % 16, i % 128);
        script += line;
    }
    return script;
}

TEST(LongValuesPlugin, TwoThousandHostEventsInOneBlockAllArriveAndAStoreRunDryIsReportedOnce)
{
    TempFolder folder;
    const std::string library =
        exportDesign(folder, writeMidiFileDesign("MIDI Recorder", u"take", false), "recorder");
    ASSERT_FALSE(HasFailure());

    writeText(folder.file("events.txt"), longValuesNoteScript(2000, 512));
    const ToolRun run =
        runPluginTool(std::string(KS_KSHOST_PATH) + " run " + quoted(library) + " --events " +
                      quoted(folder.file("events.txt")) + " --frames 2048 --block 512 --offline");
    ASSERT_EQ(run.status, 0) << run.output;
    MidiSequence recorded;
    std::string error;
    ASSERT_TRUE(parseMidiFile(readBytes(folder.file("take.mid")), 44100.0, recorded, error)) << error;
    ASSERT_EQ(recorded.events.size(), 2001u) << "all notes off, then every note of the block";
    for (size_t i = 1; i < recorded.events.size(); ++i)
        EXPECT_EQ(recorded.events[i].bytes[1], uint8_t((i - 1) % 128)) << i;
    EXPECT_EQ(run.output.find("lost"), std::string::npos) << run.output;

    // Far more events in one block than the plug-in keeps room for: the loss is reported once,
    // and the run goes on.
    writeText(folder.file("flood.txt"), longValuesNoteScript(60000, 512));
    const ToolRun flooded =
        runPluginTool(std::string(KS_KSHOST_PATH) + " run " + quoted(library) + " --events " +
                      quoted(folder.file("flood.txt")) + " --frames 2048 --block 512 --offline");
    ASSERT_EQ(flooded.status, 0) << flooded.output;
    const std::string said = "MIDI from the host was lost: a block brought more than the plug-in keeps";
    const size_t at = flooded.output.find(said);
    EXPECT_NE(at, std::string::npos) << flooded.output;
    EXPECT_EQ(flooded.output.find(said, at + 1), std::string::npos) << "said once";
}
} // namespace
} // namespace ks::test
