/*
 * Runs a Win32 combo box as a node of the visual tree and keeps its selection in step with a bound
 * value. Each class's Open reads the list text and value from its own source and hands them to
 * openDropList, which makes the window, sets the font and fills the items; later changes come in
 * through SetItems or SelectValue. A pick travels the other way: the reflected CBN_SELCHANGE reads
 * the item's data and calls onChoice, which writes the source. Updates that arrive without a
 * window are dropped, since Open reads the source afresh.
 */
#include "gui/NativeComboBoxes.h"

#include "document/EnumList.h"
#include "engine/Helpers.h"
#include "gui/SkinInfo.h"
#include "patch/GenericParameter.h"
#include "platform/afx/Number.h"

namespace
{
constexpr UINT kDropListId = 33;
constexpr uint32_t kParameterListFlags = 0x10010;
constexpr uint32_t kInPlaceListFlags = 0x10800;

using ks::gui::parameterOf;

/// Holds a flag at false while it lives.
class HoldOff
{
public:
    explicit HoldOff(bool& flag) : flag_(flag), saved_(flag) { flag = false; }
    // Puts back the saved value rather than true, so a list that was not set to close stays that
    // way. The flag is held by reference and must outlive the guard.
    ~HoldOff() { flag_ = saved_; }
    HoldOff(const HoldOff&) = delete;
    HoldOff& operator=(const HoldOff&) = delete;

private:
    bool& flag_;
    bool saved_;
};
} // namespace

// ---- DropList ------------------------------------------------------------------------------------------

ks::gui::DropList::DropList(const CRect& rect)
{
    CVisualOb::SetRect(rect);
}

void ks::gui::DropList::SetRect(const CRect& r)
{
    CVisualOb::SetRect(r);
    if (!GetSafeHwnd()) return;
    CRect place = GetRectInHostWindow();
    // A drop-down combo box takes the extent of its open list from the window height: a node 20
    // high gets a window 120 high.
    place.bottom += kListRoom;
    SetWindowPos(nullptr, place.left, place.top, place.Width(), place.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    CComboBox::Invalidate(TRUE);
}

CSize ks::gui::DropList::GetPreferredSize()
{
    const CSize average = textStyle().GetAverageCharSize();
    // With 3 characters, an average character of 6 x 13 and an edge of 2, this gives 18 x 21.
    return CSize(widthInChars_ * average.cx, average.cy + 4 * GetSystemMetrics(SM_CYEDGE));
}

void ks::gui::DropList::SetItems(const CString& list, int value)
{
    if (!GetSafeHwnd()) return;
    ResetContent();
    it_enum_list it(list);
    for (it.First(); !it.IsDone(); it.Next())
    {
        const int index = AddString(it.CurrentItem()->text);
        // AddString returns a negative code on failure; such an entry gets no data.
        if (index >= 0) SetItemData(index, valueToItemData(it.CurrentItem()->value));
    }
    // ResetContent also cleared the selection, so it has to be made again.
    SelectValue(value);
}

// Compares item data, not positions: in "Off=0,On=5" the value 5 selects item 1, while 3 matches
// nothing and selects item 0, leaving the bound value at 3. SetCurSel sends no CBN_SELCHANGE, so a
// refresh never comes back as a user's choice.
void ks::gui::DropList::SelectValue(int value)
{
    if (!GetSafeHwnd()) return;
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        if (itemDataToValue(GetItemData(i)) == value)
        {
            SetCurSel(i);
            return;
        }
    SetCurSel(0);
}

void ks::gui::DropList::openDropList(const SkinFontInfo& style, const CString& list, int value)
{
    // createWindow is also true when the window already exists, so opening again refreshes font
    // and items. The node opens below even when there is no host window.
    if (createWindow(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_VSCROLL | CBS_DROPDOWNLIST, kDropListId,
                     kListRoom))
    {
        setStyleFont(style);
        SetItems(list, value);
    }
    NativeControl::Open();
    if (GetSafeHwnd()) enableToolTips();
}

LRESULT ks::gui::DropList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (handleToolTip(message, wParam, lParam)) return 0;
    switch (message)
    {
    case WM_LBUTTONDOWN:
    {
        if (pressTakesFocusFirst()) RequestFocus();
        // Qualified, because the wrapper's own SetFocus moves the tree's focus, not the keyboard
        // focus of the window.
        if (GetSafeHwnd() && ::GetFocus() != this) CComboBox::SetFocus();
        const LRESULT result = CComboBox::WindowProc(message, wParam, lParam);
        if (!pressTakesFocusFirst()) RequestFocus();
        return result;
    }
    case WM_CHAR:
    {
        if (isInPlaceList())
        {
            // HandleTabKeys may move the focus, and an in-place list may lose its window by that,
            // so the control gets the character first.
            const LRESULT result = CComboBox::WindowProc(message, wParam, lParam);
            HandleTabKeys(UINT(wParam));
            return result;
        }
        // Zero means the key was used up for moving the focus; the control must not see it.
        if (HandleTabKeys(UINT(wParam)) == 0) return 0;
        return CComboBox::WindowProc(message, wParam, lParam);
    }
    case WM_KILLFOCUS:
    {
        const LRESULT result = CComboBox::WindowProc(message, wParam, lParam);
        if (isInPlaceList())
        {
            treeLosesFocus();
            // Comes last because it may destroy the window; only the saved result is used
            // afterwards.
            closeAfterFocusLoss();
        }
        return result;
    }
    case OCM_COMMAND:
        if (HIWORD(wParam) == CBN_SELCHANGE)
        {
            const int selected = GetCurSel();
            // GetCurSel is negative when nothing is selected, and there is no item data to read
            // then.
            if (selected < 0) return 0;
            const int chosen = itemDataToValue(GetItemData(selected));
            if (!isInPlaceList())
            {
                onChoice(chosen);
                return 0;
            }
            {
                // Whatever the choice sets off, the list does not go away in the middle of it.
                const HoldOff hold(closeOnFocusLoss);
                onChoice(chosen);
                // Still under the hold: the choice may have moved the focus or closed the window.
                // Once the hold ends, the next focus loss can close the list again.
                if (GetSafeHwnd()) CComboBox::SetFocus();
            }
            return 0;
        }
        return CComboBox::WindowProc(message, wParam, lParam);
    default:
        return CComboBox::WindowProc(message, wParam, lParam);
    }
}

// ---- CMyCombobox -----------------------------------------------------------------------------------------

CMyCombobox::CMyCombobox(const CRect& rect) : DropList(rect)
{
    SetFlags(kParameterListFlags, true);
}

CMyCombobox::~CMyCombobox()
{
    // Stops the notifications while the object is still whole, before the base destructor closes
    // the node and destroys the window.
    ParamWatcher::Attach(nullptr);
}

const SkinFontInfo& CMyCombobox::textStyle()
{
    return ks::gui::styleOf(*this, u"control_edit");
}

CSize CMyCombobox::GetPreferredSize()
{
    const CSize size = DropList::GetPreferredSize();
    return CSize(size.cx + GetSystemMetrics(SM_CXVSCROLL), size.cy);
}

void CMyCombobox::Open()
{
    generic_parameter* parameter = parameterOf(*this);
    if (parameter) SetFlags(kHasToolTip, true);
    // Without a parameter the box opens with an empty list and the value 0.
    openDropList(textStyle(), parameter ? parameter->GetEnumList() : CString(),
                 parameter ? ks::parseInt32(parameter->GetValueText().view()) : 0);
}

void CMyCombobox::OnWatchedValueChanged()
{
    if (generic_parameter* parameter = parameterOf(*this))
        SelectValue(ks::parseInt32(parameter->GetValueText().view()));
}

void CMyCombobox::OnWatchedListChanged()
{
    if (generic_parameter* parameter = parameterOf(*this))
        SetItems(parameter->GetEnumList(), ks::parseInt32(parameter->GetValueText().view()));
}

void CMyCombobox::onChoice(int value)
{
    // Writes the item's number, not its label: choosing "On=5" sets the text "5".
    if (generic_parameter* parameter = parameterOf(*this)) parameter->SetValueText(IntToText(value));
}

// ---- CMyComboBox2 ----------------------------------------------------------------------------------------

CMyComboBox2::CMyComboBox2(const CRect& rect) : DropList(rect)
{
    SetFlags(kInPlaceListFlags, true);
}

CMyComboBox2::~CMyComboBox2() = default;

const SkinFontInfo& CMyComboBox2::textStyle()
{
    return ks::gui::styleByIndex(*this, style.GetValue());
}

CString CMyComboBox2::listText()
{
    return list.GetTypedVariable()->GetMetaData().GetEnumListText();
}

void CMyComboBox2::Open()
{
    SetFlags(kHasToolTip, true);
    openDropList(textStyle(), listText(), list.GetValue());
}

bool CMyComboBox2::GetFeatureInfo(int index, feature_descriptor& out)
{
    if (index < 0 || index > 1) return false;
    out.name = index == 0 ? u"List" : u"Style";
    out.datatype = 0;
    out.metadata = index == 0 ? listText() : GetSkinStyleNames();
    out.control = index == 0 ? static_cast<generic_control*>(&list) : &style;
    return true;
}

void CMyComboBox2::OnControlValueChanged(generic_control* control)
{
    // The control's address tells the features apart; a change of "Style" does not touch the
    // items.
    if (control == &list) SelectValue(list.GetValue());
}

void CMyComboBox2::OnControlMetadataChanged(generic_control* control)
{
    if (control == &list) SetItems(listText(), list.GetValue());
}

void CMyComboBox2::onChoice(int value)
{
    // The feature holds a short, so list values have to lie within -32768 to 32767.
    list.SetValue(short(value));
}

// ---- CMyComboBox3 ----------------------------------------------------------------------------------------

CMyComboBox3::CMyComboBox3(const CRect& rect) : DropList(rect)
{
    SetFlags(kInPlaceListFlags, true);
    // Each delegate carries its pin's index, which OnPinUpdated gets back as pinIndex.
    value.Init(this, kValue, new GuiPinUpdateDelegate_C(this, kValue));
    listOfValues.Init(this, kListOfValues, new GuiPinUpdateDelegate_C(this, kListOfValues));
    styleName.Init(this, kStyle, new GuiPinUpdateDelegate_C(this, kStyle));
}

CMyComboBox3::~CMyComboBox3() = default;

const SkinFontInfo& CMyComboBox3::textStyle()
{
    return ks::gui::styleOf(*this, styleName.GetValue());
}

void CMyComboBox3::Open()
{
    SetFlags(kHasToolTip, true);
    openDropList(textStyle(), listOfValues.GetValue(), value.GetValue());
}

void CMyComboBox3::OnPinUpdated(int pinIndex, int)
{
    if (pinIndex == kValue)
        SelectValue(value.GetValue());
    else if (pinIndex == kListOfValues)
        SetItems(listOfValues.GetValue(), value.GetValue());
}

void CMyComboBox3::onChoice(int chosen)
{
    // The choice is set first so that it can take effect before the reset: with "Load=1,Save=2" in
    // menu mode, picking Save sets 2, then 1. An empty list resets to 0.
    value.SetValue(chosen);
    if (!menuMode) return;
    // A menu: the choice is an action; the list goes back to its first entry.
    it_enum_list it(listOfValues.GetValue());
    it.First();
    value.SetValue(it.IsDone() ? 0 : it.CurrentItem()->value);
    if (GetSafeHwnd()) SetCurSel(0);
}
