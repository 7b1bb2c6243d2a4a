#pragma once
// Pin-description decorators: what a plug changes about its shared pin description.
//
// A plug never writes into the description its pin shares with every other plug of that pin; it
// stacks decorators instead, kept in ascending priority from the plug down to the description
// (name 20, SDK2 30, default value 40, id 50, description 100; at most one of each class). A
// decorator answers a few questions itself and passes every other one, with the same asking plug,
// to what it wraps. A decorator belongs to the plug whose chain holds it and deletes itself when
// that plug is deleted; it never owns what it wraps. PlugDescriptionSelfContained is a description
// that owns its values and belongs to its one plug. All are serialisable (load only, except the
// self-contained description, which also stores). GUI side only.

#include "document/IPlugDescriptionDecorator.h"
#include "platform/afx/CObject.h"
#include "platform/afx/CString.h"

class PlugDescriptionDecorator : public CObject, public IPlugDescriptionDecorator
{
    DECLARE_SERIAL(PlugDescriptionDecorator)

public:
    explicit PlugDescriptionDecorator(IPlugDescriptionDecorator* wrapped = nullptr) : wrapped_(wrapped) {}
    ~PlugDescriptionDecorator() override = default;

    /// Reads the reference to the wrapped description (any class implementing the interface; another
    /// class raises "bad class"). Storing raises "write only".
    void Serialize(CArchive& ar) override;

    bool HasEditableValue(IPlug* p) override { return wrapped_->HasEditableValue(p); }
    bool IsRenamable(IPlug* p) override { return wrapped_->IsRenamable(p); }
    bool AcceptsAnotherLine(IPlug* p) override { return wrapped_->AcceptsAnotherLine(p); }
    bool IsRemovableSpare(IPlug* p) override { return wrapped_->IsRemovableSpare(p); }
    bool Query4(IPlug* p) override { return wrapped_->Query4(p); }
    bool UsesOwnValue(IPlug* p) override { return wrapped_->UsesOwnValue(p); }
    bool IgnoresPatchChange(IPlug* p) override { return wrapped_->IgnoresPatchChange(p); }
    bool IsShownOnModule(IPlug* p) override { return wrapped_->IsShownOnModule(p); }
    bool IsFilename(IPlug* p) override { return wrapped_->IsFilename(p); }
    bool IsSpare(IPlug* p) override { return wrapped_->IsSpare(p); }
    bool HasNoDspPin(IPlug* p) override { return wrapped_->HasNoDspPin(p); }
    bool IsAutoRename(IPlug* p) override { return wrapped_->IsAutoRename(p); }
    bool IsParameterPin(IPlug* p) override { return wrapped_->IsParameterPin(p); }
    bool HasHostConnect(IPlug* p) override { return wrapped_->HasHostConnect(p); }
    bool IsPolyphonic(IPlug* p) override { return wrapped_->IsPolyphonic(p); }
    bool IsAutoConfigureParameter(IPlug* p) override { return wrapped_->IsAutoConfigureParameter(p); }
    int32_t GetParameterId(IPlug* p) override { return wrapped_->GetParameterId(p); }
    int32_t GetParameterField(IPlug* p) override { return wrapped_->GetParameterField(p); }
    CString GetHostConnect(IPlug* p) override { return wrapped_->GetHostConnect(p); }
    bool IsGuiPin(IPlug* p) override { return wrapped_->IsGuiPin(p); }
    bool IsSdk2Pin(IPlug* p) override { return wrapped_->IsSdk2Pin(p); }
    bool IsDualGuiDspPin(IPlug* p) override { return wrapped_->IsDualGuiDspPin(p); }
    bool IsMinimised(IPlug* p) override { return wrapped_->IsMinimised(p); }
    bool ConfiguresParameterList(IPlug* p) override { return wrapped_->ConfiguresParameterList(p); }
    bool IsIoPlug(IPlug* p) override { return wrapped_->IsIoPlug(p); }
    bool IsUnroutedIoPlug(IPlug* p) override { return wrapped_->IsUnroutedIoPlug(p); }
    bool KeepsOwnValue(IPlug* p) override { return wrapped_->KeepsOwnValue(p); }
    bool IsAutoDuplicate(IPlug* p) override { return wrapped_->IsAutoDuplicate(p); }
    bool RequiresMatchingList(IPlug* p) override { return wrapped_->RequiresMatchingList(p); }
    bool IsPrivate(IPlug* p) override { return wrapped_->IsPrivate(p); }
    bool IsAutoEnumList(IPlug* p) override { return wrapped_->IsAutoEnumList(p); }
    int32_t Query31(IPlug* p) override { return wrapped_->Query31(p); }
    int32_t Query32(IPlug* p) override { return wrapped_->Query32(p); }
    CString GetCurrentValueText(IPlug* p) override { return wrapped_->GetCurrentValueText(p); }
    CString GetName(IPlug* p) override { return wrapped_->GetName(p); }
    int32_t GetDatatype(IPlug* p) override { return wrapped_->GetDatatype(p); }
    CString GetHint(IPlug* p) override { return wrapped_->GetHint(p); }
    CString GetFileExtension(IPlug* p) override { return wrapped_->GetFileExtension(p); }
    CString GetDefault(IPlug* p) override { return wrapped_->GetDefault(p); }
    std::pair<int32_t, int32_t> Query39(IPlug*) override { return {0, 0}; }
    CString GetMetadata(IPlug* p) override { return wrapped_->GetMetadata(p); }
    int32_t GetDirection(IPlug* p) override { return wrapped_->GetDirection(p); }
    UPlug* GetDspPlug(IPlug* p) override { return wrapped_->GetDspPlug(p); }
    CString GetHelpText(IPlug* p) override { return wrapped_->GetHelpText(p); }
    PinRange GetRange(IPlug* p) override { return wrapped_->GetRange(p); }
    CString GetUnits(IPlug* p) override { return wrapped_->GetUnits(p); }
    CObject* GetObject() override { return this; }
    void SetValue(IPlug* p, const CString& t) override { wrapped_->SetValue(p, t); }
    void SetDefault(IPlug* p, const CString& t) override { wrapped_->SetDefault(p, t); }
    void SetName(IPlug* p, const CString& n) override { wrapped_->SetName(p, n); }
    void Notification50(IPlug* p) override { wrapped_->Notification50(p); }
    void Notification51(IPlug* p) override { wrapped_->Notification51(p); }
    void OnLineAdded(IPlug* p, CLine2* l) override { wrapped_->OnLineAdded(p, l); }
    void OnDisconnect(IPlug* p) override { wrapped_->OnDisconnect(p); }
    void OnUnlink(IPlug* p) override { wrapped_->OnUnlink(p); }
    /// Passes the call on, then deletes this decorator.
    void OnPlugDeleted(IPlug* p) override;
    void OnPlugCreated(IPlug* p, bool loaded) override { wrapped_->OnPlugCreated(p, loaded); }
    void Notification57(IPlug* p) override { wrapped_->Notification57(p); }
    void Notification58(IPlug* p) override { wrapped_->Notification58(p); }
    void Notification59(IPlug* p) override { wrapped_->Notification59(p); }
    void Notification60(IPlug* p) override { wrapped_->Notification60(p); }
    void OnConnectionsChanged(IPlug* p) override { wrapped_->OnConnectionsChanged(p); }
    int32_t GetId(IPlug* p) override { return wrapped_->GetId(p); }
    void SetId(IPlug* p, int32_t id) override { wrapped_->SetId(p, id); }
    generic_feature* GetValueHolder(IPlug* p) override { return wrapped_->GetValueHolder(p); }
    generic_control* GetControlHolder(IPlug* p) override { return wrapped_->GetControlHolder(p); }
    int32_t GetPriority() override { return ks::kPriorityDescription; }
    void Delete() override { delete this; }
    IPlugDescriptionDecorator* GetWrapped() override { return wrapped_; }
    void SetWrapped(IPlugDescriptionDecorator* wrapped) override { wrapped_ = wrapped; }

protected:
    IPlugDescriptionDecorator* wrapped_; // not owned
};

/// The plug's own value (and default) where it differs from its pin's default.
class Plug_decorator_default : public PlugDescriptionDecorator
{
    DECLARE_SERIAL(Plug_decorator_default)

public:
    explicit Plug_decorator_default(IPlugDescriptionDecorator* wrapped = nullptr)
        : PlugDescriptionDecorator(wrapped)
    {
    }
    void Serialize(CArchive& ar) override;

    CString GetDefault(IPlug*) override { return value_; }
    /// Stores the value, sends it to the running DSP module and to the GUI side; removes (deletes)
    /// this decorator when the value equals the pin's default again.
    void SetValue(IPlug* p, const CString& text) override;
    /// As SetValue, without sending the value to the DSP module.
    void SetDefault(IPlug* p, const CString& text) override;
    void OnPlugCreated(IPlug* p, bool loaded) override;
    int32_t GetPriority() override { return ks::kPriorityDefault; }

    const CString& GetValue() const { return value_; }

private:
    void store(IPlug* p, const CString& text, bool toDsp);
    void pushToGuiSide(IPlug* p);

    CString value_;
};

/// The plug's own name.
class Plug_decorator_namable : public PlugDescriptionDecorator
{
    DECLARE_SERIAL(Plug_decorator_namable)

public:
    explicit Plug_decorator_namable(IPlugDescriptionDecorator* wrapped = nullptr)
        : PlugDescriptionDecorator(wrapped)
    {
    }
    void Serialize(CArchive& ar) override;

    CString GetName(IPlug*) override { return name_; }
    /// Stores the name; outside a load also tells the plug's observers (code 10) and the module.
    /// The decorator stays even when the name equals the pin's own again.
    void SetName(IPlug* p, const CString& name) override;
    int32_t GetPriority() override { return ks::kPriorityNamable; }

private:
    CString name_;
};

/// The plug's own pin id (duplicated plugs of gmpi modules).
class Plug_decorator_autoduplicate : public PlugDescriptionDecorator
{
    DECLARE_SERIAL(Plug_decorator_autoduplicate)

public:
    explicit Plug_decorator_autoduplicate(IPlugDescriptionDecorator* wrapped = nullptr, int32_t id = -1)
        : PlugDescriptionDecorator(wrapped), id_(id)
    {
    }
    void Serialize(CArchive& ar) override;

    int32_t GetId(IPlug*) override { return id_; }
    void SetId(IPlug*, int32_t id) override { id_ = id; }
    int32_t GetPriority() override { return ks::kPriorityId; }

private:
    int32_t id_;
};

/// The GUI-side state of a plug of an older-interface (SDK2) module: the plug's value holder (an
/// output: a variable its GUI and the controls wired to it share) or control holder (an input: a
/// control attached to the value holder of the output it is wired to), and its parameter id when the
/// plug was duplicated. The module is asked for the holder first (CUG::GetPinFeature); otherwise the
/// decorator makes one by datatype when its plug is created (enumeration, text, bool, float with a range and
/// int; other datatypes get none) and owns it; both report to the module's has_features part.
class Plug_decorator_sdk2 : public PlugDescriptionDecorator
{
    DECLARE_SERIAL(Plug_decorator_sdk2)

public:
    explicit Plug_decorator_sdk2(IPlugDescriptionDecorator* wrapped = nullptr)
        : PlugDescriptionDecorator(wrapped)
    {
    }
    /// Deletes the holders it made.
    ~Plug_decorator_sdk2() override;
    /// Reads the base record, then (from version 111380) the parameter id.
    void Serialize(CArchive& ar) override;

    int32_t GetParameterId(IPlug* p) override;
    /// An output's value text from its value holder (0, 4, 8 as decimal integers, 1 the text, 6 by
    /// magnitude); otherwise the wrapped answer.
    CString GetCurrentValueText(IPlug* p) override;
    /// An output whose holder is an enumeration: the list the holder carries (as the module lists it).
    CString GetMetadata(IPlug* p) override;
    /// The control lets go of the value it is attached to, then the call passes on.
    void OnUnlink(IPlug* p) override;
    /// Makes the holders, passes the call on, binds a patch-memory output to its parameter through the
    /// owner's patch manager, then joins the holders along the wires.
    void OnPlugCreated(IPlug* p, bool loaded) override;
    /// An output's value holder takes the unattached controls of the SDK2 inputs it reaches; an input's
    /// unattached control attaches to the value holder of the first SDK2 output it reaches.
    void OnConnectionsChanged(IPlug* p) override;
    generic_feature* GetValueHolder(IPlug*) override { return valueHolder_; }
    generic_control* GetControlHolder(IPlug*) override { return controlHolder_; }
    int32_t GetPriority() override { return ks::kPrioritySdk2; }
    void SetOwnParameterId(int32_t id) { parameterId_ = id; }
    int32_t GetOwnParameterId() const { return parameterId_; }

    /// Gives a value holder a value text parsed by datatype (0 as a 16-bit enumeration value, 1 as
    /// text, 4 nonzero true, 5 and 6 as a number, 8 as an integer); false without a holder or for
    /// another datatype.
    static bool SetHolderFromText(generic_feature* valueHolder, int32_t datatype, const CString& text);
    /// A value holder's value as text (0, 4, 8 as decimal integers, 1 the text, 6 by magnitude);
    /// false for a holder of another kind (or none).
    static bool HolderText(generic_feature* valueHolder, CString& text);

private:
    void MakeHolders(IPlug* p);

    generic_feature* valueHolder_ = nullptr;
    generic_control* controlHolder_ = nullptr;
    bool ownsHolders_ = false;
    int32_t parameterId_ = -1;
};

/// A description that belongs to one plug (pins an SDK2 module GUI adds at run time).
class PlugDescriptionSelfContained : public CObject, public IPlugDescriptionDecorator
{
    DECLARE_SERIAL(PlugDescriptionSelfContained)

public:
    PlugDescriptionSelfContained() = default;
    PlugDescriptionSelfContained(int32_t id, const CString& name, int32_t datatype, int32_t direction,
                                 bool minimised)
        : id_(id), minimised_(minimised), name_(name), datatype_(datatype), direction_(direction)
    {
    }
    /// Reads or writes: id, minimised (byte), name, datatype, direction.
    void Serialize(CArchive& ar) override;

    bool HasEditableValue(IPlug* p) override;
    bool IsRenamable(IPlug*) override { return false; }
    bool AcceptsAnotherLine(IPlug*) override { return true; }
    bool IsRemovableSpare(IPlug*) override { return false; }
    bool Query4(IPlug*) override { return false; }
    bool UsesOwnValue(IPlug*) override { return false; }
    bool IgnoresPatchChange(IPlug*) override { return false; }
    bool IsShownOnModule(IPlug*) override { return !minimised_; }
    bool IsFilename(IPlug*) override { return false; }
    bool IsSpare(IPlug*) override { return false; }
    bool HasNoDspPin(IPlug*) override { return false; }
    bool IsAutoRename(IPlug*) override { return false; }
    bool IsParameterPin(IPlug*) override { return false; }
    bool HasHostConnect(IPlug*) override { return false; }
    bool IsPolyphonic(IPlug*) override { return false; }
    bool IsAutoConfigureParameter(IPlug*) override { return false; }
    int32_t GetParameterId(IPlug*) override { return -1; }
    int32_t GetParameterField(IPlug*) override { return -1; }
    CString GetHostConnect(IPlug*) override { return {}; }
    bool IsGuiPin(IPlug*) override { return true; }
    bool IsSdk2Pin(IPlug*) override { return true; }
    bool IsDualGuiDspPin(IPlug*) override { return false; }
    bool IsMinimised(IPlug*) override { return minimised_; }
    bool ConfiguresParameterList(IPlug*) override { return false; }
    bool IsIoPlug(IPlug*) override { return false; }
    bool IsUnroutedIoPlug(IPlug*) override { return false; }
    bool KeepsOwnValue(IPlug*) override { return false; }
    bool IsAutoDuplicate(IPlug*) override { return false; }
    bool RequiresMatchingList(IPlug*) override { return false; }
    bool IsPrivate(IPlug*) override { return false; }
    bool IsAutoEnumList(IPlug*) override { return false; }
    int32_t Query31(IPlug*) override { return 0; }
    int32_t Query32(IPlug*) override { return 0; }
    CString GetCurrentValueText(IPlug*) override { return {}; }
    CString GetName(IPlug*) override { return name_; }
    int32_t GetDatatype(IPlug*) override { return datatype_; }
    CString GetHint(IPlug*) override { return {}; }
    CString GetFileExtension(IPlug*) override { return {}; }
    CString GetDefault(IPlug*) override { return {}; }
    std::pair<int32_t, int32_t> Query39(IPlug*) override { return {0, 0}; }
    CString GetMetadata(IPlug*) override { return {}; }
    int32_t GetDirection(IPlug*) override { return direction_; }
    UPlug* GetDspPlug(IPlug*) override { return nullptr; }
    CString GetHelpText(IPlug*) override { return {}; }
    PinRange GetRange(IPlug*) override { return PinRange(10, 0, 10, 0); }
    CString GetUnits(IPlug*) override { return {}; }
    CObject* GetObject() override { return this; }
    void SetValue(IPlug* p, const CString& text) override;
    void SetDefault(IPlug* p, const CString& text) override;
    void SetName(IPlug*, const CString& name) override { name_ = name; }
    void Notification50(IPlug*) override {}
    void Notification51(IPlug*) override {}
    void OnLineAdded(IPlug*, CLine2*) override {}
    void OnDisconnect(IPlug*) override {}
    void OnUnlink(IPlug*) override {}
    /// The description belongs to its plug: deletes itself.
    void OnPlugDeleted(IPlug*) override { delete this; }
    void OnPlugCreated(IPlug*, bool) override {}
    void Notification57(IPlug*) override {}
    void Notification58(IPlug*) override {}
    void Notification59(IPlug*) override {}
    void Notification60(IPlug*) override {}
    void OnConnectionsChanged(IPlug*) override {}
    int32_t GetId(IPlug*) override { return id_; }
    void SetId(IPlug*, int32_t id) override { id_ = id; }
    generic_feature* GetValueHolder(IPlug*) override { return nullptr; }
    generic_control* GetControlHolder(IPlug*) override { return nullptr; }
    int32_t GetPriority() override { return ks::kPriorityDescription; }
    void Delete() override { delete this; }
    IPlugDescriptionDecorator* GetWrapped() override { return nullptr; }
    void SetWrapped(IPlugDescriptionDecorator*) override {}

private:
    int32_t id_ = -1;
    bool minimised_ = false;
    CString name_;
    int32_t datatype_ = 6;
    int32_t direction_ = 0;
};

namespace ks
{
/// The innermost element of a chain (the description); null for a null head. Stops after a bounded
/// number of steps so that a malformed chain cannot trap the caller.
IPlugDescriptionDecorator* innermostDescription(IPlugDescriptionDecorator* head);
} // namespace ks
