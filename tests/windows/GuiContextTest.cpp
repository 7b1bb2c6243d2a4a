// Every call of the window layer needs the GUI context: a thread without it is refused.

#include "WindowKit.h"

#include "platform/win/CMenu.h"

#include <thread>

using namespace ks::test;

namespace
{
// Calls a live window and the menu layer from a second thread and checks what each call does when
// it is refused. The window is made on the test's own thread, the worker writes its results into a
// struct on that thread's stack, and the checks start after the worker has been joined.
class GuiContextThreads : public WindowTest
{
};
} // namespace

TEST_F(GuiContextThreads, ACallFromAThreadWithoutTheGuiContextIsRefused)
{
    TestWindow w("w");
    ASSERT_TRUE(w.make(root.get(), CRect(0, 0, 10, 10)));
    w.SetWindowText(u"before");
    struct Answers
    {
        // Each field starts at a value that a refusal would not give, so a call that was skipped
        // cannot pass for one that was refused.
        BOOL posted = TRUE;
        UINT_PTR timer = 1;
        CWnd* focus = reinterpret_cast<CWnd*>(1);
        HMENU menu = reinterpret_cast<HMENU>(1);
        BOOL created = TRUE;
        int length = -1;
    } answers;
    std::thread other(
        [&]
        {
            w.SetWindowText(u"after");
            answers.posted = w.PostMessage(WM_USER);
            answers.timer = w.SetTimer(1, 10);
            answers.focus = w.SetFocus();
            answers.menu = CreatePopupMenu();
            TestWindow child("child");
            answers.created = child.make(&w, CRect(0, 0, 5, 5));
            // The text "before" has six characters, so a length of 0 shows the refusal and not an
            // empty title.
            answers.length = w.GetWindowTextLength();
        });
    // The join must come before the first read of the answers: the worker fills them without a
    // lock.
    other.join();
    CString text;
    w.GetWindowText(text);
    EXPECT_EQ(text, CString(u"before"));
    EXPECT_FALSE(answers.posted);
    EXPECT_EQ(answers.timer, 0u);
    EXPECT_EQ(answers.focus, nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(answers.menu, nullptr);
    EXPECT_FALSE(answers.created);
    EXPECT_EQ(answers.length, 0);
    EXPECT_EQ(w.GetWindow(GW_CHILD), nullptr);
}
