#pragma once
// The X11 back end: the window layer on the X display of a host.
//
// One connection to the X server serves the plug-in library: the first attach opens it and it
// closes once the last root is gone (detached, or its window destroyed). It is used on the GUI side
// only (the GUI context held) and has no thread of its own: pump() reads what the server sent and
// hands it to the windows, then pumps the layer's messages. The process-wide 25 ms tick calls pump()
// while the connection is open, and only it: a host's calls for the editor only paint (paint()).
//
// A root is one X window, a child of the host's window (or, for a program without a host, a
// top-level window of its own), with the layer's whole tree inside it: the layer paints into the
// root's bitmap and the changed part is copied to the X window. The root's place on the X screen is
// its screen rectangle, refreshed when it moves, with every pointer event and before any popup
// opens. A press takes the X input focus; losing it gives the layer's kill-focus; presses carry the
// server's time, on which double clicks are measured. Popups (menus, drop-down lists, tool tips) are
// override-redirect X windows; dialogs, questions, the about box and the file chooser (windows with
// a caption) are top-level windows the window manager manages: titled with the caption, transient
// for the host's top-level window that holds the editor, dialogs by their kind, taking the keyboard
// once they show and giving it back to the window they belong to when they go, their place followed
// as the window manager sets it, its close button a WM_CLOSE (Cancel); where a window manager runs,
// its frame shows the title and the layer paints no caption of its own. A modal one is run by the
// layer's nested loop, which waits on the connection without the GUI context. Native windows
// (CNativeWnd) are X child windows of their root, kept placed, shown and stacked as their windows
// are; a module may draw in one with a window of its own made on this connection (display()), whose
// events reach it through route(). Keys come as Win32
// virtual-key codes (the key's unshifted symbol), auto-repeat detected; text through the input method as
// UTF-16 units. The clipboard is the display's CLIPBOARD selection.
//
// Errors: Xlib's error handlers belong to the process, that is to the host: the back end never
// installs or replaces one, so any number of copies of the library may open, close and unload in any
// order. The protocol errors of our own connection are taken by the connection's own hooks (Xlib's
// per-display error hooks) and never reach a process-wide handler; those of a request made on a root
// after someone else destroyed its window (the host, with its own window, before the editor closed)
// are expected and dropped; every other one is written to standard error and counted, once the events
// that came before it have been read (at the end of a pump, when a root goes, or asked for the count).
// A lost connection (the server gone) is seen on the socket before Xlib reads it where it can be: the
// roots stop showing, a waiting dialog ends as cancelled, connectionLost() answers true and the
// connection is closed. When Xlib meets the loss itself, it calls the process's I/O error handler (the
// host's: its own connection to that server is lost too) and, when that returns, the connection's own
// exit handler, which marks it lost instead of ending the process.

#include "platform/win/BackEnd.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ks
{
template <class T> class LibraryStatic;
} // namespace ks

namespace ks::win
{
class X11Screen : public BackEnd
{
public:
    /// The library's one X back end; it lives until the library unloads (with the connection closed:
    /// else for the life of the process).
    static X11Screen& instance();
    /// For a program that owns its process (no host): Xlib's process-wide I/O error handler returns,
    /// and a write to a server that has gone fails instead of raising SIGPIPE, so that a server lost
    /// in the middle of a call ends nothing (the connection is marked lost). Never called in a host's
    /// process: the handler and the signal are the host's.
    static void ownProcessIoErrors();
    ~X11Screen() override;
    X11Screen(const X11Screen&) = delete;
    X11Screen& operator=(const X11Screen&) = delete;

    /// A root of width x height at the top-left corner of the host's window `parent` (an X window
    /// id), shown, on the display named by DISPLAY. Null, with the reason in `error`, when the
    /// display cannot be opened or `parent` is not a window.
    std::unique_ptr<RootWindow> attach(uintptr_t parent, int width, int height, std::string& error);
    /// The same in a top-level window of its own titled `title`; the window manager's close button
    /// ends isShowing().
    std::unique_ptr<RootWindow> attachTopLevel(const CString& title, int width, int height,
                                               std::string& error);
    /// Destroys the root and its windows (as deleting it does).
    void detach(std::unique_ptr<RootWindow> root);

    /// Reads and delivers what the server sent, then pumps the layer's messages and sends what the
    /// painting made. Nothing when the connection is closed.
    void pump();
    /// Paints what is invalid and sends it, reading no input and running no other handler: what a
    /// host's call does, which must never wait on the user (a handler may open a dialog, whose loop
    /// runs on the plug-in's own tick). Nothing when the connection is closed.
    void paint();
    /// True while the root's X window shows: false once the host destroyed its window, the window
    /// manager closed it, or the connection was lost.
    bool isShowing(const RootWindow& root) const;

    /// True while the connection is open.
    bool isOpen() const;
    /// True once the connection was lost, until an attach opens a new one.
    bool connectionLost() const;
    /// Protocol errors of the connection written to standard error so far (for the process).
    uint64_t protocolErrors() const;
    /// The connection (an Xlib Display*) for a module that draws into a native window itself; null
    /// while closed. GUI side only.
    void* display() const;
    /// Events of an X window made on the connection by someone else (a module's window inside a
    /// native window) go to `handler` (an XEvent*), on the GUI side while pump() delivers them; the
    /// window's events are selected by its maker. Without a route such events are dropped. The route
    /// ends when the window is destroyed (after its DestroyNotify), with unroute, or when the
    /// connection closes. With `within`, a window of the layer the X window sits in, its input is the
    /// user's action at that window's editor (its gesture: UserGesture.h), a press held until released.
    void route(uintptr_t window, std::function<void(void* event)> handler, CWnd* within = nullptr);
    void unroute(uintptr_t window);
    /// Gives the X input focus to a window made on the connection (a module's window).
    void focusWindow(uintptr_t window);
    /// True when `event` (an XEvent*) is a press of the left button.
    static bool isLeftButtonPress(const void* event);

    std::unique_ptr<Surface> createPopupSurface() override;
    CRect screenArea() const override;
    /// Waits on the connection, without the GUI context, until the server sent something or
    /// `milliseconds` passed.
    void waitForInput(int milliseconds) override;
    /// False once the connection is lost or closed.
    bool deliverInput() override;
    void setClipboardText(const CString& text) override;
    CString clipboardText() const override;

    struct Internal;

private:
    template <class> friend class ks::LibraryStatic;
    X11Screen();
    std::unique_ptr<Internal> in_;
};
} // namespace ks::win
