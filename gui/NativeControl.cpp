/*
 * Small lookups shared by the control wrappers: the watched object as a parameter, a text style
 * with a fallback, and the size of a text.
 */
#include "gui/NativeControl.h"

#include "gui/ParamWatcher.h"
#include "gui/SkinInfo.h"
#include "patch/GenericParameter.h"
#include "platform/win/CDC.h"

generic_parameter* ks::gui::parameterOf(const ParamWatcher& watcher)
{
    // Null when nothing is watched or the watched object is of another type.
    return dynamic_cast<generic_parameter*>(watcher.GetWatched());
}

const SkinFontInfo& ks::gui::styleOf(CVisualOb& node, const CString& name)
{
    SkinInfo* skin = node.GetSkin();
    return skin ? *skin->GetStyle(name) : DefaultSkinStyle();
}

const SkinFontInfo& ks::gui::styleByIndex(CVisualOb& node, int index)
{
    SkinInfo* skin = node.GetSkin();
    return skin ? *skin->GetStyleByIndex(index) : DefaultSkinStyle();
}

CSize ks::gui::textExtent(const CFont& font, const CString& text)
{
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(font);
    return dc.GetTextExtentPoint32(text.IsEmpty() ? CString(u" ") : text);
}
