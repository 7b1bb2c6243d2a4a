// The tool-tip service: it sees every mouse message, asks the window under the mouse (or its
// nearest ancestor with tool tips enabled) which tool lies there, and after the hover delay shows
// the tool's text in the root's tip window, wrapped at the tip window's maximum width.

#include "platform/win/ToolTips.h"

#include "platform/sys/LibraryStatic.h"
#include "platform/win/WindowDC.h"
#include "platform/win/WindowInternal.h"

#include <utility>

using namespace ks::win;

namespace
{
constexpr int64_t kInitialDelay = 500;
constexpr int64_t kAutoPop = 5000;
constexpr int kPadding = 3;
/// Below the mouse pointer's hot spot, clear of the pointer.
constexpr int kBelowPointer = 20;

/// The tip window of a root ("tooltips_class32"): one line, or wrapped at its maximum width.
class ToolTipWindow : public CWnd
{
public:
    // Destroys the window while this class's overrides are still in place; once CWnd's destructor
    // runs, they no longer are.
    ~ToolTipWindow() override { DestroyWindow(); }
    int maxWidth = -1;
    CString text;
    CRect textRect;

    // show() measures and OnPaint() draws with these same flags, so the text breaks into the same
    // lines in both. DT_NOPREFIX keeps an ampersand as a plain character.
    UINT format() const { return DT_NOPREFIX | (maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Answers with the previous width. A tip already on show keeps its size, since the text is
        // measured only in show().
        if (message == TTM_SETMAXTIPWIDTH) return std::exchange(maxWidth, int(lParam));
        if (message == TTM_GETMAXTIPWIDTH) return maxWidth;
        return CWnd::WindowProc(message, wParam, lParam);
    }
    void OnPaint() override
    {
        CPaintDC dc(this);
        CRect all;
        GetClientRect(&all);
        const CBrush face(GetSysColor(COLOR_INFOBK));
        dc.FillRect(&all, &face);
        drawFrame(dc, all, GetSysColor(COLOR_INFOTEXT));
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(GetSysColor(COLOR_INFOTEXT));
        dc.SelectObject(uiFont());
        CRect r = textRect;
        dc.DrawText(text, &r, format());
    }
};

// What the hit test found under the mouse. `asker` is the window with tool tips enabled that
// answered, `window` the one the tool belongs to, often the same. Both are weak, so a remembered
// tool neither keeps a destroyed window's data alive nor dangles.
struct Tool
{
    std::weak_ptr<WindowData> asker;
    std::weak_ptr<WindowData> window;
    INT_PTR hit = -1;
    UINT_PTR id = 0;
    CRect rect;
    LPTSTR text = nullptr;

    // Leaves `text` out: a tool is told by its windows, hit code, id and rectangle, so a new text
    // alone does not restart the delay.
    bool operator==(const Tool& o) const
    {
        return asker.lock() == o.asker.lock() && window.lock() == o.window.lock() && hit == o.hit &&
               id == o.id && rect == o.rect;
    }
};

class Service
{
public:
    void pointer(WindowData* under, const PointerEvent& event)
    {
        if (event.kind == PointerEvent::Press || event.kind == PointerEvent::Release ||
            event.kind == PointerEvent::Wheel || event.kind == PointerEvent::SidewaysWheel)
        {
            // A click puts the tip away until the mouse reaches another tool.
            hideTip();
            suppressed_ = true;
            return;
        }
        // Any other kind of event that gets here counts as being over no tool, so it hides the tip
        // and forgets the tool.
        const std::optional<Tool> tool = event.kind == PointerEvent::Move ? toolAt(under) : std::nullopt;
        // Moves within one tool must neither restart the delay nor lift the suppression: a tool
        // reached at 1000 stays due at 1500 however the mouse wanders inside it.
        if (tool && current_ && *tool == *current_) return;
        hideTip();
        current_ = tool;
        suppressed_ = false;
        showAt_ = now() + kInitialDelay;
    }

    void key()
    {
        hideTip();
        // `current_` is kept on purpose: further moves over the same tool then return early in
        // pointer() and cannot bring the tip back.
        suppressed_ = true;
    }

    void windowsDestroyed()
    {
        if (!current_) return;
        const auto asker = current_->asker.lock(), window = current_->window.lock();
        if (!asker || asker->destroying || !window || window->destroying)
        {
            hideTip();
            current_.reset();
        }
    }

    void tick(int64_t time)
    {
        if (shown() && time >= hideAt_)
        {
            hideTip();
            suppressed_ = true;
        }
        else if (current_ && !suppressed_ && !shown() && time >= showAt_)
            show(time);
    }

    // The time at which tick() next has work. A tool reached at 1000 gives 1500; if its tip shows
    // at 1500, this gives 6500, and nothing once that tip has timed out.
    std::optional<int64_t> due() const
    {
        if (shown()) return hideAt_;
        if (current_ && !suppressed_) return showAt_;
        return std::nullopt;
    }

    std::optional<ToolTipView> view() const
    {
        if (!shown()) return std::nullopt;
        // The cast holds because tipWindow_ is filled in show() alone, from a ToolTipWindow.
        const auto* tip = static_cast<const ToolTipWindow*>(tipWindow_.lock()->self);
        ToolTipView v;
        v.text = tip->text;
        tip->GetWindowRect(&v.screenRect);
        v.textRect = tip->textRect + v.screenRect.TopLeft();
        v.maxWidth = tip->maxWidth;
        return v;
    }

private:
    // Also turns false by itself when the tip window is destroyed along with its top-level, as the
    // pointer is weak.
    bool shown() const
    {
        const auto tip = tipWindow_.lock();
        return tip && tip->self && !tip->destroying;
    }

    std::optional<Tool> toolAt(WindowData* under) const
    {
        WindowData* asker = under;
        while (asker && !asker->toolTips)
            asker = asker->parent;
        if (!asker) return std::nullopt;
        TOOLINFO info;
        // Relative to the asker's client corner, not to that of `under`, which may be a descendant
        // of it.
        const CPoint point = relativeTo(Layer::get().cursorPosition, clientOriginOnScreen(*asker));
        const INT_PTR hit = Layer::toolHitTest(asker, point, &info);
        if (hit == -1) return std::nullopt;
        WindowData* window = info.hwnd ? Layer::dataOf(info.hwnd) : asker;
        if (!window) return std::nullopt;
        return Tool{asker->weak_from_this(),
                    window->weak_from_this(),
                    hit,
                    info.uId,
                    CRect(info.rect),
                    info.lpszText};
    }

    void show(int64_t time)
    {
        // A copy, since the WM_NOTIFY handler below can run code that replaces or clears current_.
        const Tool tool = *current_;
        suppressed_ = true; // asked once per visit of a tool, whatever the answer
        const auto asker = tool.asker.lock();
        if (!asker || asker->destroying) return;
        WindowData* top = topLevelOf(asker.get());
        // The top-level owns the tip window and later tips reuse it. The 1 by 1 rectangle only
        // serves until the text has been measured.
        if (!top->top->toolTip)
        {
            auto tip = std::make_unique<ToolTipWindow>();
            if (!tip->CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, nullptr, u"", WS_POPUP, CRect(0, 0, 1, 1),
                               top->self, 0))
                return;
            top->top->toolTip = std::move(tip);
        }
        auto* tip = static_cast<ToolTipWindow*>(top->top->toolTip.get());
        NMTTDISPINFO info;
        info.hdr = {tip, tool.id, TTN_NEEDTEXTW};
        info.lpszText = tool.text == LPSTR_TEXTCALLBACK ? nullptr : tool.text;
        // Sent before the text is measured, so a maximum width that the handler sets on the tip
        // (the sender in `hdr`) already applies to this text.
        if (tool.text == LPSTR_TEXTCALLBACK) Layer::send(asker.get(), WM_NOTIFY, tool.id, LPARAM(&info));
        // The answer may have moved things on: the tool must still be the one under the mouse.
        if (!current_ || !(*current_ == tool) || !Layer::dataOf(tip)) return;
        const CString text = info.lpszText ? CString(info.lpszText) : CString(info.szText);
        if (text.IsEmpty()) return;

        tip->text = text;
        CDC measure;
        measure.SelectObject(uiFont());
        CRect r(0, 0, tip->maxWidth > 0 ? tip->maxWidth : 0x7FFF, 0);
        measure.DrawText(text, &r, tip->format() | DT_CALCRECT);
        // One pixel of frame and three of padding on each side: a text of 100 by 14 lies at (4, 4)
        // in a window of 108 by 22.
        tip->textRect = r + CPoint(kPadding + 1, kPadding + 1);
        const CSize size(r.Width() + 2 * (kPadding + 1), r.Height() + 2 * (kPadding + 1));
        const CRect screen = top->top->backEnd->screenArea();
        CPoint at = Layer::get().cursorPosition + CPoint(0, kBelowPointer);
        // The left edge is applied last, so a tip wider than the screen keeps its beginning
        // visible. On a screen ending at 1920, a 108-pixel tip wanted at 1900 goes to 1812.
        at.x = std::max<int>(screen.left, std::min<int>(at.x, screen.right - size.cx));
        // Flips above the pointer instead of sliding up, which would put the tip under the mouse.
        // With the bottom at 1080, the pointer at 1070 and a height of 22, the top becomes 1048.
        if (at.y + size.cy > screen.bottom) at.y = Layer::get().cursorPosition.y - size.cy;
        at.y = std::max<int>(at.y, screen.top);
        tip->SetWindowPos(HWND_TOP, at.x, at.y, size.cx, size.cy, SWP_SHOWWINDOW | SWP_NOACTIVATE);
        tip->Invalidate();
        tipWindow_ = Layer::dataOf(tip)->weak_from_this();
        hideAt_ = time + kAutoPop;
    }

    // Only hides the window, which stays with its top-level for the next tip; dropping the pointer
    // is what makes shown() false.
    void hideTip()
    {
        if (const auto tip = tipWindow_.lock(); tip && tip->self && !tip->destroying)
            tip->self->ShowWindow(SW_HIDE);
        tipWindow_.reset();
    }

    std::optional<Tool> current_;
    bool suppressed_ = false;
    int64_t showAt_ = 0;
    int64_t hideAt_ = 0;
    std::weak_ptr<WindowData> tipWindow_;
};

Service& service()
{
    // One for the library, kept while a window exists, like the layer.
    static ks::LibraryStatic<Service> tips(&Layer::idleWithoutWindows<Service>);
    return *tips;
}
} // namespace

namespace ks::win
{
void toolTipsSeePointer(WindowData* under, const PointerEvent& event)
{
    service().pointer(under, event);
}

void toolTipsSeeKey()
{
    service().key();
}

void toolTipsWindowDestroyed()
{
    service().windowsDestroyed();
}

void toolTipsTick(int64_t time)
{
    service().tick(time);
}

std::optional<int64_t> toolTipsDue()
{
    return service().due();
}

std::optional<ToolTipView> shownToolTip()
{
    return onGuiSide("shownToolTip") ? service().view() : std::nullopt;
}
} // namespace ks::win
