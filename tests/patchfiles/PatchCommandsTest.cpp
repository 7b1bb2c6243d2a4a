// The menu commands and patch commands of modules with programs, through a chooser that answers
// like a user: which dialog each asks for, what it proposes, and the file it then reads or writes.
#include "PatchFilesKit.h"

#include "patch/CPatchManager.h"
#include "platform/afx/FileDialogService.h"
#include "support/ProgramsDesign.h"

#include <gtest/gtest.h>

using namespace pftest;
using ks::test::readBytes;

// Drives the menu and patch commands of modules with programs, while a scripted chooser stands in
// for the user. A command asks the chooser for a file, then saves or loads the state there; the
// tests check the request, the file and the state afterwards, and that no message was shown. Saves
// come before loads in both tables because the loads read the files just written. The remaining
// tests cover the copy dialog, the list of patch names, file names made from titles, and the id
// containers take from their document.
TEST(PatchMenu, ProgramEntriesSelectTheirProgram)
{
    ChunkModule module;
    for (int32_t n : {0, 5, 127})
    {
        module.OnMenuCommand(0, CUG_with_patches::kMenuFirstProgram + n);
        EXPECT_EQ(module.GetCurrentProgram(), n);
    }
    // One past the last program entry is not taken as a program: the selection stays at 127,
    // neither wrapping round nor being reset.
    module.OnMenuCommand(0, CUG_with_patches::kMenuLastProgram + 1);
    EXPECT_EQ(module.GetCurrentProgram(), 127);
}

// One chooser serves all four rows, so its requests pile up in row order and can be compared with
// the table by index afterwards.
TEST(PatchMenu, LoadAndSaveEntriesAskForTheirKindOfFile)
{
    ScratchFolder scratch;
    ChunkModule module;
    ks::FileDialogAnswers chooser;
    ks::MessageCapture messages;
    struct Row
    {
        int32_t command;
        bool open;
        const char16_t* extension;
        const char* file;
    };
    // Each save precedes the load of the same file; with the order reversed the loads would find
    // nothing in the scratch folder.
    const Row rows[] = {
        {CUG_with_patches::kMenuSaveBank, false, u"fxb", "b.fxb"},
        {CUG_with_patches::kMenuLoadBank, true, u"fxb", "b.fxb"},
        {CUG_with_patches::kMenuSaveProgram, false, u"fxp", "p.fxp"},
        {CUG_with_patches::kMenuLoadProgram, true, u"fxp", "p.fxp"},
    };
    for (const Row& row : rows)
    {
        chooser.confirm(scratch.path(row.file));
        module.OnMenuCommand(0, row.command);
    }
    const std::vector<ks::FileDialogRequest> asked = chooser.requests();
    ASSERT_EQ(asked.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(asked[i].open, rows[i].open);
        EXPECT_EQ(asked[i].defaultExtension, rows[i].extension);
        ASSERT_EQ(asked[i].filters.size(), 2u);
        EXPECT_EQ(asked[i].filters[0].second, CString(u"*.") + rows[i].extension);
        EXPECT_EQ(asked[i].filters[1].first, u"All Files (*.*)");
    }
    EXPECT_EQ(asked[0].filters[0].first, u"VST Bank (*.fxb)");
    EXPECT_EQ(asked[2].filters[0].first, u"VST Bank (*.fxp)"); // programs share the banks' file type
    EXPECT_EQ(readBytes(scratch.file("b.fxb")).size(), 167u);
    EXPECT_EQ(readBytes(scratch.file("p.fxp")).size(), 67u);
    // One load comes from the bank and one from the program file. The next check demands that the
    // bytes handed back equal the module's state, so the chunk survives the trip through the file.
    EXPECT_EQ(module.loads, 2);
    EXPECT_EQ(module.loaded, module.state);
    EXPECT_TRUE(shown(messages).empty());

    // Cancelled: nothing is read or written, nothing is said.
    chooser.cancel();
    module.OnMenuCommand(0, CUG_with_patches::kMenuLoadBank);
    EXPECT_EQ(module.loads, 2);
    EXPECT_TRUE(shown(messages).empty());
}

// A title with a slash shows how proposals are made: "My/Synth" on program 5 becomes "My_Synth -
// Program 5" for a program and "My_Synth" for a bank. Loads propose no name.
TEST(PatchCommands, LoadAndSaveCommandsProposeSafeNamesAndBringTheStateBack)
{
    ScratchFolder scratch;
    auto design = ks::test::loadProgramsDesign();
    ASSERT_TRUE(design);
    CContainer* root = design->root();
    root->SetTitle(u"My/Synth");
    root->SetProgram(5);
    // Taken after the title and program are set and before any command runs, so it is the state
    // the files must bring back.
    const auto saved = design->snapshot();
    ks::FileDialogAnswers chooser;
    ks::MessageCapture messages;
    struct Row
    {
        int32_t command;
        bool open;
        const char16_t* extension;
        const char16_t* proposed;
        const char* file;
        bool scrambleBefore; // the state changed before the file is loaded
    };
    const Row rows[] = {
        {3, false, u"fxp", u"My_Synth - Program 5", "prog.fxp", false},
        {5, false, u"fxb", u"My_Synth", "bank.fxb", false},
        {2, true, u"fxp", u"", "prog.fxp", true},
        {4, true, u"fxb", u"", "bank.fxb", true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.command);
        // Runs before each of the two loads. The second scramble comes after the program has been
        // loaded, so the snapshot compared at the end is the work of the bank load, the last row.
        if (row.scrambleBefore) design->scramble(0, 127);
        // Requests add up over the rows, so each row checks for exactly one more than before.
        const size_t before = chooser.requests().size();
        chooser.confirm(scratch.path(row.file));
        root->DoPatchCommand(row.command);
        const std::vector<ks::FileDialogRequest> requests = chooser.requests();
        ASSERT_EQ(requests.size(), before + 1);
        const ks::FileDialogRequest& asked = requests.back();
        EXPECT_EQ(asked.open, row.open);
        EXPECT_EQ(asked.defaultExtension, row.extension);
        EXPECT_EQ(asked.fileName, row.proposed);
    }
    // The bank load restores every program, the program load before it its own.
    EXPECT_EQ(design->snapshot(), saved);
    EXPECT_TRUE(shown(messages).empty());

    // The "PatchCommands" parameter runs the same commands on the container that owns it.
    PatchParameter_base* commands =
        root->GetOwnPatchManager()->GetHostControlParameter(u"PatchCommands", true);
    ASSERT_NE(commands, nullptr);
    // The command below still asks for a file, but cancelling keeps it from writing one; only the
    // proposed name matters here.
    chooser.cancel();
    const int32_t saveBank = 5;
    // The field is written raw as four bytes with the low byte first, so 5 becomes 5, 0, 0, 0.
    // Writing it is what runs the command.
    const uint8_t value[4] = {uint8_t(saveBank), 0, 0, 0};
    commands->SetField(kFieldValue, 0, value, 4);
    ASSERT_FALSE(chooser.requests().empty());
    EXPECT_EQ(chooser.requests().back().fileName, u"My_Synth");
}

TEST(PatchCommands, CopyOpensThePatchCopyDialogOthersDoNothing)
{
    ChunkModule module;
    std::vector<CUG_with_patches*> shownFor;
    ks::ApplicationServices services;
    // Records the module instead of opening a dialog. The vector is captured by reference and
    // declared earlier, so it outlives the installed services.
    services.patchCopyDialog = [&](CUG_with_patches& m) { shownFor.push_back(&m); };
    ks::ScopedApplicationServices installed(services);
    ks::FileDialogAnswers chooser;
    // Of these four numbers just one may reach the copy dialog, and none may open a file dialog,
    // including the values outside the command range.
    for (int32_t n : {0, 1, 6, -1})
        module.DoPatchCommand(n);
    EXPECT_EQ(shownFor, std::vector<CUG_with_patches*>{&module});
    EXPECT_TRUE(chooser.requests().empty());
}

// Here the last name is followed by a comma too, unlike the list of the "Program Name" parameter.
// The program count decides how many names appear: with 0 the text is empty although two names are
// still stored.
TEST(PatchCommands, NamesListEndsEachNameWithAComma)
{
    ChunkModule module;
    module.programs = 2;
    module.names = {u"A", u"B"};
    EXPECT_EQ(module.GetPatchNamesList(), u"A,B,");
    module.programs = 0;
    EXPECT_EQ(module.GetPatchNamesList(), u"");
}

TEST(PatchCommands, SafeFileNamesKeepTheTextButNoFolder)
{
    struct Row
    {
        const char16_t* text;
        const char16_t* name;
    };
    // Slashes, backslashes, tabs and newlines each become one underscore. Dots are kept within
    // longer text, so "../../etc" gives ".._.._etc", but a name that is only ".." is replaced as a
    // whole by "_".
    for (const Row& row : {Row{u"Lead - Warm", u"Lead - Warm"}, Row{u"a/b\\c", u"a_b_c"}, Row{u"..", u"_"},
                           Row{u"tab\there\n", u"tab_here_"}, Row{u"../../etc", u".._.._etc"}})
        EXPECT_EQ(ks::SafeFileName(row.text), row.name) << CString(row.text).ToUtf8();
}

// The two-letter text is filled up with spaces to four characters before it becomes the id. The
// container added after loading must answer the same id as the root, so the id follows the
// document and not the single container.
TEST(ContainerIdentity, TheDocumentsIdTextIsTheUniqueIdOfEveryContainer)
{
    auto design = ks::test::loadProgramsDesign(u"Ab");
    ASSERT_TRUE(design);
    EXPECT_EQ(design->root()->GetUniqueId(), MakeFourCharCode("Ab  "));
    auto* inner = new CContainer;
    design->root()->AddChild(inner);
    EXPECT_EQ(inner->GetUniqueId(), MakeFourCharCode("Ab  "));
}
