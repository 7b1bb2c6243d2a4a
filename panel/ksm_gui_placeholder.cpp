/*
 * Installs, during static initialisation, a factory that returns a new fixed-size box on each
 * call, whatever module info it is given. The box fills its client area first, then draws its
 * notice over the colour.
 */
#include "panel/ksm_gui_placeholder.h"

#include "catalogue/Module_Info3.h"
#include "platform/win/CDC.h"

namespace
{
const bool kPlaceholderInstalled = []
{
    Module_Info3::SetPlaceholderFactory(&ks::panel::makeGuiPlaceholder);
    return true;
}();
} // namespace

ksm_gui_placeholder::ksm_gui_placeholder()
{
    (void)kPlaceholderInstalled;
    SetFlags(kFlags, true);
}

CSize ksm_gui_placeholder::Measure(int, int)
{
    return StoreMeasuredSize(kSize, kSize, kSize, kSize, kSize, kSize);
}

void ksm_gui_placeholder::OnPaint(CDC& dc)
{
    CRect client = GetClientRect();
    const CBrush brush(kColour);
    dc.FillRect(&client, &brush);
    dc.SetTextAlign(TA_LEFT | TA_TOP);
    dc.DrawText(CString(kNotice), &client, DT_LEFT | DT_TOP | DT_SINGLELINE);
}

CVisualOb* ks::panel::makeGuiPlaceholder(Module_Info*)
{
    return new ksm_gui_placeholder();
}
