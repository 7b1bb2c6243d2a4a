// What the plug-in tells its host about the user's gestures at the editor, and which of the host's
// calls it tells an instance's news in. A gesture that changes a parameter (a drag, a wheel turn, a
// typed value, a button) reaches the host as begin edit, the automates, end edit, also when the host
// closes the editor or removes the plug-in in the middle of a drag; the exported example or a slider in
// the command-line host's editor. Inside the begin edit the host reads the value from before the touch;
// every begin edit, automate and end edit that comes on a thread other than the audio thread comes
// after a time query on that thread (hosts that take an edit only on such a thread). While the user
// holds a knob, a track bar or a rotary switch (from the press, still or moving, until the end edit goes out
// to the host) the hand's value wins over what the host writes to it, and what the host writes once it
// hears the end edit applies; nothing is told inside the host's own write (a host takes it for the write's
// echo); a program change ends the frame before the host hears its value (also while
// a slow host still answers its begin edit), a drag whose release was lost moves nothing after it, a typed
// value's edit ends when it is committed by a press on another knob, and one committed by the focus leaving
// (another instance's editor, the host's window, the editor hidden or closed) is a touch of its own editor
// that rests as one entered by a key. And two instances of one
// exported design in a host that locks each instance on its own, called from its GUI thread, a loader
// thread and its audio thread while knobs move in both (tests/x11/host/InstanceLocksHost.cpp): no call
// of one instance comes inside a call into the other, and nothing hangs.

#include "X11Kit.h"

#include "../shell/KshostPluginKit.h"
#include "EditorUserKit.h"
#include "document/ClassRegistrations.h"
#include "support/ExampleDesign.h"
#include "support/ExampleSkin.h"
#include "support/PluginDesign.h"
#include "support/SliderPluginDesign.h"

#include <cmath>
#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// Xlib's macros clash with other headers: included last.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace ks;
using namespace ks::test;

namespace
{
/// What the host heard of its parameter `index` in `lines`, one letter a call: "b" begin edit, "a"
/// automate, "e" end edit.
std::string gestureCalls(const std::vector<std::string>& lines, int index)
{
    const std::string n = std::to_string(index) + " ";
    std::string calls;
    for (const std::string& line : lines)
        if (line.rfind("beginEdit " + n, 0) == 0)
            calls += 'b';
        else if (line.rfind("automate " + n, 0) == 0)
            calls += 'a';
        else if (line.rfind("endEdit " + n, 0) == 0)
            calls += 'e';
    return calls;
}

/// Whether `calls` (gestureCalls) is `frames` gestures (any number when 0), each begin edit, one
/// automate or more, end edit.
bool framedGestures(const std::string& calls, size_t frames = 0)
{
    if (!std::regex_match(calls, std::regex("(ba+e)+"))) return false;
    return frames == 0 || size_t(std::count(calls.begin(), calls.end(), 'b')) == frames;
}

/// What is wrong with `calls` (gestureCalls) and `told` (the values of the automates of that parameter, in
/// order) as one touch of a run whose inputs made the values `hand`, in order, after the frames `before`
/// (a click's): "" when nothing is. One frame, begin edit, automates, end edit; its automates the hand's
/// values in order, the last the hand's last, then, where the host wrote another value during the touch
/// (`toldAgain`), the hand's last once more. While the host has not yet heard an automate the hand's next
/// value takes its place (HostCallQueue): a loaded machine may tell fewer of the run's values, never others.
std::string gestureOneTouch(const std::string& calls, std::vector<float> told, const std::vector<float>& hand,
                            bool toldAgain, const std::string& before = "")
{
    if (calls.rfind(before, 0) != 0 || !framedGestures(calls.substr(before.size()), 1))
        return "not " + (before.empty() ? std::string() : before + " then ") + "one frame: " + calls;
    if (toldAgain)
    {
        if (told.size() < 2 || told.back() != told[told.size() - 2]) return "the hand's last not told again";
        told.pop_back();
    }
    size_t at = 0;
    for (const float value : told)
    {
        while (at < hand.size() && std::fabs(hand[at] - value) > 1e-4f)
            ++at;
        if (at == hand.size()) return "automate " + std::to_string(value) + " is not the hand's next value";
        ++at;
    }
    if (told.empty() || hand.empty() || std::fabs(told.back() - hand.back()) > 1e-4f)
        return "the last automate is not the hand's last value";
    return "";
}

/// The values `first`, `first + step`, ... `count` of them.
std::vector<float> gestureSteps(float first, float step, int count)
{
    std::vector<float> values;
    for (int i = 0; i < count; ++i)
        values.push_back(first + step * float(i));
    return values;
}

/// kshost's editor on `library` with the user's `script` and `options`, the transcript printed; a
/// host hung with the plug-in is killed at the deadline (status 124).
ToolRun gestureRun(const TempFolder& folder, const std::string& library, const std::string& options,
                   const std::string& script)
{
    return kshostEditorScript(folder, library, "--verbose " + options, script, "gestures.txt");
}

std::string gesturePoint(CPoint p)
{
    return std::to_string(p.x) + " " + std::to_string(p.y);
}

/// Where `line` first starts a line of `output` (npos: nowhere).
size_t gestureLineAt(const std::string& output, const std::string& line)
{
    if (output.rfind(line, 0) == 0) return 0;
    const size_t at = output.find("\n" + line);
    return at == std::string::npos ? at : at + 1;
}

/// The values of the lines of `lines` that start with `prefix` and go on with a number ("automate 1 "
/// for the automates of the host's parameter 1, "read " for reads, ...), in order.
std::vector<float> gestureValues(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<float> values;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) values.push_back(std::stof(line.substr(prefix.size())));
    return values;
}

/// What the host read of its parameter `index` ("read SAMPLE param INDEX VALUE ..." lines), in order.
std::vector<float> gestureReads(const std::vector<std::string>& lines, int index)
{
    std::vector<float> values;
    const std::string param = " param " + std::to_string(index) + " ";
    for (const std::string& line : lines)
        if (line.rfind("read ", 0) == 0)
            if (const size_t at = line.find(param); at != std::string::npos)
                values.push_back(std::stof(line.substr(at + param.size())));
    return values;
}

/// "move X Y" to `p`, then until the host has heard an automate of its parameter `index`.
std::string gestureStep(CPoint p, int index)
{
    return "move " + gesturePoint(p) + "\nawait heard automate " + std::to_string(index) + "\n";
}

/// Pressed at `p`, then moved up five pixels and ten, each move until the host has heard an automate
/// of its parameter `index`.
std::string gesturePressAndRaise(CPoint p, int index)
{
    return "move " + gesturePoint(p) + "\ndown 1\n" + gestureStep(p + CPoint(0, -5), index) +
           gestureStep(p + CPoint(0, -10), index);
}

/// The Cutoff drag of a user at the example (the host's parameter 1, 0.80): pressed, then moved one
/// pixel down `moves` times, each move taken in before the next, and let go; after the third move
/// the host's script lines `afterTheThird` (a host playing back the curve it records writes there).
std::string gestureSlowDrag(int moves, const std::string& afterTheThird)
{
    const CPoint cutoff = exampleKnobPoint(0);
    std::string script = "move " + gesturePoint(cutoff) + "\ndown 1\n";
    for (int i = 1; i <= moves; ++i)
    {
        script += gestureStep(cutoff + CPoint(0, i), 1);
        if (i == 3) script += afterTheThird;
    }
    return script + "up 1\nawait heard endEdit 1\n";
}
} // namespace

class EditorGestures : public X11Test
{
};

TEST_F(EditorGestures, ADragAWheelTurnATypedValueAndAButtonReachTheHostAsBeginEditTheAutomatesEndEdit)
{
    // The example's Cutoff knob (the host's parameter 1) dragged up; the Resonance value box (5) given
    // "6" and Return; a slider drawn as a track bar (0) turned by the wheel, a notch at a time; a slider
    // drawn as a button (0), pressed and let go (it is 1 while held). Each reaches the host framed, on the
    // automates' path: while the host idles the editor, and while it never does (the plug-in's own
    // thread sends).
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    SliderPluginSpec track;
    track.values = {{u"Appearance", u"0"}};
    track.volts = 5.0f;
    track.panelRect = CRect(10, 10, 210, 70);
    track.panelWidth = 220;
    track.panelHeight = 80;
    const std::string slider = shelltest::exportDesignTo(folder, "Track", writeSliderPluginDesign(track));
    SliderPluginSpec pressed = track;
    pressed.values = {{u"Appearance", u"6"}};
    pressed.volts = 0.0f;
    const std::string button = shelltest::exportDesignTo(folder, "Button", writeSliderPluginDesign(pressed));
    const CPoint cutoff = exampleKnobPoint(0);
    struct GestureCase
    {
        const char* gesture;
        const std::string* library;
        std::string script;
        int index;
        size_t frames;
    };
    const GestureCase cases[] = {
        {"a drag", &example.library,
         "drag " + gesturePoint(cutoff) + " " + gesturePoint(cutoff + CPoint(0, -20)) +
             " 8\nawait heard endEdit 1\n",
         1, 1},
        {"a typed value", &example.library,
         "click 300 30\nwait 100\nquick click 135 122\nquick key Return\nclick 135 122\nwait 100\ntype 6\n"
         "key Return\nawait heard endEdit 5\n",
         5, 1},
        {"a wheel turn", &slider,
         "move 27 50\nwheel up\nawait heard endEdit 0\nwheel up\nawait heard endEdit 0\nwheel up\n"
         "await heard endEdit 0\n",
         0, 3},
        {"a button", &button, "click 33 32\nawait heard endEdit 0\n", 0, 1},
    };
    for (const GestureCase& c : cases)
        for (const bool idled : {true, false})
        {
            SCOPED_TRACE(std::string(c.gesture) + (idled ? ", idled" : ", never idled"));
            const ToolRun run =
                gestureRun(folder, *c.library, "--callbacks gui-thread",
                           std::string(idled ? "" : "idle off\n") + "wait 100\n" + c.script + "stop\n");
            ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
            const std::string calls = gestureCalls(linesOf(run.output), c.index);
            EXPECT_TRUE(framedGestures(calls, c.frames)) << calls << "\n" << run.output;
        }
}

namespace
{
/// When the host made its script's inputs or writes of one kind ("host time VERB FROM TO" lines of
/// --input-times), in order: the X server's time of an input lies between `from` and `to` (milliseconds
/// of the host's clock).
struct GestureTime
{
    double from = 0, to = 0;
};

std::vector<GestureTime> gestureTimes(const std::vector<std::string>& lines, const std::string& verb)
{
    std::vector<GestureTime> times;
    const std::string head = "host time " + verb + " ";
    for (const std::string& line : lines)
        if (line.rfind(head, 0) == 0)
        {
            GestureTime t;
            std::istringstream(line.substr(head.size())) >> t.from >> t.to;
            times.push_back(t);
        }
    return times;
}

/// A host's habit of answering and idling: `kshost --callbacks MODE`, idling the editor or not.
struct GestureHabit
{
    const char* callbacks;
    bool idled;
};

std::string gestureHabitName(const GestureHabit& h)
{
    return std::string(h.callbacks) + (h.idled ? ", idled" : ", never idled");
}

/// Answering at once, on its GUI thread or under its lock, idling the editor or not.
const std::vector<GestureHabit> kEveryGestureHabit = {{"any", true},        {"any", false},
                                                      {"gui-thread", true}, {"gui-thread", false},
                                                      {"locked", true},     {"locked", false}};

/// How far the times of the server and the host's clock may part (the server's clock ticks coarsely).
constexpr double kGestureClockSlack = 10.0;
/// About half a second without a notch or key: the hand rests (UserGesture::kRestMilliseconds).
constexpr double kGestureRest = 500.0;

/// How many frames a run of inputs made at `times` may be told in, by what the host's clock tells of the
/// gaps between them: a gap surely shorter than the rest joins two inputs in one frame, one surely longer
/// parts them; of a gap the host's clock cannot tell, either.
std::pair<size_t, size_t> gestureFramesOfRun(const std::vector<GestureTime>& times)
{
    size_t least = times.empty() ? 0 : 1, most = least;
    for (size_t i = 1; i < times.size(); ++i)
    {
        if (times[i].from - times[i - 1].to >= kGestureRest + kGestureClockSlack) ++least;
        if (times[i].to - times[i - 1].from >= kGestureRest - kGestureClockSlack) ++most;
    }
    return {least, most};
}

/// A design of one slider drawn as a native track bar (the host's parameter 0, at 0), exported into `folder`.
std::string exportTrackBarDesign(TempFolder& folder)
{
    SliderPluginSpec track;
    track.values = {{u"Appearance", u"0"}};
    track.panelRect = CRect(10, 10, 210, 70);
    track.panelWidth = 220;
    track.panelHeight = 80;
    return shelltest::exportDesignTo(folder, "Track", writeSliderPluginDesign(track));
}
/// Its thumb at the bottom of the track (0).
const CPoint kTrackBarThumbAtZero(28, 73);

/// What the host read of a held parameter: after its write `held` while the hand held it (the hand's value
/// `hand`), once it had heard the end edit (still the hand's), and after its write of 0.3 then (applied).
void expectHeldThenApplied(const std::vector<float>& reads, float hand, const char* held,
                           const std::string& output)
{
    ASSERT_EQ(reads.size(), 3u) << output;
    EXPECT_EQ(reads[0], hand) << held << "\n" << output;
    EXPECT_EQ(reads[1], hand) << "once the host has heard the end edit\n" << output;
    EXPECT_EQ(reads[2], 0.3f) << "the host's write after it\n" << output;
}

/// Whether what the host made at `after` surely came before the hand, whose last input was made at
/// `last`, could have rested: the parameter it touched was held all along.
bool gestureSurelyBeforeRest(const GestureTime& last, const GestureTime& after)
{
    return after.to < last.from + kGestureRest - kGestureClockSlack;
}
} // namespace

TEST_F(EditorGestures, ThreeWheelNotchesUpOverAKnobRaiseItAStepEachAndAreOneFrameUntilTheHandRests)
{
    // Three notches of the wheel up over Cutoff (the host's parameter 1, at 0.80), each taken in before
    // the next: the knob rises by the step its up arrow makes, a hundredth of its range, and the run is
    // one touch the host records: begin edit reading the value before it, the automates, and end edit
    // once the hand has rested (the test waits for it). Then the wheel over no control turns nothing, and
    // a notch down over Resonance (5) lowers it a step, a frame of its own. What the host reads, what
    // sounds and the chunk a new instance loads agree on 0.83. Answering on its GUI thread or under its
    // lock, idling the editor or not. Where the machine was so slow that the host's clock cannot tell the
    // hand had not rested between two notches, they may be two frames.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    const CPoint cutoff = exampleKnobPoint(0), resonance = exampleKnobPoint(1);
    std::string notches = "move " + gesturePoint(cutoff) + "\n";
    for (int i = 0; i < 3; ++i)
        notches += "wheel up\nawait heard automate 1\n";
    notches += "await heard endEdit 1\n";
    const std::string elsewhere = "move 300 20\nwheel up 2\nwheel down\nmove " + gesturePoint(resonance) +
                                  "\nwheel down\nawait heard endEdit 5\n";
    const std::string chunk = folder.file("wheel.chunk");
    // The value of the first line of `output` that starts with `head`; NaN for none.
    auto first = [](const std::string& output, const std::string& head)
    {
        const std::vector<float> values = gestureValues(linesOf(output), head);
        return values.empty() ? std::nanf("") : values.front();
    };
    for (const char* callbacks : {"gui-thread", "locked"})
        for (const bool idled : {true, false})
        {
            SCOPED_TRACE(std::string(callbacks) + (idled ? ", idled" : ", never idled"));
            const ToolRun run = gestureRun(folder, example.library,
                                           std::string("--settle --input-times --callbacks ") + callbacks +
                                               " --save-chunk " + quoted(chunk),
                                           std::string(idled ? "" : "idle off\n") + "wait 100\n" + notches +
                                               "read param 1\n" + elsewhere + "stop\n");
            ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
            const std::vector<std::string> lines = linesOf(run.output);
            const std::string calls = gestureCalls(lines, 1);
            const std::vector<GestureTime> wheel = gestureTimes(lines, "wheel");
            ASSERT_GE(wheel.size(), 3u) << run.output;
            const auto [least, most] = gestureFramesOfRun({wheel.begin(), wheel.begin() + 3});
            const size_t frames = size_t(std::count(calls.begin(), calls.end(), 'b'));
            EXPECT_TRUE(framedGestures(calls) && frames >= least && frames <= most)
                << calls << ": " << least << " to " << most << " frames\n"
                << run.output;
            const std::vector<float> turned = gestureValues(lines, "automate 1 ");
            const std::vector<float> before = gestureValues(lines, "beginEdit 1 ");
            ASSERT_EQ(turned.size(), 3u) << run.output;
            ASSERT_FALSE(before.empty()) << run.output;
            EXPECT_NEAR(before[0], 0.80f, 1e-4f) << run.output;
            for (size_t i = 0; i < 3; ++i)
                EXPECT_NEAR(turned[i], 0.81f + 0.01f * float(i), 1e-4f) << "notch " << i + 1 << "\n"
                                                                        << run.output;
            EXPECT_EQ(gestureReads(lines, 1), std::vector<float>{turned.back()}) << run.output;
            EXPECT_EQ(first(run.output, "sound param 1 "), turned.back()) << run.output;
            // Over no control the wheel framed nothing: only Cutoff's notches and Resonance's.
            EXPECT_EQ(gestureCalls(lines, 5), "bae") << run.output;
            EXPECT_NEAR(first(run.output, "automate 5 "), first(run.output, "beginEdit 5 ") - 0.01f, 1e-4f)
                << run.output;
            EXPECT_EQ(linesStarting(run.output, {"beginEdit "}).size(), frames + 1) << run.output;
            const ToolRun loaded =
                runPluginTool(std::string(KS_KSHOST_PATH) + " run --frames 512 --load-chunk " +
                              quoted(chunk) + " " + quoted(example.library));
            ASSERT_EQ(loaded.status, 0) << loaded.output;
            EXPECT_EQ(first(loaded.output, "final param 1 "), turned.back()) << loaded.output;
        }
}

TEST_F(EditorGestures, NotchesKeysAValueTypedAndAPressReachTheHostAsTouchesThatLastUntilTheHandRestsOrActs)
{
    // The issue's sessions at the example, call for call, each a row: three notches up over Cutoff (the
    // host's parameter 1, at 0.80) 120 ms apart, and 150 ms after the last the host writes 0.30 from its
    // GUI thread or from its audio thread (a host playing back the curve it records); Cutoff clicked and
    // its up arrow pressed three times 120 ms apart, and the host's write 150 ms after; 6.5 typed into
    // Output Level's box (3) and Return, and the host's write 150 ms after it; two notches over Cutoff and
    // 120 ms later a press on Resonance (5), dragged. The notches are one frame, the keys one, the typed
    // value one (its automates the hand's values, of which a loaded machine may tell fewer: gestureOneTouch),
    // and the host's writes while the hand had not rested change nothing: it reads the hand's
    // value, hears it again just before the end edit (it wrote another), and its write after the end edit
    // applies. The press ends the notches' frame before its own begins. A slider drawn as a native track
    // bar takes three notches, or three page keys after a click, as one touch too, the host's write
    // meanwhile (from its GUI or its audio thread) changing nothing.
    // The verdicts that depend on time are judged by the host's clock (--input-times): a run so
    // slow that the hand may have rested between is played again, up to four times; a row no attempt could
    // judge makes the test report itself skipped.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    const std::string cutoff = gesturePoint(exampleKnobPoint(0)), box = gesturePoint(exampleValueBoxPoint(6));
    const CPoint resonance = exampleKnobPoint(1);
    const std::string notches = "move " + cutoff + "\nwheel up\nwait 70\nwheel up\nwait 70\nwheel up\n";
    const std::string keys = "click " + cutoff + "\nkey Up\nwait 70\nkey Up\nwait 70\nkey Up\n";
    // The host's write WRITE of 0.3 to its parameter INDEX 150 ms after the hand's last input, read; then,
    // once it has heard the end edit, read, written again and read.
    auto heldBy = [&](const std::string& write, int index)
    {
        const std::string n = std::to_string(index);
        return "wait 100\n" + write + " " + n + " 0.3\nread param " + n + "\nawait heard endEdit " + n +
               "\nread param " + n + "\n" + write + " " + n + " 0.3\nread param " + n + "\n";
    };
    struct TouchCase
    {
        const char* what;
        std::string script;
        int index;
        float hand;          ///< the hand's last value
        const char* touches; ///< the inputs of the touch ("host time" verb)...
        size_t count;        ///< ...the last so many of them
        const char* after;   ///< what the host does after them ("host time" verb)
        std::vector<float> steps;             ///< the values the touch's inputs make, in order
        const char* before = "";              ///< the frames before the touch's (a click's)
        const std::string* library = nullptr; ///< the plug-in played; null: the example
    };
    // A slider drawn as a native track bar (the host's parameter 0, at 0): its wheel and the keys that move
    // its thumb (page up: a fifth of the range) make runs as a knob's do.
    const std::string track = exportTrackBarDesign(folder);
    const std::string thumb = gesturePoint(kTrackBarThumbAtZero);
    const TouchCase cases[] = {
        {"notches, the host's GUI thread writing", notches + heldBy("param", 1), 1, 0.83f, "wheel", 3,
         "param", gestureSteps(0.81f, 0.01f, 3)},
        {"notches, the host's audio thread writing", notches + heldBy("audio param", 1), 1, 0.83f, "wheel", 3,
         "audio param", gestureSteps(0.81f, 0.01f, 3)},
        {"arrow keys", keys + heldBy("param", 1), 1, 0.83f, "key", 3, "param", gestureSteps(0.81f, 0.01f, 3),
         "be"},
        {"a typed value",
         "quick click " + box + "\nclick " + box + "\ntype 6.5\nkey Return\n" + heldBy("param", 3), 3, 0.65f,
         "key", 1, "param", {0.65f}},
        {"a press after notches",
         "move " + cutoff + "\nwheel up\nwait 70\nwheel up\nwait 70\n" + gesturePressAndRaise(resonance, 5) +
             "up 1\nawait heard endEdit 5\n",
         1, 0.82f, "wheel", 2, "down", gestureSteps(0.81f, 0.01f, 2)},
        {"notches over a track bar",
         "move " + thumb + "\nwheel up\nwait 70\nwheel up\nwait 70\nwheel up\n" + heldBy("param", 0), 0,
         0.03f, "wheel", 3, "param", gestureSteps(0.01f, 0.01f, 3), "", &track},
        {"page keys on a track bar",
         "click " + thumb + "\nkey Prior\nwait 70\nkey Prior\nwait 70\nkey Prior\n" +
             heldBy("audio param", 0),
         0, 0.6f, "key", 3, "audio param", gestureSteps(0.2f, 0.2f, 3), "be", &track},
    };
    // The rows no attempt could judge: the test cannot tell what they check.
    std::string unjudged;
    for (const TouchCase& c : cases)
        for (const GestureHabit& h : {GestureHabit{"gui-thread", true}, {"locked", false}})
        {
            SCOPED_TRACE(std::string(c.what) + ", " + gestureHabitName(h));
            bool judged = false;
            for (int attempt = 1; attempt <= 4 && !judged; ++attempt)
            {
                const ToolRun run =
                    gestureRun(folder, c.library ? *c.library : example.library,
                               std::string("--input-times --callbacks ") + h.callbacks,
                               std::string(h.idled ? "" : "idle off\n") + "wait 100\n" + c.script + "stop\n");
                ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
                const std::vector<std::string> lines = linesOf(run.output);
                const std::string calls = gestureCalls(lines, c.index);
                // (A click is a frame with no value in it.)
                EXPECT_TRUE(std::regex_match(calls, std::regex("(ba*e)+"))) << calls << "\n" << run.output;
                EXPECT_EQ(linesStarting(run.output, {"host: "}), std::vector<std::string>{}) << run.output;
                const std::vector<float> hand =
                    gestureValues(lines, "automate " + std::to_string(c.index) + " ");
                ASSERT_FALSE(hand.empty()) << run.output;
                EXPECT_NEAR(hand.back(), c.hand, 1e-4f) << run.output;
                const std::vector<GestureTime> inputs = gestureTimes(lines, c.touches);
                const std::vector<GestureTime> after = gestureTimes(lines, c.after);
                ASSERT_GE(inputs.size(), c.count) << run.output;
                ASSERT_FALSE(after.empty()) << run.output;
                const std::vector<GestureTime> touch(inputs.end() - std::ptrdiff_t(c.count), inputs.end());
                const auto [least, most] = gestureFramesOfRun(touch);
                judged = least == 1 && most == 1 && gestureSurelyBeforeRest(touch.back(), after.front());
                if (!judged)
                {
                    std::cout << c.what
                              << ": the host's clock cannot tell that the hand had not rested (attempt "
                              << attempt << ")\n";
                    continue;
                }
                // One touch; the host wrote during it but where a press ended it.
                EXPECT_EQ(gestureOneTouch(calls, hand, c.steps, std::string(c.after) != "down", c.before), "")
                    << run.output;
                const size_t ended = run.output.rfind("\nendEdit " + std::to_string(c.index) + " ");
                ASSERT_NE(ended, std::string::npos) << run.output;
                if (std::string(c.after) == "down")
                {
                    // The press ends the notches' frame before it begins its own.
                    EXPECT_LT(ended, gestureLineAt(run.output, "beginEdit 5 ")) << run.output;
                    EXPECT_TRUE(framedGestures(gestureCalls(lines, 5), 1)) << run.output;
                    continue;
                }
                // The write came while the hand held the parameter: heard before the end edit, it changed
                // nothing; the one after the end edit applies.
                EXPECT_LT(gestureLineAt(run.output, "host set "), ended) << run.output;
                expectHeldThenApplied(gestureReads(lines, c.index), hand.back(),
                                      "the write 150 ms after the hand's last", run.output);
            }
            if (!judged)
                unjudged += std::string(unjudged.empty() ? "" : "; ") + c.what + ", " + gestureHabitName(h);
        }
    if (!unjudged.empty())
        GTEST_SKIP() << "the host's clock could not tell that the hand had not rested in four attempts: "
                     << unjudged;
}

TEST_F(EditorGestures, TwentyNotchesUpFromEightTenthsLandOnTheTopOfTheRange)
{
    // Cutoff (the host's parameter 1, at 0.80) turned up by twenty notches at once: each a hundredth of the
    // range, which added up in single precision fall short of the top (0.9999998, "10.00"); the last step
    // comes within rounding of it and lands on it. The host reads 1, and one frame tells it.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    const ToolRun run = gestureRun(folder, example.library, "--callbacks gui-thread",
                                   "wait 100\nmove " + gesturePoint(exampleKnobPoint(0)) +
                                       "\nwheel up 20\nawait heard endEdit 1\nread param 1\nstop\n");
    ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
    const std::vector<std::string> lines = linesOf(run.output);
    EXPECT_TRUE(framedGestures(gestureCalls(lines, 1))) << run.output;
    const std::vector<float> hand = gestureValues(lines, "automate 1 ");
    ASSERT_FALSE(hand.empty()) << run.output;
    EXPECT_EQ(hand.back(), 1.0f) << run.output;
    EXPECT_EQ(gestureReads(lines, 1), std::vector<float>{1.0f}) << run.output;
}

TEST_F(EditorGestures, ADragCutShortEndsWithItsEndEditBeforeTheCloseReturns)
{
    // The Cutoff knob held and moved, and not let go: the host closes the editor (and opens it again),
    // or removes the plug-in at once (effEditClose, effMainsChanged 0, effClose). The host hears the end
    // edit before its effEditClose returns ("host editor close"), on its own thread. Or the host hides
    // its window under the drag (which ends the drag's grab) and the user lets go elsewhere: the host
    // hears the end edit while the editor is still open. Answering on its GUI thread or under its lock,
    // idling the editor or not.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    const CPoint cutoff = exampleKnobPoint(0);
    const std::string held = "move " + gesturePoint(cutoff) + "\ndown 1\nmove " +
                             gesturePoint(cutoff + CPoint(0, -10)) + "\nwait 50\nmove " +
                             gesturePoint(cutoff + CPoint(0, -20)) + "\nawait heard automate 1\n";
    struct CutShortCase
    {
        const char* how;
        const char* options;
        const char* script;
    };
    const CutShortCase cases[] = {
        {"the editor closed", "", "reopen\nwait 100\nup 1\nwait 100\nstop\n"},
        {"the plug-in removed", " --remove-at-end", ""},
        {"the window hidden", "", "hide\nwait 50\nup 1\nawait heard endEdit 1\nshow\nwait 100\nstop\n"},
    };
    for (const CutShortCase& c : cases)
        for (const char* callbacks : {"gui-thread", "locked"})
            for (const bool idled : {true, false})
            {
                SCOPED_TRACE(std::string(c.how) + ", " + callbacks + (idled ? ", idled" : ", never idled"));
                const ToolRun run =
                    gestureRun(folder, example.library, std::string("--callbacks ") + callbacks + c.options,
                               std::string(idled ? "" : "idle off\n") + "wait 100\n" + held + c.script);
                // The button the user still held, let go for the next run.
                XTestFakeButtonEvent(test, 1, False, CurrentTime);
                XSync(test, False);
                ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
                const size_t closed = gestureLineAt(run.output, "host editor close");
                ASSERT_NE(closed, std::string::npos) << run.output;
                const std::string before = gestureCalls(linesOf(run.output.substr(0, closed)), 1);
                EXPECT_TRUE(framedGestures(before, 1)) << before << "\n" << run.output;
                EXPECT_EQ(gestureCalls(linesOf(run.output.substr(closed)), 1), "") << run.output;
                const size_t hidden = gestureLineAt(run.output, "host editor hidden");
                if (hidden != std::string::npos)
                {
                    EXPECT_LT(gestureLineAt(run.output, "host editor shown"), closed) << run.output;
                    EXPECT_EQ(gestureCalls(linesOf(run.output.substr(hidden)), 1), "e") << run.output;
                }
                else
                {
                    for (const std::string& line : linesStarting(run.output, {"endEdit 1 "}))
                        EXPECT_EQ(line, "endEdit 1 control") << "sent inside the host's close\n"
                                                             << run.output;
                }
            }
}

TEST_F(EditorGestures, AKnobHeldKeepsTheHandsValueWhateverTheHostWritesMeanwhileAndTheHostsWordAppliesAfter)
{
    // Cutoff (the host's parameter 1, at 0.80) pressed and moved down twenty times a pixel, a hundredth
    // each; after the third move the host writes the value the hand made two moves before (0.79), as a
    // host playing back the curve it records does: from its GUI thread (Qtractor), or from its audio
    // thread before a block (MusE). The host reads the hand's value meanwhile, the drag goes on from it
    // to 0.60 with twenty automates, each a hundredth below the one before, then the hand's last again
    // (the host wrote another meanwhile) before the end edit, and the host's write after the release is what
    // it reads and what sounds.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    for (const char* write : {"param", "audio param"})
    {
        SCOPED_TRACE(write);
        const std::string script = "wait 100\n" +
                                   gestureSlowDrag(20, std::string(write) + " 1 0.79\nread param 1\n") +
                                   write + " 1 0.3\nread param 1\nstop\n";
        const ToolRun run = gestureRun(folder, example.library, "--callbacks gui-thread --settle", script);
        ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
        const std::vector<std::string> lines = linesOf(run.output);
        const std::string calls = gestureCalls(lines, 1);
        EXPECT_EQ(calls, "b" + std::string(21, 'a') + "e") << run.output;
        std::vector<float> hand = gestureValues(lines, "automate 1 ");
        ASSERT_EQ(hand.size(), 21u) << run.output;
        EXPECT_EQ(hand[20], hand[19]) << "the hand's last, told again\n" << run.output;
        hand.pop_back();
        // The script's write is the hand's value two moves before the third.
        ASSERT_NEAR(hand[0], 0.79f, 1e-4f) << "the knob did not start at 0.80 a hundredth a pixel\n"
                                           << run.output;
        for (size_t i = 1; i < hand.size(); ++i)
            EXPECT_NEAR(hand[i], hand[i - 1] - 0.01f, 1e-4f) << "move " << i + 1 << "\n" << run.output;
        EXPECT_NEAR(hand.back(), 0.60f, 1e-4f) << run.output;
        const std::vector<float> reads = gestureReads(lines, 1);
        ASSERT_EQ(reads.size(), 2u) << run.output;
        EXPECT_EQ(reads[0], hand[2]) << "what the host read while the knob was held\n" << run.output;
        EXPECT_EQ(reads[1], 0.3f) << "the host's write after the release\n" << run.output;
        EXPECT_NE(run.output.find("\nsound param 1 0.3\n"), std::string::npos) << run.output;
    }
}

TEST_F(EditorGestures, ADragWhoseReleaseWasLostEndsThereAndAPlainMoveAfterItChangesNothing)
{
    // Resonance (the host's parameter 5) pressed and moved twice; the host hides its window under the
    // drag and the user lets go meanwhile; the window shows again and the pointer crosses Resonance to
    // Attack (the host's 0) with no button held, and drags that. Resonance's gesture ends with the lost
    // release, and the moves with no button held move it no more.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    const CPoint resonance = exampleKnobPoint(1), attack = exampleKnobPoint(2);
    const std::string script =
        "wait 100\n" + gesturePressAndRaise(resonance, 5) + "hide\nup 1\nawait heard endEdit 5\nshow\nmove " +
        gesturePoint(resonance + CPoint(0, -20)) + "\nmove " + gesturePoint(resonance + CPoint(30, 0)) +
        "\nmove " + gesturePoint(resonance + CPoint(60, 10)) + "\nmove " + gesturePoint(attack) +
        "\ndown 1\n" + gestureStep(attack + CPoint(0, -5), 0) +
        "up 1\nawait heard endEdit 0\nread param 5\nstop\n";
    const ToolRun run = gestureRun(folder, example.library, "--callbacks gui-thread", script);
    ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
    const std::vector<std::string> lines = linesOf(run.output);
    EXPECT_EQ(gestureCalls(lines, 5), "baae") << run.output;
    EXPECT_TRUE(framedGestures(gestureCalls(lines, 0), 1)) << run.output;
    const std::vector<float> hand = gestureValues(lines, "automate 5 ");
    const std::vector<float> reads = gestureReads(lines, 5);
    ASSERT_FALSE(hand.empty()) << run.output;
    ASSERT_EQ(reads.size(), 1u) << run.output;
    EXPECT_EQ(reads[0], hand.back()) << run.output;
}

TEST_F(EditorGestures, ATypedValueCommittedByAPressOnAnotherKnobEndsItsEditBeforeThatKnobsFirstAutomate)
{
    // "6.5" typed into Output Level's box (the host's parameter 3, its text chosen whole by a double
    // click) and committed by a press on Resonance (5), which is then dragged: the typed value's edit
    // ends when it is committed, before the drag's, not with the drag's release.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    const CPoint box = exampleValueBoxPoint(6), resonance = exampleKnobPoint(1);
    const std::string script = "wait 100\nquick click " + gesturePoint(box) + "\nclick " + gesturePoint(box) +
                               "\ntype 6.5\n" + gesturePressAndRaise(resonance, 5) +
                               "up 1\nawait heard endEdit 5\nstop\n";
    const ToolRun run = gestureRun(folder, example.library, "--callbacks gui-thread", script);
    ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
    const std::vector<std::string> lines = linesOf(run.output);
    EXPECT_EQ(gestureCalls(lines, 3), "bae") << run.output;
    EXPECT_EQ(gestureValues(lines, "automate 3 "), std::vector<float>{0.65f}) << run.output;
    EXPECT_TRUE(framedGestures(gestureCalls(lines, 5), 1)) << run.output;
    const size_t ended = gestureLineAt(run.output, "endEdit 3 ");
    const size_t dragged = gestureLineAt(run.output, "automate 5 ");
    ASSERT_NE(ended, std::string::npos) << run.output;
    EXPECT_LT(ended, dragged) << run.output;
}

namespace
{
/// The value of the first transcript line in `output` that starts with `head`, the word after it;
/// NaN when there is none.
float gestureValueAfter(const std::string& output, const std::string& head)
{
    const std::vector<float> values = gestureValues(linesOf(output), head);
    return values.empty() ? std::nanf("") : values.front();
}
} // namespace

TEST_F(EditorGestures, TheHostReadsTheValueFromBeforeThePressInsideTheDragsBeginEdit)
{
    // The Cutoff knob dragged down a pixel at a time: a host that reads the parameter inside the begin
    // edit (to hold the value before the touch on its curve) reads 0.80, not the drag's first value,
    // whichever thread sends the begin edit and however the host answers it.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    for (const char* callbacks : {"any", "gui-thread", "locked"})
        for (const bool idled : {true, false})
        {
            SCOPED_TRACE(std::string(callbacks) + (idled ? ", idled" : ", never idled"));
            const ToolRun run =
                gestureRun(folder, example.library, std::string("--callbacks ") + callbacks,
                           std::string(idled ? "" : "idle off\n") + "wait 100\nread param 1\n" +
                               gestureSlowDrag(5, "") + "stop\n");
            ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
            const std::vector<std::string> read = linesStarting(run.output, {"read "});
            ASSERT_EQ(read.size(), 1u) << run.output;
            const std::vector<float> reads = gestureReads(read, 1);
            ASSERT_EQ(reads.size(), 1u) << run.output;
            const float before = reads.front();
            EXPECT_FLOAT_EQ(before, 0.8f) << run.output;
            EXPECT_EQ(gestureValueAfter(run.output, "beginEdit 1 "), before) << run.output;
            EXPECT_LT(gestureValueAfter(run.output, "automate 1 "), before) << run.output;
            EXPECT_TRUE(framedGestures(gestureCalls(linesOf(run.output), 1), 1)) << run.output;
        }
}

TEST_F(EditorGestures, AKnobPressedAndHeldStillHoldsItsParameterFromThePress)
{
    // The issue's session: Cutoff (the host's parameter 1, at 0.80) pressed and held still while the host
    // plays automation into it, writing 0.30 from its GUI thread 300 ms after the press and 0.35 from its
    // audio thread. The host hears begin edit at the press (reading 0.80 inside it) before it writes; its
    // writes change nothing while the hand holds the knob, which keeps 0.80; the release tells the hand's
    // value, 0.80, again (the host wrote others meanwhile) and ends the frame; the host's write after it
    // applies.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    const std::string script = "wait 100\nmove " + gesturePoint(exampleKnobPoint(0)) +
                               "\ndown 1\nawait heard beginEdit 1\nwait 300\nparam 1 0.3\nread param 1\n"
                               "audio param 1 0.35\nread param 1\nup 1\nawait heard endEdit 1\nread param 1\n"
                               "param 1 0.3\nread param 1\nstop\n";
    for (const GestureHabit& h : kEveryGestureHabit)
    {
        SCOPED_TRACE(gestureHabitName(h));
        const ToolRun run = gestureRun(folder, example.library, std::string("--callbacks ") + h.callbacks,
                                       std::string(h.idled ? "" : "idle off\n") + script);
        ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
        const std::vector<std::string> lines = linesOf(run.output);
        EXPECT_EQ(gestureCalls(lines, 1), "bae") << run.output;
        EXPECT_EQ(gestureValueAfter(run.output, "beginEdit 1 "), 0.8f) << run.output;
        EXPECT_EQ(gestureValueAfter(run.output, "automate 1 "), 0.8f) << run.output;
        const size_t begun = gestureLineAt(run.output, "beginEdit 1 ");
        EXPECT_LT(begun, gestureLineAt(run.output, "host set ")) << "the begin edit before the host's write\n"
                                                                 << run.output;
        EXPECT_EQ(gestureReads(lines, 1), (std::vector<float>{0.8f, 0.8f, 0.8f, 0.3f})) << run.output;
    }
}

TEST_F(EditorGestures, TwoDoubleClicksOnAKnobTakenInWithinOneTickAreFourTouchesTheHostHears)
{
    // Cutoff (the host's parameter 1) double clicked twice, the four clicks sent at once (a quick hand), so
    // the plug-in takes them in within a tick, before the host's next call: each click is a touch of its
    // own, begin edit at the press, end edit at the release, and a host that answers at once hears all
    // four, whether it idles the editor or the plug-in's own thread sends; nothing was left untold, so the
    // user reads no message.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    const std::string knob = gesturePoint(exampleKnobPoint(0));
    const std::string script = "wait 100\nmove " + knob + "\nquick click " + knob + "\nquick click " + knob +
                               "\nquick click " + knob + "\nclick " + knob + "\nstop\n";
    for (const bool idled : {true, false})
    {
        SCOPED_TRACE(idled ? "idled" : "never idled");
        const ToolRun run = gestureRun(folder, example.library, "--callbacks any",
                                       std::string(idled ? "" : "idle off\n") + script);
        ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
        const std::string calls = gestureCalls(linesOf(run.output), 1);
        EXPECT_TRUE(std::regex_match(calls, std::regex("(ba*e){4}"))) << calls << "\n" << run.output;
        EXPECT_EQ(run.output.find("The host answered too slowly"), std::string::npos) << run.output;
    }
}

TEST_F(EditorGestures, AWriteTheHostMadeBeforeItHeardTheEndEditNeverLandsAfterTheRelease)
{
    // The issue's session: Cutoff (0.80) dragged down five pixels to 0.75, each step heard; the host's
    // GUI thread is busy (it neither idles the editor nor answers the plug-in's calls), or the host works
    // under its lock, when the user lets go; the plug-in's call to tell the end waits, and meanwhile the
    // host writes 0.79 (an older point of the curve it records). The hand's last value is told again just
    // before the end edit; once the host has heard the end, Cutoff is still 0.75; a write after that
    // applies. Idled by the host before and after, or never.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    const CPoint cutoff = exampleKnobPoint(0);
    for (const GestureHabit& h :
         {GestureHabit{"gui-thread", true}, {"gui-thread", false}, {"locked", true}, {"locked", false}})
    {
        SCOPED_TRACE(gestureHabitName(h));
        std::string script = std::string(h.idled ? "" : "idle off\n") + "wait 100\nmove " +
                             gesturePoint(cutoff) + "\ndown 1\n";
        for (int i = 1; i <= 5; ++i)
            script += gestureStep(cutoff + CPoint(0, i), 1);
        script += "idle off\ncallbacks hold\nup 1\nawait callback\nparam 1 0.79\nread param 1\n" +
                  std::string(h.idled ? "idle on\n" : "") +
                  "callbacks serve\nawait heard endEdit 1\nread param 1\nparam 1 0.3\nread param 1\nstop\n";
        const ToolRun run =
            gestureRun(folder, example.library, std::string("--callbacks ") + h.callbacks, script);
        ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
        const std::vector<std::string> lines = linesOf(run.output);
        EXPECT_EQ(gestureCalls(lines, 1), "baaaaaae") << run.output;
        const std::vector<float> hand = gestureValues(lines, "automate 1 ");
        ASSERT_FALSE(hand.empty()) << run.output;
        EXPECT_NEAR(hand.back(), 0.75f, 1e-4f) << run.output;
        expectHeldThenApplied(gestureReads(lines, 1), hand.back(),
                              "the write made before the end edit was heard", run.output);
    }
}

TEST_F(EditorGestures, WhatTheHostWritesOnceItHearsTheEndEditAppliesAfterAStillPressOrADrag)
{
    // The issue's session: Cutoff (the host's parameter 1, at 0.80) pressed and held still, or dragged down
    // five pixels to 0.75, and let go; a host whose Touch lane takes over again at the release writes 0.30
    // when it hears the end edit: inside its answer to it, or from its audio thread while that answer waits.
    // The write is what the host reads and what sounds. A program change made there (program 2, Cutoff
    // 0.50) is answered alike. Answering at once, on its GUI thread or under its lock, idling the editor or
    // not.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    const CPoint cutoff = exampleKnobPoint(0);
    struct HeardCase
    {
        const char* gesture;
        const char* change;
        float value;
        std::string calls;
    };
    const HeardCase cases[] = {
        {"still", "param 1 0.3", 0.3f, "be"},       {"drag", "param 1 0.3", 0.3f, "baaaaae"},
        {"still", "audio param 1 0.3", 0.3f, "be"}, {"drag", "audio param 1 0.3", 0.3f, "baaaaae"},
        {"still", "program 2", 0.5f, "bea"},
    };
    for (const HeardCase& c : cases)
        for (const GestureHabit& h : kEveryGestureHabit)
        {
            SCOPED_TRACE(std::string(c.gesture) + ", " + c.change + ", " + gestureHabitName(h));
            std::string script = std::string(h.idled ? "" : "idle off\n") + "wait 100\nmove " +
                                 gesturePoint(cutoff) + "\ndown 1\nawait heard beginEdit 1\n";
            if (std::string(c.gesture) == "drag")
                for (int i = 1; i <= 5; ++i)
                    script += gestureStep(cutoff + CPoint(0, i), 1);
            script += std::string("at endEdit 1 ") + c.change +
                      "\nup 1\nawait heard host made inside endEdit 1\nread param 1\nstop\n";
            const ToolRun run = gestureRun(folder, example.library,
                                           std::string("--settle --callbacks ") + h.callbacks, script);
            ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
            const std::vector<std::string> lines = linesOf(run.output);
            EXPECT_EQ(gestureCalls(lines, 1), c.calls) << run.output;
            EXPECT_EQ(linesStarting(run.output, {"host: "}), std::vector<std::string>{}) << run.output;
            EXPECT_EQ(gestureReads(lines, 1), std::vector<float>{c.value}) << run.output;
            EXPECT_EQ(gestureValueAfter(run.output, "sound param 1 "), c.value) << run.output;
            EXPECT_LT(gestureLineAt(run.output, "endEdit 1 "), gestureLineAt(run.output, "host set "))
                << "the host's change inside its answer to the end edit\n"
                << run.output;
        }
}

TEST_F(EditorGestures,
       WithAHostTwoSecondsSlowAProgramEndsAPresssFrameWhileItsBeginEditIsOutAndALaterWriteApplies)
{
    // The issue's session: a host that takes 2 s to answer the plug-in's calls (its answer waits for a busy
    // GUI thread) and does not idle the editor while the button is down. Cutoff (the host's parameter 1, at
    // 0.80) pressed and held still; while its begin edit is out the host changes to program 2 (Cutoff 0.50)
    // and reads Cutoff from its GUI thread and from its audio thread: each reads 0.50, as the display says.
    // The user lets go; while the end edit is out the host writes 0.30: read back on both threads, and
    // heard.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    const std::string script = "wait 100\nidle off\nmove " + gesturePoint(exampleKnobPoint(0)) +
                               "\ndown 1\nawait heard host answering beginEdit 1\nprogram 2\nread param 1\n"
                               "audio read param 1\nup 1\nawait heard host answering endEdit 1\nparam 1 0.3\n"
                               "read param 1\naudio read param 1\nidle on\nstop\n";
    const ToolRun run =
        gestureRun(folder, example.library, "--settle --callbacks any --slow-answers 2000", script);
    ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
    const std::vector<std::string> lines = linesOf(run.output);
    EXPECT_EQ(gestureReads(lines, 1), (std::vector<float>{0.5f, 0.5f, 0.3f, 0.3f})) << run.output;
    const std::vector<std::string> reads = linesStarting(run.output, {"read "});
    ASSERT_EQ(reads.size(), 4u) << run.output;
    EXPECT_NE(reads[0].find(" 0.5 \"5.00\" "), std::string::npos) << "the value and the display agree\n"
                                                                  << run.output;
    EXPECT_EQ(gestureValueAfter(run.output, "sound param 1 "), 0.3f) << run.output;
    EXPECT_EQ(gestureCalls(lines, 1).substr(0, 2), "be") << run.output;
    EXPECT_EQ(linesStarting(run.output, {"host: "}), std::vector<std::string>{}) << run.output;
}

TEST_F(EditorGestures, AProgramChangedDuringADragEndsItsFrameBeforeTheProgramsValueAndTheHandOpensAnother)
{
    // The issue's session: Cutoff (0.80) pressed and moved down three pixels, each step heard; then
    // program 2 (Cutoff 0.50) from the host (effSetProgram on its GUI thread) or by MIDI (a program change
    // on the track), or a bank chunk set by the host (Cutoff 0.30 in its program, which the host is not
    // told); once the host has heard the frame end (and the program's Cutoff), three more pixels, and the
    // release. The host hears the drag's frame end before the new value, outside any frame, and the
    // hand's next move open a new frame that goes on from it: no automate in a frame jumps.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    const CPoint cutoff = exampleKnobPoint(0);
    const std::string bank = folder.file("cutoff.chunk");
    writeText(folder.file("cutoff.changes"), "0 param 1 0.3\n");
    const ToolRun saved = runPluginTool(std::string(KS_KSHOST_PATH) + " run --frames 512 --changes " +
                                        quoted(folder.file("cutoff.changes")) + " --save-chunk " +
                                        quoted(bank) + " " + quoted(example.library));
    ASSERT_EQ(saved.status, 0) << saved.output;
    struct ChangeCase
    {
        std::string change;
        std::string heard; ///< what the host hears of it last
        float value;
        std::string calls;
    };
    const ChangeCase cases[] = {
        {"program 2", "automate 1 0.5", 0.5f, "baaaeabaaae"},
        {"midi C0 02", "automate 1 0.5", 0.5f, "baaaeabaaae"},
        {"chunk " + bank, "endEdit 1", 0.3f, "baaaebaaae"},
    };
    for (const ChangeCase& c : cases)
        for (const GestureHabit& h :
             {GestureHabit{"gui-thread", true}, {"gui-thread", false}, {"locked", true}, {"locked", false}})
        {
            SCOPED_TRACE(c.change + ", " + gestureHabitName(h));
            std::string script = std::string(h.idled ? "" : "idle off\n") + "wait 100\nmove " +
                                 gesturePoint(cutoff) + "\ndown 1\n";
            for (int i = 1; i <= 3; ++i)
                script += gestureStep(cutoff + CPoint(0, i), 1);
            script += c.change + "\nawait heard " + c.heard + "\n";
            for (int i = 4; i <= 6; ++i)
                script += gestureStep(cutoff + CPoint(0, i), 1);
            script += "up 1\nawait heard endEdit 1\nread param 1\nstop\n";
            const ToolRun run =
                gestureRun(folder, example.library, std::string("--callbacks ") + h.callbacks, script);
            ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
            const std::vector<std::string> lines = linesOf(run.output);
            EXPECT_EQ(gestureCalls(lines, 1), c.calls) << run.output;
            std::vector<float> expected{0.79f,           0.78f,           0.77f,
                                        c.value - 0.01f, c.value - 0.02f, c.value - 0.03f};
            if (c.calls.size() > 10) expected.insert(expected.begin() + 3, c.value); // the program's, told
            const std::vector<float> values = gestureValues(lines, "automate 1 ");
            ASSERT_EQ(values.size(), expected.size()) << run.output;
            for (size_t i = 0; i < values.size(); ++i)
                EXPECT_NEAR(values[i], expected[i], 1e-4f) << i << "\n" << run.output;
            const std::vector<float> begun = gestureValues(lines, "beginEdit 1 ");
            EXPECT_EQ(begun, (std::vector<float>{0.8f, c.value}))
                << "what the host read inside each begin edit\n"
                << run.output;
            EXPECT_EQ(gestureReads(lines, 1), std::vector<float>{values.back()}) << run.output;
        }
}

TEST_F(EditorGestures,
       ATrackBarPressedAndHeldStillHoldsItsParameterFromThePressAndItsFirstMoveGoesOnFromThere)
{
    // The issue's session: a slider drawn as a native track bar (the host's parameter 0, at 0) pressed on
    // its thumb and held still while the host writes 0.5 to it. The host hears begin edit at the press
    // (reading 0 inside it) before it writes; its write changes nothing; the hand's first move, two pixels
    // up, goes on from 0 (a few hundredths, no jump from 0.5), and is told again at the release (the host
    // wrote another meanwhile); the host's write after the release applies. Answering at once, on its GUI
    // thread or under its lock, idling the editor or not.
    TempFolder folder;
    const std::string slider = exportTrackBarDesign(folder);
    const CPoint thumb = kTrackBarThumbAtZero;
    const std::string script = "wait 100\nmove " + gesturePoint(thumb) +
                               "\ndown 1\nawait heard beginEdit 0\nwait 300\nparam 0 0.5\nread param 0\n" +
                               gestureStep(thumb + CPoint(0, -2), 0) +
                               "up 1\nawait heard endEdit 0\nread param 0\nparam 0 0.5\nread param 0\nstop\n";
    for (const GestureHabit& h : kEveryGestureHabit)
    {
        SCOPED_TRACE(gestureHabitName(h));
        const ToolRun run = gestureRun(folder, slider, std::string("--callbacks ") + h.callbacks,
                                       std::string(h.idled ? "" : "idle off\n") + script);
        ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
        const std::vector<std::string> lines = linesOf(run.output);
        EXPECT_EQ(gestureCalls(lines, 0), "baae") << run.output;
        EXPECT_EQ(gestureValueAfter(run.output, "beginEdit 0 "), 0.0f) << run.output;
        EXPECT_LT(gestureLineAt(run.output, "beginEdit 0 "), gestureLineAt(run.output, "host set "))
            << "the begin edit before the host's write\n"
            << run.output;
        const float moved = gestureValueAfter(run.output, "automate 0 ");
        EXPECT_GT(moved, 0.0f) << run.output;
        EXPECT_LT(moved, 0.1f) << "the first move goes on from the value held\n" << run.output;
        EXPECT_EQ(gestureValues(lines, "automate 0 "), (std::vector<float>{moved, moved})) << run.output;
        EXPECT_EQ(gestureReads(lines, 0), (std::vector<float>{0.0f, moved, 0.5f})) << run.output;
    }
}

TEST_F(EditorGestures, ARotarySwitchPressedAndHeldStillHoldsItsParameterFromThePress)
{
    // A list drawn as a rotary switch (the host's parameter 0, its first entry), pressed and held still
    // while the host writes 0.5 to it: the host hears begin edit at the press, before it writes, and its
    // write changes nothing; the release tells the hand's value (the first entry) again and ends the frame;
    // the host's write after it applies.
    TempFolder folder;
    ks::registerDocumentSide();
    PluginDesign design;
    CatalogueModule& list = design.addUnderItsClass("List Entry", {{u"Appearance", u"6"}});
    CatalogueModule& oscillator = design.add("Oscillator");
    design.wire(list.plug(u"Choice"), oscillator.plug(u"Waveform"));
    design.wire(oscillator.plug(u"Audio Out"), design.audioOut(0));
    const std::string rotary = shelltest::exportDesignTo(folder, "Rotary", design.write());
    // The switch is drawn with the example's knob, from a skin folder beside the plug-in.
    std::string error;
    ASSERT_TRUE(writeExampleSkin(folder.file("skins"), error)) << error;
    for (const char* extension : {".png", ".txt"})
        std::filesystem::copy_file(folder.file(std::string("skins/default/knob_med") + extension),
                                   folder.file(std::string("skins/default/switch_rotary") + extension));
    const std::string script =
        "wait 100\nmove 100 45\ndown 1\nawait heard beginEdit 0\nwait 300\nparam 0 0.5\n"
        "read param 0\nup 1\nawait heard endEdit 0\nparam 0 0.5\nread param 0\nstop\n";
    for (const GestureHabit& h : {GestureHabit{"any", true}, {"gui-thread", false}, {"locked", true}})
    {
        SCOPED_TRACE(gestureHabitName(h));
        const ToolRun run = gestureRun(folder, rotary, std::string("--callbacks ") + h.callbacks,
                                       std::string(h.idled ? "" : "idle off\n") + script);
        ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
        const std::vector<std::string> lines = linesOf(run.output);
        EXPECT_EQ(gestureCalls(lines, 0), "bae") << run.output;
        EXPECT_EQ(gestureValueAfter(run.output, "automate 0 "), 0.0f) << run.output;
        EXPECT_LT(gestureLineAt(run.output, "beginEdit 0 "), gestureLineAt(run.output, "host set "))
            << "the begin edit before the host's write\n"
            << run.output;
        const std::vector<float> reads = gestureReads(lines, 0);
        ASSERT_EQ(reads.size(), 2u) << run.output;
        EXPECT_EQ(reads[0], 0.0f) << "the host's write while the hand held the switch\n" << run.output;
        EXPECT_GT(reads[1], 0.0f) << "the host's write after the release\n" << run.output;
    }
}

TEST_F(EditorGestures, EveryEditCallOffTheAudioThreadComesAfterATimeQueryOnItsThread)
{
    // A host that, like Ardour 7, takes a begin edit, automate or end edit on a thread other than its
    // audio thread only once that thread has asked it the time inside the same call: the Cutoff drag
    // with the host writing to Cutoff meanwhile, and controller 74 moving the Cutoff knob every 10 ms of
    // the sound. Answering at once, on its GUI thread or under its lock, idling the editor or not.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    const std::string cc74 = folder.file("cc74.chunk");
    ASSERT_TRUE(exampleChunkWithController(example, cc74, 74, u"Cutoff"));
    writeText(folder.file("cc.events"), controllerSweepEvents(74, 441, 12000));
    struct TimeCase
    {
        const char* what;
        std::string options;
        std::string script;
    };
    const TimeCase cases[] = {
        {"the drag", "", gestureSlowDrag(20, "param 1 0.79\n")},
        {"the controller", " --load-chunk " + quoted(cc74) + " --events " + quoted(folder.file("cc.events")),
         "await heard automate 1 \nwait 500\n"},
    };
    for (const TimeCase& c : cases)
        for (const char* callbacks : {"any", "gui-thread", "locked"})
            for (const bool idled : {true, false})
            {
                SCOPED_TRACE(std::string(c.what) + ", " + callbacks + (idled ? ", idled" : ", never idled"));
                const ToolRun run =
                    gestureRun(folder, example.library,
                               std::string("--time-before-edits --callbacks ") + callbacks + c.options,
                               std::string(idled ? "" : "idle off\n") + "wait 100\n" + c.script + "stop\n");
                ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
                EXPECT_EQ(linesStarting(run.output, {"host: "}), std::vector<std::string>{}) << run.output;
                EXPECT_FALSE(linesStarting(run.output, {"automate 1 "}).empty()) << run.output;
            }
}

TEST_F(EditorGestures, AHostThatWroteAnotherValueDuringATouchHearsTheHandsLastAgainJustBeforeItsEndEdit)
{
    // The issue's session: three notches up over Cutoff (the host's parameter 1, at 0.80: 0.81, 0.82,
    // 0.83), and the host writes 0.30 right after it has heard the last (a host recording the curve writes
    // back a value it recorded), from its GUI thread or from its audio thread; or Cutoff dragged down five
    // pixels to 0.75 and the host writing 0.79, an older point, after the third. The write changes
    // nothing, and the host hears the hand's last value again after it, just before the end edit, so that
    // its curve ends where the hand did. A touch the host wrote nothing in, or wrote the hand's own last
    // value (as it heard it: 0.83000004), is told as before: nothing more. The notches' verdicts are judged
    // by the host's clock
    // (--input-times): a run so slow that the hand may have rested before the write is played again, up to
    // four times; a row never judged skips the test, naming it.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    std::string notches = "move " + gesturePoint(exampleKnobPoint(0)) + "\n";
    for (int i = 0; i < 3; ++i)
        notches += "wheel up\nawait heard automate 1\n";
    // The notches, the host's write `write` and the rest.
    auto notchesThen = [&](const std::string& write) { return notches + write + "await heard endEdit 1\n"; };
    struct TellCase
    {
        const char* what;
        std::string script;
        std::string calls;
        float hand;     ///< the hand's last value
        bool toldAgain; ///< after the host's write, just before the end edit
    };
    const TellCase cases[] = {
        {"notches, the GUI thread writing", notchesThen("param 1 0.3\n"), "baaaae", 0.83f, true},
        {"notches, the audio thread writing", notchesThen("audio param 1 0.3\n"), "baaaae", 0.83f, true},
        {"notches, the host writing their value", notchesThen("param 1 0.83000004\n"), "baaae", 0.83f, false},
        {"notches, no write", notchesThen(""), "baaae", 0.83f, false},
        {"a drag", gestureSlowDrag(5, "param 1 0.79\n"), "baaaaaae", 0.75f, true},
    };
    std::string unjudged;
    for (const TellCase& c : cases)
        for (const GestureHabit& h : {GestureHabit{"gui-thread", true}, {"locked", false}})
        {
            SCOPED_TRACE(std::string(c.what) + ", " + gestureHabitName(h));
            bool judged = false;
            for (int attempt = 1; attempt <= 4 && !judged; ++attempt)
            {
                const ToolRun run = gestureRun(folder, example.library,
                                               std::string("--input-times --callbacks ") + h.callbacks,
                                               std::string(h.idled ? "" : "idle off\n") + "wait 100\n" +
                                                   c.script + "read param 1\nstop\n");
                ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
                const std::vector<std::string> lines = linesOf(run.output);
                // The notches and the write surely came before the hand could rest.
                const std::vector<GestureTime> wheel = gestureTimes(lines, "wheel");
                std::vector<GestureTime> writes = gestureTimes(lines, "param");
                const std::vector<GestureTime> audio = gestureTimes(lines, "audio param");
                writes.insert(writes.end(), audio.begin(), audio.end());
                if (!wheel.empty() &&
                    (gestureFramesOfRun(wheel).second != 1 ||
                     (!writes.empty() && !gestureSurelyBeforeRest(wheel.back(), writes.front()))))
                {
                    std::cout << c.what
                              << ": the host's clock cannot tell that the hand had not rested (attempt "
                              << attempt << ")\n";
                    continue;
                }
                judged = true;
                EXPECT_EQ(gestureCalls(lines, 1), c.calls) << run.output;
                const std::vector<float> told = gestureValues(lines, "automate 1 ");
                ASSERT_GE(told.size(), 2u) << run.output;
                EXPECT_NEAR(told.back(), c.hand, 1e-4f) << run.output;
                if (c.toldAgain)
                {
                    EXPECT_EQ(told.back(), told[told.size() - 2]) << "the hand's last, told again\n"
                                                                  << run.output;
                    EXPECT_LT(gestureLineAt(run.output, "host set "), run.output.rfind("\nautomate 1 "))
                        << "told again after the host's write\n"
                        << run.output;
                }
                EXPECT_EQ(gestureReads(lines, 1), std::vector<float>{told.back()})
                    << "the write during the touch changed nothing\n"
                    << run.output;
            }
            if (!judged) unjudged += std::string(" ") + c.what + ", " + gestureHabitName(h) + ";";
        }
    if (!unjudged.empty())
        GTEST_SKIP() << "the host's clock could not tell that the hand had not rested in:" << unjudged;
}

TEST_F(EditorGestures, AHostThatPlaysBackWhatItRecordsHearsNoEditInsideItsOwnWriteAndKeepsWhereTheHandLeftIt)
{
    // The issue's session, with a host that records Cutoff (the host's parameter 1, at 0.80) while it plays
    // it back, as Qtractor 0.9.31 does with a curve armed (kshost --write-back): it keeps the value of each
    // automate it takes, and just before it idles the editor writes that value back from its GUI thread when
    // the parameter took none since its last idle; an automate made inside that write it takes for the echo
    // of its own write and keeps nothing of, so it would write its stale value again and again, and once it
    // has heard the end edit that write would apply. Cutoff dragged down twenty pixels to 0.60, each move
    // heard and the hand resting 150 ms after the tenth, or turned by five notches down to 0.75. No edit of
    // the user's comes inside the host's write; the host keeps the hand's last value, reads it, and it
    // sounds. Answering at once, on its GUI thread or under its lock.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    const CPoint cutoff = exampleKnobPoint(0);
    std::string drag = "move " + gesturePoint(cutoff) + "\ndown 1\n";
    for (int i = 1; i <= 20; ++i)
        drag += gestureStep(cutoff + CPoint(0, i), 1) + (i == 10 ? "wait 100\n" : "");
    drag += "up 1\n";
    std::string notches = "move " + gesturePoint(cutoff) + "\n";
    for (int i = 0; i < 5; ++i)
        notches += "wheel down\nwait 80\n";
    struct PlayedBackCase
    {
        const char* gesture;
        std::string script;
        float hand;
    };
    const PlayedBackCase cases[] = {{"a drag", drag, 0.6f}, {"notches", notches, 0.75f}};
    for (const PlayedBackCase& c : cases)
        for (const char* callbacks : {"any", "gui-thread", "locked"})
        {
            SCOPED_TRACE(std::string(c.gesture) + ", " + callbacks);
            const ToolRun run = gestureRun(
                folder, example.library, std::string("--settle --write-back --callbacks ") + callbacks,
                "wait 100\n" + c.script + "await heard endEdit 1\nwait 300\nread param 1\nstop\n");
            ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
            const std::vector<std::string> lines = linesOf(run.output);
            // One touch, or more where a loaded machine kept the notches apart longer than the hand's rest.
            EXPECT_TRUE(framedGestures(gestureCalls(lines, 1))) << run.output;
            EXPECT_TRUE(linesStarting(run.output, {"host: automate 1 "}).empty())
                << "an edit of the user's inside the host's write\n"
                << run.output;
            const std::vector<float> told = gestureValues(lines, "automate 1 ");
            ASSERT_FALSE(told.empty()) << run.output;
            EXPECT_NEAR(told.back(), c.hand, 1e-4f) << run.output;
            EXPECT_EQ(gestureValues(lines, "host kept param 1 "), std::vector<float>{told.back()})
                << run.output;
            EXPECT_EQ(gestureReads(lines, 1), std::vector<float>{told.back()}) << run.output;
            EXPECT_EQ(gestureValues(lines, "sound param 1 "), std::vector<float>{told.back()}) << run.output;
        }
}

class InstanceLocks : public X11Test
{
};

TEST_F(InstanceLocks, TwoInstancesOfOneDesignLockedEachOnItsOwnHearNoCallOfOneInsideACallIntoTheOther)
{
    // The issue's sessions, call for call: controller 74 moves the Cutoff knob of both instances from the
    // host's audio thread while a loader thread sets A's chunk again and again; the host's GUI thread
    // idles B's editor while the user drags B's Resonance knob, or idles both editors. The host ends
    // once it has heard enough of both; on the old code it hung at once (each thread holding one lock
    // and waiting for the other's).
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    const std::string chunk = folder.file("cc74.chunk");
    ASSERT_TRUE(exampleChunkWithController(example, chunk, 74, u"Cutoff"));
    const CPoint resonance = exampleKnobPoint(1);
    for (const char* scenario : {"one-editor", "two-editors"})
    {
        SCOPED_TRACE(scenario);
        const ToolRun run =
            runPluginTool("timeout -k 10 " + std::to_string(kEventDeadline.count()) + " " +
                          std::string(KS_INSTANCE_LOCKS_HOST) + " " + scenario + " " +
                          quoted(example.library) + " " + quoted(chunk) + " " + gesturePoint(resonance));
        ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
        EXPECT_NE(run.output.find("host crossed 0\n"), std::string::npos) << run.output;
        for (const char* name : {"A", "B"})
            EXPECT_NE(run.output.find(std::string("host ") + name + " frames wrong 0\n"), std::string::npos)
                << run.output;
    }
}

TEST_F(EditorGestures,
       InsideABeginEditTheTextTellsTheValueReadThereAndAReadThatSendsTheEndEditAnswersTheHostsWrite)
{
    // The issue's session: a notch up over Cutoff (the host's parameter 1, at 0.80, "8.00"). Inside the begin
    // edit the host reads 0.80 and its text, "8.00", not the notch's 8.10. The host does not idle the editor
    // and reads Cutoff from its GUI thread every 50 ms for two seconds: the end edit goes out inside such a
    // read (the host's GUI thread makes no other call), the host, its Touch lane taking over again, writes
    // 0.25 on hearing it, and that read answers 0.25, as every read after it (the call that reads sends what
    // waits before it answers, whether it reads the text or the value; kshost reads the value last). The
    // same, made certain rather than left to the machine's pace, in process:
    // KsVstParameters.AReadWhoseCallSendsAnEndEditAnswersWhatTheHostMadeOnHearingIt.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    std::string script = "idle off\nwait 100\nmove " + gesturePoint(exampleKnobPoint(0)) +
                         "\nat endEdit 1 param 1 0.25\nwheel up\n";
    for (int i = 0; i < 40; ++i)
        script += "read param 1\nwait 50\n";
    const ToolRun run = gestureRun(folder, example.library, "--callbacks any", script + "stop\n");
    ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
    const std::vector<std::string> lines = linesOf(run.output);
    EXPECT_EQ(gestureCalls(lines, 1), "bae") << run.output;
    const std::vector<std::string> begun = linesStarting(run.output, {"beginEdit 1 "});
    ASSERT_EQ(begun.size(), 1u) << run.output;
    EXPECT_EQ(begun[0].rfind("beginEdit 1 0.8 \"8.00\" ", 0), 0u) << run.output;
    const size_t heard = gestureLineAt(run.output, "host made inside endEdit 1 ");
    ASSERT_NE(heard, std::string::npos) << run.output;
    // Every read once the host has heard the end edit answers its write.
    const std::vector<float> after = gestureReads(linesOf(run.output.substr(heard)), 1);
    ASSERT_FALSE(after.empty()) << run.output;
    for (const float read : after)
        EXPECT_EQ(read, 0.25f) << run.output;
    if (linesStarting(run.output, {"endEdit 1 control"}).empty())
        GTEST_SKIP()
            << "the end edit went out on the plug-in's own thread, not inside a read: the machine was "
               "too slow for the reads to keep the host's GUI thread busy";
}

TEST_F(EditorGestures, AKeyHeldPastTheDesktopsRepeatDelayIsOneTouchUntilTheHandRestsAfterItsRelease)
{
    // The issue's session on an X server with its stock repeat (a 660 ms delay, 25 repeats a second, pinned
    // here): Cutoff (the host's parameter 1, at 0.80) clicked, then its up arrow held 1.5 s and let go. The
    // host hears the click's frame, then one touch for the whole hold: begin edit, a step for the press and
    // each repeat, and the end edit once the hand has rested after the release, not while the key is down.
    // The same on a slider drawn as a native track bar (the host's parameter 0, at 0), its thumb stepped by
    // a key held. Answering on its GUI thread and idling the editor, or under its lock and not idling it.
    // And the issue's session with the pointer leaving the editor's window 800 ms into the hold, or only
    // crossing its edge and coming back 60 ms later: the keyboard focus stays and the repeats go on moving
    // the knob, still one touch.
    XkbSetAutoRepeatRate(test, XkbUseCoreKbd, 660, 40);
    XAutoRepeatOn(test);
    XSync(test, False);
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    const std::string track = exportTrackBarDesign(folder);
    struct HeldCase
    {
        const char* what;
        const std::string* library;
        CPoint at;
        const char* key;
        int index;
        int pointer = 0; ///< 800 ms into the hold the pointer 1 leaves the window, 2 crosses its edge
    };
    const HeldCase cases[] = {
        {"Cutoff's up arrow", &example.library, exampleKnobPoint(0), "Up", 1},
        {"a track bar's key", &track, kTrackBarThumbAtZero, "Up", 0},
        {"Cutoff's up arrow, the pointer leaving", &example.library, exampleKnobPoint(0), "Up", 1, 1},
        {"a track bar's key, the pointer leaving", &track, kTrackBarThumbAtZero, "Up", 0, 1},
        {"Cutoff's up arrow, the pointer crossing the edge", &example.library, exampleKnobPoint(0), "Up", 1,
         2},
        {"a track bar's key, the pointer crossing the edge", &track, kTrackBarThumbAtZero, "Up", 0, 2}};
    for (const HeldCase& c : cases)
        for (const GestureHabit& h : {GestureHabit{"gui-thread", true}, {"locked", false}})
        {
            SCOPED_TRACE(std::string(c.what) + ", " + gestureHabitName(h));
            const std::string n = std::to_string(c.index), at = gesturePoint(c.at);
            const std::string holds[] = {"wait 1500\n", "wait 800\nmove out\nwait 500\n",
                                         "wait 800\nmove out\nwait 60\nmove " + at + "\nwait 440\n"};
            const ToolRun run = gestureRun(
                folder, *c.library, std::string("--input-times --callbacks ") + h.callbacks,
                std::string(h.idled ? "" : "idle off\n") + "wait 100\nclick " + at +
                    "\nawait heard endEdit " + n + "\nkey " + c.key + " down\n" + holds[c.pointer] + "key " +
                    c.key + " up\nawait heard endEdit " + n + "\nstop\n");
            ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
            const std::vector<std::string> lines = linesOf(run.output);
            const std::string calls = gestureCalls(lines, c.index);
            EXPECT_TRUE(std::regex_match(calls, std::regex("beba+e"))) << calls << "\n" << run.output;
            // The press and the repeats of 840 ms at least: 20 steps or more, unless an end stopped them (the
            // host may hear fewer values than steps: those a slow host had not heard yet are merged).
            const std::vector<float> before = gestureValues(lines, "beginEdit " + n + " "),
                                     hand = gestureValues(lines, "automate " + n + " ");
            ASSERT_FALSE(before.empty() || hand.empty()) << run.output;
            EXPECT_GE(hand.back() - before.back(), 0.095f) << run.output;
            // The end edit after the release.
            const size_t pressed = gestureLineAt(run.output, "host time key ");
            ASSERT_NE(pressed, std::string::npos) << run.output;
            const size_t released = run.output.find("\nhost time key ", pressed);
            ASSERT_NE(released, std::string::npos) << run.output;
            EXPECT_LT(released, run.output.rfind("\nendEdit " + n + " ")) << run.output;
        }
}

namespace
{
/// About a second, as the host's clock tells it: how soon a touch held by a key whose release never came
/// to the editor ends (the desktop's repeat delay pinned at 660 ms and a margin, or the hand's rest after a
/// grab), with room for a machine a little slow to take input in and tell the host.
constexpr double kGestureAboutASecond = 1500.0;
/// UserGesture's margin beyond the repeat delay.
constexpr double kGestureRepeatLimit = 660.0 + 250.0;
} // namespace

TEST_F(EditorGestures, AKeyHeldWhoseReleaseGoesToAKeyboardGrabOrNeverComesEndsItsTouchWithinAboutASecond)
{
    // The issue's sessions on an X server with its stock repeat (a 660 ms delay, pinned here): Cutoff (the
    // host's parameter 1, at 0.80) clicked, its up arrow held down, and another client grabs the keyboard
    // (no grab of the pointer, as an input method's popup, a desktop's shortcut or a screenshot tool does):
    // the key let go during the grab, its release going to the grabber, or still held through it. Or a host
    // that sends key presses on to the editor's window (XSendEvent, no time of their own) without their
    // releases: a press, another after the repeat delay and four repeats. Each is one touch from the press,
    // which ends without another input within about a second of the release, the grab or the last press
    // (the host waits for it to end, then acts: its clock bounds how late the end came). Answering on its GUI
    // thread and idling the editor, or under its lock and not idling it. Where the host's clock cannot tell
    // (a gap between presses that may have been longer than the repeat delay and its margin, an end the
    // host saw late), the row is played again, up to four times, and a row no attempt could judge makes the
    // test report itself skipped.
    XkbSetAutoRepeatRate(test, XkbUseCoreKbd, 660, 40);
    XAutoRepeatOn(test);
    XSync(test, False);
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    const std::string cutoff = gesturePoint(exampleKnobPoint(0));
    const std::string held =
        "click " + cutoff + "\nawait heard endEdit 1\nkey Up down\nawait heard automate 1\n";
    std::string sent = "click " + cutoff + "\nawait heard endEdit 1\nuntimed key Up down\nwait 600\n";
    for (int i = 0; i < 5; ++i)
        sent += "untimed key Up down\nwait 40\n";
    struct LostCase
    {
        const char* what;
        std::string script;
        const char* from;    ///< the input the end is measured from ("host time" verb)...
        size_t nth;          ///< ...the nth of them
        const char* next;    ///< the host's input once the touch has ended ("host time" verb)
        bool sentOn = false; ///< presses sent on, each a step (and a gap the host's clock must tell)
    };
    const LostCase cases[] = {
        {"the key let go during a keyboard grab",
         held + "wait 300\ngrab keyboard\nwait 100\nkey Up up\nawait untouched 1\nungrab keyboard\n", "key",
         1, "ungrab"},
        {"the key held through a keyboard grab",
         held + "wait 300\ngrab keyboard\nawait untouched 1\nkey Up up\nungrab keyboard\n", "grab", 0, "key"},
        {"presses sent on without their releases", sent + "await untouched 1\nmove " + cutoff + "\n", "key",
         5, "move", true},
    };
    std::string unjudged;
    for (const LostCase& c : cases)
        for (const GestureHabit& h : {GestureHabit{"gui-thread", true}, {"locked", false}})
        {
            SCOPED_TRACE(std::string(c.what) + ", " + gestureHabitName(h));
            bool judged = false;
            for (int attempt = 1; attempt <= 4 && !judged; ++attempt)
            {
                const ToolRun run = gestureRun(
                    folder, example.library, std::string("--input-times --callbacks ") + h.callbacks,
                    std::string(h.idled ? "" : "idle off\n") + "wait 100\n" + c.script + "stop\n");
                // (An await that never came fails the run: the touch did not end.)
                ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
                EXPECT_EQ(linesStarting(run.output, {"host grab keyboard: "}), std::vector<std::string>{})
                    << run.output;
                const std::vector<std::string> lines = linesOf(run.output);
                const std::string calls = gestureCalls(lines, 1);
                EXPECT_TRUE(std::regex_match(calls, std::regex("beba+e"))) << calls << "\n" << run.output;
                const std::vector<GestureTime> from = gestureTimes(lines, c.from),
                                               next = gestureTimes(lines, c.next);
                ASSERT_GT(from.size(), c.nth) << run.output;
                ASSERT_FALSE(next.empty()) << run.output;
                // The touch ended before the host's next input began, surely within about a second; the
                // presses sent on came surely within the repeat delay and its margin of each other.
                const double late = next.back().from - from[c.nth].from;
                judged = late <= kGestureAboutASecond;
                for (size_t i = 1; c.sentOn && i < from.size(); ++i)
                    judged =
                        judged && from[i].to - from[i - 1].from < kGestureRepeatLimit - kGestureClockSlack;
                if (!judged)
                {
                    std::cout << c.what << ": the host's clock cannot tell (the end " << late
                              << " ms after; attempt " << attempt << ")\n";
                    continue;
                }
                if (c.sentOn)
                {
                    // Each press a step (a slow host may hear fewer values: those it had not heard yet
                    // merge).
                    const std::vector<float> hand = gestureValues(lines, "automate 1 ");
                    EXPECT_NEAR(hand.empty() ? 0.0f : hand.back(), 0.86f, 1e-4f) << run.output;
                }
            }
            if (!judged)
                unjudged += std::string(unjudged.empty() ? "" : "; ") + c.what + ", " + gestureHabitName(h);
        }
    if (!unjudged.empty())
        GTEST_SKIP() << "the host's clock could not tell that the touch ended within about a second in four "
                        "attempts: "
                     << unjudged;
}

namespace
{
/// A row of inputs at the example whose touches depend on the hand not having rested between them: its
/// script, the inputs' "host time" verb and how many of them there are, what the host hears of Cutoff (its
/// parameter 1: a pattern of gestureCalls) and the hand's last value.
struct GestureRunRow
{
    const char* what;
    std::string script;
    const char* verb;
    size_t inputs;
    const char* before;      ///< the frames before the run's (a click's)
    size_t touches;          ///< the run's frames
    std::vector<float> hand; ///< the values the hand made, in order
};

/// Plays each row at `library` (the host answering on its GUI thread) until the host's clock can tell that
/// the hand had not rested between its inputs, up to four times, and expects its touches there: one told as
/// gestureOneTouch says, or as many frames ending on the hand's last value; answers the rows no attempt could
/// judge ("" none).
std::string gestureRunsJudged(const TempFolder& folder, const std::string& library,
                              const std::vector<GestureRunRow>& rows)
{
    std::string unjudged;
    for (const GestureRunRow& c : rows)
    {
        SCOPED_TRACE(c.what);
        bool judged = false;
        for (int attempt = 1; attempt <= 4 && !judged; ++attempt)
        {
            const ToolRun run = gestureRun(folder, library, "--input-times --callbacks gui-thread",
                                           "wait 100\n" + c.script + "stop\n");
            EXPECT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
            if (run.status != 0) return unjudged;
            const std::vector<std::string> lines = linesOf(run.output);
            const std::vector<GestureTime> times = gestureTimes(lines, c.verb);
            EXPECT_EQ(times.size(), c.inputs) << run.output;
            const auto [least, most] = gestureFramesOfRun(times);
            judged = least == 1 && most == 1;
            if (!judged)
            {
                std::cout << c.what << ": the host's clock cannot tell that the hand had not rested (attempt "
                          << attempt << ")\n";
                continue;
            }
            const std::string calls = gestureCalls(lines, 1);
            const std::vector<float> told = gestureValues(lines, "automate 1 ");
            if (c.touches == 1)
                EXPECT_EQ(gestureOneTouch(calls, told, c.hand, false, c.before), "") << run.output;
            else
            {
                const std::string before = c.before;
                EXPECT_TRUE(calls.rfind(before, 0) == 0 && framedGestures(calls.substr(before.size()), c.touches))
                    << run.output;
                EXPECT_NEAR(told.empty() ? 0.0f : told.back(), c.hand.back(), 1e-4f) << run.output;
            }
        }
        if (!judged) unjudged += std::string(unjudged.empty() ? "" : "; ") + c.what;
    }
    return unjudged;
}
} // namespace

TEST_F(EditorGestures, ThePointerLeavingTheEditorEndsARunOfNotchesButNotOneOfKeys)
{
    // Keys follow the keyboard focus, the wheel the pointer: three presses of Cutoff's up arrow (the host's
    // parameter 1, at 0.80) after a click on it, the pointer leaving the editor's window and coming back
    // between them, are one touch; two notches up over it with the pointer out and back between them are
    // two, the first ended by the leave. (A key held while the pointer leaves:
    // AKeyHeldPastTheDesktopsRepeatDelay...) Where the host's clock cannot tell that the hand had not rested
    // between them the row is played again, up to four times, and a row no attempt could judge makes the
    // test report itself skipped.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    const std::string cutoff = gesturePoint(exampleKnobPoint(0)),
                      ended = "await heard automate 1\nawait untouched 1\n";
    const std::string unjudged = gestureRunsJudged(
        folder, example.library,
        {{"keys pressed, the pointer out and back between",
          "click " + cutoff + "\nawait heard endEdit 1\nkey Up\nmove out\nkey Up\nmove " + cutoff +
              "\nkey Up\n" + ended,
          "key", 3, "be", 1, gestureSteps(0.81f, 0.01f, 3)},
         {"notches, the pointer out and back between",
          "move " + cutoff + "\nwheel up\nmove out\nmove " + cutoff + "\nwheel up\n" + ended, "wheel", 2,
          "", 2, gestureSteps(0.81f, 0.01f, 2)}});
    if (!unjudged.empty())
        GTEST_SKIP() << "the host's clock could not tell that the hand had not rested in four attempts: "
                     << unjudged;
}

TEST_F(EditorGestures, KeysAndNotchesThatCarryNoTimeOfTheirOwnAreOneTouchUntilTheHandRestsAfterTheLast)
{
    // The issue's session: eight presses of Cutoff's up arrow (the host's parameter 1, at 0.80) after a click
    // on it, or eight notches up over it, sent as events stamped 0 (as hosts and tools that forward input
    // send them) about 100 ms apart: one touch of eight steps, which ends half a second after the last, not
    // the first. Where the host's clock cannot tell that the gaps were shorter than the rest the row is
    // played again, up to four times.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    const std::string cutoff = gesturePoint(exampleKnobPoint(0));
    // Eight such inputs about 100 ms apart, and the end of the touch.
    auto eight = [](const std::string& input)
    {
        std::string script;
        for (int i = 0; i < 8; ++i)
            script += input + "\nwait 75\n";
        return script + "await heard endEdit 1\n";
    };
    const std::vector<GestureRunRow> rows = {
        {"keys", "click " + cutoff + "\nawait heard endEdit 1\n" + eight("untimed key Up"), "key", 8, "be", 1,
         gestureSteps(0.81f, 0.01f, 8)},
        {"notches", "move " + cutoff + "\n" + eight("untimed wheel up"), "wheel", 8, "", 1,
         gestureSteps(0.81f, 0.01f, 8)}};
    if (!gestureRunsJudged(folder, example.library, rows).empty())
        GTEST_SKIP() << "the host's clock could not tell that the hand had not rested in a row";
}

namespace
{
/// The lines of `output` that start with `who` ("A ", "B ": the plug-ins of kshost's --also), without it.
std::vector<std::string> gestureLinesOf(const std::string& output, const std::string& who)
{
    std::vector<std::string> lines;
    for (const std::string& line : linesOf(output))
        if (line.rfind(who, 0) == 0) lines.push_back(line.substr(who.size()));
    return lines;
}
} // namespace

TEST_F(EditorGestures, TheWheelLeavesTheKeyboardFocusWhereItIsADialogsOrABoxBeingTypedInInAnotherEditor)
{
    // The issue's sessions. The example's About dialog open and focused, three notches up over Cutoff (the
    // host's parameter 1, at 0.80) about 100 ms apart: one touch, and the dialog keeps the keyboard focus.
    // Two instances' editors side by side in one host: "4.5" typed into the first's Sustain box (its
    // parameter 6, 0.60) and not entered, then a notch over the second's Cutoff, "5" typed, a notch more: the
    // first tells the host nothing until Return commits "4.55" (0.455), and the second's two notches are one
    // touch. Where the host's clock cannot tell that the hand had not rested between the notches (or the
    // dialog had not yet taken the focus when the notches began) the row is played again, up to four times.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    const std::string cutoff = gesturePoint(exampleKnobPoint(0));
    const std::string notches = "move " + cutoff + "\nwheel up\nwait 75\nwheel up\nwait 75\nwheel up\n";
    std::string unjudged;
    {
        SCOPED_TRACE("the About dialog");
        // The knob's menu, "About...".
        const std::string about =
            "click 45 97 3\nawait new\nclick 85 176\nawait new\nwait 200\nread windows\n";
        bool judged = false;
        for (int attempt = 1; attempt <= 4 && !judged; ++attempt)
        {
            const ToolRun run =
                gestureRun(folder, example.library, "--input-times --callbacks gui-thread",
                           "wait 100\n" + about + notches +
                               "await heard endEdit 1\nread windows\nclose dialog\nawait none\nstop\n");
            ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
            const std::vector<std::string> lines = linesOf(run.output);
            const std::vector<std::string> windows = linesStarting(run.output, {"host window "});
            ASSERT_EQ(windows.size(), 2u) << run.output;
            // A dialog takes the focus once it has shown: a machine that slow may not have let it yet.
            if (windows[0].find(" focused") == std::string::npos)
            {
                std::cout << "the About dialog had not taken the keyboard focus 200 ms after it showed (attempt "
                          << attempt << ")\n";
                continue;
            }
            EXPECT_NE(windows[1].find(" focused"), std::string::npos) << "the dialog keeps the focus\n"
                                                                      << run.output;
            const auto [least, most] = gestureFramesOfRun(gestureTimes(lines, "wheel"));
            judged = least == 1 && most == 1;
            if (judged)
            {
                EXPECT_EQ(gestureOneTouch(gestureCalls(lines, 1), gestureValues(lines, "automate 1 "),
                                          gestureSteps(0.81f, 0.01f, 3), false),
                          "")
                    << run.output;
            }
        }
        if (!judged) unjudged += " the About dialog";
    }
    {
        SCOPED_TRACE("two editors");
        const std::string box = gesturePoint(exampleValueBoxPoint(4));
        // The second editor stands right of the first, whose width the host's first line tells.
        const ToolRun sized = gestureRun(folder, example.library, "", "wait 100\nstop\n");
        const std::vector<std::string> opened = linesStarting(sized.output, {"host editor open "});
        ASSERT_EQ(opened.size(), 1u) << sized.output;
        const int width = std::stoi(opened[0].substr(std::string("host editor open ").size()));
        const CPoint other = exampleKnobPoint(0) + CPoint(width, 0);
        bool judged = false;
        for (int attempt = 1; attempt <= 4 && !judged; ++attempt)
        {
            const ToolRun run = kshostEditorScript(
                folder, example.library,
                "--verbose --input-times --callbacks gui-thread --also " + quoted(example.library),
                "wait 100\nquick click " + box + "\nclick " + box + "\ntype 4.5\nmove " +
                    gesturePoint(other) +
                    "\nwheel up\ntype 5\nwheel up\nwait 100\nkey Return\nawait heard endEdit 6\nstop\n",
                "two.txt");
            ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
            const std::vector<std::string> first = gestureLinesOf(run.output, "A "),
                                           second = gestureLinesOf(run.output, "B ");
            EXPECT_EQ(gestureCalls(first, 6), "bae") << run.output;
            EXPECT_EQ(gestureValues(first, "automate 6 "), std::vector<float>{0.455f}) << run.output;
            // Nothing of the first's before Return.
            const std::vector<std::string> returned = linesStarting(run.output, {"A host time key "});
            ASSERT_EQ(returned.size(), 1u) << run.output;
            EXPECT_LT(run.output.find(returned[0]), gestureLineAt(run.output, "A beginEdit 6 "))
                << run.output;
            EXPECT_EQ(gestureCalls(first, 1), "") << run.output;
            const auto [least, most] = gestureFramesOfRun(gestureTimes(first, "wheel"));
            judged = least == 1 && most == 1;
            if (judged)
            {
                EXPECT_EQ(gestureOneTouch(gestureCalls(second, 1), gestureValues(second, "automate 1 "),
                                          gestureSteps(0.81f, 0.01f, 2), false),
                          "")
                    << run.output;
            }
        }
        if (!judged) unjudged += " two editors";
    }
    if (!unjudged.empty())
        GTEST_SKIP() << "the host's clock could not tell that the hand had not rested between the notches, or "
                        "the dialog had not taken the focus, in:"
                     << unjudged;
}

TEST_F(EditorGestures, AValueCommittedByTheFocusLeavingIsATouchOfItsOwnEditorThatLastsAsOneEnteredByAKey)
{
    // The issue's sessions: "4.5" typed into Cutoff's box (the host's parameter 1, at 0.80) and not entered,
    // then the box loses the keyboard focus: a click into a second instance's Cutoff box beside it (--also
    // naming the same library), a click on the panel away from any control, the host's window taking the
    // focus, the editor's window hidden, or the editor closed while the instance lives on. The value is one
    // touch of its own instance and parameter (begin edit, 0.45, end edit; nothing of the second instance's),
    // and it lasts as a value entered with Return does, until the hand has rested: the host's write made
    // 100 ms after the commit changes nothing and is heard before the end edit (which the hand's value, told
    // again, precedes), and its write once it has heard the end edit applies. Or the host removes the plug-in
    // at once: the touch ends before its close returns, and nothing comes after. Answering on its GUI thread
    // or under its lock, idling the editor or not. Whether the write surely came before the hand could
    // have rested is judged by the host's clock: a row it cannot tell is played again, up to four times, and
    // a row no attempt could judge makes the test report itself skipped.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    const std::string box = gesturePoint(exampleValueBoxPoint(0));
    // The second editor stands right of the first, whose width the host's first line tells.
    const ToolRun sized = gestureRun(folder, example.library, "", "wait 100\nstop\n");
    const std::vector<std::string> opened = linesStarting(sized.output, {"host editor open "});
    ASSERT_EQ(opened.size(), 1u) << sized.output;
    const int width = std::stoi(opened[0].substr(std::string("host editor open ").size()));
    const std::string typed = "wait 100\nquick click " + box + "\nclick " + box + "\ntype 4.5\n";
    struct LeaveCase
    {
        const char* how;
        std::string leave; ///< the script's line that takes the focus from the box
        const char* verb;  ///< its "host time" verb
        std::string options;
        std::string after; ///< the script's lines after the host's writes
    };
    const LeaveCase cases[] = {
        {"a click into a second instance's box",
         "click " + gesturePoint(exampleValueBoxPoint(0) + CPoint(width, 0)), "down",
         "--also " + quoted(example.library), ""},
        {"a click on the panel away from the controls", "click 300 30", "down", "", ""},
        {"the host's window taking the focus", "focus", "focus", "", ""},
        {"the editor hidden", "hide", "hide", "", "show\nwait 100\n"},
        {"the editor closed", "close", "close", "", ""},
    };
    std::string unjudged;
    for (const LeaveCase& c : cases)
        for (const GestureHabit& h : {GestureHabit{"gui-thread", true}, {"locked", false}})
        {
            SCOPED_TRACE(std::string(c.how) + ", " + gestureHabitName(h));
            const std::string who = c.options.empty() ? "" : "A ";
            bool judged = false;
            for (int attempt = 1; attempt <= 4 && !judged; ++attempt)
            {
                const ToolRun run = gestureRun(
                    folder, example.library,
                    std::string("--input-times --callbacks ") + h.callbacks + " " + c.options,
                    std::string(h.idled ? "" : "idle off\n") + typed + c.leave +
                        "\nawait heard automate 1\nwait 100\nparam 1 0.3\nread param 1\nawait heard endEdit 1\n"
                        "read param 1\nparam 1 0.3\nread param 1\n" +
                        c.after + "stop\n");
                const std::vector<std::string> lines = gestureLinesOf(run.output, who);
                const std::string calls = gestureCalls(lines, 1);
                EXPECT_TRUE(std::regex_match(calls, std::regex("ba+e"))) << calls << "\n" << run.output;
                if (run.status != 0)
                {
                    // (An end edit that never came: the script's await gave up.)
                    ADD_FAILURE() << "status " << run.status << " (124: the host hung and was killed)\n"
                                  << run.output;
                    judged = true;
                    break;
                }
                const std::vector<float> hand = gestureValues(lines, "automate 1 ");
                ASSERT_FALSE(hand.empty()) << run.output;
                EXPECT_NEAR(hand.front(), 0.45f, 1e-4f) << run.output;
                EXPECT_EQ(linesStarting(run.output, {who + "host: "}), std::vector<std::string>{}) << run.output;
                if (!who.empty())
                {
                    EXPECT_EQ(linesStarting(run.output, {"B beginEdit ", "B automate ", "B endEdit "}),
                              std::vector<std::string>{})
                        << "the second instance heard of the first's value\n"
                        << run.output;
                }
                const std::vector<GestureTime> left = gestureTimes(lines, c.verb);
                const std::vector<GestureTime> written = gestureTimes(lines, "param");
                ASSERT_FALSE(left.empty()) << run.output;
                ASSERT_FALSE(written.empty()) << run.output;
                judged = gestureSurelyBeforeRest(left.back(), written.front());
                if (!judged)
                {
                    std::cout << c.how << ": the host's clock cannot tell that the hand had not rested (attempt "
                              << attempt << ")\n";
                    continue;
                }
                // The write came while the hand held the value: heard before the end edit, it changed nothing.
                std::vector<std::string> order;
                for (const std::string& line : lines)
                    if (line.rfind("host set ", 0) == 0 || line.rfind("endEdit 1 ", 0) == 0)
                        order.push_back(line.substr(0, line.find(' ', 5)));
                ASSERT_GE(order.size(), 2u) << run.output;
                EXPECT_EQ(order[0], "host set") << "the end edit came before the hand rested\n" << run.output;
                expectHeldThenApplied(gestureReads(lines, 1), hand.back(), "the write 100 ms after the commit",
                                      run.output);
            }
            if (!judged)
                unjudged += std::string(unjudged.empty() ? "" : "; ") + c.how + ", " + gestureHabitName(h);
        }
    for (const GestureHabit& h : {GestureHabit{"gui-thread", true}, {"locked", false}})
    {
        SCOPED_TRACE("the plug-in removed, " + gestureHabitName(h));
        const ToolRun run =
            gestureRun(folder, example.library, std::string("--remove-at-end --callbacks ") + h.callbacks,
                       std::string(h.idled ? "" : "idle off\n") + typed);
        ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
        const size_t closed = gestureLineAt(run.output, "host closed the plug-in");
        ASSERT_NE(closed, std::string::npos) << run.output;
        const std::string before = gestureCalls(linesOf(run.output.substr(0, closed)), 1);
        EXPECT_TRUE(std::regex_match(before, std::regex("ba+e"))) << before << "\n" << run.output;
        EXPECT_EQ(gestureValues(linesOf(run.output), "automate 1 "), std::vector<float>{0.45f}) << run.output;
        EXPECT_EQ(gestureCalls(linesOf(run.output.substr(closed)), 1), "") << run.output;
    }
    if (!unjudged.empty())
        GTEST_SKIP() << "the host's clock could not tell that the hand had not rested in four attempts: "
                     << unjudged;
}
