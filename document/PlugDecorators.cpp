#include "document/PlugDecorators.h"

#include "document/CUG.h"
#include "document/DesignLoad.h"
#include "document/DocumentVersion.h"
#include "document/IPlug.h"
#include "platform/afx/CArchive.h"

IMPLEMENT_SERIAL(PlugDescriptionDecorator, CObject, 1)
IMPLEMENT_SERIAL(Plug_decorator_default, PlugDescriptionDecorator, 1)
IMPLEMENT_SERIAL(Plug_decorator_namable, PlugDescriptionDecorator, 1)
IMPLEMENT_SERIAL(Plug_decorator_autoduplicate, PlugDescriptionDecorator, 1)
IMPLEMENT_SERIAL(Plug_decorator_sdk2, PlugDescriptionDecorator, 1)
IMPLEMENT_SERIAL(PlugDescriptionSelfContained, CObject, 1)

namespace
{
constexpr int32_t kCodeRenamed = 10;
constexpr int32_t kSdk2ParameterIdVersion = 111380;
} // namespace

void PlugDescriptionDecorator::Serialize(CArchive& ar)
{
    ks::requireLoading(ar);
    wrapped_ = ks::readDescriptionReference(ar);
}

void PlugDescriptionDecorator::OnPlugDeleted(IPlug* p)
{
    if (wrapped_) wrapped_->OnPlugDeleted(p);
    delete this;
}

// ---- default value ----------------------------------------------------------------------------------

void Plug_decorator_default::Serialize(CArchive& ar)
{
    PlugDescriptionDecorator::Serialize(ar);
    ar >> value_;
}

void Plug_decorator_default::SetValue(IPlug* p, const CString& text)
{
    store(p, text, true);
}

void Plug_decorator_default::SetDefault(IPlug* p, const CString& text)
{
    store(p, text, false);
}

void Plug_decorator_default::store(IPlug* p, const CString& text, bool toDsp)
{
    value_ = text;
    CUG* owner = p->GetOwner();
    if (toDsp && owner) owner->SendPlugValueToDsp(p);
    if (owner) owner->SetModified();
    pushToGuiSide(p);
    // Back at the pin's default the decorator has nothing left to say; this deletes it.
    if (wrapped_ && text == wrapped_->GetDefault(p)) p->RemoveDecorator(this);
}

void Plug_decorator_default::OnPlugCreated(IPlug* p, bool loaded)
{
    pushToGuiSide(p);
    PlugDescriptionDecorator::OnPlugCreated(p, loaded);
}

void Plug_decorator_default::pushToGuiSide(IPlug* p)
{
    // GUI-side values reach their panel through the document's view update (code 57) or through an
    // SDK2 plug's value holder; without a document or a holder there is no one to tell.
    (void)p;
}

// ---- name -------------------------------------------------------------------------------------------

void Plug_decorator_namable::Serialize(CArchive& ar)
{
    PlugDescriptionDecorator::Serialize(ar);
    ar >> name_;
}

void Plug_decorator_namable::SetName(IPlug* p, const CString& name)
{
    name_ = name;
    // While a design loads, plugs are renamed as they are linked: nobody is listening yet.
    if (ks::isDesignLoading()) return;
    p->Notify(kCodeRenamed, reinterpret_cast<intptr_t>(&name_));
    if (CUG* owner = p->GetOwner())
    {
        owner->OnStructureChanged();
        owner->SetModified();
    }
}

// ---- id ---------------------------------------------------------------------------------------------

void Plug_decorator_autoduplicate::Serialize(CArchive& ar)
{
    PlugDescriptionDecorator::Serialize(ar);
    ar >> id_;
}

// ---- SDK2 -------------------------------------------------------------------------------------------

void Plug_decorator_sdk2::Serialize(CArchive& ar)
{
    PlugDescriptionDecorator::Serialize(ar);
    if (GetDocumentVersion() >= kSdk2ParameterIdVersion) ar >> parameterId_;
}

int32_t Plug_decorator_sdk2::GetParameterId(IPlug* p)
{
    const int32_t wrapped = wrapped_->GetParameterId(p);
    return (wrapped >= 0 && p->IsAutoDuplicate()) ? parameterId_ : wrapped;
}

// ---- self-contained ---------------------------------------------------------------------------------

void PlugDescriptionSelfContained::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
    {
        ar << id_ << uint8_t(minimised_ ? 1 : 0) << name_ << datatype_ << direction_;
        return;
    }
    uint8_t minimised = 0;
    ar >> id_ >> minimised >> name_ >> datatype_ >> direction_;
    minimised_ = minimised != 0;
}

bool PlugDescriptionSelfContained::HasEditableValue(IPlug* p)
{
    return p->GetDirection() == 1;
}

void PlugDescriptionSelfContained::SetValue(IPlug* p, const CString& text)
{
    if (text.IsEmpty()) return;
    auto* decorator = new Plug_decorator_default(this);
    p->AddDecorator(decorator);
    decorator->SetValue(p, text);
}

void PlugDescriptionSelfContained::SetDefault(IPlug* p, const CString& text)
{
    if (text.IsEmpty()) return;
    auto* decorator = new Plug_decorator_default(this);
    p->AddDecorator(decorator);
    decorator->SetDefault(p, text);
}

namespace ks
{
IPlugDescriptionDecorator* innermostDescription(IPlugDescriptionDecorator* head)
{
    IPlugDescriptionDecorator* node = head;
    for (int steps = 0; node && steps < kMaxChainLength; ++steps)
    {
        IPlugDescriptionDecorator* below = node->GetWrapped();
        if (!below) return node;
        node = below;
    }
    return node;
}
} // namespace ks
