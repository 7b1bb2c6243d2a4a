// Keys in the value boxes of an exported plug-in's editor, typed by the user through the command-line
// host's editor: Delete (the main key's and the keypad's) deletes the character after the caret or the
// selection, no control character enters the text, and the keypad's digits, point and Enter type as the
// main keys do.

#include "X11Kit.h"

#include "EditorUserKit.h"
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
