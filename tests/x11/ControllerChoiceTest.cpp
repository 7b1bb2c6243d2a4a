// A controller chosen for a knob in "Assign Controller" drives the knob at once, while the host
// plays; it goes into the song the host saves, and the song opens again in a new instance as it
// played: the design starts and notes sound.

#include "X11Kit.h"

#include "../shell/KshostPluginKit.h"
#include "EditorUserKit.h"
#include "patch/AutomationCode.h"
#include "support/ChunkLandmarks.h"
#include "support/ExampleDesign.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

using namespace ks::test;

namespace
{
/// The chunk of a fresh instance of `library`, written to `path`.
std::vector<uint8_t> controllerChoiceFreshChunk(const std::string& library, const std::string& path)
{
    const ToolRun run = runPluginTool(std::string(KS_KSHOST_PATH) + " run --frames 512 --save-chunk " +
                                      quoted(path) + " " + quoted(library));
    EXPECT_EQ(run.status, 0) << run.output;
    return readBytes(path);
}

/// The one controller code in which `song` differs from `fresh` (a parameter's code, -1 in the fresh
/// chunk); 0 when they differ elsewhere or not at all.
uint32_t controllerChoiceCodeChanged(const std::vector<uint8_t>& fresh, const std::vector<uint8_t>& song)
{
    if (fresh.size() != song.size()) return 0;
    size_t first = song.size(), last = 0;
    for (size_t i = 0; i < song.size(); ++i)
        if (song[i] != fresh[i]) first = std::min(first, i), last = i;
    if (first == song.size() || last >= first + 4) return 0;
    for (size_t at = last >= 3 ? last - 3 : 0; at <= first; ++at)
    {
        if (at + 4 > song.size()) break;
        bool none = true;
        uint32_t code = 0;
        for (size_t i = 0; i < 4; ++i)
        {
            none = none && fresh[at + i] == 0xFF;
            code |= uint32_t(song[at + i]) << (8 * i);
        }
        if (none) return code;
    }
    return 0;
}
} // namespace

class ControllerChoice : public X11Test
{
};

TEST_F(ControllerChoice, VoiceIdChosenForAKnobReopensInANewInstanceThatPlays)
{
    // The Cutoff knob's menu, "Edit...", "CC" clicked in the kind list, then the keys to its last but
    // one kind, "Voice ID", and OK. The host idles the editor throughout, as hosts do.
    TempFolder folder;
    const EditorUserPlugin plugin = exampleEditorPlugin(folder);
    const std::vector<uint8_t> fresh = controllerChoiceFreshChunk(plugin.library, folder.file("fresh.chunk"));
    ASSERT_FALSE(fresh.empty());
    writeText(folder.file("gui.txt"), "click 45 97 3\nawait new\nclick 85 152\nawait new\n"
                                      "click 150 80\nfocus\nkey End\nkey Up\nkey Return\nawait none\n"
                                      "wait 100\n");
    const std::string song = folder.file("song.chunk");
    const ToolRun edit = runPluginTool("env " + plugin.environment + " " + std::string(KS_KSHOST_PATH) +
                                       " editor --frames 4410 --gui " + quoted(folder.file("gui.txt")) +
                                       " --save-chunk " + quoted(song) + " " + quoted(plugin.library));
    ASSERT_EQ(edit.status, 0) << edit.output;
    EXPECT_EQ(controllerChoiceCodeChanged(fresh, readBytes(song)), 0x1B000000u)
        << "the song differs from a fresh chunk only in the knob's controller, Voice ID";

    // A new instance: the chunk set before resume, a chord played.
    writeText(folder.file("notes.txt"), "0 90 3C 64\n0 90 43 64\n11025 80 3C 00\n11025 80 43 00\n");
    const std::string out = folder.file("out.wav"), again = folder.file("again.chunk");
    const ToolRun play =
        runPluginTool(std::string(KS_KSHOST_PATH) + " run --frames 22050 --events " +
                      quoted(folder.file("notes.txt")) + " --load-chunk " + quoted(song) + " --save-chunk " +
                      quoted(again) + " --out " + quoted(out) + " " + quoted(plugin.library));
    ASSERT_EQ(play.status, 0) << play.output;
    EXPECT_EQ(play.output.find("cannot run"), std::string::npos) << play.output;
    EXPECT_EQ(play.output.find("kshost: " + plugin.library), std::string::npos) << play.output;
    EXPECT_TRUE(readBytes(again) == readBytes(song)) << "the knob keeps its controller";
    ks::WavAudio audio;
    std::string error;
    ASSERT_TRUE(ks::readWavFile(out, audio, error)) << error;
    float peak = 0.0f;
    for (float v : audio.samples)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f) << "the notes sound";
}

TEST_F(ControllerChoice, ACcChosenForAKnobWhileNotesPlayDrivesItAtOnce)
{
    // Notes play, each after controller 1 (the mod wheel) at 0: the Cutoff knob's menu, "Edit...",
    // "CC" and "1 - Mod Wheel" clicked, OK by the keyboard. From the sample the host reads the
    // knob at after the dialog closed, the notes are heard through the closed filter. The host
    // idles the editor throughout, as hosts do.
    TempFolder folder;
    const EditorUserPlugin plugin = exampleEditorPlugin(folder);
    const std::vector<uint8_t> fresh = controllerChoiceFreshChunk(plugin.library, folder.file("fresh.chunk"));
    ASSERT_FALSE(fresh.empty());
    constexpr int64_t kRate = 44100, kEvery = kRate / 10;
    std::string notes;
    for (int64_t at = 0; at < 60 * kRate; at += kEvery)
        notes += std::to_string(at) + " B0 01 00\n" + std::to_string(at) + " 90 2D 7F\n" +
                 std::to_string(at + kEvery / 2) + " 80 2D 40\n";
    writeText(folder.file("notes.txt"), notes);
    writeText(folder.file("gui.txt"), "click 45 97 3\nawait new\nclick 85 152\nawait new\n"
                                      "click 150 80\nclick 350 133\nfocus\nkey Return\nawait none\n"
                                      "read param 1\nwait 1000\nstop\n");
    const std::string song = folder.file("song.chunk"), out = folder.file("out.wav");
    const ToolRun edit = runPluginTool("env " + plugin.environment + " " + std::string(KS_KSHOST_PATH) +
                                       " editor --frames " + std::to_string(60 * kRate) + " --events " +
                                       quoted(folder.file("notes.txt")) + " --gui " +
                                       quoted(folder.file("gui.txt")) + " --save-chunk " + quoted(song) +
                                       " --out " + quoted(out) + " " + quoted(plugin.library));
    ASSERT_EQ(edit.status, 0) << edit.output;
    EXPECT_EQ(chunkControllers(readBytes(song)),
              chunkControllers(chunkWithControllers(fresh, automationCode(ks::AutomationKind::CC, 1),
                                                    exampleParameterHandle(u"Cutoff"))))
        << "the song keeps the knob's controller";

    const std::vector<std::string> reads = linesStarting(edit.output, {"read "});
    ASSERT_EQ(reads.size(), 1u) << edit.output;
    int64_t closed = -1;
    const std::string& read = reads.front();
    std::from_chars(read.data() + 5, read.data() + read.size(), closed);
    ASSERT_GE(closed, 0) << read;
    ks::WavAudio audio;
    std::string error;
    ASSERT_TRUE(ks::readWavFile(out, audio, error)) << error;
    auto peak = [&](int64_t from, int64_t to)
    {
        float loudest = 0.0f;
        for (int64_t frame = std::max<int64_t>(from, 0); frame < to && frame < int64_t(audio.frames()); ++frame)
            loudest = std::max(loudest, std::fabs(audio.samples[size_t(frame) * audio.channels]));
        return loudest;
    };
    // The dialog's code reaches the sound at the next block the engine reads its messages in; the
    // next controller value then closes the filter.
    const int64_t after = closed + 2 * kEvery;
    ASSERT_GT(int64_t(audio.frames()), after + kRate / 2) << "the run went on after the dialog closed";
    const float open = peak(0, kEvery), then = peak(after, int64_t(audio.frames()));
    EXPECT_GT(open, 0.1f) << "the first note sounds through the open filter";
    EXPECT_LT(then, open / 10) << "controller 1 at 0 closes the filter: " << then << " against " << open;
}
