// Focus and capture changes, destruction (also from a window's own handler), posted messages, the
// default step of a handler and notifications reflected to the control that sent them.

#include "WindowKit.h"

using namespace ks::test;

namespace
{
// Follows windows through gaining and losing the focus and the capture, through destruction and
// through the passing on of messages, and compares the order of events in a log. Besides
// TestWindow it uses a window that deletes itself and a control with a wrapper, which log from the
// destructor and from both sides of the default step. Each test declares its log before its
// windows, because destroying a window still writes to it.
class Lifetime : public WindowTest
{
};

/// A window that owns itself, and says when it is deleted.
class SelfDeleting : public TestWindow
{
public:
    // Objects of this class must come from new, since PostNcDestroy deletes them.
    explicit SelfDeleting(Log* events) : TestWindow("self"), events(events) {}
    ~SelfDeleting() override { events->push_back("deleted"); }
    // Not owned; it must outlive the window, whose destructor writes the last line.
    Log* events;

protected:
    // The last step of a window's destruction, so a plain DestroyWindow also frees the object.
    // When the window is destroyed from its own handler, this step has to wait until the handler
    // has returned.
    void PostNcDestroy() override { delete this; }
};

/// A control whose own behaviour is its default step, and a wrapper that runs its own step before
/// or after it.
class Control : public CWnd
{
public:
    explicit Control(Log& log) : log_(log) {}
    // Destroys the window while the Control part still exists, so virtual calls made on the way
    // still reach the overrides of this class. Those of Wrapper are gone by then.
    ~Control() override { DestroyWindow(); }

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Reached through Default() from a handler, or directly when no handler takes the message;
        // the log line therefore marks the moment the default step runs.
        if (message == WM_LBUTTONDOWN) log_.push_back("control");
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
    Log& log_;
};

class Wrapper : public Control
{
public:
    enum Order
    {
        controlFirst,
        treeFirst,
        treeOnly,
    };
    Wrapper(Log& log, Order order) : Control(log), order_(order) {}

protected:
    void OnLButtonDown(UINT, CPoint) override
    {
        // Default() repeats the message in hand with its original parameters and ends in
        // DefWindowProc above, which logs "control". With treeOnly neither call is made, and the
        // control's own step does not run.
        if (order_ == controlFirst) Default();
        log_.push_back("tree");
        if (order_ == treeFirst) Default();
    }

private:
    Order order_;
};
} // namespace

TEST_F(Lifetime, FocusAndCaptureChangeInOrderBeforeTheCallReturns)
{
    Log log;
    TestWindow a("a", &log), b("b", &log);
    ASSERT_TRUE(a.make(root.get(), CRect(0, 0, 50, 50)));
    ASSERT_TRUE(b.make(root.get(), CRect(60, 0, 110, 50)));
    CWnd* focusDuringKill = nullptr;
    a.answer = [&](UINT message, WPARAM, LPARAM, LRESULT&)
    {
        // By the time a hears that it has lost the focus, GetFocus must already name the new
        // holder, b.
        if (message == WM_KILLFOCUS) focusDuringKill = GetFocus();
        return false;
    };
    log.clear();
    EXPECT_EQ(a.SetFocus(), nullptr);
    EXPECT_EQ(b.SetFocus(), &a);
    // Setting the focus where it already is must log nothing; a repeated WM_SETFOCUS would show in
    // the comparison below.
    b.SetFocus();
    EXPECT_EQ(log, (Log{"a WM_SETFOCUS none", "a WM_KILLFOCUS other", "b WM_SETFOCUS other"}));
    EXPECT_EQ(focusDuringKill, &b);
    EXPECT_EQ(GetFocus(), &b);

    log.clear();
    EXPECT_EQ(a.SetCapture(), nullptr);
    EXPECT_EQ(b.SetCapture(), &a);
    // Only the window that loses the capture hears of it, so the first SetCapture leaves no line.
    EXPECT_EQ(log, (Log{"a WM_CAPTURECHANGED other"}));

    log.clear();
    // b holds both the focus and the capture here. It has to lose them before WM_DESTROY, with
    // "none" as the successor, since nothing takes them over.
    b.DestroyWindow();
    EXPECT_EQ(log,
              (Log{"b WM_KILLFOCUS none", "b WM_CAPTURECHANGED none", "b WM_DESTROY", "b WM_NCDESTROY"}));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Lifetime, DestroyingAWindowDestroysItsChildrenParentFirstThenChildrenFirst)
{
    Log log;
    TestWindow p("p", &log), c1("c1", &log), c2("c2", &log), g("g", &log);
    ASSERT_TRUE(p.make(root.get(), CRect(0, 0, 100, 100)));
    ASSERT_TRUE(c1.make(&p, CRect(0, 0, 10, 10)));
    ASSERT_TRUE(c2.make(&p, CRect(20, 0, 30, 10)));
    ASSERT_TRUE(g.make(&c1, CRect(0, 0, 5, 5)));
    log.clear();
    p.DestroyWindow();
    // WM_DESTROY goes down the tree, each parent before its children and siblings in the order
    // they were made: p, c1, g, c2. WM_NCDESTROY comes in exactly the reverse order, so a parent
    // still exists when its children go.
    EXPECT_EQ(log, (Log{"p WM_DESTROY", "c1 WM_DESTROY", "g WM_DESTROY", "c2 WM_DESTROY", "c2 WM_NCDESTROY",
                        "g WM_NCDESTROY", "c1 WM_NCDESTROY", "p WM_NCDESTROY"}));
    for (CWnd* w : {&p, &c1, &c2, &g})
    {
        EXPECT_EQ(w->GetSafeHwnd(), nullptr);
        EXPECT_FALSE(IsWindow(w));
    }
    EXPECT_TRUE(c1.make(root.get(), CRect(0, 0, 10, 10))) << "the object can make a new window";
}

TEST_F(Lifetime, AWindowGoneInItsOwnHandlerIsDeletedAfterTheHandler)
{
    struct Case
    {
        const char* name;
        bool deleteObject; // else DestroyWindow, which deletes it through PostNcDestroy
        Log expected;
    };
    const Case cases[] = {
        {"destroyed", false, {"destroying", "no window", "handler end", "deleted"}},
        {"deleted", true, {"deleting", "deleted", "handler end"}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Log log;
        auto* w = new SelfDeleting(&log);
        ASSERT_TRUE(w->make(root.get(), CRect(0, 0, 50, 50)));
        // The hook is stored in the window object and runs as part of its message handling, which
        // is what puts the destruction inside the window's own handler.
        w->answer = [w, &log, &k](UINT message, WPARAM, LPARAM, LRESULT&)
        {
            if (message != WM_LBUTTONDOWN) return false;
            Log* out = &log; // this closure goes with the object when it is deleted
            if (k.deleteObject)
            {
                out->push_back("deleting");
                // After this line the captured w and k are gone together with the closure and must
                // not be read; "out" is a local of the running call and stays valid.
                delete w;
            }
            else
            {
                out->push_back("destroying");
                w->DestroyWindow();
                out->push_back(IsWindow(w) ? "window" : "no window");
                w->colour = RGB(1, 2, 3); // the object is still there
            }
            out->push_back("handler end");
            return true;
        };
        screen.MouseDown(kRootX + 10, kRootY + 10);
        // The release comes when the pressed window no longer exists, and it must not reach the
        // dead object.
        screen.MouseUp(kRootX + 10, kRootY + 10);
        EXPECT_EQ(log, k.expected);
        // A press can give a window the focus; a pointer to the deleted object left behind as the
        // focus would show here.
        EXPECT_EQ(GetFocus(), nullptr);
    }
}

TEST_F(Lifetime, PostedMessagesArriveWithThePumpAndNeverReachADestroyedWindow)
{
    Log log;
    TestWindow a("a", &log);
    ASSERT_TRUE(a.make(root.get(), CRect(0, 0, 50, 50)));
    log.clear();
    EXPECT_TRUE(a.PostMessage(WM_USER, 1));
    EXPECT_EQ(log, Log{}) << "not before the pump";
    screen.Pump();
    EXPECT_EQ(log, (Log{"a WM_USER 1"}));

    log.clear();
    a.PostMessage(WM_USER, 2);
    // Message 2 is still queued when the window goes. The second half repeats this with b, whose
    // object is deleted as well, so a queued entry that still pointed at it would be used after
    // the delete.
    a.DestroyWindow();
    auto* b = new TestWindow("b", &log);
    ASSERT_TRUE(b->make(root.get(), CRect(0, 0, 50, 50)));
    b->PostMessage(WM_USER, 3);
    delete b;
    screen.Pump();
    EXPECT_EQ(log, (Log{"a WM_DESTROY", "a WM_NCDESTROY", "b WM_DESTROY", "b WM_NCDESTROY"}))
        << "nothing posted arrives";

    // A window that posts to itself on every message cannot keep the pump from returning.
    TestWindow echo("echo");
    ASSERT_TRUE(echo.make(root.get(), CRect(0, 0, 5, 5)));
    int echoes = 0;
    echo.answer = [&](UINT message, WPARAM, LPARAM, LRESULT&)
    {
        // Each message posts its successor, so a pump that ran until its queue was empty would not
        // return. How many rounds one pump makes is left open: 1 to 99 pass.
        if (message == WM_USER) ++echoes, echo.PostMessage(WM_USER);
        return message == WM_USER;
    };
    echo.PostMessage(WM_USER);
    screen.Pump();
    EXPECT_GT(echoes, 0);
    EXPECT_LT(echoes, 100);
}

TEST_F(Lifetime, TheDefaultStepRunsWhereTheHandlerCallsIt)
{
    const struct
    {
        Wrapper::Order order;
        Log expected;
    } cases[] = {
        {Wrapper::controlFirst, {"control", "tree"}},
        {Wrapper::treeFirst, {"tree", "control"}},
        {Wrapper::treeOnly, {"tree"}},
    };
    for (const auto& k : cases)
    {
        Log log;
        // Made afresh for each order, and declared after the log it refers to, so it is destroyed
        // first.
        Wrapper w(log, k.order);
        ASSERT_TRUE(w.Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 50), root.get(), 1));
        screen.Click(kRootX + 5, kRootY + 5);
        EXPECT_EQ(log, k.expected) << int(k.order);
    }
}

TEST_F(Lifetime, ANotificationTheParentLeavesToItsDefaultIsReflectedToTheControl)
{
    Log log;
    TestWindow parent("parent", &log), control("control", &log), stranger("stranger", &log);
    ASSERT_TRUE(parent.make(root.get(), CRect(0, 0, 100, 100)));
    ASSERT_TRUE(control.make(&parent, CRect(0, 0, 20, 20), WS_CHILD | WS_VISIBLE, 7));
    ASSERT_TRUE(stranger.make(root.get(), CRect(0, 0, 20, 20), WS_CHILD | WS_VISIBLE, 8));
    // Switches the hook between cases: when it answers true the message ends at the parent, its
    // default step does not run and nothing is reflected.
    bool parentHandles = false;
    parent.answer = [&](UINT message, WPARAM, LPARAM, LRESULT&)
    { return message == WM_COMMAND && parentHandles; };
    // The fields are the sending window, its id and the notification code; the reflected line
    // shows the code, 42.
    NMHDR header{&control, 7, 42};
    struct Case
    {
        const char* name;
        bool handled;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        Log expected;
    };
    // MAKEWPARAM puts the id in the low word and the notification code in the high word: the
    // parent logs the id 7 and the control the code 1. The lParam names the sender. It is 0 for a
    // menu command, so there is no control to reflect to, and "stranger" is a child of the root,
    // so the parent does not reflect to it.
    const Case cases[] = {
        {"a command from the control",
         false,
         WM_COMMAND,
         MAKEWPARAM(7, 1),
         LPARAM(&control),
         {"parent WM_COMMAND 7", "control OCM_COMMAND 1"}},
        {"handled by the parent",
         true,
         WM_COMMAND,
         MAKEWPARAM(7, 1),
         LPARAM(&control),
         {"parent WM_COMMAND 7"}},
        {"a menu command", false, WM_COMMAND, MAKEWPARAM(41301, 0), 0, {"parent WM_COMMAND 41301"}},
        {"a window that is not a child",
         false,
         WM_COMMAND,
         MAKEWPARAM(8, 1),
         LPARAM(&stranger),
         {"parent WM_COMMAND 8"}},
        {"a notification", false, WM_NOTIFY, 7, LPARAM(&header), {"control OCM_NOTIFY 42"}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        parentHandles = k.handled;
        log.clear();
        parent.SendMessage(k.message, k.wParam, k.lParam);
        EXPECT_EQ(log, k.expected);
    }
}
