#pragma once
// Controls under test: a panel that records the notifications its controls send it (and leaves
// them to its default step, which reflects them back), a control class that records what is
// reflected to it, and points of a control on the screen.

#include "WindowKit.h"
#include "platform/win/CommonControls.h"
#include "platform/win/StandardControls.h"

namespace ks::test
{
/// A notification as the parent received it.
struct Notice
{
    UINT message = 0; // WM_COMMAND, WM_VSCROLL, WM_HSCROLL, WM_NOTIFY
    UINT id = 0;      // the control's id (WM_COMMAND, WM_NOTIFY)
    UINT code = 0;    // the notification or scroll code
    int position = 0; // the scroll position (high word)
    bool operator==(const Notice&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Notice& n)
{
    return out << "{" << n.message << ", id " << n.id << ", code " << int(n.code) << ", " << n.position
               << "}";
}

/// A control that records the codes of the notifications reflected back to it.
template <class Control> class Reflecting : public Control
{
public:
    std::vector<UINT> reflected;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == OCM_COMMAND) reflected.push_back(HIWORD(wParam));
        if (message == OCM_VSCROLL || message == OCM_HSCROLL) reflected.push_back(LOWORD(wParam));
        return Control::WindowProc(message, wParam, lParam);
    }
};

class ControlTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(
            panel.make(root.get(), CRect(0, 0, kWidth, kHeight), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN));
        panel.answer = [this](UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
        {
            if (message == WM_COMMAND) notices.push_back({message, LOWORD(wParam), HIWORD(wParam), 0});
            if (message == WM_VSCROLL || message == WM_HSCROLL)
                notices.push_back({message, 0, LOWORD(wParam), SHORT(HIWORD(wParam))});
            if (message == WM_NOTIFY)
            {
                const auto* header = reinterpret_cast<const NMHDR*>(lParam);
                notices.push_back({message, UINT(header->idFrom), header->code, 0});
                if (refuseNotify)
                {
                    result = 1;
                    return true;
                }
            }
            return false;
        };
    }

    /// The screen point of a client point of `w`.
    static CPoint onScreen(const CWnd& w, CPoint client)
    {
        w.ClientToScreen(&client);
        return client;
    }
    static CPoint centreOf(const CWnd& w)
    {
        CRect r;
        w.GetWindowRect(&r);
        return r.CenterPoint();
    }
    void click(const CWnd& w, CPoint client)
    {
        const CPoint p = onScreen(w, client);
        screen.Click(p.x, p.y);
    }
    /// The notices with this message (and code, when given).
    size_t count(UINT message, int code = -1) const
    {
        return size_t(std::count_if(notices.begin(), notices.end(),
                                    [&](const Notice& n)
                                    { return n.message == message && (code < 0 || n.code == UINT(code)); }));
    }
    /// The pixel of the root at a screen point.
    COLORREF at(CPoint screenPoint) { return pixel(screenPoint.x - kRootX, screenPoint.y - kRootY); }

    TestWindow panel{"panel", nullptr, GetSysColor(COLOR_BTNFACE)};
    std::vector<Notice> notices;
    bool refuseNotify = false;
};
} // namespace ks::test
