#pragma once
// ui_plugin3: the panel object of a gmpi module's GUI part that draws into the panel ("composited").
//
// The module paints with the panel's cairo context, clipped to the object's rectangle with its
// origin at the object's corner, and gets the mouse in its own coordinates (a press asks for the
// keyboard focus first); it captures the mouse, redraws and maps points through the host's
// IKsGraphicsHostComposited. Open, close, placing and measuring reach the module's drawing
// interface; without one the object shows nothing and takes no input. What both hosts share is
// GmpiGuiHost's. GUI side only.

#include "gui/CPaintObject.h"
#include "panel/GmpiGuiHost.h"

class ui_plugin3 : public GmpiPanelHost<CPaintObject, gmpi::IMpGraphicsComposited>,
                   public gmpi::IKsGraphicsHostComposited
{
public:
    explicit ui_plugin3(Module_Info3* info);
    ~ui_plugin3() override;

    // IMpUnknown (both interfaces).
    int32_t queryInterface(const gmpi::MpGuid& iid, void** returnInterface) override
    {
        return GmpiGuiHost::queryInterface(iid, returnInterface);
    }
    int32_t addRef() override { return 0; }
    int32_t release() override { return 0; }

    // IKsGraphicsHostComposited.
    int32_t setCapture() override;
    int32_t getCapture(int32_t* returnValue) override;
    int32_t releaseCapture() override;
    int32_t invalidateRect(const int32_t* rect) override;
    int32_t mapPointToWindow(int32_t* x, int32_t* y) override;
    int32_t getTextStyle(const char16_t* styleName, gmpi::MpTextStyle* returnStyle,
                         void** returnFont) override
    {
        return TextStyle(styleName, returnStyle, returnFont);
    }

    // The panel object.
    /// The panel object, the module, then its drawing interface opens.
    void Open() override;
    void Close() override;
    /// The rectangle, then the drawing interface's arrange.
    void SetRect(const CRect& r) override;
    void OnPaint(CDC& dc) override;
    void DoLButtonDown(UINT flags, int x, int y) override;
    void DoLButtonUp(UINT flags, int x, int y) override;
    void DoMouseMove(UINT flags, int x, int y) override;

protected:
    const gmpi::MpGuid& DrawingId() const override { return gmpi::kIidGraphicsComposited; }
    gmpi::IMpUnknown* DrawingHostFor(const gmpi::MpGuid& iid) override;
};
