#include "document/CLine2.h"

#include "catalogue/ModuleRegistry.h"
#include "document/CContainer.h"
#include "document/DocumentVersion.h"
#include "document/IPlug.h"

IMPLEMENT_SERIAL(CLine2, CDocOb, 1)

CLine2::CLine2(IPlug* a, IPlug* b) : CDocOb(ModuleRegistry::Instance().FindById(CString(u"Line")))
{
    if ((a->GetDirection() == 1 || a->IsUnroutedIoPlug()) && b->GetDirection() != 1)
    {
        from_ = a;
        to_ = b;
    }
    else
    {
        from_ = b;
        to_ = a;
    }
    from_->AddLine(this);
    to_->AddLine(this);
}

CLine2::~CLine2()
{
    if (parent_) parent_->RemoveChild(this);
    NotifyUntilDetached(kRemoving);
    IPlug* from = from_;
    IPlug* to = to_;
    if (from) from->RemoveLine(this);
    if (to) to->RemoveLine(this);
    // A spare that loses its last wire deletes itself here; the other end is told afterwards, so
    // each pointer is used before anything it points at can go.
    if (from) from->OnLineRemoved();
    if (to) to->OnLineRemoved();
}

void CLine2::ForgetLoadedLinks()
{
    CDocOb::ForgetLoadedLinks();
    from_ = nullptr;
    to_ = nullptr;
}

void CLine2::Serialize(CArchive& ar)
{
    ks::requireLoading(ar);
    if (GetDocumentVersion() > 36) CDocOb::Serialize(ar);
    from_ = ks::readObjectCast<IPlug>(ar);
    to_ = ks::readObjectCast<IPlug>(ar);
}

void CLine2::DetachPlug(IPlug* plug)
{
    if (from_ == plug)
        from_ = nullptr;
    else
        to_ = nullptr;
}

void CLine2::HighlightRed()
{
    highlighted_ = 1;
    Notify(kRectChanged);
    Notify(kHighlighted);
}
