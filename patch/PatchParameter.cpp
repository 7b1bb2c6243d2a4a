/*
 * Holds the editor's side of a module parameter: one value per voice and program, kept as raw
 * little-endian bytes, plus the controller code, sysex text and metadata around it. Changes arrive
 * through SetFieldRaw, which stores the bytes, stamps them with a place in a global order of
 * changes, sends them to the engine's twin and reports them to the patch manager. The twin answers
 * through OnDspMessage, and the stamps decide which side wins when two changes cross. The template
 * layer turns bytes into typed values, normalized positions and text. Storage must be allocated
 * before values can be read or set, and BuildDspTwin hands the current state to a new twin.
 */
#include "patch/PatchParameter.h"

#include "document/ApplicationServices.h"

#include "patch/DspPatchParameter.h"

#include "document/CContainer.h"
#include "document/CUG.h"
#include "document/DocumentVersion.h"
#include "document/EnumList.h"
#include "document/IPlug.h"
#include "engine/Helpers.h"
#include "engine/QueInterThread.h"
#include "patch/CPatchManager.h"
#include "platform/afx/CArchive.h"
#include "platform/sys/TouchedMemory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

namespace
{
constexpr int32_t kIdPpc = ks::fourCharId("ppc");
constexpr int32_t kIdCcsx = ks::fourCharId("CCSX");
constexpr int32_t kIdMeta = ks::fourCharId("meta");
constexpr int32_t kIdLern = ks::fourCharId("lern");
constexpr int32_t kIdPpca = ks::fourCharId("ppca");

// Puts the value together byte by byte, so neither the machine's byte order nor the alignment of
// the data matters. The bytes 01 02 00 00 give 1 + 2 * 256 = 513. Four readable bytes are a
// precondition: the callers test the size first.
int32_t paramReadLe32(const void* data)
{
    const auto* b = static_cast<const uint8_t*>(data);
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}
float readLeFloat(const void* data)
{
    const uint32_t bits = uint32_t(paramReadLe32(data));
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
std::vector<uint8_t> paramLe32(int32_t v)
{
    const auto u = uint32_t(v);
    return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}
// The bits pass through memcpy because reading a float through an integer pointer is undefined in
// C++. readLeFloat is the exact inverse, so a value keeps its bits on the way into storage and
// back, NaN included.
std::vector<uint8_t> leFloat(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return paramLe32(int32_t(bits));
}
// Two bytes per UTF-16 unit, low byte first, and no terminator: "Ab" becomes 41 00 62 00.
// GetFieldSize relies on this when it reports twice the text length without building the bytes.
std::vector<uint8_t> paramTextBytes(const CString& text)
{
    std::vector<uint8_t> out;
    out.reserve(size_t(text.GetLength()) * 2);
    for (char16_t c : text.view())
    {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}
CString textFromRaw(const void* data, int32_t size)
{
    CString text;
    CStringFromRaw(text, data, size);
    return text;
}
std::vector<uint8_t> textMessageBody(const CString& text)
{
    ks::MemoryOutputStream s;
    s.WriteCString(text);
    return s.bytes();
}

// ---- Value encodings of the six value types ----------------------------------------------------------

template <class T> constexpr int32_t fixedSizeOf()
{
    // A negative result marks text and blobs, whose size differs per value. AllocatePatchStorage,
    // StoreValue and IsVariableSize all branch on this sign, so a new value type needs either its
    // true byte count here or the negative mark.
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, int>)
        return 4;
    else if constexpr (std::is_same_v<T, bool>)
        return 1;
    else
        return -1;
}

// Gives the one byte form used in storage, in field data and in messages to the twin. A bool is
// reduced to exactly 0 or 1, so two true values compare equal as bytes.
template <class T> std::vector<uint8_t> toBytes(const T& v)
{
    if constexpr (std::is_same_v<T, float>)
        return leFloat(v);
    else if constexpr (std::is_same_v<T, int>)
        return paramLe32(v);
    else if constexpr (std::is_same_v<T, bool>)
        return {uint8_t(v ? 1 : 0)};
    else if constexpr (std::is_same_v<T, CString>)
        return paramTextBytes(v);
    else
    {
        const auto* b = static_cast<const uint8_t*>(v.GetData());
        return std::vector<uint8_t>(b, b + v.GetSize());
    }
}

// Too few bytes yield zero or false instead of a read past the end. For the number types and bool,
// a null pointer with size 0 is therefore fine: the size test fails before the data is touched.
template <class T> T fromBytes(const void* data, int32_t size)
{
    if constexpr (std::is_same_v<T, float>)
        return size >= 4 ? readLeFloat(data) : 0.0f;
    else if constexpr (std::is_same_v<T, int>)
        return size >= 4 ? paramReadLe32(data) : 0;
    else if constexpr (std::is_same_v<T, bool>)
        return size >= 1 && *static_cast<const uint8_t*>(data) != 0;
    else if constexpr (std::is_same_v<T, CString>)
        return textFromRaw(data, size);
    else
    {
        MpBlob b;
        BlobFromRaw(b, data, size);
        return b;
    }
}

/// Chunk encoding of one stored value (voice 0).
template <class T> void writeChunkValue(CArchive& ar, const void* data, int32_t size)
{
    // Decoding before writing keeps the chunk's layout intact: a missing number or bool (null,
    // size 0) is still written at its full width as zero or false, so the values after it stay
    // where the reader expects them.
    const T v = fromBytes<T>(data, size);
    if constexpr (std::is_same_v<T, float>)
        ar << v;
    else if constexpr (std::is_same_v<T, int>)
        ar << int32_t(v);
    else if constexpr (std::is_same_v<T, bool>)
        ar << uint8_t(v ? 1 : 0);
    else if constexpr (std::is_same_v<T, CString>)
        ks::writeWideText(ar, v);
    else
    {
        ar << int32_t(v.GetSize());
        if (v.GetSize() > 0) ar.Write(v.GetData(), uint32_t(v.GetSize()));
    }
}

// Reads what writeChunkValue wrote and returns it in the storage form of toBytes, ready for
// StoreValue. The two differ for text: the chunk holds a marked, counted string, while storage
// holds bare UTF-16 bytes.
template <class T> std::vector<uint8_t> readChunkValue(CArchive& ar)
{
    if constexpr (std::is_same_v<T, float>)
    {
        float v;
        ar >> v;
        return leFloat(v);
    }
    else if constexpr (std::is_same_v<T, int>)
    {
        int32_t v;
        ar >> v;
        return paramLe32(v);
    }
    else if constexpr (std::is_same_v<T, bool>)
    {
        uint8_t v;
        ar >> v;
        return {uint8_t(v != 0 ? 1 : 0)};
    }
    else if constexpr (std::is_same_v<T, CString>)
    {
        CString v;
        ks::readChunkText(ar, v);
        return paramTextBytes(v);
    }
    else
    {
        int32_t size;
        ar >> size;
        // The sign has to be tested before the cast below. A size of -1 turned into uint64_t would
        // be a huge number and be reported as the end of the file instead of as a broken record.
        if (size < 0) AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
        // A blob longer than what is left cannot be read: refused before room is made for it.
        if (uint64_t(size) > ar.GetBytesLeft())
            AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        if (size > 0) ar.ReadExactly(bytes.data(), uint32_t(size));
        return bytes;
    }
}
} // namespace

namespace ks
{
// A narrow text with a zero character inside is refused as corrupt; a wide text with one is let
// through. Errors leave by exception, so a caller must not count on having a usable text after
// one.
void readChunkText(CArchive& ar, CString& text)
{
    bool wide = false;
    ar.ReadText(text, wide);
    if (!wide && text.view().find(u'\0') != std::u16string_view::npos)
        AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
}

// Writes a wide marker, then the length in the shortest of three forms, then the characters.
// Length 5 is one byte 5; length 300 is 0xFF and the word 300. Length 0xFFFE already takes the
// 32-bit form, because that word is the wide marker and would be misread as one.
void writeWideText(CArchive& ar, const CString& text)
{
    const auto n = uint32_t(text.GetLength());
    ar << uint8_t(0xFF) << uint16_t(0xFFFE);
    if (n < 0xFF)
        ar << uint8_t(n);
    else if (n < 0xFFFE)
        ar << uint8_t(0xFF) << uint16_t(n);
    else
        ar << uint8_t(0xFF) << uint16_t(0xFFFF) << n;
    for (char16_t c : text.view())
        ar << uint16_t(c);
}

const char16_t* parameterFieldName(int32_t field)
{
    // The position in this table is the field number, so the order must follow the field
    // constants, and raising kFieldLast calls for a new entry here. Fields without a public name
    // keep an empty string to hold their place.
    static constexpr const char16_t* kNames[] = {u"Value",
                                                 u"ShortName",
                                                 u"",
                                                 u"MenuItems",
                                                 u"MenuSelection",
                                                 u"RangeMinimum",
                                                 u"RangeMaximum",
                                                 u"EnumList",
                                                 u"FileExtension",
                                                 u"IgnoreProgramChange",
                                                 u"Private",
                                                 u"Automation",
                                                 u"Automation Sysex",
                                                 u"Default",
                                                 u"Grab",
                                                 u"Normalized",
                                                 u""};
    return field >= 0 && field <= kFieldLast ? kNames[field] : u"";
}
} // namespace ks

// ---- PatchParameter_base --------------------------------------------------------------------------------

PatchParameter_base::PatchParameter_base() = default;

// The controller code is kept twice: automation_ follows later changes, while designAutomation_
// stays as the design gave it and reaches the twin as its wiring code. No storage exists yet, so
// until AllocatePatchStorage has run the parameter has no value to read and refuses writes to it.
PatchParameter_base::PatchParameter_base(CUG* owner, const ParameterRecord& record)
    : name_(record.name), automation_(record.automation), designAutomation_(record.automation),
      private_((record.flags & kFlagPrivate) != 0), persistent_((record.flags & kFlagPersistent) != 0),
      ownerModule_(owner), parameterId_(record.id), polyphonic_((record.flags & kFlagPolyphonic) != 0),
      polyphonicGate_((record.flags & kFlagPolyphonicGate) != 0)
{
}

PatchParameter_base::~PatchParameter_base()
{
    // Frees the voices from last to first, the reverse of the order in which they were made,
    // before the controller slot is given back.
    while (!storages_.empty())
        storages_.pop_back();
    ks::giveBackGivenControllerSlot(given_);
}

// A parameter holds a single value for all programs when its own flag says so or when the
// container around its module ignores program changes. Without an owner or a parent container, its
// own flag decides alone.
bool PatchParameter_base::IsSinglePatch() const
{
    if (ignoreProgramChange_) return true;
    CContainer* parent = ownerModule_ ? ownerModule_->GetParent() : nullptr;
    return parent && parent->IgnoresProgramChange();
}

// This is what a patch argument of -1 resolves to for stored values. Single-patch parameters stay
// at 0 whatever program is current: with program 7 selected, they still read and write patch 0.
int32_t PatchParameter_base::GetEffectivePatch() const
{
    if (IsSinglePatch() || !manager_) return 0;
    return manager_->GetProgram();
}

// Voice 0 speaks for all voices. That holds because AllocatePatchStorage gives each voice the same
// count and fitPatchCount brings them all to the same one.
int32_t PatchParameter_base::GetPatchCount() const
{
    return storages_.empty() ? 0 : storages_.front()->GetPatchCount();
}

// Throws away all stored values and starts afresh. A negative patchCount means the count the
// parameter wants at present. Without initialise no default is written, and the caller fills in
// the values itself, as Serialize does when it loads a document.
void PatchParameter_base::AllocatePatchStorage(bool initialise, int32_t patchCount)
{
    storages_.clear();
    const int32_t voices = polyphonic_ ? kVoiceCountPolyphonic : 1;
    const int32_t count = patchCount < 0 ? GetPatchCountWanted() : patchCount;
    const int32_t fixed = FixedValueSize();
    const std::vector<uint8_t> def = initialise ? DefaultBytes() : std::vector<uint8_t>();
    for (int32_t v = 0; v < voices; ++v)
    {
        std::unique_ptr<PatchStorageBase> s;
        // Either sign of a varying size leads to the variable storage, so the fixed storage is
        // never made with a negative value size.
        if (IsVariableSize() || fixed < 0)
            s = std::make_unique<PatchStorageVariableSize>(count);
        else
            s = std::make_unique<PatchStorageFixedSize>(count, fixed);
        if (initialise)
            for (int32_t p = 0; p < count; ++p)
                s->Set(def.data(), int32_t(def.size()), p);
        storages_.push_back(std::move(s));
    }
}

// Brings each voice to the wanted number of programs and tells whether anything changed. With 3
// programs stored and 128 wanted, programs 1 and 2 are set aside, the resize fills up from program
// 0, and 1 and 2 are written back, so 3 to 127 start as copies.
bool PatchParameter_base::fitPatchCount()
{
    const int32_t wanted = GetPatchCountWanted();
    bool changed = false;
    for (auto& s : storages_)
    {
        const int32_t count = s->GetPatchCount();
        if (count == wanted) continue;
        // Growing makes every program a copy of the first: the programs a design stored beside it
        // are kept and put back, so only those it did not store start as copies.
        std::vector<std::pair<int32_t, std::vector<uint8_t>>> kept;
        // Starts at 1 because program 0 is the source of the copies and survives the resize by
        // itself. When the storage shrinks, the second condition fails at once and nothing is set
        // aside.
        for (int32_t p = 1; p < count && count < wanted; ++p)
            if (const auto* data = static_cast<const uint8_t*>(s->GetData(p)))
                kept.emplace_back(p, std::vector<uint8_t>(data, data + s->GetSize(p)));
        s->Resize(wanted);
        for (const auto& [p, bytes] : kept)
            s->Set(bytes.data(), int32_t(bytes.size()), p);
        changed = true;
    }
    return changed;
}

// Listeners are told even when the count stayed the same: a switch to or from a single patch can
// move the current value to another patch, for example from program 7 to 0. The twin needs new
// storage only when the size really changed.
void PatchParameter_base::UpdatePatchCount()
{
    if (storages_.empty()) return;
    if (fitPatchCount()) SendStorageToDsp();
    NotifyFieldChanged(kFieldValue, 0);
    NotifyFieldChanged(kFieldNormalized, 0);
}

// With tell false the storage is resized quietly: no message goes to the twin and no listener
// hears of it. The caller then has to make sure that the twin gets its storage some other way.
void PatchParameter_base::FollowSinglePatchState(bool tell)
{
    if (storages_.empty() || GetPatchCount() == GetPatchCountWanted()) return;
    if (tell)
        UpdatePatchCount();
    else
        fitPatchCount();
}

void PatchParameter_base::SendStorageToDsp()
{
    InterThreadQueBase* queue = manager_ ? manager_->GetDspQueue() : nullptr;
    if (!queue || !HasDspTwin()) return;
    // The twin's whole storage is made here, off the audio thread, and handed over: resizing it
    // there would allocate. The twin gives the old one back in a "drop".
    const int32_t patches = GetPatchCountWanted();
    auto set = std::make_unique<ks::DspStorageSet>(
        ks::makeDspStorage(IsVariableSize(), std::max(FixedValueSize(), int32_t(0)), patches, GetVoiceCount(),
                           dsp_patch_parameter_base::kVariableValueRoom));
    for (int32_t v = 0; v < GetVoiceCount(); ++v)
        for (int32_t p = 0; p < patches; ++p)
        {
            // A patch without stored data comes back as null with size 0 and is passed on as an
            // empty value; only a null pointer that claims a size is left out.
            int32_t size = 0;
            const void* data = GetStoredData(v, p, size);
            if (data || size == 0) ks::fillDspStorage(*set, data, size, p, v);
            (*set)[size_t(v)]->SetStamp(p, GetValueStamp(v, p));
        }
    my_msg_que_output_stream s(queue, GetHandle(), ks::kMsgStorageHandedOver);
    // The body length goes before the body, as in SendToDsp. The body here is a single address of
    // 8 bytes.
    s.WriteInt32(8);
    // Ownership leaves with the message, so the set must not be touched after this line.
    ks::writeAddress(s, set.release());
    s.Send();
}

void PatchParameter_base::SendBankToDsp()
{
    // These tests also protect the release at the end: SendToDsp drops a message silently when
    // there is no queue, and the holder would then belong to nobody. The caller must have a batch
    // open, as SerializeChunkValues checks, since the batch frees the holder.
    if (!manager_ || !manager_->GetDspQueue() || !HasDspTwin() || storages_.empty()) return;
    // Made here, off the audio thread; the twin takes it in place of its own (or the patches of it
    // newer than its own) and leaves what it lets go in the holder, which goes with the batch.
    const int32_t patches = GetPatchCountWanted();
    auto held = std::make_unique<ks::HeldStorage>();
    ks::DspStorageSet set = ks::makeDspStorage(IsVariableSize(), std::max(FixedValueSize(), int32_t(0)),
                                               patches, 1, dsp_patch_parameter_base::kVariableValueRoom);
    // Finds the lowest stamp of the bank. It starts at the largest value so that the first program
    // replaces it: stamps 12, 7 and 30 give 7. A program beyond the stored ones counts as stamp 0,
    // which pulls the result down to 0. With no programs the result is 0 too.
    ks::ChangeStamp oldest = patches > 0 ? UINT64_MAX : 0;
    for (int32_t p = 0; p < patches; ++p)
    {
        int32_t size = 0;
        const void* data = GetStoredData(0, p, size);
        if (data || size == 0) ks::fillDspStorage(set, data, size, p, 0);
        const ks::ChangeStamp stamp = p < GetPatchCount() ? GetValueStamp(0, p) : 0;
        set[0]->SetStamp(p, stamp);
        oldest = std::min(oldest, stamp);
    }
    held->storage = std::move(set[0]);
    ks::MemoryOutputStream body;
    body.WriteUInt64(oldest);
    ks::writeAddress(body, held.get());
    SendToDsp(ks::kMsgBankHandedOver, body.bytes());
    held.release(); // the batch holds it now: freed with the batch, whether or not the engine read it
}

void PatchParameter_base::SetIgnoreProgramChange(bool flag)
{
    ignoreProgramChange_ = flag;
    UpdatePatchCount();
}

CString PatchParameter_base::GetLongName() const
{
    CString path = ownerModule_ ? ownerModule_->GetPath() : CString();
    return path + u"/" + name_;
}

// A patch of -1 stands for the current one. The size is cleared first, so each refusal returns
// null together with size 0. The pointer is borrowed from the storage: copy the bytes before the
// storage is changed.
const void* PatchParameter_base::GetStoredData(int32_t voice, int32_t patch, int32_t& size) const
{
    size = 0;
    if (voice < 0 || voice >= int32_t(storages_.size())) return nullptr;
    if (patch == -1) patch = GetEffectivePatch();
    const PatchStorageBase& s = *storages_[size_t(voice)];
    if (patch < 0 || patch >= s.GetPatchCount()) return nullptr;
    size = s.GetSize(patch);
    return s.GetData(patch);
}

ks::ChangeStamp PatchParameter_base::GetValueStamp(int32_t voice, int32_t patch) const
{
    if (voice < 0 || voice >= int32_t(storages_.size())) return 0;
    return storages_[size_t(voice)]->GetStamp(patch == -1 ? GetEffectivePatch() : patch);
}

// Switching programs changes what is shown without touching any stored value, so the stamp of the
// program change counts as well. With a value stamped 10 and a program change stamped 15, the view
// dates from 15. Single-patch parameters are not affected by the program and use their value's
// stamp alone.
ks::ChangeStamp PatchParameter_base::GetViewStamp() const
{
    const ks::ChangeStamp value = GetValueStamp(0, -1);
    if (IsSinglePatch() || !manager_) return value;
    return std::max(value, manager_->GetProgramStamp());
}

void PatchParameter_base::SetAutomation(int32_t code)
{
    automation_ = code;
    // TakeStamp gives 0 without a manager; the maximum keeps the stamp from falling back in that
    // case.
    automationStamp_ = std::max(automationStamp_, TakeStamp());
    // The twin takes it from here before it routes any MIDI that comes after it, however long the
    // queue takes (its messages may wait behind a chunk's values).
    given_.code.store(code, std::memory_order_relaxed);
    // The code is written first and the stamp last with release order. A reader that takes the
    // stamp with acquire order therefore sees a code at least as new as that stamp; swapping the
    // two stores would let it pair a new stamp with an old code.
    given_.stamp.store(automationStamp_, std::memory_order_release);
    if (!manager_) return;
    if (code == ks::kAutomationLearn) manager_->Order().LearnGiven(automationStamp_);
    manager_->Order().ControllerGiven(automationStamp_);
}

ks::ChangeStamp PatchParameter_base::TakeStamp() const
{
    return manager_ ? manager_->Order().Take() : 0;
}

// The stamp and the program come out of the order in one step, so they belong together even when a
// program change happens at the same moment. Two separate reads could put a change into the wrong
// program. The clamp guards against a program number outside the bank before it is mapped to a
// patch.
ks::PlacedChange PatchParameter_base::TakeChangeOfCurrent() const
{
    if (!manager_) return {};
    const ks::PlacedChange change = manager_->Order().TakeChange();
    return {change.stamp, PatchOf(std::clamp(change.program, 0, CPatchManager::kPatchCount - 1))};
}

// Writes to storage and nothing else: no message to the twin, no listener, which suits loading
// many values in a row. Unlike SetFieldRaw it does not translate -1, so the caller passes a real
// patch number. The stamp moves even when the bytes are the same, and false means unchanged as
// well as refused.
bool PatchParameter_base::StoreValue(int32_t voice, int32_t patch, const void* data, int32_t size)
{
    if (voice < 0 || voice >= int32_t(storages_.size())) return false;
    const int32_t fixed = FixedValueSize();
    if (fixed >= 0 && size < fixed) return false;
    PatchStorageBase& s = *storages_[size_t(voice)];
    const bool changed = s.Set(data, size, patch);
    s.SetStamp(patch, std::max(s.GetStamp(patch), TakeStamp()));
    return changed;
}

void PatchParameter_base::NotifyFieldChanged(int32_t field, int32_t voice)
{
    if (!manager_) return;
    const std::vector<uint8_t> data = GetFieldData(field, voice, -1);
    int32_t size = GetFieldSize(field, voice, -1);
    // Size and data are fetched separately and may differ: the menu items carry two terminator
    // bytes that the size leaves out. The clamp keeps the reported size within the data and turns
    // the -1 of an unknown field into 0.
    size = std::clamp(size, 0, int32_t(data.size()));
    manager_->OnParameterChanged(this, field, voice, data.data(), size);
}

void PatchParameter_base::ReportToManager(int32_t field, int32_t voice, const void* data, int32_t size)
{
    if (manager_) manager_->OnParameterChanged(this, field, voice, data, size);
}

// Listeners see the current program, so a write to another one is stored without a report. With
// program 2 current, a write to patch 5 stays silent, while -1 or 2 is passed on.
void PatchParameter_base::ReportIfCurrent(int32_t field, int32_t voice, const void* data, int32_t size,
                                          int32_t patch)
{
    if (patch == -1 || patch == GetEffectivePatch()) ReportToManager(field, voice, data, size);
}

// Common entry for writes from the interface, the host side and the twin. Input that is refused
// returns early and is not reported. The value case does its own reporting and returns; the other
// fields leave the switch and share the report at the end.
void PatchParameter_base::SetFieldRaw(int32_t field, const void* data, int32_t size, int32_t voice,
                                      int32_t patch)
{
    if (size < 0 || (size > 0 && !data)) return;
    // Fixed-size fields need all their bytes: a short write would read past the caller's data.
    auto shortFor = [&](int32_t needed) { return size < needed; };
    switch (field)
    {
    case kFieldValue:
    {
        if (voice < 0 || voice >= int32_t(storages_.size())) return;
        const int32_t fixed = FixedValueSize();
        if (fixed >= 0 && shortFor(fixed)) return;
        // The host hears of a change made here before it takes its stamp: a host change it then keeps
        // out (the user's hold) is one made before this change.
        if (patch == -1 && !applyingFromDsp_ && manager_) manager_->BeforeChange(this);
        // A change of the current value goes into the program current when it is made, whether or
        // not this side plays it yet (a program change of the engine's or the host's on its way).
        const ks::PlacedChange made =
            patch == -1 && !applyingFromDsp_ ? TakeChangeOfCurrent() : ks::PlacedChange{};
        const int32_t p = patch == -1 ? (applyingFromDsp_ ? GetEffectivePatch() : made.program) : patch;
        PatchStorageBase& s = *storages_[size_t(voice)];
        if (p < 0 || p >= s.GetPatchCount()) return;
        // The twin's value crossed a later change of this side on its way: this side's stays, and
        // reaches the twin. One of the same change is taken: a copy the twin made from a value it
        // held, newer than what this side knew when it made the copy.
        if (applyingFromDsp_ && incomingStamp_ < s.GetStamp(p)) return;
        const bool changed = s.Set(data, size, p);
        // A change of the current value made now counts also when it leaves the value as it is: a
        // change of the twin's made before it, still on its way, must not win over it.
        const bool madeNow = made.stamp != 0;
        // The stored stamp cannot be newer here, since the test above has already turned older
        // values away, so the twin's stamp is taken as it is. With 20 stored, an incoming 15 was
        // dropped, while 20 or 25 gets this far.
        if (applyingFromDsp_)
            s.SetStamp(p, incomingStamp_);
        else if (changed || madeNow)
            s.SetStamp(p, std::max(s.GetStamp(p), madeNow ? made.stamp : TakeStamp()));
        const bool current = p == GetEffectivePatch();
        // A value that came from the twin is not sent back, or the two sides would keep answering
        // each other.
        if ((changed || madeNow) && !applyingFromDsp_) SendValueToDsp(p, voice, 0);
        // The normalized position follows from the stored value, so it is announced only if the
        // bytes changed. The value itself is reported on each accepted write to the current patch,
        // changed or not.
        if (changed && current) NotifyFieldChanged(kFieldNormalized, voice);
        if (current) ReportToManager(field, voice, data, size);
        return;
    }
    case kFieldShortName:
        name_ = textFromRaw(data, size);
        // The long name ends in the short one, so its listeners have to hear of the change too.
        // The short name itself is reported after the switch.
        NotifyFieldChanged(kFieldLongName, voice);
        break;
    case kFieldMenuSelection:
        if (shortFor(4)) return;
        // The choice may lead back into SetFieldRaw for the automation field, so the new
        // controller code is reported before this field's own report.
        OnMenuSelection(paramReadLe32(data));
        break;
    case kFieldIgnoreProgramChange:
        if (shortFor(1)) return;
        ignoreProgramChange_ = *static_cast<const uint8_t*>(data) != 0;
        // The flag decides how many programs are stored, so the storage has to follow at once;
        // this also resizes the twin and refreshes the shown value.
        UpdatePatchCount();
        break;
    case kFieldPrivate:
        if (shortFor(1)) return;
        private_ = *static_cast<const uint8_t*>(data) != 0;
        break;
    case kFieldAutomation:
        if (shortFor(4)) return;
        SetAutomation(paramReadLe32(data));
        break;
    case kFieldAutomationSysex:
        sysex_ = textFromRaw(data, size);
        SendSysexToDsp();
        break;
    case kFieldGrab:
        if (shortFor(1)) return;
        grab_ = *static_cast<const uint8_t*>(data);
        // A press on a control of the parameter: the hand holds it from now on, still or moving.
        if (grab_ && patch == -1 && manager_) manager_->Pressed(this);
        break;
    case kFieldNormalized:
        if (shortFor(4)) return;
        SetNormalized(readLeFloat(data));
        break;
    default:
        break;
    }
    ReportIfCurrent(field, voice, data, size, patch);
}

// Returns a copy in the same byte form that SetFieldRaw accepts, so the result stays good when the
// storage changes later. An unknown field and a value without storage both come back empty.
std::vector<uint8_t> PatchParameter_base::GetFieldData(int32_t field, int32_t voice, int32_t patch) const
{
    switch (field)
    {
    case kFieldValue:
    {
        int32_t size = 0;
        const void* d = GetStoredData(voice, patch, size);
        const auto* b = static_cast<const uint8_t*>(d);
        return d ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>();
    }
    case kFieldShortName:
        return paramTextBytes(name_);
    case kFieldLongName:
        return paramTextBytes(GetLongName());
    case kFieldMenuItems:
    {
        std::vector<uint8_t> bytes = paramTextBytes(CString(ks::kParameterMenuItems));
        // Adds a two-byte UTF-16 terminator. GetFieldSize does not count it, so readers that go by
        // the size never see it.
        bytes.push_back(0);
        bytes.push_back(0);
        return bytes;
    }
    case kFieldMenuSelection:
        return paramLe32(-1);
    case kFieldIgnoreProgramChange:
        return {uint8_t(ignoreProgramChange_ ? 1 : 0)};
    case kFieldPrivate:
        return {uint8_t(private_ ? 1 : 0)};
    case kFieldGrab:
        return {grab_};
    case kFieldAutomation:
        return paramLe32(automation_);
    case kFieldAutomationSysex:
        return paramTextBytes(sysex_);
    case kFieldNormalized:
        return leFloat(GetNormalized());
    case kFieldIsHostControl:
        return {0};
    default:
        return {};
    }
}

int32_t PatchParameter_base::GetFieldSize(int32_t field, int32_t voice, int32_t patch) const
{
    switch (field)
    {
    case kFieldValue:
    {
        int32_t size = 0;
        // Called for the size alone, which spares a copy of the value.
        GetStoredData(voice, patch, size);
        return size;
    }
    case kFieldShortName:
        return name_.GetLength() * 2;
    case kFieldLongName:
        return GetLongName().GetLength() * 2;
    case kFieldMenuItems:
        return int32_t(std::char_traits<char16_t>::length(ks::kParameterMenuItems)) * 2;
    case kFieldMenuSelection:
    case kFieldAutomation:
    case kFieldNormalized:
        return 4;
    case kFieldIgnoreProgramChange:
    case kFieldPrivate:
    case kFieldGrab:
    case kFieldIsHostControl:
        return 1;
    case kFieldAutomationSysex:
        return sysex_.GetLength() * 2;
    default:
        if (field < 0 || field > kFieldLast) return -1;
        return FieldTypeToValueSize(field);
    }
}

// Returns 0 when the field has a type here and -1 otherwise. The codes match those of the
// template's version: 1 text, 4 bool, 6 float, 8 integer. The value, the default and the range
// fields are answered there, because their type depends on the parameter.
int32_t PatchParameter_base::GetFieldDatatype(int32_t field, int32_t& datatype) const
{
    switch (field)
    {
    case kFieldShortName:
    case kFieldLongName:
    case kFieldMenuItems:
    case kFieldEnumList:
    case kFieldFileExtension:
    case kFieldAutomationSysex:
        datatype = 1;
        return 0;
    case kFieldMenuSelection:
    case kFieldAutomation:
        datatype = 8;
        return 0;
    case kFieldIgnoreProgramChange:
    case kFieldPrivate:
    case kFieldGrab:
    case kFieldIsHostControl:
        datatype = 4;
        return 0;
    case kFieldNormalized:
        datatype = 6;
        return 0;
    default:
        datatype = 0;
        return -1;
    }
}

void PatchParameter_base::OnProgramChange()
{
    // A single-patch parameter shows the same value in each program, so there is nothing new to
    // tell.
    if (IsSinglePatch()) return;
    NotifyFieldChanged(kFieldValue, 0);
    NotifyFieldChanged(kFieldNormalized, 0);
}

void PatchParameter_base::CopyCurrentValueToPatches(int32_t first, int32_t last, const ks::PlacedChange& copy)
{
    if (IsSinglePatch() || storages_.empty()) return;
    const int32_t source = PatchOf(copy.program);
    // The range is cut to the stored programs: with 128 of them, -5 to 200 becomes 0 to 127. If
    // nothing is left, or the source lies outside, the copy does not take place.
    first = std::max(first, 0);
    last = std::min(last, GetPatchCount() - 1);
    if (first > last || source >= GetPatchCount()) return;
    // What this side knows of the program copied: its own value, or the host's change made off this
    // side after it, which the engine may not even have taken yet.
    int32_t size = 0;
    const void* d = GetStoredData(0, source, size);
    const auto* b = static_cast<const uint8_t*>(d);
    std::vector<uint8_t> value = d ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>();
    ks::ChangeStamp known = GetValueStamp(0, source);
    bool hostChanged = false;
    float hostValue = 0.0f;
    ks::PlacedChange hostChange;
    if (IPatchHost* host = manager_ && hostIndex_ >= 0 ? manager_->GetHost() : nullptr)
        host->LatestHostChange(hostIndex_, hostChanged, hostValue, hostChange);
    std::vector<uint8_t> hostBytes;
    // The host's value is used only if it was made for the source program, after the stored one
    // and before the copy. With the stored value at 10 and the copy at 20, a host change at 14 is
    // copied, while one at 25 came too late to be part of it.
    if (hostChanged && PatchOf(hostChange.program) == source && hostChange.stamp > known &&
        hostChange.stamp < copy.stamp && NormalizedToBytes(hostValue, hostBytes))
    {
        value = std::move(hostBytes);
        known = hostChange.stamp;
    }
    // The twin copies what it holds when that is newer, else this value, into every patch in one
    // message. A text or blob larger than the room each patch of the twin has also goes to it as
    // values, which it keeps where it did not copy (it may have no room for its own).
    const bool sendValues =
        IsVariableSize() && int32_t(value.size()) > dsp_patch_parameter_base::kVariableValueRoom;
    if (manager_ && manager_->GetDspQueue())
    {
        ks::MemoryOutputStream body;
        body.WriteUInt64(copy.stamp);
        body.WriteInt32(source);
        body.WriteInt32(first);
        body.WriteInt32(last);
        body.WriteUInt64(known);
        // A size of -1 tells the twin that the value is not in this message and follows as
        // separate value messages, which the loop below sends after this one.
        if (IsVariableSize()) body.WriteInt32(sendValues ? -1 : int32_t(value.size()));
        if (!sendValues) body.Write(value.data(), int32_t(value.size()));
        SendToDsp(ks::kMsgCopyValue, body.bytes());
    }
    for (int32_t p = first; p <= last; ++p)
    {
        PatchStorageBase& s = *storages_[0];
        const bool changed = s.Set(value.data(), int32_t(value.size()), p);
        // Each target gets the stamp of the copy itself, the same one the twin was sent. A report
        // from the twin that carries this stamp then passes the test in SetFieldRaw, which refuses
        // only older ones.
        s.SetStamp(p, copy.stamp);
        if (sendValues) SendValueToDsp(p, 0, 0);
        if (p != GetEffectivePatch()) continue;
        if (changed) NotifyFieldChanged(kFieldNormalized, 0);
        ReportToManager(kFieldValue, 0, value.data(), int32_t(value.size()));
    }
}

void PatchParameter_base::OnMenuSelection(int32_t item)
{
    int32_t code;
    switch (item)
    {
    case 1:
        code = ks::kAutomationLearn;
        break;
    case 2:
        code = ks::kAutomationNone;
        break;
    case 3:
        ks::showAssignControllerDialog(manager_, this, nullptr);
        return;
    default:
        return;
    }
    // Goes through SetFieldRaw like a write from outside, so the code is stored, stamped and
    // reported by the one path. Item 3 returns before this, as the code is then chosen in the
    // dialog.
    const std::vector<uint8_t> bytes = paramLe32(code);
    SetFieldRaw(kFieldAutomation, bytes.data(), 4, 0, -1);
}

// Frames a message as handle, id, body length and body. Without a queue the message is dropped
// without a sign, so a caller that gives away ownership inside the body has to check for the queue
// first.
void PatchParameter_base::SendToDsp(int32_t id, const std::vector<uint8_t>& body)
{
    InterThreadQueBase* queue = manager_ ? manager_->GetDspQueue() : nullptr;
    if (!queue) return;
    my_msg_que_output_stream s(queue, GetHandle(), id);
    s.WriteInt32(int32_t(body.size()));
    if (!body.empty()) s.Write(body.data(), int32_t(body.size()));
    s.Send();
}

// The layout is flag, patch, voice if polyphonic, stamp, size if variable, then the bytes. A float
// of a monophonic parameter takes 1 + 4 + 8 + 4 = 17 bytes, a polyphonic one 21. The twin has to
// read the same order, as nothing in the body marks the optional parts.
void PatchParameter_base::SendValueToDsp(int32_t patch, int32_t voice, uint8_t flag)
{
    if (!manager_ || !manager_->GetDspQueue()) return;
    int32_t size = 0;
    const void* d = GetStoredData(voice, patch, size);
    ks::MemoryOutputStream s;
    s.WriteByte(flag);
    s.WriteInt32(patch);
    if (polyphonic_) s.WriteInt32(voice);
    s.WriteUInt64(GetValueStamp(voice, patch));
    // A value that exactly fills the room still travels inside the message; one byte more goes as
    // an address. That form writes no size, since the vector knows its own.
    if (IsVariableSize() && size > dsp_patch_parameter_base::kVariableValueRoom)
    {
        // Larger than the room every patch of the twin has: the value is made here, with its room,
        // and handed over whole; the twin takes it into its storage without allocating.
        const auto* b = static_cast<const uint8_t*>(d);
        auto block = std::make_unique<std::vector<uint8_t>>(b, b + size);
        ks::writeAddress(s, block.get());
        SendToDsp(ks::kMsgValueHandedOver, s.bytes());
        block.release(); // the twin owns it now; it comes back in a "drop"
        return;
    }
    if (IsVariableSize()) s.WriteInt32(size);
    if (d && size > 0) s.Write(d, size);
    SendToDsp(kIdPpc, s.bytes());
}

void PatchParameter_base::SendSysexToDsp()
{
    SendToDsp(kIdCcsx, textMessageBody(sysex_));
}

void PatchParameter_base::WriteValue(my_output_stream& stream)
{
    int32_t size = 0;
    const void* d = GetStoredData(0, -1, size);
    if (IsVariableSize()) stream.WriteInt32(size);
    if (d && size > 0) stream.Write(d, size);
}

// Takes records of voice, patch, stamp and bytes until the end mark. Fixed-size values carry no
// size of their own, so the stored one is used. A negative size, an overrun or a size past the
// remaining bytes ends the loop, because the start of the next record is then unknown.
void PatchParameter_base::ReadValues(my_input_stream& stream)
{
    for (;;)
    {
        const int32_t voice = stream.ReadInt32();
        if (voice == ks::kEndOfValues || stream.IsOverrun()) break;
        const int32_t patch = stream.ReadInt32();
        const ks::ChangeStamp stamp = stream.ReadUInt64();
        const int32_t size = IsVariableSize() ? stream.ReadInt32() : GetFieldSize(kFieldValue, 0, -1);
        if (size < 0 || stream.IsOverrun()) break;
        // The size comes from the message, so it is compared with the bytes left before room is
        // made for it. A stream that gives a negative count skips this comparison.
        if (stream.BytesLeft() >= 0 && size > stream.BytesLeft()) break;
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        if (size > 0) stream.Read(bytes.data(), size);
        // While this is set, SetFieldRaw keeps the twin's stamp, takes no new one and sends
        // nothing back. It covers the one call and is cleared right after, so that a later change
        // made here is not mistaken for the twin's.
        applyingFromDsp_ = true;
        incomingStamp_ = stamp;
        reportedStamp_ = std::max(reportedStamp_, stamp);
        SetFieldRaw(kFieldValue, bytes.data(), size, voice, patch);
        applyingFromDsp_ = false;
    }
}

// Receives what the twin sends: a learnt controller, a report of values, a normalized value to
// set, a block to free or a request for room. Unknown ids fall through without effect.
void PatchParameter_base::OnDspMessage(int32_t msg_id, my_input_stream* stream)
{
    if (!stream) return;
    if (msg_id == kIdLern)
    {
        const int32_t code = stream->ReadInt32();
        const ks::ChangeStamp stamp = stream->ReadUInt64();
        // A controller given here after the twin learnt this one is already on its way to it.
        if (stamp <= automationStamp_) return;
        automation_ = code;
        automationStamp_ = stamp;
        NotifyFieldChanged(kFieldAutomation, 0);
    }
    else if (msg_id == kIdPpc)
    {
        // The mark holds while the values of this report are applied and is cleared straight after
        // them. Inside ReadValues it tells the manager's side how the changes are meant.
        noHostReport_ = stream->ReadByte() != 0;
        hostHandled_ = std::max(hostHandled_, ks::ChangeStamp(stream->ReadUInt64()));
        // Reset for this report: ReadValues raises it to the newest stamp it meets, including
        // those of values that are then refused. Stamps 8, 12 and 9 leave 12, which is published
        // at the end.
        reportedStamp_ = 0;
        ReadValues(*stream);
        noHostReport_ = false;
        // The host's view of the value follows once nothing of the host's is on its way any more,
        // also when the twin took no value of it.
        if (manager_) manager_->OnTwinReported(this);
        // Every change the twin made before it wrote this report came before the newest value in it;
        // what the host reads has followed them.
        ks::raiseStamp(engineChanges_.heard, reportedStamp_);
    }
    else if (msg_id == kIdPpca)
    {
        SetNormalized(stream->ReadFloat());
    }
    else if (msg_id == ks::kMsgGivenBack)
    {
        const int32_t kind = stream->ReadInt32();
        // Storage that the twin let go of is freed here, away from the audio thread. The kind
        // tells freeHandedOver what sort of block the address points to.
        if (void* block = ks::readAddress(*stream)) ks::freeHandedOver(kind, block);
    }
    else if (msg_id == ks::kMsgRoomWanted)
    {
        // The twin met a module output's value larger than its room: the room is made here.
        const int32_t voice = stream->ReadInt32();
        const int32_t patch = stream->ReadInt32();
        const int32_t size = stream->ReadInt32();
        InterThreadQueBase* queue = manager_ ? manager_->GetDspQueue() : nullptr;
        if (stream->IsOverrun() || size <= 0 || !queue) return;
        auto block = std::make_unique<std::vector<uint8_t>>();
        // Reserves capacity while the vector stays empty: the twin can then write up to that many
        // bytes without allocating.
        block->reserve(size_t(size));
        ks::touchReserved(*block); // the twin writes the value there on the audio thread
        my_msg_que_output_stream s(queue, GetHandle(), ks::kMsgRoomHandedOver);
        // Two 32-bit numbers and an 8-byte address make 4 + 4 + 8 = 16. The length must be changed
        // along with the fields written below.
        s.WriteInt32(16);
        s.WriteInt32(voice);
        s.WriteInt32(patch);
        ks::writeAddress(s, block.release()); // the twin owns it now; it comes back in a "drop"
        s.Send();
    }
}

// Writing uses the newest layout alone, while reading skips the fields that an older document
// version does not have. A new field must go into both halves at the same place and needs a
// version test on the reading side.
void PatchParameter_base::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
    {
        ar << int32_t(GetHandle());
        ar << dynamic_cast<const CObject*>(ownerPlug_);
        ks::writeWideText(ar, name_);
        ar << uint8_t(ignoreProgramChange_ ? 1 : 0);
        ar << automation_;
        ks::writeWideText(ar, sysex_);
        ar << uint8_t(private_ ? 1 : 0);
        ar << uint8_t(legacyText_ ? 1 : 0);
        ks::writeWideText(ar, hostControlName_);
        ar << storedId_;
        ar << static_cast<const CObject*>(ownerModule_);
        ar << parameterId_;
        ar << uint8_t(polyphonic_ ? 1 : 0);
        ar << uint8_t(polyphonicGate_ ? 1 : 0);
        const int32_t voices = int32_t(storages_.size());
        const int32_t patches = GetPatchCount();
        // One patch count is written for all voices, so the loops rely on each voice holding the
        // same number of programs.
        ar << voices << patches;
        for (const auto& s : storages_)
            for (int32_t p = 0; p < patches; ++p)
            {
                const int32_t size = s->GetSize(p);
                ar << size;
                if (size > 0) ar.Write(s->GetData(p), uint32_t(size));
            }
        return;
    }

    const int32_t version = GetDocumentVersion();
    int32_t handle;
    ar >> handle;
    SetHandle(handle);
    // Documents before 111000 have no stored id of their own, so the handle serves as one.
    if (version < 111000) storedId_ = handle;
    if (version > 95310) ownerPlug_ = ks::readObjectCast<IPlug>(ar);
    if (version > 95390) ar >> name_;
    if (version > 95400)
    {
        uint8_t b;
        ar >> b;
        ignoreProgramChange_ = b != 0;
        ar >> automation_;
        // The code in the document is the design's; later changes of automation_ leave this copy
        // alone.
        designAutomation_ = automation_;
    }
    if (version > 110999) ar >> sysex_;
    if (version > 95600)
    {
        uint8_t b;
        ar >> b;
        private_ = b != 0;
    }
    // For these versions reading ends here: no parameter id, polyphony or values are taken from
    // the archive, and an id of -1 marks the parameter as having none.
    if (version > 95600 && version < 111000)
    {
        parameterId_ = -1;
        return;
    }
    if (version > 111359)
    {
        uint8_t b;
        ar >> b;
        legacyText_ = b != 0;
    }
    if (version < 111000) return;
    ar >> hostControlName_;
    ar >> storedId_;
    ownerModule_ = ks::readObjectCast<CUG>(ar);
    ar >> parameterId_;
    uint8_t b;
    ar >> b;
    polyphonic_ = b != 0;
    ar >> b;
    polyphonicGate_ = b != 0;
    int32_t voices, patches;
    ar >> voices >> patches;
    const int32_t allocated = polyphonic_ ? kVoiceCountPolyphonic : 1;
    // Storage is made for the voices the flag gives and at most 128 patches; a record claiming
    // more, or a negative count or size, is corrupt.
    if (voices < 0 || voices > allocated || patches < 0 || patches > 128)
        AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
    // Passes the document's own count, not the wanted one, so a design with 3 programs loads
    // exactly 3. fitPatchCount can extend them later. Voices the record does not cover keep what a
    // fresh storage holds.
    AllocatePatchStorage(false, patches);
    std::vector<uint8_t> buffer;
    for (int32_t v = 0; v < voices; ++v)
        for (int32_t p = 0; p < patches; ++p)
        {
            int32_t size;
            ar >> size;
            if (size < 0) AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
            // A value longer than what is left cannot be read: refused before room is made for it.
            if (uint64_t(size) > ar.GetBytesLeft())
                AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
            // One buffer serves all values and only grows, which is why its own size says nothing
            // about the current value; Set is given the size that was read.
            if (size_t(size) > buffer.size()) buffer.resize(size_t(size));
            if (size > 0) ar.ReadExactly(buffer.data(), uint32_t(size));
            storages_[size_t(v)]->Set(buffer.data(), size, p);
        }
}

// ---- IGuiHostParameter ------------------------------------------------------------------------------

int32_t PatchParameter_base::QueryAutomatable(bool& result)
{
    // A private parameter is not offered to the host for automation, even if its type would allow
    // it.
    result = IsHostAutomatable() && !IsPrivateParameter();
    return 0;
}
int32_t PatchParameter_base::QueryPolyphonic(bool& result)
{
    result = polyphonic_;
    return 0;
}
int32_t PatchParameter_base::QueryReportsHostEchoes(bool& result)
{
    result = DoesReportHostEchoes();
    return 0;
}
int32_t PatchParameter_base::QueryPrivate(bool& result)
{
    result = IsPrivateParameter();
    return 0;
}
int32_t PatchParameter_base::QueryHandle(int32_t& handle)
{
    handle = GetHandle();
    return 0;
}
int32_t PatchParameter_base::QueryFieldDatatype(int32_t field, int32_t& datatype)
{
    return GetFieldDatatype(field, datatype);
}
// Writes to the current program, and returns 0 even when SetFieldRaw refused the data, so the
// result does not tell whether the value was taken.
int32_t PatchParameter_base::SetField(int32_t field, int32_t voice, const void* data, int32_t size)
{
    SetFieldRaw(field, data, size, voice, -1);
    return 0;
}
int32_t PatchParameter_base::QueryFieldSize(int32_t field, int32_t voice, int32_t& size)
{
    size = GetFieldSize(field, voice, -1);
    return 0;
}
int32_t PatchParameter_base::QueryFieldData(int32_t field, int32_t voice, std::vector<uint8_t>& data)
{
    data = GetFieldData(field, voice, -1);
    return 0;
}

// ---- PatchParameter<T, M> ---------------------------------------------------------------------------

namespace
{
template <class M>
constexpr bool kRanged = std::is_same_v<M, MetaData_ranged<float>> || std::is_same_v<M, MetaData_ranged<int>>;
// Bool and integer both go through the integer parser, so for a bool each number other than zero
// means true: "2" gives true. A blob has no text form and keeps the default it had.
template <class T> void parseDefault(const CString& text, T& value)
{
    if constexpr (std::is_same_v<T, MpBlob>)
        return;
    else if constexpr (std::is_same_v<T, bool>)
    {
        int32_t i = 0;
        TextToInt(text.c_str(), i);
        value = i != 0;
    }
    else if constexpr (std::is_same_v<T, int>)
    {
        int32_t i = 0;
        TextToInt(text.c_str(), i);
        value = i;
    }
    else
        TextToValue(text.c_str(), value);
}
} // namespace

// Makes an object that is yet to be loaded. The range 0 to 10 remains when the document is older
// than 111000, since Serialize then reads no range.
template <class T, class M> PatchParameter<T, M>::PatchParameter()
{
    if constexpr (kRanged<M>)
    {
        this->minimum = 0;
        this->maximum = 10;
    }
}

template <class T, class M>
PatchParameter<T, M>::PatchParameter(CUG* owner, const ParameterRecord& record)
    : PatchParameter_base(owner, record)
{
    // Sets the default alone. It reaches the programs later, when AllocatePatchStorage asks
    // DefaultBytes for it; the base constructor could not do that, as a virtual call there would
    // not reach this class.
    parseDefault(record.defaultValue, default_);
}

template <class T, class M> int32_t PatchParameter<T, M>::FixedValueSize() const
{
    return fixedSizeOf<T>();
}

template <class T, class M> std::vector<uint8_t> PatchParameter<T, M>::DefaultBytes() const
{
    return toBytes(default_);
}

// Reads voice 0 of the current program. Before storage exists the result is the type's zero or
// empty value, not the default.
template <class T, class M> T PatchParameter<T, M>::GetValue() const
{
    int32_t size = 0;
    const void* d = GetStoredData(0, -1, size);
    if (!d) return T{};
    return fromBytes<T>(d, size);
}

// The enum test has to come first: an enum parameter also holds an int, and tested later it would
// answer 8 instead of 0. GetDspTypeId depends on the same order to pick the right kind of twin.
template <class T, class M> int32_t PatchParameter<T, M>::GetDatatype() const
{
    if constexpr (std::is_same_v<M, MetaData_enum>)
        return 0;
    else if constexpr (std::is_same_v<T, CString>)
        return 1;
    else if constexpr (std::is_same_v<T, bool>)
        return 4;
    else if constexpr (std::is_same_v<T, float>)
        return 6;
    else if constexpr (std::is_same_v<T, int>)
        return 8;
    else
        return 10;
}

template <class T, class M> int32_t PatchParameter<T, M>::GetDspTypeId() const
{
    if constexpr (std::is_same_v<M, MetaData_enum>)
        return ks::kPersistDspEnum;
    else if constexpr (std::is_same_v<T, CString>)
        return ks::kPersistDspText;
    else if constexpr (std::is_same_v<T, bool>)
        return ks::kPersistDspBool;
    else if constexpr (std::is_same_v<T, float>)
        return ks::kPersistDspFloat;
    else if constexpr (std::is_same_v<T, int>)
        return ks::kPersistDspInt;
    else
        return ks::kPersistDspBlob;
}

template <class T, class M> bool PatchParameter<T, M>::IsVariableSize() const
{
    return fixedSizeOf<T>() < 0;
}

template <class T, class M> void PatchParameter<T, M>::SendMetadataToDsp()
{
    if constexpr (std::is_same_v<M, MetaData_enum>)
        SendToDsp(kIdMeta, textMessageBody(this->GetEnumListText()));
}

// Takes the same route as a typed write, with stamp, message and report. If the position has no
// value to stand for, nothing is stored.
template <class T, class M> void PatchParameter<T, M>::SetNormalized(float x)
{
    std::vector<uint8_t> bytes;
    if (NormalizedToBytes(x, bytes)) SetFieldRaw(kFieldValue, bytes.data(), int32_t(bytes.size()), 0, -1);
}

// Turns a position into value bytes without storing them, which lets NormalizedToText preview a
// position. Text, file names and blobs have no positions and return false, leaving the output
// untouched.
template <class T, class M>
bool PatchParameter<T, M>::NormalizedToBytes(float x, std::vector<uint8_t>& bytes) const
{
    T v{};
    // The position is not limited here: with a range of 0 to 10, x = 0.25 gives 2.5 and x = 1.5
    // gives 15.
    if constexpr (std::is_same_v<M, MetaData_ranged<float>>)
        v = this->minimum + (this->maximum - this->minimum) * x;
    else if constexpr (std::is_same_v<M, MetaData_ranged<int>>)
    {
        const double d = double(this->minimum) + double(this->maximum - this->minimum) * double(x);
        // The cast cuts toward zero: 0 to 10 at x = 0.57 gives 5.7 and so 5. Casting a double that
        // int32_t cannot hold is undefined, hence the clamp, and the isfinite test deals with NaN,
        // which a clamp would let through.
        v = std::isfinite(d) ? int32_t(std::clamp(d, -2147483648.0, 2147483647.0)) : 0;
    }
    else if constexpr (std::is_same_v<M, MetaData_enum>)
    {
        // A list that yields no item selects nothing: the value stays.
        it_enum_list items(this->GetEnumListText());
        items.First();
        if (items.IsDone()) return false;
        int32_t i = 0;
        if (!this->NormalizedToValue(x, i)) return false;
        v = i;
    }
    else if constexpr (std::is_same_v<T, bool>)
        v = x >= 0.5f;
    else
        return false;
    bytes = toBytes(v);
    return true;
}

template <class T, class M> float PatchParameter<T, M>::GetNormalized() const
{
    const T v = GetValue();
    if constexpr (kRanged<M>)
    {
        // With a range of 2 to 6, a value of 5 gives 3 / 4 = 0.75. A reversed range works too:
        // from 10 down to 0, a value of 2 gives -8 / -10 = 0.8. An empty range returns 0 instead
        // of dividing by zero.
        const float span = float(this->maximum) - float(this->minimum);
        if (span == 0.0f) return 0.0f;
        const float n = (float(v) - float(this->minimum)) / span;
        // NaN is tested first because std::clamp would return it unchanged. Values outside the
        // range end up at 0 or 1.
        return std::isnan(n) ? 0.0f : std::clamp(n, 0.0f, 1.0f);
    }
    else if constexpr (std::is_same_v<M, MetaData_enum>)
        return this->ValueToNormalized(v);
    else if constexpr (std::is_same_v<T, bool>)
        return v ? 1.0f : 0.0f;
    else
        return 0.0f;
}

template <class T, class M> CString PatchParameter<T, M>::GetValueText() const
{
    return textOf(GetValue());
}

// Shows what a position would read as while the stored value stays as it is. Where no value can be
// made, as for an enum with an empty list, the text of the current value is returned.
template <class T, class M> CString PatchParameter<T, M>::NormalizedToText(float x) const
{
    std::vector<uint8_t> bytes;
    if (!NormalizedToBytes(x, bytes)) return GetValueText();
    return textOf(fromBytes<T>(bytes.data(), int32_t(bytes.size())));
}

template <class T, class M> CString PatchParameter<T, M>::textOf(const T& v) const
{
    if constexpr (std::is_same_v<M, MetaData_enum>)
        return EnumValueToText(this->GetEnumListText(), v);
    else if constexpr (std::is_same_v<T, float>)
        return FloatToText(v, -1);
    else if constexpr (std::is_same_v<T, int>)
        return IntToText(v);
    else if constexpr (std::is_same_v<T, bool>)
        return CString(v ? u"true" : u"false");
    else if constexpr (std::is_same_v<T, CString>)
        return v;
    else
        return CString();
}

// Handles the metadata fields and the default here and leaves the rest to the base. A metadata
// field that this kind of parameter lacks changes nothing, yet it is still reported if the patch
// is current.
template <class T, class M>
void PatchParameter<T, M>::SetFieldRaw(int32_t field, const void* data, int32_t size, int32_t voice,
                                       int32_t patch)
{
    if (size < 0 || (size > 0 && !data)) return;
    if (field >= kFieldRangeMinimum && field <= kFieldFileExtension)
    {
        if constexpr (kRanged<M>)
        {
            if (field == kFieldRangeMinimum || field == kFieldRangeMaximum)
            {
                if (size < 4) return;
                using V = std::remove_cvref_t<decltype(this->minimum)>;
                const V bound =
                    fromBytes<std::conditional_t<std::is_same_v<V, float>, float, int>>(data, size);
                (field == kFieldRangeMinimum ? this->minimum : this->maximum) = bound;
                this->OnMetadataChanged();
            }
        }
        else if constexpr (std::is_same_v<M, MetaData_enum>)
        {
            if (field == kFieldEnumList)
            {
                // A copy, since the next line may replace the list. Comparing the two afterwards
                // spares the twin a message when the same list is set again.
                const std::u16string before = this->GetEnumList();
                M::SetFieldData(field, data, size);
                if (before != this->GetEnumList()) SendMetadataToDsp();
            }
        }
        else if constexpr (std::is_same_v<M, MetaData_filename>)
            M::SetFieldData(field, data, size);
        ReportIfCurrent(field, voice, data, size, patch);
        return;
    }
    if (field == kFieldDefault)
    {
        const int32_t fixed = fixedSizeOf<T>();
        if (fixed >= 0 && size < fixed) return;
        default_ = fromBytes<T>(data, size);
        ReportIfCurrent(field, voice, data, size, patch);
        return;
    }
    PatchParameter_base::SetFieldRaw(field, data, size, voice, patch);
}

template <class T, class M>
std::vector<uint8_t> PatchParameter<T, M>::GetFieldData(int32_t field, int32_t voice, int32_t patch) const
{
    if (field >= kFieldRangeMinimum && field <= kFieldFileExtension)
    {
        if constexpr (kRanged<M>)
        {
            if (field == kFieldRangeMinimum) return toBytes(this->minimum);
            if (field == kFieldRangeMaximum) return toBytes(this->maximum);
        }
        else if constexpr (std::is_same_v<M, MetaData_enum>)
        {
            if (field == kFieldEnumList) return paramTextBytes(this->GetEnumListText());
        }
        else if constexpr (std::is_same_v<M, MetaData_filename>)
        {
            if (field == kFieldFileExtension) return paramTextBytes(this->GetFileExtension());
        }
        return {};
    }
    if (field == kFieldDefault) return toBytes(default_);
    return PatchParameter_base::GetFieldData(field, voice, patch);
}

template <class T, class M>
int32_t PatchParameter<T, M>::GetFieldSize(int32_t field, int32_t voice, int32_t patch) const
{
    // The size of these fields is taken from their bytes, so size and data cannot disagree. The
    // price is building the bytes for each question, which for a long enum list is a full copy.
    if ((field >= kFieldRangeMinimum && field <= kFieldFileExtension) || field == kFieldDefault)
        return int32_t(GetFieldData(field, voice, patch).size());
    return PatchParameter_base::GetFieldSize(field, voice, patch);
}

template <class T, class M>
int32_t PatchParameter<T, M>::GetFieldDatatype(int32_t field, int32_t& datatype) const
{
    if (field == kFieldValue || field == kFieldDefault)
    {
        if constexpr (std::is_same_v<T, CString>)
            datatype = 1;
        else if constexpr (std::is_same_v<T, bool>)
            datatype = 4;
        else if constexpr (std::is_same_v<T, float>)
            datatype = 6;
        else if constexpr (std::is_same_v<T, int>)
            datatype = 8;
        else
            datatype = 10;
        return 0;
    }
    if (field >= kFieldRangeMinimum && field <= kFieldFileExtension)
    {
        // Gives the output a defined value before the metadata class has its say.
        datatype = 0;
        return M::GetFieldDatatype(field, datatype);
    }
    return PatchParameter_base::GetFieldDatatype(field, datatype);
}

// The programs keep their values: a new default takes effect when storage is next allocated with
// defaults.
template <class T, class M> void PatchParameter<T, M>::SetDefaultFromText(const CString& text)
{
    parseDefault(text, default_);
    NotifyFieldChanged(kFieldDefault, 0);
}

// Writes the range as two bare numbers with nothing to mark their type, so the reader must know
// what kind of parameter it has. The other kinds write nothing here; an enum list goes through
// SendMetadataToDsp instead.
template <class T, class M> void PatchParameter<T, M>::WriteMetadata(my_output_stream& stream)
{
    if constexpr (std::is_same_v<M, MetaData_ranged<float>>)
    {
        stream.WriteFloat(this->minimum);
        stream.WriteFloat(this->maximum);
    }
    else if constexpr (std::is_same_v<M, MetaData_ranged<int>>)
    {
        stream.WriteInt32(this->minimum);
        stream.WriteInt32(this->maximum);
    }
}

template <class T, class M> void PatchParameter<T, M>::Serialize(CArchive& ar)
{
    PatchParameter_base::Serialize(ar);
    // The base part comes first in the archive for both directions. Documents before 111000 have
    // no metadata after it, so reading on would take bytes that belong to the next object.
    if (ar.IsLoading() && GetDocumentVersion() < 111000) return;
    if constexpr (kRanged<M>)
    {
        if (ar.IsStoring())
            ar << this->minimum << this->maximum;
        else
            ar >> this->minimum >> this->maximum;
    }
    else if constexpr (std::is_same_v<M, MetaData_enum>)
    {
        if (ar.IsStoring())
            ks::writeWideText(ar, this->GetEnumListText());
        else
        {
            CString list;
            ar >> list;
            this->SetEnumList(list);
        }
    }
    else if constexpr (std::is_same_v<M, MetaData_filename>)
    {
        if (ar.IsStoring())
            ks::writeWideText(ar, this->GetFileExtension());
        else
        {
            CString ext;
            ar >> ext;
            this->SetFileExtension(ext);
        }
    }
}

// Stores or loads the values of one program or, with patch -1, of the whole bank, followed by the
// controller code and its text. Only voice 0 is covered. On loading, notify decides whether the
// twin and the listeners hear of it; without it the values only reach the storage.
template <class T, class M>
void PatchParameter<T, M>::SerializeChunkValues(CArchive& ar, int32_t patch, int32_t version, bool notify)
{
    int32_t first, last;
    // Single-patch parameters use patch 0 whatever program is asked for, so their record in a bank
    // holds one value where others hold 128.
    if (IsSinglePatch())
        first = last = 0;
    else if (patch == -1)
        first = 0, last = 127;
    else
        first = last = patch;

    if (ar.IsStoring())
    {
        ar << int32_t(last - first + 1);
        for (int32_t p = first; p <= last; ++p)
        {
            int32_t size = 0;
            const void* d = GetStoredData(0, p, size);
            writeChunkValue<T>(ar, d, size);
        }
        // Any other negative code means none as well; the reader takes only these.
        ar << (GetAutomation() < ks::kAutomationLearn ? ks::kAutomationNone : GetAutomation());
        ks::writeWideText(ar, GetSysex());
        return;
    }

    int32_t n;
    ar >> n;
    // Each value takes at least a byte: a count below zero or past the bytes left cannot be.
    if (n < 0 || uint64_t(n) > ar.GetBytesLeft())
        AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
    const int32_t count = GetPatchCount();
    const int32_t wanted = GetPatchCountWanted();
    // A bank goes to the twin as one storage of every program's value when it can reach it with a
    // batch: the engine then takes it in one step, not one per program.
    const bool whole =
        notify && patch == -1 && !IsSinglePatch() && GetManager() && GetManager()->IsBatchOpen();
    auto store = [&](int32_t p, const std::vector<uint8_t>& bytes)
    {
        // Values with no place here are dropped after they have been read, which keeps the archive
        // at the right position. A record of 128 values read by a single-patch parameter stores
        // the first and passes over 127.
        if (GetVoiceCount() == 0 || p >= count) return;
        // Straight into the storage: listeners are told once, at the end.
        StoreValue(0, p, bytes.data(), int32_t(bytes.size()));
        if (notify && !whole && p < wanted)
        {
            SetNoHostReport(true);
            SendValueToDsp(p, 0, 1);
            SetNoHostReport(false);
        }
    };
    for (int32_t i = 0; i < n; ++i)
        store(first + i, readChunkValue<T>(ar));
    // A bank record shorter than the stored programs spreads program 0 over the bank. This is the
    // case when the record was written while the parameter had a single patch: its one value then
    // fills all 128 programs.
    if (patch == -1 && !IsSinglePatch() && n < count && count > 0)
    {
        int32_t size = 0;
        const void* d = GetStoredData(0, 0, size);
        const auto* b = static_cast<const uint8_t*>(d);
        // Copied first, because store writes program 0 as well and the pointer leads into that
        // same storage.
        const std::vector<uint8_t> v = d ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>();
        for (int32_t p = 0; p < 128; ++p)
            store(p, v);
    }
    // Sent after the filling above, so the twin gets the final value of each program in one
    // handover.
    if (whole && GetVoiceCount() > 0)
    {
        SetNoHostReport(true);
        SendBankToDsp();
        SetNoHostReport(false);
    }
    // The code and text are read for this version alone; with any other the parameter keeps the
    // controller it has.
    if (version == 852174)
    {
        int32_t code;
        CString sysex;
        ar >> code;
        // Any other negative code is no controller: module libraries mark a parameter without one
        // by 0xFF in the top byte, and earlier versions wrote that code into their chunks as it was.
        if (code < ks::kAutomationLearn) code = ks::kAutomationNone;
        ks::readChunkText(ar, sysex);
        SetAutomation(code);
        // The twin plays what the chunk gives from now on, as it does what the controller dialog
        // chooses: a controller taken away stops driving, -2 waits for the next one to learn. Its
        // text changes only here: one it already has is not sent again (a bank's block stays a step
        // per parameter).
        const bool newText = sysex != GetSysex();
        SetSysex(sysex);
        if (notify && newText) SendSysexToDsp();
    }
    if (!notify) return;
    // Listeners are told if the program they see was among those loaded. Loading program 5 while
    // program 2 is current ends here, whereas a whole bank, 0 to 127, gets through. A single-patch
    // parameter goes on in any case.
    if (!IsSinglePatch() &&
        (!GetManager() || GetManager()->GetProgram() < first || GetManager()->GetProgram() > last))
        return;
    NotifyFieldChanged(kFieldValue, 0);
    NotifyFieldChanged(kFieldNormalized, 0);
    NotifyFieldChanged(kFieldAutomation, 0);
    NotifyFieldChanged(kFieldAutomationSysex, 0);
}

namespace
{
// Each object ties a parameter class to the id it is persisted under. Nothing names these objects
// again: constructing them at program start is what counts. Changing an id would keep existing
// documents from finding their class.
const ks::PersistanceRegistration<PatchParameterEnum, ks::kPersistDocEnum> registerEnum;
const ks::PersistanceRegistration<PatchParameterText, ks::kPersistDocText> registerText;
const ks::PersistanceRegistration<PatchParameterBool, ks::kPersistDocBool> registerBool;
const ks::PersistanceRegistration<PatchParameterFloat, ks::kPersistDocFloat> registerFloat;
const ks::PersistanceRegistration<PatchParameterInt, ks::kPersistDocInt> registerInt;
const ks::PersistanceRegistration<PatchParameterBlob, ks::kPersistDocBlob> registerBlob;
} // namespace

// ---- The DSP twin -----------------------------------------------------------------------------------

namespace
{
// The owner module's pin carrying parameter `id`, counted as the DSP module counts its pins:
// GUI pins take no place unless they are also DSP pins. -1 when none carries it; `writtenByModule`
// when the pin is an output the module computes.
int32_t findParameterPin(const CUG* owner, int32_t id, bool& writtenByModule)
{
    writtenByModule = false;
    const Module_Info* info = owner ? owner->GetModuleInfo() : nullptr;
    if (!info) return -1;
    constexpr uint32_t kGui = 0x400, kDual = 0x8000, kParameter = 0x10000;
    int32_t index = 0;
    for (const auto& [pinId, pin] : info->GetDspPins())
    {
        const uint32_t f = pin->GetFlags();
        const bool both = (f & kGui) && (f & kDual);
        // A pin for the interface alone is passed over without raising the index. For pins in the
        // order GUI-only, DSP, dual, the DSP pin gets 0 and the dual one 1.
        if ((f & kGui) && !both) continue;
        if ((f & (kDual | kParameter)) && pin->GetParameterId() == id)
        {
            // A pin that serves both sides does not count as written by the module, even when it
            // is an output, so its stored value is still given to the twin.
            writtenByModule = pin->GetDirection() == 1 && !both;
            return index;
        }
        ++index;
    }
    return -1;
}
} // namespace

// Fills a fresh twin with the present state. The storage must be allocated before values are put
// in, and the connection to plugs or a pin comes last, when value, metadata and controller are in
// place. A null twin is ignored.
void PatchParameter_base::BuildDspTwin(dsp_patch_parameter_base* twin)
{
    if (!twin) return;
    twin->handle = GetHandle();
    bool writtenByModule = false;
    const int32_t pinIndex = findParameterPin(ownerModule_, parameterId_, writtenByModule);
    twin->polyphonic = polyphonic_;
    twin->gate = polyphonicGate_;
    twin->sendImmediately = olderInterface_ != 0;
    const int32_t voices = polyphonic_ ? kVoiceCountPolyphonic : 1;
    twin->AllocateStorage(GetPatchCountWanted(), voices);
    // The module computes the value of such an output itself, so the stored one is not handed
    // over. For the rest the stamps go along with the values, so that both sides start with the
    // same idea of which change is newest.
    if (!writtenByModule)
    {
        // Both loops stop at the smaller count: the twin may want more voices or programs than are
        // stored here, and those beyond keep what its own allocation gave them.
        for (int32_t v = 0; v < voices && v < GetVoiceCount(); ++v)
            for (int32_t p = 0; p < GetPatchCountWanted() && p < storages_[size_t(v)]->GetPatchCount(); ++p)
            {
                int32_t size = 0;
                const void* data = GetStoredData(v, p, size);
                twin->StorePatchValue(data, size, p, v);
                twin->storage[size_t(v)]->SetStamp(p, GetValueStamp(v, p));
            }
    }
    CopyMetadataToDsp(twin);
    // Cut to the twin's capacity, here and for the file extension in CopyMetadataToDsp; longer
    // text loses its end.
    twin->sysexText.assign(sysex_.view().substr(0, dsp_patch_parameter_base::kSysexTextCapacity));
    twin->ownerModuleHandle = ownerModule_ ? ownerModule_->GetHandle() : 0;
    twin->codeStamp = automationStamp_;
    twin->SetAutomationCode(automation_);
    // The twin gets pointers to members of this object, not copies, so this object has to outlive
    // the twin's use of them.
    twin->given = &given_;
    twin->madeHere = &engineChanges_;
    twin->wiringCode = designAutomation_;
    // Plugs named for the parameter take precedence over the module pin. The list is emptied
    // afterwards, so a later build goes by the pin unless the list has been filled again.
    if (!dspPlugs_.empty())
        twin->ConnectPlugs(dspPlugs_);
    else
        twin->AttachToModulePin(pinIndex);
    dspPlugs_.clear();
}

// Writes straight into the twin's fields without a message, so it belongs to the time before the
// engine uses the twin. The casts leave a twin of another kind unchanged.
template <class T, class M> void PatchParameter<T, M>::CopyMetadataToDsp(dsp_patch_parameter_base* twin)
{
    if constexpr (std::is_same_v<M, MetaData_ranged<float>>)
    {
        if (auto* t = dynamic_cast<dsp_patch_parameter_float*>(twin))
        {
            t->metadata.minimum = this->minimum;
            t->metadata.maximum = this->maximum;
        }
    }
    else if constexpr (std::is_same_v<M, MetaData_ranged<int>>)
    {
        if (auto* t = dynamic_cast<dsp_patch_parameter_int*>(twin))
        {
            t->metadata.minimum = this->minimum;
            t->metadata.maximum = this->maximum;
        }
    }
    else if constexpr (std::is_same_v<M, MetaData_enum>)
    {
        if (auto* t = dynamic_cast<dsp_patch_parameter_enum*>(twin)) t->metadata.SetList(this->GetEnumList());
    }
    else if constexpr (std::is_same_v<M, MetaData_filename>)
    {
        if (auto* t = dynamic_cast<dsp_patch_parameter_text*>(twin))
            t->fileExtension.assign(
                this->GetFileExtension().view().substr(0, dsp_patch_parameter_text::kExtensionCapacity));
    }
}

// The template's bodies are in this file, so each combination used elsewhere has to be
// instantiated here; leaving one out shows up as unresolved symbols at link time.
template class PatchParameter<int, MetaData_enum>;
template class PatchParameter<CString, MetaData_filename>;
template class PatchParameter<bool, MetaData_none>;
template class PatchParameter<float, MetaData_ranged<float>>;
template class PatchParameter<int, MetaData_ranged<int>>;
template class PatchParameter<MpBlob, MetaData_none>;
