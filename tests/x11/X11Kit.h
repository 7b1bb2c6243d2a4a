#pragma once
// X11 tests: a private Xvfb server per test, a connection of the test's own that plays the user
// (XTest input) and the host (a parent window), and the X back end under test on the GUI side.
//
// The server is started with -displayfd, so it picks a free display number itself; a test skips,
// saying why, when Xvfb is not installed or does not start.

#include "platform/sys/GuiContext.h"
#include "platform/sys/TickThread.h"
#include "platform/win/X11Screen.h"
#include "support/Eventually.h"
#include "support/TestFonts.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// Xlib's headers define macros (None, Bool, Status) that clash with other headers: test sources
// include them after everything else.
typedef struct _XDisplay Display;

namespace ks::test
{
/// An Xvfb server for the life of the object.
class Xvfb
{
public:
    Xvfb();
    ~Xvfb();
    /// ":N", or empty when it did not start (`failure` says why).
    const std::string& display() const { return display_; }
    const std::string& failure() const { return failure_; }
    /// Ends the server now (a lost connection for its clients).
    void stop();

private:
    pid_t pid_ = -1;
    std::string display_, failure_;
};

class X11Test : public ::testing::Test
{
protected:
    /// The host's window: a top-level window of the test at (kHostX, kHostY).
    static constexpr int kHostX = 40, kHostY = 30, kHostWidth = 640, kHostHeight = 480;
    static constexpr int kWidth = 400, kHeight = 300;

    void SetUp() override;
    void TearDown() override;

    /// A root of kWidth x kHeight in the host's window.
    std::unique_ptr<win::RootWindow> attach();
    /// Lets what was sent reach the back end and delivers it: both connections are synced (every
    /// event the server made for the back end has arrived), then the back end pumps.
    void settle(int rounds = 3);
    /// Pumps until `done` (false when it never came: see Eventually.h).
    bool pumpUntil(const std::function<bool()>& done);

    // The user, through XTest, at screen points (the root's client points plus its place).
    void moveTo(int x, int y);
    void button(int x, int y, int button, bool down);
    void click(int x, int y, int button = 1);
    /// Presses and releases the key of `symbol` (Shift held with `shift`).
    void key(unsigned long symbol, bool shift = false);
    void type(const std::string& lowercase);
    /// The colour at a screen point as 0xRRGGBB, read from the server.
    uint32_t pixel(int x, int y);

    Xvfb server;
    /// The test's own connection: the host and the user.
    Display* test = nullptr;
    unsigned long host = 0;
    win::X11Screen& screen = win::X11Screen::instance();
    std::unique_ptr<GuiContextLock> gui;
};

/// The child windows of an X window, the bottom-most first.
std::vector<unsigned long> childrenOf(Display* display, unsigned long window);

/// A small reparenting window manager on a server, run by a thread of its own while it lives, as
/// desktops have one: it frames each top-level window that asks to be shown (a frame of its own with
/// a title bar of kTitleHeight pixels above the window, placed as the window's gravity asks), marks
/// it managed (WM_STATE), applies its configure requests to the frame and tells it where it is, and
/// takes the frame away when the window is withdrawn or destroyed. It says that it runs (it owns the
/// WM_S0 selection and names its check window in _NET_SUPPORTING_WM_CHECK). It gives no focus: the
/// windows take it themselves.
class TinyWindowManager
{
public:
    static constexpr int kTitleHeight = 18;
    explicit TinyWindowManager(const std::string& display);
    ~TinyWindowManager();
    TinyWindowManager(const TinyWindowManager&) = delete;
    TinyWindowManager& operator=(const TinyWindowManager&) = delete;
    /// False when it could not start (no display, or another window manager runs).
    bool running() const { return running_; }
    /// The frame of a window it manages; 0 when it manages none such.
    unsigned long frameOf(unsigned long window) const;

private:
    struct State;
    std::unique_ptr<State> state_;
    bool running_ = false;
};

/// Runs `body` on the display with no window manager (a null manager, as the tests' Xvfb has), then
/// with a TinyWindowManager framing its windows (as desktops have), each under a trace naming it.
void withAndWithoutWindowManager(const std::string& display,
                                 const std::function<void(const TinyWindowManager* manager)>& body);

/// 0xRRGGBB of a COLORREF.
inline uint32_t rgb(COLORREF c)
{
    return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
}
} // namespace ks::test
