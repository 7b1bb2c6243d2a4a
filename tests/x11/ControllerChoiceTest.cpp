// A controller chosen for a knob in "Assign Controller" goes into the song the host saves, and the
// song opens again in a new instance as it played: the design starts and notes sound.

#include "X11Kit.h"

#include "../shell/KshostPluginKit.h"
#include "EditorUserKit.h"

#include <algorithm>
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
