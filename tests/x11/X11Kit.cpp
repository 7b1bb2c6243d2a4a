#include "X11Kit.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace ks::test
{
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
        dup2(quiet, 1), dup2(quiet, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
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
    while (std::chrono::steady_clock::now() < deadline && poll(&p, 1, 100) >= 0)
    {
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty())
    {
        int status = 0;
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

void Xvfb::stop()
{
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void X11Test::SetUp()
{
    if (server.display().empty()) GTEST_SKIP() << server.failure();
    setenv("DISPLAY", server.display().c_str(), 1);
    useProjectFonts();
    TickThread::instance().setAutomatic(false);
    test = XOpenDisplay(server.display().c_str());
    ASSERT_TRUE(test);
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(test, &event, &error, &major, &minor)) << "the server has no XTest";
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = BlackPixel(test, DefaultScreen(test));
    host = XCreateWindow(test, DefaultRootWindow(test), kHostX, kHostY, kHostWidth, kHostHeight, 0,
                         CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapWindow(test, host);
    XSync(test, False);
    gui = std::make_unique<GuiContextLock>();
}

void X11Test::TearDown()
{
    gui.reset();
    if (test) XCloseDisplay(test);
    test = nullptr;
}

std::unique_ptr<win::RootWindow> X11Test::attach()
{
    std::string error;
    auto root = screen.attach(host, kWidth, kHeight, error);
    EXPECT_TRUE(root) << error;
    settle();
    return root;
}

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
    return eventually(
        [&]
        {
            if (done()) return true;
            settle(1);
            return false;
        });
}

void X11Test::moveTo(int x, int y)
{
    XTestFakeMotionEvent(test, -1, x, y, CurrentTime);
    settle();
}

void X11Test::button(int x, int y, int which, bool down)
{
    XTestFakeMotionEvent(test, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(test, unsigned(which), down, CurrentTime);
    settle();
}

void X11Test::click(int x, int y, int which)
{
    button(x, y, which, true);
    button(x, y, which, false);
}

void X11Test::key(unsigned long symbol, bool shift)
{
    const KeyCode shiftKey = XKeysymToKeycode(test, XK_Shift_L);
    const KeyCode code = XKeysymToKeycode(test, symbol);
    ASSERT_NE(code, 0) << "no key for symbol " << symbol;
    if (shift) XTestFakeKeyEvent(test, shiftKey, True, CurrentTime);
    XTestFakeKeyEvent(test, code, True, CurrentTime);
    XTestFakeKeyEvent(test, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(test, shiftKey, False, CurrentTime);
    settle();
}

void X11Test::type(const std::string& lowercase)
{
    for (char c : lowercase)
        key(c == ' ' ? XK_space : KeySym(static_cast<unsigned char>(c)));
}

uint32_t X11Test::pixel(int x, int y)
{
    XImage* image = XGetImage(test, DefaultRootWindow(test), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFF;
    const uint32_t value = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return value;
}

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
} // namespace ks::test
