/*
 * Gives a module a window of its own inside the editor's top-level window and keeps it in step
 * with the panel object. Open finds the parent window and has the module make its window there;
 * moves go through position(), and Close undoes the routing before the window goes. window_ is 0
 * while there is none, and most steps depend on it.
 */
#include "panel/ui_plugin3_hwnd.h"

#include "platform/win/X11Screen.h"

namespace
{
CWnd* topLevelOf(CWnd* window)
{
    while (window && window->GetParent())
        window = window->GetParent();
    return window;
}
} // namespace

ui_plugin3_hwnd::ui_plugin3_hwnd(Module_Info3* info) : GmpiPanelHost(info) {}

ui_plugin3_hwnd::~ui_plugin3_hwnd()
{
    // The module's window is closed through its drawing interface, so this must come before the
    // module is released.
    Close();
    ReleaseModule();
}

gmpi::IMpUnknown* ui_plugin3_hwnd::DrawingHostFor(const gmpi::MpGuid& iid)
{
    if (iid == gmpi::kIidGraphicsHostWindow || iid == gmpi::kIidGraphicsHostWindow2)
        return static_cast<gmpi::IKsGraphicsHostWindow*>(this);
    if (iid == gmpi::kIidX11WindowHost) return static_cast<gmpi::IKsX11WindowHost*>(this);
    return nullptr;
}

int32_t ui_plugin3_hwnd::getDisplay(void** returnDisplay)
{
    if (!returnDisplay) return gmpi::kResultFail;
    *returnDisplay = ks::win::X11Screen::instance().display();
    return *returnDisplay ? gmpi::kResultOk : gmpi::kResultFail;
}

int32_t ui_plugin3_hwnd::routeEvents(uintptr_t window, gmpi::X11EventHandler handler, void* context)
{
    ks::win::X11Screen& screen = ks::win::X11Screen::instance();
    if (!window || !screen.display()) return gmpi::kResultFail;
    // What the user does in the module's window is an action at the editor the panel is in.
    CWndOb* host = GetParentWndOb();
    try
    {
        // The handler holds a plain pointer to this object, so the route must be gone before the
        // object is; Close sees to that for window_.
        screen.route(
            window,
            [this, handler, context](void* event)
            {
                onWindowEvent(event);
                if (handler) handler(context, event);
            },
            host ? host->GetWnd() : nullptr);
    }
    catch (...)
    {
        return gmpi::kResultFail;
    }
    routed_ = true;
    return gmpi::kResultOk;
}

void ui_plugin3_hwnd::onWindowEvent(void* event)
{
    if (!ks::win::X11Screen::isLeftButtonPress(event)) return;
    RequestFocus();
    // window_ is still 0 until openWindow has returned, so a press handled before then moves the
    // panel focus alone.
    if (window_) ks::win::X11Screen::instance().focusWindow(window_);
}

CRect ui_plugin3_hwnd::GetRectInEditorWindow(uintptr_t* editorWindow)
{
    CRect r = GetRectInHostWindow();
    if (editorWindow) *editorWindow = 0;
    CWndOb* host = GetParentWndOb();
    CWnd* window = host ? host->GetWnd() : nullptr;
    CWnd* top = topLevelOf(window);
    if (!window || !top) return r;
    // There is no direct step between the two windows, so the rectangle goes by way of the screen.
    window->ClientToScreen(&r);
    top->ScreenToClient(&r);
    if (editorWindow) *editorWindow = top->GetNativeId();
    return r;
}

void ui_plugin3_hwnd::position()
{
    if (!drawing()) return;
    const CRect r = GetRectInEditorWindow(nullptr);
    drawing()->setPosition(
        gmpi::MpRect{int32_t(r.top), int32_t(r.bottom), int32_t(r.left), int32_t(r.right)});
}

void ui_plugin3_hwnd::Open()
{
    CWndOb::Open();
    if (gmpi::IMpUserInterface* module = GetModuleInterface()) module->open();
    // A window already made is kept; a second Open does not make another.
    if (!drawing() || window_) return;
    uintptr_t parent = 0;
    GetRectInEditorWindow(&parent);
    // Without an X window to live in (an editor on another back end) the module makes none.
    if (!parent) return;
    // The place is handed over before the window exists, so the module can make it there.
    position();
    uintptr_t made = 0;
    if (drawing()->openWindow(parent, &made) == gmpi::kResultOk) window_ = made;
}

void ui_plugin3_hwnd::Close()
{
    // Makes a second call, such as the destructor's after a normal close, do nothing.
    if (!TestFlags(kOpen)) return;
    CWndOb::Close();
    // Needs the id, so it comes before closeWindow and before window_ is cleared.
    if (routed_ && window_) ks::win::X11Screen::instance().unroute(window_);
    routed_ = false;
    if (drawing() && window_) drawing()->closeWindow();
    window_ = 0;
}

void ui_plugin3_hwnd::SetRect(const CRect& r)
{
    CWndOb::SetRect(r);
    if (TestFlags(kOpen) && window_) position();
}

void ui_plugin3_hwnd::OnParentMoved(CPoint delta)
{
    CWndOb::OnParentMoved(delta);
    if (TestFlags(kOpen) && window_) position();
}
