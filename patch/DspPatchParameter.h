#pragma once
// dsp_patch_parameter_base: the audio-thread twin of a patch parameter. It shares its handle with
// the editor-side parameter, keeps its own copy of every value (one storage per voice, each
// holding every patch), sends the current value to the module pins it drives and reports every
// change back to the editor twin as one coalesced "ppc". Built on the GUI thread before the
// engine runs; afterwards touched only on the audio thread, where it allocates nothing. Text and
// blob values live in room reserved when the twin is filled; a larger value is made off the audio
// thread and handed over whole ("ppch": a block the twin takes into its storage, giving its old
// block back to be freed), and so is a whole new storage when the parameter's patch count changes
// ("pstg"). What the audio side gives back travels to the editor twin in a "drop" message, which
// frees it. The sysex text and the enumeration list live in reserved buffers.

#include "engine/EventProcessor.h"
#include "engine/QueInterThread.h"
#include "modules/midi/ug_patch_automator.h"
#include "patch/PatchStorage.h"
#include "patch/Persist.h"
#include "platform/afx/CString.h"
#include "platform/sys/TouchedMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class dsp_patch_manager;
class dsp_patch_parameter_base;
class UPlug;
class interThreadQue;
class ug_container;

namespace ks
{
/// The storage of a twin, one per voice; made off the audio thread when it is handed over whole.
using DspStorageSet = std::vector<std::unique_ptr<PatchStorageBase>>;
/// What the audio side gives back in a "drop" message (int32 kind, then the address as two int32,
/// low half first) for the editor side to free.
enum class HandedOver : int32_t
{
    kValue = 0,      ///< a std::vector<uint8_t>, from "ppch"
    kStorageSet = 1, ///< a DspStorageSet, from "pstg"
};
/// A twin's storage: `voices` storages of `patches` each; text and blob patches get `room` bytes at
/// least (they are never cut: a larger value grows its patch's room while the set is filled).
DspStorageSet makeDspStorage(bool variableSize, int32_t fixedSize, int32_t patches, int32_t voices,
                             int32_t room);
/// Stores one value into a set being filled off the audio thread (text and blob room grows).
void fillDspStorage(DspStorageSet& set, const void* data, int32_t size, int32_t patch, int32_t voice);
/// Frees what the audio side gave back. Off the audio thread.
void freeHandedOver(int32_t kind, void* block);
/// Messages of the hand-over: editor side to twin, and the twin's answer.
inline constexpr int32_t kMsgValueHandedOver = fourCharId("ppch");
inline constexpr int32_t kMsgStorageHandedOver = fourCharId("pstg");
inline constexpr int32_t kMsgGivenBack = fourCharId("drop");
/// A copy of a program ("pcpy", editor side to twin): uint64 the copy's stamp, int32 the program
/// copied, int32 first and last patch, uint64 the stamp of the value the editor side knew, then that
/// value: of a fixed size, or a text or blob after its int32 size, -1 when it is larger than the room
/// every patch of the twin has. The twin copies what it holds instead when that is newer than what
/// the editor side knew and older than the copy, and then reports the patches it copied into. A text
/// or blob too large to come with the copy is sent after it as values of the copy, which the twin
/// takes where it did not copy.
inline constexpr int32_t kMsgCopyValue = fourCharId("pcpy");
/// A whole bank of voice 0's values ("pbnk", editor side to twin, sent only within a batch,
/// engine/MessageBatch.h): uint64 the oldest stamp among its patches, then the address of a
/// HeldStorage holding one storage of the twin's kind. The twin takes that storage in place of its own
/// in one step when it holds no value newer than the oldest of the bank's, else, patch by patch, the
/// bank's values newer than its own (a change of its own made after the bank's stays); either way
/// what it lets go stays in the holder, which is freed with the batch on the editor's side.
inline constexpr int32_t kMsgBankHandedOver = fourCharId("pbnk");
struct HeldStorage
{
    std::unique_ptr<PatchStorageBase> storage;
};
/// A value from a module's output does not fit its patch's room: the twin asks the editor side for
/// room ("room": int32 voice, patch, bytes), which makes it and hands it over ("rmgv": int32 voice,
/// patch, then the block's address); the twin then takes the output's value again.
inline constexpr int32_t kMsgRoomWanted = fourCharId("room");
inline constexpr int32_t kMsgRoomHandedOver = fourCharId("rmgv");
/// A patch manager's parameters filed under the controller that moves them (several under one code).
using ControllerMap = std::multimap<int32_t, dsp_patch_parameter_base*>;
} // namespace ks

class dsp_patch_parameter_base : public PersistentParameter, public dsp_msg_target, public QueClient
{
public:
    static constexpr size_t kSysexTextCapacity = 256;
    /// Room every patch of a text or blob twin has at least (bytes).
    static constexpr int32_t kVariableValueRoom = 256;

    dsp_patch_parameter_base();
    ~dsp_patch_parameter_base() override;

    /// A controller or per-note value 0..1 for `voice` (0 unless polyphonic). Audio thread.
    virtual void SetFromNormalized(ks::SampleTime time, int32_t voice, float x) = 0;
    virtual bool IsVariableSize() const { return false; }
    /// Bytes of a fixed-size value; 0 for the variable-size types.
    virtual int32_t GetFixedSize() const = 0;
    /// Voice 0's value at the effective patch as 0..1; the base gives 0.
    virtual float GetNormalized() { return 0.0f; }
    /// A value of this twin's type (`size` bytes at `data`, as the storage holds it) as 0..1; the
    /// base gives 0.
    virtual float NormalizedOf(const void* data, int32_t size) const { return 0.0f; }
    /// Host automation made off the editor's side, with the stamp it took then and the program current
    /// at it: voice 0 in that program, unless that value came from a later change; a change of the
    /// program the engine plays goes to the modules. Either way the editor twin hears of it (without
    /// telling the host) and that the host's change was taken.
    virtual void SetNormalized(float x, ks::ChangeStamp stamp, int32_t program) {}
    /// The default value, parsed from text, for every patch of every voice. GUI thread.
    virtual void InitialiseAllPatchesFromText(const CString& text) {}
    /// The body of a "meta" message (the types without metadata read nothing).
    virtual void ReadMetadata(my_input_stream& stream) {}
    /// Stores the value a module plug holds, without sending it.
    virtual void SetFromPin(int32_t voice, UPlug* plug) {}
    /// The stored value of a voice read as a number (a gate's on/off test).
    virtual float ValueAsFloat(int32_t voice) const { return 0.0f; }

    void OnQueueMessage(int32_t msgId, my_input_stream* stream) override;
    /// The engine goes without having read this message of the editor twin's: a copy of a program
    /// ("pcpy") is still taken into the storage, not sent on (no block plays after it), so that what it
    /// copies of the values held here newer than the editor twin knew reaches it with the engine's last
    /// reports. True when taken; other messages are left (the next engine starts from the editor's side).
    /// Off the audio thread, no block running.
    bool TakeAsTheEngineGoes(int32_t msgId, my_input_stream& body);
    /// A bank's message ("pbnk"): the holder, both storages, the value that will sound and the way to
    /// the module it goes to, a link a stage; a copy's ("pcpy"): the values and stamps it writes and
    /// that way.
    void PrefetchQueueMessage(int32_t msgId, const uint8_t* body, int32_t length, int stage) const override;
    /// What sending the value of the program that plays touches (UpdateOutputs), a link a stage
    /// (`stage` dsp_msg_target::kPrefetchStages - 1 down to 0; the twin's first lines asked for
    /// before): the twin, then the way its last send took to the module and its storage, then the
    /// value unless `ownValue` is false. For walks over many twins (a program change).
    void PrefetchOutputs(int stage, bool ownValue = true) const;
    /// The longest value any patch and voice holds, and the plugs it is sent over.
    void ValueRoom(size_t& largest, std::vector<UPlug*>& plugs) const override;
    /// "ppc" with every dirty (voice, patch) and its stamp, and the latest host change taken, header
    /// included. Audio thread, when the queue pumps.
    void WriteMessage(my_output_stream& stream) override;

    /// Stores the code and files the parameter in the manager's controller map.
    void SetAutomationCode(ks::AutomationCode code);
    /// One storage per voice holding `patches` values each. GUI thread, before the engine runs.
    void AllocateStorage(int32_t patches, int32_t voices);
    int32_t GetEffectivePatch() const;
    const void* GetValueRaw(int32_t voice, int32_t& size) const;
    bool SetValueRaw(const void* data, int32_t size, int32_t voice);
    /// GUI thread while the twin is filled (text and blob room grows to fit).
    void StorePatchValue(const void* data, int32_t size, int32_t patch, int32_t voice);
    /// A change made here (MIDI): stores at the effective patch with a new stamp (the engine plays the
    /// program current in the order first); a changed value is sent to the modules; the editor twin
    /// hears of it.
    void SetValueAndSend(ks::SampleTime time, int32_t voice, const void* data, int32_t size);
    /// The controller the editor's side gave last, taken when it is newer than the one held.
    void TakeGivenController();
    /// Sends the value of `voice` from every plug: to all connections, or for a polyphonic
    /// parameter only to the voice playing note `voice` (a gate parameter starts or ends it first).
    void SendValueToPlugs(ks::SampleTime time, int32_t voice);
    /// Wakes each plug's module and sends the value once over every plug, to take effect at `at` (no
    /// earlier than the module's clock: by default at once), then hands the change to the automator
    /// output once. `patchChange` when the program changed.
    virtual void UpdateOutputs(bool patchChange, int32_t voice, ks::SampleTime at = 0);
    /// Marks the value of a patch (-1: the effective one) dirty and queues the parameter to write a
    /// "ppc". `fromHost`: the host made the change, so the editor twin must not report it back to the
    /// host.
    void QueueGuiUpdate(bool fromHost, int32_t voice, int32_t patch = -1);
    /// The value follows a module output: stored and reported, not sent.
    void OnPinValueChanged(int32_t voice, UPlug* plug);
    bool IsDrivenByOutputPin() const;
    /// Feeds each module plug from a setter output of its container: the fixed voice outputs when
    /// `wiringCode` is Voice/Gate, Voice/Active or Voice/VirtualVoiceId, else a new output per module
    /// plug. Enters the twin in the engine's handle map (when it has an editor twin). GUI thread,
    /// graph build.
    void ConnectPlugs(const std::vector<UPlug*>& modulePlugs);
    /// The editor twin has no DSP plugs of its own: the owner module's pin `pinIndex` carries the
    /// value, sent from the source of that pin's first connection. When that pin is an output, the
    /// parameter follows it instead: the patch-parameter watcher of the module's container watches
    /// the output for this parameter. GUI thread, graph build.
    void AttachToModulePin(int32_t pinIndex);
    /// Values dropped for want of reserved room, and texts cut (sysex, enumeration list).
    uint32_t GetOverflowCount() const;
    /// Stores a text or blob a module's output gave; when it is larger than the patch's room the
    /// stored value stays and the editor side is asked for room ("room"), after which the output is
    /// read again. Without an editor side the value is dropped and counted.
    void StoreFromOutput(const void* data, int32_t size, int32_t voice);
    /// Blocks given back while there was no queue to the editor side (freed by the destructor).
    size_t GetRetainedCount() const { return retained_.size(); }
    /// What the modules it drives play of voice 0, as 0..1: the value it gave them last by the time it
    /// takes effect there (one given later for an earlier time is played before the one given first).
    /// Its own value where it gives them none: per note, following a module output, a text or blob.
    float SoundingNormalized();

private:
    /// What the last send read past the twin, for fetching it before the next one all at once
    /// instead of link by link: the arrays of storages and of plugs, voice 0's storage, the first
    /// plug, its array of connections, the first connection, the pin at its end and that pin's
    /// module. An address gone stale (or none yet) costs a useless fetch, never a wrong value.
    /// First among the members: it comes with the twin's first lines, asked for before the rest.
    const void* sentThrough_[8] = {};

public:
    int32_t handle = 0;
    int32_t ownerModuleHandle = 0; ///< negative: no editor twin, nothing is reported
    UPlug* modulePlug = nullptr;
    dsp_patch_manager* manager = nullptr;
    ks::AutomationCode automationCode = ks::kAutomationNone;
    /// The stamp of the change that gave the controller (the editor's side, MIDI learn).
    ks::ChangeStamp codeStamp = 0;
    /// Where the manager filed the parameter under its controller, while `controllerFiled`: filing
    /// it again (a chunk giving every parameter another controller) starts there, not with a search.
    ks::ControllerMap::iterator controllerEntry{};
    bool controllerFiled = false;
    /// Where the editor twin gives its controllers (null: no editor twin); not owned, it outlives the
    /// engine.
    const ks::GivenController* given = nullptr;
    /// Where the editor twin hears which changes this one made of its own (null: no editor twin); not
    /// owned, it outlives the engine.
    ks::EngineChanges* madeHere = nullptr;
    /// The latest host change made off the editor's side that this twin has taken (SetNormalized).
    ks::ChangeStamp hostHandled = 0;
    /// The code the design gives the parameter: it alone chooses the setter output `ConnectPlugs`
    /// feeds the module plugs from, so a controller assigned later (a chunk, the dialog, MIDI learn)
    /// never rewires the graph.
    ks::AutomationCode wiringCode = ks::kAutomationNone;
    std::u16string sysexText;
    bool polyphonic = false;
    bool gate = false;
    bool unreportedChange = false;
    bool sendImmediately = false;
    std::vector<std::unique_ptr<PatchStorageBase>> storage;
    std::vector<UPlug*> plugs;          ///< not owned
    interThreadQue* guiQueue = nullptr; ///< the DSP-to-GUI queue; not owned; null reports nothing
    /// Least room per patch for text and blob values (the filler raises it before allocating).
    int32_t variableRoom = kVariableValueRoom;

protected:
    /// Counted by the typed twins when a text does not fit its reserved buffer.
    uint32_t overflows_ = 0;

protected:
    /// Notes a host change as taken; true when it is newer than voice 0's value at `patch`, which it
    /// then stamps.
    bool takesHostChange(ks::ChangeStamp stamp, int32_t patch);
    /// The patch holding the value of `program` (0 when the twin keeps one patch).
    int32_t PatchOf(int32_t program) const;

private:
    void registerWithEngine();
    /// A stamp for a change made on this side at `at` (by default at once); the engine then plays the
    /// program current in the order, from `at`.
    ks::ChangeStamp takeStamp(ks::SampleTime at = 0) const;
    /// A change of voice 0's value made on this side by `stamp`, for the editor twin (madeHere).
    void noteMadeHere(ks::ChangeStamp stamp) const;
    /// "ppch": a value made off the audio thread takes the place of the stored one.
    void takeValue(my_input_stream& stream);
    /// "pcpy": the editor side's copy of a program, from what this side holds when that is newer; the
    /// modules hear of the program that plays unless the engine goes (`sounds` false).
    void takeCopy(my_input_stream& stream, bool sounds = true);
    /// "pstg": a whole new storage (another patch count) takes the place of the old one.
    void takeStorage(my_input_stream& stream);
    /// "pbnk": a bank of voice 0's values, taken whole or where newer.
    void takeBank(my_input_stream& stream);
    /// "rmgv": larger room for one patch, the stored value kept; an output's value is taken again.
    void takeRoom(my_input_stream& stream);
    /// The text or blob storage of a voice; null for other types and voices outside.
    PatchStorageBounded* roomOf(int32_t voice) const;
    /// Hands a block back to the editor side to be freed ("drop"); kept until destruction when
    /// there is no queue.
    void giveBack(ks::HandedOver kind, void* block);
    /// SendValueToPlugs with the value read (`size` bytes at `data`).
    void sendValue(ks::SampleTime time, int32_t voice, const void* data, int32_t size);
    /// The value the modules play of what was sent (SoundingNormalized): the last by its time.
    ks::SampleTime soundingAt_ = -1;
    uint8_t sounding_[8] = {};
    int32_t soundingSize_ = -1; ///< -1: none sent
    /// Notes where a send went (sentThrough_).
    void noteSentThrough();
    /// Asks for the twin's lines (its first two asked for before), and for what sentThrough_ notes.
    void fetchTwin() const;
    void fetchSentThrough() const;
    std::vector<uint8_t> scratch_; // a variable-size "ppc" value, read before it is stored
    bool registered_ = false;
    struct Retained
    {
        ks::HandedOver kind;
        void* block;
    };
    std::vector<Retained> retained_; // room reserved by the constructor
    static constexpr size_t kRetainedRoom = 16;
};

namespace ks
{
/// Conversions of the fixed-size twins: float and int over a range, bool, enumeration.
struct RangedFloat
{
    using value_type = float;
    float minimum = 0.0f, maximum = 10.0f;
    bool FromNormalized(float x, float& v) const
    {
        v = minimum + (maximum - minimum) * x;
        return true;
    }
    float ToNormalized(float v) const;
    float FromText(const CString& text) const;
    float FromPin(const UPlug* plug) const;
    void ReadMetadata(my_input_stream&) {}
};
struct RangedInt
{
    using value_type = int32_t;
    int32_t minimum = 0, maximum = 10;
    bool FromNormalized(float x, int32_t& v) const
    {
        v = int32_t(float(minimum) + float(maximum - minimum) * x);
        return true;
    }
    float ToNormalized(int32_t v) const;
    int32_t FromText(const CString& text) const;
    int32_t FromPin(const UPlug* plug) const;
    void ReadMetadata(my_input_stream&) {}
};
struct BoolValue
{
    using value_type = bool;
    bool FromNormalized(float x, bool& v) const
    {
        v = x >= 0.5f;
        return true;
    }
    float ToNormalized(bool v) const { return v ? 1.0f : 0.0f; }
    bool FromText(const CString& text) const;
    bool FromPin(const UPlug* plug) const;
    void ReadMetadata(my_input_stream&) {}
};
/// An enumeration value with its list, kept in a buffer reserved on the GUI side; the list is read
/// in place (no copies), so a "meta" on the audio thread allocates nothing. A list longer than the
/// buffer is cut at the last whole item that fits and counted.
struct EnumValue
{
    using value_type = int32_t;
    static constexpr size_t kListCapacity = 4096;

    /// The list's room is touched here: the audio thread writes lists into it.
    EnumValue()
    {
        list.reserve(kListCapacity);
        ks::touchReserved(list);
    }
    /// False when the list yields no item.
    bool FromNormalized(float x, int32_t& v) const;
    float ToNormalized(int32_t v) const;
    int32_t FromText(const CString& text) const;
    int32_t FromPin(const UPlug* plug) const;
    /// int32 count and UTF-16 characters.
    void ReadMetadata(my_input_stream& stream);
    /// GUI thread, while the twin is filled.
    void SetList(std::u16string_view text);

    std::u16string list;
    uint32_t overflows = 0;
};
} // namespace ks

/// A twin over a fixed-size value type.
template <class Policy> class dsp_patch_parameter : public dsp_patch_parameter_base
{
public:
    using T = typename Policy::value_type;

    void SetFromNormalized(ks::SampleTime time, int32_t voice, float x) override
    {
        T v{};
        if (!metadata.FromNormalized(x, v)) v = T{};
        SetValueAndSend(time, voice, &v, int32_t(sizeof(T)));
    }
    int32_t GetFixedSize() const override { return int32_t(sizeof(T)); }
    float GetNormalized() override { return metadata.ToNormalized(Value(0)); }
    float NormalizedOf(const void* data, int32_t size) const override
    {
        T v{};
        if (data && size >= int32_t(sizeof(T))) std::memcpy(&v, data, sizeof(T));
        return metadata.ToNormalized(v);
    }
    void SetNormalized(float x, ks::ChangeStamp stamp, int32_t program) override
    {
        TakeGivenController();
        const int32_t patch = PatchOf(program);
        T v{};
        if (takesHostChange(stamp, patch) && metadata.FromNormalized(x, v) && !storage.empty() &&
            storage[0]->Set(&v, int32_t(sizeof(T)), patch) && patch == GetEffectivePatch())
            UpdateOutputs(false, 0);
        QueueGuiUpdate(true, 0, patch);
    }
    void InitialiseAllPatchesFromText(const CString& text) override
    {
        const T v = metadata.FromText(text);
        for (auto& s : storage)
        {
            for (int32_t patch = 0; patch < s->GetPatchCount(); ++patch)
                s->Set(&v, int32_t(sizeof(T)), patch);
        }
    }
    void ReadMetadata(my_input_stream& stream) override { metadata.ReadMetadata(stream); }
    void SetFromPin(int32_t voice, UPlug* plug) override
    {
        const T v = metadata.FromPin(plug);
        SetValueRaw(&v, int32_t(sizeof(T)), voice);
    }
    float ValueAsFloat(int32_t voice) const override { return float(Value(voice)); }
    T Value(int32_t voice = 0) const
    {
        int32_t size = 0;
        const void* data = GetValueRaw(voice, size);
        T v{};
        if (data && size >= int32_t(sizeof(T))) std::memcpy(&v, data, sizeof(T));
        return v;
    }

    Policy metadata;
};

/// A twin over a variable-size value: text (UTF-16 characters, no terminator) with its file
/// extension, or blob (raw bytes). A controller value stores an empty value.
template <bool IsText> class dsp_patch_parameter_variable : public dsp_patch_parameter_base
{
public:
    dsp_patch_parameter_variable()
    {
        if constexpr (IsText)
        {
            fileExtension.reserve(kExtensionCapacity);
            ks::touchReserved(fileExtension);
        }
    }
    static constexpr size_t kExtensionCapacity = 64;

    void SetFromNormalized(ks::SampleTime time, int32_t voice, float) override
    {
        SetValueAndSend(time, voice, nullptr, 0);
    }
    bool IsVariableSize() const override { return true; }
    int32_t GetFixedSize() const override { return 0; }
    void InitialiseAllPatchesFromText(const CString& text) override;
    void ReadMetadata(my_input_stream& stream) override;
    void SetFromPin(int32_t voice, UPlug* plug) override;

    std::u16string fileExtension; ///< text only
};

using dsp_patch_parameter_float = dsp_patch_parameter<ks::RangedFloat>;
using dsp_patch_parameter_int = dsp_patch_parameter<ks::RangedInt>;
using dsp_patch_parameter_bool = dsp_patch_parameter<ks::BoolValue>;
using dsp_patch_parameter_enum = dsp_patch_parameter<ks::EnumValue>;
using dsp_patch_parameter_text = dsp_patch_parameter_variable<true>;
using dsp_patch_parameter_blob = dsp_patch_parameter_variable<false>;
