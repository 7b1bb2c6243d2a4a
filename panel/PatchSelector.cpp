/*
 * Draws a module's current program on its panel and turns clicks there into actions. Painting
 * records where "EDIT" landed, and a later button release is tested against that spot first, then
 * against the triangle, whose menu choice comes back as a command id that selects the program.
 * Selectors live in a map keyed by module address and delete themselves when their module
 * announces its destruction, so nobody else may own or delete one.
 */
#include "panel/PatchSelector.h"

#include "document/CUG_with_patches.h"
#include "gui/SkinFontInfo.h"
#include "platform/afx/Number.h"
#include "platform/win/CDC.h"

#include <map>

namespace
{
const COLORREF kPatchSelectorOutline = RGB(0, 255, 0);
const COLORREF kPatchSelectorFill = RGB(0, 155, 0);
const char16_t* const kPatchSelectorStyle = u"tty";

std::map<CUG_with_patches*, ks::panel::PatchSelector*>& patchSelectors()
{
    static std::map<CUG_with_patches*, ks::panel::PatchSelector*> selectors;
    return selectors;
}

// "%3d %s" of the shown number and the name.
CString patchSelectorLine(int32_t number, const CString& name)
{
    char16_t digits[16];
    ks::FixedTextWriter writer(digits, std::size(digits));
    // The number is padded to three places, so program index 4, passed in as 5, is shown as two
    // spaces, "5", a space and the name.
    writer.Number("%3d", number);
    return CString(std::u16string(writer.View())) + u" " + name;
}
} // namespace

ks::panel::PatchSelector& ks::panel::PatchSelector::Of(CUG_with_patches& module)
{
    // A reference to the map slot: the first lookup inserts null, and the assignment below then
    // fills the same slot.
    PatchSelector*& selector = patchSelectors()[&module];
    if (!selector) selector = new PatchSelector(module);
    return *selector;
}

ks::panel::PatchSelector::PatchSelector(CUG_with_patches& module)
    : hasOwnerDrawn(&module, true), module_(module)
{
    module.Attach(this);
}

ks::panel::PatchSelector::~PatchSelector()
{
    // Without this the map would keep a dangling pointer, and a new module at the same address
    // would be given it.
    patchSelectors().erase(&module_);
}

void ks::panel::PatchSelector::OnNotify(Notifier* notifier, int32_t code, intptr_t)
{
    if (code != Notifier::kDestroying) return;
    // Detach must come before the delete, and no member may be touched after it.
    notifier->Detach(this);
    delete this;
}

CVisualOb* ks::panel::PatchSelector::CreateVisual(CVisualOb* parent, void* pinMap)
{
    CVisualOb* host = hasOwnerDrawn::CreateVisual(parent, pinMap);
    // Detaching and attaching again moves the selector behind the host just made in the listener
    // order.
    module_.Detach(this);
    module_.Attach(this);
    return host;
}

void ks::panel::PatchSelector::OnPaint(CVisualOb* host, CDC& dc)
{
    SkinInfo* skin = host ? host->GetSkin() : nullptr;
    SkinTextScope scope;
    scope.Select(skin, dc, kPatchSelectorStyle);
    dc.TextOut(0, 0, patchSelectorLine(module_.GetCurrentProgram() + 1, module_.GetCurrentProgramName()));
    const CString edit(u"EDIT");
    const CSize size = dc.GetTextExtentPoint32(edit);
    // Right-aligned by measured width: a text 30 wide spans x 96 to 126. It must be measured while
    // the skin font is still selected.
    editSpot_ = CRect(kEditRight - size.cx, kEditTop, kEditRight, kEditTop + size.cy);
    dc.TextOut(editSpot_.left, editSpot_.top, edit);
    scope.Restore(dc);

    const CPen pen(PS_SOLID, 1, kPatchSelectorOutline);
    const CBrush brush(kPatchSelectorFill);
    const CPen oldPen = dc.SelectObject(pen);
    const CBrush oldBrush = dc.SelectObject(brush);
    const POINT corners[] = {{kTriangleLeft, kTriangleTop},
                             {kTriangleRight, kTriangleTop},
                             {(kTriangleLeft + kTriangleRight) / 2, kTriangleBottom}};
    dc.Polygon(corners, 3);
    // Puts the previous brush and pen back before the local ones go out of scope, so the device
    // context is not left holding them.
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
}

void ks::panel::PatchSelector::OnLButtonUp(CVisualOb* host, UINT, int x, int y)
{
    if (editSpot_.PtInRect(CPoint(x, y)))
    {
        module_.OpenPanelView();
        return;
    }
    // Tests the triangle's bounding box with its edges included, so clicks beside the slanted
    // sides count too.
    if (host && x >= kTriangleLeft && x <= kTriangleRight && y >= kTriangleTop && y <= kTriangleBottom)
        host->ShowEnumPopupMenu(host->LocalToScreen(kTriangleLeft, kTriangleTop),
                                module_.GetPatchNamesList());
}

bool ks::panel::PatchSelector::OnMenuCommand(CVisualOb* host, int id)
{
    if (id < kFirstProgramCommand || id > kLastProgramCommand) return false;
    // Ids map to zero-based programs: 34930 selects program 2, drawn as 3. The accepted range
    // covers 128 programs.
    module_.SetProgram(id - kFirstProgramCommand);
    if (host) host->Invalidate();
    return true;
}
