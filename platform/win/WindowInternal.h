#pragma once
// The window layer's own state, for the layer's sources only: what a window holds while it exists,
// what a top-level window adds, and the process-wide state of the GUI side (focus, capture, queue,
// timers, key state, the open menu, the tool-tip service).

#include "platform/win/BackEnd.h"
#include "platform/win/CWnd.h"

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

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
    BackEnd* backEnd = nullptr;
    std::unique_ptr<Surface> surface;
    CBitmap buffer;
    CRect update;
    bool isRoot = false;
    std::weak_ptr<WindowData> lastFocus;
    /// The root's tool-tip window, made when the first tip shows.
    std::unique_ptr<CWnd> toolTip;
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
};

struct Timer
{
    WindowData* window = nullptr;
    UINT_PTR id = 0;
    int64_t interval = 0;
    int64_t due = 0;
};

/// The GUI side's state, one for the process.
struct Layer
{
    static Layer& get();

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
        int64_t time = 0;
        CPoint point;
    } lastPress;
    /// The button whose release belongs to the menu its press dismissed (-1: none).
    int swallowedRelease = -1;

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
} // namespace ks::win
