/*
 * Starts a private X server in a child process, plays a user on it with XTest and runs a small
 * reparenting window manager there, all for tests of the X back end. The fixture skips a test when
 * the server gave no display name; otherwise it opens the test's connection, maps the host window
 * and takes the GUI context. The input helpers send their events and then settle, so the back end
 * has been pumped before a test looks at the outcome. The window manager has a connection of its
 * own, which its thread serves once the constructor is done, and other threads read its
 * client-to-frame map under a mutex.
 */
#include "X11Kit.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// Xlib's per-display hook for errors (as its header for extensions declares it): the window manager's
// connection takes its own errors, so that the test process keeps no handler of its own.
extern "C" Bool (*XESetWireToError(Display*, int,
                                   Bool (*)(Display*, XErrorEvent*, void*)))(Display*, XErrorEvent*, void*);

namespace ks::test
{
// Forks, execs the server with the pipe's write end as its -displayfd, and reads digits from the
// other end until a newline, the end of the pipe or the deadline. Digits "99" make display_ ":99";
// on failure display_ stays empty and failure_ holds the reason, so nothing is thrown.
Xvfb::Xvfb()
{
    int fds[2];
    if (pipe(fds) != 0)
    {
        failure_ = "no pipe for Xvfb";
        return;
    }
    pid_ = fork();
    if (pid_ == 0)
    {
        close(fds[0]);
        const int quiet = open("/dev/null", O_WRONLY);
        // Standard output and error go to /dev/null, which keeps the server's own messages out of
        // the test log.
        dup2(quiet, 1), dup2(quiet, 2);
        const std::string fd = std::to_string(fds[1]);
        // The write end survives the exec because pipe() makes descriptors without close-on-exec.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        // Reached only when the exec failed. _exit leaves the stdio buffers and exit handlers
        // copied from the parent alone; the parent reads 127 as "not installed".
        _exit(127);
    }
    // Without this close the parent would hold a write end itself, and a child that dies early
    // would never show up as the end of the pipe.
    close(fds[1]);
    if (pid_ < 0)
    {
        close(fds[0]);
        failure_ = "cannot start Xvfb";
        return;
    }
    // The server writes its display number once it accepts connections.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + kEventDeadline;
    // Each poll waits at most 100 ms, so the deadline is looked at again even when the server
    // stays silent.
    while (std::chrono::steady_clock::now() < deadline && poll(&p, 1, 100) >= 0)
    {
        // A hang-up counts as readable: the read then returns 0 and ends the loop, so a dead child
        // is noticed before the deadline.
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty())
    {
        int status = 0;
        // WNOHANG returns at once for a child that still runs, which is then reported as not
        // started rather than not installed.
        const bool ended = waitpid(pid_, &status, WNOHANG) == pid_;
        failure_ = ended && WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "Xvfb is not installed"
                                                                            : "Xvfb did not start";
        stop();
        return;
    }
    display_ = ":" + number;
}

Xvfb::~Xvfb()
{
    stop();
}

// May be called more than once: a test can end the server early and the destructor calls it again.
// The guard also keeps kill() from getting -1, which would signal every process the user may
// signal. Waiting for the child means the server is gone on return.
void Xvfb::stop()
{
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// The order matters: the server's name first, then the environment, then the test's connection and
// host window, and the GUI context last, to be held through the test's body.
void X11Test::SetUp()
{
    // The skip leaves SetUp here, yet TearDown still runs, with `test` and `gui` null.
    if (server.display().empty()) GTEST_SKIP() << server.failure();
    // attach() hands the back end a window id but no display name, and Xlib takes the name from
    // DISPLAY when it is given none.
    setenv("DISPLAY", server.display().c_str(), 1);
    useProjectFonts();
    TickThread::instance().setAutomatic(false);
    test = XOpenDisplay(server.display().c_str());
    ASSERT_TRUE(test);
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(test, &event, &error, &major, &minor)) << "the server has no XTest";
    XSetWindowAttributes a{};
    // A window manager leaves such a window unframed, so the host stays exactly at (kHostX,
    // kHostY) and screen points can be worked out from it.
    a.override_redirect = True;
    // Black is what the pixel checks expect wherever the host itself shows.
    a.background_pixel = BlackPixel(test, DefaultScreen(test));
    host = XCreateWindow(test, DefaultRootWindow(test), kHostX, kHostY, kHostWidth, kHostHeight, 0,
                         CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapWindow(test, host);
    // Requests of different connections have no order among themselves; the round trip makes sure
    // the host exists before the back end is given its id.
    XSync(test, False);
    gui = std::make_unique<GuiContextLock>();
}

// Copes with a skipped SetUp and with a test that closed its connection itself. The connection is
// closed here, while the server (a member destroyed later) normally still runs.
void X11Test::TearDown()
{
    gui.reset();
    if (test) XCloseDisplay(test);
    test = nullptr;
}

// A failed attach is recorded with the back end's reason and null is returned, so callers check
// the root before using it.
std::unique_ptr<win::RootWindow> X11Test::attach()
{
    std::string error;
    auto root = screen.attach(host, kWidth, kHeight, error);
    EXPECT_TRUE(root) << error;
    settle();
    return root;
}

// Several rounds are the default because handling one event can send requests whose own events (an
// Expose after a map) arrive only in the next round. The back end's connection may be closed, and
// then only the test's is synced.
void X11Test::settle(int rounds)
{
    for (int i = 0; i < rounds; ++i)
    {
        XSync(test, False);
        if (auto* d = static_cast<Display*>(screen.display())) XSync(d, False);
        screen.pump();
    }
}

bool X11Test::pumpUntil(const std::function<bool()>& done)
{
    // The condition is checked before any pumping, so one that already holds costs nothing;
    // otherwise one round is pumped per try.
    return eventually(
        [&]
        {
            if (done()) return true;
            settle(1);
            return false;
        });
}

// In XTest calls the last argument is a delay in milliseconds, so CurrentTime (0) means at once;
// screen -1 is the one the pointer is on.
void X11Test::moveTo(int x, int y)
{
    XTestFakeMotionEvent(test, -1, x, y, CurrentTime);
    settle();
}

// The pointer is put in place first, as a button event carries no position of its own.
void X11Test::button(int x, int y, int which, bool down)
{
    XTestFakeMotionEvent(test, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(test, unsigned(which), down, CurrentTime);
    settle();
}

// The press is settled before the release is sent, so whatever the press opens is there when the
// release comes. When the press or release starts a question, the call returns only after its
// answer.
void X11Test::click(int x, int y, int which)
{
    button(x, y, which, true);
    button(x, y, which, false);
}

// Looks up the key that bears the symbol and does not work out whether Shift is needed: a capital
// A is XK_a with `shift` true.
void X11Test::key(unsigned long symbol, bool shift)
{
    const KeyCode shiftKey = XKeysymToKeycode(test, XK_Shift_L);
    const KeyCode code = XKeysymToKeycode(test, symbol);
    // XKeysymToKeycode gives 0 for a symbol on no key. The assertion leaves this helper only; the
    // test goes on with the failure recorded.
    ASSERT_NE(code, 0) << "no key for symbol " << symbol;
    if (shift) XTestFakeKeyEvent(test, shiftKey, True, CurrentTime);
    XTestFakeKeyEvent(test, code, True, CurrentTime);
    XTestFakeKeyEvent(test, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(test, shiftKey, False, CurrentTime);
    settle();
}

void X11Test::type(const std::string& lowercase)
{
    // Latin-1 symbols have the character's own code: 'h' is 0x68, which is XK_h. Shift is not
    // pressed, hence lower case only.
    for (char c : lowercase)
        key(c == ' ' ? XK_space : KeySym(static_cast<unsigned char>(c)));
}

uint32_t X11Test::pixel(int x, int y)
{
    // An image of the root window includes the windows lying over it, so this reads what a user
    // would see at that point.
    XImage* image = XGetImage(test, DefaultRootWindow(test), x, y, 1, 1, AllPlanes, ZPixmap);
    // Real values are masked to 24 bits, so this one can't be mistaken for a colour.
    if (!image) return 0xFFFFFFFF;
    const uint32_t value = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return value;
}

// A failed query gives an empty list, the same as a window without children.
std::vector<unsigned long> childrenOf(Display* display, unsigned long window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<unsigned long> out;
    if (XQueryTree(display, window, &root, &parent, &children, &count))
        out.assign(children, children + count);
    if (children) XFree(children);
    return out;
}

// ---- A small window manager ------------------------------------------------------------------------

namespace
{
/// The window manager's connection drops its errors (a window gone before its request was served).
Bool tinyWindowManagerError(Display*, XErrorEvent*, void*)
{
    // False ends the matter here: Xlib does not go on to the process's error handler. A request
    // that waits for a reply still reports failure by its return value, as tellPlace relies on.
    return False;
}
} // namespace

// What the thread works on. The connection, the windows and the atom are set before the thread
// starts and stay as they are; the constructor and the destructor use the connection only while no
// thread runs. `frames` is changed by the thread and read by frameOf, so it needs the mutex.
struct TinyWindowManager::State
{
    Display* display = nullptr;
    Window root = 0, check = 0;
    Atom wmState = 0;
    std::atomic<bool> stop{false};
    std::thread thread;
    mutable std::mutex mutex;
    std::map<Window, Window> frames; ///< by client

    /// Where the frame of a window at (x, y) goes: above it (static gravity: the window stays), or at
    /// its place (the window moves down by the title bar).
    CPoint framePlace(Window client, int x, int y)
    {
        XSizeHints hints{};
        long supplied = 0;
        const bool isStatic = XGetWMNormalHints(display, client, &hints, &supplied) &&
                              (hints.flags & PWinGravity) && hints.win_gravity == StaticGravity;
        // With a title bar of 18, a window at (100, 100) with static gravity gets its frame at
        // (100, 82) and keeps its place; otherwise the frame is at (100, 100) and the window's top
        // at 118.
        return isStatic ? CPoint(x, y - kTitleHeight) : CPoint(x, y);
    }

    /// Tells a framed window where it is on the screen (ICCCM: a synthetic ConfigureNotify).
    void tellPlace(Window client, Window frame)
    {
        // A real ConfigureNotify gives the place inside the frame, (0, 18) however the frame
        // moves, so the screen place has to be sent. A frame at (100, 82) makes it (100, 100). If
        // either window is gone, nothing is sent.
        XWindowAttributes f{}, c{};
        if (!XGetWindowAttributes(display, frame, &f) || !XGetWindowAttributes(display, client, &c)) return;
        XEvent e{};
        e.xconfigure.type = ConfigureNotify;
        e.xconfigure.event = client;
        e.xconfigure.window = client;
        e.xconfigure.x = f.x;
        e.xconfigure.y = f.y + kTitleHeight;
        e.xconfigure.width = c.width;
        e.xconfigure.height = c.height;
        XSendEvent(display, client, False, StructureNotifyMask, &e);
    }

    void setState(Window client, long state)
    {
        // Xlib takes data of format 32 as an array of long, even where long has 64 bits. The
        // second item is the icon window, none here.
        const long data[2] = {state, None};
        XChangeProperty(display, client, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data), 2);
    }

    // Builds the frame around an unmapped client: event selections first, then the reparenting,
    // then the maps, and the record in `frames` before the client is told its place.
    void manage(Window client)
    {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display, client, &a) || a.override_redirect) return;
        const CPoint at = framePlace(client, a.x, a.y);
        const Window frame = XCreateSimpleWindow(display, root, at.x, at.y, unsigned(a.width),
                                                 unsigned(a.height + kTitleHeight), 0, 0, 0x4060A0);
        // The client's parent will be the frame, so its later map and configure requests are
        // redirected by this selection, no longer by the one on the root.
        XSelectInput(display, frame, SubstructureRedirectMask | SubstructureNotifyMask);
        // Brings the client's own unmap and destroy events, the copies that handle() acts on.
        XSelectInput(display, client, StructureNotifyMask);
        XAddToSaveSet(display, client);
        XReparentWindow(display, client, frame, 0, kTitleHeight);
        // The client is mapped inside a frame that is still hidden, so both appear together when
        // the frame is mapped.
        XMapWindow(display, client);
        XMapWindow(display, frame);
        setState(client, NormalState);
        {
            std::lock_guard lock(mutex);
            frames[client] = frame;
        }
        tellPlace(client, frame);
    }

    /// Withdrawn or destroyed: the window goes back to the root (when it is still there), the frame goes.
    void unmanage(Window client, bool destroyed)
    {
        Window frame = 0;
        {
            std::lock_guard lock(mutex);
            const auto found = frames.find(client);
            // The entry is removed on the first call, so a window withdrawn and later destroyed is
            // dealt with once.
            if (found == frames.end()) return;
            frame = found->second;
            frames.erase(found);
        }
        if (!destroyed)
        {
            XWindowAttributes f{};
            XGetWindowAttributes(display, frame, &f);
            // The client has to leave before the frame is destroyed, since that destroys the
            // children too. Adding the title bar back keeps its screen place.
            XReparentWindow(display, client, root, f.x, f.y + kTitleHeight);
            XDeleteProperty(display, client, wmState);
            XRemoveFromSaveSet(display, client);
        }
        XDestroyWindow(display, frame);
    }

    // Passes the request on as it came for a window without a frame; for a framed one the frame
    // takes the place and the client the size.
    void configure(const XConfigureRequestEvent& r)
    {
        Window frame = 0;
        {
            std::lock_guard lock(mutex);
            if (const auto found = frames.find(r.window); found != frames.end()) frame = found->second;
        }
        if (!frame)
        {
            XWindowChanges changes{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
            XConfigureWindow(display, r.window, unsigned(r.value_mask), &changes);
            return;
        }
        XWindowAttributes f{}, c{};
        XGetWindowAttributes(display, frame, &f);
        XGetWindowAttributes(display, r.window, &c);
        // Only fields named in value_mask were asked for; a size left out stays as it is.
        const int width = (r.value_mask & CWWidth) ? r.width : c.width;
        const int height = (r.value_mask & CWHeight) ? r.height : c.height;
        CPoint at(f.x, f.y);
        if (r.value_mask & (CWX | CWY))
            at = framePlace(r.window, (r.value_mask & CWX) ? r.x : f.x,
                            (r.value_mask & CWY) ? r.y : f.y + kTitleHeight);
        // The frame is taller than the client by the title bar: a client of 300 makes a frame of
        // 318.
        XMoveResizeWindow(display, frame, at.x, at.y, unsigned(width), unsigned(height + kTitleHeight));
        XResizeWindow(display, r.window, unsigned(width), unsigned(height));
        tellPlace(r.window, frame);
    }

    void handle(XEvent& e)
    {
        switch (e.type)
        {
        case MapRequest:
        {
            Window frame = 0;
            {
                std::lock_guard lock(mutex);
                if (const auto found = frames.find(e.xmaprequest.window); found != frames.end())
                    frame = found->second;
            }
            // A window already framed is only mapped again inside its frame; a second frame would
            // lose track of the first.
            if (!frame)
                manage(e.xmaprequest.window);
            else
                XMapWindow(display, e.xmaprequest.window);
            break;
        }
        case ConfigureRequest:
            configure(e.xconfigurerequest);
            break;
        case UnmapNotify:
            // An unmap is reported twice, once through the parent's selection and once through the
            // client's own; `event` equals `window` only in the latter. Events sent by a client
            // are not taken for an unmap.
            if (e.xunmap.event == e.xunmap.window && !e.xunmap.send_event) unmanage(e.xunmap.window, false);
            break;
        case DestroyNotify:
            // The same test picks the client's own report; the root's report of a destroyed frame
            // has the root as `event` and is passed over.
            if (e.xdestroywindow.event == e.xdestroywindow.window) unmanage(e.xdestroywindow.window, true);
            break;
        default:
            break;
        }
    }

    void run()
    {
        const int fd = ConnectionNumber(display);
        while (!stop)
        {
            // The queue is emptied before the poll: events that Xlib read while waiting for a
            // reply are no longer in the socket and would not wake it.
            while (XPending(display))
            {
                XEvent e;
                XNextEvent(display, &e);
                handle(e);
            }
            XFlush(display);
            pollfd p{fd, POLLIN, 0};
            // The 20 ms limit lets the thread notice `stop` when no event comes.
            poll(&p, 1, 20);
        }
    }
};

// An early return leaves running_ false and no thread started, which the destructor handles. The
// thread is started last, after which the connection is its own.
TinyWindowManager::TinyWindowManager(const std::string& displayName) : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.display = XOpenDisplay(displayName.c_str());
    if (!s.display) return;
    // An X error code is one byte, so this covers all of them, those of extensions included.
    for (int code = 1; code < 256; ++code)
        XESetWireToError(s.display, code, tinyWindowManagerError);
    s.root = DefaultRootWindow(s.display);
    s.wmState = XInternAtom(s.display, "WM_STATE", False);
    // Only one client may redirect the root's children: that one is the window manager.
    const Window owner = XGetSelectionOwner(s.display, XInternAtom(s.display, "WM_S0", False));
    if (owner != None) return;
    XSelectInput(s.display, s.root, SubstructureRedirectMask | SubstructureNotifyMask);
    XWindowAttributes a{};
    XSync(s.display, False);
    XGetWindowAttributes(s.display, s.root, &a);
    // A refused XSelectInput is an error that the hook drops, so the outcome is read back:
    // your_event_mask holds only what this connection was granted.
    if (!(a.your_event_mask & SubstructureRedirectMask)) return;
    // Never mapped: it exists only to own the selection and to be named in the property.
    s.check = XCreateSimpleWindow(s.display, s.root, -10, -10, 1, 1, 0, 0, 0);
    const Atom checkAtom = XInternAtom(s.display, "_NET_SUPPORTING_WM_CHECK", False);
    // The check window names itself as well, so a reader can tell a live manager from a property
    // left on the root.
    for (Window w : {s.root, s.check})
        XChangeProperty(s.display, w, checkAtom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&s.check), 1);
    XSetSelectionOwner(s.display, XInternAtom(s.display, "WM_S0", False), s.check, CurrentTime);
    // Other connections see the selection and the properties from the moment the constructor
    // returns.
    XSync(s.display, False);
    running_ = true;
    s.thread = std::thread([&s] { s.run(); });
}

// The thread is joined before the connection is closed, as it may be using it, and before the
// State it refers to is freed.
TinyWindowManager::~TinyWindowManager()
{
    State& s = *state_;
    s.stop = true;
    if (s.thread.joinable()) s.thread.join();
    if (s.display) XCloseDisplay(s.display); // the windows it framed go back to the root (the save set)
}

// May be called from any thread while the manager lives.
unsigned long TinyWindowManager::frameOf(unsigned long window) const
{
    std::lock_guard lock(state_->mutex);
    const auto found = state_->frames.find(window);
    return found == state_->frames.end() ? 0 : found->second;
}

void withAndWithoutWindowManager(const std::string& display,
                                 const std::function<void(const TinyWindowManager* manager)>& body)
{
    for (const bool framed : {false, true})
    {
        SCOPED_TRACE(framed ? "a window manager that frames its windows" : "no window manager");
        // Made anew in each round, so the manager is gone when the round ends.
        std::optional<TinyWindowManager> manager;
        if (framed)
        {
            manager.emplace(display);
            // A manager that could not start ends the function here, without the framed run.
            ASSERT_TRUE(manager->running());
        }
        body(manager ? &*manager : nullptr);
    }
}
} // namespace ks::test
