#pragma once
// The in-memory back end: a screen that exists only in memory, on which every GUI test runs and
// tools draw without a display.
//
// A test makes roots of a chosen size at chosen screen points, drives them with input at screen
// points (the pointer goes to the front-most surface under it, or to an open menu that holds it;
// keys go to the top-level window of the focus), moves time on with Advance, and reads what is
// shown: RootWindow::Snapshot() and SavePng(), the open menu (CMenu.h: openMenu, chooseMenuItem,
// chooseMenuId, dismissMenu), the tool tip (ToolTips.h: shownToolTip), the cursor and the native
// windows. Every input call ends with a pump, so posted messages are delivered and everything is
// painted before it returns.
//
// While it lives the screen's clock is the layer's clock: it starts at 0 and moves only with
// Advance. One screen at a time; it must outlive its roots. GUI side only (take the GUI context).

#include "platform/win/BackEnd.h"

#include <deque>
#include <functional>
#include <set>
#include <vector>

namespace ks::win
{
class MemoryScreen : public BackEnd
{
public:
    explicit MemoryScreen(int width = GetSystemMetrics(SM_CXSCREEN),
                          int height = GetSystemMetrics(SM_CYSCREEN));
    ~MemoryScreen() override;
    MemoryScreen(const MemoryScreen&) = delete;
    MemoryScreen& operator=(const MemoryScreen&) = delete;

    /// A root of width x height with its top-left corner at (x, y); null when it cannot be made.
    std::unique_ptr<RootWindow> MakeRoot(int width, int height, int x = 0, int y = 0);

    // Input at screen points. Buttons: 0 left, 1 right, 2 middle; while one is held every pointer
    // event goes to the surface it was pressed on, wherever the pointer is. Shift, Ctrl and Alt held down
    // with KeyDown go with every later event until KeyUp; a key is held down from KeyDown to KeyUp (the
    // focus leaving lets it go for the window layer, not here). A key that types a character gives it
    // after its key-down, as a keyboard does: Enter '\r', Tab '\t', Escape, Backspace, Space, and
    // Ctrl with a letter its control character (Ctrl+C is 3); Type gives characters alone.
    void MouseMove(int x, int y);
    void MouseDown(int x, int y, int button = 0);
    void MouseUp(int x, int y, int button = 0);
    /// Move, press and release at the point.
    void Click(int x, int y, int button = 0);
    /// A wheel turn (WHEEL_DELTA a notch, positive away from the user) at the point; `sideways`, a
    /// turn of the sideways wheel (positive to the right).
    void Wheel(int x, int y, int delta, bool sideways = false);
    void KeyDown(UINT key, bool autoRepeat = false);
    void KeyUp(UINT key);
    /// KeyDown and KeyUp.
    void PressKey(UINT key);
    /// Each UTF-16 unit of the text as a character.
    void Type(const CString& text);
    /// The focus comes to (true) or leaves the root, as when the host's window gains or loses it.
    void Focus(RootWindow& root, bool in);

    /// Moves the clock on, stopping at each time a timer or a tool-tip delay falls due.
    void Advance(int64_t milliseconds);
    int64_t Now() const { return now_; }
    /// Delivers what is posted, fires what is due, paints what is invalid.
    void Pump();

    /// What the user does while a dialog, a question or the file chooser waits in its modal loop:
    /// each time a loop waits for input, the next step runs (the innermost loop takes it). A loop
    /// that waits when no step is left ends as cancelled, so a test never hangs on a dialog.
    void WhenModal(std::function<void()> step);
    size_t ModalStepsLeft() const { return modalSteps_.size(); }

    /// The cursor the screen shows.
    HCURSOR Cursor() const { return cursor_; }
    struct NativeWindow
    {
        uintptr_t id = 0;
        HWND root = nullptr;
        /// In the root's coordinates.
        CRect rect;
        bool visible = false;
    };
    std::vector<NativeWindow> NativeWindows() const;

    std::unique_ptr<Surface> createPopupSurface() override;
    CRect screenArea() const override { return CRect(0, 0, width_, height_); }
    /// Gives other threads the moment the GUI context is free; no time passes on the screen's clock.
    void waitForInput(int milliseconds) override;
    bool deliverInput() override;

private:
    class MemorySurface;
    MemorySurface* surfaceAt(CPoint point) const;
    void pointer(PointerEvent::Kind kind, int x, int y, int button, int delta);
    void key(UINT key, bool down, bool autoRepeat);
    UINT modifiers() const;

    int width_, height_;
    int64_t now_ = 0;
    HCURSOR cursor_ = nullptr;
    uintptr_t nextNativeId_ = 1;
    /// Front-most last.
    std::vector<MemorySurface*> surfaces_;
    MemorySurface* grab_ = nullptr;
    /// While a button is held, the pointer stays with the surface it was pressed on (as a display's
    /// implicit grab does).
    MemorySurface* pressed_ = nullptr;
    int buttonsDown_ = 0;
    MemorySurface* lastPointed_ = nullptr;
    bool shift_ = false, control_ = false, alt_ = false;
    std::set<UINT> keysDown_;
    std::deque<std::function<void()>> modalSteps_;
};
} // namespace ks::win
