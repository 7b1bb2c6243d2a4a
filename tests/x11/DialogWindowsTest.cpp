// A question of the window layer on a real X server, with no window manager (as the tests' Xvfb has)
// and with one that frames its windows (as desktops have): a window the window manager manages, titled
// with its caption, transient for the host's top-level window (not the frame around it), a dialog by
// its kind, taking the keyboard once it shows and giving it back to the editor when it goes, where
// the layer thinks it is, its caption painted by the layer only where no window manager frames it,
// and closed from the window manager as Cancel.

#include "X11Kit.h"

#include "../windows/WindowKit.h"
#include "platform/win/DialogServices.h"
#include "platform/win/StandardControls.h"

#include <atomic>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

using namespace ks;
using namespace ks::test;

namespace
{
/// A window's _NET_WM_NAME.
std::string dialogWindowsTitle(Display* display, Window w)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, w, XInternAtom(display, "_NET_WM_NAME", False), 0, 256, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &items, &after,
                           &data) == Success &&
        data && format == 8)
        title.assign(reinterpret_cast<const char*>(data), items);
    if (data) XFree(data);
    return title;
}

/// The shown window titled `title` among the root's children and theirs (a frame's); 0 when none.
Window dialogWindowsFind(Display* display, const std::string& title)
{
    XGrabServer(display);
    Window found = 0;
    for (unsigned long top : childrenOf(display, DefaultRootWindow(display)))
    {
        std::vector<unsigned long> candidates{top};
        for (unsigned long inside : childrenOf(display, top))
            candidates.push_back(inside);
        for (unsigned long w : candidates)
        {
            XWindowAttributes a{};
            if (!found && XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable &&
                dialogWindowsTitle(display, w) == title)
                found = w;
        }
    }
    XUngrabServer(display);
    XSync(display, False);
    return found;
}

/// What the user's thread saw of the question.
struct SeenQuestion
{
    bool shown = false;
    bool overrideRedirect = true;
    Window parent = 0;
    Window transientFor = 0;
    bool dialogType = false;
    bool closable = false;
    bool focused = false;
    bool placedAsTheLayerThinks = false;
    COLORREF cornerColour = CLR_INVALID;
    Window box = 0;
    Window frame = 0; ///< the window manager's, while the box showed
};

SeenQuestion dialogWindowsLook(Display* hand)
{
    SeenQuestion seen;
    Window box = 0;
    eventually([&] { return (box = dialogWindowsFind(hand, "Test")) != 0; });
    if (!box) return seen;
    seen.shown = true;
    seen.box = box;
    XWindowAttributes a{};
    XGetWindowAttributes(hand, box, &a);
    seen.overrideRedirect = a.override_redirect;
    Window rootBack = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(hand, box, &rootBack, &seen.parent, &children, &count) && children) XFree(children);
    XGetTransientForHint(hand, box, &seen.transientFor);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(hand, box, XInternAtom(hand, "_NET_WM_WINDOW_TYPE", False), 0, 8, False, XA_ATOM,
                           &type, &format, &items, &after, &data) == Success &&
        data && items >= 1)
        seen.dialogType = reinterpret_cast<unsigned long*>(data)[0] ==
                          XInternAtom(hand, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    if (data) XFree(data);
    Atom* protocols = nullptr;
    int protocolCount = 0;
    if (XGetWMProtocols(hand, box, &protocols, &protocolCount))
    {
        const Atom deleteAtom = XInternAtom(hand, "WM_DELETE_WINDOW", False);
        for (int i = 0; i < protocolCount; ++i)
            seen.closable = seen.closable || protocols[i] == deleteAtom;
        XFree(protocols);
    }
    seen.focused = eventually(
        [&]
        {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(hand, &focus, &revert);
            return focus == box;
        });
    // Where the layer has the box (its popups are placed from it) is where the server has it.
    seen.placedAsTheLayerThinks = eventually(
        [&]
        {
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates(hand, box, DefaultRootWindow(hand), 0, 0, &x, &y, &child);
            GuiContextLock lock;
            const std::vector<win::MessageBoxView> boxes = win::shownMessageBoxes();
            return boxes.size() == 1 && boxes[0].screenRect.TopLeft() == CPoint(x, y);
        });
    // Near the right end of the box's top: the layer's caption bar, or the box's own face.
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(hand, box, DefaultRootWindow(hand), a.width - 10, 5, &x, &y, &child);
    eventually(
        [&]
        {
            XImage* image = XGetImage(hand, DefaultRootWindow(hand), x, y, 1, 1, AllPlanes, ZPixmap);
            if (!image) return false;
            const uint32_t value = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
            XDestroyImage(image);
            seen.cornerColour = RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
            return seen.cornerColour == GetSysColor(COLOR_ACTIVECAPTION) ||
                   seen.cornerColour == GetSysColor(COLOR_BTNFACE);
        });
    return seen;
}
} // namespace

class DialogWindows : public X11Test
{
};

TEST_F(DialogWindows, AQuestionIsAWindowOfTheHostsWindowThatTheWindowManagerClosesAsCancel)
{
    withAndWithoutWindowManager(
        server.display(),
        [&](const TinyWindowManager* manager)
        {
            // The host's own top-level window, which a window manager frames.
            const Window hostWindow =
                XCreateSimpleWindow(test, DefaultRootWindow(test), 60, 40, 500, 400, 0, 0, 0);
            XStoreName(test, hostWindow, "Host");
            XMapWindow(test, hostWindow);
            XSync(test, False);
            ASSERT_TRUE(eventually(
                [&]
                {
                    XWindowAttributes a{};
                    return XGetWindowAttributes(test, hostWindow, &a) && a.map_state == IsViewable &&
                           (!manager || manager->frameOf(hostWindow));
                }));
            std::string error;
            auto root = screen.attach(hostWindow, kWidth, kHeight, error);
            ASSERT_TRUE(root) << error;
            settle();
            const uint64_t errorsBefore = screen.protocolErrors();
            const Window rootWindow = Window(childrenOf(test, hostWindow).at(0));
            win::DialogServices dialogs(u"Test");
            TestWindow panel("panel");
            ASSERT_TRUE(panel.make(root.get(), CRect(0, 0, kWidth, kHeight)));
            CButton ask;
            ASSERT_TRUE(
                ask.Create(u"Ask", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 10, 110, 40), &panel, 5));
            int answer = 0;
            panel.answer = [&](UINT message, WPARAM wParam, LPARAM, LRESULT&)
            {
                if (message != WM_COMMAND || LOWORD(wParam) != 5) return false;
                answer = win::MessageBox(&panel, u"Go on?", u"Test", MB_OKCANCEL);
                return true;
            };
            settle();

            // The user looks at the question from a thread of its own while it waits, then closes it from
            // the window manager (its close button sends WM_DELETE_WINDOW).
            SeenQuestion seen;
            std::thread user(
                [&]
                {
                    Display* hand = XOpenDisplay(server.display().c_str());
                    if (!hand) return;
                    seen = dialogWindowsLook(hand);
                    if (manager) seen.frame = manager->frameOf(seen.box);
                    if (!seen.box)
                    {
                        // Not to be found as a window of its title: the question is ended by its Cancel
                        // button.
                        CPoint cancel(-1, -1);
                        {
                            GuiContextLock lock;
                            for (const auto& shown : win::shownMessageBoxes())
                                for (const auto& b : shown.buttons)
                                    if (b.id == IDCANCEL) cancel = b.screenRect.CenterPoint();
                        }
                        XTestFakeMotionEvent(hand, -1, cancel.x, cancel.y, CurrentTime);
                        XTestFakeButtonEvent(hand, 1, True, CurrentTime);
                        XTestFakeButtonEvent(hand, 1, False, CurrentTime);
                        XSync(hand, False);
                    }
                    else
                    {
                        XEvent e{};
                        e.xclient.type = ClientMessage;
                        e.xclient.window = seen.box;
                        e.xclient.message_type = XInternAtom(hand, "WM_PROTOCOLS", False);
                        e.xclient.format = 32;
                        e.xclient.data.l[0] = long(XInternAtom(hand, "WM_DELETE_WINDOW", False));
                        e.xclient.data.l[1] = CurrentTime;
                        XSendEvent(hand, seen.box, False, NoEventMask, &e);
                        XSync(hand, False);
                    }
                    XCloseDisplay(hand);
                });
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates(test, rootWindow, DefaultRootWindow(test), 60, 25, &x, &y, &child);
            click(x, y); // returns once the question has gone
            gui.reset();
            user.join();
            gui = std::make_unique<GuiContextLock>();

            ASSERT_TRUE(seen.shown);
            EXPECT_FALSE(seen.overrideRedirect);
            if (manager)
            {
                EXPECT_NE(seen.frame, 0u);
                EXPECT_EQ(seen.parent, seen.frame) << "framed";
            }
            else
                EXPECT_EQ(seen.parent, DefaultRootWindow(test));
            EXPECT_EQ(seen.transientFor, hostWindow) << "the host's window, not its frame";
            EXPECT_TRUE(seen.dialogType);
            EXPECT_TRUE(seen.closable);
            EXPECT_TRUE(seen.focused) << "it takes the keyboard once it shows";
            EXPECT_TRUE(seen.placedAsTheLayerThinks);
            EXPECT_EQ(seen.cornerColour, GetSysColor(manager ? COLOR_BTNFACE : COLOR_ACTIVECAPTION))
                << "the layer paints a caption of its own only where no window manager frames the box";
            EXPECT_EQ(answer, IDCANCEL) << "closed from the window manager: cancelled";
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(test, &focus, &revert);
            EXPECT_EQ(focus, rootWindow) << "the keyboard back to the editor";
            EXPECT_EQ(screen.protocolErrors(), errorsBefore);
            screen.detach(std::move(root));
            XDestroyWindow(test, hostWindow);
            XSync(test, False);
        });
}
