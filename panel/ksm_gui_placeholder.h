#pragma once
// ksm_gui_placeholder: what a panel shows in place of the panel part of an external module whose
// library is absent: a green 20 x 20 box with the notice "KSM Missing", cut at the box. It has no
// document object. Made by the module XML descriptions' placeholder factory (installed at load).
// GUI side only.

#include "gui/CPaintObject.h"
#include "platform/win/Gdi.h"

class Module_Info;

class ksm_gui_placeholder : public CPaintObject
{
public:
    static constexpr uint32_t kFlags = 0x832;
    static constexpr int kSize = 20;
    static constexpr COLORREF kColour = RGB(0, 173, 0);
    static constexpr char16_t kNotice[] = u"KSM Missing";

    ksm_gui_placeholder();
    /// 20 x 20 whatever room is offered.
    CSize Measure(int maxWidth, int maxHeight) override;
    /// The box filled, the notice at its top left on one line.
    void OnPaint(CDC& dc) override;
};

namespace ks::panel
{
/// The placeholder factory of the module XML descriptions: a new ksm_gui_placeholder.
CVisualOb* makeGuiPlaceholder(Module_Info* info);
} // namespace ks::panel
