/*
 * Adds small behaviours to CUG subclasses, mostly around the base call. The feedback delay builds
 * a pair of modules and redirects outputs of the first to the second. The plugin class turns a
 * module id into a registry description, which then helps decide its DSP exclusion. The old panel
 * records read their data in stored order and keep the rectangle.
 */
#include "document/SmallModules.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/DocumentVersion.h"
#include "engine/ug_base.h"

IMPLEMENT_SERIAL(CControlPlugs, CUG, 1)
IMPLEMENT_SERIAL(CFeedbackDelay, CUG, 1)
IMPLEMENT_SERIAL(CMidiAutomator, CUG, 1)
IMPLEMENT_SERIAL(CSwitch, CUG, 1)
IMPLEMENT_SERIAL(CPlugin, CUG, 1)
// The old class records name CDocOb as the base of the panel records.
IMPLEMENT_SERIAL(control_ob_base, CDocOb, 1)
IMPLEMENT_SERIAL(control_ob, control_ob_base, 1)

void CControlPlugs::OnMenuCommand(int32_t command, int32_t value)
{
    if (command == kIgnoredCommand) return;
    CUG::OnMenuCommand(command, value);
}

namespace
{
CFeedbackDelay::SecondModuleFactory gSecondModuleFactory = nullptr;
}

CFeedbackDelay::SecondModuleFactory CFeedbackDelay::SetSecondModuleFactory(SecondModuleFactory factory)
{
    const SecondModuleFactory previous = gSecondModuleFactory;
    gSecondModuleFactory = factory;
    return previous;
}

ug_base* CFeedbackDelay::CreateDspObject()
{
    ug_base* first = CUG::CreateDspObject();
    // Reset before the early returns, so a failed or single-module build leaves no pointer from an
    // earlier one.
    second_ = nullptr;
    if (!first || !gSecondModuleFactory) return first;
    second_ = gSecondModuleFactory(first);
    if (!second_) return first;
    // The plugs must exist before the name lookups below; an output missing on either module gets
    // no proxy.
    second_->CreatePlugsFromDocument(this);
    for (const char16_t* name : {u"Audio Out", u"Delay Time Out"})
    {
        UPlug* mine = first->FindPlugByName(CString(name));
        UPlug* served = second_->FindPlugByName(CString(name));
        if (mine && served) mine->proxy = served;
    }
    return first;
}

void CFeedbackDelay::ClearDspObject()
{
    CUG::ClearDspObject();
    // Drops the pointer without deleting, as the object is not owned here.
    second_ = nullptr;
}

void CFeedbackDelay::ForgetLoadedLinks()
{
    CUG::ForgetLoadedLinks();
    second_ = nullptr;
}

CPlugin::CPlugin(Module_Info* info) : CUG(info)
{
    if (info) moduleId_ = info->GetId();
}

void CPlugin::Serialize(CArchive& ar)
{
    CUG::Serialize(ar);
    if (GetDocumentVersion() < 111000)
    {
        CString id;
        ar >> id;
        SetModuleId(id);
    }
}

void CPlugin::SetModuleId(const CString& id)
{
    // Stored before the lookup, so the id of a missing library is kept while the description falls
    // back to "Plugin".
    moduleId_ = id;
    ModuleRegistry& registry = ModuleRegistry::Instance();
    Module_Info* info = registry.FindById(id);
    if (!info) info = registry.FindById(CString(u"Plugin"));
    if (info) moduleInfo_ = info;
}

bool CPlugin::IsExcludedFromDsp()
{
    if (moduleInfo_ && moduleInfo_->GetId() == CString(u"Plugin")) return true;
    return CUG::IsExcludedFromDsp();
}

void control_ob_base::Serialize(CArchive& ar)
{
    CUG::Serialize(ar);
    // Read although unused: it moves the archive on to the rectangle that follows.
    CDocOb* controlled = ks::readObjectAs<CDocOb>(ar, RUNTIME_CLASS(CDocOb));
    (void)controlled;
    ar >> panelRect_;
}

CRect control_ob_base::GetRect(int32_t kind)
{
    return kind == ks::kViewPanel ? panelRect_ : CUG::GetRect(kind);
}

void control_ob_base::SetRect(int32_t kind, const RECT& rect)
{
    if (kind == ks::kViewPanel && CRect(rect) != panelRect_)
    {
        // Stored before the notification, so a listener that calls GetRect gets the new rectangle.
        panelRect_ = rect;
        Notify(kRectChanged, ks::kViewPanel);
    }
    CUG::SetRect(kind, rect);
}

void control_ob::Serialize(CArchive& ar)
{
    control_ob_base::Serialize(ar);
    // Each entry is 12 bytes and the archive is bounded, so a missing end marker ends in "end of file".
    for (;;)
    {
        int32_t key = 0;
        ar >> key;
        // The end marker has no two values after it: 5, 1, 2, -1 is one entry and the end.
        if (key == -1) break;
        int32_t a = 0, b = 0;
        ar >> a >> b;
    }
}
