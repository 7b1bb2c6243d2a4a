// The window layer on a real X server: painting read back from the server, input made with XTest,
// popups, a question answered while other threads do GUI work, several roots, lost connections.

#include "X11Kit.h"

#include "../windows/WindowKit.h"
#include "platform/win/CMenu.h"
#include "platform/win/DialogServices.h"
#include "platform/win/StandardControls.h"

#include <atomic>
#include <thread>
#include <tuple>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace ks;
using namespace ks::test;

namespace
{

// Gives click points: CRect(10, 10, 110, 40) has its centre at (60, 25).
CPoint centre(const CRect& r)
{
    return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Xlib's error handlers are plain functions without a context argument, so the counts are globals
// of the process and the tests that read them reset them first.
int handlerCalls = 0, hostCalls = 0;
int hostHandler(Display*, XErrorEvent*)
{
    ++hostCalls;
    return 0;
}
int countingHandler(Display*, XErrorEvent*)
{
    ++handlerCalls;
    return 0;
}
// Serves by its address: a test installs it and later checks that it is still the one installed.
int hostIoHandler(Display*)
{
    return 0;
}
} // namespace

// Follows painting through its whole course by reading pixels from the server: first show, an
// uncovered part, and the host's bare window after detach. The second round proves that an editor
// can be opened again after the connection was closed.
TEST_F(X11Test, TheTreePaintsInsideTheHostsWindowAndComesBackAfterAnExposeAndAReattach)
{
    // The count is the process's: other tests may have made errors on purpose before.
    const uint64_t errors = screen.protocolErrors();
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round == 0 ? "first attach" : "attached again");
        auto root = attach();
        ASSERT_TRUE(root);
        // The one child is the root's own X window; the windows inside it are painted into it
        // rather than being X windows.
        ASSERT_EQ(childrenOf(test, host).size(), 1u);
        CRect place;
        root->GetWindowRect(&place);
        EXPECT_EQ(place, CRect(kHostX, kHostY, kHostX + kWidth, kHostY + kHeight));
        if (round == 1)
        {
            // The host moves its window: the root's screen place follows without any input.
            XMoveWindow(test, host, kHostX + 5, kHostY + 7);
            settle();
            root->GetWindowRect(&place);
            EXPECT_EQ(place.TopLeft(), CPoint(kHostX + 5, kHostY + 7));
            XMoveWindow(test, host, kHostX, kHostY);
            settle();
        }

        TestWindow red("red", nullptr, RGB(220, 30, 30));
        ASSERT_TRUE(red.make(root.get(), CRect(10, 10, 110, 60)));
        settle();
        // RGB(220, 30, 30) is 0xDC1E1E. The root's point (20, 20) lies in the red window, (200,
        // 200) on the bare root, and (500, 400) outside the 400 x 300 root but inside the host.
        EXPECT_EQ(pixel(kHostX + 20, kHostY + 20), 0xDC1E1Eu);
        EXPECT_EQ(pixel(kHostX + 200, kHostY + 200), rgb(GetSysColor(COLOR_WINDOW)));
        EXPECT_EQ(pixel(kHostX + 500, kHostY + 400), 0x000000u); // the host's own

        // A window of someone else's covers the red one and goes: the part is painted again.
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = WhitePixel(test, DefaultScreen(test));
        // Covers the host's corner, 200 x 100, and with it the whole red window. When it goes, the
        // red comes back only if the back end answers the exposure.
        const Window cover =
            XCreateWindow(test, DefaultRootWindow(test), kHostX, kHostY, 200, 100, 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(test, cover);
        XSync(test, False);
        EXPECT_EQ(pixel(kHostX + 20, kHostY + 20), 0xFFFFFFu);
        XDestroyWindow(test, cover);
        settle();
        EXPECT_EQ(pixel(kHostX + 20, kHostY + 20), 0xDC1E1Eu);

        // This was the only root, so its detach is expected to close the connection as well. The
        // sync after it lets the test's connection see the result.
        screen.detach(std::move(root));
        XSync(test, False);
        EXPECT_TRUE(childrenOf(test, host).empty());
        EXPECT_FALSE(screen.isOpen());
        // The server fills the uncovered part with the host's own black background.
        EXPECT_EQ(pixel(kHostX + 20, kHostY + 20), 0x000000u);
    }
    EXPECT_EQ(screen.protocolErrors(), errors);
}

// Tries three ids that name no window and expects the same kind of message for them, no connection
// left open, and no protocol error counted for having asked.
TEST_F(X11Test, AParentThatIsNotAWindowIsAClearFailure)
{
    const uint64_t errors = screen.protocolErrors();
    const Window gone = XCreateSimpleWindow(test, host, 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(test, gone);
    // The destruction has to be served before the back end asks about the id over another
    // connection.
    XSync(test, False);
    const struct
    {
        const char* name;
        uintptr_t id;
    } cases[] = {{"never a window", 0x1234}, {"destroyed", gone}, {"none", 0}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        std::string error;
        EXPECT_FALSE(screen.attach(k.id, kWidth, kHeight, error));
        EXPECT_NE(error.find("is not an X window"), std::string::npos) << error;
        EXPECT_FALSE(screen.isOpen());
    }
    EXPECT_EQ(screen.protocolErrors(), errors);
}

// Sends one kind of input after another through the server and compares the message log with the
// one expected on Windows: codes, characters, repeat flags and coordinates. Points are screen
// points, the host's place plus the root's client point.
TEST_F(X11Test, ClicksDragsKeysAndTheWheelReachTheWindowsAsInMemory)
{
    auto root = attach();
    ASSERT_TRUE(root);
    Log log;
    TestWindow panel("panel", &log);
    ASSERT_TRUE(
        panel.make(root.get(), CRect(0, 0, kWidth, kHeight), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN));
    TestWindow pad("pad", &log, RGB(200, 200, 255));
    ASSERT_TRUE(pad.make(&panel, CRect(200, 150, 300, 250)));
    CButton press;
    ASSERT_TRUE(
        press.Create(u"Press", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 10, 110, 40), &panel, 7));
    CEdit edit;
    ASSERT_TRUE(
        edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, CRect(10, 60, 200, 84), &panel, 8));
    settle();
    const int x0 = kHostX, y0 = kHostY;

    // The centre of the button, whose click reaches the parent as a command with its id, 7.
    click(x0 + 60, y0 + 25);
    EXPECT_NE(std::find(log.begin(), log.end(), "panel WM_COMMAND 7"), log.end());

    // Typing: letters, Shift, Backspace; the keys come as virtual-key codes.
    click(x0 + 100, y0 + 72);
    // The text grows as "hi", "h" after Backspace, "hA" with Shift, then "hA 1"; the two symbols
    // below end it.
    type("hi");
    key(XK_BackSpace);
    key(XK_a, true);
    type(" 1");
    // Keys whose symbols are a Latin-1 letter and a letter beyond it (the layout changed meanwhile).
    const int spare = XKeysymToKeycode(test, XK_F12);
    for (KeySym symbol : {KeySym(XK_eacute), KeySym(XK_EuroSign)})
    {
        // The F12 key is given the symbol, so the test needs no layout that has it. The settle
        // lets the back end take in the change of layout before the key is pressed.
        XChangeKeyboardMapping(test, spare, 1, &symbol, 1);
        settle();
        key(symbol);
    }
    CString text;
    edit.GetWindowText(text);
    EXPECT_EQ(text, CString(u"hA 1\u00e9\u20ac"));

    // A drag on the pad: press, moves and release in the pad's client coordinates.
    log.clear();
    // The pad lies at (200, 150) in the root, so the root's point (210, 160) is its (10, 10), and
    // (250, 200) is its (50, 50).
    button(x0 + 210, y0 + 160, 1, true);
    moveTo(x0 + 250, y0 + 200);
    button(x0 + 250, y0 + 200, 1, false);
    // Moves come as the pointer goes (the server may repeat one); the press and the release hold it.
    const Log drag = {"pad WM_LBUTTONDOWN 10,10", "pad WM_MOUSEMOVE 50,50", "pad WM_LBUTTONUP 50,50"};
    Log seen;
    // Keeps the left button's messages and the moves after the press, and folds equal neighbours
    // into one: button() moves the pointer again before the release, which may log the same move
    // twice.
    for (const std::string& line : log)
        if ((line.rfind("pad WM_L", 0) == 0 || (line.rfind("pad WM_MOUSEMOVE", 0) == 0 && !seen.empty())) &&
            (seen.empty() || seen.back() != line))
            seen.push_back(line);
    EXPECT_EQ(seen, drag);

    // Keys at the pad (it takes the focus on a click here): virtual-key codes and characters.
    pad.SetFocus();
    log.clear();
    key(XK_a);
    key(XK_Left);
    key(XK_KP_Enter);
    // A key-down carries the key's code, 65 for A, while the character is 97, a small a. The arrow
    // gives no character, and the keypad's Enter comes as the ordinary one, 13.
    const Log keys = {"pad WM_KEYDOWN 65", "pad WM_CHAR 97",    "pad WM_KEYUP 65", "pad WM_KEYDOWN 37",
                      "pad WM_KEYUP 37",   "pad WM_KEYDOWN 13", "pad WM_CHAR 13",  "pad WM_KEYUP 13"};
    EXPECT_EQ(log, keys);

    // A key held down repeats with the repeat flag; the focus leaving the root is a kill-focus.
    std::vector<LPARAM> downs;
    pad.answer = [&](UINT message, WPARAM, LPARAM lParam, LRESULT&)
    {
        if (message == WM_KEYDOWN) downs.push_back(lParam);
        return false;
    };
    // Repeats start after 50 ms and follow every 20 ms, which keeps the wait short.
    XkbSetAutoRepeatRate(test, XkbUseCoreKbd, 50, 20);
    const KeyCode b = XKeysymToKeycode(test, XK_b);
    // Only the press is sent: the repeats have to come from the server, as for a key held by hand.
    XTestFakeKeyEvent(test, b, True, CurrentTime);
    XSync(test, False);
    // Held until the server has repeated it once.
    EXPECT_TRUE(pumpUntil([&] { return downs.size() >= 2; }));
    XTestFakeKeyEvent(test, b, False, CurrentTime);
    settle();
    ASSERT_GE(downs.size(), 2u);
    // Bit 30 of a key-down's lParam says whether the key was down before: clear on the first
    // press, set on a repeat.
    EXPECT_EQ(downs[0] & 0x40000000, 0);
    EXPECT_EQ(downs[1] & 0x40000000, 0x40000000);
    // The callback refers to `downs`, which is destroyed before the pad.
    pad.answer = nullptr;
    log.clear();
    // The focus goes to the host's window, outside the editor, so no window of the editor is named
    // as the one that gets it.
    XSetInputFocus(test, host, RevertToParent, CurrentTime);
    settle();
    EXPECT_EQ(log, Log{"pad WM_KILLFOCUS none"});

    log.clear();
    // X has no wheel events: buttons 4 and 5 are a notch up and down, 6 and 7 a notch left and
    // right.
    for (int wheelButton : {4, 5, 6, 7})
        click(x0 + 250, y0 + 200, wheelButton);
    // A notch is 120, positive for up and right. Wheel messages carry screen points, unlike the
    // button messages above: 40 + 250 and 30 + 200 give 290,230.
    const Log wheel = {"pad WM_MOUSEWHEEL 120 290,230", "pad WM_MOUSEWHEEL -120 290,230",
                       "pad WM_MOUSEHWHEEL -120 290,230", "pad WM_MOUSEHWHEEL 120 290,230"};
    Log turns;
    // The pointer moves that come with the clicks are left out.
    for (const std::string& line : log)
        if (line.rfind("pad WM_MOUSEWHEEL", 0) == 0 || line.rfind("pad WM_MOUSEHWHEEL", 0) == 0)
            turns.push_back(line);
    EXPECT_EQ(turns, wheel);

    screen.detach(std::move(root));
}

// Opens a menu twice from the same right click: first at the pointer, to choose an item, then at
// the screen's corner, to see it kept on the screen and dismissed.
TEST_F(X11Test, AContextMenuOpensOnTheRightButtonStaysOnTheScreenAndLetsThePointerGo)
{
    auto root = attach();
    ASSERT_TRUE(root);
    Log log;
    TestWindow panel("panel", &log);
    ASSERT_TRUE(panel.make(root.get(), CRect(0, 0, kWidth, kHeight)));
    CPoint at;
    bool nearEdge = false;
    panel.answer = [&](UINT message, WPARAM, LPARAM lParam, LRESULT&)
    {
        if (message != WM_CONTEXTMENU) return false;
        CMenu menu;
        menu.CreatePopupMenu();
        menu.AppendMenu(MF_STRING, 31, u"First");
        menu.AppendMenu(MF_STRING, 32, u"Second");
        at = CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        // Four pixels from the right edge and three from the bottom of the 1024 x 768 screen, too
        // little room for a menu.
        const CPoint open = nearEdge ? CPoint(1020, 765) : at;
        menu.TrackPopupMenu(TPM_RIGHTBUTTON, open.x, open.y, &panel);
        return true;
    };
    settle();

    click(kHostX + 100, kHostY + 100, 3);
    EXPECT_EQ(at, CPoint(kHostX + 100, kHostY + 100));
    // The click has returned with the menu still open, so tracking doesn't hold up the caller; the
    // choice comes later as WM_COMMAND.
    auto menu = win::openMenu();
    ASSERT_EQ(menu.size(), 1u);
    ASSERT_EQ(menu[0].entries.size(), 2u);
    // The menu is drawn where it says it is: its face is not the black of the host.
    const CPoint second = centre(menu[0].entries[1].screenRect);
    EXPECT_NE(pixel(second.x, second.y), 0x000000u);
    // The second item was added with the id 32, looked for in the log below.
    click(second.x, second.y);
    EXPECT_TRUE(win::openMenu().empty());
    EXPECT_NE(std::find(log.begin(), log.end(), "panel WM_COMMAND 32"), log.end());

    nearEdge = true;
    click(kHostX + 100, kHostY + 100, 3);
    menu = win::openMenu();
    ASSERT_EQ(menu.size(), 1u);
    // The common part of the menu and the screen equals the menu only when no part of it hangs
    // over an edge.
    EXPECT_TRUE((menu[0].screenRect & CRect(0, 0, 1024, 768)) == menu[0].screenRect)
        << menu[0].screenRect.left;
    // A click elsewhere dismisses it, and the pointer is free again.
    click(kHostX + 10, kHostY + 10);
    EXPECT_TRUE(win::openMenu().empty());
    // The server answers AlreadyGrabbed while another connection holds the pointer, so success
    // here shows that the menu's grab is gone.
    EXPECT_EQ(XGrabPointer(test, host, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                           CurrentTime),
              GrabSuccess);
    XUngrabPointer(test, CurrentTime);
    screen.detach(std::move(root));
}

// The click below opens a modal question and stays inside it, while a second thread takes the GUI
// context again and again, runs ticks and finally presses Yes. It passes only if the waiting
// question lets go of the GUI context and keeps handling timers and input.
TEST_F(X11Test, AQuestionWaitsForItsAnswerWhileOtherThreadsDoGuiWork)
{
    auto root = attach();
    ASSERT_TRUE(root);
    win::DialogServices dialogs(u"Test");
    TestWindow panel("panel");
    ASSERT_TRUE(panel.make(root.get(), CRect(0, 0, kWidth, kHeight)));
    CButton ask;
    ASSERT_TRUE(ask.Create(u"Ask", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 10, 110, 40), &panel, 5));
    int answer = 0, timerTicks = 0;
    panel.answer = [&](UINT message, WPARAM wParam, LPARAM, LRESULT&)
    {
        if (message == WM_TIMER) ++timerTicks;
        if (message != WM_COMMAND || LOWORD(wParam) != 5) return false;
        // Runs within the click's pumping and returns the chosen button's id, so the click can't
        // return before the answer.
        answer = win::MessageBox(&panel, u"Go on?", u"Test", MB_YESNO | MB_ICONQUESTION);
        return true;
    };
    panel.SetTimer(1, 30);
    std::atomic<bool> stop{false};
    std::atomic<int> ticks{0}, timerTicksMeanwhile{0};
    std::thread user(
        [&]
        {
            // Another thread: takes the GUI context for the process's ticks, and answers the box.
            Display* hand = XOpenDisplay(server.display().c_str());
            bool answered = false;
            const auto deadline = std::chrono::steady_clock::now() + kEventDeadline;
            while (!stop && std::chrono::steady_clock::now() < deadline)
            {
                CPoint yes(-1, -1);
                {
                    // The context guards the tick's work, the list of boxes and the plain int
                    // timerTicks, which the window's callback changes. It is dropped before the
                    // sleep so that the waiting question gets its turn.
                    GuiContextLock lock;
                    TickThread::instance().pump();
                    ++ticks;
                    for (const auto& box : win::shownMessageBoxes())
                        for (const auto& b : box.buttons)
                            if (b.id == IDYES) yes = centre(b.screenRect);
                    timerTicksMeanwhile = timerTicks;
                }
                // The answer is held back for more than ten rounds, so the box is known to have
                // stayed open while this thread worked, and it is given once.
                if (yes.x >= 0 && !answered && ticks > 10 && hand)
                {
                    XTestFakeMotionEvent(hand, -1, yes.x, yes.y, CurrentTime);
                    XTestFakeButtonEvent(hand, 1, True, CurrentTime);
                    XTestFakeButtonEvent(hand, 1, False, CurrentTime);
                    XSync(hand, False);
                    answered = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (hand) XCloseDisplay(hand);
        });
    const int before = timerTicks;
    click(kHostX + 60, kHostY + 25); // returns once the question is answered
    stop = true;
    gui.reset(); // the other thread may be waiting for the GUI context to end its round
    user.join();
    // The rest of the test and the detach work on the GUI again, so the context is taken back.
    gui = std::make_unique<GuiContextLock>();
    EXPECT_EQ(answer, IDYES);
    EXPECT_GT(ticks.load(), 10);
    EXPECT_GT(timerTicksMeanwhile.load(), before); // the panel's timer went on while the box waited
    EXPECT_TRUE(win::shownMessageBoxes().empty());
    screen.detach(std::move(root));
}

// Here the question is asked from within a tick's callback, which doesn't return until it is
// answered. The other callback must go on being called meanwhile, and another thread must still
// get the GUI context.
TEST_F(X11Test, AQuestionOpenedByTheTicksOwnWorkLetsEveryTickGoOn)
{
    auto root = attach();
    ASSERT_TRUE(root);
    win::DialogServices dialogs(u"Test");
    TestWindow panel("panel");
    ASSERT_TRUE(panel.make(root.get(), CRect(0, 0, kWidth, kHeight)));
    settle();
    // One tick's work asks a question (once); another's, as another instance's meter, counts ticks.
    std::atomic<bool> armed{true};
    std::atomic<int> answer{0}, ticks{0};
    TickThread& tick = TickThread::instance();
    const int asker = tick.add(
        [&]
        {
            // The exchange lets only the first call ask; the calls made while the box is open find
            // `armed` false and return at once.
            if (armed.exchange(false))
                answer = win::MessageBox(&panel, u"Go on?", u"Test", MB_YESNO | MB_ICONQUESTION);
        });
    const int meter = tick.add([&] { ++ticks; });
    // The test lets go of the GUI context before the ticks run by themselves, so that it doesn't
    // keep their work waiting.
    gui.reset();
    tick.setAutomatic(true);

    // The host's thread meanwhile: it gets the GUI context while the question waits.
    auto poll = [](const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + kEventDeadline;
        while (std::chrono::steady_clock::now() < deadline)
        {
            {
                GuiContextLock lock;
                if (done()) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    CPoint yes(-1, -1);
    EXPECT_TRUE(poll(
        [&]
        {
            for (const auto& box : win::shownMessageBoxes())
                for (const auto& b : box.buttons)
                    if (b.id == IDYES) yes = centre(b.screenRect);
            return yes.x >= 0;
        }));
    // Counting starts once the box is shown, so the five further ticks fall in the time it waits.
    const int atOpen = ticks;
    EXPECT_TRUE(poll([&] { return ticks >= atOpen + 5; })) << "the ticks stopped while the question waits";
    // 0 is no button's id, so it stands for a question not answered yet.
    EXPECT_EQ(answer, 0);
    // Sent without settle(), which would pump the back end from this thread while it does not hold
    // the GUI context.
    XTestFakeMotionEvent(test, -1, yes.x, yes.y, CurrentTime);
    XTestFakeButtonEvent(test, 1, True, CurrentTime);
    XTestFakeButtonEvent(test, 1, False, CurrentTime);
    XSync(test, False);
    EXPECT_TRUE(poll([&] { return answer != 0; }));

    // The ticks are stopped before their callbacks are removed, as these refer to variables of
    // this test.
    tick.setAutomatic(false);
    tick.remove(asker);
    tick.remove(meter);
    gui = std::make_unique<GuiContextLock>();
    EXPECT_EQ(answer, IDYES);
    EXPECT_TRUE(win::shownMessageBoxes().empty());
    screen.detach(std::move(root));
}

// Two editors in two host windows use one connection: input and painting must go to the right one,
// and closing the first must not close the connection under the second.
TEST_F(X11Test, TwoRootsShareTheConnectionAndKeepTheirOwnWindows)
{
    const Window secondHost = XCreateSimpleWindow(test, DefaultRootWindow(test), 600, 400, 300, 200, 0, 0, 0);
    XSetWindowAttributes a{};
    // Set before the window is mapped, so that its place stays at (600, 400) under any window
    // manager.
    a.override_redirect = True;
    XChangeWindowAttributes(test, secondHost, CWOverrideRedirect, &a);
    XMapWindow(test, secondHost);
    XSync(test, False);
    auto first = attach();
    std::string error;
    auto second = screen.attach(secondHost, 300, 200, error);
    ASSERT_TRUE(first && second) << error;
    Log log;
    TestWindow one("one", &log, RGB(0, 128, 0)), two("two", &log, RGB(0, 0, 128));
    ASSERT_TRUE(one.make(first.get(), CRect(0, 0, 100, 100)));
    ASSERT_TRUE(two.make(second.get(), CRect(0, 0, 100, 100)));
    settle();
    EXPECT_EQ(pixel(kHostX + 50, kHostY + 50), 0x008000u);
    // The second host is at (600, 400), so (650, 450) is the point (50, 50) of the window `two`,
    // both for the colour and for the click below.
    EXPECT_EQ(pixel(650, 450), 0x000080u);
    click(650, 450);
    EXPECT_NE(std::find(log.begin(), log.end(), "two WM_LBUTTONDOWN 50,50"), log.end());
    // Log lines start with the window's name; none may come from the first root.
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("one", 0) == 0; }),
        0);

    // Closing one root leaves the other on the screen; the connection goes with the last.
    screen.detach(std::move(first));
    EXPECT_TRUE(screen.isOpen());
    EXPECT_TRUE(screen.isShowing(*second));
    screen.detach(std::move(second));
    EXPECT_FALSE(screen.isOpen());
}

// Copies with Ctrl+C, reads the result over the test's connection, then pastes with Ctrl+V into a
// second field, so the text passes through the display's selection both for another program and
// for the editor itself.
TEST_F(X11Test, CopyGoesToTheClipboardSelectionOfTheDisplay)
{
    auto root = attach();
    ASSERT_TRUE(root);
    TestWindow panel("panel");
    ASSERT_TRUE(panel.make(root.get(), CRect(0, 0, kWidth, kHeight)));
    CEdit from, into;
    ASSERT_TRUE(
        from.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, CRect(10, 10, 200, 34), &panel, 1));
    ASSERT_TRUE(
        into.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, CRect(10, 60, 200, 84), &panel, 2));
    from.SetWindowText(u"caf\u00e9 copied");
    settle();
    click(kHostX + 100, kHostY + 22);
    // From 0 to -1 selects the whole text.
    from.SetSel(0, -1);
    const KeyCode control = XKeysymToKeycode(test, XK_Control_L);
    // key() presses and releases its key between these two events, so the letter comes with
    // Control held.
    XTestFakeKeyEvent(test, control, True, CurrentTime);
    key(XK_c);
    XTestFakeKeyEvent(test, control, False, CurrentTime);
    settle();

    // The test's connection reads the CLIPBOARD selection as any other program would.
    const Atom clipboard = XInternAtom(test, "CLIPBOARD", False),
               utf8 = XInternAtom(test, "UTF8_STRING", False),
               property = XInternAtom(test, "TEST_PASTE", False);
    const Window reader = XCreateSimpleWindow(test, DefaultRootWindow(test), 0, 0, 1, 1, 0, 0, 0);
    // Asks the selection's owner to write the text as UTF-8 into a property of the reader window;
    // the answer is a SelectionNotify.
    XConvertSelection(test, clipboard, utf8, property, reader, CurrentTime);
    std::string pasted;
    XEvent event;
    // The owner is the back end in this same thread, so a blocking wait for the event would never
    // end: the back end has to be pumped to answer.
    EXPECT_TRUE(
        pumpUntil([&] { return XCheckTypedWindowEvent(test, reader, SelectionNotify, &event) != 0; }));
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads up to 1024 units of four bytes and deletes the property. For data of format 8, `items`
    // is the number of bytes.
    if (XGetWindowProperty(test, reader, property, 0, 1024, True, AnyPropertyType, &type, &format, &items,
                           &after, &data) == Success &&
        data)
        pasted.assign(reinterpret_cast<char*>(data), items);
    if (data) XFree(data);
    EXPECT_EQ(pasted, "caf\xc3\xa9 copied");

    click(kHostX + 100, kHostY + 72);
    XTestFakeKeyEvent(test, control, True, CurrentTime);
    key(XK_v);
    XTestFakeKeyEvent(test, control, False, CurrentTime);
    settle();
    CString text;
    into.GetWindowText(text);
    EXPECT_EQ(text, CString(u"caf\u00e9 copied"));
    screen.detach(std::move(root));
}

// First checks whose handler gets whose errors, then ends the server under an open editor. The
// back end has to notice the loss, survive another paint and still detach in order.
TEST_F(X11Test, ALostServerEndsTheEditorQuietlyAndOtherConnectionsKeepTheirHandlers)
{
    handlerCalls = 0;
    const uint64_t errors = screen.protocolErrors();
    // The local name hides the function above it: it holds the handler that was installed before,
    // to be put back at the end.
    const XErrorHandler hostHandler = XSetErrorHandler(countingHandler);
    auto root = attach();
    ASSERT_TRUE(root);
    // An error of the host's connection goes to the host's handler, not to ours.
    XMapWindow(test, 0x1234);
    XSync(test, False);
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_EQ(screen.protocolErrors(), errors);
    // One of ours is counted (and written out), and ends nothing.
    XMapWindow(static_cast<Display*>(screen.display()), 0x1234);
    XSync(static_cast<Display*>(screen.display()), False);
    EXPECT_EQ(screen.protocolErrors(), errors + 1);
    EXPECT_EQ(handlerCalls, 1);

    TestWindow panel("panel", nullptr, RGB(10, 10, 10));
    ASSERT_TRUE(panel.make(root.get(), CRect(0, 0, kWidth, kHeight)));
    settle();
    // Closed while the server still runs, since using the connection afterwards would run into
    // Xlib's handling of a lost connection, which by default ends the process. TearDown sees the
    // null and leaves it alone.
    XCloseDisplay(test);
    test = nullptr;
    server.stop();
    screen.pump();
    // Asks for a paint after the server has gone; the pump that follows must cope with having
    // nowhere to draw.
    panel.Invalidate();
    screen.pump();
    EXPECT_TRUE(screen.connectionLost());
    EXPECT_FALSE(screen.isShowing(*root));
    screen.detach(std::move(root));
    EXPECT_FALSE(screen.isOpen());
    // XSetErrorHandler returns the handler it replaces, so one call restores the old one and
    // proves that the test's was still in place.
    EXPECT_EQ(XSetErrorHandler(hostHandler), countingHandler);
}

// Checks that a native window follows its place in the window tree through moving, hiding and
// destroying, and that a window which foreign code makes inside it gets its events through the
// back end's pump.
TEST_F(X11Test, NativeWindowsAreXChildrenOfTheRootPlacedWithTheirWindowsAndModuleWindowsGetTheirEvents)
{
    auto root = attach();
    ASSERT_TRUE(root);
    TestWindow panel("panel");
    ASSERT_TRUE(panel.make(root.get(), CRect(20, 20, 320, 220)));
    CNativeWnd native;
    ASSERT_TRUE(native.Create(WS_VISIBLE, CRect(50, 40, 150, 90), &panel, 1));
    settle();
    const Window id = Window(native.GetNativeId());
    ASSERT_NE(id, 0u);
    // The X window hangs directly below the root's, although its parent in the tree is the panel.
    EXPECT_EQ(childrenOf(test, Window(root->GetNativeId())), std::vector<unsigned long>{id});
    auto placeOf = [&]
    {
        XWindowAttributes a{};
        XGetWindowAttributes(test, id, &a);
        // A window that is mapped below a hidden parent still counts as mapped; only an unmapped
        // one gives false.
        return std::tuple(a.x, a.y, a.width, a.height, a.map_state != IsUnmapped);
    };
    // The panel's (20, 20) and the window's (50, 40) in it add up to (70, 60) in the root.
    EXPECT_EQ(placeOf(), std::tuple(70, 60, 100, 50, true));

    // A module's own window in it, made on the back end's connection: its events are routed to the
    // module through the back end's pump, up to its destruction.
    auto* display = static_cast<Display*>(screen.display());
    ASSERT_TRUE(display);
    const Window module = XCreateSimpleWindow(display, id, 0, 0, 100, 50, 0, 0, 0);
    XSelectInput(display, module, ButtonPressMask | StructureNotifyMask);
    std::vector<std::tuple<int, int, int>> seen; // type, x, y
    // The callback gets the XEvent behind a void pointer. Mapping the module's window also brings
    // a structure event, which the callback leaves out of `seen`.
    screen.route(module,
                 [&](void* e)
                 {
                     const XEvent& event = *static_cast<XEvent*>(e);
                     if (event.type == ButtonPress)
                         seen.emplace_back(ButtonPress, event.xbutton.x, event.xbutton.y);
                     else if (event.type == DestroyNotify)
                         seen.emplace_back(DestroyNotify, 0, 0);
                 });
    XMapWindow(display, module);
    settle();
    // Host, native window and an offset of (12, 9) are added up; the module should see just the
    // offset.
    click(kHostX + 70 + 12, kHostY + 60 + 9);
    // The route is still in place when the window goes, so the DestroyNotify has to be the last
    // thing the module hears.
    XDestroyWindow(display, module);
    settle();
    using Seen = std::vector<std::tuple<int, int, int>>;
    EXPECT_EQ(seen, (Seen{{ButtonPress, 12, 9}, {DestroyNotify, 0, 0}}));

    panel.SetWindowPos(nullptr, 30, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    settle();
    // The panel moved to (30, 10), which takes the X window to (80, 50) at the same size.
    EXPECT_EQ(placeOf(), std::tuple(80, 50, 100, 50, true));
    // Hides the panel, not the native window itself, whose X window must be unmapped with it.
    panel.ShowWindow(SW_HIDE);
    settle();
    EXPECT_FALSE(std::get<4>(placeOf()));
    native.DestroyWindow();
    settle();
    EXPECT_TRUE(childrenOf(test, Window(root->GetNativeId())).empty());
    screen.detach(std::move(root));
}

// Installs the host's two handlers, then checks at several points that the back end neither
// replaced them nor restored an old one over a later change, while its own errors are still
// counted.
TEST_F(X11Test, TheProcesssErrorHandlersStayTheHostsWhileTheEditorShowsAndAfter)
{
    hostCalls = handlerCalls = 0;
    const uint64_t errors = screen.protocolErrors();
    const XErrorHandler before = XSetErrorHandler(hostHandler);
    const XIOErrorHandler beforeIo = XSetIOErrorHandler(hostIoHandler);
    auto root = attach();
    ASSERT_TRUE(root);
    // Nothing of the back end is put in front of the host's handlers.
    EXPECT_EQ(XSetErrorHandler(hostHandler), hostHandler);
    EXPECT_EQ(XSetIOErrorHandler(hostIoHandler), hostIoHandler);
    auto* ours = static_cast<Display*>(screen.display());
    XMapWindow(ours, 0x1234);
    XSync(ours, False);
    EXPECT_EQ(screen.protocolErrors(), errors + 1);
    EXPECT_EQ(hostCalls, 0);
    // Another library's handler installed meanwhile gets neither ours nor keeps us in a chain.
    XSetErrorHandler(countingHandler);
    XMapWindow(ours, 0x1234);
    XSync(ours, False);
    EXPECT_EQ(screen.protocolErrors(), errors + 2);
    screen.detach(std::move(root));
    // An error of the test's connection after the detach must reach the handler installed last,
    // and only that one.
    XMapWindow(test, 0x1234);
    XSync(test, False);
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_EQ(hostCalls, 0);
    // Puts back what was installed before the test and checks the last state in the same calls.
    EXPECT_EQ(XSetErrorHandler(before), countingHandler);
    EXPECT_EQ(XSetIOErrorHandler(beforeIo), hostIoHandler);
}

// Tells two kinds of errors apart: those on a root that the host has destroyed are expected and
// not counted, while a request on an id that was never a window still is.
TEST_F(X11Test, RequestsOnARootWhoseWindowTheHostDestroyedFailWithoutAnErrorLine)
{
    const uint64_t errors = screen.protocolErrors();
    const Window window = XCreateSimpleWindow(test, DefaultRootWindow(test), 0, 0, 640, 480, 0, 0, 0);
    XMapWindow(test, window);
    XSync(test, False);
    std::string error;
    auto root = screen.attach(window, kWidth, kHeight, error);
    ASSERT_TRUE(root) << error;
    TestWindow panel("panel", nullptr, RGB(10, 10, 10));
    ASSERT_TRUE(panel.make(root.get(), CRect(0, 0, kWidth, kHeight)));
    settle();
    // The host destroys its window; before the back end has read that, it still asks for the root.
    XDestroyWindow(test, window);
    XSync(test, False);
    auto* ours = static_cast<Display*>(screen.display());
    const Window rootWindow = Window(root->GetNativeId());
    XMapWindow(ours, rootWindow);
    // Brings back the error of the map request just sent, so the count below is taken after it.
    XSync(ours, False);
    EXPECT_EQ(screen.protocolErrors(), errors);
    // The host closes the editor without an idle call in between.
    screen.detach(std::move(root));
    EXPECT_EQ(screen.protocolErrors(), errors);
    EXPECT_FALSE(screen.isOpen());
    // A fault of ours is still one.
    root = attach();
    ASSERT_TRUE(root);
    XMapWindow(static_cast<Display*>(screen.display()), 0x1234);
    XSync(static_cast<Display*>(screen.display()), False);
    EXPECT_EQ(screen.protocolErrors(), errors + 1);
    screen.detach(std::move(root));
}
