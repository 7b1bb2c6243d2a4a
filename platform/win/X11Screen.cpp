// The X11 back end. Every call here runs on the GUI side (the GUI context held), except
// waitForInput, which only polls the connection's socket.

#include "platform/win/X11Screen.h"

#include "platform/afx/MessageService.h"
#include "platform/sys/LibraryStatic.h"
#include "platform/sys/TickThread.h"
#include "platform/win/Internal.h"
#include "platform/win/WindowInternal.h"
#include "platform/win/X11Keys.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <cairo-xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>
#include <vector>

// Xlib's per-display hook for errors, as its header for extensions declares it (that header defines
// min, max and BOOL); the last argument is the error as the server sent it, not used here.
extern "C" Bool (*XESetWireToError(Display*, int,
                                   Bool (*)(Display*, XErrorEvent*, void*)))(Display*, XErrorEvent*, void*);

namespace ks::win
{
namespace
{
class X11Surface;

/// Xlib's error handlers belong to the process (the host's): the library never installs any. The
/// errors of its own connection are taken by the connection's own hooks, before they could reach a
/// process-wide handler.
X11Screen::Internal* ours = nullptr;
using WireError = Bool (*)(Display*, XErrorEvent*, void*);
constexpr int kErrorCodes = 256;
constexpr size_t kMaxPendingErrors = 256;
} // namespace

struct X11Screen::Internal
{
    X11Screen* owner = nullptr;
    Display* display = nullptr;
    int fd = -1;
    std::atomic<bool> lost{false};
    std::atomic<int> pollFd{-1};
    std::atomic<uint64_t> errors{0};
    /// While set, a protocol error is expected (a check) and only recorded.
    bool quiet = false;
    int lastError = 0;
    /// A protocol error of the connection as Xlib reported it, written out (or not) once the events
    /// that came before it have been seen.
    struct PendingError
    {
        unsigned long serial;
        int code, request, minor;
        unsigned long resource;
    };
    std::vector<PendingError> pendingErrors;
    uint64_t droppedErrors = 0;
    /// The hooks the connection had before ours, by error code (Xlib's own converters).
    WireError replacedHooks[kErrorCodes] = {};
    /// The roots' X windows; those someone else destroyed (the host, with its window) with the
    /// serial of the last request made before: requests on them after it fail, as expected.
    std::set<Window> rootWindows;
    std::map<Window, unsigned long> lostRoots;
    Window helper = 0;
    XIM inputMethod = nullptr;
    Atom wmDelete = 0, wmProtocols = 0, clipboard = 0, utf8 = 0, targets = 0, property = 0;
    Atom wmTakeFocus = 0, wmState = 0, netWmName = 0, netWmIconName = 0, netWmWindowType = 0,
         netWmWindowTypeDialog = 0, netSupportingWmCheck = 0, wmSelection = 0;
    std::map<Window, X11Surface*> surfaces;
    struct Route
    {
        std::function<void(void*)> handler;
        std::shared_ptr<ks::UserGesture> gesture; ///< of the editor the window is in; null for none
    };
    std::map<Window, Route> routes;
    std::set<const RootWindow*> closedRoots;
    std::map<UINT, Cursor> cursors;
    /// The keys pressed here whose release has not come (key codes), with the virtual key of each.
    std::map<unsigned, UINT> keysDown;
    /// How long the server waits before it repeats a key held down.
    int repeatDelay = ks::UserGesture::kRepeatDelayMilliseconds;
    int roots = 0;
    int tickId = 0;
    CString ownClipboard;
    bool ownsClipboard = false;

    bool alive() const { return display && !lost; }
    /// alive(), after looking whether the server closed the connection: a closed connection is
    /// marked lost before Xlib reads its end, which would call the process's I/O error handler.
    bool checkConnection();
    /// Whether `surface` still stands for the X window `window` (a handler may have destroyed it).
    bool holds(Window window, const X11Surface& surface) const
    {
        const auto found = surfaces.find(window);
        return alive() && found != surfaces.end() && found->second == &surface;
    }
    void open(std::string& error);
    void close();
    /// Writes out the pending errors that are faults and counts them; those of requests on a root
    /// whose window someone else destroyed are dropped.
    void settleErrors();
    bool expectedError(const PendingError& e) const;
    void processEvents();
    void handle(XEvent& event);
    void refreshRootPlaces();

    // For dialogs, which the window manager manages.
    /// Whether a window manager runs on the screen (it frames the windows it manages).
    bool windowManagerRuns();
    /// The top-level window `window` is in, as a window manager sees it: the nearest one from
    /// `window` up that it manages (it has WM_STATE), else the one right under the screen's root.
    Window managedTopLevelOf(Window window);
    /// A window's title (_NET_WM_NAME, else WM_NAME); empty when it has none.
    CString titleOf(Window window);
    /// WM_NAME, WM_ICON_NAME, _NET_WM_NAME and _NET_WM_ICON_NAME of `window`.
    void setTitleProperties(Window window, const CString& title);
};

namespace
{
/// Requests whose protocol errors are expected (checks of windows that may be gone, or not ours):
/// while it lives an error is only recorded. What was sent before it is settled first, and what it
/// sent before it ends.
class ExpectedErrors
{
public:
    explicit ExpectedErrors(X11Screen::Internal& in) : in_(in)
    {
        XSync(in_.display, False);
        in_.quiet = true;
        in_.lastError = 0;
    }
    ~ExpectedErrors()
    {
        XSync(in_.display, False);
        in_.quiet = false;
    }
    ExpectedErrors(const ExpectedErrors&) = delete;
    ExpectedErrors& operator=(const ExpectedErrors&) = delete;

    /// Whether a request answered so far failed (a request with a reply is answered once it returns).
    bool failed() const { return in_.lastError != 0; }
    /// Whether any request sent so far failed, once the server has answered them all.
    bool failedOnceSettled()
    {
        XSync(in_.display, False);
        return failed();
    }

private:
    X11Screen::Internal& in_;
};

/// The connection's hook for every error code: Xlib calls it with the connection locked, so it only
/// records, and tells Xlib the error was taken (no process-wide handler sees it).
Bool onWireError(Display* display, XErrorEvent* event, void* wire)
{
    X11Screen::Internal* in = ours;
    if (!in || display != in->display) return True;
    const int code = event->error_code;
    if (const WireError replaced = in->replacedHooks[code & (kErrorCodes - 1)];
        replaced && !replaced(display, event, wire))
        return False;
    in->lastError = code;
    if (in->quiet) return False;
    if (in->pendingErrors.size() >= kMaxPendingErrors)
    {
        ++in->droppedErrors;
        return False;
    }
    in->pendingErrors.push_back(
        {event->serial, code, int(event->request_code), int(event->minor_code), event->resourceid});
    return False;
}

void reportLost(X11Screen::Internal& in)
{
    if (!in.lost.exchange(true)) ks::printMessage("X11: the connection to the X server was lost");
}

/// Called by Xlib for the connection in place of ending the process (when the process's I/O error
/// handler returns): the connection is marked lost, and every later call on it returns at once.
void onIoErrorExit(Display*, void*)
{
    if (ours) reportLost(*ours);
}

/// Notes the roots whose window was destroyed, from the events still queued (it takes none).
Bool noteLostRoot(Display*, XEvent* event, XPointer data)
{
    auto& in = *reinterpret_cast<X11Screen::Internal*>(data);
    if (event->type == DestroyNotify && in.rootWindows.count(event->xdestroywindow.window))
        in.lostRoots.emplace(event->xdestroywindow.window, event->xany.serial);
    return False;
}

unsigned cursorShape(UINT id)
{
    switch (id)
    {
    case IDC_IBEAM:
        return XC_xterm;
    case IDC_WAIT:
        return XC_watch;
    case IDC_CROSS:
        return XC_crosshair;
    case IDC_SIZEWE:
        return XC_sb_h_double_arrow;
    case IDC_SIZENS:
        return XC_sb_v_double_arrow;
    case IDC_SIZEALL:
        return XC_fleur;
    case IDC_NO:
        return XC_X_cursor;
    case IDC_HAND:
        return XC_hand2;
    default:
        return XC_left_ptr;
    }
}

UINT modifiersOf(unsigned state)
{
    return ((state & ShiftMask) ? kShift : 0) | ((state & ControlMask) ? kControl : 0) |
           ((state & Mod1Mask) ? kAlt : 0);
}

constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            KeyPressMask | KeyReleaseMask | FocusChangeMask | EnterWindowMask |
                            LeaveWindowMask | StructureNotifyMask;

/// One X window showing a top-level window of the layer: an editor root, a popup or a dialog.
class X11Surface : public Surface
{
public:
    enum Kind
    {
        Root,
        Popup,
    };
    X11Surface(X11Screen::Internal& x, Kind kind) : x_(x), kind_(kind) {}
    ~X11Surface() override
    {
        // With the connection lost, cairo would talk to the server again: its surface is left.
        const bool connected = x_.checkConnection();
        if (xSurface_ && connected) cairo_surface_destroy(xSurface_);
        if (!window_) return;
        x_.surfaces.erase(window_);
        if (!connected)
        {
            forgetRoot();
            return;
        }
        if (context_) XDestroyIC(context_);
        if (grabbing_) XUngrabPointer(x_.display, CurrentTime);
        if (mapped_) handBackFocus();
        if (!gone_) XDestroyWindow(x_.display, window_);
        if (kind_ == Root)
        {
            // The errors of what was asked for the root so far come now, while it is still known
            // whether the host destroyed its window first.
            XSync(x_.display, False);
            x_.settleErrors();
            x_.rootWindows.erase(window_);
            x_.lostRoots.erase(window_);
        }
        else
            XFlush(x_.display);
        forgetRoot();
    }

    /// Makes the root's window inside `parent`; false when it cannot.
    bool makeRoot(Window parent, const XWindowAttributes& parentAttributes, int width, int height,
                  bool topLevel)
    {
        XSetWindowAttributes a{};
        a.event_mask = kEventMask;
        a.background_pixel = WhitePixel(x_.display, DefaultScreen(x_.display));
        a.border_pixel = 0;
        a.colormap = parentAttributes.colormap;
        visual_ = parentAttributes.visual;
        window_ = XCreateWindow(x_.display, parent, 0, 0, unsigned(width), unsigned(height), 0,
                                parentAttributes.depth, InputOutput, visual_,
                                CWEventMask | CWBackPixel | CWBorderPixel | CWColormap, &a);
        if (!window_) return false;
        topLevel_ = topLevel;
        x_.rootWindows.insert(window_);
        finishWindow();
        XMapWindow(x_.display, window_);
        size_ = CSize(width, height);
        return true;
    }

    void present(const CBitmap& pixels, const CRect& area) override
    {
        if (!x_.alive() || !window_ || pixels.IsNull() || gone_) return;
        if (!xSurface_)
            xSurface_ = cairo_xlib_surface_create(x_.display, window_, visual_, size_.cx, size_.cy);
        cairo_t* cr = cairo_create(xSurface_);
        cairo_rectangle(cr, area.left, area.top, area.Width(), area.Height());
        cairo_clip(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, pixels.data()->surface, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(xSurface_);
        XFlush(x_.display);
    }

    void place(const CRect& rect, bool visible) override
    {
        if (!x_.alive() || gone_) return;
        if (!window_ && !makePopup(rect)) return;
        const CSize size(std::max(1, rect.Width()), std::max(1, rect.Height()));
        if (kind_ == Popup && (!managed_ || rect.TopLeft() != position_))
            XMoveResizeWindow(x_.display, window_, rect.left, rect.top, unsigned(size.cx), unsigned(size.cy));
        else if (size != size_)
            XResizeWindow(x_.display, window_, unsigned(size.cx), unsigned(size.cy));
        position_ = rect.TopLeft();
        if (size != size_)
        {
            size_ = size;
            if (xSurface_) cairo_xlib_surface_set_size(xSurface_, size.cx, size.cy);
            if (managed_) setNormalHints(rect);
        }
        if (visible != mapped_)
        {
            mapped_ = visible;
            if (visible)
            {
                if (managed_)
                {
                    setNormalHints(rect);
                    focusPending_ = true;
                }
                XMapRaised(x_.display, window_);
            }
            else
            {
                handBackFocus();
                XUnmapWindow(x_.display, window_);
            }
        }
        XFlush(x_.display);
    }

    void setTitle(const CString& caption) override
    {
        if (!managed_ || !window_ || !x_.alive() || gone_) return;
        // A dialog without a caption of its own (the about box) is named after the window it belongs with.
        const CString title = caption.IsEmpty() && transientFor_ ? x_.titleOf(transientFor_) : caption;
        x_.setTitleProperties(window_, title);
    }

    bool framedOutside() const override { return framed_; }

    void setCursor(HCURSOR cursor) override
    {
        if (!x_.alive() || !window_) return;
        const UINT id = GetCursorId(cursor);
        Cursor& shape = x_.cursors[id];
        if (!shape) shape = XCreateFontCursor(x_.display, cursorShape(id));
        XDefineCursor(x_.display, window_, shape);
    }

    void grabPointer(bool on) override
    {
        if (!x_.alive() || !window_) return;
        grabbing_ = on;
        if (on)
        {
            // A popup just mapped may not be viewable yet: try again briefly.
            for (int tries = 0; tries < 20; ++tries)
            {
                XSync(x_.display, False);
                const int result = XGrabPointer(x_.display, window_, False,
                                                ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                                    EnterWindowMask | LeaveWindowMask,
                                                GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
                if (result == GrabSuccess || x_.lost) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        else
            XUngrabPointer(x_.display, CurrentTime);
        XFlush(x_.display);
    }

    uintptr_t nativeId() const override { return window_; }

    uintptr_t createNativeChild(const CRect& rect, bool visible) override
    {
        if (!x_.alive() || !window_) return 0;
        const Window child =
            XCreateSimpleWindow(x_.display, window_, rect.left, rect.top, unsigned(std::max(1, rect.Width())),
                                unsigned(std::max(1, rect.Height())), 0, 0, 0);
        if (visible) XMapWindow(x_.display, child);
        XFlush(x_.display);
        return child;
    }

    void placeNativeChild(uintptr_t id, const CRect& rect, bool visible) override
    {
        if (!x_.alive() || !id) return;
        XMoveResizeWindow(x_.display, Window(id), rect.left, rect.top, unsigned(std::max(1, rect.Width())),
                          unsigned(std::max(1, rect.Height())));
        visible ? XMapRaised(x_.display, Window(id)) : XUnmapWindow(x_.display, Window(id));
        XFlush(x_.display);
    }

    void destroyNativeChild(uintptr_t id) override
    {
        if (!x_.alive() || !id || gone_) return;
        XDestroyWindow(x_.display, Window(id));
        XFlush(x_.display);
    }

    Window xWindow() const { return window_; }
    Kind kind() const { return kind_; }
    bool managed() const { return managed_; }

    /// The window manager placed the dialog (or the user moved it): the layer learns its place.
    void movedTo(CPoint screenTopLeft)
    {
        position_ = screenTopLeft;
        if (window()) deliverMoved(window(), screenTopLeft);
    }
    /// A dialog takes the keyboard once it shows (with a window manager it is shown once framed,
    /// which may come after it was mapped); `time` of the window manager's WM_TAKE_FOCUS, if any.
    void takeFocusWhenShown(Time time = CurrentTime, bool asked = false)
    {
        if (!managed_ || gone_ || !mapped_ || !(focusPending_ || asked) || !x_.alive()) return;
        ExpectedErrors expected(x_);
        XWindowAttributes a{};
        if (XGetWindowAttributes(x_.display, window_, &a) && a.map_state == IsViewable)
        {
            XSetInputFocus(x_.display, window_, RevertToParent, time);
            if (!expected.failedOnceSettled()) focusPending_ = false;
        }
    }
    bool topLevel() const { return topLevel_; }
    XIC inputContext() const { return context_; }
    /// The X window went away (the host destroyed its parent): nothing more is drawn in it.
    void markGone() { gone_ = true; }
    bool gone() const { return gone_; }

private:
    /// A popup's window: override-redirect (menus, lists, tips) or, for a window with a caption, a
    /// top-level window the window manager manages (dialogs, questions, the file chooser).
    bool makePopup(const CRect& rect)
    {
        const WindowData* d = Layer::dataOf(window());
        if (!d) return false;
        const int screen = DefaultScreen(x_.display);
        managed_ = (d->style & WS_CAPTION) == WS_CAPTION;
        XSetWindowAttributes a{};
        a.event_mask = kEventMask;
        a.override_redirect = managed_ ? False : True;
        a.save_under = managed_ ? False : True;
        a.background_pixel = WhitePixel(x_.display, screen);
        visual_ = DefaultVisual(x_.display, screen);
        window_ = XCreateWindow(x_.display, RootWindow(x_.display, screen), rect.left, rect.top,
                                unsigned(std::max(1, rect.Width())), unsigned(std::max(1, rect.Height())), 0,
                                CopyFromParent, InputOutput, CopyFromParent,
                                CWEventMask | CWOverrideRedirect | CWSaveUnder | CWBackPixel, &a);
        if (!window_) return false;
        size_ = CSize(std::max(1, rect.Width()), std::max(1, rect.Height()));
        position_ = rect.TopLeft();
        if (managed_) manage(*d);
        finishWindow();
        return true;
    }

    /// What the window manager reads of a dialog: its title, the host's window it belongs with (so
    /// it stays over it and goes with it), its kind, that it takes the keyboard, and that its close
    /// button is a request (WM_DELETE_WINDOW, answered as Cancel).
    void manage(const WindowData& d)
    {
        Display* display = x_.display;
        const WindowData* ownerTop = topLevelOf(d.owner);
        ownerWindow_ = ownerTop && ownerTop->top && ownerTop->top->surface
                           ? Window(ownerTop->top->surface->nativeId())
                           : 0;
        transientFor_ = ownerWindow_ ? x_.managedTopLevelOf(ownerWindow_) : 0;
        framed_ = x_.windowManagerRuns();
        Atom protocols[] = {x_.wmDelete, x_.wmTakeFocus};
        XSetWMProtocols(display, window_, protocols, 2);
        if (transientFor_) XSetTransientForHint(display, window_, transientFor_);
        XWMHints hints{};
        hints.flags = InputHint | StateHint | (transientFor_ ? WindowGroupHint : 0);
        hints.input = True;
        hints.initial_state = NormalState;
        hints.window_group = transientFor_;
        XSetWMHints(display, window_, &hints);
        char name[] = "kestrune", className[] = "Kestrune";
        XClassHint classHint{name, className};
        XSetClassHint(display, window_, &classHint);
        XChangeProperty(display, window_, x_.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&x_.netWmWindowTypeDialog), 1);
        setTitle(d.text);
    }

    /// The size and place the window manager is asked to keep: the layer's, fixed (a dialog is laid
    /// out for one size), the place meaning this window's own corner, not its frame's.
    void setNormalHints(const CRect& rect)
    {
        XSizeHints hints{};
        hints.flags = PPosition | PSize | PMinSize | PMaxSize | PWinGravity;
        hints.x = rect.left, hints.y = rect.top;
        hints.width = hints.min_width = hints.max_width = std::max(1, rect.Width());
        hints.height = hints.min_height = hints.max_height = std::max(1, rect.Height());
        hints.win_gravity = StaticGravity;
        XSetWMNormalHints(x_.display, window_, &hints);
    }

    void finishWindow()
    {
        x_.surfaces[window_] = this;
        if (x_.inputMethod)
            context_ = XCreateIC(x_.inputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                                 XNClientWindow, window_, XNFocusWindow, window_, nullptr);
        if (Cursor& arrow = x_.cursors[IDC_ARROW];
            arrow || (arrow = XCreateFontCursor(x_.display, XC_left_ptr)))
            XDefineCursor(x_.display, window_, arrow);
    }

    /// A dialog that goes while it has the keyboard gives it back to the window it belongs with (the
    /// editor's root, or the dialog that opened it), as the layer gives back its focus.
    void handBackFocus()
    {
        if (!managed_ || !ownerWindow_ || gone_ || !x_.alive()) return;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(x_.display, &focus, &revert);
        if (focus != window_) return;
        const ExpectedErrors expected(x_);
        XSetInputFocus(x_.display, ownerWindow_, RevertToParent, CurrentTime);
    }

    /// The connection closes with the last root, however the root went.
    void forgetRoot()
    {
        if (kind_ == Root && --x_.roots <= 0) x_.close();
    }

    X11Screen::Internal& x_;
    Kind kind_;
    Window window_ = 0;
    Visual* visual_ = nullptr;
    XIC context_ = nullptr;
    cairo_surface_t* xSurface_ = nullptr;
    CSize size_;
    bool mapped_ = false;
    bool managed_ = false;
    /// A dialog's: the X window of the top-level it belongs to (a root or a dialog), the host's
    /// window the window manager keeps it with, whether a window manager frames it, and whether
    /// it is still to take the keyboard.
    Window ownerWindow_ = 0;
    Window transientFor_ = 0;
    bool framed_ = false;
    bool focusPending_ = false;
    /// Where the X window is, as far as the layer told it or the server reported.
    CPoint position_;
    bool topLevel_ = false;
    bool grabbing_ = false;
    bool gone_ = false;
};

/// Where keys go: the top-level window of the layer's focus, else the surface's own.
HWND keyTarget(X11Surface& surface)
{
    if (CWnd* focus = GetFocus()) return focus->GetTopLevelParent();
    return surface.window();
}

/// The characters a key press types, as UTF-8: through the input method where there is one.
std::string typedText(X11Surface& surface, XKeyEvent& event)
{
    char text[64] = {};
    KeySym symbol = 0;
    int length = 0;
    if (XIC context = surface.inputContext())
    {
        Status status = 0;
        length = Xutf8LookupString(context, &event, text, sizeof text - 1, &symbol, &status);
        if (status != XLookupChars && status != XLookupBoth) length = 0;
        return std::string(text, size_t(std::max(0, length)));
    }
    length = XLookupString(&event, text, sizeof text - 1, &symbol, nullptr);
    // XLookupString answers Latin-1; anything else comes from the symbol.
    std::u16string units;
    char32_t c = length == 1 ? char32_t(uint8_t(text[0])) : characterOfSymbol(symbol);
    if (c >= 0x10000)
    {
        c -= 0x10000;
        units = {char16_t(0xD800 + (c >> 10)), char16_t(0xDC00 + (c & 0x3FF))};
    }
    else if (c)
        units.push_back(char16_t(c));
    return CString(units).ToUtf8();
}
} // namespace

void X11Screen::Internal::open(std::string& error)
{
    const char* name = std::getenv("DISPLAY");
    display = XOpenDisplay(nullptr);
    if (!display)
    {
        error = std::string("cannot open the X display \"") + (name ? name : "") + "\"";
        return;
    }
    lost = false;
    fd = ConnectionNumber(display);
    pollFd = fd;
    ours = this;
    pendingErrors.clear();
    droppedErrors = 0;
    lostRoots.clear();
    rootWindows.clear();
    // The connection's errors come to its own hooks, a lost server to its own exit handler: the
    // process's handlers stay the host's.
    XSetIOErrorExitHandler(display, onIoErrorExit, nullptr);
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    unsigned delay = 0, interval = 0;
    repeatDelay =
        XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delay, &interval) && delay > 0 && delay < 10000
            ? int(delay)
            : ks::UserGesture::kRepeatDelayMilliseconds;
    for (int code = 1; code < kErrorCodes; ++code)
    {
        const WireError replaced = XESetWireToError(display, code, onWireError);
        replacedHooks[code] = replaced == onWireError ? nullptr : replaced;
    }
    wmDelete = XInternAtom(display, "WM_DELETE_WINDOW", False);
    wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    clipboard = XInternAtom(display, "CLIPBOARD", False);
    utf8 = XInternAtom(display, "UTF8_STRING", False);
    targets = XInternAtom(display, "TARGETS", False);
    property = XInternAtom(display, "KS_SELECTION", False);
    wmTakeFocus = XInternAtom(display, "WM_TAKE_FOCUS", False);
    wmState = XInternAtom(display, "WM_STATE", False);
    netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    netWmIconName = XInternAtom(display, "_NET_WM_ICON_NAME", False);
    netWmWindowType = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    netWmWindowTypeDialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    netSupportingWmCheck = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const std::string selection = "WM_S" + std::to_string(DefaultScreen(display));
    wmSelection = XInternAtom(display, selection.c_str(), False);
    helper = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display, helper, PropertyChangeMask);
    inputMethod = XOpenIM(display, nullptr, nullptr, nullptr);
    tickId = TickThread::instance().add([this] { owner->pump(); });
}

void X11Screen::Internal::close()
{
    roots = 0;
    closedRoots.clear();
    if (!display) return;
    TickThread::instance().remove(tickId);
    tickId = 0;
    checkConnection();
    for (auto& [id, shape] : cursors)
        if (shape && alive()) XFreeCursor(display, shape);
    cursors.clear();
    if (alive())
    {
        if (inputMethod) XCloseIM(inputMethod);
        XDestroyWindow(display, helper);
        XSync(display, False);
        settleErrors();
        XCloseDisplay(display);
    }
    // A lost connection's memory is left: closing it would talk to the server again.
    inputMethod = nullptr;
    display = nullptr;
    pollFd = -1;
    settleErrors();
    rootWindows.clear();
    lostRoots.clear();
    ours = nullptr;
    surfaces.clear();
    routes.clear();
    keysDown.clear();
    ownsClipboard = false;
}

void X11Screen::Internal::refreshRootPlaces()
{
    if (!alive()) return;
    for (const auto& [id, surface] : surfaces)
    {
        if (surface->kind() != X11Surface::Root || surface->gone() || !surface->window()) continue;
        int x = 0, y = 0;
        Window child = 0;
        quiet = true;
        if (XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &x, &y, &child))
            deliverMoved(surface->window(), CPoint(x, y));
        quiet = false;
    }
}

namespace
{
/// The first 32-bit item of a window's property of `type`; 0 when it has none. Errors are the caller's.
unsigned long propertyValue(Display* display, Window window, Atom property, Atom type)
{
    Atom actual = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long value = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actual, &format, &items, &after,
                           &data) == Success &&
        data && format == 32 && items == 1)
        value = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return value;
}

/// Text of an X STRING (Latin-1).
CString latin1Text(std::string_view bytes)
{
    std::u16string units;
    for (char byte : bytes)
        units.push_back(char16_t(uint8_t(byte)));
    return CString(units);
}

bool hasProperty(Display* display, Window window, Atom property)
{
    Atom actual = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &actual,
                                          &format, &items, &after, &data) == Success &&
                       actual != None;
    if (data) XFree(data);
    return found;
}
} // namespace

bool X11Screen::Internal::windowManagerRuns()
{
    if (!alive()) return false;
    if (XGetSelectionOwner(display, wmSelection) != None) return true;
    // A window manager of the desktop standards names a window of its own on the root, which names
    // itself too (a window left by one that ended names nothing).
    const Window root = DefaultRootWindow(display);
    const ExpectedErrors expected(*this);
    const Window check = Window(propertyValue(display, root, netSupportingWmCheck, XA_WINDOW));
    return check && Window(propertyValue(display, check, netSupportingWmCheck, XA_WINDOW)) == check;
}

Window X11Screen::Internal::managedTopLevelOf(Window window)
{
    if (!alive() || !window) return 0;
    const Window root = DefaultRootWindow(display);
    const ExpectedErrors expected(*this);
    Window under = 0;
    for (Window at = window; at && at != root && !expected.failed();)
    {
        under = at;
        if (hasProperty(display, at, wmState)) break;
        Window rootBack = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, at, &rootBack, &parent, &children, &count)) break;
        if (children) XFree(children);
        at = parent;
    }
    return under;
}

CString X11Screen::Internal::titleOf(Window window)
{
    if (!alive() || !window) return CString();
    const ExpectedErrors expected(*this);
    CString title;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &items, &after,
                           &data) == Success &&
        data && format == 8 && type == utf8)
        title = CString::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), items));
    if (data) XFree(data);
    data = nullptr;
    if (title.IsEmpty() &&
        XGetWindowProperty(display, window, XA_WM_NAME, 0, 1024, False, AnyPropertyType, &type, &format,
                           &items, &after, &data) == Success &&
        data && format == 8)
    {
        const std::string_view bytes(reinterpret_cast<const char*>(data), items);
        if (type == XA_STRING)
            title = latin1Text(bytes);
        else if (type == utf8)
            title = CString::FromUtf8(bytes);
    }
    if (data) XFree(data);
    return title;
}

void X11Screen::Internal::setTitleProperties(Window window, const CString& title)
{
    if (!alive() || !window) return;
    const std::string text = title.ToUtf8();
    const auto* utf8Bytes = reinterpret_cast<const unsigned char*>(text.data());
    // WM_NAME as Latin-1 where the title is, else as UTF-8 (which window managers read); the process's
    // locale, the host's, plays no part.
    std::string latin1;
    bool isLatin1 = true;
    for (char16_t unit : title.str())
    {
        if (unit > 0xFF)
        {
            isLatin1 = false;
            break;
        }
        latin1.push_back(char(uint8_t(unit)));
    }
    for (Atom name : {Atom(XA_WM_NAME), Atom(XA_WM_ICON_NAME)})
        if (isLatin1)
            XChangeProperty(display, window, name, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(latin1.data()), int(latin1.size()));
        else
            XChangeProperty(display, window, name, utf8, 8, PropModeReplace, utf8Bytes, int(text.size()));
    for (Atom name : {netWmName, netWmIconName})
        XChangeProperty(display, window, name, utf8, 8, PropModeReplace, utf8Bytes, int(text.size()));
}

bool X11Screen::Internal::checkConnection()
{
    if (!alive()) return false;
    pollfd p{fd, POLLRDHUP, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) reportLost(*this);
    return alive();
}

void X11Screen::Internal::processEvents()
{
    checkConnection();
    while (alive() && XPending(display) > 0)
    {
        XEvent event;
        XNextEvent(display, &event);
        if (XFilterEvent(&event, None)) continue;
        handle(event);
    }
    settleErrors();
}

bool X11Screen::Internal::expectedError(const PendingError& e) const
{
    // What a request on a window that is no longer there fails with: the window, a drawable of it,
    // what was made on it (a pixmap, a graphics context, a picture of an extension).
    const bool drawableGone = e.code == BadWindow || e.code == BadDrawable || e.code == BadPixmap ||
                              e.code == BadGC || e.code == BadMatch || e.code >= FirstExtensionError;
    if (!drawableGone) return false;
    for (const auto& [window, serial] : lostRoots)
        if (e.serial > serial) return true;
    return false;
}

void X11Screen::Internal::settleErrors()
{
    // A root's DestroyNotify comes before the errors of the requests made on it after: those
    // still queued are noted first.
    if (!pendingErrors.empty() && checkConnection())
    {
        XEvent none;
        XCheckIfEvent(display, &none, noteLostRoot, reinterpret_cast<XPointer>(this));
    }
    const std::vector<PendingError> pending = std::move(pendingErrors);
    pendingErrors.clear();
    for (const PendingError& e : pending)
    {
        if (expectedError(e)) continue;
        ++errors;
        char text[256] = {};
        if (display) XGetErrorText(display, e.code, text, sizeof text);
        if (!text[0]) std::snprintf(text, sizeof text, "error %d", e.code);
        char line[400] = {};
        std::snprintf(line, sizeof line, "X11: %s (request %d.%d, resource 0x%lx)", text, e.request, e.minor,
                      e.resource);
        ks::printMessage(line);
    }
    if (droppedErrors)
    {
        errors += droppedErrors;
        ks::printMessage("X11: " + std::to_string(droppedErrors) + " more protocol errors");
        droppedErrors = 0;
    }
}

void X11Screen::Internal::handle(XEvent& event)
{
    if (event.type == SelectionRequest)
    {
        XSelectionRequestEvent& r = event.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = r.requestor;
        reply.selection = r.selection;
        reply.target = r.target;
        reply.time = r.time;
        reply.property = None;
        const Atom property = r.property ? r.property : r.target;
        if (ownsClipboard && r.target == targets)
        {
            const Atom offered[] = {targets, utf8, XA_STRING};
            XChangeProperty(display, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 3);
            reply.property = property;
        }
        else if (ownsClipboard && (r.target == utf8 || r.target == XA_STRING))
        {
            const std::string text = ownClipboard.ToUtf8();
            XChangeProperty(display, r.requestor, property, r.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
            reply.property = property;
        }
        XSendEvent(display, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        return;
    }
    if (event.type == SelectionClear)
    {
        ownsClipboard = false;
        return;
    }
    if (event.type == MappingNotify)
    {
        // The keyboard's layout changed: key symbols are read afresh.
        XRefreshKeyboardMapping(&event.xmapping);
        return;
    }
    if (const auto routed = routes.find(event.xany.window); routed != routes.end())
    {
        // The handler may end its route (or another) while it runs.
        const Route route = routed->second;
        const Window window = event.xany.window;
        const ks::UserGesture::Acting acting(route.gesture);
        const bool button = (event.type == ButtonPress || event.type == ButtonRelease) &&
                            event.xbutton.button >= 1 && event.xbutton.button <= 3;
        if (route.gesture && button && event.type == ButtonPress)
            route.gesture->press(int(event.xbutton.button));
        if (route.gesture && button && event.type == ButtonRelease)
            route.gesture->release(int(event.xbutton.button));
        route.handler(&event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == window) routes.erase(window);
        return;
    }
    const auto found = surfaces.find(event.xany.window);
    if (found == surfaces.end())
    {
        // The host's windows the roots sit in moved: the roots moved on the screen with them.
        if (event.type == ConfigureNotify) refreshRootPlaces();
        return;
    }
    X11Surface& surface = *found->second;
    const Window window = event.xany.window;
    const HWND top = surface.window();
    if (!top) return;
    // The root's place on the screen, from the pointer's two positions.
    auto pointerEvent = [&](PointerEvent::Kind kind, int x, int y, int xRoot, int yRoot, unsigned state)
    {
        if (surface.kind() == X11Surface::Root)
            deliverMoved(top, CPoint(xRoot - x, yRoot - y));
        else if (surface.managed())
            surface.movedTo(CPoint(xRoot - x, yRoot - y));
        PointerEvent p;
        p.kind = kind;
        p.point = CPoint(x, y);
        p.modifiers = modifiersOf(state);
        return p;
    };
    switch (event.type)
    {
    case Expose:
    {
        const XExposeEvent& e = event.xexpose;
        // A dialog framed by a window manager shows once it is exposed.
        surface.takeFocusWhenShown();
        if (!holds(window, surface)) break;
        deliverExpose(top, CRect(e.x, e.y, e.x + e.width, e.y + e.height));
        break;
    }
    case ButtonPress:
    case ButtonRelease:
    {
        const XButtonEvent& b = event.xbutton;
        const bool press = event.type == ButtonPress;
        // Only the buttons that press take the keyboard focus, as on a desktop: the wheel leaves it where it
        // is (a dialog's, a box being typed in in another editor, the host's window).
        if (press && b.button >= 1 && b.button <= 3 &&
            (surface.kind() == X11Surface::Root || surface.managed()))
            XSetInputFocus(display, surface.xWindow(), RevertToParent, b.time);
        if (b.button >= 4 && b.button <= 7)
        {
            // 4 and 5 turn the wheel up and down, 6 and 7 the sideways wheel left and right.
            if (!press) break;
            PointerEvent p = pointerEvent(b.button <= 5 ? PointerEvent::Wheel : PointerEvent::SidewaysWheel,
                                          b.x, b.y, b.x_root, b.y_root, b.state);
            p.wheelDelta = b.button == 4 || b.button == 7 ? WHEEL_DELTA : -WHEEL_DELTA;
            // A run of notches rests by the server's times of the notches, not by when they are read.
            p.time = uint32_t(b.time);
            deliverPointer(top, p);
            break;
        }
        if (b.button > 3) break; // extra buttons have no message here
        PointerEvent p = pointerEvent(press ? PointerEvent::Press : PointerEvent::Release, b.x, b.y, b.x_root,
                                      b.y_root, b.state);
        p.button = b.button == 1 ? 0 : b.button == 3 ? 1 : 2;
        // Double clicks are measured on the server's times of the presses, not on when they are read.
        if (press) p.time = uint32_t(b.time);
        deliverPointer(top, p);
        break;
    }
    case MotionNotify:
    {
        const XMotionEvent& m = event.xmotion;
        deliverPointer(top, pointerEvent(PointerEvent::Move, m.x, m.y, m.x_root, m.y_root, m.state));
        break;
    }
    case EnterNotify:
    case LeaveNotify:
    {
        const XCrossingEvent& c = event.xcrossing;
        // A grab took the pointer from the window (another window's, or the end of this one's while the
        // window goes): a button held here is let go there.
        if (event.type == LeaveNotify && (c.mode == NotifyGrab || c.mode == NotifyUngrab))
        {
            PointerEvent lost;
            lost.kind = PointerEvent::Lost;
            deliverPointer(top, lost);
            break;
        }
        if (c.mode != NotifyNormal || c.detail == NotifyInferior) break;
        deliverPointer(top, pointerEvent(event.type == EnterNotify ? PointerEvent::Move : PointerEvent::Leave,
                                         c.x, c.y, c.x_root, c.y_root, c.state));
        break;
    }
    case KeyPress:
    case KeyRelease:
    {
        XKeyEvent& k = event.xkey;
        const bool down = event.type == KeyPress;
        const bool repeat = down && keysDown.count(k.keycode);
        const UINT key = virtualKeyOf(k);
        if (down)
            keysDown[k.keycode] = key;
        else
            keysDown.erase(k.keycode);
        const UINT modifiers = modifiersOf(k.state);
        if (key)
        {
            // What a key is over its own state (Shift pressed reports Shift held).
            UINT now = modifiers;
            const UINT self = key == VK_SHIFT     ? kShift
                              : key == VK_CONTROL ? kControl
                              : key == VK_MENU    ? kAlt
                                                  : 0;
            now = down ? (now | self) : (now & ~self);
            deliverKey(keyTarget(surface), {key, down, repeat, now, uint32_t(k.time)});
        }
        // The key may have destroyed the window it came to (Escape or Return on a menu, a dialog's
        // Cancel): that was its last use, and what it would have typed goes nowhere.
        if (!down || !holds(window, surface)) break;
        std::u16string units = CString::FromUtf8(typedText(surface, k)).str();
        // The Delete key types no DEL: the key itself deletes, as on Windows.
        std::erase(units, u'\x7f');
        for (char16_t unit : units)
            deliverCharacter(keyTarget(surface), unit, modifiers, repeat, uint32_t(k.time));
        break;
    }
    case FocusIn:
    case FocusOut:
    {
        const XFocusChangeEvent& f = event.xfocus;
        // The keys held here go up elsewhere from now on: the focus left, another client grabbed the
        // keyboard (an input method's popup, a desktop's shortcut), or the focus followed the pointer out of
        // a window inside the one that has it. The last two leave the layer's focus where it is.
        if (event.type == FocusOut && f.detail != NotifyInferior)
        {
            keysDown.clear();
            if (f.detail == NotifyPointer || f.mode == NotifyGrab) deliverKeysGone(top);
        }
        if (f.detail == NotifyPointer || f.detail == NotifyInferior || f.mode == NotifyGrab ||
            f.mode == NotifyUngrab)
            break;
        if (XIC context = surface.inputContext())
            event.type == FocusIn ? XSetICFocus(context) : XUnsetICFocus(context);
        deliverFocus(top, event.type == FocusIn);
        break;
    }
    case MapNotify:
        // A dialog takes the keyboard when it shows.
        surface.takeFocusWhenShown();
        break;
    case ConfigureNotify:
        if (surface.kind() == X11Surface::Root)
            refreshRootPlaces();
        else if (surface.managed())
        {
            // Placed by the window manager (in a frame of its own, or moved by the user).
            int x = 0, y = 0;
            Window child = 0;
            quiet = true;
            if (XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
                surface.movedTo(CPoint(x, y));
            quiet = false;
        }
        break;
    case DestroyNotify:
        if (event.xdestroywindow.window != surface.xWindow()) break;
        surface.markGone();
        if (surface.kind() == X11Surface::Root)
        {
            closedRoots.insert(static_cast<const RootWindow*>(top));
            lostRoots.emplace(event.xdestroywindow.window, event.xany.serial);
        }
        break;
    case ClientMessage:
        if (event.xclient.message_type != wmProtocols) break;
        if (Atom(event.xclient.data.l[0]) == wmTakeFocus)
            surface.takeFocusWhenShown(Time(event.xclient.data.l[1]), true);
        if (Atom(event.xclient.data.l[0]) != wmDelete) break;
        // The window manager's close button: an editor's own top-level window closes; a dialog is
        // asked to close, which it answers as Cancel.
        if (surface.kind() == X11Surface::Root)
            closedRoots.insert(static_cast<const RootWindow*>(top));
        else
            top->PostMessage(WM_CLOSE);
        break;
    default:
        break;
    }
}

namespace
{
int returnFromIoError(Display*)
{
    return 0;
}
} // namespace

void X11Screen::ownProcessIoErrors()
{
    XSetIOErrorHandler(returnFromIoError);
    std::signal(SIGPIPE, SIG_IGN);
}

X11Screen& X11Screen::instance()
{
    // Kept while the connection is open (a root is there, or a lost one was not closed yet).
    static ks::LibraryStatic<X11Screen> screen([](const X11Screen& s) { return !s.isOpen(); });
    return *screen;
}

X11Screen::X11Screen() : in_(std::make_unique<Internal>())
{
    in_->owner = this;
}

X11Screen::~X11Screen() = default;

namespace
{
std::unique_ptr<RootWindow> makeRoot(X11Screen& screen, X11Screen::Internal& in, Window parent, int width,
                                     int height, bool topLevel, std::string& error)
{
    if (!onGuiSide("X11Screen::attach")) return error = "the GUI context is not held", nullptr;
    if (width < 1 || height < 1) return error = "the editor has no size", nullptr;
    if (!in.display) in.open(error);
    if (!in.display) return nullptr;
    auto giveUp = [&](const std::string& reason)
    {
        error = reason;
        if (in.roots == 0) in.close();
        return nullptr;
    };
    if (!in.checkConnection()) return giveUp("the connection to the X server was lost");
    // The parent is checked with its errors expected, so that a wrong id is a message, not an X error.
    XWindowAttributes parentAttributes{};
    bool failed = false;
    {
        ExpectedErrors expected(in);
        failed = !XGetWindowAttributes(in.display, parent, &parentAttributes) || expected.failedOnceSettled();
    }
    if (failed)
    {
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", parent);
        return giveUp(std::string("the host's window ") + id + " is not an X window");
    }
    auto surface = std::make_unique<X11Surface>(in, X11Surface::Root);
    if (!surface->makeRoot(parent, parentAttributes, width, height, topLevel))
        return giveUp("cannot make the editor's X window");
    ++in.roots;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(in.display, surface->xWindow(), DefaultRootWindow(in.display), 0, 0, &x, &y,
                          &child);
    if (!topLevel)
    {
        // The host's windows up to its top-level one report their moves to us too (our own event
        // mask on them; the host's stays as it is).
        in.quiet = true;
        for (Window w = parent, rootWindow = 0, up = 0; w && w != DefaultRootWindow(in.display); w = up)
        {
            XSelectInput(in.display, w, StructureNotifyMask);
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(in.display, w, &rootWindow, &up, &children, &count)) break;
            if (children) XFree(children);
        }
        XSync(in.display, False);
        in.quiet = false;
    }
    auto root = std::make_unique<RootWindow>();
    // A root that cannot be made destroys its surface, which closes a connection left unused.
    if (!root->CreateRoot(screen, std::move(surface), CRect(x, y, x + width, y + height)))
        return error = "cannot make the editor's root window", nullptr;
    XFlush(in.display);
    return root;
}
} // namespace

std::unique_ptr<RootWindow> X11Screen::attach(uintptr_t parent, int width, int height, std::string& error)
{
    return makeRoot(*this, *in_, Window(parent), width, height, false, error);
}

std::unique_ptr<RootWindow> X11Screen::attachTopLevel(const CString& title, int width, int height,
                                                      std::string& error)
{
    if (!in_->display) in_->open(error);
    if (!in_->alive()) return nullptr;
    auto root = makeRoot(*this, *in_, DefaultRootWindow(in_->display), width, height, true, error);
    if (!root) return nullptr;
    const Window window =
        Window(static_cast<X11Surface*>(Layer::dataOf(root.get())->top->surface.get())->xWindow());
    in_->setTitleProperties(window, title);
    XSetWMProtocols(in_->display, window, &in_->wmDelete, 1);
    XFlush(in_->display);
    return root;
}

void X11Screen::detach(std::unique_ptr<RootWindow> root)
{
    if (!root || !onGuiSide("X11Screen::detach")) return;
    in_->closedRoots.erase(root.get());
    root.reset();
}

void X11Screen::pump()
{
    if (!in_->display || !onGuiSide("X11Screen::pump")) return;
    in_->processEvents();
    // A release the server sent elsewhere (the editor's window hidden under a drag, which ends the drag's
    // grab) is found by asking it while a press is held here: what it sent before its answer is read first.
    if (pointerButtonsHeld() && in_->alive())
    {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned mask = 0;
        if (XQueryPointer(in_->display, DefaultRootWindow(in_->display), &root, &child, &rootX, &rootY, &x,
                          &y, &mask) &&
            !(mask & (Button1Mask | Button2Mask | Button3Mask)))
        {
            in_->processEvents();
            if (pointerButtonsHeld()) pointerReleasedElsewhere();
        }
    }
    // A key held here whose release the server sent elsewhere, or that it never held down (a press a host
    // sent on), is found by asking it while a key is held: the keys it holds down keep a run on.
    ks::UserGesture::HeldKeys keys;
    keys.repeatDelay = in_->repeatDelay;
    std::set<UINT> held;
    if (!in_->keysDown.empty() && in_->alive())
    {
        char map[32] = {};
        XQueryKeymap(in_->display, map);
        for (auto it = in_->keysDown.begin(); it != in_->keysDown.end();)
            if (it->first < 256 && (map[it->first / 8] & (1 << (it->first % 8))))
                held.insert((it++)->second);
            else
                it = in_->keysDown.erase(it);
    }
    keys.down = [&held](unsigned key) { return held.count(key) > 0; };
    // The input taken in, a run whose hand has rested ends; so does one at an editor its host has hidden,
    // which no event tells (its window stays mapped inside the host's).
    restGestures(
        [this](HWND root)
        {
            const auto surface = std::find_if(in_->surfaces.begin(), in_->surfaces.end(),
                                              [&](const auto& s) { return s.second->window() == root; });
            if (surface == in_->surfaces.end() || !in_->alive()) return false;
            if (surface->second->gone()) return true;
            XWindowAttributes attributes{};
            return XGetWindowAttributes(in_->display, surface->first, &attributes) &&
                   attributes.map_state != IsViewable;
        },
        keys);
    pumpMessages();
    if (in_->alive()) XFlush(in_->display);
}

void X11Screen::paint()
{
    if (!in_->alive() || !onGuiSide("X11Screen::paint")) return;
    paintWindows();
    XFlush(in_->display);
}

bool X11Screen::isShowing(const RootWindow& root) const
{
    return in_->alive() && !in_->closedRoots.count(&root) && Layer::dataOf(&root);
}

bool X11Screen::isOpen() const
{
    return in_->display != nullptr;
}

bool X11Screen::connectionLost() const
{
    return in_->lost;
}

uint64_t X11Screen::protocolErrors() const
{
    if (ks::isGuiThread()) in_->settleErrors();
    return in_->errors;
}

void* X11Screen::display() const
{
    return in_->alive() ? in_->display : nullptr;
}

void X11Screen::route(uintptr_t window, std::function<void(void* event)> handler, CWnd* within)
{
    if (!in_->alive() || !window || !handler || !onGuiSide("X11Screen::route")) return;
    WindowData* d = Layer::dataOf(within);
    in_->routes[Window(window)] = Internal::Route{std::move(handler), d ? userGestureOf(d) : nullptr};
}

void X11Screen::unroute(uintptr_t window)
{
    if (onGuiSide("X11Screen::unroute")) in_->routes.erase(Window(window));
}

void X11Screen::focusWindow(uintptr_t window)
{
    if (!in_->alive() || !window || !onGuiSide("X11Screen::focusWindow")) return;
    XSetInputFocus(in_->display, Window(window), RevertToParent, CurrentTime);
}

bool X11Screen::isLeftButtonPress(const void* event)
{
    const auto* e = static_cast<const XEvent*>(event);
    return e && e->type == ButtonPress && e->xbutton.button == Button1;
}

std::unique_ptr<Surface> X11Screen::createPopupSurface()
{
    if (!in_->alive()) return nullptr;
    // A popup is placed in screen coordinates: the roots' places must be current.
    in_->refreshRootPlaces();
    return std::make_unique<X11Surface>(*in_, X11Surface::Popup);
}

CRect X11Screen::screenArea() const
{
    if (!in_->alive()) return CRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    const int screen = DefaultScreen(in_->display);
    return CRect(0, 0, DisplayWidth(in_->display, screen), DisplayHeight(in_->display, screen));
}

void X11Screen::waitForInput(int milliseconds)
{
    const int fd = in_->pollFd;
    if (fd < 0 || in_->lost)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, milliseconds)));
        return;
    }
    // Events Xlib already read sit in its queue, not in the socket: the wait is short (the modal
    // loop waits at most a tick), so such an event is delivered within it.
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, std::max(0, milliseconds));
}

bool X11Screen::deliverInput()
{
    in_->processEvents();
    return in_->alive();
}

void X11Screen::setClipboardText(const CString& text)
{
    if (!in_->alive() || in_->surfaces.empty())
    {
        BackEnd::setClipboardText(text);
        return;
    }
    in_->ownClipboard = text;
    XSetSelectionOwner(in_->display, in_->clipboard, in_->helper, CurrentTime);
    in_->ownsClipboard = XGetSelectionOwner(in_->display, in_->clipboard) == in_->helper;
    XFlush(in_->display);
}

CString X11Screen::clipboardText() const
{
    Internal& in = *in_;
    if (!in.alive()) return BackEnd::clipboardText();
    if (in.ownsClipboard) return in.ownClipboard;
    if (XGetSelectionOwner(in.display, in.clipboard) == None) return CString();
    XConvertSelection(in.display, in.clipboard, in.utf8, in.property, in.helper, CurrentTime);
    XFlush(in.display);
    // The owner answers through the server; other events that come meanwhile wait in the queue.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    XEvent event;
    while (in.alive() && std::chrono::steady_clock::now() < deadline)
    {
        if (XCheckTypedWindowEvent(in.display, in.helper, SelectionNotify, &event))
        {
            if (event.xselection.property == None) return CString();
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            CString text;
            if (XGetWindowProperty(in.display, in.helper, in.property, 0, 1 << 20, True, AnyPropertyType,
                                   &type, &format, &items, &after, &data) == Success &&
                data && format == 8)
            {
                const std::string_view bytes(reinterpret_cast<const char*>(data), items);
                text = type == XA_STRING ? latin1Text(bytes) : CString::FromUtf8(bytes);
            }
            if (data) XFree(data);
            return text;
        }
        pollfd p{in.fd, POLLIN, 0};
        poll(&p, 1, 10);
    }
    return CString();
}
} // namespace ks::win
