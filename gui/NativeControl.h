#pragma once
// NativeControl: what the panel's wrappers of the window layer's standard controls share. A wrapper
// is at once a control (Control: CButton, CComboBox, CEdit, CSliderCtrl, ...) and a window-backed
// node of the visual tree, so it is placed, measured and focused like any node.
//
// The wrapper's window is made when the node opens, as a child of the nearest window-backed
// ancestor at the node's place there, in the font of a skin text style. Drop lists and edit boxes
// answer tool tips on their own window (the hint of the node under the cursor, CWndOb). A wrapper
// made to close when it loses the focus (the in-place editors of labels) is deleted by its parent
// once the message in which it lost the focus has returned, never inside it.
//
// GUI side only.

#include "gui/CWndOb.h"
#include "gui/SkinFontInfo.h"

class ParamWatcher;
class generic_parameter;

namespace ks::gui
{
/// The parameter a widget watches, when it is one.
generic_parameter* parameterOf(const ParamWatcher& watcher);
/// The style `name` of the node's skin (the default style without a skin).
const SkinFontInfo& styleOf(CVisualOb& node, const CString& name);
/// The style of index `index` (0 normal, 1-3 headings, 4-6 user) of the node's skin.
const SkinFontInfo& styleByIndex(CVisualOb& node, int index);
/// The size of the text in the font (a single space for an empty text).
CSize textExtent(const CFont& font, const CString& text);
/// A list item's 32-bit data as the signed value it carries, and back.
inline DWORD_PTR valueToItemData(int value)
{
    return DWORD_PTR(uint32_t(value));
}
inline int itemDataToValue(DWORD_PTR data)
{
    return int(uint32_t(data));
}

template <class Control> class NativeControl : public Control, public CWndOb
{
public:
    NativeControl() = default;
    /// Closes the node, then destroys the window (a derived class lets go of its values first).
    ~NativeControl() override
    {
        closing_ = true;
        CWndOb::Close();
        Control::DestroyWindow();
    }

    // Names both sides have: the tree's.
    CVisualOb* GetParent() const { return CVisualOb::GetParent(); }
    void SetFocus() override { CWndOb::SetFocus(); }
    void SetCapture() override { CWndOb::SetCapture(); }
    void Invalidate(bool erase = true) override { CWndOb::Invalidate(erase); }
    void InvalidateRect(CRect r) override { CWndOb::InvalidateRect(r); }
    CRect GetClientRect() override { return CWndOb::GetClientRect(); }

    void Open() override
    {
        closing_ = false;
        CWndOb::Open();
    }
    /// Closing (and deleting) never deletes the wrapper a second time from its own focus loss.
    void Close() override
    {
        closing_ = true;
        CWndOb::Close();
    }
    CSize Measure(int maxWidth, int maxHeight) override
    {
        const CSize size = GetPreferredSize();
        return StoreMeasuredSize(size.cx, size.cy, maxWidth, maxHeight, 0, 0);
    }

    /// Set by the creator: the parent deletes the wrapper once its window has lost the focus.
    bool closeOnFocusLoss = false;

protected:
    /// The window, child of the nearest window-backed ancestor at the node's place there (made
    /// `extraHeight` taller), then the node opens. False without a host window.
    bool createWindow(DWORD style, UINT id, int extraHeight = 0, LPCTSTR text = u"")
    {
        CWndOb* host = GetParentWndOb();
        if (!host || !host->GetWnd() || Control::GetSafeHwnd()) return Control::GetSafeHwnd() != nullptr;
        CRect r = GetRectInHostWindow();
        r.bottom += extraHeight;
        if (!Control::CreateEx(0, nullptr, text, style, r, host->GetWnd(), id)) return false;
        return true;
    }
    void setStyleFont(const SkinFontInfo& style)
    {
        CFont font = style.GetFont();
        Control::SetFont(&font, FALSE);
    }
    /// The window answers tool tips from now on.
    void enableToolTips()
    {
        toolTips_ = true;
        Control::EnableToolTips(TRUE);
    }
    /// Relays the message to the tool-tip filter and answers TTN_NEEDTEXT; true when it answered.
    bool handleToolTip(UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (!toolTips_) return false;
        RelayToolTipMessage(message, wParam, lParam);
        if (message != WM_NOTIFY) return false;
        auto* info = reinterpret_cast<NMTTDISPINFO*>(lParam);
        return info && info->hdr.code == TTN_NEEDTEXT && AnswerToolTipText(info);
    }
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const override
    {
        if (!toolTips_) return -1;
        return const_cast<NativeControl*>(this)->HitTestToolTip(point.x, point.y, info);
    }
    /// The tree's focus leaves with the window's (only when it is still this node's).
    void treeLosesFocus()
    {
        if (GetFocusObject() == this) CVisualOb::OnKillFocus();
    }
    /// With closeOnFocusLoss: the window goes now and the parent deletes the wrapper as soon as the
    /// message in hand has returned (the window layer's deferred PostNcDestroy).
    void closeAfterFocusLoss()
    {
        if (!closeOnFocusLoss || closing_ || !GetParent() || !Control::GetSafeHwnd()) return;
        deletePending_ = true;
        Control::DestroyWindow();
    }
    void PostNcDestroy() override
    {
        if (!deletePending_) return;
        deletePending_ = false;
        if (CVisualOb* parent = GetParent()) parent->DeleteChild(this);
    }

private:
    bool toolTips_ = false;
    bool closing_ = false;
    bool deletePending_ = false;
};
} // namespace ks::gui
