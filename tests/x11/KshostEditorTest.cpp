// The command-line host's editor command on an exported plug-in: the editor in a top-level window of
// its size, its panel with the skin beside the library, screenshots, a knob dragged by the pointer
// reaching the host's automation and the sound, a host change reaching the knob, text of any
// characters typed, and a clear failure without a display.

#include "X11Kit.h"

#include "../shell/KshostPluginKit.h"
#include "gui/SkinPng.h"
#include "support/PluginDesign.h"
#include "support/SliderPluginDesign.h"

#include "platform/sys/WavFile.h"

#include <cmath>
#include <filesystem>
#include <sstream>

using namespace ks;
using namespace ks::test;

namespace
{
constexpr uint32_t kKshostEditorBackground = 0x3060A0;

/// Frame f of the knob "knob_sm" (8 frames of 20 x 20): one colour, blue rising with f.
uint32_t kshostEditorKnobColour(int frame)
{
    return 0xC02000u | uint32_t(frame * 32);
}

/// A 200 x 150 panel design exported as "Knob.so": in the main container "Synth", which keeps programs, a
/// "Slider" drawn as a small knob at (40, 30), 20 x 20, without a readout, whose parameter "Level" (0 to
/// 10 V, stored at 0, the host's parameter 0) drives the audio output "Out"; the skin "default" beside it
/// holds a background covering the panel and the knob's frames.
std::string kshostEditorKnobPlugin(const TempFolder& folder)
{
    SliderPluginSpec design;
    design.values = {{u"Appearance", u"7"}, {u"Show Readout", u"0"}};
    design.panelRect = CRect(40, 30, 60, 50);
    design.panelWidth = 200;
    design.panelHeight = 150;
    const std::string library = shelltest::exportDesignTo(folder, "Knob", writeSliderPluginDesign(design));
    std::filesystem::create_directories(folder.file("skins/default"));
    gui::SkinPixels background;
    background.width = 200;
    background.height = 150;
    background.colour.assign(size_t(200 * 150), kKshostEditorBackground);
    EXPECT_TRUE(WritePngFile(folder.file("skins/default/background.png"), background, false));
    gui::SkinPixels frames;
    frames.width = 20;
    frames.height = 160;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 20; ++x)
            frames.colour.push_back(kshostEditorKnobColour(y / 20));
    EXPECT_TRUE(WritePngFile(folder.file("skins/default/knob_sm.png"), frames, false));
    EXPECT_TRUE(writeText(folder.file("skins/default/knob_sm.txt"),
                          "type knob\nframe_size 20 20\nmouse_response vertical\n"));
    return library;
}

uint32_t kshostEditorPixel(const gui::SkinPixels& image, int x, int y)
{
    return image.colour[size_t(y) * size_t(image.width) + size_t(x)] & 0xFFFFFFu;
}

/// The screenshot `name` in `folder` has the editor's size, the knob's frame `frame` filling the knob's
/// image (the slider's group places it at (45, 45), 20 x 20, below the title) and the background
/// everywhere outside the control.
void expectKshostEditorKnobFrame(const TempFolder& folder, const char* name, int frame)
{
    SCOPED_TRACE(name);
    gui::SkinPixels shot;
    ASSERT_TRUE(ReadPngFile(folder.file(name), shot, false));
    ASSERT_EQ(shot.width, 200);
    ASSERT_EQ(shot.height, 150);
    const CRect image(45, 45, 65, 65);
    const CRect control(40, 30, 72, 66);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x)
        {
            const CPoint at(x, y);
            if (image.PtInRect(at))
            {
                ASSERT_EQ(kshostEditorPixel(shot, x, y), kshostEditorKnobColour(frame)) << x << "," << y;
            }
            else if (!control.PtInRect(at))
            {
                ASSERT_EQ(kshostEditorPixel(shot, x, y), kKshostEditorBackground) << x << "," << y;
            }
        }
}
} // namespace

TEST_F(X11Test, KshostShowsTheEditorAtItsSizeAndSavesWhatItShows)
{
    TempFolder folder;
    const std::string library = kshostEditorKnobPlugin(folder);
    writeText(folder.file("gui.txt"), "wait 50\npng " + folder.file("early.png") + "\nclick 5 5\nwait 30\n");
    const ToolRun run = runPluginTool(std::string(KS_KSHOST_PATH) + " editor --frames 2205 --gui " +
                                      quoted(folder.file("gui.txt")) + " --png " +
                                      quoted(folder.file("last.png")) + " " + quoted(library));
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* line : {"host editor open 200 x 150\n", "host editor close\n", "host end\n"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
    for (const char* name : {"early.png", "last.png"})
        expectKshostEditorKnobFrame(folder, name, 0);
}

TEST_F(X11Test, KshostKnobDraggedUpAutomatesAndMovesTheOutputAHostChangeShows)
{
    TempFolder folder;
    const std::string library = kshostEditorKnobPlugin(folder);
    // The host sets 0.58 (5.8 V, frame 4 of 0..7); then a drag up on the knob, 50 pixels at half a percent
    // each, raises it. The blocks go on until the script has ended, however slow the machine.
    writeText(folder.file("gui.txt"), "wait 60\nparam 0 0.58\nwait 60\npng " + folder.file("host.png") +
                                          "\ndrag 55 55 55 5 8\nwait 100\nstop\n");
    const ToolRun run = runPluginTool(
        std::string(KS_KSHOST_PATH) + " editor --frames " + std::to_string(44100 * 120) + " --gui " +
        quoted(folder.file("gui.txt")) + " --png " + quoted(folder.file("last.png")) + " --out " +
        quoted(folder.file("out.wav")) + " " + quoted(library));
    ASSERT_EQ(run.status, 0) << run.output;
    expectKshostEditorKnobFrame(folder, "host.png", 4);

    std::vector<float> automated;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("automate 0 ", 0) == 0) automated.push_back(std::stof(line.substr(11)));
    ASSERT_GE(automated.size(), 2u) << run.output;
    EXPECT_GT(automated.front(), 0.58f) << run.output;
    for (size_t i = 1; i < automated.size(); ++i)
        EXPECT_GT(automated[i], automated[i - 1]) << run.output;
    // The knob shows the frame nearest its last value.
    expectKshostEditorKnobFrame(folder, "last.png", int(std::floor(automated.back() * 7.0f + 0.5f)));

    // The slider's output is its value in volts; the host sees a tenth of it.
    WavAudio audio;
    std::string error;
    ASSERT_TRUE(readWavFile(folder.file("out.wav"), audio, error)) << error;
    ASSERT_GE(audio.frames(), 4410u) << "the last wait's audio at least";
    EXPECT_FLOAT_EQ(audio.samples[0], 0.0f);
    EXPECT_NEAR(audio.samples[(audio.frames() - 1) * audio.channels], automated.back(), 1e-4f) << run.output;
}

TEST_F(X11Test, KshostTypesTextBeyondTheKeyboardsKeysIntoATextEntry)
{
    // A "Text Entry" alone on the panel (its edit box at (80, 25) under its title; the host's parameter
    // 0): clicked, given text of characters no key of the server's keyboard gives, left with Return.
    TempFolder folder;
    PluginDesign d;
    d.addControl("Text Entry", "Ctl_Text");
    const std::string library = shelltest::exportDesignTo(folder, "Typed", d.write());
    const std::string text = "aé€ж中😀 z";
    writeText(folder.file("gui.txt"),
              "wait 100\nclick 95 32\nwait 50\ntype " + text + "\nkey Return\nwait 100\nread param 0\n");
    const ToolRun run = runPluginTool(std::string(KS_KSHOST_PATH) + " editor --frames 2205 --gui " +
                                      quoted(folder.file("gui.txt")) + " " + quoted(library));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(" param 0 0 \"" + text + "\" control\n"), std::string::npos) << run.output;
}

TEST(KshostEditor, WithoutADisplayItSaysSoAndFails)
{
    const ToolRun run =
        runPluginTool("env -u DISPLAY " + std::string(KS_KSHOST_PATH) + " editor " + quoted(KS_PLUGIN_PATH));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("kshost: no X display"), std::string::npos) << run.output;
}

namespace
{
/// The editor command on `library` with `options` and `script`, ended at the deadline that keeps a
/// broken build from hanging the suite: a host deadlocked with the plug-in is killed there (status 124).
ToolRun kshostEditorWithin(const TempFolder& folder, const std::string& library, const std::string& options,
                           const std::string& script)
{
    return kshostEditorScript(folder, library, options, script, "calls.txt");
}

/// The values of the host's parameter 0 the plug-in automated, in the order the host got them.
std::vector<float> kshostAutomatedValues(const std::string& output)
{
    std::vector<float> values;
    for (const std::string& line : linesStarting(output, {"automate 0 "}))
        values.push_back(std::stof(line.substr(11)));
    return values;
}

/// What is wrong with `automated` as what the host heard of a knob dragged down from 0.5 a hundredth a step,
/// `steps` steps: each value must be one step's (a step alone, or the newest of consecutive steps that
/// waited together), and the steps must come in the drag's order, none twice; "" when nothing is wrong.
std::string kshostDragStepsWrong(const std::vector<float>& automated, int steps)
{
    int last = 0;
    for (size_t i = 0; i < automated.size(); ++i)
    {
        const int step = int(std::lround((0.5f - automated[i]) / 0.01f));
        if (step < 1 || step > steps || std::fabs(automated[i] - (0.5f - 0.01f * float(step))) > 2e-3f)
            return "automate " + std::to_string(i) + " (" + std::to_string(automated[i]) +
                   ") is no step of the drag";
        if (step <= last)
            return "automate " + std::to_string(i) + " (step " + std::to_string(step) + ") after step " +
                   std::to_string(last);
        last = step;
    }
    return {};
}

/// The value of the transcript's first "read SAMPLE param 0 VALUE ..." line; NaN without one.
float kshostReadValue(const std::string& output)
{
    for (const std::string& line : linesStarting(output, {"read "}))
    {
        const size_t at = line.find(" param 0 ");
        if (at != std::string::npos) return std::stof(line.substr(at + 9));
    }
    return std::nanf("");
}

/// Where `line` first starts a line of `output` (npos: nowhere).
size_t kshostLineAt(const std::string& output, const std::string& line)
{
    if (output.rfind(line, 0) == 0) return 0;
    const size_t at = output.find("\n" + line);
    return at == std::string::npos ? at : at + 1;
}

struct KshostHostCallsCase
{
    const char* callbacks;
    bool idled;
};
} // namespace

TEST_F(X11Test, KshostKnobDraggedWhileTheHostAnswersOnItsGuiThreadOrUnderItsLockReachesItStepByStep)
{
    // The host answers the plug-in's calls on its GUI thread, or keeps its calls apart with one lock, and
    // idles the editor, or never does but reads the parameter's display while the plug-in's first call
    // waits for it (busy elsewhere, or working under its lock). The host sets 0.5; the knob dragged down
    // 60 pixels in 30 steps at half a percent a pixel: the host gets 30 automates, 0.49 down to 0.20, in
    // order, and once it has heard the end edit it reads back the last. Steps that waited together while
    // the host was busy reach it as the newest of them: still in order, down to 0.20. A host deadlocked
    // with the plug-in is killed at the deadline.
    TempFolder folder;
    const std::string library = kshostEditorKnobPlugin(folder);
    for (const KshostHostCallsCase& c : {KshostHostCallsCase{"gui-thread", true}, {"locked", true},
                                         {"gui-thread", false}, {"locked", false}})
    {
        SCOPED_TRACE(std::string(c.callbacks) + (c.idled ? ", idled" : ", never idled"));
        // Idled, each step is heard before the next is made (waiting automates of one parameter may
        // merge into the newest, so a quick hand's steps may reach the host as fewer).
        std::string stepByStep = "move 55 55\ndown 1\n";
        for (int step = 1; step <= 30; ++step)
            stepByStep += "move 55 " + std::to_string(55 + 2 * step) + "\nawait heard automate 0 \n";
        stepByStep += "up 1\n";
        const std::string drag = c.idled ? stepByStep
                                         : "callbacks hold\ndrag 55 55 55 115 30\nawait callback\nread param 0\n"
                                           "callbacks serve\n";
        const ToolRun run = kshostEditorWithin(folder, library, std::string("--callbacks ") + c.callbacks,
                                               std::string(c.idled ? "" : "idle off\n") +
                                                   "wait 60\nparam 0 0.5\nwait 60\n" + drag +
                                                   "await heard endEdit 0\nread param 0\nstop\n");
        ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
        const std::vector<float> automated = kshostAutomatedValues(run.output);
        if (c.idled)
        {
            ASSERT_EQ(automated.size(), 30u) << run.output;
            for (size_t i = 0; i < automated.size(); ++i)
                EXPECT_NEAR(automated[i], 0.49f - 0.01f * float(i), 2e-3f) << i << "\n" << run.output;
        }
        else
        {
            ASSERT_FALSE(automated.empty()) << run.output;
            EXPECT_NEAR(automated.back(), 0.20f, 2e-3f) << run.output;
            EXPECT_EQ(kshostDragStepsWrong(automated, 30), "") << run.output;
        }
        const std::vector<std::string> reads = linesStarting(run.output, {"read "});
        ASSERT_FALSE(reads.empty()) << run.output;
        EXPECT_FLOAT_EQ(kshostReadValue(reads.back()), automated.back()) << run.output;
        if (std::string(c.callbacks) == "gui-thread")
        {
            for (const std::string& line : linesStarting(run.output, {"automate "}))
                EXPECT_TRUE(line.ends_with(" control")) << "answered on the host's GUI thread: " << line;
        }
    }
}

TEST_F(X11Test, KshostClosesTheEditorAndThePluginWhileAKnobsAutomateWaitsForItsGuiThreadOrLock)
{
    // A host that never idles the editor gets the knob's automation from the plug-in's own thread; its
    // GUI thread is busy elsewhere, or it works under its lock ("callbacks hold"), while the knob is
    // dragged (pressed, the begin edit heard, then moved): the plug-in's first call then, the time it asks
    // just before the drag's first automate, waits (and its tick with it). Meanwhile the host closes the
    // editor and the plug-in: both return at once, the close sends the drag's begin edit, automates and end
    // edit, nothing of them comes after "host closed" (the time query that waited is answered then), and the
    // plug-in says its instance is freed once that call has returned; then no thread of the plug-in is left,
    // though the library has had to stay loaded. Or it closes the editor and opens it again: once the host
    // serves the calls again they come in order, and the next drag reaches it in order, down to where the
    // hand left the knob (steps that waited together for the slow host as the newest of them).
    TempFolder folder;
    const std::string library = kshostEditorKnobPlugin(folder);
    for (const char* callbacks : {"gui-thread", "locked"})
    {
        SCOPED_TRACE(callbacks);
        const std::string options = std::string("--callbacks ") + callbacks;
        {
            std::string moves;
            for (int step = 1; step <= 30; ++step)
                moves += "move 55 " + std::to_string(55 + 2 * step) + "\n";
            const ToolRun run =
                kshostEditorWithin(folder, library, options + " --report-threads",
                                   "idle off\nwait 60\nparam 0 0.5\nwait 60\nmove 55 55\ndown 1\n"
                                   "await heard beginEdit 0\ncallbacks hold\n" +
                                       moves + "wait 50\nawait callback\nup 1\nstop\n");
            ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
            const size_t editorClosed = kshostLineAt(run.output, "host editor close");
            const size_t closed = kshostLineAt(run.output, "host closed");
            ASSERT_NE(closed, std::string::npos) << run.output;
            EXPECT_LT(editorClosed, closed) << run.output;
            // The automates the tick had taken in by then, in order (steps it took in together as the
            // newest of them).
            const std::vector<float> inClose = kshostAutomatedValues(run.output.substr(0, closed));
            ASSERT_FALSE(inClose.empty()) << run.output;
            EXPECT_EQ(kshostDragStepsWrong(inClose, 30), "") << "sent by the close\n" << run.output;
            const std::vector<std::string> inCloseFrame =
                linesStarting(run.output.substr(0, closed), {"beginEdit 0 ", "endEdit 0 "});
            ASSERT_EQ(inCloseFrame.size(), 2u) << run.output;
            EXPECT_EQ(inCloseFrame.front().rfind("beginEdit 0 ", 0), 0u) << "the edit that waited\n"
                                                                         << run.output;
            EXPECT_LT(kshostLineAt(run.output, "beginEdit 0 "), kshostLineAt(run.output, "automate 0 "))
                << run.output;
            EXPECT_EQ(linesStarting(run.output.substr(closed), {"automate ", "beginEdit ", "endEdit "}),
                      std::vector<std::string>{})
                << run.output;
            EXPECT_NE(run.output.find("freed once that call returns"), std::string::npos) << run.output;
            EXPECT_TRUE(shelltest::kshostThreadsCameBack(run.output))
                << "the tick ends once it has freed it\n"
                << run.output;
        }
        {
            const ToolRun run = kshostEditorWithin(
                folder, library, options,
                "idle off\nwait 60\nparam 0 0.5\nwait 60\ncallbacks hold\ndrag 55 55 55 85 15\nawait "
                "callback\n"
                "reopen\ncallbacks serve\nwait 100\ndrag 55 55 55 85 15\nawait heard endEdit 0\nread param 0\n"
                "stop\n");
            ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
            const size_t reopened = kshostLineAt(run.output, "host editor close");
            ASSERT_NE(reopened, std::string::npos) << run.output;
            EXPECT_LT(reopened, kshostLineAt(run.output, "automate 0 ")) << run.output;
            const std::vector<float> automated = kshostAutomatedValues(run.output);
            ASSERT_GE(automated.size(), 2u) << run.output;
            // The second drag goes on from where the first left the knob: both are one drag of 30 steps.
            EXPECT_EQ(kshostDragStepsWrong(automated, 30), "") << run.output;
            EXPECT_FLOAT_EQ(kshostReadValue(run.output), automated.back()) << run.output;
        }
    }
}
