// The application's open and save dialog: what the chooser is asked (filters, starting folder,
// proposed name) and what the caller gets back from its answer.
#include "catalogue/ModuleRegistry.h"
#include "document/ApplicationServices.h"
#include "platform/afx/FileDialogService.h"
#include "shell/FileDialogs.h"

#include <gtest/gtest.h>

namespace
{
using Filters = std::vector<std::pair<CString, CString>>;

// Runs the open and save dialog against a scripted chooser and checks both ends of the exchange.
// Each table row gives a path and an answer; the dialog turns the path into a request with
// filters, starting folder and proposed name, and turns the answer into the path handed back.
// Files inside the plug-in's folder come back relative to it, others absolute, and images as a
// bare name. The dialog remembers the last folder for a file type between calls, so the order of
// the rows matters. The second test takes the same route through the application's services.
CString pluginFolder()
{
    return ModuleRegistry::GetModuleFolder(); // ends with '/'
}
} // namespace

TEST(FileDialog, RequestsAndAnswersAsTable)
{
    const CString folder = pluginFolder();
    ASSERT_FALSE(folder.IsEmpty());
    // Drops the one final character, so a folder of "/p/" is expected in requests as "/p". The
    // assertion above keeps this from working on an empty text.
    const CString home = folder.Left(folder.GetLength() - 1); // folders are asked without a final '/'
    struct Row
    {
        const char* what;
        bool open;
        CString extension;
        CString path;     // given
        // Empty doubles as the mark for cancelling, so a row cannot describe a confirmed but empty
        // answer.
        CString answer;   // the chooser's; empty: cancelled
        Filters filters;  // asked
        CString start;    // asked
        CString fileName; // asked
        CString result;   // the path afterwards
    };
    // The second row relies on the first: confirming "takes/take 2.wav" makes "takes" the folder
    // last used for wav, and that is where the next wav request without a name must start. Moving
    // or removing the first row changes what the second should expect.
    const Row rows[] = {
        {"a name alone starts in the type's folder; inside it comes back relative",
         false,
         u"wav",
         u"take.wav",
         folder + u"takes/take 2.wav",
         {{u"Wave Files (*.wav)", u"*.wav"}, {u"All Files (*.*)", u"*.*"}},
         home,
         u"take.wav",
         u"takes/take 2.wav"},
        {"no name starts in the folder last chosen for the type",
         true,
         u"wav",
         u"",
         folder + u"takes/x.wav",
         {{u"Wave Files (*.wav)", u"*.wav"}, {u"All Files (*.*)", u"*.*"}},
         folder + u"takes",
         u"",
         u"takes/x.wav"},
        {"an absolute path starts in its folder; outside the plug-in's folder it stays absolute",
         true,
         u"mid",
         u"/data/songs/a.mid",
         u"/data/songs/b.mid",
         {{u"MIDI Files (*.mid)", u"*.mid"}, {u"All Files (*.*)", u"*.*"}},
         u"/data/songs",
         u"a.mid",
         u"/data/songs/b.mid"},
        {"a stored Windows path keeps its name only",
         true,
         u"sf2",
         u"C:\\Fonts\\piano.sf2",
         folder + u"piano.sf2",
         {{u"SoundFont Files (*.sf2)", u"*.sf2"}, {u"All Files (*.*)", u"*.*"}},
         home,
         u"piano.sf2",
         u"piano.sf2"},
        {"bitmaps offer png files and come back as the file name alone",
         true,
         u"bmp",
         u"knob.bmp",
         folder + u"skins/default/knob.png",
         {{u"Image Files (*.bmp,*.png)", u"*.bmp;*.png"}, {u"All Files (*.*)", u"*.*"}},
         folder + u"skins/default",
         u"knob.bmp",
         u"knob.png"},
        {"no extension offers all files",
         true,
         u"",
         u"x",
         folder + u"x",
         {{u"All Files (*.*)", u"*.*"}},
         home,
         u"x",
         u"x"},
        {"an extension without a record gets one",
         false,
         u"txt",
         u"",
         folder + u"notes.txt",
         {{u"txt Files (*.txt)", u"*.txt"}, {u"All Files (*.*)", u"*.*"}},
         home,
         u"",
         u"notes.txt"},
        {"a folder that differs in letter case is another folder",
         true,
         u"ks1",
         u"",
         home + u"X/a.ks1",
         {{u"Kestrune Files (*.ks1)", u"*.ks1"}, {u"All Files (*.*)", u"*.*"}},
         home,
         u"",
         home + u"X/a.ks1"},
        {"cancelled leaves the path",
         true,
         u"fxb",
         u"keep.fxb",
         u"",
         {{u"VST Bank (*.fxb)", u"*.fxb"}, {u"All Files (*.*)", u"*.*"}},
         home,
         u"keep.fxb",
         u"keep.fxb"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // A new chooser for each row starts with no recorded requests, which is what lets the test
        // demand exactly one below.
        ks::FileDialogAnswers chooser;
        if (row.answer.IsEmpty())
            chooser.cancel();
        else
            chooser.confirm(row.answer);
        // The dialog takes the path by reference and overwrites it when confirmed, so it works on
        // a copy and the row stays as written.
        CString path = row.path;
        const int confirmed = ShowOpenSaveFileDialog(row.open, row.extension, path);
        // The return value is 1 for a confirmed dialog and 0 for a cancelled one, in which case
        // the path must keep its old text.
        EXPECT_EQ(confirmed, row.answer.IsEmpty() ? 0 : 1);
        EXPECT_EQ(path, row.result);
        const std::vector<ks::FileDialogRequest> requests = chooser.requests();
        // Stops the test before the first element is read, should the dialog not have asked at
        // all.
        ASSERT_EQ(requests.size(), 1u);
        const ks::FileDialogRequest& asked = requests[0];
        EXPECT_EQ(asked.open, row.open);
        EXPECT_EQ(asked.defaultExtension, row.extension);
        EXPECT_EQ(asked.filters, row.filters);
        EXPECT_EQ(asked.startFolder, row.start);
        EXPECT_EQ(asked.fileName, row.fileName);
    }
}

// Calls the function in ks that document code uses instead of the shell's own. The same path rule
// shows through: an answer directly inside the plug-in's folder returns as "a.fxb", without the
// folder.
TEST(FileDialog, DocumentCodeReachesItThroughTheApplicationsServices)
{
    ks::FileDialogAnswers chooser;
    chooser.confirm(pluginFolder() + u"a.fxb");
    CString path;
    EXPECT_EQ(ks::showOpenSaveFileDialog(true, u"fxb", path), 1);
    EXPECT_EQ(path, u"a.fxb");
    // With no chooser behind the service every request is cancelled.
    CString kept(u"kept");
    // This object is given neither an answer nor a cancel, and the request still counts as
    // cancelled: 0 comes back and the text stays "kept".
    ks::FileDialogAnswers none;
    EXPECT_EQ(ks::showOpenSaveFileDialog(false, u"fxb", kept), 0);
    EXPECT_EQ(kept, u"kept");
}
