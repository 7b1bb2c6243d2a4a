/*
 * Describes a pin through a chain of decorators, where each one answers for a single aspect
 * (value, name, id or SDK2 holders) and hands other calls to the description in wrapped_. A
 * changed value is stored in Plug_decorator_default, sent to the DSP side if asked, and pushed
 * into the plug's value holder. Plug_decorator_sdk2 makes that holder for an output, or a control
 * for an input, when the plug is created, and attaches controls to values as connections change.
 * PlugDescriptionSelfContained carries its own fields and adds a value decorator above itself when
 * a value is set.
 */
#include "document/PlugDecorators.h"

#include "document/CUG.h"
#include "document/DesignLoad.h"
#include "document/DocIterators.h"
#include "document/DocumentVersion.h"
#include "document/IPlug.h"
#include "engine/Helpers.h"
#include "engine/UPlug.h"
#include "patch/CPatchManager.h"
#include "patch/MetaData.h"
#include "patch/Variable.h"
#include "platform/afx/CArchive.h"

// As in MFC, the archive finds classes by these names and checks the schema number, so renaming a
// class here stops existing documents from loading.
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
constexpr int32_t kCodeEnumChanged = 27;

// The holder types of each datatype: a value and the control of exactly that value.
using EnumValue = variable_base<int16_t, MetaData_enum>;
using TextValue = variable_base<CString, MetaData_filename>;
using BoolValue = variable_base<bool, MetaData_none>;
using FloatValue = variable_base<float, MetaData_ranged<float>>;
using IntValue = variable_base<int32_t, MetaData_none>;

template <class T, class M> generic_feature* makeValue(has_features* owner, const T& value)
{
    auto* v = new variable_addin<T, M>(owner);
    v->Store(value);
    return v;
}

template <class T, class M> generic_control* makeControl(has_features* owner)
{
    return new control_addin<T, M>(owner);
}
} // namespace

// Decorators have no storing branch, hence the check. Derived classes call this first because the
// reference to the wrapped description precedes their own fields in the archive.
void PlugDescriptionDecorator::Serialize(CArchive& ar)
{
    ks::requireLoading(ar);
    wrapped_ = ks::readDescriptionReference(ar);
}

// The inner description is told first, since wrapped_ is out of reach once this object has deleted
// itself. Callers must not touch the decorator afterwards.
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

// The text goes into value_ first because the steps after it are handed only the plug, not the
// text. Removal has to stay last, as it destroys this object. With a wrapped default of "0",
// storing "5" keeps the decorator, and storing "0" later removes it after the DSP and GUI sides
// have been updated.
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

// The push has no effect while the plug has no value holder. An output holder that MakeHolders
// creates later takes its first value from the plug's text.
void Plug_decorator_default::OnPlugCreated(IPlug* p, bool loaded)
{
    pushToGuiSide(p);
    PlugDescriptionDecorator::OnPlugCreated(p, loaded);
}

void Plug_decorator_default::pushToGuiSide(IPlug* p)
{
    // GUI-side values reach their panel through an SDK2 plug's value holder, or through the
    // document's view update (code 57), which has no one to tell without a document.
    if (!p->IsGuiPin() || !p->IsSdk2Pin()) return;
    Plug_decorator_sdk2::SetHolderFromText(p->GetValueHolder(), p->GetDatatype(), p->GetValueText());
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
    // Watchers receive the address of name_ itself, so the new name must already be stored, and
    // the pointer is good only while this decorator lives.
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
    // Documents older than this version hold no id here; reading one would consume the bytes of
    // whatever follows.
    if (GetDocumentVersion() >= kSdk2ParameterIdVersion) ar >> parameterId_;
}

// A negative wrapped id is passed on unchanged. Otherwise an auto-duplicated pin uses its own
// number: with a wrapped id of 3 and parameterId_ 7 it answers 7, while an ordinary pin answers 3.
int32_t Plug_decorator_sdk2::GetParameterId(IPlug* p)
{
    const int32_t wrapped = wrapped_->GetParameterId(p);
    return (wrapped >= 0 && p->IsAutoDuplicate()) ? parameterId_ : wrapped;
}

Plug_decorator_sdk2::~Plug_decorator_sdk2()
{
    // Holders taken from the owner's pin feature record are not this decorator's to delete.
    if (!ownsHolders_) return;
    // The control first: it leaves the list of whatever value it is attached to.
    delete controlHolder_;
    delete valueHolder_;
}

// Gives an output a value holder and an input a control holder, chosen by datatype. A repeated
// call returns at once, so existing holders are not replaced.
void Plug_decorator_sdk2::MakeHolders(IPlug* p)
{
    if (valueHolder_ || controlHolder_) return;
    CUG* owner = p->GetOwner();
    if (owner)
    {
        PinFeatureRecord record;
        owner->GetPinFeature(p->GetId(), record);
        if (record.variable || record.control)
        {
            // The module's own feature takes precedence, and ownsHolders_ stays false for it.
            valueHolder_ = record.variable;
            controlHolder_ = record.control;
            return;
        }
    }
    auto* features = static_cast<has_features*>(owner);
    const int32_t datatype = p->GetDatatype();
    if (p->GetDirection() == DR_OUT)
    {
        const CString text = p->GetValueText();
        switch (datatype)
        {
        case DT_ENUM:
        {
            auto* v = new variable_addin<int16_t, MetaData_enum>(features);
            v->Store(int16_t(CStringToLong(text)));
            v->SetEnumList(wrapped_->GetMetadata(p));
            valueHolder_ = v;
            break;
        }
        case DT_TEXT:
        {
            auto* v = new variable_addin<CString, MetaData_filename>(features);
            v->Store(text);
            v->SetFileExtension(p->GetFileExtension());
            valueHolder_ = v;
            break;
        }
        case DT_BOOL:
            valueHolder_ = makeValue<bool, MetaData_none>(features, CStringToLong(text) != 0);
            break;
        case DT_FLOAT:
            valueHolder_ = makeValue<float, MetaData_ranged<float>>(features, float(CStringToDouble(text)));
            break;
        case DT_INT:
            valueHolder_ = makeValue<int32_t, MetaData_none>(features, CStringToLong(text));
            break;
        default:
            return;
        }
    }
    else
    {
        switch (datatype)
        {
        case DT_ENUM:
            controlHolder_ = makeControl<int16_t, MetaData_enum>(features);
            break;
        case DT_TEXT:
            controlHolder_ = makeControl<CString, MetaData_filename>(features);
            break;
        case DT_BOOL:
            controlHolder_ = makeControl<bool, MetaData_none>(features);
            break;
        case DT_FLOAT:
            controlHolder_ = makeControl<float, MetaData_ranged<float>>(features);
            break;
        case DT_INT:
            controlHolder_ = makeControl<int32_t, MetaData_none>(features);
            break;
        default:
            return;
        }
    }
    // Reached only when a holder was created above, so the destructor deletes exactly those.
    ownsHolders_ = true;
}

// The holder's real type selects the conversion. A null or unknown holder fails each cast, giving
// false and leaving text untouched.
bool Plug_decorator_sdk2::HolderText(generic_feature* holder, CString& text)
{
    if (auto* v = dynamic_cast<EnumValue*>(holder))
        text = IntToText(v->Get());
    else if (auto* v = dynamic_cast<TextValue*>(holder))
        text = v->Get();
    else if (auto* v = dynamic_cast<BoolValue*>(holder))
        text = IntToText(v->Get() ? 1 : 0);
    else if (auto* v = dynamic_cast<FloatValue*>(holder))
        text = FloatToText(v->Get(), -1);
    else if (auto* v = dynamic_cast<IntValue*>(holder))
        text = IntToText(v->Get());
    else
        return false;
    return true;
}

CString Plug_decorator_sdk2::GetCurrentValueText(IPlug* p)
{
    CString text;
    if (p->GetDirection() == DR_OUT && HolderText(valueHolder_, text)) return text;
    return wrapped_->GetCurrentValueText(p);
}

CString Plug_decorator_sdk2::GetMetadata(IPlug* p)
{
    if (p->GetDirection() == DR_OUT)
        if (auto* v = dynamic_cast<EnumValue*>(valueHolder_))
        {
            CUG* owner = p->GetOwner();
            const CString list = v->GetMetaData().GetEnumListText();
            return owner ? owner->GetPlugListText(p, list) : list;
        }
    return wrapped_->GetMetadata(p);
}

// The result tells whether the datatype is handled, not whether a value was stored: a holder of
// another type is left alone and still gives true. Any non-zero number counts as true for DT_BOOL,
// so "2" reads back as "1".
bool Plug_decorator_sdk2::SetHolderFromText(generic_feature* holder, int32_t datatype, const CString& text)
{
    if (!holder) return false;
    switch (datatype)
    {
    case DT_ENUM:
        if (auto* v = dynamic_cast<EnumValue*>(holder)) v->SetFrom(int16_t(CStringToLong(text)), nullptr);
        return true;
    case DT_TEXT:
        if (auto* v = dynamic_cast<TextValue*>(holder)) v->SetFrom(text, nullptr);
        return true;
    case DT_BOOL:
        if (auto* v = dynamic_cast<BoolValue*>(holder)) v->SetFrom(CStringToLong(text) != 0, nullptr);
        return true;
    case DT_FSAMPLE:
    case DT_FLOAT:
        if (auto* v = dynamic_cast<FloatValue*>(holder)) v->SetFrom(float(CStringToDouble(text)), nullptr);
        return true;
    case DT_INT:
        if (auto* v = dynamic_cast<IntValue*>(holder)) v->SetFrom(CStringToLong(text), nullptr);
        return true;
    default:
        return false;
    }
}

void Plug_decorator_sdk2::OnUnlink(IPlug* p)
{
    if (controlHolder_)
    {
        // The value is asked for before Detach, while the control still refers to it. Once
        // detached, the control can be attached to a new source by OnConnectionsChanged.
        if (generic_feature* value = controlHolder_->GetVariable()) value->DetachControl(controlHolder_);
        controlHolder_->Detach();
    }
    PlugDescriptionDecorator::OnUnlink(p);
}

void Plug_decorator_sdk2::OnPlugCreated(IPlug* p, bool loaded)
{
    // Holders come first: the wrapped descriptions may push a value into them, and the patch
    // memory binding and the attaching of controls below depend on them.
    MakeHolders(p);
    PlugDescriptionDecorator::OnPlugCreated(p, loaded);
    // A patch-memory output: its value follows its parameter, and the parameter its value.
    if (p->IsParameterPin() && !p->IsSpare() && p->GetDirection() == DR_OUT)
        if (CUG* owner = p->GetOwner())
            if (CPatchManager* manager = owner->GetPatchManager()) manager->BindSdk2PatchMemoryPin(p);
    OnConnectionsChanged(p);
    if (p->IsAutoEnumList())
        if (CUG* owner = p->GetOwner()) owner->RefreshAutoEnumPlugs();
}

// Works from either end of a connection, because the two plugs may get their holders in any order.
// If the output is created first, its destinations have no control yet and are skipped; the input
// then finds the output's value when its own turn comes.
void Plug_decorator_sdk2::OnConnectionsChanged(IPlug* p)
{
    if (p->GetDirection() == DR_OUT && valueHolder_)
    {
        it_plug_destinations it(p);
        for (it.First(); !it.IsDone(); it.Next())
        {
            IPlug* destination = it.CurrentItem();
            if (!destination->IsSdk2Pin()) continue;
            generic_control* control = destination->GetControlHolder();
            if (control && !control->IsAttached()) control->Attach(valueHolder_);
        }
    }
    else if (p->GetDirection() == DR_IN && controlHolder_ && !controlHolder_->IsAttached())
    {
        it_plug_destinations it(p);
        for (it.First(); !it.IsDone(); it.Next())
        {
            IPlug* source = it.CurrentItem();
            if (!source->IsSdk2Pin()) continue;
            if (generic_feature* value = source->GetValueHolder())
            {
                controlHolder_->Attach(value);
                // A control follows one value, so the first SDK2 source that has a holder wins.
                break;
            }
        }
        // Sent even if no source was found, but not for a control that was attached before this
        // call.
        if (p->GetDatatype() == DT_ENUM) p->PropagateDownstream(p, kCodeEnumChanged);
    }
    PlugDescriptionDecorator::OnConnectionsChanged(p);
}

// ---- self-contained ---------------------------------------------------------------------------------

void PlugDescriptionSelfContained::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
    {
        ar << id_ << uint8_t(minimised_ ? 1 : 0) << name_ << datatype_ << direction_;
        return;
    }
    // The fields are read in the order they were written; the flag travels as one byte and any
    // non-zero value means minimised.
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
    // The decorator must be in the plug's chain before it stores the text, since storing the
    // default makes it remove itself. It may therefore be gone after the next call and must not be
    // used again.
    p->AddDecorator(decorator);
    decorator->SetValue(p, text);
}

void PlugDescriptionSelfContained::SetDefault(IPlug* p, const CString& text)
{
    // Empty text adds no decorator. Otherwise this works like SetValue, except that nothing is
    // sent to the DSP side.
    if (text.IsEmpty()) return;
    auto* decorator = new Plug_decorator_default(this);
    p->AddDecorator(decorator);
    decorator->SetDefault(p, text);
}

namespace ks
{
// Follows GetWrapped down to the description that wraps nothing: for A around B around C it
// returns C. The step limit ends the walk if the chain loops, and the node reached by then is
// returned. A null head gives null.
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
