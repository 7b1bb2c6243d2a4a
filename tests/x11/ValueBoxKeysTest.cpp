// Keys in the value boxes of an exported plug-in's editor, typed by the user through the command-line
// host's editor: Delete (the main key's and the keypad's) deletes the character after the caret or the
// selection, no control character enters the text, and the keypad's digits, point and Enter type as the
// main keys do. A number typed beyond the control's range gives the range's nearer end, which the box, the
// host's text and the chunk tell.

#include "X11Kit.h"

#include "EditorUserKit.h"
#include "gui/SkinPng.h"
#include "support/ExampleDesign.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace ks;
using namespace ks::test;

namespace
{
/// `key SYMBOL` lines, `count` of them.
std::string valueBoxKeys(const std::string& symbol, int count)
{
    std::string keys;
    for (int i = 0; i < count; ++i)
        keys += "key " + symbol + "\n";
    return keys;
}

/// Whether the screenshots `a` and `b` (files of kshost's png) show the same pixels in `area`.
bool valueBoxSameArea(const std::string& a, const std::string& b, const CRect& area)
{
    gui::SkinPixels one, two;
    if (!ReadPngFile(a, one, false) || !ReadPngFile(b, two, false) || one.width != two.width ||
        one.height != two.height || area.right > one.width || area.bottom > one.height)
        return false;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
        {
            const size_t at = size_t(y) * size_t(one.width) + size_t(x);
            if ((one.colour[at] & 0xFFFFFFu) != (two.colour[at] & 0xFFFFFFu)) return false;
        }
    return true;
}
} // namespace

class ValueBoxKeys : public X11Test
{
};

TEST_F(ValueBoxKeys, DeleteDeletesAndTheKeypadTypesAsTheMainKeysDoInTheExamplesSustainBox)
{
    // Sustain's box (the host's parameter 6, "6.00") edited by keys and entered: each way of deleting its
    // text and typing 4.5 gives 4.50 (0.45 of its 0..10), which the host hears framed and reads.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    const CPoint sustain = exampleValueBoxPoint(4);
    const std::string box = std::to_string(sustain.x) + " " + std::to_string(sustain.y);
    struct KeysCase
    {
        const char* keys;
        std::string script;
    };
    const KeysCase cases[] = {
        {"End, six BackSpaces, two Deletes", "click " + box + "\nkey End\n" + valueBoxKeys("BackSpace", 6) +
                                                 valueBoxKeys("Delete", 2) + "type 4.5\nkey Return\n"},
        {"Home, four Deletes",
         "click " + box + "\nkey Home\n" + valueBoxKeys("Delete", 4) + "type 4.5\nkey Return\n"},
        {"two Deletes on the whole text (a double click chose it)", "quick click " + box + "\nclick " + box +
                                                                        "\n" + valueBoxKeys("Delete", 2) +
                                                                        "type 4.5\nkey Return\n"},
        {"the keypad's Home, four Deletes, digits, point and Enter",
         "click " + box + "\nkey KP_Home\n" + valueBoxKeys("KP_Delete", 4) +
             "key KP_4\nkey KP_Decimal\nkey KP_5\nkey KP_Enter\n"},
    };
    for (const KeysCase& c : cases)
    {
        SCOPED_TRACE(c.keys);
        const ToolRun run = kshostEditorScript(
            folder, example.library, "--verbose",
            "wait 100\n" + c.script + "await heard endEdit 6\nread param 6\nstop\n", "keys.txt");
        ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
        const std::vector<std::string> heard =
            linesStarting(run.output, {"beginEdit 6 ", "automate 6 ", "endEdit 6 "});
        ASSERT_EQ(heard.size(), 3u) << run.output;
        EXPECT_EQ(heard[1].rfind("automate 6 0.45 ", 0), 0u) << run.output;
        const std::vector<std::string> read = linesStarting(run.output, {"read "});
        ASSERT_EQ(read.size(), 1u) << run.output;
        EXPECT_NE(read[0].find(" param 6 0.45 \"4.50\""), std::string::npos) << run.output;
    }
}

TEST_F(ValueBoxKeys, WhatTheUserTypesStaysWhileTheValueChangesAndReturnTabEnterOrEscapeEndIt)
{
    // Cutoff's box (the host's parameter 1, 0.80 of 0..10, "8.00"): "5" typed, the host writes 0.7 (a lane
    // played back), ".0" typed: the box keeps the user's text and caret, and the key that ends the typing
    // commits exactly "5.0" (0.5), one touch; Escape drops it: the host hears nothing and reads its own 0.7.
    // After either, the host's next write applies.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    const CPoint cutoff = exampleValueBoxPoint(0);
    const std::string box = std::to_string(cutoff.x) + " " + std::to_string(cutoff.y);
    const std::string typed =
        "quick click " + box + "\nclick " + box + "\ntype 5\nparam 1 0.7\nwait 100\ntype .0\n";
    struct EndCase
    {
        const char* key;
        float value;       ///< what the host reads after it
        const char* heard; ///< what the host hears of parameter 1 (b begin, a automate, e end)
    };
    const EndCase cases[] = {
        {"Return", 0.5f, "bae"}, {"KP_Enter", 0.5f, "bae"}, {"Tab", 0.5f, "bae"}, {"Escape", 0.7f, ""}};
    for (const EndCase& c : cases)
    {
        SCOPED_TRACE(c.key);
        const ToolRun run =
            kshostEditorScript(folder, example.library, "--verbose",
                               "wait 100\n" + typed + "key " + c.key + "\n" +
                                   (c.heard[0] ? "await heard endEdit 1\n" : "wait 700\n") +
                                   "read param 1\nparam 1 0.25\nwait 100\nread param 1\nstop\n",
                               "typed.txt");
        ASSERT_EQ(run.status, 0) << "(124: the host hung and was killed)\n" << run.output;
        std::string heard;
        for (const std::string& line :
             linesStarting(run.output, {"beginEdit 1 ", "automate 1 ", "endEdit 1 "}))
            heard += line[0] == 'b' ? 'b' : line[0] == 'a' ? 'a' : 'e';
        EXPECT_EQ(heard, c.heard) << run.output;
        if (c.heard[0])
        {
            EXPECT_EQ(linesStarting(run.output, {"automate 1 "}).front().rfind("automate 1 0.5 ", 0), 0u)
                << run.output;
        }
        const std::vector<std::string> read = linesStarting(run.output, {"read "});
        ASSERT_EQ(read.size(), 2u) << run.output;
        char text[32];
        std::snprintf(text, sizeof text, " param 1 %g \"%.2f\"", double(c.value), double(c.value * 10.0f));
        EXPECT_NE(read[0].find(text), std::string::npos) << text << "\n" << run.output;
        EXPECT_NE(read[1].find(" param 1 0.25 \"2.50\""), std::string::npos) << run.output;
    }
}

TEST_F(ValueBoxKeys, ANumberTypedBeyondTheRangeGivesItsNearerEndWhichTheBoxTheHostsTextAndTheChunkTell)
{
    // The session: 99 typed into Cutoff's box (the host's parameter 1, 0..10, at 8) and Return: the
    // host hears the top of the range, 1, framed, and reads its text, "10.00"; the box shows what it shows
    // when 10 is typed (the screenshots of the control agree); -5 gives the bottom, 0, whose text is "0.0"
    // (0 has one decimal), as 0 typed does. A new instance given the chunk taken at the end reads and shows
    // the same.
    TempFolder folder;
    const EditorUserPlugin example = exampleEditorPlugin(folder);
    const CPoint cutoff = exampleValueBoxPoint(0);
    const std::string box = std::to_string(cutoff.x) + " " + std::to_string(cutoff.y);
    // The pointer away from every control (no tool tip), then the picture.
    auto picture = [&](const std::string& name) { return "move 600 20\nwait 300\npng " + folder.file(name) + "\n"; };
    // `text` typed and entered; what the host heard and read, the picture `name`, the chunk `name`.chunk.
    auto typed = [&](const std::string& text, const std::string& name)
    {
        return kshostEditorScript(folder, example.library,
                                  "--verbose --save-chunk " + quoted(folder.file(name + ".chunk")),
                                  "wait 100\nquick click " + box + "\nclick " + box + "\ntype " + text +
                                      "\nkey Return\nawait heard endEdit 1\nread param 1\n" + picture(name + ".png") +
                                      "stop\n",
                                  name + ".txt");
    };
    struct BeyondCase
    {
        const char* typed;
        const char* end; ///< the range's end, as typed
        float value;
        const char* text;
    };
    for (const BeyondCase& c : {BeyondCase{"99", "10", 1.0f, "10.00"}, BeyondCase{"-5", "0", 0.0f, "0.0"}})
    {
        SCOPED_TRACE(c.typed);
        const ToolRun beyond = typed(c.typed, "beyond");
        ASSERT_EQ(beyond.status, 0) << "(124: the host hung and was killed)\n" << beyond.output;
        const std::vector<std::string> heard =
            linesStarting(beyond.output, {"beginEdit 1 ", "automate 1 ", "endEdit 1 "});
        ASSERT_EQ(heard.size(), 3u) << beyond.output;
        EXPECT_EQ(heard[1].rfind("automate 1 " + std::to_string(int(c.value)) + " ", 0), 0u) << beyond.output;
        char read[48];
        std::snprintf(read, sizeof read, " param 1 %g \"%s\"", double(c.value), c.text);
        for (const char* head : {"read ", "final param 1 "})
        {
            const std::vector<std::string> lines = linesStarting(beyond.output, {head});
            ASSERT_EQ(lines.size(), 1u) << beyond.output;
            EXPECT_NE((" " + lines[0]).find(read), std::string::npos) << read << "\n" << beyond.output;
        }
        const ToolRun end = typed(c.end, "end");
        ASSERT_EQ(end.status, 0) << end.output;
        EXPECT_TRUE(valueBoxSameArea(folder.file("beyond.png"), folder.file("end.png"), exampleControlRect(0)))
            << "Cutoff's box and knob show otherwise than when " << c.end << " is typed";
        // The chunk taken then, in a new instance's editor.
        const ToolRun loaded = kshostEditorScript(
            folder, example.library, "--verbose --load-chunk " + quoted(folder.file("beyond.chunk")),
            "wait 100\nread param 1\n" + picture("loaded.png") + "stop\n", "loaded.txt");
        ASSERT_EQ(loaded.status, 0) << loaded.output;
        const std::vector<std::string> reloaded = linesStarting(loaded.output, {"read "});
        ASSERT_EQ(reloaded.size(), 1u) << loaded.output;
        EXPECT_NE(reloaded[0].find(read), std::string::npos) << read << "\n" << loaded.output;
        EXPECT_TRUE(valueBoxSameArea(folder.file("loaded.png"), folder.file("end.png"), exampleControlRect(0)))
            << "after the chunk's round trip, Cutoff's box and knob show otherwise than when " << c.end
            << " is typed";
    }
}
