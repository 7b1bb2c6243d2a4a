#include "document/CDocOb.h"

#include "catalogue/Module_Info.h"
#include "document/ApplicationServices.h"
#include "document/CContainer.h"
#include "document/DocumentVersion.h"
#include "engine/Handle.h"

IMPLEMENT_SERIAL(CDocOb, CObject, 1)

CDocOb::~CDocOb()
{
    // The object may already be out of its tree (a container frees its children after detaching
    // them), so the document asked is the one remembered; the parent is not looked at.
    if (idleDocument_) CancelIdle();
}

void CDocOb::WantIdle()
{
    CKestruneDocBase* document = GetDocument();
    if (!document) return;
    if (idleDocument_ && idleDocument_ != document) CancelIdle();
    idleDocument_ = document;
    ks::requestIdleCalls(document, *this, true);
}

void CDocOb::CancelIdle()
{
    CKestruneDocBase* document = idleDocument_ ? idleDocument_ : GetDocument();
    idleDocument_ = nullptr;
    if (document) ks::requestIdleCalls(document, *this, false);
}

void CDocOb::Serialize(CArchive& ar)
{
    ks::requireLoading(ar);
    const int32_t v = GetDocumentVersion();
    if (v > 110000)
    {
        ar >> moduleInfo_;
        int32_t handle = 0;
        ar >> handle;
        // Negative numbers are the engine's own (-20 and below) or the registry's markers: a file
        // cannot claim them, so the object is registered under a fresh handle instead.
        SetHandle(handle >= 0 ? handle : UniqueSnowflake::kUnregistered);
    }
    if (v < 59)
    {
        CContainer* formerParent = nullptr;
        formerParent = ks::readObjectAs<CContainer>(ar, RUNTIME_CLASS(CContainer));
        (void)formerParent; // the load frees it with the other objects nothing owns
    }
}

void CDocOb::RegisterHandles(HandleRegistry& registry)
{
    registry.Register(this);
}

void CDocOb::OnCreate(bool /*loaded*/)
{
    // A new object draws a fresh handle from its document's registry; a loaded one keeps its own
    // until the document registers it.
}

CKestruneDocBase* CDocOb::GetDocument()
{
    return parent_ ? parent_->GetDocument() : nullptr;
}

void CDocOb::Delete()
{
    if (parent_) parent_->RemoveChild(this);
    SetModified();
    delete this;
}

void CDocOb::SetSelected(bool selected, bool exclusive)
{
    if (exclusive && parent_) parent_->SetSelectionOfOthers(false, this);
    if (selected == selected_) return;
    selected_ = selected;
    Notify(kSelectionChanged, selected ? 1 : 0);
}

int32_t CDocOb::GetModuleFlags()
{
    return moduleInfo_ ? moduleInfo_->GetFlags() : 0;
}

CPatchManager* CDocOb::GetPatchManager()
{
    return parent_ ? parent_->GetPatchManager() : nullptr;
}

GenericIterator<generic_parameter>* CDocOb::CreateParameterIterator()
{
    return new EmptyIterator<generic_parameter>();
}

CString CDocOb::GetPropertiesTitle()
{
    CString name = moduleInfo_ ? moduleInfo_->GetName() : CString();
    const CString title = GetTitle();
    if (title != name) name += CString(u" '") + title + u"'";
    return name;
}
