/*
 * Translates between a module's GUI object and the visuals that show it. Outward, the owner-drawn
 * events become CallGui opcodes, each with a freshly filled block describing the visual concerned.
 * Inward, VisualCall answers the GUI object's requests, in which visuals come back as raw words.
 * KnownVisual checks such a word against the current hosts and their ancestors before it is used
 * as a visual.
 */
#include "panel/Sdk2GuiPanel.h"

#include "gui/CWndOb.h"
#include "panel/GmpiGuiHost.h"
#include "platform/gmpi/GmpiLegacy.h"
#include "platform/win/CDC.h"

#include <bit>

namespace
{
// Host opcodes of the drawn GUI.
enum : int32_t
{
    kSdk2GuiPaint = 2,
    kSdk2GuiButtonDown = 3,
    kSdk2GuiButtonUp = 4,
    kSdk2GuiMouseMove = 5,
    kSdk2GuiOpened = 8,
    kSdk2GuiClosed = 9,
};

// Callers keep the returned block on their own stack, so the pointer passed to CallGui is valid
// only until that call returns.
gmpi::legacy::GuiVisualInfo sdk2VisualInfo(CVisualOb* host)
{
    const CRect r = host->GetClientRect();
    return {int32_t(r.Width()), int32_t(r.Height()), host};
}
} // namespace

Sdk2GuiPanel::Sdk2GuiPanel(CPlugin2& module) : hasOwnerDrawn(&module, false), module_(module) {}

Sdk2GuiPanel& Sdk2GuiPanel::Of(CPlugin2& module)
{
    // A drawing of another type counts as none and is replaced. The reference is taken before the
    // move, which hands ownership to the module.
    if (auto* drawing = dynamic_cast<Sdk2GuiPanel*>(module.GetDrawing())) return *drawing;
    auto made = std::make_unique<Sdk2GuiPanel>(module);
    Sdk2GuiPanel& drawing = *made;
    module.SetDrawing(std::move(made));
    return drawing;
}

CSize Sdk2GuiPanel::GetPreferredSize()
{
    return CSize(module_.GetGuiWidth(), module_.GetGuiHeight());
}

void Sdk2GuiPanel::OnPaint(CVisualOb* host, CDC& dc)
{
    gmpi::legacy::GuiVisualInfo info = sdk2VisualInfo(host);
    const int saved = dc.SaveDC();
    // The clip is set before the cairo context is acquired, and the context is released before the
    // DC is restored. Without a context the GUI object is not called, but the DC state still goes
    // back.
    dc.IntersectClipRect(CRect(0, 0, info.width, info.height));
    if (cairo_t* cr = dc.AcquireCairoContext())
    {
        module_.CallGui(kSdk2GuiPaint, reinterpret_cast<intptr_t>(cr), 0, &info);
        dc.ReleaseCairoContext(cr);
    }
    dc.RestoreDC(saved);
}

void Sdk2GuiPanel::Mouse(int32_t opcode, CVisualOb* host, UINT flags, int x, int y)
{
    gmpi::legacy::GuiVisualInfo info = sdk2VisualInfo(host);
    // The flags travel as a bit pattern, not a number: MK_LBUTTON, 1, becomes the tiny float with
    // bits 0x00000001, so the receiver must read the bits back.
    module_.CallGui(opcode, x, y, &info, std::bit_cast<float>(uint32_t(flags)));
}

void Sdk2GuiPanel::OnLButtonDown(CVisualOb* host, UINT flags, int x, int y)
{
    Mouse(kSdk2GuiButtonDown, host, flags, x, y);
}

void Sdk2GuiPanel::OnLButtonUp(CVisualOb* host, UINT flags, int x, int y)
{
    Mouse(kSdk2GuiButtonUp, host, flags, x, y);
}

void Sdk2GuiPanel::OnMouseMove(CVisualOb* host, UINT flags, int x, int y)
{
    Mouse(kSdk2GuiMouseMove, host, flags, x, y);
}

void Sdk2GuiPanel::OnOpen(CVisualOb* host)
{
    gmpi::legacy::GuiVisualInfo info = sdk2VisualInfo(host);
    module_.CallGui(kSdk2GuiOpened, 0, 0, &info);
}

void Sdk2GuiPanel::OnClose(CVisualOb* host)
{
    gmpi::legacy::GuiVisualInfo info = sdk2VisualInfo(host);
    module_.CallGui(kSdk2GuiClosed, 0, 0, &info);
}

CVisualOb* Sdk2GuiPanel::KnownVisual(const void* word) const
{
    if (!word) return nullptr;
    // The word is only compared by address and never dereferenced, so a stale or foreign pointer
    // just finds no match. It must be the address of the CVisualOb part, which in a class with
    // several bases can differ from the object's own.
    for (CVisualOb* host : Hosts())
        for (CVisualOb* v = host; v; v = v->GetParent())
            if (v == word) return v;
    return nullptr;
}

intptr_t Sdk2GuiPanel::VisualCall(int32_t opcode, intptr_t index, intptr_t value, void* pointer)
{
    // The meaning of pointer depends on the opcode; this view of it is read only for 18 to 20.
    const auto* info = static_cast<const gmpi::legacy::GuiVisualInfo*>(pointer);
    switch (opcode)
    {
    case 10: // font of a skin style: the five values into the block, the font as the result
    {
        CVisualOb* visual = KnownVisual(reinterpret_cast<void*>(index));
        const char* name = reinterpret_cast<const char*>(value);
        if (!visual || !name) return 0;
        gmpi::MpTextStyle style{};
        void* font = nullptr;
        if (!ks::panel::skinTextStyle(*visual, CString::FromUtf8(name), &style, &font)) return 0;
        // The block is optional and is written only when the style was found; a caller may ask for
        // the font alone.
        if (pointer) *static_cast<gmpi::MpTextStyle*>(pointer) = style;
        return reinterpret_cast<intptr_t>(font);
    }
    case 12: // the X11 window of a window-backed visual
    {
        // An unknown word and a visual without a window of its own both end as null here and give
        // 0.
        auto* window = dynamic_cast<CWndOb*>(KnownVisual(reinterpret_cast<void*>(index)));
        CWnd* wnd = window ? window->GetWnd() : nullptr;
        return wnd ? intptr_t(wnd->GetNativeId()) : 0;
    }
    case 18:
    case 19:
    case 20:
    {
        CVisualOb* visual = info ? KnownVisual(info->visual) : nullptr;
        if (!visual) return 0;
        if (opcode == 18) visual->SetCapture();
        if (opcode == 19) visual->ReleaseCapture();
        // Only the query has a telling result; setting and releasing return 0 just as an unknown
        // visual does.
        if (opcode == 20) return visual->GetCaptureObject() == visual ? 1 : 0;
        return 0;
    }
    case 27: // the parent of a visual
    {
        CVisualOb* visual = KnownVisual(reinterpret_cast<void*>(index));
        return visual ? reinterpret_cast<intptr_t>(visual->GetParent()) : 0;
    }
    case 28: // a point from one visual into another
    {
        CVisualOb* from = KnownVisual(reinterpret_cast<void*>(index));
        CVisualOb* to = KnownVisual(reinterpret_cast<void*>(value));
        auto* point = static_cast<gmpi::legacy::GuiPoint*>(pointer);
        if (!from || !to || !point) return 0;
        // The point is replaced in place. The result is 0 either way, so a caller cannot tell from
        // it whether the mapping took place.
        const CPoint mapped = from->MapPointTo(to, CPoint(point->x, point->y));
        *point = {int32_t(mapped.x), int32_t(mapped.y)};
        return 0;
    }
    case 29: // a point into the coordinates of the visual's window
    {
        CVisualOb* visual = KnownVisual(reinterpret_cast<void*>(index));
        auto* point = static_cast<gmpi::legacy::GuiPoint*>(pointer);
        if (!visual || !point) return 0;
        // With the visual's corner at (40, 25), the point (3, 4) becomes (43, 29).
        const CPoint corner = visual->GetRectInHostWindow().TopLeft();
        point->x += int32_t(corner.x);
        point->y += int32_t(corner.y);
        return 0;
    }
    case 30: // invalidate a rectangle of a visual
    {
        CVisualOb* visual = KnownVisual(reinterpret_cast<void*>(index));
        const auto* r = static_cast<const RECT*>(pointer);
        if (visual && r) visual->InvalidateRect(CRect(*r));
        return 0;
    }
    default:
        return 0;
    }
}
