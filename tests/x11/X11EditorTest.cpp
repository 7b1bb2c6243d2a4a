// A plug-in's editor in the host's window through the host's calls: effEditOpen makes it, idle calls
// paint it, the process's tick delivers the input, effEditClose takes it away. No host call waits on
// the user: a question a handler asks runs on the tick's thread while the host idles, and the host's
// close waits a bounded time for a handler that does not return.

#include "X11Kit.h"

#include "../windows/WindowKit.h"
#include "platform/afx/MessageService.h"
#include "platform/win/DialogServices.h"
#include "platform/win/X11Editor.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace ks;
using namespace ks::test;

namespace
{
class ViewEditor : public win::X11Editor
{
public:
    ViewEditor(AudioEffect* effect, Log& log)
        : X11Editor(effect, 300, 200), view("view", &log, RGB(30, 120, 200))
    {
    }
    ~ViewEditor() override { close(); }
    TestWindow view;
    /// How many closes freed what the view's handlers return into.
    int released = 0;

protected:
    bool makeView(win::RootWindow& root) override { return view.make(&root, CRect(0, 0, 300, 200)); }
    void destroyView() override
    {
        view.DestroyWindow();
        releaseAfterHandlers([this] { ++released; });
    }
};

/// An instance with the editor, as the host sees it.
struct Plugin
{
    AudioEffect effect{nullptr, 1, 1};
    Log log;
    ViewEditor* editor = new ViewEditor(&effect, log); // the effect owns it
    AEffect* record = effect.getAeffect();
    Plugin() { effect.setEditor(editor); }
};
} // namespace

TEST_F(X11Test, TheHostsCallsOpenDriveAndCloseTheEditor)
{
    Plugin plugin;
    auto* editor = plugin.editor;
    AEffect* record = plugin.record;
    Log& log = plugin.log;
    EXPECT_TRUE(record->flags & effFlagsHasEditor);
    ERect* rect = nullptr;
    ASSERT_EQ(record->dispatcher(record, effEditGetRect, 0, 0, &rect, 0), 1);
    EXPECT_EQ(rect->right - rect->left, 300);
    EXPECT_EQ(rect->bottom - rect->top, 200);

    EXPECT_EQ(record->dispatcher(record, effEditOpen, 0, 0, reinterpret_cast<void*>(0x1234), 0), 0);
    EXPECT_FALSE(editor->isOpen());
    ASSERT_EQ(record->dispatcher(record, effEditOpen, 0, 0, reinterpret_cast<void*>(host), 0), 1);
    EXPECT_EQ(childrenOf(test, host).size(), 1u);
    record->dispatcher(record, effEditIdle, 0, 0, nullptr, 0);
    EXPECT_EQ(pixel(kHostX + 10, kHostY + 10), 0x1E78C8u);

    // Input comes in through the process's tick, never through the host's idle call (a handler may
    // open a dialog, whose loop would hold the host's call).
    log.clear();
    XTestFakeMotionEvent(test, -1, kHostX + 20, kHostY + 30, CurrentTime);
    XTestFakeButtonEvent(test, 1, True, CurrentTime);
    XTestFakeButtonEvent(test, 1, False, CurrentTime);
    XSync(test, False);
    XSync(static_cast<Display*>(screen.display()), False);
    record->dispatcher(record, effEditIdle, 0, 0, nullptr, 0);
    EXPECT_EQ(std::find(log.begin(), log.end(), "view WM_LBUTTONUP 20,30"), log.end());
    TickThread::instance().pump();
    EXPECT_NE(std::find(log.begin(), log.end(), "view WM_LBUTTONUP 20,30"), log.end());

    record->dispatcher(record, effEditClose, 0, 0, nullptr, 0);
    XSync(test, False);
    EXPECT_EQ(childrenOf(test, host).size(), 0u);
    EXPECT_FALSE(screen.isOpen());
    EXPECT_FALSE(editor->isOpen());
}

TEST_F(X11Test, ClosingTheEditorWhileAQuestionWaitsEndsTheQuestionUnanswered)
{
    Plugin plugin;
    auto* editor = plugin.editor;
    AEffect* record = plugin.record;
    win::DialogServices dialogs(u"Test");
    int answer = 0;
    editor->view.answer = [&](UINT message, WPARAM, LPARAM, LRESULT&)
    {
        if (message != WM_LBUTTONUP) return false;
        answer = win::MessageBox(&editor->view, u"Keep it?", u"Test", MB_YESNO);
        return true;
    };
    ASSERT_EQ(record->dispatcher(record, effEditOpen, 0, 0, reinterpret_cast<void*>(host), 0), 1);
    // The host closes the editor from another thread once the question shows.
    std::thread host(
        [&]
        {
            const auto deadline = std::chrono::steady_clock::now() + kEventDeadline;
            while (std::chrono::steady_clock::now() < deadline)
            {
                {
                    GuiContextLock lock;
                    if (!win::shownMessageBoxes().empty()) break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            record->dispatcher(record, effEditClose, 0, 0, nullptr, 0);
        });
    click(kHostX + 20, kHostY + 30); // returns when the question ends
    host.join();
    EXPECT_EQ(answer, IDNO);
    EXPECT_FALSE(editor->isOpen());
    EXPECT_FALSE(screen.isOpen());
    EXPECT_TRUE(win::shownMessageBoxes().empty());
}

TEST_F(X11Test, ClosingTheEditorEndsAQuestionItsHandlerShowedOverAnotherEditorAndFreesTheViewAfterTheHandler)
{
    // Two editors side by side; a click in the first asks a question over the second. The host closes
    // the first editor from another thread while the question waits.
    Plugin first, second;
    win::DialogServices dialogs(u"Test");
    const unsigned long besideHost = XCreateSimpleWindow(test, host, 320, 0, 300, 200, 0, 0, 0);
    XMapWindow(test, besideHost);
    XSync(test, False);
    ASSERT_EQ(first.record->dispatcher(first.record, effEditOpen, 0, 0, reinterpret_cast<void*>(host), 0), 1);
    ASSERT_EQ(
        second.record->dispatcher(second.record, effEditOpen, 0, 0, reinterpret_cast<void*>(besideHost), 0),
        1);
    int answer = 0, releasedWhileAsking = -1;
    std::atomic<bool> answered{false};
    first.editor->view.answer = [&](UINT message, WPARAM, LPARAM, LRESULT&)
    {
        if (message != WM_LBUTTONUP) return false;
        answer = win::MessageBox(&second.editor->view, u"Keep it?", u"Test", MB_YESNO);
        releasedWhileAsking = first.editor->released;
        answered = true;
        return true;
    };
    std::thread closer(
        [&]
        {
            eventually(
                [&]
                {
                    GuiContextLock lock;
                    return !win::shownMessageBoxes().empty();
                });
            first.record->dispatcher(first.record, effEditClose, 0, 0, nullptr, 0);
            // Were the question left open, closing the editor it shows over ends it: the test ends.
            if (!eventually([&] { return answered.load(); }))
                second.record->dispatcher(second.record, effEditClose, 0, 0, nullptr, 0);
        });
    click(kHostX + 20, kHostY + 30); // returns when the question ends
    closer.join();
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(releasedWhileAsking, 0) << "the first editor's view was freed under its handler";
    EXPECT_EQ(first.editor->released, 1);
    EXPECT_FALSE(first.editor->isOpen());
    EXPECT_TRUE(second.editor->isOpen()) << "the editor the question showed over stays";
    EXPECT_EQ(childrenOf(test, besideHost).size(), 1u);
    EXPECT_TRUE(win::shownMessageBoxes().empty());
    second.record->dispatcher(second.record, effEditClose, 0, 0, nullptr, 0);
}

TEST_F(X11Test, AQuestionAClickAsksWaitsOnThePluginsTickWhileTheHostsIdleCallsReturn)
{
    // The host idles the editor from its thread and the plug-in's own tick runs. The host holds the GUI
    // context from before the click reaches the plug-in until its idle call returns, so that an idle call
    // that took input in would take this click: the question's loop would then hold that call.
    Plugin plugin;
    AEffect* record = plugin.record;
    win::DialogServices dialogs(u"Test");
    std::atomic<int> answer{0};
    plugin.editor->view.answer = [&](UINT message, WPARAM, LPARAM, LRESULT&)
    {
        if (message != WM_LBUTTONUP) return false;
        answer = win::MessageBox(&plugin.editor->view, u"Keep it?", u"Test", MB_YESNO);
        return true;
    };
    ASSERT_EQ(record->dispatcher(record, effEditOpen, 0, 0, reinterpret_cast<void*>(host), 0), 1);
    gui.reset();
    TickThread::instance().setAutomatic(true);
    std::atomic<int> idlesWhileAsked{0};
    // The user answers "Yes" with a click once the host's idle calls have returned while it asks.
    std::thread user(
        [&]
        {
            CRect yes;
            eventually(
                [&]
                {
                    GuiContextLock lock;
                    for (const win::MessageBoxView& box : win::shownMessageBoxes())
                        for (const auto& button : box.buttons)
                            if (button.id == IDYES) yes = button.screenRect;
                    return !yes.IsRectEmpty();
                });
            EXPECT_TRUE(eventually([&] { return idlesWhileAsked.load() >= 3; }))
                << "the host's idle call does not return while the question shows";
            XTestFakeMotionEvent(test, -1, yes.CenterPoint().x, yes.CenterPoint().y, CurrentTime);
            XTestFakeButtonEvent(test, 1, True, CurrentTime);
            XTestFakeButtonEvent(test, 1, False, CurrentTime);
            XSync(test, False);
        });
    {
        GuiContextLock hold;
        XTestFakeMotionEvent(test, -1, kHostX + 20, kHostY + 30, CurrentTime);
        XTestFakeButtonEvent(test, 1, True, CurrentTime);
        XTestFakeButtonEvent(test, 1, False, CurrentTime);
        XSync(test, False);
        XSync(static_cast<Display*>(screen.display()), False);
        record->dispatcher(record, effEditIdle, 0, 0, nullptr, 0);
    }
    // The host goes on idling the editor (a sleep only paces the calls).
    const bool answered = eventually(
        [&]
        {
            bool asked = false;
            {
                GuiContextLock hold;
                record->dispatcher(record, effEditIdle, 0, 0, nullptr, 0);
                asked = !win::shownMessageBoxes().empty();
            }
            if (asked) ++idlesWhileAsked;
            return answer.load() != 0;
        },
        kEventDeadline, std::chrono::milliseconds(10));
    user.join();
    TickThread::instance().setAutomatic(false);
    gui = std::make_unique<GuiContextLock>();
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer.load(), IDYES) << "the user's answer is the question's";
    EXPECT_GE(idlesWhileAsked.load(), 3);
    EXPECT_TRUE(win::shownMessageBoxes().empty());
    record->dispatcher(record, effEditClose, 0, 0, nullptr, 0);
}

TEST_F(X11Test, AQuestionAskedInsideAHostsCallEndsUnansweredAtOnceSayingSo)
{
    // A handler the host's own call runs (the view made by effEditOpen) asks a question: its loop would
    // hold the call until the user answers, so it does not run.
    Plugin plugin;
    AEffect* record = plugin.record;
    win::DialogServices dialogs(u"Test");
    int answer = 0;
    plugin.editor->view.answer = [&](UINT message, WPARAM, LPARAM, LRESULT&)
    {
        if (message == WM_CREATE)
            answer = win::MessageBox(&plugin.editor->view, u"Keep it?", u"Test", MB_YESNO);
        return false;
    };
    testing::internal::CaptureStderr();
    const intptr_t opened = record->dispatcher(record, effEditOpen, 0, 0, reinterpret_cast<void*>(host), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(answer, IDNO) << "unanswered";
    EXPECT_NE(said.find("A dialog was asked for inside the host's call to the plug-in and ended unanswered"),
              std::string::npos)
        << said;
    EXPECT_TRUE(win::shownMessageBoxes().empty());
    record->dispatcher(record, effEditClose, 0, 0, nullptr, 0);
}
