// The file-dialog service: cancelled without a chooser, answered in order by a test's answers, and the
// caller's path left alone on cancel.

#include "platform/afx/FileDialogService.h"

#include <gtest/gtest.h>

namespace
{
// The save request the tests share; they differ in the file name alone, which tells the recorded
// requests apart. Each filter pairs the shown label with its pattern.
ks::FileDialogRequest saveRequest(const char16_t* name)
{
    ks::FileDialogRequest request;
    request.open = false;
    request.defaultExtension = u"fxp";
    request.filters = {{u"VST Program (*.fxp)", u"*.fxp"}, {u"All Files (*.*)", u"*.*"}};
    request.fileName = name;
    return request;
}
} // namespace

TEST(FileDialogService, WithoutAChooserEveryRequestIsCancelled)
{
    // Starts filled, so a cancel that cleared the path would show.
    CString path = u"kept.fxp";
    EXPECT_FALSE(ks::runFileDialog(saveRequest(u"a.fxp"), path));
    EXPECT_EQ(path, CString(u"kept.fxp"));
}

TEST(FileDialogService, AnswersComeInOrderAndRequestsAreRecorded)
{
    // Never passed to runFileDialog: it answers for as long as it exists, so it must be created
    // before the first request.
    ks::FileDialogAnswers answers;
    answers.confirm(u"/tmp/one.fxp");
    answers.cancel();

    CString path = u"start";
    EXPECT_TRUE(ks::runFileDialog(saveRequest(u"a.fxp"), path));
    EXPECT_EQ(path, CString(u"/tmp/one.fxp"));
    EXPECT_FALSE(ks::runFileDialog(saveRequest(u"b.fxp"), path));
    EXPECT_EQ(path, CString(u"/tmp/one.fxp")) << "a cancel leaves the caller's path alone";
    EXPECT_FALSE(ks::runFileDialog(saveRequest(u"c.fxp"), path)) << "no answer left: cancelled";

    // Two answers were queued but three requests are recorded: the one that ran out of answers
    // counts too.
    const auto requests = answers.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].fileName, CString(u"b.fxp"));
    EXPECT_FALSE(requests[0].open);
    ASSERT_EQ(requests[0].filters.size(), 2u);
    EXPECT_EQ(requests[0].filters[1].second, CString(u"*.*"));
}

TEST(FileDialogService, NestedAnswerersStackAndRestore)
{
    ks::FileDialogAnswers outer;
    outer.confirm(u"/outer");
    {
        // While it lives the inner answerer takes the request alone. An empty queue cancels
        // instead of falling through to the outer one, whose answer is still unused for the
        // request after this block.
        ks::FileDialogAnswers inner;
        CString path;
        EXPECT_FALSE(ks::runFileDialog(saveRequest(u"x"), path)) << "the inner answerer has no answer";
    }
    CString path;
    EXPECT_TRUE(ks::runFileDialog(saveRequest(u"y"), path));
    EXPECT_EQ(path, CString(u"/outer"));
}
