#pragma once
// Patch parameters on the GUI side: a value a module exposes to the host, to MIDI automation and to
// the panel, kept once per patch (program) and, when polyphonic, once per voice.
//
// Everything outside reads and writes a parameter through numbered fields (`ParameterFieldType`):
// raw bytes with a byte count, texts as UTF-16 without terminator. A change of the value is sent to
// the parameter's DSP twin through the GUI-to-DSP queue ("ppc"), and every change of a field in the
// current patch is reported to the patch manager, which tells listeners and the host. Values from
// the DSP twin come back through `OnDspMessage` and are never echoed. Each stored value, and the
// controller, keeps the stamp of the change that put it there (patch/ChangeOrder.h): a value or a
// controller from the twin older than the one held here crossed a later change on its way, and is
// not taken.
//
// The typed classes `PatchParameter<T, M>` supply the value type and a metadata policy; the
// host-control classes (PatchParameterHost.h) show a property of the patch manager instead of a
// stored value. GUI thread only. A parameter is owned by its patch manager.

#include "catalogue/Module_Info.h"
#include "engine/MessageTarget.h"
#include "engine/MpBlob.h"
#include "patch/AutomationCode.h"
#include "patch/ChangeOrder.h"
#include "patch/GivenControllers.h"
#include "patch/GuiHost.h"
#include "patch/MetaData.h"
#include "patch/PatchStorage.h"
#include "patch/Persist.h"
#include "platform/afx/CString.h"

#include <cstdint>
#include <memory>
#include <vector>

class CArchive;
class CPatchManager;
class CUG;
class IPlug;
class UPlug;
class dsp_patch_parameter_base;

/// The numbered properties of a parameter (5..8 are the metadata fields of MetaData.h).
enum ParameterFieldType : int32_t
{
    kFieldValue = 0,
    kFieldShortName = 1,
    kFieldLongName = 2,
    kFieldMenuItems = 3,
    kFieldMenuSelection = 4,
    kFieldIgnoreProgramChange = 9,
    kFieldPrivate = 10,
    kFieldAutomation = 11,
    kFieldAutomationSysex = 12,
    kFieldDefault = 13,
    kFieldGrab = 14,
    kFieldNormalized = 15,
    kFieldIsHostControl = 16,
    kFieldLast = 16,
};

namespace ks
{
/// The field's name as module descriptions give it ("Value", "ShortName", ...), empty for fields
/// without a name.
const char16_t* parameterFieldName(int32_t field);
/// The context menu every parameter offers.
inline constexpr char16_t kParameterMenuItems[] = u"Learn=1, UnLearn, Edit...";
/// Writes a text as the archive's wide string (0xFF, 0xFFFE, length, UTF-16 units) whatever its
/// characters: the chunk and the parameter record always store texts wide.
void writeWideText(CArchive& ar, const CString& text);
/// Reads a text of a chunk. One stored as 8-bit characters (as older writers stored texts) comes
/// from a C string and never holds a NUL: one that does is a chunk read out of step, and raises the
/// archive exception.
void readChunkText(CArchive& ar, CString& text);
/// Value records of a DSP "ppc" body end with this voice number.
inline constexpr int32_t kEndOfValues = -1;
} // namespace ks

class PatchParameter_base : public ui_msg_target, public IGuiHostParameter, public PersistentParameter
{
public:
    static constexpr int32_t kFlagPrivate = 0x20000;
    static constexpr int32_t kFlagIgnoreProgramChange = 0x2;
    static constexpr int32_t kFlagPersistent = 0x1000000;
    static constexpr int32_t kFlagPolyphonic = 0x400000;
    static constexpr int32_t kFlagPolyphonicGate = 0x800000;
    static constexpr int32_t kVoiceCountPolyphonic = 128;

    PatchParameter_base();
    PatchParameter_base(CUG* owner, const ParameterRecord& record);
    ~PatchParameter_base() override;
    PatchParameter_base(const PatchParameter_base&) = delete;
    PatchParameter_base& operator=(const PatchParameter_base&) = delete;

    // ---- Operations the value types supply or refine --------------------------------------------
    void OnDspMessage(int32_t msg_id, my_input_stream* stream) override;
    virtual bool HasDspTwin() const { return true; }
    /// The document record (the run-time reads it; writing gives the current form).
    virtual void Serialize(CArchive& ar);
    /// Chunk values of patch (or -1 = all) for the chunk version; see CPatchManager::SaveChunk.
    virtual void SerializeChunkValues(CArchive& ar, int32_t patch, int32_t version, bool notify) = 0;
    /// [int32 size when variable-size] then the value bytes of voice 0 at the effective patch.
    virtual void WriteValue(my_output_stream& stream);
    virtual void WriteMetadata(my_output_stream& stream) {}
    /// Value records of a DSP "ppc": {voice, patch, stamp, [size], bytes}... ended by voice -1.
    virtual void ReadValues(my_input_stream& stream);
    virtual void OnProgramChange();
    /// The data type code the chunk and the host see (0 for enumerations, -1 host controls).
    virtual int32_t GetDatatype() const = 0;
    /// The persistent type id of the DSP twin's class.
    virtual int32_t GetDspTypeId() const = 0;
    virtual bool IsVariableSize() const = 0;
    virtual void SendMetadataToDsp() {}
    virtual bool IsPersistent() const { return persistent_; }
    virtual bool IsHostAutomatable() const { return true; }
    virtual bool DoesReportHostEchoes() const { return false; }
    virtual bool IsPrivateParameter() const { return private_; }
    virtual void SetNormalized(float x) {}
    virtual float GetNormalized() const { return 0.0f; }
    virtual CString GetValueText() const { return CString(); }
    /// The text of the value a normalised value 0..1 stands for (the value's own for types that have none).
    virtual CString NormalizedToText(float x) const { return GetValueText(); }
    /// Part of a copy made by the change `copy` of its program into patches first..last (clamped to
    /// the storage): voice 0's value in that program as it was when the copy was made, whichever
    /// side changed it last, stored there as that change. This side gives what it knows (its own
    /// value, or a newer change of the host's made off this side, still on its way); the twin copies
    /// what it holds instead when that is newer and older than the copy, and tells this side
    /// ("pcpy"). Parameters that keep one patch ignore it.
    virtual void CopyCurrentValueToPatches(int32_t first, int32_t last, const ks::PlacedChange& copy);
    /// The value bytes a normalised value 0..1 stands for; false for types that have none.
    virtual bool NormalizedToBytes(float x, std::vector<uint8_t>& bytes) const { return false; }
    /// Writes a field. patch -1: a change made now of the current value, which goes into the program
    /// current in the order of changes (the effective patch once this side has followed it). Data
    /// shorter than a fixed-size field is refused.
    virtual void SetFieldRaw(int32_t field, const void* data, int32_t size, int32_t voice, int32_t patch);
    /// A copy of the field's bytes; empty when the field has none.
    virtual std::vector<uint8_t> GetFieldData(int32_t field, int32_t voice, int32_t patch) const;
    /// The field's byte count; -1 for a field number above 16.
    virtual int32_t GetFieldSize(int32_t field, int32_t voice, int32_t patch) const;
    virtual void SetDefaultFromText(const CString& text) {}
    /// Fills the DSP twin made for this parameter (handle, flags, every stored value, metadata,
    /// automation, owner) and binds it to its DSP plugs or to the owner module's pin; the recorded
    /// DSP plugs are then forgotten. GUI thread, while the graph is built.
    virtual void BuildDspTwin(dsp_patch_parameter_base* twin);
    /// Copies the range, enumeration list or file extension into the twin.
    virtual void CopyMetadataToDsp(dsp_patch_parameter_base* twin) {}
    /// The datatype of a field, -1 (datatype 0) when the field has none.
    virtual int32_t GetFieldDatatype(int32_t field, int32_t& datatype) const;

    // ---- IGuiHostParameter ------------------------------------------------------------------------
    int32_t QueryAutomatable(bool& result) override;
    int32_t QueryPolyphonic(bool& result) override;
    int32_t QueryReportsHostEchoes(bool& result) override;
    int32_t QueryPrivate(bool& result) override;
    int32_t QueryHandle(int32_t& handle) override;
    int32_t QueryFieldDatatype(int32_t field, int32_t& datatype) override;
    int32_t SetField(int32_t field, int32_t voice, const void* data, int32_t size) override;
    int32_t QueryFieldSize(int32_t field, int32_t voice, int32_t& size) override;
    int32_t QueryFieldData(int32_t field, int32_t voice, std::vector<uint8_t>& data) override;

    // ---- Common operations ------------------------------------------------------------------------
    /// Reads the field for the current patch and reports it to the manager.
    void NotifyFieldChanged(int32_t field, int32_t voice);
    /// True when the parameter keeps one patch.
    bool IsSinglePatch() const;
    int32_t GetEffectivePatch() const;
    int32_t GetPatchCountWanted() const { return IsSinglePatch() ? 1 : 128; }
    int32_t GetPatchCount() const;
    /// One storage per voice; `patchCount` -1 = the count wanted; `initialise` fills with the default.
    void AllocatePatchStorage(bool initialise, int32_t patchCount = -1);
    /// Resizes the storages to the patch count wanted, tells listeners of Value and Normalized,
    /// and hands the twin a storage of that count when the count changed.
    void UpdatePatchCount();
    /// After the design has loaded, and after the single-patch state changed (a container's "Ignore
    /// Program Change"): the storage takes the count wanted. Storage of one patch grows to 128 copies
    /// of it, storage of several shrinks to the first; a design's few programs (fewer than 128) are
    /// kept, the programs after them start as copies of the first. With `tell`, as UpdatePatchCount
    /// does; without, quietly (nothing is told or sent).
    void FollowSinglePatchState(bool tell);
    void SetIgnoreProgramChange(bool flag);
    CString GetLongName() const;
    void AddDspPlug(UPlug* plug) { dspPlugs_.push_back(plug); }
    void ClearDspPlugs() { dspPlugs_.clear(); }
    const std::vector<UPlug*>& GetDspPlugs() const { return dspPlugs_; }
    /// "ppc" for the value of a voice at a patch; flag 1 marks a value read from a chunk.
    void SendValueToDsp(int32_t patch, int32_t voice, uint8_t flag);
    void SendSysexToDsp();
    /// The controller this side gave last (SetAutomation), which the twin takes from here.
    const ks::GivenController& GetGivenController() const { return given_; }
    /// Hands the twin a whole new storage holding every stored value ("pstg").
    void SendStorageToDsp();
    /// Within a batch: hands the twin voice 0's values of every patch, each with its stamp, as one
    /// storage ("pbnk"): a bank read from a chunk, taken in one step rather than one per program.
    void SendBankToDsp();
    void OnMenuSelection(int32_t item);
    /// Stored bytes of a voice at a patch (-1 = effective); null and 0 when there are none.
    const void* GetStoredData(int32_t voice, int32_t patch, int32_t& size) const;
    /// The stamp of the change that stored a voice's value at a patch (-1 = effective).
    ks::ChangeStamp GetValueStamp(int32_t voice, int32_t patch) const;
    /// The stamp of the latest change that decided what voice 0's current value is: the change that
    /// stored it, or the program change that made its patch the current one, whichever is later.
    ks::ChangeStamp GetViewStamp() const;
    /// The latest change of the host's made off this side that the twin has taken.
    ks::ChangeStamp GetHostHandled() const { return hostHandled_; }
    /// The changes the twin made of its own, and how far this side has heard of them. Any thread.
    const ks::EngineChanges& GetEngineChanges() const { return engineChanges_; }

    // ---- Plain properties -------------------------------------------------------------------------
    const CString& GetName() const { return name_; }
    void SetName(const CString& name) { name_ = name; }
    CPatchManager* GetManager() const { return manager_; }
    void SetManager(CPatchManager* manager) { manager_ = manager; }
    CUG* GetOwnerModule() const { return ownerModule_; }
    void SetOwnerModule(CUG* module) { ownerModule_ = module; }
    IPlug* GetOwnerPlug() const { return ownerPlug_; }
    int32_t GetParameterId() const { return parameterId_; }
    void SetParameterId(int32_t id) { parameterId_ = id; }
    int32_t GetAutomation() const { return automation_; }
    /// A controller assigned after the design loaded (a chunk, the dialog), as a change made now: the
    /// pins stay wired as the design's code has them. Given to the twin at once (GetGivenController).
    void SetAutomation(int32_t code);
    /// The code the design gives the parameter, which also chooses how its pins are wired (the
    /// setter's voice outputs for Voice/Gate, Voice/Active and Voice/VirtualVoiceId).
    void SetDesignAutomation(int32_t code) { automation_ = designAutomation_ = code; }
    int32_t GetDesignAutomation() const { return designAutomation_; }
    const CString& GetSysex() const { return sysex_; }
    void SetSysex(const CString& text) { sysex_ = text; }
    const CString& GetHostControlName() const { return hostControlName_; }
    void SetHostControlName(const CString& name) { hostControlName_ = name; }
    bool IsPolyphonic() const { return polyphonic_; }
    void SetPolyphonic(bool flag) { polyphonic_ = flag; }
    bool IsPolyphonicGate() const { return polyphonicGate_; }
    void SetPolyphonicGate(bool flag) { polyphonicGate_ = flag; }
    void SetPrivate(bool flag) { private_ = flag; }
    void SetPersistent(bool flag) { persistent_ = flag; }
    bool GetIgnoreProgramChange() const { return ignoreProgramChange_; }
    int32_t GetHostIndex() const { return hostIndex_; }
    void SetHostIndex(int32_t index) { hostIndex_ = index; }
    int32_t GetOlderInterface() const { return olderInterface_; }
    void SetOlderInterface(int32_t flag) { olderInterface_ = flag; }
    int32_t GetStoredId() const { return storedId_; }
    void SetStoredId(int32_t id) { storedId_ = id; }
    bool IsLegacyText() const { return legacyText_; }
    void SetLegacyText(bool flag) { legacyText_ = flag; }
    bool IsNoHostReport() const { return noHostReport_; }
    void SetNoHostReport(bool flag) { noHostReport_ = flag; }
    int32_t GetVoiceCount() const { return int32_t(storages_.size()); }

protected:
    /// Sends one message with that body to the twin; nothing without a DSP queue.
    void SendToDsp(int32_t id, const std::vector<uint8_t>& body);
    /// The storage's value size when a fixed-size field is written (-1 variable).
    virtual int32_t FixedValueSize() const = 0;
    /// The default value as bytes.
    virtual std::vector<uint8_t> DefaultBytes() const = 0;
    /// Stores a value without messages or notification as a change made now, whether or not the
    /// value differs (a chunk restores every value); true when it changed.
    bool StoreValue(int32_t voice, int32_t patch, const void* data, int32_t size);
    /// A stamp for a change made on this side.
    ks::ChangeStamp TakeStamp() const;
    /// A stamp for a change of the current value made on this side, and the patch it goes into: the
    /// program current in the order then (0 for a single-patch parameter).
    ks::PlacedChange TakeChangeOfCurrent() const;
    /// The patch that holds the value of `program` (0 for a single-patch parameter).
    int32_t PatchOf(int32_t program) const { return IsSinglePatch() ? 0 : program; }
    bool applyingFromDsp_ = false;
    ks::ChangeStamp incomingStamp_ = 0; ///< of the twin's value being applied
    ks::ChangeStamp reportedStamp_ = 0; ///< the newest of the twin's report being read
    /// Tells the manager when the patch is -1 or the effective one.
    void ReportIfCurrent(int32_t field, int32_t voice, const void* data, int32_t size, int32_t patch);
    void ReportToManager(int32_t field, int32_t voice, const void* data, int32_t size);

private:
    /// Resizes the storages to the count wanted; true when a count changed.
    bool fitPatchCount();
    CString name_;
    CString sysex_;
    uint8_t grab_ = 0;
    int32_t automation_ = -1;
    int32_t designAutomation_ = -1;
    ks::ChangeStamp automationStamp_ = 0;
    ks::GivenController& given_ = ks::takeGivenControllerSlot(); // beside the other parameters'
    ks::ChangeStamp hostHandled_ = 0;
    ks::EngineChanges engineChanges_;
    bool noHostReport_ = false;
    bool private_ = false;
    bool ignoreProgramChange_ = true;
    CPatchManager* manager_ = nullptr;
    IPlug* ownerPlug_ = nullptr;
    CString hostControlName_;
    std::vector<std::unique_ptr<PatchStorageBase>> storages_;
    std::vector<UPlug*> dspPlugs_;
    bool persistent_ = true;
    CUG* ownerModule_ = nullptr;
    int32_t parameterId_ = -1;
    bool polyphonic_ = false;
    bool polyphonicGate_ = false;
    int32_t hostIndex_ = -1;
    int32_t olderInterface_ = 0;
    int32_t storedId_ = -1;
    bool legacyText_ = false;
};

/// A patch parameter of value type T with metadata policy M. The six instantiations are made in
/// PatchParameter.cpp and registered there under their persistent type ids.
template <class T, class M> class PatchParameter : public PatchParameter_base, public M
{
public:
    PatchParameter();
    PatchParameter(CUG* owner, const ParameterRecord& record);

    void Serialize(CArchive& ar) override;
    void SerializeChunkValues(CArchive& ar, int32_t patch, int32_t version, bool notify) override;
    void WriteMetadata(my_output_stream& stream) override;
    int32_t GetDatatype() const override;
    int32_t GetDspTypeId() const override;
    bool IsVariableSize() const override;
    void SendMetadataToDsp() override;
    void SetNormalized(float x) override;
    float GetNormalized() const override;
    bool NormalizedToBytes(float x, std::vector<uint8_t>& bytes) const override;
    CString GetValueText() const override;
    CString NormalizedToText(float x) const override;
    void SetFieldRaw(int32_t field, const void* data, int32_t size, int32_t voice, int32_t patch) override;
    std::vector<uint8_t> GetFieldData(int32_t field, int32_t voice, int32_t patch) const override;
    int32_t GetFieldSize(int32_t field, int32_t voice, int32_t patch) const override;
    void SetDefaultFromText(const CString& text) override;
    int32_t GetFieldDatatype(int32_t field, int32_t& datatype) const override;
    void CopyMetadataToDsp(dsp_patch_parameter_base* twin) override;

    const T& GetDefault() const { return default_; }
    /// The value of voice 0 at the effective patch.
    T GetValue() const;

protected:
    int32_t FixedValueSize() const override;
    std::vector<uint8_t> DefaultBytes() const override;

private:
    /// The text that shows `v`.
    CString textOf(const T& v) const;

    T default_{};
};

using PatchParameterEnum = PatchParameter<int, MetaData_enum>;
using PatchParameterText = PatchParameter<CString, MetaData_filename>;
using PatchParameterBool = PatchParameter<bool, MetaData_none>;
using PatchParameterFloat = PatchParameter<float, MetaData_ranged<float>>;
using PatchParameterInt = PatchParameter<int, MetaData_ranged<int>>;
using PatchParameterBlob = PatchParameter<MpBlob, MetaData_none>;

extern template class PatchParameter<int, MetaData_enum>;
extern template class PatchParameter<CString, MetaData_filename>;
extern template class PatchParameter<bool, MetaData_none>;
extern template class PatchParameter<float, MetaData_ranged<float>>;
extern template class PatchParameter<int, MetaData_ranged<int>>;
extern template class PatchParameter<MpBlob, MetaData_none>;
