#include "document/CContainer.h"

#include "catalogue/ModuleRegistry.h"
#include "document/CLine2.h"

IMPLEMENT_DYNAMIC(CContainer, CUG)

CContainer::~CContainer()
{
    NotifyUntilDetached(kRemoving);
    while (!children_.IsEmpty())
    {
        CDocOb* child = children_.GetTail();
        RemoveChild(child);
        delete child;
    }
}

void CContainer::AddChild(CDocOb* child)
{
    if (dynamic_cast<CLine2*>(child))
        children_.AddTail(child);
    else
        children_.AddHead(child);
    child->SetParent(this);
    Notify(kChildAdded, reinterpret_cast<intptr_t>(child));
}

void CContainer::RemoveChild(CDocOb* child)
{
    POSITION pos = children_.Find(child);
    if (!pos) return;
    child->NotifyUntilDetached(kRemoving);
    // Listeners may have changed the list: find the node again.
    pos = children_.Find(child);
    if (pos) children_.RemoveAt(pos);
    child->SetParent(nullptr);
}

CLine2* CContainer::AddLine(IPlug* a, IPlug* b)
{
    auto* line = new CLine2(a, b);
    AddChild(line);
    line->OnCreate(false);
    return line;
}

CUG* CContainer::FindIoModule()
{
    for (POSITION pos = children_.GetHeadPosition(); pos;)
    {
        auto* module = dynamic_cast<CUG*>(children_.GetNext(pos));
        if (module && (module->GetModuleFlags() & ModuleFlags::IoModule)) return module;
    }
    return nullptr;
}

CUG* CContainer::EnsureIoModule()
{
    if (CUG* io = FindIoModule()) return io;
    CDocOb* made = ModuleRegistry::Instance().CreateDocumentObject(CString(u"IO Mod"));
    auto* io = dynamic_cast<CUG*>(made);
    if (!io)
    {
        delete made;
        return nullptr;
    }
    AddChild(io);
    io->OnCreate(false);
    CRect r = io->GetRect(ks::kViewStructure);
    r.OffsetRect(20, 20);
    io->SetRect(ks::kViewStructure, r);
    return io;
}

void CContainer::SetSelectionOfOthers(bool selected, CDocOb* except)
{
    for (POSITION pos = children_.GetHeadPosition(); pos;)
    {
        CDocOb* child = children_.GetNext(pos);
        if (child != except) child->SetSelected(selected, false);
    }
}

void CContainer::CollectChildren(std::vector<CDocOb*>& out)
{
    for (POSITION pos = children_.GetHeadPosition(); pos;)
        out.push_back(children_.GetNext(pos));
}

void CContainer::ForgetLoadedLinks()
{
    CUG::ForgetLoadedLinks();
    children_.RemoveAll();
}
