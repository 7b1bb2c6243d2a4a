// End to end: a design whose "Soundfont Player" names its font on the "File Name" GUI pin, stored
// the way the builder writes every pin (without the older interface's part that holds a GUI pin's
// value), exported and played by the command-line host with a note: the pin gets its holder when
// the design loads, the font loads and the note sounds.

#include "WaveKit.h"

#include "document/ClassRegistrations.h"
#include "support/CatalogueDesign.h"
#include "support/DesignBuilderExtras.h"
#include "support/DesignBuilderPatch.h"
#include "support/SoundFontBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace ks::test
{
namespace
{
/// Root, main container "Font" with a MIDI input and audio outputs "Left" and "Right", and inside
/// it a "Soundfont Player" of `fontName` between them (its left output on both); the design carries
/// `embedded` (when not empty) as "font.sf2".
std::vector<uint8_t> writeSoundFontPlayerDesign(const CString& fontName, const std::vector<uint8_t>& embedded)
{
    registerDocumentSide();
    DesignBuilder b;
    auto [containerInfo, containerSpare, ioInfo, ioSpare] = boundaryInfos(b);
    CatalogueModule player = catalogueModule(b, "Soundfont Player", u"Player", {{u"File Name", fontName}});
    writeAsPanelControl(b, player.module, "Ctl_SamplePlay2", CRect(0, 0, 100, 60));
    // The player plays in a container of its own; a "Voice Combiner" sums its voices for the host.
    IoPair voiceMidi = ioPair(b, containerSpare, ioSpare, u"MIDI In", DT_MIDI, 0);
    IoPair voiceAudio = ioPair(b, containerSpare, ioSpare, u"Audio Out", DT_FSAMPLE, 1);
    DesignBuilder::Node* voiceIo = b.module(ioInfo, u"IO Mod", {voiceMidi.inner, voiceAudio.inner});
    DesignBuilder::Node* voice =
        b.container(containerInfo, u"Voice", {voiceMidi.outer, voiceAudio.outer},
                    {voiceIo, player.module, b.line(voiceMidi.inner, player.plug(u"MIDI In")),
                     b.line(player.plug(u"Left Out"), voiceAudio.inner)});
    CatalogueModule combiner = catalogueModule(b, "Voice Combiner", u"Voice Combiner", {});
    IoPair midi = ioPair(b, containerSpare, ioSpare, u"MIDI In", DT_MIDI, 0);
    IoPair left = ioPair(b, containerSpare, ioSpare, u"Left", DT_FSAMPLE, 1);
    IoPair right = ioPair(b, containerSpare, ioSpare, u"Right", DT_FSAMPLE, 1);
    DesignBuilder::Node* io = b.module(ioInfo, u"IO Mod", {left.inner, right.inner, midi.inner});
    std::vector<DesignBuilder::Node*> children{io,
                                               voice,
                                               combiner.module,
                                               b.line(midi.inner, voiceMidi.outer),
                                               b.line(voiceAudio.outer, combiner.plug(u"In")),
                                               b.line(combiner.plug(u"Out"), left.inner),
                                               b.line(combiner.plug(u"Out"), right.inner)};
    // The design keeps the font's name as the editor does: in the player's private "File Name"
    // parameter, which sets the pin's value when the pin binds to it.
    PatchManagerSpec programs;
    programs.parameters.push_back(fileNameParameter(player.module, fontName, u"sf2", 3001));
    DesignBuilder::Node* main = containerWithPatchManager(b, containerInfo, u"Font", {left.outer, right.outer, midi.outer},
                                                          children, patchManager(b, programs));
    DesignBuilder::Node* root = b.container(containerInfo, u"Root", {}, {main});
    DesignHeaderSpec header;
    header.flags = 1;
    std::vector<DesignBuilder::Node*> files;
    if (!embedded.empty()) files.push_back(b.embeddedFile(u"font.sf2", embedded));
    return b.writeDesign(root, {containerInfo, ioInfo, player.info, combiner.info}, header, files);
}

TEST(SoundFontPlugin, ThePlayerLoadedWithoutItsFileNameHolderPlaysANote)
{
    struct Case
    {
        const char* name;
        CString fontName;
        std::vector<uint8_t> embedded;
    } cases[] = {
        {"a font the design carries", u"font.sf2", loopedSquareFont()},
        {"the General MIDI font", CString::FromUtf8(kTimGm6mbPath), {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.embedded.empty() && !std::filesystem::exists(kTimGm6mbPath))
        {
            std::cout << "skipped: " << kTimGm6mbPath << " is not installed (" << kTimGm6mbPackage << ")\n";
            continue;
        }
        TempFolder folder;
        const std::string library = exportDesign(folder, writeSoundFontPlayerDesign(c.fontName, c.embedded));
        ASSERT_TRUE(std::filesystem::exists(library));
        writeText(folder.file("events.txt"), "100 90 3C 64\n");
        const std::string out = folder.file("out.wav");
        const ToolRun run = runPluginTool(std::string(KS_KSHOST_PATH) + " run " + quoted(library) +
                                          " --frames 8000 --block 512 --events " +
                                          quoted(folder.file("events.txt")) + " --out " + quoted(out));
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("Can't"), std::string::npos) << run.output;
        WavAudio audio;
        std::string error;
        ASSERT_TRUE(readWavFile(out, audio, error)) << error;
        float peak = 0;
        for (float v : audio.samples)
            peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.01f) << "the note sounds\n" << run.output;
        EXPECT_EQ(lastSound(std::vector<float>(audio.samples.begin(), audio.samples.begin() + 200)), -1)
            << "nothing before the note";
    }
}
} // namespace
} // namespace ks::test
