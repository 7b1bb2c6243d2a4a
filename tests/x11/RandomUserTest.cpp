// A seeded random user at the editor of exported plug-ins in the command-line host: clicks, double
// clicks (slow or quick, a key between their clicks or not), drags (also held step by step, or held still,
// while the host writes to the knob's parameter and changes programs, from its GUI thread or by MIDI, and
// writes to it or changes the program when it hears the end of the touch: inside its answer to the end
// edit, or from its audio thread meanwhile; a slider drawn as a native track bar among the knobs), the
// wheel (also over the example's knobs: turns, runs of turns with pauses shorter and longer than the hand's
// rest, the pointer slipping off the knob, and fast spins, while the host writes to the knob's parameter
// and changes programs; now and then with the knob's About dialog open), a knob's arrow keys in runs (some
// held down past the desktop's repeat delay, the pointer leaving the editor meanwhile or another client
// grabbing the keyboard, the key let go during the grab), right clicks with menu entries picked (a dialog
// they open closed from the window manager or not) or the menu left by keys (its window given the keyboard
// focus or not), keys and typed text (long, empty, beyond ASCII, after the caret moved and text deleted, with
// the main keys and the keypad's; values typed into the example's value boxes while the host writes to them,
// given by a key or by a click into the other editor, or dropped), the editor closed and opened again (also
// in the middle of a drag, or its
// window hidden there), while notes play and the host changes parameters (from its GUI thread or its audio
// thread) and programs and idles the editor from its thread, answering the plug-ins' calls at once, on its
// GUI thread or under one lock for each instance (the seed modulo 3), and one run in five slowly (50 ms or
// 200 ms for each automate, begin and end edit and display update). Over the example and a design of every
// panel control kind, each with the other's editor open beside it in the same host (an exported design of
// its own, so a copy of the plug-in library of its own), or a second instance's of the same. A run fails on
// a crash, a hang, a sanitizer's report, a call of one instance inside the host's call into the other, a
// gesture the host heard wrong (a begin edit inside a frame of its parameter, an end edit outside one, a
// frame left open, a program's value told inside a frame, an edit's call on a thread that had not
// asked the host the time first), a call of the host's that a slow host's answers to the plug-in's news held
// for over a second, a write of the host's that changed what it reads of a parameter
// the user held all along, a write it made inside its answer to an end edit that the frame's own hold kept
// out, a value typed while the host wrote given otherwise than typed (or, committed by a click into the
// other editor, outside a frame), a touch of a held key ended while the key was down (the pointer leaving
// meanwhile) or not ended once its release went to another client's keyboard grab, a dialog's keyboard
// focus taken by the wheel, a value it reads of a known knob at the end
// other than the last the plug-in
// told it (unless the host wrote it or changed the program since) or than the chunk holds, a control
// character (Delete's DEL) in a parameter's text, or a chunk taken at its
// end that a new instance does not apply whole or (where nothing in it changes with what is played) does
// not hand on to another unchanged.
//
// The number of a run is its seed: the same number plays the same user. The test command plays a few
// runs; KS_RANDOM_USER_RUNS, KS_RANDOM_USER_SEED (the first) and KS_RANDOM_USER_ACTIONS (per run) ask
// for others, as scripts/random-user.sh does.

#include "X11Kit.h"

#include "EditorUserKit.h"
#include "support/ChunkLandmarks.h"
#include "support/ExampleDesign.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Xlib's macros clash with other headers: included last.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

using namespace ks;
using namespace ks::test;

namespace
{
/// The dice of one run: a 64-bit Mersenne Twister seeded with the run's number, read through plain
/// arithmetic so that a number plays the same run on any library.
class RandomUserDice
{
public:
    explicit RandomUserDice(uint64_t seed) : generator_(seed) {}
    /// 0 to n - 1.
    int below(int n) { return n <= 1 ? 0 : int(generator_() % uint64_t(n)); }
    /// lo to hi, both included.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }
    template <class T> const T& pick(const std::vector<T>& from)
    {
        return from[size_t(below(int(from.size())))];
    }

private:
    std::mt19937_64 generator_;
};

/// A knob of a plug-in's panel whose place the runs know: its point in the editor and its host index (and,
/// for a value box, the top of its range, which starts at 0).
struct RandomUserKnob
{
    int x = 0, y = 0, index = 0;
    float top = 0;
};

/// What the runs need to know of a plug-in, read from `kshost info`, and the knobs known of its panel and
/// their value boxes.
struct RandomUserPlugin
{
    EditorUserPlugin plugin;
    int width = 0, height = 0, parameters = 0, programs = 1;
    std::vector<RandomUserKnob> knobs;
    std::vector<RandomUserKnob> boxes;
    /// Whether a knob's menu offers "About..." 79 pixels below and 40 right of where it opened.
    bool aboutOnKnobMenu = false;
};

/// A value typed into a knob's value box (`index`) while the host wrote `written` to it between its
/// characters, and the value the key that ended the typing gave it (-1: none, Escape dropped it), or the click
/// into the other editor that took the focus from the box (`byClick`).
struct RandomUserTyped
{
    int index = 0;
    float written = 0, given = -1;
    bool byClick = false;
};

int randomUserInfoNumber(const std::string& info, const std::string& key, int otherwise)
{
    const size_t at = info.find("\n" + key + ": ");
    return at == std::string::npos ? otherwise : std::atoi(info.c_str() + at + key.size() + 3);
}

RandomUserPlugin randomUserDescribe(const EditorUserPlugin& plugin)
{
    RandomUserPlugin described;
    described.plugin = plugin;
    const ToolRun info = runPluginTool("env " + plugin.environment + " " + std::string(KS_KSHOST_PATH) +
                                       " info " + quoted(plugin.library));
    EXPECT_EQ(info.status, 0) << info.output;
    described.parameters = randomUserInfoNumber(info.output, "parameters", 0);
    described.programs = randomUserInfoNumber(info.output, "programs", 1);
    const size_t rect = info.output.find("editorRect: top ");
    int top = 0, left = 0, bottom = 0, right = 0;
    if (rect != std::string::npos)
        std::sscanf(info.output.c_str() + rect, "editorRect: top %d left %d bottom %d right %d", &top, &left,
                    &bottom, &right);
    described.width = std::max(1, right - left);
    described.height = std::max(1, bottom - top);
    return described;
}

/// The host index of the parameter a click at `x`, `y` in `plugin`'s editor changes (the first the host hears
/// automated), or -1 when it changes none.
int randomUserIndexUnder(const TempFolder& folder, const RandomUserPlugin& plugin, int x, int y)
{
    writeText(folder.file("find.txt"), "wait 200\nclick " + std::to_string(x) + " " + std::to_string(y) +
                                           "\nawait heard endEdit\nstop\n");
    const ToolRun run = runPluginTool("env " + plugin.plugin.environment + " " + std::string(KS_KSHOST_PATH) +
                                      " editor --verbose --gui " + quoted(folder.file("find.txt")) + " " +
                                      quoted(plugin.plugin.library));
    EXPECT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> automated = linesStarting(run.output, {"automate "});
    return automated.empty() ? -1 : std::atoi(automated.front().c_str() + 9);
}

/// Characters a user types: ASCII (no '#', which starts a comment in a script) and beyond.
const std::vector<std::string> kRandomUserCharacters = {
    "a",  "Z", "0",  "7", " ", ".", ",", "-", "+", "*", "/", "(", ")", "=", "_", ";",  ":", "!", "?", "~",
    "\"", "'", "\\", "%", "&", "<", ">", "x", "s", "i", "n", "é", "ß", "ü", "ж", "中", "€", "😀", "ℵ", "·"};

const std::vector<std::string> kRandomUserKeys = {
    "Escape", "Return", "KP_Enter", "Tab",  "BackSpace",  "Delete",  "KP_Delete", "Up",     "Down", "Left",
    "Right",  "Home",   "KP_Home",  "End",  "Prior",      "Next",    "space",     "Insert", "F1",   "F10",
    "a",      "z",      "5",        "KP_4", "KP_Decimal", "Shift_L", "Control_L", "Alt_L"};

/// Keys that move the caret or delete in a value box.
const std::vector<std::string> kRandomUserEditingKeys = {"Home",  "End",       "KP_Home", "KP_End",   "Left",
                                                         "Right", "BackSpace", "Delete",  "KP_Delete"};

/// What a user types in one go: often nothing, a few characters, or a long run of them.
std::string randomUserText(RandomUserDice& dice)
{
    const int kind = dice.below(10);
    const int length = kind < 2 ? 0 : kind < 8 ? dice.between(1, 12) : dice.between(100, 400);
    std::string text;
    for (int i = 0; i < length; ++i)
        text += dice.pick(kRandomUserCharacters);
    return text;
}

class RandomUserScript
{
public:
    /// The user at `plugin`'s editor, with `also`'s editor beside it (right of it) in the same host.
    RandomUserScript(RandomUserDice& dice, const RandomUserPlugin& plugin, const RandomUserPlugin& also)
        : dice_(dice), plugin_(plugin), also_(also)
    {
    }

    /// The values typed while the host wrote, in the order typed.
    const std::vector<RandomUserTyped>& typedValues() const { return typed_; }
    /// Which of the script's reads ("read param", "read program"), counted from 0, were made while a key was
    /// held down past the desktop's repeat delay, each with the next read, made before the key was let go,
    /// and the parameter the key stepped.
    const std::vector<std::pair<size_t, int>>& heldKeys() const { return heldKeys_; }

    /// `actions` of the user's and the host's, each followed by a short wait, then "stop".
    std::string make(int actions)
    {
        // The host idles the editor (also right after each input) while the plug-in's own tick takes the
        // input in: a dialog the user opens waits on the tick's thread and never stops the script (nor
        // the host's close).
        for (int i = 0; i < actions; ++i)
        {
            action();
            line("wait " + std::to_string(dice_.pick(std::vector<int>{0, 25, 50, 100, 200})));
        }
        line("wait 100");
        line("stop");
        return out_.str();
    }

private:
    /// A point of the editor, now and then a little beside it.
    std::string point()
    {
        const int margin = dice_.chance(5) ? 20 : 0;
        x_ = dice_.between(-margin, plugin_.width - 1 + margin);
        y_ = dice_.between(-margin, plugin_.height - 1 + margin);
        return std::to_string(x_) + " " + std::to_string(y_);
    }
    /// A point near the last one (where a menu opened).
    std::string near(int dx, int dy) const { return std::to_string(x_ + dx) + " " + std::to_string(y_ + dy); }
    void line(const std::string& text)
    {
        if (text.rfind("read param ", 0) == 0 || text == "read program") ++reads_;
        out_ << text << "\n";
    }

    void typed()
    {
        // Now and then the caret moved, and text deleted, first.
        if (dice_.chance(40))
            for (int i = dice_.between(1, 8); i > 0; --i)
                line("key " + dice_.pick(kRandomUserEditingKeys));
        const std::string text = randomUserText(dice_);
        if (text.empty())
            for (int i = dice_.between(0, 30); i > 0; --i)
                line("key BackSpace");
        else if (text.find_first_not_of(' ') == std::string::npos)
            for (size_t i = 0; i < text.size(); ++i) // a script's text cannot be only spaces
                line("key space");
        else
            line("type " + text);
        if (dice_.chance(60))
            line("key " + dice_.pick(std::vector<std::string>{"Return", "KP_Enter", "Tab", "Escape"}));
        else if (dice_.chance(30))
            clickOtherEditor();
    }

    /// A click into the other editor beside this one, which takes the keyboard focus from a box being typed
    /// in here (its own editor commits what was typed): on one of its value boxes, or of its knobs (a track
    /// bar), else anywhere on it.
    void clickOtherEditor()
    {
        const std::vector<RandomUserKnob>& there = also_.boxes.empty() ? also_.knobs : also_.boxes;
        RandomUserKnob at{dice_.below(also_.width), dice_.below(also_.height)};
        if (!there.empty()) at = dice_.pick(there);
        line("click " + std::to_string(plugin_.width + at.x) + " " + std::to_string(at.y));
    }

    /// A value the host writes to a parameter.
    std::string hostValue() { return std::to_string(dice_.below(1001) / 1000.0); }

    /// Now and then the host's write to the parameter at `index` (from its GUI thread or its audio thread),
    /// as a host that plays back the curve it records writes while the user turns a knob; more rarely a
    /// program changed, by the host or by MIDI.
    void maybeHostWrite(int index)
    {
        if (index >= 0 && dice_.chance(25))
            line((dice_.chance(50) ? "audio param " : "param ") + std::to_string(index) + " " + hostValue());
        if (dice_.chance(8))
            line(dice_.chance(50) ? "program " + std::to_string(dice_.below(plugin_.programs))
                                  : "midi C0 0" + std::to_string(dice_.below(std::min(plugin_.programs, 8))));
    }

    /// A known knob, the pointer on it; its host index (-1 where no knob is known: a point of the panel).
    int toKnob()
    {
        if (plugin_.knobs.empty() || dice_.chance(40))
        {
            line("move " + point());
            return -1;
        }
        const RandomUserKnob& knob = dice_.pick(plugin_.knobs);
        x_ = knob.x;
        y_ = knob.y;
        line("move " + near(0, 0));
        return knob.index;
    }

    /// The wheel: a turn of a few notches; a run of turns with pauses between, some shorter than the hand's
    /// rest and some longer, the pointer slipping off the knob now and then; or a fast spin of many notches.
    void wheel()
    {
        const int index = toKnob();
        // Now and then with the knob's About dialog open, which keeps the keyboard focus (the windows read
        // before and after tell).
        const bool dialog = index >= 0 && plugin_.aboutOnKnobMenu && dice_.chance(20);
        if (dialog)
        {
            line("click " + near(0, 0) + " 3");
            line("wait 60");
            line("click " + near(40, 79));
            line("wait 200");
            line("read windows");
            line("move " + near(0, 0));
        }
        const std::string way = dice_.chance(50) ? "up " : "down ";
        switch (dice_.below(3))
        {
        case 0:
            line("wheel " + way + std::to_string(dice_.between(1, 5)));
            break;
        case 1:
            for (int i = dice_.between(2, 8); i > 0; --i)
            {
                line("wheel " + (dice_.chance(80) ? way : std::string("up ")) +
                     std::to_string(dice_.between(1, 3)));
                line("wait " + std::to_string(dice_.pick(std::vector<int>{0, 25, 50, 100, 150, 300, 600})));
                if (dice_.chance(15)) line("move " + near(dice_.between(-30, 30), dice_.between(-30, 30)));
                maybeHostWrite(index);
            }
            break;
        default:
            for (int i = dice_.between(10, 25); i > 1; --i)
                line("quick wheel " + way + "1");
            line("wheel " + way + "1");
            maybeHostWrite(index);
            break;
        }
        if (!dialog) return;
        line("read windows");
        line("close dialog");
        line("wait 100");
    }

    /// A knob clicked and stepped by its arrow keys, a run of them with pauses between.
    void arrowKeys()
    {
        const int index = toKnob();
        line("down 1");
        line("up 1");
        for (int i = dice_.between(1, 6); i > 0; --i)
        {
            const std::string key = dice_.pick(std::vector<std::string>{"Up", "Down", "Left", "Right"});
            if (index >= 0 && dice_.chance(20))
            {
                // Held down past the desktop's repeat delay (660 ms) while the host writes to the knob, now
                // and then the pointer leaving the editor meanwhile or only crossing its edge (the keyboard
                // focus stays): one touch until the hand rests after the release, no end edit between the two
                // reads.
                line("key " + key + " down");
                line("wait 300");
                heldKeys_.push_back({reads_, index});
                line("read param " + std::to_string(index));
                if (dice_.chance(50))
                    line((dice_.chance(50) ? "audio param " : "param ") + std::to_string(index) + " " +
                         hostValue());
                if (const int away = dice_.below(4); away < 2)
                {
                    line("move out");
                    line("wait " + std::to_string(away == 0 ? 100 : 60));
                    if (away == 1) line("move " + near(0, 0));
                }
                line("wait " + std::to_string(dice_.between(500, 900)));
                line("read param " + std::to_string(index));
                if (dice_.chance(30))
                {
                    // Another client grabs the keyboard and the key is let go during the grab, its release
                    // going to the grabber: the touch ends all the same (or the host's wait for it fails the
                    // run).
                    line("grab keyboard");
                    line("wait " + std::to_string(dice_.pick(std::vector<int>{0, 100, 300})));
                    line("key " + key + " up");
                    line("await untouched " + std::to_string(index));
                    line("ungrab keyboard");
                }
                else
                    line("key " + key + " up");
            }
            else
                line("key " + key);
            line("wait " + std::to_string(dice_.pick(std::vector<int>{0, 25, 100, 300, 600})));
            maybeHostWrite(index);
        }
    }

    /// A value typed into a knob's value box while the host writes to it (from its GUI thread or its audio
    /// thread), given by a key or by a click into the other editor beside it, or dropped by Escape; the host
    /// writing to it now and then after.
    void typedValue()
    {
        const RandomUserKnob& box = dice_.pick(plugin_.boxes);
        x_ = box.x;
        y_ = box.y;
        // Nothing left open in front of the box: a menu, a dialog.
        line("key Escape");
        line("close dialog");
        line("wait 100");
        // A double click chooses the whole text (but where its first press closed a menu), and the text is
        // deleted to the start.
        line("quick click " + near(0, 0));
        line("click " + near(0, 0));
        line("key End");
        for (int i = 0; i < 8; ++i)
            line("key BackSpace");
        const int whole = dice_.below(11), hundredths = dice_.below(100);
        line("type " + std::to_string(whole));
        RandomUserTyped typed;
        typed.index = box.index;
        // A value no typed one gives.
        typed.written = float(dice_.below(1000)) / 1000.0f + 0.0005f;
        line((dice_.chance(50) ? "audio param " : "param ") + std::to_string(box.index) + " " +
             std::to_string(typed.written));
        line("type ." + std::to_string(hundredths));
        const std::string key =
            dice_.pick(std::vector<std::string>{"Return", "KP_Enter", "Tab", "Escape", "click"});
        if (key == "click")
        {
            clickOtherEditor();
            typed.byClick = true;
        }
        else
            line("key " + key);
        if (key != "Escape")
            typed.given = std::min(
                1.0f, (float(whole) + float(hundredths) / (hundredths < 10 ? 10.0f : 100.0f)) / box.top);
        typed_.push_back(typed);
        maybeHostWrite(box.index);
    }

    /// A drag held step by step while the host writes to parameters, from its GUI thread or its audio
    /// thread, as hosts that play back the curve they record do: where the panel's knobs are known,
    /// mostly a knob's drag and writes to its parameter.
    void heldDrag()
    {
        int index = plugin_.parameters > 0 ? dice_.below(plugin_.parameters) : -1;
        if (!plugin_.knobs.empty() && dice_.chance(80))
        {
            const RandomUserKnob& knob = dice_.pick(plugin_.knobs);
            x_ = knob.x;
            y_ = knob.y;
            index = knob.index;
            line("move " + near(0, 0));
        }
        else
            line("move " + point());
        line("down 1");
        // Now and then the hand holds still; the host changes programs meanwhile, from its GUI thread or
        // by MIDI on the track.
        const bool still = dice_.chance(25);
        // Now and then the host writes to the parameter, or changes the program, when it hears the end of
        // the touch (a Touch lane taking over again at the release): inside its answer, or from its audio
        // thread while that runs. Made at the next end edit of that parameter, whenever that comes.
        if (index >= 0 && dice_.chance(30))
        {
            const int how = dice_.below(3);
            line("at endEdit " + std::to_string(index) + " " +
                 (how == 2 ? "program " + std::to_string(dice_.below(plugin_.programs))
                           : std::string(how == 1 ? "audio " : "") + "param " + std::to_string(index) + " " +
                                 hostValue()));
        }
        for (int i = dice_.between(2, 10); i > 0; --i)
        {
            if (!still) line("move " + near(dice_.between(-2, 2), dice_.between(-15, 15)));
            line("wait " + std::to_string(dice_.pick(std::vector<int>{0, 25, 50})));
            if (index >= 0 && dice_.chance(50))
                line((dice_.chance(50) ? "audio param " : "param ") + std::to_string(index) + " " +
                     hostValue());
            if (dice_.chance(15))
                line(dice_.chance(50)
                         ? "program " + std::to_string(dice_.below(plugin_.programs))
                         : "midi C0 0" + std::to_string(dice_.below(std::min(plugin_.programs, 8))));
        }
        line("up 1");
    }

    void menu()
    {
        line("click " + point() + " 3");
        line("wait 60");
        switch (dice_.below(5))
        {
        case 0: // an entry picked (or the menu's edge, or beside it)
        case 1:
            line("click " + near(dice_.between(-10, 160), dice_.between(-5, 200)));
            // A dialog it opened closed from the window manager.
            if (dice_.chance(25))
            {
                line("wait 100");
                line("close dialog");
            }
            break;
        case 2:
            line("key Escape");
            break;
        case 3: // the pointer on the menu, the keyboard focus with it, and keys
            line("move " + near(dice_.between(5, 80), dice_.between(3, 60)));
            line("focus");
            for (int i = dice_.between(1, 4); i > 0; --i)
                line("key " + dice_.pick(std::vector<std::string>{"Down", "Up", "Right", "Left", "Home",
                                                                  "End", "Escape", "Return"}));
            break;
        default: // left open: what comes next meets it
            break;
        }
    }

    void action()
    {
        const int roll = dice_.below(100);
        if (roll < 18)
            line("click " + point());
        else if (roll < 24)
        {
            // A double click, slow or quick, now and then with a key between its clicks (Return
            // leaving a value box, say).
            const std::string at = point();
            const bool quick = dice_.chance(50);
            line((quick ? "quick click " : "click ") + at);
            if (dice_.chance(30))
                line((quick ? "quick key " : "key ") +
                     dice_.pick(std::vector<std::string>{"Return", "Tab", "Escape"}));
            line("click " + at);
        }
        else if (roll < 32)
        {
            const std::string from = point();
            line("drag " + from + " " + point() + " " + std::to_string(dice_.between(1, 12)));
        }
        else if (roll < 36)
            heldDrag();
        else if (roll < 42)
            wheel();
        else if (roll < 56)
            menu();
        else if (roll < 64)
        {
            if (dice_.chance(30))
                arrowKeys();
            else
            {
                if (dice_.chance(30)) line("focus");
                line("key " + dice_.pick(kRandomUserKeys));
            }
        }
        else if (roll < 72)
        {
            if (!plugin_.boxes.empty() && dice_.chance(40))
                typedValue();
            else
            {
                line("click " + point());
                typed();
            }
        }
        else if (roll < 76)
        {
            // The editor closed and opened again, or its window hidden and shown again (the editor left
            // open), in the middle of a drag.
            const bool hide = dice_.chance(50);
            line("move " + point());
            line("down 1");
            line("move " + point());
            line("wait 25");
            line(hide ? "hide" : "reopen");
            line("wait 50");
            line("move " + point());
            line("up 1");
            if (hide) line("show");
        }
        else if (roll < 78)
            line("reopen");
        else if (roll < 88 && plugin_.parameters > 0)
        {
            for (int i = dice_.between(1, 6); i > 0; --i)
                line("param " + std::to_string(dice_.below(plugin_.parameters)) + " " + hostValue());
        }
        else if (roll < 93)
            line("program " + std::to_string(dice_.below(plugin_.programs)));
        else if (roll < 96)
        {
            line("move " + point());
            line("focus");
        }
        else
            line(dice_.chance(50) || plugin_.parameters == 0
                     ? std::string("read program")
                     : "read param " + std::to_string(dice_.below(plugin_.parameters)));
    }

    RandomUserDice& dice_;
    const RandomUserPlugin& plugin_;
    const RandomUserPlugin& also_;
    std::ostringstream out_;
    int x_ = 0, y_ = 0;
    size_t reads_ = 0;
    std::vector<RandomUserTyped> typed_;
    std::vector<std::pair<size_t, int>> heldKeys_;
};

/// Notes on the first channel for the first `seconds` of the run, one every 0.1 to 0.5 s, each held
/// 0.05 to 1 s.
std::string randomUserNotes(RandomUserDice& dice, int seconds)
{
    std::vector<std::pair<int64_t, std::string>> events;
    auto hex = [](int v)
    {
        static const char* digits = "0123456789ABCDEF";
        return std::string{digits[(v >> 4) & 15], digits[v & 15]};
    };
    for (int64_t at = dice.between(0, 4410); at < int64_t(seconds) * 44100; at += dice.between(4410, 22050))
    {
        const int note = dice.between(36, 96);
        events.emplace_back(at, "90 " + hex(note) + " " + hex(dice.between(1, 127)));
        events.emplace_back(at + dice.between(2205, 44100), "80 " + hex(note) + " 00");
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text;
    for (const auto& [at, bytes] : events)
        text += std::to_string(at) + " " + bytes + "\n";
    return text;
}

/// What went wrong in the output of a run: a sanitizer's report, or nothing.
std::string randomUserReport(const std::string& output)
{
    for (const char* sign : {"Sanitizer", "runtime error:"})
        if (const size_t at = output.find(sign); at != std::string::npos)
        {
            const size_t start = output.rfind('\n', at);
            return output.substr(start == std::string::npos ? 0 : start + 1, 400);
        }
    return {};
}

/// A control character in the texts the plug-in keeps (its program names and text parameters, in the
/// chunk `bytes`), which no box lets in (Delete's DEL, say): its code and the text, or "" when none. Line
/// breaks and tabs may come from a multi-line box.
std::string randomUserControlKept(const std::vector<uint8_t>& bytes)
{
    for (const std::u16string& text : chunkTexts(bytes))
        for (char16_t c : text)
            if ((c < 0x20 && c != u'\t' && c != u'\r' && c != u'\n') || (c >= 0x7F && c <= 0x9F))
            {
                char code[8];
                std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
                return std::string(code) + " in \"" + CString(text).ToUtf8() + "\"";
            }
    return {};
}

/// What the host heard wrong of the user's gestures in the transcript `output` of a run (its lines led
/// by "A " or "B ", one plug-in each): a begin edit of a parameter inside a frame of its own, an end edit
/// outside one, a frame left open at the end (a frame may hold no automate: a press held still); an
/// automate in a frame that carries the value a program change of the host's gave (kshost says so); a
/// write of the host's to a parameter the user held all along that changed what the host reads (kshost
/// says so); a call of one instance inside the host's call into another; an edit's call on a thread
/// that had not asked the time first; or, with a host slow to answer, a call of the host's held for over a
/// second by the plug-in's news (kshost says so). Empty when nothing.
std::string randomUserWrongCalls(const std::string& output)
{
    for (const char* said :
         {"host: a call of the plug-in's came inside", "which the user held, changed",
          " without asking the time first: ", "in the user's frame is program",
          "inside its end edit was dropped", "slow answers inside one call into the plug-in"})
        if (const size_t at = output.find(said); at != std::string::npos)
        {
            const size_t start = output.rfind('\n', at);
            const size_t from = start == std::string::npos ? 0 : start + 1;
            return output.substr(from, output.find('\n', at) - from);
        }
    // By plug-in and index: whether a frame is open.
    std::map<std::string, bool> frames;
    for (const std::string& line : linesOf(output))
    {
        std::istringstream words(line);
        std::string who, call, index;
        words >> who >> call >> index;
        if (call != "beginEdit" && call != "endEdit") continue;
        bool& open = frames[who + " " + index];
        if (call == "beginEdit" ? open : !open)
            return "\"" + line + "\" where " + (open ? "a" : "no") + " frame of its parameter was open";
        open = call == "beginEdit";
    }
    for (const auto& [parameter, open] : frames)
        if (open) return "the frame of " + parameter + " left open";
    return {};
}

/// The values the host reads at the end of the knobs' parameters `indices` of the plug-in whose
/// transcript lines start with `who` in `output` ("final param INDEX VALUE"), by index.
std::map<int, std::string> randomUserFinalValues(const std::string& output, const std::string& who,
                                                 const std::vector<int>& indices)
{
    std::map<int, std::string> values;
    for (const std::string& line : linesOf(output))
    {
        std::istringstream words(line.substr(line.rfind(who, 0) == 0 ? who.size() : line.size()));
        std::string final, param, value;
        int index = -1;
        if (words >> final >> param >> index >> value && final == "final" && param == "param" &&
            std::find(indices.begin(), indices.end(), index) != indices.end())
            values[index] = value;
    }
    return values;
}

/// Where the last word the host heard of a knob's parameter (`indices`) of the plug-in whose lines start
/// with `who` was the plug-in's automate, and the host changed nothing of it after it (no write of its
/// own, no program; nothing is judged once MIDI was handed on): what the host reads at the end differs
/// from that value. Empty when nothing does.
std::string randomUserValueUntold(const std::string& output, const std::string& who,
                                  const std::vector<int>& indices)
{
    std::map<int, std::string> told; // "" once the host changed it itself
    for (const std::string& line : linesOf(output))
    {
        if (line.rfind(who, 0) != 0) continue;
        std::istringstream words(line.substr(who.size()));
        std::string call, verb, at, what;
        int index = -1;
        words >> call;
        if (call == "automate" && words >> index)
            words >> told[index];
        else if (call != "host" || !(words >> verb))
            continue;
        else if (verb == "midi")
            return {}; // a program change the musician played: the engine takes it in later, at no set line
        else if (verb == "setChunk")
            told.clear();
        else if (verb == "set" && words >> at >> what && what == "program")
            told.clear();
        else if (what == "param" && words >> index)
            told[index] = "";
    }
    for (const auto& [index, value] : randomUserFinalValues(output, who, indices))
        if (const auto it = told.find(index);
            it != told.end() && !it->second.empty() && std::stof(it->second) != std::stof(value))
            return "parameter " + std::to_string(index) + " reads " + value +
                   " at the end, but the last value the plug-in told the host was " + it->second;
    return {};
}

/// The lines of the plug-in whose lines start with `who` in `output`, without it.
std::vector<std::string> randomUserLinesOf(const std::string& output, const std::string& who)
{
    std::vector<std::string> lines;
    for (const std::string& line : linesOf(output))
        if (line.rfind(who, 0) == 0) lines.push_back(line.substr(who.size()));
    return lines;
}

/// Where a value typed while the host wrote to its parameter was given otherwise than typed: the first
/// automate in the frame of the parameter that follows the host's write before the host does anything else
/// (`lines`: one plug-in's) is not the value typed; or, committed by a click into the other editor, the value
/// typed reached the host outside a frame of its parameter. (Outside a frame the host may hear a program's
/// values meanwhile: one changed by MIDI lands when the engine takes it in.) Empty when none was.
std::string randomUserTypedWrong(const std::vector<std::string>& lines,
                                 const std::vector<RandomUserTyped>& typed)
{
    size_t at = 0;
    for (const RandomUserTyped& t : typed)
    {
        const std::string param = " param " + std::to_string(t.index) + " ";
        // The host's write, in the order made.
        for (; at < lines.size(); ++at)
            if (const size_t p = lines[at].find(param);
                lines[at].rfind("host set ", 0) == 0 && p != std::string::npos &&
                std::abs(std::stof(lines[at].substr(p + param.size())) - t.written) < 1e-6f)
                break;
        if (at == lines.size()) return {}; // the script did not get that far
        if (t.given < 0) continue;
        const std::string automate = "automate " + std::to_string(t.index) + " ";
        const std::string begun = "beginEdit " + std::to_string(t.index) + " ";
        // The commit's frame comes before the host's next action (the one made after the commit, or one of a
        // later action's): where the typing went nowhere, or the machine was too slow to tell, nothing is
        // judged.
        size_t frame = at + 1;
        while (frame < lines.size() && lines[frame].rfind(begun, 0) != 0 &&
               lines[frame].rfind(automate, 0) != 0 && lines[frame].rfind("host ", 0) != 0 &&
               lines[frame].rfind("read ", 0) != 0)
            ++frame;
        if (frame < lines.size() && t.byClick && lines[frame].rfind(automate, 0) == 0 &&
            std::abs(std::stof(lines[frame].substr(automate.size())) - t.given) <= 1e-4f)
            return "the value typed into parameter " + std::to_string(t.index) +
                   "'s box and committed by a click into the other editor reached the host outside a frame: \"" +
                   lines[frame] + "\"";
        if (frame == lines.size() || lines[frame].rfind(begun, 0) != 0) continue;
        for (size_t i = frame + 1; i < lines.size(); ++i)
            if (lines[i].rfind(automate, 0) == 0)
            {
                const float given = std::stof(lines[i].substr(automate.size()));
                if (std::abs(given - t.given) > 1e-4f)
                {
                    std::string heard;
                    for (size_t k = at; k < std::min(lines.size(), i + 4); ++k)
                        heard += "\n" + lines[k];
                    return "the value typed into parameter " + std::to_string(t.index) +
                           "'s box while the host wrote " + std::to_string(t.written) + " was given as " +
                           std::to_string(given) + ", not " + std::to_string(t.given) + ":" + heard;
                }
                break;
            }
    }
    return {};
}

/// Where a touch of a key held down past the desktop's repeat delay ended while the key was still down: an
/// end edit of its parameter between the two reads made meanwhile (`held`: their numbers among the reads,
/// and the parameter). Empty when none did.
std::string randomUserHeldKeyCut(const std::vector<std::string>& lines,
                                 const std::vector<std::pair<size_t, int>>& held)
{
    std::vector<size_t> reads;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("read ", 0) == 0) reads.push_back(i);
    for (const auto& [read, index] : held)
    {
        if (read + 1 >= reads.size()) break;
        const std::string ended = "endEdit " + std::to_string(index) + " ";
        for (size_t i = reads[read]; i < reads[read + 1]; ++i)
            if (lines[i].rfind(ended, 0) == 0)
                return "the touch of parameter " + std::to_string(index) +
                       " ended while its key was held down: \"" + lines[i] + "\"";
    }
    return {};
}

/// Where a window of the plug-in that had the keyboard focus before a wheel turn lost it: the windows read
/// before and after the turn (`lines`: one plug-in's "host window" lines, each read ended by "host windows
/// N"). Empty when none did.
std::string randomUserDialogFocusLost(const std::vector<std::string>& lines)
{
    std::vector<std::vector<std::string>> reads(1);
    for (const std::string& line : lines)
        if (line.rfind("host windows ", 0) == 0)
            reads.emplace_back();
        else if (line.rfind("host window ", 0) == 0)
            reads.back().push_back(line);
    for (size_t i = 0; i + 2 < reads.size(); i += 2)
        for (const std::string& window : reads[i])
            if (window.find(" focused") != std::string::npos &&
                std::find(reads[i + 1].begin(), reads[i + 1].end(), window) == reads[i + 1].end())
                return "\"" + window + "\" lost the keyboard focus to a wheel turn";
    return {};
}

std::string randomUserTail(const std::string& output)
{
    std::vector<std::string> lines = linesOf(output);
    std::string tail;
    for (size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i)
        tail += lines[i] + "\n";
    return tail;
}

/// Plays run `seed` on `plugin`; what went wrong, or "" when nothing did.
std::string randomUserRun(const TempFolder& folder, const RandomUserPlugin& plugin,
                          const RandomUserPlugin& also, uint64_t seed, int actions)
{
    RandomUserDice dice(seed);
    RandomUserScript user(dice, plugin, also);
    const std::string script = user.make(actions);
    // Audio for twice the time the script takes at least (its waits, and a step for every other line):
    // a script that outlasts it goes on without blocks.
    int scriptMs = 0;
    for (const std::string& line : linesOf(script))
        scriptMs += line.rfind("wait ", 0) == 0 ? std::atoi(line.c_str() + 5) : 40;
    const int64_t frames = int64_t(44100) * (2 * scriptMs / 1000 + 5);
    writeText(folder.file("user.txt"), script);
    writeText(folder.file("notes.txt"), randomUserNotes(dice, int(frames / 44100)));
    // The scripts of each run kept for a person to play again by hand.
    if (const char* keep = std::getenv("KS_RANDOM_USER_KEEP"))
        for (const char* name : {"user", "notes"})
            std::filesystem::copy_file(folder.file(std::string(name) + ".txt"),
                                       std::string(keep) + "/" + name + "-" + std::to_string(seed) + ".txt",
                                       std::filesystem::copy_options::overwrite_existing);
    const std::string chunk = folder.file("user.chunk");
    std::filesystem::remove(chunk);
    // A hang ends the run long after any machine would have played it.
    const int limit = int(kEventDeadline.count()) * 3;
    const std::string host = " env " + plugin.plugin.environment + " " + also.plugin.environment + " " +
                             std::string(KS_KSHOST_PATH);
    // The other design's editor shows beside it in the same host, its own copy of the library (or a second
    // instance's, of the same copy). The host answers the plug-ins' calls at once, on its GUI thread, or
    // under one lock for each instance, by the seed; it takes an edit's call off its audio thread only on
    // a thread that has asked the time first (as Ardour 7).
    const char* const callbacks[] = {"any", "gui-thread", "locked"};
    // One run in five (by the seed) the host is slow to answer the plug-ins' reports, as a host that redraws
    // what each changes: 50 ms or 200 ms each.
    const std::string slow = seed % 5 != 4         ? ""
                             : (seed / 5) % 2 == 0 ? " --slow-answers 50"
                                                   : " --slow-answers 200";
    const ToolRun run = runPluginTool(
        "timeout -k 10 " + std::to_string(limit) + host + " editor --time-before-edits --callbacks " +
        callbacks[seed % 3] + slow + " --frames " + std::to_string(frames) + " --in sine --events " +
        quoted(folder.file("notes.txt")) + " --gui " + quoted(folder.file("user.txt")) + " --save-chunk " +
        quoted(chunk) + " --also " + quoted(also.plugin.library) + " " + quoted(plugin.plugin.library));
    if (run.status == 124 || run.status == 137)
        return "the host hung (ended after " + std::to_string(limit) + " s)";
    if (const std::string report = randomUserReport(run.output); !report.empty())
        return "a report: " + report;
    // The host's wait for the end of a touch whose key was let go during another client's keyboard grab.
    if (const size_t at = run.output.find("await untouched "); at != std::string::npos && run.status != 0)
        return "the touch of a key let go during a keyboard grab did not end: " +
               run.output.substr(at, run.output.find('\n', at) - at);
    if (run.status != 0)
        return "the host ended with status " + std::to_string(run.status) + "\n" + randomUserTail(run.output);
    if (const std::string wrong = randomUserWrongCalls(run.output); !wrong.empty())
        return "the host heard the plug-in wrong: " + wrong;
    std::vector<int> knobs;
    for (const RandomUserKnob& knob : plugin.knobs)
        knobs.push_back(knob.index);
    if (const std::string untold = randomUserValueUntold(run.output, "A ", knobs); !untold.empty())
        return "the host was told a knob's value wrong: " + untold;
    const std::vector<std::string> lines = randomUserLinesOf(run.output, "A ");
    if (const std::string wrong = randomUserTypedWrong(lines, user.typedValues()); !wrong.empty())
        return wrong;
    if (const std::string cut = randomUserHeldKeyCut(lines, user.heldKeys()); !cut.empty()) return cut;
    if (const std::string lost = randomUserDialogFocusLost(lines); !lost.empty()) return lost;
    if (const char* keep = std::getenv("KS_RANDOM_USER_KEEP"))
        std::filesystem::copy_file(chunk, std::string(keep) + "/chunk-" + std::to_string(seed) + ".chunk",
                                   std::filesystem::copy_options::overwrite_existing);
    try
    {
        if (const std::string kept = randomUserControlKept(readBytes(chunk)); !kept.empty())
            return "a control character kept in a text: " + kept;
    }
    catch (const std::exception& e)
    {
        return std::string("the chunk saved does not read: ") + e.what();
    }
    const ToolRun moved =
        runPluginTool("timeout -k 10 " + std::to_string(limit) + host + " chunk --load-chunk " +
                      quoted(chunk) + " " + quoted(plugin.plugin.library));
    if (const std::string report = randomUserReport(moved.output); !report.empty())
        return "a report moving the chunk: " + report;
    // The chunk is applied whole and, where nothing in it changes with what is played, handed on
    // unchanged. (It need not be the chunk saved: the parameters of meters change with what the new
    // instance plays.)
    if (moved.status != 0 || moved.output.find("in part") != std::string::npos ||
        (plugin.plugin.chunkSettles && moved.output.find("chunk same: yes\n") == std::string::npos))
        return "the chunk saved was not applied whole, or not handed on unchanged (status " +
               std::to_string(moved.status) + ")\n" + randomUserTail(moved.output);
    // The knobs' values in the chunk are those the host read at the end (where the run ended in the
    // first program, which a new instance shows: a host sets the program a bank's chunk was taken at).
    const std::map<int, std::string> read = randomUserFinalValues(run.output, "A ", knobs);
    const std::map<int, std::string> loaded = randomUserFinalValues(moved.output, "A ", knobs);
    const bool firstProgram = linesStarting(run.output, {"A final program 0 "}).size() == 1;
    for (const auto& [index, value] : firstProgram ? read : std::map<int, std::string>{})
        if (const auto it = loaded.find(index); it == loaded.end() || it->second != value)
            return "parameter " + std::to_string(index) + " reads " + value + " at the end, and " +
                   (it == loaded.end() ? std::string("nothing") : it->second) +
                   " from the chunk saved then\n" + randomUserTail(moved.output);
    return {};
}

int randomUserSetting(const char* name, int otherwise)
{
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : otherwise;
}
} // namespace

class RandomUser : public X11Test
{
};

TEST_F(RandomUser, AtTheEditorBreaksNothing)
{
    const int runs = randomUserSetting("KS_RANDOM_USER_RUNS", 4);
    const int first = randomUserSetting("KS_RANDOM_USER_SEED", 1);
    const int actions = randomUserSetting("KS_RANDOM_USER_ACTIONS", 40);
    // The desktop's stock key repeat: a 660 ms delay, 25 repeats a second.
    XkbSetAutoRepeatRate(test, XkbUseCoreKbd, 660, 40);
    XAutoRepeatOn(test);
    XSync(test, False);
    TempFolder folder;
    RandomUserPlugin plugins[] = {randomUserDescribe(exampleEditorPlugin(folder)),
                                  randomUserDescribe(everyPanelControlPlugin(folder))};
    // The example's knobs.
    for (size_t i = 0; i < exampleControls().size(); ++i)
    {
        const CPoint knob = exampleKnobPoint(i), box = exampleValueBoxPoint(i);
        const int index = exampleHostIndex(exampleControls()[i].title);
        plugins[0].knobs.push_back({knob.x, knob.y, index});
        plugins[0].boxes.push_back({box.x, box.y, index, exampleControls()[i].maximum});
    }
    plugins[0].aboutOnKnobMenu = true;
    // The other design's track bar: a point on its channel, over its thumb's way.
    if (const CRect& track = plugins[1].plugin.trackBar; !track.IsRectEmpty())
    {
        const CPoint channel(track.left + 11, track.top + 40);
        const int index = randomUserIndexUnder(folder, plugins[1], channel.x, channel.y);
        EXPECT_GE(index, 0) << "no parameter under the track bar";
        if (index >= 0) plugins[1].knobs.push_back({channel.x, channel.y, index});
    }
    int failed = 0;
    for (int i = 0; i < runs; ++i)
    {
        const int seed = first + i;
        // Odd numbers play the example, even ones the design of every control; the other one's editor
        // shows beside it in the same host, or (every fourth number) a second instance of the same.
        const RandomUserPlugin& plugin = plugins[seed % 2 == 0 ? 1 : 0];
        const RandomUserPlugin& also = seed % 4 == 3 ? plugin : plugins[seed % 2 == 0 ? 0 : 1];
        const std::string verdict = randomUserRun(folder, plugin, also, uint64_t(seed), actions);
        if (verdict.empty()) continue;
        ++failed;
        ADD_FAILURE() << "random user " << seed << " (" << actions << " actions): " << verdict
                      << "\nplay it again: bash scripts/random-user.sh --seed " << seed;
    }
    std::cout << "random user: " << runs << " runs from " << first << ", " << failed << " failed\n";
}
