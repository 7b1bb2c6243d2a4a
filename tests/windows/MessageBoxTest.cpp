// The message box behind the message service: questions answered by a test script, notices that do
// not block, one raised during a paint shown after it, messages from other threads, the icons, and
// the capture of tests still taking messages.

#include "WindowKit.h"
#include "platform/afx/MessageService.h"
#include "platform/win/DialogServices.h"

#include <thread>

using namespace ks::test;
using ks::win::MessageBoxView;

namespace
{
// Raises messages through AfxMessageBox and checks both the value it returns and the boxes that
// shownMessageBoxes lists as on the screen. A question blocks its caller, so its answer is queued
// with WhenModal before the call; a notice returns at once and is closed afterwards by a click or
// a key. The tests also need an empty list between steps, since they take the first entry as the
// box just raised.
class MessageBoxes : public WindowTest
{
protected:
    std::vector<CString> buttonTexts(const MessageBoxView& box)
    {
        std::vector<CString> texts;
        for (const auto& b : box.buttons)
            texts.push_back(b.text);
        return texts;
    }
    void press(const MessageBoxView& box, const char16_t* text)
    {
        // The loop goes on after the click has closed the box, so the view passed in must be the
        // caller's own copy. A text that matches no button clicks nothing.
        for (const auto& b : box.buttons)
            if (b.text == text) screen.Click(b.screenRect.CenterPoint().x, b.screenRect.CenterPoint().y);
    }
    ks::win::DialogServices services{u"Kestrune"};
};
} // namespace

TEST_F(MessageBoxes, AQuestionTheTestAnswersReturnsTheButtonChosen)
{
    // The percent signs, the quotes, the ampersand and the line break would come out changed if
    // the text were taken as a format string or the ampersand as a shortcut mark.
    const CString text = u"Replace 100% of \"%s\" & keep?\nA second line";
    const struct
    {
        const char* name;
        unsigned type;
        std::function<void(const MessageBoxView&)> answer; // null: no answer comes
        int expected;
        std::vector<CString> buttons;
    } cases[] = {
        {"Yes clicked",
         MB_YESNO | MB_ICONQUESTION,
         [&](const auto& b) { press(b, u"Yes"); },
         IDYES,
         {u"Yes", u"No"}},
        {"No clicked", MB_YESNO, [&](const auto& b) { press(b, u"No"); }, IDNO, {u"Yes", u"No"}},
        {"Escape with a Cancel button",
         MB_YESNOCANCEL,
         [&](const auto&) { screen.PressKey(VK_ESCAPE); },
         IDCANCEL,
         {u"Yes", u"No", u"Cancel"}},
        {"Escape without one does nothing; Enter takes the first",
         MB_YESNO,
         [&](const auto&) { screen.PressKey(VK_ESCAPE), screen.PressKey(VK_RETURN); },
         IDYES,
         {u"Yes", u"No"}},
        {"Cancel clicked",
         MB_OKCANCEL,
         [&](const auto& b) { press(b, u"Cancel"); },
         IDCANCEL,
         {u"OK", u"Cancel"}},
        {"no answer to a Yes/No question", MB_YESNO, nullptr, IDNO, {u"Yes", u"No"}},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        // Declared inside the loop, so a script that did not run leaves it empty instead of
        // holding the box of the case before.
        std::vector<MessageBoxView> seen;
        // The script must be in place before the question is raised, because AfxMessageBox does
        // not return until the box is answered.
        if (k.answer)
            screen.WhenModal(
                [&]
                {
                    // Copied while the box is up: once the question returns, the list is empty
                    // again.
                    seen = ks::win::shownMessageBoxes();
                    ASSERT_EQ(seen.size(), 1u);
                    k.answer(seen.front());
                });
        EXPECT_EQ(AfxMessageBox(text, k.type), k.expected);
        EXPECT_TRUE(ks::win::shownMessageBoxes().empty());
        // Without a script nothing was copied, so there is no view to compare.
        if (!k.answer) continue;
        // The assertion inside the script leaves just the lambda. This one stops the test before
        // seen[0] is read from an empty vector.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, text) << "shown as it stands";
        EXPECT_EQ(seen[0].caption, CString(u"Kestrune"));
        EXPECT_EQ(buttonTexts(seen[0]), k.buttons);
    }
}

TEST_F(MessageBoxes, ANoticeDoesNotBlockAndOneRaisedDuringAPaintAppearsAfterIt)
{
    TestWindow typist("typist");
    ASSERT_TRUE(typist.make(root.get(), CRect(300, 200, 350, 250)));
    // Gives the focus a known owner before the notice, so that its return can be checked after the
    // box closes.
    typist.SetFocus();
    EXPECT_EQ(AfxMessageBox(u"Saved", MB_OK | MB_ICONINFORMATION), IDOK);
    auto boxes = ks::win::shownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(buttonTexts(boxes[0]), std::vector<CString>{u"OK"});
    press(boxes[0], u"OK");
    EXPECT_TRUE(ks::win::shownMessageBoxes().empty());
    EXPECT_EQ(GetFocus(), &typist) << "the focus back where it was";

    TestWindow painter("painter");
    size_t boxesDuringPaint = 99;
    painter.answer = [&](UINT message, WPARAM, LPARAM, LRESULT&)
    {
        // 99 stands for not painted yet. Raising the message replaces it with a count, so later
        // paints, such as the one after the box closes, raise no second box.
        if (message == WM_PAINT && boxesDuringPaint == 99)
        {
            AfxMessageBox(u"From a paint", MB_OK);
            boxesDuringPaint = ks::win::shownMessageBoxes().size();
        }
        return false;
    };
    // The handler is set before the window is made, so the first paint already goes through it.
    ASSERT_TRUE(painter.make(root.get(), CRect(0, 0, 50, 50)));
    screen.Pump();
    // Zero also proves that the paint handler ran, since the count would otherwise still be 99.
    EXPECT_EQ(boxesDuringPaint, 0u);
    boxes = ks::win::shownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << "shown once the paint was done";
    EXPECT_EQ(boxes[0].text, CString(u"From a paint"));
    screen.PressKey(VK_ESCAPE);
    EXPECT_TRUE(ks::win::shownMessageBoxes().empty()) << "Escape closes an OK box";
}

TEST_F(MessageBoxes, EachIconShowsInItsColour)
{
    const struct
    {
        const char* name;
        unsigned icon;
        // In client coordinates of the box, not of the root.
        CPoint point;
        COLORREF colour;
    } cases[] = {
        {"stop", MB_ICONSTOP, {20, 32}, RGB(200, 40, 40)},
        {"question", MB_ICONQUESTION, {20, 32}, RGB(40, 100, 200)},
        {"information", MB_ICONINFORMATION, {20, 32}, RGB(40, 100, 200)},
        {"warning", MB_ICONWARNING, {22, 43}, RGB(255, 200, 0)},
        {"none", 0, {20, 32}, GetSysColor(COLOR_BTNFACE)},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        AfxMessageBox(u"Look", MB_OK | k.icon);
        const auto boxes = ks::win::shownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        // ClientToScreen changes the point in place, hence the copy. Taking off the root's origin
        // then gives root coordinates for pixel: with the root at (100, 50) and the box's client
        // corner at screen (300, 200), (20, 32) becomes (320, 232) and then (220, 182).
        CPoint p = k.point;
        boxes[0].window->ClientToScreen(&p);
        EXPECT_EQ(pixel(p.x - kRootX, p.y - kRootY), k.colour);
        // Closes the box, so that the next case finds exactly one.
        screen.PressKey(VK_RETURN);
    }
}

TEST_F(MessageBoxes, AMessageFromAnotherThreadShowsAtTheNextPumpAndACaptureStillTakesMessages)
{
    int answer = 0;
    std::thread engine([&] { answer = AfxMessageBox(u"From the engine", MB_YESNO | MB_ICONQUESTION); });
    // Nothing is pumped while this waits, so a call that needed the GUI thread would hang here.
    // The join also makes answer ready to read.
    engine.join();
    EXPECT_EQ(answer, IDOK) << "a question off the GUI side cannot wait";
    EXPECT_TRUE(ks::win::shownMessageBoxes().empty());
    screen.Pump();
    auto boxes = ks::win::shownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, CString(u"From the engine"));
    // The caller has already gone on with IDOK, so the late box offers a plain OK in place of Yes
    // and No.
    EXPECT_EQ(buttonTexts(boxes[0]), std::vector<CString>{u"OK"});
    // The mask keeps the icon bits and drops the button bits: MB_YESNO with MB_ICONQUESTION is
    // 0x24, which leaves 0x20.
    EXPECT_EQ(boxes[0].type & 0xF0u, unsigned(MB_ICONQUESTION));
    screen.PressKey(VK_RETURN);

    {
        // Takes the messages for as long as it lives and answers them with the value given here;
        // the end of the block hands them back to the box.
        ks::MessageCapture capture(IDYES);
        EXPECT_EQ(AfxMessageBox(u"captured", MB_YESNO), IDYES);
        EXPECT_EQ(capture.count(), 1u);
        EXPECT_TRUE(ks::win::shownMessageBoxes().empty());
    }
    screen.WhenModal([&] { screen.PressKey(VK_RETURN); });
    EXPECT_EQ(AfxMessageBox(u"shown again", MB_YESNO), IDYES) << "the box is the sink again";

    // Comes last, because the other checks need the root window to show a box over.
    root.reset();
    EXPECT_EQ(AfxMessageBox(u"no editor", MB_YESNO), IDOK) << "nothing to show it over: standard error";
}
