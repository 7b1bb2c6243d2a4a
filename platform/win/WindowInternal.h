#pragma once
// The window layer's own state, for the layer's sources only: what a window holds while it exists,
// what a top-level window adds, and the process-wide state of the GUI side (focus, capture, queue,
// timers, key state, the open menu, the tool-tip service).

#include "platform/sys/GuiContext.h"
#include "platform/sys/UserGesture.h"
#include "platform/win/BackEnd.h"
#include "platform/win/CWnd.h"

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ks
{
struct FileDialogRequest;
} // namespace ks

namespace ks::win
{
struct WindowClass
{
    CString name;
    UINT style = 0;
    HCURSOR cursor = nullptr;
    std::optional<CBrush> brush;
};

/// What a top-level window (a root or a popup) adds: the back end's surface and the bitmap the
/// layer paints into (the whole window, frame included), and its one update rectangle.
struct TopLevel
{
    /// While its windows are being painted (a question raised in a paint must not paint it again).
    bool painting = false;
    BackEnd* backEnd = nullptr;
    std::unique_ptr<Surface> surface;
    CBitmap buffer;
    CRect update;
    bool isRoot = false;
    /// A root's: its owner's handler frames, which the messages to its windows and popups count in.
    std::shared_ptr<ks::HandlerFrames> handlerFrames;
    /// A root's: the user's gestures at its windows and popups, which the input to them acts in.
    std::shared_ptr<ks::UserGesture> userGesture;
    std::weak_ptr<WindowData> lastFocus;
    /// The root's tool-tip window, made when the first tip shows.
    std::unique_ptr<CWnd> toolTip;
};

/// One of a window's own scroll bars (SB_HORZ, SB_VERT): a new window's range is 0..100.
struct ScrollBarState
{
    int min = 0;
    int max = 100;
    UINT page = 0;
    int pos = 0;
    int trackPos = 0;
    bool tracking = false;
    /// The highest position the page lets the bar reach (GetScrollLimit).
    int limit() const { return max - std::max(int(page) - 1, 0); }
};

struct WindowData : std::enable_shared_from_this<WindowData>
{
    /// The object; null once it is deleted (the data may outlive it while a message unwinds).
    CWnd* self = nullptr;
    std::shared_ptr<const WindowClass> windowClass;
    DWORD style = 0;
    DWORD exStyle = 0;
    UINT id = 0;
    WindowData* parent = nullptr;
    /// The owner of a popup.
    WindowData* owner = nullptr;
    /// Front-most first.
    std::vector<WindowData*> children;
    /// The window rectangle: the parent's client coordinates, screen coordinates for a top-level.
    CRect rect;
    CString text;
    std::unique_ptr<CFont> font;
    std::unique_ptr<TopLevel> top;
    bool toolTips = false;
    /// WM_ERASEBKGND is due before the next WM_PAINT.
    bool erase = false;
    bool destroying = false;
    bool destroyed = false;
    bool postNcDestroyDone = false;
    bool native = false;
    uintptr_t nativeId = 0;
    /// How many of the window's messages are being handled.
    int depth = 0;
    /// During WM_PAINT: the part being painted (top-level coordinates).
    CRect paintArea;
    /// The window's own scroll bars, SB_HORZ and SB_VERT.
    std::array<ScrollBarState, 2> scroll;
};

/// `point` relative to `origin` (CPoint minus CPoint is a size in the class library).
inline CPoint relativeTo(CPoint point, CPoint origin)
{
    return CPoint(point.x - origin.x, point.y - origin.y);
}

// Geometry (top-level coordinates: the top-level window's own, its window's top-left at (0, 0)).
CRect frameInsets(const WindowData& w);
WindowData* topLevelOf(WindowData* w);
const WindowData* topLevelOf(const WindowData* w);
/// The top-level of the root `w` is in, or whose window owns the popup it is in; null for none.
WindowData* rootOf(WindowData* w);
/// That root's handler frames; null for none.
std::shared_ptr<ks::HandlerFrames> handlerFramesOf(WindowData* w);
/// That root's user's gestures; null for none.
std::shared_ptr<ks::UserGesture> userGestureOf(WindowData* w);
CPoint windowOriginInTop(const WindowData& w);
CPoint clientOriginInTop(const WindowData& w);
CPoint clientOriginOnScreen(const WindowData& w);
CSize clientSize(const WindowData& w);
/// Visible itself and every ancestor.
bool isShown(const WindowData& w);
/// The window's client area (or whole window), clipped to its ancestors' client areas; empty when
/// it is not shown.
CRect visibleClient(const WindowData& w);
CRect visibleWindow(const WindowData& w);
/// Enabled itself and every ancestor.
bool takesInput(const WindowData& w);
bool isInside(const WindowData* w, const WindowData* ancestor);

struct Posted
{
    std::weak_ptr<WindowData> window;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    /// postTask's work, run in place of the message.
    std::function<void()> task;
    /// The gesture whose action posted it: it is handled as part of that action.
    std::shared_ptr<ks::UserGesture> gesture;
};

struct Timer
{
    WindowData* window = nullptr;
    UINT_PTR id = 0;
    int64_t interval = 0;
    int64_t due = 0;
};

/// The GUI side's state, one for the library (each copy of it has its own). It, and the state of the
/// services beside it (menus, tool tips, message boxes, scrolling), goes with the library when it
/// unloads once no window is left (ks::LibraryStatic); else it stays for the life of the process.
struct Layer
{
    static Layer& get();
    /// Whether a window exists. Answers at any point of the library's teardown.
    static bool anyWindow();
    /// For the state of the layer's services: it may go with the library once no window is left.
    template <class T> static bool idleWithoutWindows(const T&) { return !anyWindow(); }

    std::function<int64_t()> clock;
    WindowData* focus = nullptr;
    WindowData* capture = nullptr;
    /// Top-level windows, the latest shown last.
    std::vector<WindowData*> topLevels;
    std::deque<Posted> queue;
    std::vector<Timer> timers;
    /// Per virtual key: bit 0x80 down, bit 0x01 toggled.
    std::array<uint8_t, 256> keys{};
    CPoint cursorPosition;
    HCURSOR cursor = nullptr;
    /// The top-level window the pointer is over (whose surface shows the cursor).
    std::weak_ptr<WindowData> pointerTop;
    struct Press
    {
        std::weak_ptr<WindowData> window;
        int button = -1;
        /// The layer's clock when it was delivered, and the back end's time of it when it gave one.
        int64_t time = 0;
        std::optional<uint32_t> eventTime;
        CPoint point;
    } lastPress;
    /// The button whose release belongs to the menu its press dismissed (-1: none).
    int swallowedRelease = -1;
    /// The character of a key press that a menu or a dialog's navigation used up is not typed.
    bool swallowCharacter = false;

    // Calls into window objects (CWnd's private and protected members).
    /// The window of an object while it exists (destroying or not), else null.
    static WindowData* dataOf(const CWnd* w);
    static LRESULT send(WindowData* w, UINT message, WPARAM wParam, LPARAM lParam);
    static void destroy(WindowData* w);
    /// PostNcDestroy, once the window is gone and none of its messages is being handled.
    static void finishDestroy(WindowData* w);
    /// Removes the window from every structure of the layer; no messages.
    static void unlink(WindowData* w);
    static void attachSurface(TopLevel& top, HWND window);
    static INT_PTR toolHitTest(WindowData* w, CPoint point, TOOLINFO* info);

    /// The window under a point of the top-level (top-level coordinates): deepest visible window.
    static WindowData* hitTest(WindowData* top, CPoint point);
    static void setFocus(WindowData* w);
    static void setCapture(WindowData* w);
    /// Adds `area` (top-level coordinates) to the top-level's update rectangle; with `eraseAll`
    /// every window under it erases its background first.
    static void invalidate(WindowData* top, const CRect& area, bool eraseAll);
    /// Paints the top-level's update rectangle and shows it.
    static void paint(WindowData* top);
    /// Keeps the native windows of a subtree where their windows are.
    static void placeNativeWindows(WindowData* w);
    /// Makes the back buffer follow the top-level's size and tells its surface where it is.
    static void placeSurface(WindowData* top);
};

/// A one-line report of a call made without the GUI context (once per call name); false then.
bool onGuiSide(const char* call);

/// The font of menus and tool tips.
const CFont& uiFont();
/// A one-pixel outline just inside `r`; the context's pen and brush are left as they were.
void drawFrame(CDC& dc, const CRect& r, COLORREF colour);
/// The font a window draws its text in: its own (WM_SETFONT), else the layer's.
const CFont& windowFont(const WindowData& w);
/// The height of a line of text in the font (ascent + descent).
int lineHeight(const CFont& font);
/// WM_COMMAND with `code` from a control to its parent.
void notifyParent(WindowData* control, UINT code);
/// The window class of one of the layer's controls: its cursor (IDC_...), double clicks or not.
LPCTSTR controlClass(UINT cursor, bool doubleClicks = false);

/// The flat face of a button (push buttons, arrows, thumbs): filled and outlined, darker pressed.
void drawButtonFace(CDC& dc, const CRect& r, bool pressed);
/// A polygon outlined and filled; the context's pen and brush are left as they were.
void fillPolygon(CDC& dc, const POINT* points, int count, COLORREF outline, COLORREF inside);
/// A small filled triangle with its tip at `tip`, pointing along (dx, dy) (one of them 0, the other
/// 1 or -1), 4 pixels from tip to base.
void drawArrow(CDC& dc, CPoint tip, int dx, int dy, COLORREF colour);

// The menu and tool-tip services (Menus.cpp, ToolTips.cpp).
void menuPointer(const CPoint& screen, const PointerEvent& event);
void menuKey(const KeyEvent& event);
bool menuIsOpen();
/// Closes an open menu whose owner is being destroyed.
void menuOwnerDestroyed();
void toolTipsSeePointer(WindowData* under, const PointerEvent& event);
void toolTipsSeeKey();
/// Hides a tip whose tool's windows are being destroyed.
void toolTipsWindowDestroyed();
void toolTipsTick(int64_t now);
std::optional<int64_t> toolTipsDue();

// Window scroll bars (ScrollBars.cpp): their parts drawn in the frame (`dc` at the window's corner),
// a press on one (WM_NCLBUTTONDOWN) tracked until the release, which takes every mouse event.
void paintScrollBars(CDC& dc, const WindowData& w);
void startScrollBarTrack(WindowData* w, int hit, CPoint screen);
bool scrollBarTracking();
void scrollBarPointer(CPoint screen, const PointerEvent& event);

// Auto-repeat while a mouse button is held on an arrow or a page area: `step` runs after 400 ms and
// then every 50 ms until stopRepeat, or until the window goes away (MessageLoop.cpp).
void startRepeat(WindowData* w, std::function<void()> step);
void stopRepeat();

/// Before a key reaches `target` (the focus): the arrow keys an up-down control takes from its
/// buddy, and the navigation of the dialog the target is in (Dialog.cpp). True when it was used up.
bool preTranslateKey(WindowData* target, const KeyEvent& event);
/// An up-down control with arrow keys whose buddy is `buddy` steps on Up and Down
/// (CommonControls.cpp).
bool upDownBuddyKey(WindowData* buddy, const KeyEvent& event);

/// Where a dialog with no parent goes: the top-level window of the focus, else the latest shown
/// editor root; null when there is none (Dialog.cpp).
CWnd* activeWindow();

/// Message boxes that wait to be shown (raised off the GUI side, or during a paint).
void showWaitingMessageBoxes();
/// The file chooser as the file-dialog service's sink (FileChooser.cpp).
bool chooseFile(const ks::FileDialogRequest& request, CString& chosenPath);
} // namespace ks::win
