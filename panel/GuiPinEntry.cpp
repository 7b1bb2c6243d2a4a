/*
 * Registers the pins the two entry widgets share, sizes the widget from a sample text, paints the
 * text a subclass supplies and asks that subclass for its editor on focus. The constructor sets
 * flags only, so a subclass has to call initSharedPins with its own style id. Changes on pins that
 * affect the picture go through a delegate to Invalidate, and OnPaint then reads the pins anew.
 */
#include "document/EnumList.h"
#include "gui/CMyView.h"
#include "gui/ContextMenuBuilder.h"
#include "gui/NativeControl.h"
#include "gui/SkinFontInfo.h"
#include "panel/GuiPinModules.h"
#include "platform/win/CDC.h"

namespace
{
constexpr int kGuiPinEntryInset = 3;
constexpr int kGuiPinEntryMargin = 6;
constexpr int kGuiPinEntryMenuGroup = 101;
const char16_t* const kGuiPinEntrySample = u"8888.8";
} // namespace

GuiPinEntry::GuiPinEntry()
{
    SetFlags(kFlags, true);
}

IGuiPinUpdateDelegate* GuiPinEntry::redrawing()
{
    return new GuiPinUpdateDelegate_A(this, &GuiPinEntry::redrawNow);
}

void GuiPinEntry::initSharedPins(int styleIndex)
{
    // The style id varies because ids 0 and 1 are taken in the list entry, 0 and 2 in the text
    // entry. Hint and menu pins get no delegate, as OnPaint does not use them.
    style.Init(this, styleIndex, redrawing());
    writeable.Init(this, 3, redrawing());
    greyed.Init(this, 4, redrawing());
    hint.Init(this, 5, nullptr);
    menuItems.Init(this, 6, nullptr);
    menuSelection.Init(this, 7, nullptr);
}

void GuiPinEntry::SetFocus()
{
    CPaintObject::SetFocus();
    if (IsEditable()) OpenEditor();
}

void GuiPinEntry::AddContextMenuItems(IContextMenuBuilder& builder, int x, int y)
{
    CPaintObject::AddContextMenuItems(builder, x, y);
    it_enum_list it(menuItems.GetValue());
    // An entry with value 2 gets id 41303; values 0 to 498 stay within the range
    // OnContextMenuCommand takes back.
    for (it.First(); !it.IsDone(); it.Next())
        builder.AddItem(this, kFirstMenuCommand + it.CurrentItem()->value, it.CurrentItem()->text,
                        kGuiPinEntryMenuGroup);
}

void GuiPinEntry::OnContextMenuCommand(int id, int x, int y)
{
    if (id < kFirstMenuCommand || id > kLastMenuCommand)
    {
        CPaintObject::OnContextMenuCommand(id, x, y);
        return;
    }
    // A pulse: listeners see the entry value, then 0.
    menuSelection.GetTypedVariable()->SetFrom(id - kFirstMenuCommand, nullptr);
    // Back at 0, a second choice of the same non-zero entry is again a change of value.
    menuSelection.GetTypedVariable()->SetFrom(0, nullptr);
}

CSize GuiPinEntry::GetPreferredSize()
{
    const CSize extent =
        ks::gui::textExtent(ks::gui::styleOf(*this, style.GetValue()).GetFont(), kGuiPinEntrySample);
    return CSize(extent.cx + kGuiPinEntryMargin, extent.cy + kGuiPinEntryMargin);
}

CSize GuiPinEntry::Measure(int, int)
{
    const CSize size = GetPreferredSize();
    return StoreMeasuredSize(size.cx, size.cy, size.cx, size.cy, size.cx, size.cy);
}

void GuiPinEntry::OnPaint(CDC& dc)
{
    const CString styleName = style.GetValue();
    const SkinFontInfo& textStyle = ks::gui::styleOf(*this, styleName);
    SkinTextScope scope;
    scope.Select(GetSkin(), dc, styleName);
    UINT format = drawFormat();
    if (textStyle.flags & SkinFontInfo::kCentred)
        format |= DT_CENTER;
    else if (textStyle.flags & SkinFontInfo::kRightAligned)
        format |= DT_RIGHT;
    CRect r = GetClientRect();
    // Taking 3 off each side uses up the margin of 6 that GetPreferredSize adds, so the sample
    // just fits.
    r.DeflateRect(kGuiPinEntryInset, kGuiPinEntryInset);
    if (!(textStyle.flags & SkinFontInfo::kTransparent))
    {
        const CBrush brush(COLORREF(textStyle.background));
        dc.FillRect(&r, &brush);
    }
    dc.SetTextAlign(TA_LEFT);
    if (greyed.GetValue())
        dc.GrayString(nullptr, shownText(), r.left, r.top, r.Width(), r.Height());
    else
        dc.DrawText(shownText(), &r, format);
    scope.Restore(dc);
}
