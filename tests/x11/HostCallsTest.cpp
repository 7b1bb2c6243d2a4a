// What the plug-in tells its host reaches it inside the host's own calls: the exported example in the
// command-line host, which answers the plug-in's calls on its GUI thread (as hosts that hand a call of
// another thread to their GUI thread and wait for it) or under one lock of its own, idles the editor
// or never does, and removes the plug-in at once when the script has ended (effEditClose,
// effMainsChanged 0, effClose, the library unloaded). The close waits for nothing of the plug-in's
// (the plug-in would say what still ran), nothing of the plug-in comes after it, and no thread of the
// plug-in is left. And a host slow to answer while knobs move every block (tests/x11/host/BusyHost.cpp):
// every call into the plug-in comes back after a few of the host's callbacks; one slow to answer while the
// user spins the wheel over a knob a controller moves (tests/x11/host/SlowHost.cpp): its calls stay short
// and it hears the hand's end soon after the hand; one answering in a few milliseconds hears every touch;
// and the user learns how many touches a host too slow to hear them was not told.

#include "X11Kit.h"

#include "../shell/KshostPluginKit.h"
#include "EditorUserKit.h"
#include "patch/AutomationCode.h"
#include "platform/vst2/HostCallQueue.h"
#include "support/ChunkLandmarks.h"
#include "support/ExampleDesign.h"

#include <regex>
#include <string>
#include <vector>

using namespace ks;
using namespace ks::test;

namespace
{
/// The example with its skin, exported in `folder`, and a chunk of it giving the "Cutoff" knob
/// controller 74 (as "Assign Controller" does).
struct HostCallsExample
{
    EditorUserPlugin plugin;
    std::string cc74Chunk;
};

HostCallsExample hostCallsExample(const TempFolder& folder)
{
    HostCallsExample example{exampleEditorPlugin(folder), folder.file("cc74.chunk")};
    EXPECT_TRUE(exampleChunkWithController(example.plugin, example.cc74Chunk, 74, u"Cutoff"));
    return example;
}

/// kshost's editor on `library` with `options` and the user's `script`, the plug-in removed at once
/// when the script has ended, the transcript printed. A host hung with the plug-in is killed long
/// after any machine would have played the script (status 124).
ToolRun hostCallsRemoving(const TempFolder& folder, const std::string& library, const std::string& options,
                          const std::string& script)
{
    return kshostEditorScript(folder, library, "--remove-at-end --report-threads --verbose " + options,
                              script);
}

/// The transcript's lines from the one starting "host closed" on (none when there is no such line).
std::vector<std::string> hostCallsFromTheClose(const std::string& output)
{
    const std::vector<std::string> lines = linesOf(output);
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("host closed the plug-in in ", 0) == 0)
            return {lines.begin() + long(i), lines.end()};
    return {};
}

/// The numbers of the line of `output` that starts with `head`, in order (none where no line does).
std::vector<double> hostCallsNumbers(const std::string& output, const std::string& head)
{
    std::vector<double> numbers;
    for (const std::string& line : linesStarting(output, {head}))
    {
        static const std::regex number("-?[0-9]+(\\.[0-9]+)?(e-?[0-9]+)?");
        for (auto m = std::sregex_iterator(line.begin(), line.end(), number); m != std::sregex_iterator();
             ++m)
            numbers.push_back(std::stod(m->str()));
        break;
    }
    return numbers;
}

/// What the plug-in asked of the host (its reports, its MIDI) among `lines`.
std::vector<std::string> hostCallsOfThePlugIn(const std::vector<std::string>& lines)
{
    std::vector<std::string> calls;
    for (const std::string& line : lines)
        for (const char* head : {"automate ", "updateDisplay", "beginEdit ", "endEdit ", "ioChanged",
                                 "wantMidi ", "midi ", "sysex ", "event"})
            if (line.rfind(head, 0) == 0) calls.push_back(line);
    return calls;
}

/// The host's close waited for nothing of the plug-in's: it returned (the host did not hang), the
/// plug-in found nothing of its own still running when it ended its editor's handlers and sent its
/// last calls (else it says so, naming what ran: a handler of its editor still running when the
/// close's own bound of a second had passed, a call it made to the host not yet answered), nothing
/// of the plug-in came after the close, and the process has as many threads after the unload as
/// before the load. How long the close took is not judged: a busy machine only slows it.
void expectRemovedAtOnce(const ToolRun& run)
{
    ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
    const std::vector<std::string> after = hostCallsFromTheClose(run.output);
    ASSERT_FALSE(after.empty()) << run.output;
    std::vector<std::string> stillRunning;
    for (const std::string& line : linesOf(run.output))
        if (line.find("The plug-in was closed while") != std::string::npos) stillRunning.push_back(line);
    EXPECT_EQ(stillRunning, std::vector<std::string>{}) << run.output;
    EXPECT_EQ(hostCallsOfThePlugIn(after), std::vector<std::string>{}) << run.output;
    EXPECT_TRUE(shelltest::kshostThreadsCameBack(run.output)) << run.output;
}

/// The small host slow to answer (tests/x11/host/SlowHost.cpp) on `example`: the hand spins the wheel up
/// over Cutoff a notch every 40 ms for four seconds while controller 74 moves the knob, the host taking
/// `answer` ms to answer each automate, begin edit, end edit and display update.
ToolRun slowHostSpin(const HostCallsExample& example, int answer)
{
    const CPoint cutoff = exampleKnobPoint(0);
    return runPluginTool("timeout -k 10 " + std::to_string(kEventDeadline.count()) + " " +
                         std::string(KS_SLOW_HOST) + " " + quoted(example.plugin.library) + " " +
                         quoted(example.cc74Chunk) + " 1 " + std::to_string(cutoff.x) + " " +
                         std::to_string(cutoff.y) + " " + std::to_string(answer) + " 4 40");
}

/// The lines of `output` that tell the user of touches a slow host did not hear.
std::vector<std::string> hostCallsUntoldNotices(const std::string& output)
{
    return linesStarting(output, {"Example.so: The host answered too slowly to hear every touch"});
}

struct HostCallsCase
{
    const char* callbacks;
    bool idled;
};
const HostCallsCase kHostCallsCases[] = {
    {"gui-thread", true}, {"locked", true}, {"gui-thread", false}, {"locked", false}};

std::string hostCallsCaseName(const HostCallsCase& c)
{
    return std::string(c.callbacks) + (c.idled ? ", idled" : ", never idled");
}
} // namespace

class HostCalls : public X11Test
{
};

TEST_F(HostCalls, AKnobAControllerMovesClosesAtOnceAndLeavesNoCallNorThreadBehind)
{
    // Controller 74 moves the Cutoff knob every 10 ms of the sound, from the first block to the last;
    // after a second of it the host removes the plug-in while the knob's automation flows.
    TempFolder folder;
    const HostCallsExample example = hostCallsExample(folder);
    writeText(folder.file("cc.events"), controllerSweepEvents(74, 441, 12000));
    for (const HostCallsCase& c : kHostCallsCases)
    {
        SCOPED_TRACE(hostCallsCaseName(c));
        const ToolRun run = hostCallsRemoving(folder, example.plugin.library,
                                              std::string("--callbacks ") + c.callbacks + " --load-chunk " +
                                                  ks::test::quoted(example.cc74Chunk) + " --events " +
                                                  ks::test::quoted(folder.file("cc.events")),
                                              std::string(c.idled ? "" : "idle off\n") + "wait 1000\n");
        expectRemovedAtOnce(run);
        EXPECT_FALSE(linesStarting(run.output, {"automate 1 "}).empty()) << "the controller moved the knob\n"
                                                                         << run.output;
    }
}

TEST_F(HostCalls, AValueTypedAndNotEnteredReachesTheHostBeforeItsCloseReturns)
{
    // The Resonance value box (the host's parameter 5, 3.00 of 0 to 9) made ready for typing (a double
    // click, as the editor's tests do it) and given "6" without Return, then the host removes the
    // plug-in: the close enters the value, and the host hears of it before its close returns, on its own
    // thread.
    TempFolder folder;
    const EditorUserPlugin plugin = exampleEditorPlugin(folder);
    for (const HostCallsCase& c : kHostCallsCases)
    {
        if (!c.idled) continue;
        SCOPED_TRACE(hostCallsCaseName(c));
        const ToolRun run =
            hostCallsRemoving(folder, plugin.library, std::string("--callbacks ") + c.callbacks,
                              "wait 100\nclick 300 30\nwait 100\nquick click 135 122\nquick key Return\n"
                              "click 135 122\nwait 100\ntype 6\nwait 100\n");
        expectRemovedAtOnce(run);
        const std::vector<std::string> entered = linesStarting(run.output, {"automate 5 0.6666667 "});
        ASSERT_EQ(entered, std::vector<std::string>{"automate 5 0.6666667 control"}) << run.output;
        EXPECT_LT(run.output.find(entered.front()), run.output.find("host closed the plug-in in "))
            << run.output;
    }
}

TEST_F(HostCalls, EveryCallIntoThePlugInReturnsAfterAFewCallbacksWhileKnobsMoveEveryBlock)
{
    // Two users' sessions, call for call: controller 74 moves the Cutoff knob every block while a
    // loader thread sets the chunk, a program and a parameter again and again, and the host answers the
    // plug-in's calls on its GUI thread; or the host locks the instance, and the user drags the
    // Resonance knob meanwhile. Inside its own calls the host answers each call only once the plug-in
    // has taken in another move of the knob, and so has more to tell: a plug-in that sends what it adds
    // while it sends never comes back (the host stops the knob once a call has seen 100 callbacks).
    TempFolder folder;
    const HostCallsExample example = hostCallsExample(folder);
    const CPoint resonance = exampleKnobPoint(1);
    for (const char* scenario : {"gui-thread", "locked"})
    {
        SCOPED_TRACE(scenario);
        const ToolRun run = runPluginTool(
            "timeout -k 10 " + std::to_string(kEventDeadline.count()) + " " + std::string(KS_BUSY_HOST) +
            " " + scenario + " " + quoted(example.plugin.library) + " " + quoted(example.cc74Chunk) + " 1 " +
            std::to_string(resonance.x) + " " + std::to_string(resonance.y));
        ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
        EXPECT_NE(run.output.find("host bound passed: no\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(" frames wrong 0\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("host edits without asking the time 0\n"), std::string::npos) << run.output;
    }
}

TEST_F(HostCalls, AHostSlowToAnswerHearsTheWheelOnAKnobAControllerMovesInShortCallsAndTheEndSoonAfterTheHand)
{
    // The session, call for call (tests/x11/host/SlowHost.cpp): the user spins the wheel up over
    // Cutoff, a notch every 40 ms for four seconds, while controller 74 moves the knob every 46 ms of the
    // sound (each move ends the hand's frame, and the next notch opens another), and the host takes 200 ms,
    // or 50, to answer each automate, begin edit, end edit and display update; its GUI thread idles the
    // editor every 20 ms. The plug-in's news holds no call of the host's for more than about a second,
    // and the knob's last end edit reaches the host within about a second and a half of the hand's last
    // notch: judged by what the plug-in sends (the host's slow answers inside one call, and from the
    // hand's last notch to that end edit), not by a clock. The frames stay balanced, hold only what the
    // hand did (the wheel turns the knob only up inside them), and the last value the host hears is the
    // knob's. The host is behind: touches that piled up are not told, and the user is told so once, when the
    // hand rests.
    TempFolder folder;
    const HostCallsExample example = hostCallsExample(folder);
    for (const int answer : {200, 50})
    {
        SCOPED_TRACE(std::to_string(answer) + " ms answers");
        const ToolRun run = slowHostSpin(example, answer);
        ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
        // "host calls N, slow answers in one call at most N, the longest call N ms"
        const std::vector<double> inOneCall = hostCallsNumbers(run.output, "host calls ");
        ASSERT_EQ(inOneCall.size(), 3u) << run.output;
        EXPECT_LE(inOneCall[1], 1000 / answer) << "a call held over a second\n" << run.output;
        // "host last end edit after N slow answers since the hand's last notch, N ms"
        const std::vector<double> toTheEnd = hostCallsNumbers(run.output, "host last end edit ");
        ASSERT_EQ(toTheEnd.size(), 2u) << run.output;
        EXPECT_LE(toTheEnd[0], 1500 / answer) << "the last end edit later than 1.5 s after the hand\n"
                                              << run.output;
        EXPECT_NE(run.output.find(" frames wrong 0\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("host automates going down in a frame 0\n"), std::string::npos)
            << run.output;
        const std::vector<double> last = hostCallsNumbers(run.output, "host last automate ");
        ASSERT_EQ(last.size(), 2u) << run.output;
        EXPECT_EQ(last[0], last[1]) << "the last value the host heard is not the knob's\n" << run.output;
        // The touches that piled up and were not told are said once, when the hand has done.
        EXPECT_EQ(hostCallsUntoldNotices(run.output).size(), 1u) << run.output;
    }
}

TEST_F(HostCalls,
       AHostAnsweringInAFewMillisecondsHearsEveryTouchOfTheWheelOnAKnobAControllerMovesAndNoMessage)
{
    // The same session with a host that answers each report in 5 ms, or 10: it keeps up, each of its calls
    // taking in all that waited when it began, however the touches fall between its calls (each move of the
    // controller ends the hand's frame, and the next notch opens another, many of them between two of the
    // host's calls). So it hears every touch, balanced, only the hand's values in them and the knob's last
    // value last, and the user reads no message. A frame is dropped only while the host is behind: a send
    // that used its whole share (250 ms) with calls still waiting, or a call of the plug-in's out that long.
    // A machine so loaded (or a build so slow) that a call of the host's took that long while the hand
    // turned, or that the plug-in's own thread sent (the host's GUI thread quiet meanwhile), may have left
    // the host behind: the row is not judged, and the test says so.
    TempFolder folder;
    const HostCallsExample example = hostCallsExample(folder);
    std::string unjudged;
    for (const int answer : {5, 10})
    {
        SCOPED_TRACE(std::to_string(answer) + " ms answers");
        const ToolRun run = slowHostSpin(example, answer);
        ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
        EXPECT_NE(run.output.find(" frames wrong 0\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("host automates going down in a frame 0\n"), std::string::npos)
            << run.output;
        const std::vector<double> last = hostCallsNumbers(run.output, "host last automate ");
        ASSERT_EQ(last.size(), 2u) << run.output;
        EXPECT_EQ(last[0], last[1]) << "the last value the host heard is not the knob's\n" << run.output;
        // "host slow answers outside its calls N, the longest call while the hand turned N ms"
        const std::vector<double> behind =
            hostCallsNumbers(run.output, "host slow answers outside its calls ");
        ASSERT_EQ(behind.size(), 2u) << run.output;
        if (behind[0] > 0 || behind[1] >= HostCallQueue::kShareMilliseconds)
        {
            unjudged += " " + std::to_string(answer) + " ms answers (" + std::to_string(int(behind[0])) +
                        " slow answers on the plug-in's own thread, the longest call " +
                        std::to_string(int(behind[1])) + " ms);";
            continue;
        }
        EXPECT_EQ(hostCallsUntoldNotices(run.output), std::vector<std::string>{}) << run.output;
    }
    if (!unjudged.empty())
        GTEST_SKIP() << "the host may have been behind, slowed by the machine:" << unjudged;
}

TEST_F(HostCalls, TheUserLearnsInPlainWordsAtEachRestHowManyTouchesAHostTooSlowToHearThemWasNotTold)
{
    // A host that takes a second to answer each end edit (one storing an undo step at the end of a touch),
    // answering at once otherwise, while the user types values into Cutoff's box (the host's parameter 1):
    // four values quickly, each its own touch (the double click that readies the box for the next ends the
    // one before), then the hand rests, three times over; alone, and while controller 74 moves the knob.
    // The host is behind, so touches that piled up are not told; the user learns how many when the hand
    // rests (again at a later rest when more were lost after a message, the close telling what no rest
    // told), in plain words, each message at least one touch, and the counts the messages tell add up to
    // the touches the host did not hear: the typed values less the frames it heard. The frames it heard
    // are balanced. (How many messages a quick hand's rests between its clicks and keys give is not
    // judged; one rest losing many touches gives one message: AHostSlowToAnswer... above.)
    TempFolder folder;
    const HostCallsExample example = hostCallsExample(folder);
    writeText(folder.file("cc.events"), controllerSweepEvents(74, 2205, 1200));
    const CPoint box = exampleValueBoxPoint(0);
    const std::string at = std::to_string(box.x) + " " + std::to_string(box.y);
    constexpr int kRests = 3, kValuesARest = 4;
    // A click gives the editor the keyboard focus first. Each rest's clicks and keys go out at once (quick),
    // before the plug-in has read the first press and taken the focus, so the server sends the keys where the
    // focus was: on this server, with no window manager, to the window under the pointer at first, but to none
    // once an editor that had the focus closed (the row before's), and then it drops them.
    std::string script = "wait 100\nclick " + at + "\nwait 300\n";
    for (int rest = 0, value = 0; rest < kRests; ++rest)
    {
        for (int i = 0; i < kValuesARest; ++i, ++value)
        {
            // Each value other than the one before it, and than any the controller gives (steps of 10/127).
            const std::string typed =
                std::to_string(value % 2 == 0 ? 2 : 7) + "." + std::to_string(1 + value % 9) + "5";
            script += "quick click " + at + "\nquick click " + at + "\nquick type " + typed + "\n" +
                      (i + 1 < kValuesARest ? "quick " : "") + "key Return\n";
        }
        script += "wait 1500\n";
    }
    script += "stop\n";
    const int typedValues = kRests * kValuesARest;
    std::string unjudged;
    for (const bool controller : {false, true})
    {
        SCOPED_TRACE(controller ? "controller 74 moving the knob" : "the hand alone");
        const std::string controllerOptions =
            " --load-chunk " + quoted(example.cc74Chunk) + " --events " + quoted(folder.file("cc.events"));
        const ToolRun run = kshostEditorScript(
            folder, example.plugin.library,
            "--verbose --slow-end-edits 1000" + (controller ? controllerOptions : std::string()), script);
        ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
        int begins = 0, open = 0, wrong = 0;
        for (const std::string& line : linesOf(run.output))
            if (line.rfind("beginEdit 1 ", 0) == 0)
            {
                ++begins;
                wrong += open++;
            }
            else if (line.rfind("endEdit 1 ", 0) == 0)
                wrong += open-- == 1 ? 0 : 1;
        EXPECT_EQ(wrong + open, 0) << "frames not balanced\n" << run.output;
        ASSERT_LE(begins, typedValues) << run.output;
        const int untold = typedValues - begins;
        int told = 0;
        const std::vector<std::string> notices = hostCallsUntoldNotices(run.output);
        for (const std::string& notice : notices)
        {
            static const std::regex count(
                "knob: ([0-9]+) (more )?(touch|touches) [a-z ]* (was|were) not told ");
            std::smatch m;
            if (!std::regex_search(notice, m, count))
            {
                ADD_FAILURE() << "not in plain words: " << notice;
                continue;
            }
            const int n = std::stoi(m[1].str());
            EXPECT_GE(n, 1) << notice;
            told += n;
            EXPECT_EQ(m[3].str(), n == 1 ? "touch" : "touches") << notice;
            EXPECT_EQ(m[4].str(), n == 1 ? "was" : "were") << notice;
        }
        EXPECT_EQ(told, untold) << "the messages' counts do not add up to the touches untold\n" << run.output;
        if (untold == 0) unjudged += controller ? " with the controller;" : " alone;";
    }
    if (!unjudged.empty()) GTEST_SKIP() << "the host kept up with the hand, nothing to tell:" << unjudged;
}
