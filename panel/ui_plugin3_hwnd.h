#pragma once
// ui_plugin3_hwnd: the panel object of a gmpi module's GUI part that shows in an X11 window of the
// module's own.
//
// On open the module makes its window as a child of the editor's X window (the top-level window of
// the panel tree), and the host keeps it at the object's place in that window's coordinates, moving
// it when the object or the panel moves; on close the module destroys it. The class library's
// subclassing has no X11 form: the host also answers IKsX11WindowHost, which gives the module the
// editor's X connection; the events of a window made on it pass the host first (a left press asks
// for the keyboard focus and gives the window the X input focus), then the module's handler. A
// module that opens a connection of its own still shows, moves and closes, unseen by the host.
// Menus, pins and messages are GmpiGuiHost's. GUI side only.

#include "gui/CWndOb.h"
#include "panel/GmpiGuiHost.h"

class ui_plugin3_hwnd : public GmpiPanelHost<CWndOb, gmpi::IMpGraphicsWindow>,
                        public gmpi::IKsGraphicsHostWindow,
                        public gmpi::IKsX11WindowHost
{
public:
    explicit ui_plugin3_hwnd(Module_Info3* info);
    /// Closes the module's window when it is still open.
    ~ui_plugin3_hwnd() override;

    // IMpUnknown (every interface).
    int32_t queryInterface(const gmpi::MpGuid& iid, void** returnInterface) override
    {
        return GmpiGuiHost::queryInterface(iid, returnInterface);
    }
    int32_t addRef() override { return 0; }
    int32_t release() override { return 0; }

    // IKsGraphicsHostWindow.
    int32_t getTextStyle(const char16_t* styleName, gmpi::MpTextStyle* returnStyle,
                         void** returnFont) override
    {
        return TextStyle(styleName, returnStyle, returnFont);
    }
    // IKsX11WindowHost.
    int32_t getDisplay(void** returnDisplay) override;
    int32_t routeEvents(uintptr_t window, gmpi::X11EventHandler handler, void* context) override;

    // The panel object.
    /// The panel object, the module, then (with a window-drawing interface and an editor window) the
    /// module's window, placed.
    void Open() override;
    /// Only when open: the panel object, then the module's window closes.
    void Close() override;
    /// The rectangle; while open the window is placed again.
    void SetRect(const CRect& r) override;
    void OnParentMoved(CPoint delta) override;

    /// The module's window (an X11 window id), 0 while it has none.
    uintptr_t GetModuleWindow() const { return window_; }
    /// The object's rectangle in the coordinates of the editor's X window, and that window's id (0
    /// when the tree is not in one).
    CRect GetRectInEditorWindow(uintptr_t* editorWindow);

protected:
    const gmpi::MpGuid& DrawingId() const override { return gmpi::kIidGraphicsWindow; }
    gmpi::IMpUnknown* DrawingHostFor(const gmpi::MpGuid& iid) override;

private:
    /// Hands the module its place.
    void position();
    void onWindowEvent(void* event);

    uintptr_t window_ = 0;
    bool routed_ = false;
};
