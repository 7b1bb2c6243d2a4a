/*
 * Connects a window's messages to a tree of visual objects: paint requests go to the offscreen
 * painter, keys to one chosen node, and menu commands back to the node they belong to. A menu
 * command relies on the menu target and the builder's entries left from when the menu was opened.
 */
#include "gui/CKestruneViewBase.h"

#include "document/CContainer.h"
#include "gui/ContextMenuBuilder.h"
#include "gui/SkinManager.h"

SkinInfo* CKestruneViewBase::GetSkin()
{
    return GetSkinManager().FindSkin(u"default");
}

CKestruneViewBase::~CKestruneViewBase()
{
    ReleaseChildren();
    if (auto* container = dynamic_cast<CContainer*>(GetDocObject())) container->SetViewOpen(viewMode_, false);
}

void CKestruneViewBase::Close()
{
    CWndOb::Close();
    guiPins_.clear();
}

bool CKestruneViewBase::IsViewCommand(UINT id)
{
    // The ids between the ranges (34913, 34914, 34925 and 34926) are deliberately not matched.
    return (id >= 34909 && id <= 34912) || (id >= 34915 && id <= 34924) || (id >= 34927 && id <= 35055) ||
           (id >= UINT(ks::gui::kFirstNumberedCommand) && id <= UINT(ks::gui::kLastNumberedCommand));
}

void CKestruneViewBase::ViewPaint(CDC& dc)
{
    PaintOffscreen(dc);
}

CVisualOb* CKestruneViewBase::keyTarget()
{
    CVisualOb* grabber = GetKeyboardGrabber();
    if (grabber && grabber != this) return grabber;
    CVisualOb* focus = GetFocusObject();
    return focus ? focus : this;
}

void CKestruneViewBase::ViewKeyDown(UINT key, UINT repeat, UINT flags)
{
    keyTarget()->OnKeyDown(key, repeat, flags);
}

void CKestruneViewBase::ViewKeyUp(UINT key, UINT repeat, UINT flags)
{
    keyTarget()->OnKeyUp(key, repeat, flags);
}

void CKestruneViewBase::ViewChar(UINT character, UINT repeat, UINT flags)
{
    keyTarget()->OnChar(character, repeat, flags);
}

void CKestruneViewBase::ViewCommand(UINT id)
{
    CVisualOb* menuTarget = GetMenuTarget();
    // Cleared before dispatch, so every return below leaves no old target behind and a target set
    // by the command's handler survives.
    SetMenuTarget(nullptr);
    // Without a menu target the node the menu was opened on has been deleted since.
    if (!menuTarget) return;
    const CPoint p = MapPointTo(menuTarget, GetMousePoint());
    ContextMenuBuilder& builder = GetContextMenuBuilder();
    if (id >= UINT(ks::gui::kFirstNumberedCommand) && id <= UINT(ks::gui::kLastNumberedCommand))
    {
        builder.DispatchCommand(int(id) - ks::gui::kFirstNumberedCommand, p.x, p.y);
        return;
    }
    const ContextMenuBuilder::Entry* entry = builder.FindItem(int32_t(id));
    // Tested before the fallback below; otherwise a command whose own node is gone would reach the
    // menu target instead.
    if (entry && entry->targetGone) return;
    CVisualOb* target = entry && entry->target ? entry->target : menuTarget;
    ks::gui::RouteMenuCommand(*target, int(id), p.x, p.y);
}
