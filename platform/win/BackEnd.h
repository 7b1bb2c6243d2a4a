#pragma once
// The seam between the window layer and what shows its windows: a back end (the in-memory screen of
// the tests, the X11 display of a host).
//
// A back end gives the layer surfaces: one per editor root (inside the host's window) and one per
// other top-level window: a popup (menu, tool tip, drop-down list), or a window with a caption
// (WS_CAPTION: a dialog, a question, the file chooser), which a display shows as a window of its
// own that its window manager manages, titled with the caption and owned by the host's window that
// holds the editor. A surface reads what its window is (style, caption, owner) when it is first
// placed: the window exists then and is not shown yet. The layer paints each top-level window into
// a bitmap of its own and tells the surface which part changed; the back end shows it, and reports
// input, exposure, focus and moves back through the deliver... calls, in the surface's own
// coordinates.
// Nothing here runs on a thread of its own: the back end pumps its events and then calls
// pumpMessages() (posted messages, timers, tool-tip delays, painting), all under the GUI context.
// While a dialog, a question or the file chooser runs modally, the layer's nested loop
// (runModalLoop) asks the back end to wait for input without the GUI context and then to deliver it.
//
// Time: every delay of the layer (timers, double clicks, tool tips) reads one clock, the system's
// monotonic clock unless a back end installs its own (the in-memory screen's is moved by tests);
// double clicks read the presses' own times where the back end gives them (PointerEvent::time).

#include "platform/sys/UserGesture.h"
#include "platform/win/CWnd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ks
{
class HandlerFrames;
} // namespace ks

namespace ks::win
{
/// Modifier keys held during an input event.
constexpr UINT kShift = 0x1;
constexpr UINT kControl = 0x2;
constexpr UINT kAlt = 0x4;

/// Mouse input on a surface: `point` in the surface's coordinates; button 0 left, 1 right, 2 middle;
/// a wheel turn in steps of WHEEL_DELTA (positive away from the user; for the sideways wheel, to the
/// right); Leave when the pointer left the surface; Lost when another window took the pointer (a grab),
/// so that a button held here is let go elsewhere.
struct PointerEvent
{
    enum Kind
    {
        Move,
        Press,
        Release,
        Wheel,
        SidewaysWheel,
        Leave,
        Lost,
    };
    Kind kind = Move;
    int button = 0;
    CPoint point;
    UINT modifiers = 0;
    int wheelDelta = 0;
    /// For a press or a notch of the wheel: when it happened, in milliseconds of the back end's own clock,
    /// which wraps at 2^32 (an X server's event time). Double clicks and the rests of a run of notches are
    /// measured on it when the input has it, so that input read late (a busy host, the next tick) keeps the
    /// user's own timing; else on the layer's clock when the input is delivered.
    std::optional<uint32_t> time;
};

/// A key going down or up, as a Win32 virtual-key code; `autoRepeat` for a key held down.
struct KeyEvent
{
    UINT key = 0;
    bool down = true;
    bool autoRepeat = false;
    UINT modifiers = 0;
    /// When it happened, in the back end's own clock, as PointerEvent::time.
    std::optional<uint32_t> time;
};

/// A top-level window as a back end shows it.
class Surface
{
public:
    virtual ~Surface() = default;
    /// The top-level window shown (set by the layer when it takes the surface).
    HWND window() const { return window_; }
    /// The part `area` (surface coordinates) of `pixels` changed.
    virtual void present(const CBitmap& pixels, const CRect& area) = 0;
    /// Place on the screen and visibility; a root's host-side window follows its size.
    virtual void place(const CRect& screenRect, bool visible) = 0;
    virtual void setCursor(HCURSOR cursor) = 0;
    /// While on, every pointer event of the back end comes to this surface (an open menu).
    virtual void grabPointer(bool on) = 0;
    /// The platform's id of the surface's window (0 when it has none).
    virtual uintptr_t nativeId() const = 0;
    /// A platform child window at `rect` (surface coordinates) for a third party to draw in; 0 when
    /// none can be made. Placed again on every move, size, show and hide; destroyed by the layer.
    virtual uintptr_t createNativeChild(const CRect& rect, bool visible) = 0;
    virtual void placeNativeChild(uintptr_t id, const CRect& rect, bool visible) = 0;
    virtual void destroyNativeChild(uintptr_t id) = 0;
    /// The window's caption changed (a window the window system manages shows it as its title).
    virtual void setTitle(const CString& title) {}
    /// True when the window system draws the window's caption and frame around it (a window
    /// manager's frame): the layer then paints no caption of its own.
    virtual bool framedOutside() const { return false; }

private:
    friend struct Layer;
    HWND window_ = nullptr;
};

class BackEnd
{
public:
    virtual ~BackEnd() = default;
    /// A new, hidden surface for a top-level window other than a root (a popup or a dialog).
    virtual std::unique_ptr<Surface> createPopupSurface() = 0;
    /// The screen area popups are kept inside (screen coordinates).
    virtual CRect screenArea() const = 0;

    // What a modal loop (runModalLoop) asks of the back end while a dialog waits.
    /// Called WITHOUT the GUI context: waits until input may have come or `milliseconds` passed.
    virtual void waitForInput(int milliseconds) {}
    /// Called with the GUI context: delivers the input that came (the deliver... calls). False when
    /// no input will ever come any more: the loop then ends as cancelled.
    virtual bool deliverInput() = 0;

    /// The clipboard's text. The default is one clipboard for the process, in memory; a back end
    /// with a display shares the display's.
    virtual void setClipboardText(const CString& text);
    virtual CString clipboardText() const;
};

/// An editor root: the top-level window a back end makes for one editor, inside the host's window.
/// It has no frame; its class brush is the window colour. When it gets the focus it hands it on to
/// its front-most child (the editor's view). Destroying it destroys every window under it and the
/// popups they own.
class RootWindow : public CWnd
{
public:
    RootWindow() = default;
    ~RootWindow() override;
    /// Makes the root on `surface` at `screenRect`, shown. The back end outlives the root.
    BOOL CreateRoot(BackEnd& backEnd, std::unique_ptr<Surface> surface, const CRect& screenRect);
    /// From now on each message to a window of the root, or to a popup one of them owns, is a frame
    /// in `frames` (its owner's, see HandlerFrames) while it is handled.
    void SetHandlerFrames(std::shared_ptr<ks::HandlerFrames> frames);
    /// From now on the user's input to a window of the root, or to a popup one of them owns, and what
    /// handling it posts or repeats while a button is held, act in `gesture` (UserGesture.h).
    void SetUserGesture(std::shared_ptr<ks::UserGesture> gesture);
    /// What the root shows now, with the popups over it: pending painting is done first.
    CBitmap Snapshot();
    /// Snapshot() as a PNG file; false with the reason when it cannot be written.
    bool SavePng(const std::string& path, std::string& error);

protected:
    void OnSetFocus(CWnd* oldWnd) override;
};

// What a back end calls, with the top-level window of the surface the event came to. Each is an action
// of the user at the root the surface belongs to (RootWindow::SetUserGesture): a press holds its
// gesture until the release, or until the pointer is lost.
void deliverPointer(HWND topLevel, const PointerEvent& event);
void deliverKey(HWND topLevel, const KeyEvent& event);
/// One UTF-16 unit of typed text (a character outside the basic plane comes as two); `time`, that of the
/// key that typed it (KeyEvent::time).
void deliverCharacter(HWND topLevel, char16_t unit, UINT modifiers, bool autoRepeat = false,
                      std::optional<uint32_t> time = std::nullopt);
/// Whether a button of the pointer pressed at a window of the layer is held, as far as the layer knows
/// (its release has not come).
bool pointerButtonsHeld();
/// The pointer's buttons were let go where no release came to the layer (the window hidden under a
/// drag, another window's grab): as PointerEvent::Lost at the top-level that had the pointer's input.
void pointerReleasedElsewhere();
/// The surface got (true) or lost the keyboard: the window that last had the focus in it gets it
/// back, or the focus leaves the windows of this top-level.
void deliverFocus(HWND topLevel, bool in);
/// The keys held at the surface went up where it cannot see (another client grabbed the keyboard, or
/// the focus followed the pointer out of it), while the layer's focus stays: a run they held rests from
/// now on.
void deliverKeysGone(HWND topLevel);
/// The tick, once the input it found is delivered: the runs of notches and keys at the roots whose hand
/// has rested end (UserGesture::rest, `keys` what the back end knows of the keys held); at a root
/// `hidden` says is not shown, at once.
void restGestures(const std::function<bool(HWND root)>& hidden = {},
                  const ks::UserGesture::HeldKeys& keys = {});
/// The part `area` (surface coordinates) must be painted again.
void deliverExpose(HWND topLevel, const CRect& area);
/// The surface now has its top-left corner at `screenTopLeft`.
void deliverMoved(HWND topLevel, CPoint screenTopLeft);

/// Delivers posted messages, fires due timers and tool-tip delays, and paints what is invalid.
void pumpMessages();
/// Paints what is invalid and nothing else: no input, no posted message, no timer (a host's call
/// that must not wait on the user runs no handler that could open a dialog).
void paintWindows();
/// When the next timer or tool-tip delay falls due on the layer's clock; none when nothing waits.
std::optional<int64_t> nextDueTime();

/// A nested loop for a modal dialog, a question or the file chooser shown in `window`'s top-level:
/// pumps, and while `done` answers false lets the back end wait for input without the GUI context
/// (other threads' GUI work goes on) and deliver it; opened by the process's tick on its own thread,
/// it runs the ticks meanwhile (every 25 ms tick work goes on). It never runs inside a host's call
/// (AudioEffect::inHostCall): there it answers false at once, saying so. True when `done` answered true;
/// false when the window went away (the host closed the editor), the owner of a handler beneath the loop
/// ended (the host closed the editor whose handler opened it) or the back end has no more input: the caller
/// ends its dialog as cancelled.
bool runModalLoop(HWND window, const std::function<bool()>& done);

/// Runs `task` at the GUI side's next pump, as a message to `window` would be handled: within the frames
/// of its handlers, and not at all when the window is gone by then. The pump is the tick's, where a
/// dialog's loop may run: work a host's call must not wait for goes there.
void postTask(HWND window, std::function<void()> task);

/// Installs the clock every delay of the layer reads (milliseconds); an empty function restores the
/// system's monotonic clock.
void setClock(std::function<int64_t()> clock);
int64_t now();
} // namespace ks::win
