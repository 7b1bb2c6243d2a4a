// Keys in the value boxes of an exported plug-in's editor, typed by the user through the command-line
// host's editor: Delete (the main key's and the keypad's) deletes the character after the caret or the
// selection, no control character enters the text, and the keypad's digits, point and Enter type as the
// main keys do.

#include "X11Kit.h"

#include "EditorUserKit.h"
#include "support/ExampleDesign.h"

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
