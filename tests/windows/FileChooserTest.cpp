// The file chooser behind the file-dialog service: a folder the test makes listed through the
// filter, moving between folders, a typed name with the default extension, a question before a save
// replaces a file, cancel leaving the caller's name alone, and the working folder never changed.

#include "WindowKit.h"
#include "platform/afx/FileDialogService.h"
#include "platform/win/DialogServices.h"
#include "platform/win/StandardControls.h"
#include "support/ToolRun.h"

#include <filesystem>
#include <unistd.h>

using namespace ks::test;
using ks::win::FileChooserView;

namespace
{
// Runs the file chooser over a temporary folder and checks what it lists, which path it returns
// and what it asks. Each test queues its script with screen.WhenModal before it calls
// runFileDialog, which blocks until the chooser closes. The script looks at the chooser through
// copies of its state and acts on it with keys and clicks. A confirmed request writes the chosen
// path to the caller's string, and a cancelled one leaves the string as it was. After every test
// the process must still be in the working folder it started from.
class FileChooser : public WindowTest
{
protected:
    // The names are picked for the listing rules: "B.WAV" must pass a lower-case filter, "c.txt"
    // must not, and ".hidden.wav" fits the filter yet must stay out of the list.
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_FALSE(folder.path().empty());
        for (const char* name : {"a.wav", "B.WAV", "c.txt", ".hidden.wav"})
            ASSERT_TRUE(writeText(folder.file(name), "x"));
        std::filesystem::create_directory(folder.file("sub"));
        ASSERT_TRUE(writeText(folder.file("sub/inner.wav"), "x"));
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        workingFolder = here;
    }
    // The folder is compared here so that the check covers every test of the fixture, the
    // cancelled requests included.
    void TearDown() override
    {
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        EXPECT_EQ(std::string(here), workingFolder) << "the working folder is the host's";
        WindowTest::TearDown();
    }
    // True asks for the Open form and false for Save As. The first filter is the one in force at
    // the start.
    ks::FileDialogRequest request(bool open) const
    {
        ks::FileDialogRequest r;
        r.open = open;
        r.defaultExtension = u"wav";
        r.filters = {{u"Wave files (*.wav)", u"*.wav"}, {u"All Files (*.*)", u"*.*"}};
        r.startFolder = CString(folder.path());
        return r;
    }
    // The view is a copy of the state at the time of the call, so a script has to ask again after
    // each action that changes the chooser.
    FileChooserView shown()
    {
        const auto view = ks::win::shownFileChooser();
        EXPECT_TRUE(view.has_value());
        return view.value_or(FileChooserView());
    }
    /// Clicks into the file-name box, types a name over its text and presses Enter.
    void enter(const CString& name)
    {
        CRect box;
        shown().window->GetDlgItem(1103)->GetWindowRect(&box);
        screen.Click(box.CenterPoint().x, box.CenterPoint().y);
        // Selects what the box already holds, so that the typed name replaces it instead of being
        // inserted into it.
        screen.KeyDown(VK_CONTROL), screen.PressKey('A'), screen.KeyUp(VK_CONTROL);
        screen.Type(name);
        screen.PressKey(VK_RETURN);
    }

    TempFolder folder;
    std::string workingFolder;
    ks::win::DialogServices services;
};

std::vector<CString> entries(std::initializer_list<const char16_t*> names)
{
    return std::vector<CString>(names.begin(), names.end());
}
} // namespace

TEST_F(FileChooser, AFolderMadeByTheTestIsListedThroughTheFilter)
{
    // The views are stored during the step and checked after the request ends, when the chooser
    // itself is gone.
    std::vector<FileChooserView> seen;
    screen.WhenModal(
        [&]
        {
            seen.push_back(shown());
            // From the file name, Tab goes on to the filter box.
            screen.PressKey(VK_TAB);
            // Down picks the second filter, which adds "c.txt" to the list at once, without a
            // confirmation.
            screen.PressKey(VK_DOWN);
            seen.push_back(shown());
            screen.PressKey(VK_ESCAPE);
        });
    // A recognisable value, so that an untouched string can be told from one that was emptied.
    CString path = u"kept";
    EXPECT_FALSE(ks::runFileDialog(request(true), path));
    EXPECT_EQ(path, CString(u"kept")) << "cancel leaves the caller's name alone";
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].caption, CString(u"Open"));
    EXPECT_EQ(seen[0].folder, CString(folder.path()));
    // Folders come first and carry a slash; files follow without regard to case, since plain
    // character order would put "B.WAV" before "a.wav".
    EXPECT_EQ(seen[0].entries, entries({u"..", u"sub/", u"a.wav", u"B.WAV"}));
    EXPECT_EQ(seen[0].filters, entries({u"Wave files (*.wav)", u"All Files (*.*)"}));
    EXPECT_EQ(seen[1].filter, 1);
    EXPECT_EQ(seen[1].entries, entries({u"..", u"sub/", u"a.wav", u"B.WAV", u"c.txt"}));
}

TEST_F(FileChooser, ItMovesBetweenFoldersAndTakesATypedName)
{
    const std::string base = folder.path();
    // In the first case no "take.wav" exists, and the request is confirmed all the same: opening
    // does not require the typed file to be there. In the last, Enter on an empty name leaves the
    // chooser open, so Escape still has something to cancel.
    const struct
    {
        const char* name;
        bool open;
        std::function<void()> script;
        bool confirmed;
        std::string chosen;
    } cases[] = {
        {"a typed name gets the default extension", true, [&] { enter(u"take"); }, true, base + "/take.wav"},
        {"a name with its own extension keeps it", true, [&] { enter(u"c.txt"); }, true, base + "/c.txt"},
        {"into a folder by its name, then a file there", true,
         [&]
         {
             // A folder's name moves into it instead of closing the chooser, so the same step can
             // go on and enter a file name there.
             enter(u"sub");
             EXPECT_EQ(shown().folder, CString(base + "/sub"));
             EXPECT_EQ(shown().entries, entries({u"..", u"inner.wav"}));
             enter(u"inner");
         },
         true, base + "/sub/inner.wav"},
        {"up with \"..\" and back by a double click", true,
         [&]
         {
             enter(u"..");
             EXPECT_EQ(shown().folder, CString(std::filesystem::path(base).parent_path().string()));
             // A full path to a folder works like a name and leads back from the parent.
             enter(CString(base));
             CWnd* list = shown().window->GetDlgItem(1102);
             CRect item;
             // Entry 0 is "..", so "sub/" is entry 1. The rectangle is in the list's client
             // coordinates and must be converted before it is clicked.
             static_cast<CListBox*>(list)->GetItemRect(1, &item); // "sub/"
             list->ClientToScreen(&item);
             screen.Click(item.CenterPoint().x, item.CenterPoint().y);
             screen.Click(item.CenterPoint().x, item.CenterPoint().y);
             EXPECT_EQ(shown().folder, CString(base + "/sub"));
             screen.PressKey(VK_DOWN);   // the focus is on the list: ".." selected
             screen.PressKey(VK_RETURN); // and entered
             EXPECT_EQ(shown().folder, CString(base));
             enter(u"a.wav");
         },
         true, base + "/a.wav"},
        {"an absolute name", false, [&] { enter(CString(base + "/sub/new")); }, true, base + "/sub/new.wav"},
        {"cancel", false, [&] { enter(u""), screen.PressKey(VK_ESCAPE); }, false, ""},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        screen.WhenModal(k.script);
        CString path = u"kept";
        EXPECT_EQ(ks::runFileDialog(request(k.open), path), k.confirmed);
        EXPECT_EQ(path, k.confirmed ? CString(k.chosen) : CString(u"kept"));
        EXPECT_FALSE(ks::win::shownFileChooser().has_value());
    }
}

TEST_F(FileChooser, SavingOverAnExistingFileAsksFirst)
{
    const struct
    {
        const char* name;
        const char16_t* answer;
        std::string chosen;
    } cases[] = {
        {"replace it", u"Yes", folder.file("a.wav")},
        {"keep it and take another name", u"No", folder.file("other.wav")},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        std::vector<ks::win::MessageBoxView> asked;
        // The steps run in the order they are queued, one for each wait. This one names "a", which
        // becomes the existing "a.wav" and brings up the question; the next one therefore runs
        // while the question waits.
        screen.WhenModal([&] { enter(u"a"); });
        screen.WhenModal(
            [&]
            {
                // Copied out of the step, since the box is gone by the time its text and caption
                // are checked.
                asked = ks::win::shownMessageBoxes();
                ASSERT_EQ(asked.size(), 1u);
                for (const auto& button : asked[0].buttons)
                    if (button.text == k.answer)
                        screen.Click(button.screenRect.CenterPoint().x, button.screenRect.CenterPoint().y);
                // Kept: the chooser waits again, still open.
                if (k.answer == CString(u"No")) screen.WhenModal([&] { enter(u"other"); });
            });
        CString path;
        EXPECT_TRUE(ks::runFileDialog(request(false), path));
        // After No, "other" becomes "other.wav", which does not exist, so it is taken without a
        // second question.
        EXPECT_EQ(path, CString(k.chosen));
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, CString(u"a.wav already exists.\nDo you want to replace it?"));
        EXPECT_EQ(asked[0].caption, CString(u"Save As"));
    }
}

TEST_F(FileChooser, WithoutAnEditorRootARequestIsCancelled)
{
    // Without a root there is nothing to show the chooser over, so no step is queued and the
    // request returns at once.
    root.reset();
    CString path = u"kept";
    EXPECT_FALSE(ks::runFileDialog(request(true), path));
    EXPECT_EQ(path, CString(u"kept"));
}
