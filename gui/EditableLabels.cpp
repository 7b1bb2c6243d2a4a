/*
 * Draws a bound value as text and lays an editor over it on demand. A press takes the capture when
 * editing is allowed, and the release, or Enter, calls the virtual OpenEditor, which puts an edit
 * box or a drop list on the enclosing panel. The editor is attached to the label's own variables,
 * so no value is copied back here; a change comes round through OnControlValueChanged, which
 * repaints the label. The list entry reuses the mouse, key and paint code and replaces the text
 * shown, the features and the editor.
 */
#include "gui/EditableLabels.h"

#include "document/EnumList.h"
#include "gui/CKestruneViewBase.h"
#include "gui/CMyView.h"
#include "gui/NativeComboBoxes.h"
#include "gui/NativeEdits.h"
#include "gui/SkinInfo.h"
#include "platform/win/CDC.h"

#include <algorithm>

namespace
{
// Holds 0x2 and 0x20, so Measure limits a new label's size, and 0x800, which CMyTextLabel3 takes
// off again. 0x40 is not among them, so the mode decides about editing until that flag is set.
constexpr uint32_t kLabelFlags = 0x9B2;
constexpr uint32_t kFillRow = 0x800;
constexpr int kPanelPreferred = 4;
constexpr int kSmallestKept = 10;
constexpr int kInset = 3;
constexpr int kLabel3Margin = 6;
const char16_t* const kSample = u"8888.8";
} // namespace

// ---- CMyTextLabel2 -----------------------------------------------------------------------------------

CMyTextLabel2::CMyTextLabel2(const CRect& rect)
{
    SetFlags(kLabelFlags, true);
    SetRect(rect);
}

CMyTextLabel2::~CMyTextLabel2() = default;

bool CMyTextLabel2::CanEdit()
{
    return TestFlags(kAlwaysEditable) || mode.GetValue() == kNormal;
}

CVisualOb* ks::gui::inPlaceEditorPanel(CVisualOb& node, CRect& place)
{
    // The editor goes on the panel that shows the node, or on the node's parent off a panel.
    CVisualOb* panel = node.FindEnclosingPanel();
    if (!panel) panel = node.GetParent();
    if (!panel) return nullptr;
    // The node's origin is mapped into the panel's coordinates while the size stays the node's.
    // `place` is left untouched on the null returns above, so callers test the panel before using
    // it.
    place = CRect(node.MapPointTo(panel, CPoint()), node.GetRect().Size());
    return panel;
}

CVisualOb* CMyTextLabel2::editorPanel(CRect& place)
{
    return ks::gui::inPlaceEditorPanel(*this, place);
}

// Does nothing without a panel or parent, and checks that before the editor is made, since the
// panel is what comes to own it. The variables are attached before Open, so the editor starts out
// with the label's text, style and line mode.
void CMyTextLabel2::OpenEditor()
{
    CRect place;
    CVisualOb* panel = editorPanel(place);
    if (!panel) return;
    auto* editor = new CMyEdit2(place);
    editor->closeOnFocusLoss = true;
    editor->text.Attach(text.GetVariable());
    editor->style.Attach(style.GetVariable());
    editor->multiLine.Attach(multiLine.GetVariable());
    panel->AddOwnedChild(editor);
    editor->Open();
    editor->RequestFocus();
}

void CMyTextLabel2::DoChar(UINT character, UINT repeat, UINT flags)
{
    if (character == VK_RETURN && CanEdit())
        OpenEditor();
    else
        CPaintObject::DoChar(character, repeat, flags);
}

void CMyTextLabel2::DoLButtonDown(UINT flags, int x, int y)
{
    if (CanEdit()) SetCapture();
    CPaintObject::DoLButtonDown(flags, x, y);
}

// The capture stands for the permission given at the press: DoLButtonDown takes it only when
// CanEdit allows, so CanEdit is not asked again. A release without it, as on a read-only label,
// goes to the base class.
void CMyTextLabel2::DoLButtonUp(UINT flags, int x, int y)
{
    if (GetCaptureObject() != this)
    {
        CPaintObject::DoLButtonUp(flags, x, y);
        return;
    }
    // Let go before the editor opens, so that the label no longer draws mouse input away from it.
    ReleaseCapture();
    OpenEditor();
}

bool CMyTextLabel2::GetFeatureInfo(int index, feature_descriptor& out)
{
    switch (index)
    {
    case 0:
        out.name = u"Text";
        out.datatype = 1;
        out.control = &text;
        return true;
    case 1:
        out.name = u"Style";
        out.datatype = 0;
        out.metadata = GetSkinStyleNames();
        out.control = &style;
        return true;
    case 2:
        out.name = u"Mode";
        out.datatype = 0;
        out.metadata = u"Normal,Read-Only";
        out.control = &mode;
        return true;
    case 3:
        out.name = u"Multiline";
        out.datatype = 4;
        out.control = &multiLine;
        return true;
    default:
        return false;
    }
}

void CMyTextLabel2::OnControlValueChanged(generic_control* control)
{
    // The mode is left out because it affects editing only, not what is drawn.
    if (control == &text || control == &style || control == &multiLine) Invalidate();
}

CSize CMyTextLabel2::sampleExtent()
{
    return ks::gui::textExtent(ks::gui::styleByIndex(*this, style.GetValue()).GetFont(), kSample);
}

CSize CMyTextLabel2::GetPreferredSize()
{
    if (GetViewMode() == CKestruneViewBase::kPanelViewMode) return CSize(kPanelPreferred, kPanelPreferred);
    return sampleExtent();
}

CSize CMyTextLabel2::Measure(int maxWidth, int maxHeight)
{
    CSize size = GetPreferredSize();
    // Either flag limits both sides. The minimum is applied last and wins over the maximum: the 4
    // x 4 preferred on a panel becomes 10 x 10, and a width of 50 with a maximum of 5 also becomes
    // 10.
    if (TestFlags(kKeepWidth | kKeepHeight))
    {
        size.cx = std::max(std::min(int(size.cx), maxWidth), kSmallestKept);
        size.cy = std::max(std::min(int(size.cy), maxHeight), kSmallestKept);
    }
    measured_ = size;
    return measured_;
}

void CMyTextLabel2::OnPaint(CDC& dc)
{
    const int index = style.GetValue();
    SkinTextScope scope;
    scope.SelectByIndex(GetSkin(), dc, index, -1);
    CRect r = GetClientRect();
    r.DeflateRect(kInset, kInset);
    const SkinFontInfo& textStyle = ks::gui::styleByIndex(*this, index);
    // A negative background means the style has none, and what lies behind the text stays visible.
    if (textStyle.background >= 0)
    {
        const CBrush brush(COLORREF(textStyle.background));
        dc.FillRect(&r, &brush);
    }
    UINT format = DT_WORDBREAK;
    if (textStyle.flags & SkinFontInfo::kCentred)
        format |= DT_CENTER;
    else if (textStyle.flags & SkinFontInfo::kRightAligned)
        format |= DT_RIGHT;
    if (!multiLine.GetValue()) format |= DT_SINGLELINE;
    // DrawText expects left alignment in the device context; the centring or right alignment comes
    // from the format flags instead.
    dc.SetTextAlign(TA_LEFT);
    dc.DrawText(shownText(), &r, format);
    scope.Restore(dc);
}

// ---- CMyTextLabel3 -----------------------------------------------------------------------------------

CMyTextLabel3::CMyTextLabel3(const CRect& rect) : CMyTextLabel2(rect)
{
    SetFlags(kFillRow, false);
}

CSize CMyTextLabel3::GetPreferredSize()
{
    const CSize extent = sampleExtent();
    return CSize(extent.cx + kLabel3Margin, extent.cy + kLabel3Margin);
}

// ---- CMyListEntry ------------------------------------------------------------------------------------

CMyListEntry::CMyListEntry(const CRect& rect) : CMyTextLabel2(rect) {}

bool CMyListEntry::GetFeatureInfo(int index, feature_descriptor& out)
{
    if (index == 0)
    {
        out.name = u"List";
        out.datatype = 0;
        out.metadata = list.GetTypedVariable()->GetMetaData().GetEnumListText();
        out.control = &list;
        return true;
    }
    // The base's index 1 is "Style" as well, so it passes through unchanged; the text, mode and
    // multiline features are not offered for a list.
    return index == 1 && CMyTextLabel2::GetFeatureInfo(1, out);
}

void CMyListEntry::OnControlValueChanged(generic_control* control)
{
    if (control == &list)
        Invalidate();
    else
        CMyTextLabel2::OnControlValueChanged(control);
}

// The entry texts come from the variable's metadata at each call, so a changed list shows at the
// next paint. A value that matches no entry gives an empty text.
CString CMyListEntry::shownText()
{
    it_enum_list it(list.GetTypedVariable()->GetMetaData().GetEnumListText());
    return it.FindIndex(list.GetValue()) ? it.CurrentItem()->text : CString();
}

void CMyListEntry::OpenEditor()
{
    CRect place;
    CVisualOb* panel = editorPanel(place);
    if (!panel) return;
    auto* editor = new CMyComboBox2(place);
    editor->closeOnFocusLoss = true;
    editor->list.Attach(list.GetVariable());
    editor->style.Attach(style.GetVariable());
    editor->SetTabIndex(GetTabIndex());
    panel->AddOwnedChild(editor);
    editor->Open();
    editor->RequestFocus();
    // Dropping down needs a real window, so it waits until after Open and is skipped if none
    // exists.
    if (editor->GetSafeHwnd()) editor->ShowDropDown(TRUE);
}
