/*
 * Shows a load as a coloured bar: SetLoad stores a new value and asks for a repaint, and OnPaint
 * redraws the whole client area from it.
 */
#include "gui/CMyCpuLoadWnd.h"

#include "platform/win/WindowDC.h"

#include <algorithm>

namespace
{
constexpr int kBarTop = 7;
constexpr int kBarBottom = 15;
constexpr int kBarLength = 100;
} // namespace

void CMyCpuLoadWnd::SetLoad(float load)
{
    if (load == load_) return;
    load_ = load;
    // OnPaint fills the whole client area itself, so erasing before it would only add flicker.
    if (GetSafeHwnd()) Invalidate(FALSE);
}

void CMyCpuLoadWnd::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    const CBrush face(GetSysColor(COLOR_BTNFACE));
    dc.FillRect(&client, &face);
    // Loads outside 0..100 would wrap the colours and run past the bar.
    const int load = load_ >= 0.0f ? int(std::min(load_, float(kBarLength))) : 0;
    const CRect bar(0, kBarTop, load, kBarBottom);
    // Load 0 gives (155, 255, 0), 50 gives (205, 155, 0) and 100 gives (255, 55, 0).
    const CBrush colour(RGB(load + 155, 255 - 2 * load, 0));
    dc.FillRect(&bar, &colour);
    if (load < kBarLength - 1)
    {
        const CRect rest(load + 1, kBarTop, kBarLength, kBarBottom);
        const CBrush black(RGB(0, 0, 0));
        dc.FillRect(&rest, &black);
    }
}
