#pragma once
// Windows for window-layer tests: an in-memory screen with one root, held under the GUI context, and
// a test window that logs the messages it gets, paints itself in one colour and lets a test answer
// any message.

#include "platform/sys/GuiContext.h"
#include "platform/win/MemoryScreen.h"
#include "platform/win/WindowDC.h"
#include "support/TestFonts.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

/// CStrings as tests print them: UTF-8 in quotes.
inline void PrintTo(const CString& text, std::ostream* out)
{
    *out << '"' << text.ToUtf8() << '"';
}

namespace ks::test
{
using Log = std::vector<std::string>;

/// "name WM_X a,b": the messages tests follow, with their points or the window they name.
inline std::string describe(const std::string& name, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto point = [&]
    { return " " + std::to_string(GET_X_LPARAM(lParam)) + "," + std::to_string(GET_Y_LPARAM(lParam)); };
    auto window = [](WPARAM w) { return w ? " other" : " none"; };
    switch (message)
    {
    case WM_LBUTTONDOWN:
        return name + " WM_LBUTTONDOWN" + point();
    case WM_LBUTTONUP:
        return name + " WM_LBUTTONUP" + point();
    case WM_LBUTTONDBLCLK:
        return name + " WM_LBUTTONDBLCLK" + point();
    case WM_RBUTTONDOWN:
        return name + " WM_RBUTTONDOWN" + point();
    case WM_RBUTTONUP:
        return name + " WM_RBUTTONUP" + point();
    case WM_MOUSEMOVE:
        return name + " WM_MOUSEMOVE" + point();
    case WM_MOUSEWHEEL:
        return name + " WM_MOUSEWHEEL " + std::to_string(GET_WHEEL_DELTA_WPARAM(wParam)) + point();
    case WM_MOUSEHWHEEL:
        return name + " WM_MOUSEHWHEEL " + std::to_string(GET_WHEEL_DELTA_WPARAM(wParam)) + point();
    case WM_CONTEXTMENU:
        return name + " WM_CONTEXTMENU" + point();
    case WM_SETFOCUS:
        return name + " WM_SETFOCUS" + window(wParam);
    case WM_KILLFOCUS:
        return name + " WM_KILLFOCUS" + window(wParam);
    case WM_CAPTURECHANGED:
        return name + " WM_CAPTURECHANGED" + window(WPARAM(lParam));
    case WM_KEYDOWN:
        return name + " WM_KEYDOWN " + std::to_string(wParam);
    case WM_KEYUP:
        return name + " WM_KEYUP " + std::to_string(wParam);
    case WM_CHAR:
        return name + " WM_CHAR " + std::to_string(wParam);
    case WM_TIMER:
        return name + " WM_TIMER " + std::to_string(wParam);
    case WM_COMMAND:
        return name + " WM_COMMAND " + std::to_string(LOWORD(wParam));
    case OCM_COMMAND:
        return name + " OCM_COMMAND " + std::to_string(HIWORD(wParam));
    case OCM_NOTIFY:
        return name + " OCM_NOTIFY " + std::to_string(int(reinterpret_cast<const NMHDR*>(lParam)->code));
    case WM_DESTROY:
        return name + " WM_DESTROY";
    case WM_NCDESTROY:
        return name + " WM_NCDESTROY";
    case WM_USER:
        return name + " WM_USER " + std::to_string(wParam);
    default:
        return std::string();
    }
}

class TestWindow : public CWnd
{
public:
    /// Paints its client area in `colour` (CLR_INVALID: paints nothing).
    explicit TestWindow(std::string name = "w", Log* log = nullptr, COLORREF colour = CLR_INVALID)
        : name(std::move(name)), log(log), colour(colour)
    {
    }
    ~TestWindow() override { DestroyWindow(); }

    bool make(CWnd* parent, const CRect& rect, DWORD style = WS_CHILD | WS_VISIBLE, UINT id = 0,
              LPCTSTR windowClass = nullptr)
    {
        return Create(windowClass, u"", style, rect, parent, id);
    }

    std::string name;
    Log* log;
    COLORREF colour;
    /// Answers a message instead of the window's own handling when it returns true.
    std::function<bool(UINT, WPARAM, LPARAM, LRESULT&)> answer;
    /// rcPaint of every WM_PAINT.
    std::vector<CRect> paints;
    int erases = 0;
    /// GetKeyState of these keys, read during each key message.
    std::vector<SHORT> keyStates;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (log)
            if (std::string line = describe(name, message, wParam, lParam); !line.empty())
                log->push_back(line);
        if (message == WM_KEYDOWN || message == WM_KEYUP)
            keyStates = {GetKeyState(VK_SHIFT), GetKeyState(VK_CONTROL), GetKeyState(int(wParam))};
        if (message == WM_ERASEBKGND) ++erases;
        LRESULT result = 0;
        if (answer && answer(message, wParam, lParam, result)) return result;
        return CWnd::WindowProc(message, wParam, lParam);
    }
    void OnPaint() override
    {
        CPaintDC dc(this);
        paints.push_back(dc.m_ps.rcPaint);
        if (colour == CLR_INVALID) return;
        CRect all;
        GetClientRect(&all);
        const CBrush brush(colour);
        dc.FillRect(&all, &brush);
    }
};

/// The GUI context, an in-memory screen and a root on it.
class WindowTest : public ::testing::Test
{
protected:
    static constexpr int kRootX = 100, kRootY = 50, kWidth = 400, kHeight = 300;

    void SetUp() override
    {
        useProjectFonts();
        root = screen.MakeRoot(kWidth, kHeight, kRootX, kRootY);
        ASSERT_TRUE(root);
    }
    void TearDown() override { root.reset(); }

    COLORREF pixel(int x, int y)
    {
        const CBitmap picture = root->Snapshot();
        const BitmapPixels p = picture.GetPixels();
        return win::pixelToColorRef(p.data[size_t(y) * size_t(p.stride) + size_t(x)]);
    }
    /// The root as drawn now, one picture for reading many pixels (pixel() takes a picture of the
    /// whole root for each one): `at(x, y)` is what pixel(x, y) gives.
    struct Picture
    {
        CBitmap bitmap;
        BitmapPixels p;
        COLORREF at(int x, int y) const
        {
            return win::pixelToColorRef(p.data[size_t(y) * size_t(p.stride) + size_t(x)]);
        }
    };
    Picture picture()
    {
        Picture out{root->Snapshot(), {}};
        out.p = out.bitmap.GetPixels();
        return out;
    }
    /// Screen points of root client points.
    int sx(int x) const { return kRootX + x; }
    int sy(int y) const { return kRootY + y; }

    GuiContextLock gui;
    win::MemoryScreen screen;
    std::unique_ptr<win::RootWindow> root;
};
} // namespace ks::test
