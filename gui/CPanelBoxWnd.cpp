/*
 * Draws a captioned frame by copying pieces of one skin image, and decides which clicks land on
 * it. Open fetches the image that both OnPaint and HitTest take their measures from, and without
 * one the node does not open. OnPaint sets the corners first, then the caption between two line
 * ends, then fills the remaining edges with repeated pieces; the caption fixes where the top line
 * resumes. A new caption text or notification 10 only asks for a redraw.
 */
#include "gui/CPanelBoxWnd.h"

#include "gui/BitmapControlParts.h"
#include "gui/SkinInfo.h"
#include "platform/win/CDC.h"

#include <algorithm>

namespace
{
constexpr int kRedrawCode = 10;
const CSize kMinimumSize(16, 16);
const CSize kMaximumSize(100, 60);
const CString kStyleName(u"panel_group");
const CString kImageName(u"lines");

} // namespace

CPanelBoxWnd::CPanelBoxWnd()
{
    SetFlags(kInitialFlags, true);
    text_.Init(this, kText, new GuiPinUpdateDelegate_A(this, &CPanelBoxWnd::OnTextChanged));
    text_.SetValueFromText(u"Group");
}

CPanelBoxWnd::~CPanelBoxWnd() = default;

CVisualOb* ks::gui::makePanelGroup(Module_Info*)
{
    return new CPanelBoxWnd();
}

void CPanelBoxWnd::OnTextChanged()
{
    Invalidate(true);
}

void CPanelBoxWnd::OnNotify(Notifier* notifier, int32_t code, intptr_t data)
{
    if (code == kRedrawCode)
        Invalidate(true);
    else
        CPaintObject::OnNotify(notifier, code, data);
}

void CPanelBoxWnd::Open()
{
    if (SkinInfo* skin = GetSkin()) image_ = skin->GetBitmap(kImageName, 0);
    if (image_) CPaintObject::Open();
}

CSize CPanelBoxWnd::Measure(int maxWidth, int maxHeight)
{
    return StoreMeasuredSize(maxWidth, maxHeight, kMaximumSize.cx, kMaximumSize.cy, kMinimumSize.cx,
                             kMinimumSize.cy);
}

int CPanelBoxWnd::captionHeight()
{
    SkinInfo* skin = GetSkin();
    return skin ? skin->GetStyle(kStyleName)->GetAverageCharSize().cy : 0;
}

bool CPanelBoxWnd::HitTest(CPoint point)
{
    const CRect client = GetClientRect();
    if (!client.PtInRect(point)) return false;
    const int64_t imageWidth = image_ ? image_->GetWidth() : 0;
    const int64_t W = image_ ? image_->GetDescription().frameWidth : 0;
    const int64_t ch4 = captionHeight() / 4;
    using ks::gui::saturate32;
    CRect inner = client;
    // W - imageWidth is minus the line thickness, so this shrinks the box. With thickness 6 and
    // character height 16, a 100 x 60 client becomes (10, 14, 90, 46), and the shift by 4 makes it
    // (10, 18, 90, 50): the band is deeper at the top, where the caption stands.
    inner.InflateRect(saturate32(W - imageWidth - 4), saturate32(W - ch4 - imageWidth - 4));
    inner.OffsetRect(0, saturate32(ch4));
    return !inner.PtInRect(point);
}

void CPanelBoxWnd::OnPaint(CDC& dc)
{
    if (!image_) return;
    // Description values may be anything: positions are worked out in 64 bits and saturated.
    const ks::gui::AnimDescription& d = image_->GetDescription();
    const int64_t W = d.frameWidth, H = d.frameHeight, C = d.segmentCount;
    const int64_t E = int64_t(image_->GetWidth()) - W;
    SkinInfo* skin = GetSkin();
    const SkinFontInfo* style = skin ? skin->GetStyle(kStyleName) : &DefaultSkinStyle();
    const int64_t ch = style->GetAverageCharSize().cy;
    auto draw = [&](int64_t x, int64_t y, int64_t w, int64_t h, int64_t srcX, int64_t srcY)
    {
        using ks::gui::saturate32;
        if (w > 0 && h > 0)
            image_->DrawOpaqueOrKeyed(dc, saturate32(x), saturate32(y), saturate32(w), saturate32(h),
                                      saturate32(srcX), saturate32(srcY));
    };

    const CRect client = GetClientRect();
    const int64_t L = client.left + E / 2, R = client.right - E / 2;
    // With E = 6, ch = 16 and a client from 0, the top line starts at 3 + 4 + 4 = 11, leaving room
    // for the caption; at the bottom the two quarters cancel, so only E / 2 remains.
    const int64_t T = client.top + E / 2 + ch / 4 + ch / 4, Bt = client.bottom - E / 2 - ch / 4 + ch / 4;

    // Corners.
    draw(L, T, W / 2, H / 2, 0, 0);
    // The + 1 skips the middle column of an odd frame width: for W = 11 the halves are columns 0
    // to 4 and 6 to 10.
    draw(R - W / 2, T, W / 2, H / 2, W / 2 + 1, 0);
    draw(L, Bt - H / 2, W / 2, H / 2, 0, H / 2 + 1);
    draw(R - W / 2, Bt - H / 2, W / 2, H / 2, W / 2 + 1, H / 2 + 1);

    // The caption, in a gap of the top line.
    const int64_t x = L + W / 2;
    int64_t topStart = x;
    const CString text = text_.GetValue();
    if (!text.IsEmpty())
    {
        draw(x, T, C, E, W - C, H);
        const int64_t xt = L + W / 2 + 2 * C;
        const CFont previousFont = dc.SelectObject(style->GetFont());
        const int previousMode = dc.SetBkMode(TRANSPARENT);
        const COLORREF previousColour = dc.SetTextColor(COLORREF(style->colour));
        const int64_t tw = dc.GetTextExtentPoint32(text).cx;
        dc.TextOut(ks::gui::saturate32(xt), 0, text);
        dc.SetTextColor(previousColour);
        dc.SetBkMode(previousMode);
        dc.SelectObject(previousFont);
        // The limit keeps this end piece left of the right corner when the caption is too long;
        // topStart then lies past the right limit and the top line gets no pieces.
        draw(std::min(R - W / 2 - C, xt + tw + C), T, C, E, 0, H);
        topStart = xt + tw + 2 * C;
    }

    // Lines of repeated pieces. A piece of no length draws none (and never loops), and pieces wholly
    // outside the box's own rectangle are skipped, whatever the description says.
    const int64_t across = W - 2 * C, down = H - 2 * C;
    const int64_t right = std::min<int64_t>(R - W / 2, client.right);
    const int64_t bottom = std::min<int64_t>(Bt - H / 2, client.bottom);
    // Skips whole pieces only, so the pattern keeps its phase: start -95, low -20 and length 20
    // give -35. A huge negative start therefore costs no extra loop turns.
    auto firstPiece = [](int64_t start, int64_t low, int64_t length)
    { return start >= low ? start : start + (low - start) / length * length; };
    if (across > 0)
    {
        for (int64_t px = firstPiece(topStart, client.left - across, across); px < right; px += across)
            draw(px, T, std::min(across, right - px), E, C, H);
        for (int64_t px = firstPiece(x, client.left - across, across); px < right; px += across)
            draw(px, Bt - E, std::min(across, right - px), E, C, H);
    }
    if (down > 0)
        for (int64_t py = firstPiece(T + H / 2, client.top - down, down); py < bottom; py += down)
        {
            draw(R - E, py, E, std::min(down, bottom - py), W, C);
            draw(L, py, E, std::min(down, bottom - py), W, C);
        }
}
