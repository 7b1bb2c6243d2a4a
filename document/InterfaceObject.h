#pragma once
// InterfaceObject: the static description of one pin of one module type.
//
// One description per pin per module type. The module's catalogue record (Module_Info) owns the
// descriptions of its DSP and GUI sides; document plugs and DSP pins point at them and never own
// them. A description does not change after construction (except when an archive reads it); per-plug
// changes live in decorators. Built and read on the GUI side (or during static initialisation); read
// while the DSP graph is built; never touched by the audio thread.
//
// The plug-facing interface (IPlugDescriptionDecorator) answers for the asking plug: the computed
// queries read that plug (through its whole chain), and the setters never change the description but
// attach a decorator to the plug. The plain flag queries below depend on the description alone.
//
// A serialisable class of the design archive ("InterfaceObject", schema 1): designs store each
// description once and refer to it from every plug. Descriptions are only read from archives.

#include "document/IPlugDescriptionDecorator.h"
#include "platform/afx/CObject.h"
#include "platform/afx/CString.h"
#include "platform/afx/Collections.h"

#include <cstdint>
#include <typeinfo>
#include <vector>

/// Bits of a pin description's flag word. Bits no query tests stay in the word and pass on unchanged.
struct PinFlags
{
    enum : uint32_t
    {
        InputMark = 0x1,
        IgnorePatchChange = 0x2,
        AutoRename = 0x4,
        AutoDuplicate = 0x8,
        Filename = 0x10,
        OwnValue = 0x20,
        NoDspPin = 0x40,
        SumsSources = 0x80,
        Private = 0x100,
        LinearInput = 0x200,
        GuiPin = 0x400,
        AutoEnumGui = 0x800,
        HideWithParentControls = 0x1000,
        NoAutomation = 0x2000,
        AnyList = 0x4000,
        DualGuiDsp = 0x8000,
        ParameterPin = 0x10000,
        PrivateParameter = 0x20000,
        Minimised = 0x40000,
        ContainerIo = 0x80000,
        Sdk2Pin = 0x100000,
        HostConnect = 0x200000,
        Polyphonic = 0x400000,
        AutoConfigureParameter = 0x800000,
    };
};

/// The static pin record of load-time module registrations: static descriptors pass an array of
/// them, callback registrations fill one zeroed record per pin index. Texts are zero-terminated
/// UTF-16 and may be null (read as empty). Lives in read-only data; nothing here owns the texts.
struct PinDescriptorRecord
{
    const char16_t* name = nullptr;
    int32_t direction = 0; // 0 input, 1 output
    int32_t datatype = 0;
    const char16_t* defaultValue = nullptr;
    const char16_t* metadata = nullptr;
    uint32_t flags = 0;
    const char16_t* notes = nullptr;
};

/// What the module XML reader collects for one pin before it makes the pin's description.
struct XmlPinRecord
{
    uint32_t flags = 0;
    int32_t direction = 0; // 0 input, 1 output
    int32_t datatype = 6;
    CString name;
    CString notes; // read and not kept
    CString metadata;
    CString defaultValue;
    CString hostConnect;
};

class InterfaceObject : public CObject, public IPlugDescriptionDecorator
{
    DECLARE_SERIAL(InterfaceObject)

public:
    /// Archive form: empty texts, id -1; every other field comes from the archive.
    InterfaceObject() = default;

    /// A DSP module's pin-list form. `type` (the bound variable's type) is accepted and not kept.
    /// The description does not own `variable` nor `dataPointer`.
    InterfaceObject(void* variable, const std::type_info& type, const CString& name, int32_t direction,
                    int32_t datatype, const CString& defaultValue, const CString& metadata, uint32_t flags,
                    const CString& hint = CString(), void* dataPointer = nullptr);

    /// From a static pin record, with the pin id given. Notes "{FT_SHORT_NAME}" and "{FT_ENUM_LIST}"
    /// (exact) bind the pin to the parameter's short-name (1) and list (7) fields.
    InterfaceObject(const PinDescriptorRecord& record, int32_t id);

    /// From a module XML pin record, with the pin id given; parameter id -1 and field 0 until the
    /// reader sets them.
    InterfaceObject(const XmlPinRecord& record, int32_t id);

    ~InterfaceObject() override = default;
    InterfaceObject(const InterfaceObject&) = delete;
    InterfaceObject& operator=(const InterfaceObject&) = delete;

    /// Loads the archive record; the variable and data pointer stay null and the hint empty. A storing
    /// archive raises the archive exception "write only"; a short one "end of file".
    void Serialize(CArchive& ar) override;
    /// Writes the record that Serialize reads (test designs and tools write descriptions with it).
    void StoreRecord(CArchive& ar) const;

    /// Deleting destructor of the description interface; lists of descriptions are freed with it.
    void Delete() override { delete this; }
    /// A separate description with the same fields (never the bound variable or data pointer).
    InterfaceObject* Clone() const;

    // Plain fields.
    int32_t GetDirection() const { return direction_; }
    int32_t GetDatatype() const { return datatype_; }
    const CString& GetName() const { return name_; }
    const CString* GetNameRef() const { return &name_; }
    const CString& GetDefault() const { return default_; }
    const CString& GetMetadata() const { return metadata_; }
    const CString& GetHint() const { return hintText; }
    uint32_t GetFlags() const { return flags_; }
    int32_t GetId() const { return id_; }
    int32_t GetParameterId() const { return parameterId; }
    int32_t GetParameterField() const { return parameterField; }
    const CString& GetHostConnect() const { return hostConnectName; }
    void* GetVariable() const { return variable_; }
    void* GetDataPointer() const { return dataPointer_; }

    // Setters used while a description is made (catalogue fill operations, module XML reader).
    void SetId(int32_t id) { id_ = id; }
    void SetParameterId(int32_t id) { parameterId = id; }
    void SetParameterField(int32_t field) { parameterField = field; }
    void SetHostConnect(const CString& name) { hostConnectName = name; }
    void AddFlags(uint32_t bits) { flags_ |= bits; }
    /// Forgets the module member bound at list time: a catalogue description outlives that object.
    void ClearVariable()
    {
        variable_ = nullptr;
        dataPointer_ = nullptr;
    }

    // Queries that depend on the flag word alone.
    bool IgnoresPatchChange() const { return flags_ & PinFlags::IgnorePatchChange; }
    bool IsAutoRename() const { return flags_ & PinFlags::AutoRename; }
    bool IsAutoDuplicate() const { return flags_ & PinFlags::AutoDuplicate; }
    bool IsFilename() const { return flags_ & PinFlags::Filename; }
    bool KeepsOwnValue() const { return flags_ & PinFlags::OwnValue; }
    bool HasNoDspPin() const { return flags_ & PinFlags::NoDspPin; }
    bool IsPrivate() const { return flags_ & PinFlags::Private; }
    bool IsGuiPin() const { return flags_ & PinFlags::GuiPin; }
    bool IsParameterPin() const { return flags_ & (PinFlags::DualGuiDsp | PinFlags::ParameterPin); }
    bool IsDualGuiDspPin() const
    {
        return (flags_ & (PinFlags::GuiPin | PinFlags::DualGuiDsp)) ==
               (PinFlags::GuiPin | PinFlags::DualGuiDsp);
    }
    bool IsMinimised() const { return flags_ & PinFlags::Minimised; }
    bool IsSdk2Pin() const { return flags_ & PinFlags::Sdk2Pin; }
    bool HasHostConnect() const { return flags_ & PinFlags::HostConnect; }
    bool IsPolyphonic() const { return flags_ & PinFlags::Polyphonic; }
    bool IsAutoConfigureParameter() const { return flags_ & PinFlags::AutoConfigureParameter; }
    bool ConfiguresParameterList() const { return flags_ & PinFlags::AutoConfigureParameter; }
    bool RequiresMatchingList() const { return !(flags_ & PinFlags::AnyList); }
    /// True when the pin is not a linear audio input (the DSP input then spreads polyphony).
    bool IsFlag200Clear() const { return !(flags_ & PinFlags::LinearInput); }

    // The description interface, answered for the asking plug.
    bool HasEditableValue(IPlug* plug) override;
    bool IsRenamable(IPlug* plug) override;
    bool AcceptsAnotherLine(IPlug* plug) override;
    bool IsRemovableSpare(IPlug* plug) override;
    bool Query4(IPlug*) override { return false; }
    bool UsesOwnValue(IPlug* plug) override;
    bool IgnoresPatchChange(IPlug*) override { return IgnoresPatchChange(); }
    bool IsShownOnModule(IPlug* plug) override;
    bool IsFilename(IPlug*) override { return IsFilename(); }
    bool IsSpare(IPlug* plug) override { return IsRemovableSpare(plug); }
    bool HasNoDspPin(IPlug*) override { return HasNoDspPin(); }
    bool IsAutoRename(IPlug*) override { return IsAutoRename(); }
    bool IsParameterPin(IPlug*) override { return IsParameterPin(); }
    bool HasHostConnect(IPlug*) override { return HasHostConnect(); }
    bool IsPolyphonic(IPlug*) override { return IsPolyphonic(); }
    bool IsAutoConfigureParameter(IPlug*) override { return IsAutoConfigureParameter(); }
    int32_t GetParameterId(IPlug*) override { return parameterId; }
    int32_t GetParameterField(IPlug*) override { return parameterField; }
    CString GetHostConnect(IPlug*) override { return hostConnectName; }
    bool IsGuiPin(IPlug*) override { return IsGuiPin(); }
    bool IsSdk2Pin(IPlug*) override { return IsSdk2Pin(); }
    bool IsDualGuiDspPin(IPlug*) override { return IsDualGuiDspPin(); }
    bool IsMinimised(IPlug*) override { return IsMinimised(); }
    bool ConfiguresParameterList(IPlug*) override { return ConfiguresParameterList(); }
    bool IsIoPlug(IPlug*) override { return false; }
    bool IsUnroutedIoPlug(IPlug*) override { return false; }
    bool KeepsOwnValue(IPlug*) override { return KeepsOwnValue(); }
    bool IsAutoDuplicate(IPlug*) override { return IsAutoDuplicate(); }
    bool RequiresMatchingList(IPlug*) override { return RequiresMatchingList(); }
    bool IsPrivate(IPlug*) override { return IsPrivate(); }
    bool IsAutoEnumList(IPlug* plug) override;
    int32_t Query31(IPlug*) override { return 0; }
    int32_t Query32(IPlug*) override { return 0; }
    CString GetCurrentValueText(IPlug* plug) override;
    CString GetName(IPlug*) override { return name_; }
    int32_t GetDatatype(IPlug*) override { return datatype_; }
    CString GetHint(IPlug*) override { return hintText; }
    CString GetFileExtension(IPlug* plug) override;
    CString GetDefault(IPlug*) override { return default_; }
    std::pair<int32_t, int32_t> Query39(IPlug*) override { return {0, 0}; }
    CString GetMetadata(IPlug*) override { return metadata_; }
    int32_t GetDirection(IPlug*) override { return direction_; }
    UPlug* GetDspPlug(IPlug* plug) override;
    CString GetHelpText(IPlug*) override { return hintText; }
    PinRange GetRange(IPlug*) override { return PinRange(metadata_); }
    CString GetUnits(IPlug* plug) override;
    CObject* GetObject() override { return this; }
    void SetValue(IPlug* plug, const CString& text) override;
    void SetDefault(IPlug* plug, const CString& text) override;
    void SetName(IPlug* plug, const CString& name) override;
    void Notification50(IPlug*) override {}
    void Notification51(IPlug*) override {}
    void OnLineAdded(IPlug*, CLine2*) override {}
    void OnDisconnect(IPlug*) override {}
    void OnUnlink(IPlug*) override {}
    void OnPlugDeleted(IPlug*) override {}
    void OnPlugCreated(IPlug*, bool) override {}
    void Notification57(IPlug*) override {}
    void Notification58(IPlug*) override {}
    void Notification59(IPlug*) override {}
    void Notification60(IPlug*) override {}
    void OnConnectionsChanged(IPlug*) override {}
    int32_t GetId(IPlug*) override { return id_; }
    void SetId(IPlug* plug, int32_t id) override;
    generic_feature* GetValueHolder(IPlug*) override { return nullptr; }
    generic_control* GetControlHolder(IPlug*) override { return nullptr; }
    int32_t GetPriority() override { return ks::kPriorityDescription; }
    IPlugDescriptionDecorator* GetWrapped() override { return nullptr; }
    void SetWrapped(IPlugDescriptionDecorator*) override {}
    /// A process-wide empty wire list, made on first use (a description has no wires).
    static CTypedPtrList<CObList, CLine2*>& GetLineList();
    int32_t GetSortPriority() const { return 100; }

protected:
    /// An audio input without InputMark or LinearInput gets InputMark.
    void applyAudioInputRule();

    void* dataPointer_ = nullptr;
    int32_t direction_ = 0;
    CString hintText;
    CString name_;
    CString default_;
    CString metadata_;
    uint32_t flags_ = 0;
    int32_t datatype_ = 0;
    void* variable_ = nullptr;
    int32_t id_ = -1;
    int32_t parameterId = -1;
    int32_t parameterField = 0;
    CString hostConnectName;
};

/// What a DSP module's pin-list operation fills; the caller owns the descriptions.
using InterfaceObjectArray = std::vector<InterfaceObject*>;

struct PinDescriptionList
{
    /// Deletes every description of `list` (through Delete) and empties it.
    static void DeleteAll(InterfaceObjectArray& list);
};
