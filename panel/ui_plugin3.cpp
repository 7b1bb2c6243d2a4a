/*
 * Hosts a module's drawing interface inside a panel object: opening, placing, painting and mouse
 * input are passed on to drawing(), and the module calls back for capture, redraw and coordinates.
 * Calls that need drawing() test it first, since it may be null.
 */
#include "panel/ui_plugin3.h"

#include "platform/win/CDC.h"

ui_plugin3::ui_plugin3(Module_Info3* info) : GmpiPanelHost(info) {}

ui_plugin3::~ui_plugin3()
{
    // Done in this body, while the host interface this class gives the module is still whole.
    ReleaseModule();
}

gmpi::IMpUnknown* ui_plugin3::DrawingHostFor(const gmpi::MpGuid& iid)
{
    return iid == gmpi::kIidGraphicsHostComposited ? static_cast<gmpi::IKsGraphicsHostComposited*>(this)
                                                   : nullptr;
}

int32_t ui_plugin3::setCapture()
{
    CPaintObject::SetCapture();
    return gmpi::kResultOk;
}

int32_t ui_plugin3::getCapture(int32_t* returnValue)
{
    if (returnValue) *returnValue = GetCaptureObject() == this ? 1 : 0;
    return gmpi::kResultOk;
}

int32_t ui_plugin3::releaseCapture()
{
    CPaintObject::ReleaseCapture();
    return gmpi::kResultOk;
}

int32_t ui_plugin3::invalidateRect(const int32_t* rect)
{
    // The four numbers are left, top, right, bottom, unlike the top, bottom, left, right of MpRect
    // in SetRect. Null redraws the whole object.
    InvalidateRect(rect ? CRect(rect[0], rect[1], rect[2], rect[3]) : GetClientRect());
    return gmpi::kResultOk;
}

int32_t ui_plugin3::mapPointToWindow(int32_t* x, int32_t* y)
{
    if (!x || !y) return gmpi::kResultFail;
    // The point arrives relative to the object's corner: with the corner at (40, 25), (3, 4)
    // becomes (43, 29).
    const CPoint corner = GetRectInHostWindow().TopLeft();
    *x += corner.x;
    *y += corner.y;
    return gmpi::kResultOk;
}

void ui_plugin3::Open()
{
    CPaintObject::Open();
    if (gmpi::IMpUserInterface* module = GetModuleInterface()) module->open();
    if (drawing()) drawing()->open();
}

void ui_plugin3::Close()
{
    CPaintObject::Close();
    if (drawing()) drawing()->close();
}

void ui_plugin3::SetRect(const CRect& r)
{
    CPaintObject::SetRect(r);
    if (drawing())
        drawing()->arrange(
            gmpi::MpRect{int32_t(r.top), int32_t(r.bottom), int32_t(r.left), int32_t(r.right)});
}

void ui_plugin3::OnPaint(CDC& dc)
{
    if (!drawing()) return;
    // Saved so that the clip set for the module is undone afterwards and does not cut off what is
    // painted next.
    const int saved = dc.SaveDC();
    dc.IntersectClipRect(GetClientRect());
    if (cairo_t* cr = dc.AcquireCairoContext())
    {
        drawing()->paint(cr);
        dc.ReleaseCairoContext(cr);
    }
    dc.RestoreDC(saved);
}

void ui_plugin3::DoLButtonDown(UINT flags, int x, int y)
{
    if (!drawing()) return;
    RequestFocus();
    drawing()->onLButtonDown(int32_t(flags), x, y);
}

void ui_plugin3::DoLButtonUp(UINT flags, int x, int y)
{
    if (drawing()) drawing()->onLButtonUp(int32_t(flags), x, y);
}

void ui_plugin3::DoMouseMove(UINT flags, int x, int y)
{
    if (drawing()) drawing()->onMouseMove(int32_t(flags), x, y);
}
