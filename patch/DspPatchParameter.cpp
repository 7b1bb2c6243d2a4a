#include "patch/DspPatchParameter.h"

#include "engine/EngineHost.h"
#include "engine/KsAudioMaster.h"
#include "engine/MessageBatch.h"
#include "engine/MessageIds.h"
#include "engine/MessageStream.h"
#include "engine/QueInterThread.h"
#include "engine/UPlug.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "modules/midi/ug_midi_automator_out.h"
#include "modules/midi/ug_patch_param_watcher.h"
#include "patch/DspPatchManager.h"
#include "platform/sys/PrefetchLines.h"
#include "platform/sys/TouchedMemory.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <typeinfo>

namespace
{
std::string asciiOf(const CString& text)
{
    std::string out;
    for (char16_t c : text.view())
        out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

ks::PersistanceRegistration<dsp_patch_parameter_text, ks::kPersistDspText> textTwin;
ks::PersistanceRegistration<dsp_patch_parameter_enum, ks::kPersistDspEnum> enumTwin;
ks::PersistanceRegistration<dsp_patch_parameter_float, ks::kPersistDspFloat> floatTwin;
ks::PersistanceRegistration<dsp_patch_parameter_bool, ks::kPersistDspBool> boolTwin;
ks::PersistanceRegistration<dsp_patch_parameter_int, ks::kPersistDspInt> intTwin;
ks::PersistanceRegistration<dsp_patch_parameter_blob, ks::kPersistDspBlob> blobTwin;
} // namespace

// ---- Storage made off the audio thread ------------------------------------------------------------

ks::DspStorageSet ks::makeDspStorage(bool variableSize, int32_t fixedSize, int32_t patches, int32_t voices,
                                     int32_t room)
{
    DspStorageSet set;
    for (int32_t v = 0; v < voices; ++v)
    {
        // A value too large for its room is never cut: a text cut short or a partial blob would be
        // another value than the editor side shows.
        if (variableSize)
            set.push_back(
                std::make_unique<PatchStorageBounded>(patches, room, PatchStorageBounded::Overflow::kDrop));
        else
            set.push_back(std::make_unique<PatchStorageFixedSize>(patches, fixedSize));
    }
    return set;
}

void ks::fillDspStorage(DspStorageSet& set, const void* data, int32_t size, int32_t patch, int32_t voice)
{
    if (voice < 0 || voice >= int32_t(set.size())) return;
    if (auto* b = dynamic_cast<PatchStorageBounded*>(set[size_t(voice)].get()))
        b->Store(data, size, patch);
    else
        set[size_t(voice)]->Set(data, size, patch);
}

namespace
{
// A hand-over message that never reached its receiver: the block's address ends the body ("drop"
// says its kind first).
void releaseUndeliveredHandOver(int32_t msgId, my_input_stream& body)
{
    int32_t kind = int32_t(ks::HandedOver::kValue);
    if (msgId == ks::kMsgGivenBack)
        kind = body.ReadInt32();
    else if (msgId == ks::kMsgStorageHandedOver)
        kind = int32_t(ks::HandedOver::kStorageSet);
    const int32_t left = body.BytesLeft();
    if (left < 8 || body.IsOverrun()) return;
    body.Skip(left - 8);
    if (void* block = ks::readAddress(body)) ks::freeHandedOver(kind, block);
}

const bool handOverReleaseRegistered = []
{
    ks::registerBatchHeld(ks::kMsgBankHandedOver,
                          [](void* held) { delete static_cast<ks::HeldStorage*>(held); });
    for (const int32_t id :
         {ks::kMsgValueHandedOver, ks::kMsgStorageHandedOver, ks::kMsgRoomHandedOver, ks::kMsgGivenBack})
        ks::registerHandOverMessage(id, &releaseUndeliveredHandOver);
    return true;
}();
} // namespace

void ks::freeHandedOver(int32_t kind, void* block)
{
    if (kind == int32_t(HandedOver::kValue))
        delete static_cast<std::vector<uint8_t>*>(block);
    else if (kind == int32_t(HandedOver::kStorageSet))
        delete static_cast<DspStorageSet*>(block);
}

dsp_patch_parameter_base::dsp_patch_parameter_base()
{
    // Room the audio thread writes, touched where it is made.
    sysexText.reserve(kSysexTextCapacity);
    ks::touchReserved(sysexText);
    retained_.reserve(kRetainedRoom);
    ks::touchReserved(retained_);
}

dsp_patch_parameter_base::~dsp_patch_parameter_base()
{
    for (const Retained& r : retained_)
        ks::freeHandedOver(int32_t(r.kind), r.block);
    if (queued && guiQueue) guiQueue->RemoveWaitingClient(this);
    if (registered_ && manager && manager->container)
    {
        if (KsAudioMaster* m = manager->container->GetMaster()) m->UnregisterMsgTarget(this);
    }
}

void dsp_patch_parameter_base::registerWithEngine()
{
    // A twin made from a module description has no editor twin and no handle to answer to.
    if (registered_ || ownerModuleHandle < 0 || !manager || !manager->container) return;
    KsAudioMaster* m = manager->container->GetMaster();
    if (!m) return;
    m->RegisterMsgTarget(this, handle);
    registered_ = true;
    if (!guiQueue && m->Host()) guiQueue = m->Host()->dspToGuiQueue();
}

uint32_t dsp_patch_parameter_base::GetOverflowCount() const
{
    uint32_t n = overflows_;
    for (const auto& s : storage)
    {
        if (auto* b = dynamic_cast<const PatchStorageBounded*>(s.get())) n += b->GetOverflowCount();
    }
    return n;
}

void dsp_patch_parameter_base::SetAutomationCode(ks::AutomationCode code)
{
    automationCode = code;
    if (manager) manager->AssignController(this, code);
}

void dsp_patch_parameter_base::AllocateStorage(int32_t patches, int32_t voices)
{
    storage = ks::makeDspStorage(IsVariableSize(), GetFixedSize(), patches, voices, variableRoom);
    scratch_.clear();
    if (IsVariableSize())
    {
        scratch_.reserve(size_t(variableRoom));
        ks::touchReserved(scratch_);
    }
}

namespace
{
// GetEffectivePatch and GetValueRaw, inlined where a bank's or a program change's walk reads them.
[[gnu::always_inline]] inline int32_t effectivePatchOf(const dsp_patch_parameter_base& p)
{
    if (p.storage.empty() || p.storage[0]->GetPatchCount() <= 1 || !p.manager) return 0;
    return p.manager->Program();
}

[[gnu::always_inline]] inline const void* valueOf(const dsp_patch_parameter_base& p, int32_t voice,
                                                  int32_t& size)
{
    size = 0;
    if (voice < 0 || voice >= int32_t(p.storage.size())) return nullptr;
    const int32_t patch = effectivePatchOf(p);
    const PatchStorageBase& s = *p.storage[size_t(voice)];
    size = s.GetSize(patch);
    return s.GetData(patch);
}
} // namespace

int32_t dsp_patch_parameter_base::GetEffectivePatch() const
{
    return effectivePatchOf(*this);
}

const void* dsp_patch_parameter_base::GetValueRaw(int32_t voice, int32_t& size) const
{
    return valueOf(*this, voice, size);
}

bool dsp_patch_parameter_base::SetValueRaw(const void* data, int32_t size, int32_t voice)
{
    if (voice < 0 || voice >= int32_t(storage.size())) return false;
    return storage[voice]->Set(data, size, GetEffectivePatch());
}

void dsp_patch_parameter_base::StorePatchValue(const void* data, int32_t size, int32_t patch, int32_t voice)
{
    ks::fillDspStorage(storage, data, size, patch, voice);
    // The room for a "ppc" read grows with the largest value the twin was filled with.
    if (IsVariableSize() && size > 0 && size_t(size) > scratch_.capacity())
    {
        scratch_.reserve(size_t(size));
        ks::touchReserved(scratch_);
    }
}

ks::ChangeStamp dsp_patch_parameter_base::takeStamp(ks::SampleTime at) const
{
    return manager ? manager->TakeChange(at) : 0;
}

void dsp_patch_parameter_base::noteMadeHere(ks::ChangeStamp stamp) const
{
    if (madeHere) ks::raiseStamp(madeHere->made, stamp);
}

void dsp_patch_parameter_base::TakeGivenController()
{
    if (!given) return;
    const ks::ChangeStamp stamp = given->stamp.load(std::memory_order_acquire);
    if (stamp <= codeStamp) return;
    codeStamp = stamp;
    // A chunk gives every parameter its controller again: one it has already stays where it is in
    // the controller map (learning, which may have moved to another parameter, is taken again).
    const ks::AutomationCode code = given->code.load(std::memory_order_relaxed);
    if (code != automationCode || code == ks::kAutomationLearn) SetAutomationCode(code);
}

int32_t dsp_patch_parameter_base::PatchOf(int32_t program) const
{
    if (storage.empty() || storage[0]->GetPatchCount() <= 1) return 0;
    return std::clamp(program, int32_t(0), storage[0]->GetPatchCount() - 1);
}

bool dsp_patch_parameter_base::takesHostChange(ks::ChangeStamp stamp, int32_t patch)
{
    hostHandled = std::max(hostHandled, stamp);
    if (storage.empty()) return false;
    if (stamp <= storage[0]->GetStamp(patch)) return false;
    storage[0]->SetStamp(patch, stamp);
    return true;
}

void dsp_patch_parameter_base::SetValueAndSend(ks::SampleTime time, int32_t voice, const void* data,
                                               int32_t size)
{
    if (voice < 0 || voice >= int32_t(storage.size())) return;
    // The stamp first: the engine plays the program current in the order before the value goes into it.
    // Stamped and told also when the value stays: a change of the editor's side made before it, still
    // on its way, must not win over it.
    const ks::ChangeStamp stamp = takeStamp(time);
    const int32_t patch = GetEffectivePatch();
    const bool changed = SetValueRaw(data, size, voice);
    storage[voice]->SetStamp(patch, std::max(storage[voice]->GetStamp(patch), stamp));
    if (voice == 0) noteMadeHere(stamp);
    if (changed) SendValueToPlugs(time, voice);
    QueueGuiUpdate(false, voice);
}

void dsp_patch_parameter_base::SendValueToPlugs(ks::SampleTime time, int32_t voice)
{
    int32_t size = 0;
    const void* data = GetValueRaw(voice, size);
    sendValue(time, voice, data, size);
    // The first values sent (when the graph opens) note the way for the first bank or program change.
    if (!plugs.empty()) noteSentThrough();
}

void dsp_patch_parameter_base::sendValue(ks::SampleTime time, int32_t voice, const void* data, int32_t size)
{
    if (!data && size != 0) return;
    // The modules take their values in the order of their times, and of one time the last given.
    if (!polyphonic && !plugs.empty() && time >= soundingAt_ && size >= 0 &&
        size <= int32_t(sizeof sounding_))
    {
        soundingAt_ = time;
        soundingSize_ = size;
        if (size > 0) std::memcpy(sounding_, data, size_t(size));
    }
    for (UPlug* plug : plugs)
    {
        ug_base* module = plug->UG();
        if (!module) continue;
        if (!polyphonic)
        {
            module->SendToConnections(time, plug, size, data);
            continue;
        }
        // Per note: the value goes only to the voice playing the note (the slot is the key).
        ug_container* c = module->GetContainer();
        if (!c) continue;
        const int32_t mode = manager ? manager->voiceAllocationMode : 0;
        if (gate)
        {
            if (ValueAsFloat(voice) > 0.0f)
            {
                if (!c->NoteOn(time, voice, 1, mode, -1)) return;
            }
            else
            {
                c->KeyUpWithRetrigger(time, voice, mode);
            }
        }
        if (plug->connectors.empty()) continue;
        UPlug* destination = plug->connectors.front()->to;
        if (destination && destination->UG())
            c->ForwardToVoiceOfKey(time, destination->UG()->handle, destination->index, voice, size, data);
    }
}

void dsp_patch_parameter_base::OnPinValueChanged(int32_t voice, UPlug* plug)
{
    if (!polyphonic) voice = 0;
    if (voice < 0 || voice >= int32_t(storage.size())) return;
    const ks::ChangeStamp stamp = takeStamp();
    SetFromPin(voice, plug);
    const int32_t patch = GetEffectivePatch();
    storage[voice]->SetStamp(patch, std::max(storage[voice]->GetStamp(patch), stamp));
    if (voice == 0) noteMadeHere(stamp);
    QueueGuiUpdate(false, voice);
}

float dsp_patch_parameter_base::SoundingNormalized()
{
    if (polyphonic || IsVariableSize() || IsDrivenByOutputPin() || soundingSize_ < 0) return GetNormalized();
    return NormalizedOf(sounding_, soundingSize_);
}

bool dsp_patch_parameter_base::IsDrivenByOutputPin() const
{
    return modulePlug && modulePlug->IsOutput();
}

void dsp_patch_parameter_base::noteSentThrough()
{
    const UPlug* plug = plugs.front();
    const connector* way = plug->connectors.empty() ? nullptr : plug->connectors.front();
    const UPlug* to = way ? way->to : nullptr;
    sentThrough_[0] = storage.data();
    sentThrough_[1] = plugs.data();
    sentThrough_[2] = storage.empty() ? nullptr : storage.front().get();
    sentThrough_[3] = plug;
    sentThrough_[4] = plug->connectors.data();
    sentThrough_[5] = way;
    sentThrough_[6] = to;
    sentThrough_[7] = to ? to->owner : nullptr;
}

void dsp_patch_parameter_base::UpdateOutputs(bool patchChange, int32_t voice, ks::SampleTime at)
{
    if (IsDrivenByOutputPin() || plugs.empty()) return;
    // Each plug's module wakes, and the value goes once over every plug: running the whole send
    // once per plug would repeat it n times over each plug and emit n automation messages.
    for (UPlug* plug : plugs)
    {
        if (ug_base* module = plug->UG()) module->Resume();
    }
    ug_base* module = plugs.front()->UG();
    if (!module) return;
    int32_t size = 0;
    const void* data = valueOf(*this, voice, size);
    sendValue(std::max(module->sampleClock, at), voice, data, size);
    noteSentThrough();
    // Voice 0's value is the one read for the send (sending writes no value of a twin's storage).
    const float x = voice == 0 ? NormalizedOf(data, size) : GetNormalized();
    ug_container* container = module->GetContainer();
    if (x >= 0.0f && container)
    {
        // A test of the type alone: this runs for every parameter of a bank or a program change.
        ug_base* out = container->automatorOut;
        if (out && typeid(*out) == typeid(ug_patch_automator_out))
            static_cast<ug_patch_automator_out*>(out)->SendParameter(x, automationCode, sysexText,
                                                                     patchChange);
    }
}

void dsp_patch_parameter_base::QueueGuiUpdate(bool fromHost, int32_t voice, int32_t patch)
{
    if (ownerModuleHandle < 0 || voice < 0 || voice >= int32_t(storage.size())) return;
    if (!fromHost) unreportedChange = true;
    storage[voice]->SetDirty(patch == -1 ? GetEffectivePatch() : patch, true);
    if (!guiQueue) return;
    if (sendImmediately)
    {
        my_msg_que_output_stream out(guiQueue);
        WriteMessage(out);
        out.Send();
    }
    else if (!queued)
    {
        guiQueue->AddWaitingClient(this);
    }
}

void dsp_patch_parameter_base::WriteMessage(my_output_stream& stream)
{
    stream.WriteInt32(handle);
    stream.WriteInt32(ks::msgid::ppc);
    // Each storage's patches are walked only as far as its dirty ones reach: a controller moving a
    // knob leaves one program of 128 dirty, and walking them all twice was most of the message's cost.
    int32_t length = 1 + 8 + 4;
    for (const auto& s : storage)
        s->ForEachDirty([&](int32_t patch)
                        { length += 16 + (IsVariableSize() ? 4 : 0) + s->GetSize(patch); });
    stream.WriteInt32(length);
    stream.WriteByte(unreportedChange ? 0 : 1);
    stream.WriteUInt64(hostHandled);
    for (int32_t voice = 0; voice < int32_t(storage.size()); ++voice)
    {
        PatchStorageBase& s = *storage[voice];
        int32_t highest = -1;
        s.ForEachDirty([&](int32_t patch) { highest = patch; });
        // Highest first, as the editor's side has always read them; each is cleared as it goes.
        for (int32_t patch = highest; patch >= 0 && s.DirtyCount() > 0; --patch)
        {
            if (!s.IsDirty(patch)) continue;
            stream.WriteInt32(voice);
            stream.WriteInt32(patch);
            stream.WriteUInt64(s.GetStamp(patch));
            if (IsVariableSize()) stream.WriteInt32(s.GetSize(patch));
            stream.Write(s.GetData(patch), s.GetSize(patch));
            s.SetDirty(patch, false);
        }
    }
    stream.WriteInt32(-1);
    unreportedChange = false;
}

void dsp_patch_parameter_base::ValueRoom(size_t& largest, std::vector<UPlug*>& out) const
{
    if (!IsVariableSize()) return;
    for (const auto& s : storage)
        for (int32_t patch = 0; patch < s->GetPatchCount(); ++patch)
            largest = std::max(largest, size_t(std::max(s->GetSize(patch), int32_t(0))));
    out.insert(out.end(), plugs.begin(), plugs.end());
}

void dsp_patch_parameter_base::OnQueueMessage(int32_t msgId, my_input_stream* stream)
{
    // What the editor's side says after a controller it gave is said with that controller: the
    // automation output sends this value under it. The other parameters take theirs before MIDI is
    // routed (dsp_patch_manager::CatchUpWithEditor), so a chunk's messages, which come after it gave
    // every parameter its controller, each read their own and no walk over all of them.
    TakeGivenController();
    if (msgId == ks::msgid::ppc)
    {
        const bool patchChange = stream->ReadByte() != 0;
        const int32_t patch = stream->ReadInt32();
        const int32_t voice = polyphonic ? stream->ReadInt32() : 0;
        const ks::ChangeStamp stamp = stream->ReadUInt64();
        const void* value = nullptr;
        int32_t size = 0;
        uint8_t fixed[8] = {};
        if (IsVariableSize())
        {
            // The editor side sends values larger than the least room by hand-over ("ppch"); one
            // that still does not fit is left for the queue to skip, counted, and the stored value
            // stays (never cut).
            const int32_t announced = std::max(stream->ReadInt32(), int32_t(0));
            if (announced > int32_t(scratch_.capacity()))
            {
                ++overflows_;
                return;
            }
            size = announced;
            scratch_.resize(size_t(size));
            stream->Read(scratch_.data(), size);
            value = scratch_.data();
        }
        else
        {
            size = std::min(GetFixedSize(), int32_t(sizeof(fixed)));
            stream->Read(fixed, size);
            value = fixed;
        }
        if (voice < 0 || voice >= int32_t(storage.size())) return;
        // A change made here after it crossed it on its way.
        if (stamp <= storage[voice]->GetStamp(patch)) return;
        storage[voice]->Set(value, size, patch);
        storage[voice]->SetStamp(patch, stamp);
        if (patch == GetEffectivePatch()) UpdateOutputs(patchChange, voice);
    }
    else if (msgId == ks::kMsgValueHandedOver)
    {
        takeValue(*stream);
    }
    else if (msgId == ks::kMsgCopyValue)
    {
        takeCopy(*stream);
    }
    else if (msgId == ks::kMsgStorageHandedOver)
    {
        takeStorage(*stream);
    }
    else if (msgId == ks::kMsgBankHandedOver)
    {
        takeBank(*stream);
    }
    else if (msgId == ks::kMsgRoomHandedOver)
    {
        takeRoom(*stream);
    }
    else if (msgId == ks::msgid::meta)
    {
        ReadMetadata(*stream);
    }
    else if (msgId == ks::fourCharId("CCSX"))
    {
        // Read into the reserved buffer so the audio thread does not allocate; templates longer
        // than it are cut (the output uses at most 64 bytes of a template anyway).
        const int32_t count = stream->ReadInt32();
        sysexText.clear();
        for (int32_t i = 0; i < count; ++i)
        {
            uint8_t unit[2] = {};
            stream->Read(unit, 2);
            if (sysexText.size() < kSysexTextCapacity)
                sysexText.push_back(char16_t(unit[0] | (unit[1] << 8)));
        }
    }
}

PatchStorageBounded* dsp_patch_parameter_base::roomOf(int32_t voice) const
{
    if (voice < 0 || voice >= int32_t(storage.size())) return nullptr;
    return dynamic_cast<PatchStorageBounded*>(storage[size_t(voice)].get());
}

void dsp_patch_parameter_base::takeValue(my_input_stream& stream)
{
    const bool patchChange = stream.ReadByte() != 0;
    const int32_t patch = stream.ReadInt32();
    const int32_t voice = polyphonic ? stream.ReadInt32() : 0;
    const ks::ChangeStamp stamp = stream.ReadUInt64();
    auto* block = static_cast<std::vector<uint8_t>*>(ks::readAddress(stream));
    if (!block) return;
    PatchStorageBounded* s = roomOf(voice);
    // Exchanged, the block holds the old value and its room; otherwise the new value, unused (also when
    // a change made here after it crossed it on its way).
    const bool newer = s && stamp > s->GetStamp(patch);
    const bool taken = newer && s->Exchange(*block, patch);
    if (taken) s->SetStamp(patch, stamp);
    giveBack(ks::HandedOver::kValue, block);
    if (taken && patch == GetEffectivePatch()) UpdateOutputs(patchChange, voice);
}

bool dsp_patch_parameter_base::TakeAsTheEngineGoes(int32_t msgId, my_input_stream& body)
{
    if (msgId != ks::kMsgCopyValue) return false;
    takeCopy(body, false);
    return true;
}

void dsp_patch_parameter_base::takeCopy(my_input_stream& stream, bool sounds)
{
    // The fixed part in one read (each stamp as two words, the low half first).
    uint8_t head[28] = {};
    stream.Read(head, int32_t(sizeof head));
    using ks::detail::wordAt;
    const ks::ChangeStamp copy = ks::detail::doubleWordAt(head);
    const int32_t program = wordAt(head + 8);
    const int32_t first = std::max(wordAt(head + 12), int32_t(0));
    const int32_t last = wordAt(head + 16);
    const ks::ChangeStamp known = ks::detail::doubleWordAt(head + 20);
    // The editor side's value follows; a text or blob larger than the room every patch has comes
    // after, each patch's as a value of the copy (its size here is -1).
    const bool variable = IsVariableSize();
    const int32_t size = variable ? stream.ReadInt32() : GetFixedSize();
    uint8_t fixed[8] = {};
    if (storage.empty() || (!variable && (size < 0 || size > int32_t(sizeof fixed)))) return;
    if (variable && size > int32_t(scratch_.capacity())) return;
    const bool carried = size >= 0;
    const void* value = fixed;
    if (variable && carried)
    {
        scratch_.resize(size_t(size));
        stream.Read(scratch_.data(), size);
        value = scratch_.data();
    }
    else if (!variable)
    {
        stream.Read(fixed, size);
    }
    if (stream.IsOverrun()) return;
    PatchStorageBase& s = *storage[0];
    if (s.GetPatchCount() <= 1) return;
    const int32_t source = PatchOf(program);
    // A change made here that the editor side had not heard of when it made the copy, and that came
    // before the copy: the copy holds it, and the editor side hears so. So does another value under
    // the very stamp the editor side knew: an earlier copy that took what this side held, which the
    // editor side had not heard of yet (it holds its own value under that copy's stamp until then).
    const ks::ChangeStamp held = s.GetStamp(source);
    const bool ours =
        held < copy && (held > known || (held == known && !variable && s.GetSize(source) == size &&
                                         std::memcmp(value, s.GetData(source), size_t(size)) != 0));
    if (!ours && !carried) return;
    // What this side holds, copied out of the way of the fill for a fixed-size value.
    uint8_t heldFixed[8] = {};
    const void* own = s.GetData(source);
    const int32_t ownSize = s.GetSize(source);
    if (ours && !variable)
    {
        if (ownSize != size) return;
        std::memcpy(heldFixed, own, size_t(size));
        own = heldFixed;
    }
    const int32_t end = std::min(last, s.GetPatchCount() - 1);
    if (end < first) return;
    KsAudioMaster* master = manager && manager->container ? manager->container->GetMaster() : nullptr;
    const int32_t current = GetEffectivePatch();
    // No value held is newer than the copy: every program it goes into takes it, in one fill (texts
    // and blobs of the size every patch has room for included).
    const bool whole = s.GetNewestStamp() < copy;
    if (master) master->CountMessageSteps(whole ? 1 : uint64_t(end - first + 1));
    // The patches that took what this side held are marked for the editor side, which hears of
    // them all in one report.
    int32_t reported = -1;
    const auto report = [&](int32_t patch)
    {
        if (ownerModuleHandle >= 0) s.SetDirty(patch, true);
        reported = patch;
    };
    // The type alone is tested (no storage derives from the fixed-size one): this runs for every
    // parameter of a copy.
    auto* plain =
        typeid(s) == typeid(PatchStorageFixedSize) ? static_cast<PatchStorageFixedSize*>(&s) : nullptr;
    if (whole && plain && plain->Fill(ours ? own : value, size, first, end))
    {
        s.SetStamps(first, end, copy);
        if (ours)
            for (int32_t patch = first; patch <= end; ++patch)
                report(patch);
    }
    else
    {
        PatchStorageBounded* room = variable ? roomOf(0) : nullptr;
        for (int32_t patch = first; patch <= end; ++patch)
        {
            // A change made after the copy stays. A text or blob that does not fit the room this side
            // has for it takes the editor side's value (with the copy, or sent after it).
            if (s.GetStamp(patch) >= copy) continue;
            const bool fits = !variable || (room && room->GetCapacity(patch) >= ownSize);
            if (ours && (patch == source || fits))
            {
                if (patch != source) s.Set(own, ownSize, patch);
                report(patch);
            }
            else if (carried && (!variable || (room && room->GetCapacity(patch) >= size)))
            {
                s.Set(value, size, patch);
            }
            else
            {
                continue;
            }
            s.SetStamp(patch, copy);
        }
    }
    if (reported >= 0)
    {
        // The editor's side holds its own value under the copy's stamp until it hears.
        noteMadeHere(copy);
        QueueGuiUpdate(false, 0, reported);
    }
    if (sounds && current >= first && current <= end && s.GetStamp(current) == copy) UpdateOutputs(false, 0);
}

void dsp_patch_parameter_base::takeStorage(my_input_stream& stream)
{
    auto* set = static_cast<ks::DspStorageSet*>(ks::readAddress(stream));
    if (!set) return;
    if (set->size() != storage.size())
    {
        giveBack(ks::HandedOver::kStorageSet, set);
        return;
    }
    // Voice 0's value before and after: the modules hear of it only when it changed.
    int32_t before = 0;
    const void* old = GetValueRaw(0, before);
    storage.swap(*set);
    int32_t after = 0;
    const void* now = GetValueRaw(0, after);
    const bool changed =
        before != after || (after > 0 && (!old || !now || std::memcmp(old, now, size_t(after)) != 0));
    giveBack(ks::HandedOver::kStorageSet, set); // the old storage, still holding the bytes compared above
    if (changed && !polyphonic) UpdateOutputs(false, 0);
}

void dsp_patch_parameter_base::takeBank(my_input_stream& stream)
{
    // The body's fixed part in one read: the oldest stamp, then the holder's address (each as two
    // words, the low half first).
    uint8_t fixed[16];
    if (stream.Read(fixed, int32_t(sizeof fixed)) < int32_t(sizeof fixed)) return;
    const ks::ChangeStamp oldest = ks::detail::doubleWordAt(fixed);
    auto* held = reinterpret_cast<ks::HeldStorage*>(uintptr_t(ks::detail::doubleWordAt(fixed + 8)));
    if (!held || !held->storage || storage.empty()) return;
    PatchStorageBase& mine = *storage[0];
    PatchStorageBase& bank = *held->storage;
    bool currentTaken = false;
    // The same kind of storage, and for fixed-size values the same size (every patch's).
    const bool alike = typeid(bank) == typeid(mine) &&
                       (typeid(mine) != typeid(PatchStorageFixedSize) || bank.GetSize(0) == mine.GetSize(0));
    if (alike && bank.GetPatchCount() == mine.GetPatchCount() && mine.GetNewestStamp() < oldest)
    {
        // Every value of the bank is newer than every value held: the storage itself is taken (the
        // values not yet reported stay to be reported, now the bank's, as a value taken one by one).
        bank.TakeDirtyBits(mine);
        storage[0].swap(held->storage);
        currentTaken = true;
    }
    else
    {
        // A value of this side newer than the bank's stays: a change made here after it crossed it
        // on its way. The bank's newer values are taken patch by patch.
        const int32_t patches = std::min(bank.GetPatchCount(), mine.GetPatchCount());
        const int32_t current = effectivePatchOf(*this);
        for (int32_t patch = 0; patch < patches; ++patch)
        {
            if (bank.GetStamp(patch) <= mine.GetStamp(patch)) continue;
            if (mine.ExchangePatch(bank, patch) && patch == current) currentTaken = true;
        }
        if (KsAudioMaster* m = manager && manager->container ? manager->container->GetMaster() : nullptr)
            m->CountMessageSteps(uint64_t(patches));
    }
    // As a value read from a chunk for the program that plays.
    if (currentTaken) UpdateOutputs(true, 0);
}

namespace
{
// Every line of an object (a noted address may have gone stale, or be null: ks::prefetchSpan).
template <class T> [[gnu::always_inline]] inline void fetchObject(const T* object)
{
    ks::prefetchSpan<sizeof(T)>(object);
}

// A twin's storage, of either kind.
[[gnu::always_inline]] inline void fetchStorage(const PatchStorageBase* storage)
{
    ks::prefetchSpan<std::max(sizeof(PatchStorageFixedSize), sizeof(PatchStorageBounded))>(storage);
}
} // namespace

void dsp_patch_parameter_base::PrefetchQueueMessage(int32_t msgId, const uint8_t* body, int32_t length,
                                                    int stage) const
{
    const bool bank = msgId == ks::kMsgBankHandedOver && length >= 16;
    if (!bank && msgId != ks::kMsgCopyValue) return;
    // A bank's holder (its address as takeBank reads it: two words, low half first), then the
    // storage it holds, then the value in it that will sound. A copy writes every program's value
    // and stamp.
    const auto* held =
        reinterpret_cast<const ks::HeldStorage*>(bank ? uintptr_t(ks::detail::doubleWordAt(body + 8)) : 0);
    switch (stage)
    {
    case 2:
        fetchTwin();
        if (held) __builtin_prefetch(held);
        break;
    case 1:
        fetchSentThrough();
        if (held) fetchStorage(held->storage.get());
        break;
    default:
        if (held && held->storage)
            __builtin_prefetch(held->storage->GetData(effectivePatchOf(*this)));
        else if (!bank && !storage.empty())
            storage.front()->PrefetchForWriting();
        break;
    }
}

void dsp_patch_parameter_base::PrefetchOutputs(int stage, bool ownValue) const
{
    static_assert(dsp_msg_target::kPrefetchStages == 3);
    if (stage == 2)
        fetchTwin();
    else if (stage == 1)
        fetchSentThrough();
    else if (ownValue && !storage.empty())
        __builtin_prefetch(storage.front()->GetData(effectivePatchOf(*this)));
}

// Kept calls: GCC 12 takes a function of prefetches alone for one without effects, and drops the
// calls of it (and its copies inlined).
[[gnu::noipa]] void dsp_patch_parameter_base::fetchTwin() const
{
    // Every line, a typed twin's few bytes of its own included (those asked for before cost little).
    ks::prefetchSpan<sizeof(*this) + 16>(this);
}

[[gnu::noipa]] void dsp_patch_parameter_base::fetchSentThrough() const
{
    // What the last send read, all at once: the way is the same at every send.
    __builtin_prefetch(sentThrough_[0]);
    __builtin_prefetch(sentThrough_[1]);
    fetchStorage(static_cast<const PatchStorageBase*>(sentThrough_[2]));
    fetchObject(static_cast<const UPlug*>(sentThrough_[3]));
    __builtin_prefetch(sentThrough_[4]);
    __builtin_prefetch(sentThrough_[5]);
    fetchObject(static_cast<const UPlug*>(sentThrough_[6]));
    ks::prefetchSpan<256>(sentThrough_[7]);
    // Read first of all when the message comes (the controller given last), written by another core.
    __builtin_prefetch(given);
}

void dsp_patch_parameter_base::StoreFromOutput(const void* data, int32_t size, int32_t voice)
{
    const int32_t patch = GetEffectivePatch();
    PatchStorageBounded* room = roomOf(voice);
    if (!room || size <= room->GetCapacity(patch))
    {
        SetValueRaw(data, size, voice);
        return;
    }
    if (!guiQueue || ownerModuleHandle < 0)
    {
        ++overflows_;
        return;
    }
    my_msg_que_output_stream out(guiQueue, handle, ks::kMsgRoomWanted);
    out.WriteInt32(12);
    out.WriteInt32(voice);
    out.WriteInt32(patch);
    out.WriteInt32(size);
    out.Send();
}

void dsp_patch_parameter_base::takeRoom(my_input_stream& stream)
{
    const int32_t voice = stream.ReadInt32();
    const int32_t patch = stream.ReadInt32();
    auto* block = static_cast<std::vector<uint8_t>*>(ks::readAddress(stream));
    if (!block) return;
    PatchStorageBounded* room = roomOf(voice);
    if (room && patch >= 0 && patch < room->GetPatchCount() &&
        block->capacity() >= size_t(room->GetSize(patch)))
    {
        // The stored value moves into the larger room (its capacity was made for more: no allocation).
        const auto* old = static_cast<const uint8_t*>(room->GetData(patch));
        block->assign(old, old + room->GetSize(patch));
        room->Exchange(*block, patch);
    }
    giveBack(ks::HandedOver::kValue, block);
    if (IsDrivenByOutputPin()) OnPinValueChanged(voice, modulePlug);
}

void dsp_patch_parameter_base::giveBack(ks::HandedOver kind, void* block)
{
    if (guiQueue && ownerModuleHandle >= 0)
    {
        my_msg_que_output_stream out(guiQueue, handle, ks::kMsgGivenBack);
        out.WriteInt32(12);
        out.WriteInt32(int32_t(kind));
        ks::writeAddress(out, block);
        out.Send();
        return;
    }
    // No editor side to free it: kept until the twin goes (on the GUI thread), in reserved room.
    // Past that room it is left unfreed and counted: freeing here would be on the audio thread.
    if (retained_.size() < retained_.capacity())
        retained_.push_back({kind, block});
    else
        ++overflows_;
}

float ks::RangedFloat::ToNormalized(float v) const
{
    if (maximum == minimum) return 0.0f;
    return std::clamp((v - minimum) / (maximum - minimum), 0.0f, 1.0f);
}

float ks::RangedInt::ToNormalized(int32_t v) const
{
    if (maximum == minimum) return 0.0f;
    return std::clamp(float(v - minimum) / float(maximum - minimum), 0.0f, 1.0f);
}

float ks::RangedFloat::FromText(const CString& text) const
{
    const std::string s = asciiOf(text);
    float v = 0.0f;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

int32_t ks::RangedInt::FromText(const CString& text) const
{
    const std::string s = asciiOf(text);
    int32_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

bool ks::BoolValue::FromText(const CString& text) const
{
    const std::string s = asciiOf(text);
    int32_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v != 0;
}

void dsp_patch_parameter_base::ConnectPlugs(const std::vector<UPlug*>& modulePlugs)
{
    registerWithEngine();
    int32_t fixedPlug = -1;
    switch (uint32_t(wiringCode) & 0xFF000000u)
    {
    case 0x14000000u:
        fixedPlug = 4;
        break;
    case 0x19000000u:
        fixedPlug = 2;
        break;
    case 0x1B000000u:
        fixedPlug = 3;
        break;
    default:
        break;
    }
    for (UPlug* m : modulePlugs)
    {
        ug_container* container = m && m->UG() ? m->UG()->GetContainer() : nullptr;
        ug_base* setter = container ? container->GetPatchParameterSetter() : nullptr;
        if (!setter) continue;
        UPlug* out = nullptr;
        if (fixedPlug >= 0)
        {
            if (fixedPlug >= setter->GetPlugCount()) continue;
            out = setter->GetPlug(fixedPlug);
            if (std::find(plugs.begin(), plugs.end(), out) == plugs.end()) plugs.push_back(out);
        }
        else
        {
            out = new UPlug(setter, DR_OUT, m->datatype);
            out->CreateStorage();
            setter->AddPlug(out);
            plugs.push_back(out);
        }
        setter->ConnectPlugs(out, m);
        out->flags |= PF_VALUE_CHANGED;
    }
}

void dsp_patch_parameter_base::AttachToModulePin(int32_t pinIndex)
{
    registerWithEngine();
    KsAudioMaster* m = manager && manager->container ? manager->container->GetMaster() : nullptr;
    ug_base* module = m ? m->FindUgByHandle(ownerModuleHandle) : nullptr;
    if (!module || pinIndex < 0 || pinIndex >= module->GetPlugCount()) return;
    modulePlug = module->GetPlug(pinIndex);
    if (modulePlug->connectors.empty() && !modulePlug->IsOutput())
    {
        // A parameter input takes no hidden source from the document's pin value: the setter
        // feeds it, as it feeds the pins of modules built from their descriptions.
        UPlug* pin = modulePlug;
        ConnectPlugs({pin});
        modulePlug = pin;
        return;
    }
    if (!modulePlug->connectors.empty())
    {
        UPlug* source = modulePlug->connectors.front()->from;
        if (source && std::find(plugs.begin(), plugs.end(), source) == plugs.end()) plugs.push_back(source);
    }
    if (!modulePlug->IsOutput()) return;
    // The module computes the value and the parameter follows it: the watcher of the module's own
    // container (it sits in the same voices as the module) hands every change to OnPinValueChanged.
    ug_container* c = module->container ? module->container : manager->container;
    if (auto* watcher = dynamic_cast<ug_patch_param_watcher*>(c->GetPatchParameterWatcher()))
        watcher->WatchOutputPlug(this);
}

// ---- Typed conversions ------------------------------------------------------------------------------

namespace
{
template <class T> T pinValue(const UPlug* plug)
{
    T v{};
    if (plug && plug->storage) std::memcpy(&v, plug->storage, sizeof(T));
    return v;
}

// A decimal integer at the start of `text` (spaces and a sign allowed); no allocation.
int32_t parseIntView(std::u16string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    int64_t v = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    {
        v = v * 10 + (text[i] - u'0');
        if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;
    }
    v = negative ? -v : v;
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The enumeration list read in place, as the editor's list reader reads it: an item list "a,b=5,c"
// (values from -1 up by one per item, "text=number" sets it, "=" in the first place is text, a final
// comma starts no item) or a range "range lo,hi".
struct EnumView
{
    explicit EnumView(std::u16string_view l) : list(l)
    {
        isRange = list.substr(0, 5) == u"range";
        if (!isRange) return;
        low = parseIntView(list.substr(5));
        const size_t comma = list.find(u',');
        high = comma == std::u16string_view::npos ? low : parseIntView(list.substr(comma + 1));
    }
    int64_t Count() const
    {
        if (isRange) return low <= high ? int64_t(high) - low + 1 : 0;
        int64_t n = 0;
        Walk(
            [&n](int64_t, int32_t)
            {
                ++n;
                return false;
            });
        return n;
    }
    // Calls f(index, value) per item until it answers true; returns whether one did.
    template <class F> bool Walk(F f) const
    {
        size_t pos = 0;
        int32_t value = -1;
        int64_t index = 0;
        while (pos < list.size())
        {
            value = int32_t(uint32_t(value) + 1u);
            const size_t comma = list.find(u',', pos);
            const size_t end = comma == std::u16string_view::npos ? list.size() : comma;
            const std::u16string_view item = list.substr(pos, end - pos);
            pos = comma == std::u16string_view::npos ? list.size() : comma + 1;
            const size_t equals = item.find(u'=');
            if (equals != std::u16string_view::npos && equals > 0)
                value = parseIntView(item.substr(equals + 1));
            if (f(index++, value)) return true;
        }
        return false;
    }
    std::u16string_view list;
    bool isRange = false;
    int32_t low = 0, high = 0;
};

} // namespace

float ks::RangedFloat::FromPin(const UPlug* plug) const
{
    return pinValue<float>(plug);
}
int32_t ks::RangedInt::FromPin(const UPlug* plug) const
{
    return pinValue<int32_t>(plug);
}
bool ks::BoolValue::FromPin(const UPlug* plug) const
{
    return pinValue<uint8_t>(plug) != 0;
}
int32_t ks::EnumValue::FromPin(const UPlug* plug) const
{
    return pinValue<int16_t>(plug);
}

bool ks::EnumValue::FromNormalized(float x, int32_t& v) const
{
    const EnumView view(list);
    const int64_t count = view.Count();
    if (count == 0) return false;
    const double scaled = double(count) * double(x);
    int64_t index = 0;
    if (scaled >= double(count))
        index = count - 1;
    else if (scaled > 0.0)
        index = int64_t(scaled);
    if (view.isRange)
    {
        v = int32_t(int64_t(view.low) + index);
        return true;
    }
    view.Walk([&](int64_t i, int32_t value) { return i == index ? (v = value, true) : false; });
    return true;
}

float ks::EnumValue::ToNormalized(int32_t v) const
{
    const EnumView view(list);
    const int64_t count = view.Count();
    if (count < 2) return 0.0f;
    int64_t index = -1;
    if (view.isRange)
        index = (v >= view.low && v <= view.high) ? int64_t(v) - view.low : -1;
    else
        view.Walk([&](int64_t i, int32_t value) { return value == v ? (index = i, true) : false; });
    return index < 0 ? 0.0f : float(double(index) / double(count - 1));
}

int32_t ks::EnumValue::FromText(const CString& text) const
{
    return parseIntView(text.view());
}

void ks::EnumValue::SetList(std::u16string_view text)
{
    if (text.size() > kListCapacity)
    {
        ++overflows;
        // Cut at the last whole item that fits.
        const size_t comma = text.substr(0, kListCapacity).rfind(u',');
        text = text.substr(0, comma == std::u16string_view::npos ? 0 : comma);
    }
    list.assign(text.begin(), text.end());
}

void ks::EnumValue::ReadMetadata(my_input_stream& stream)
{
    const int32_t count = stream.ReadInt32();
    list.clear();
    bool cut = false;
    for (int32_t i = 0; i < count; ++i)
    {
        uint8_t unit[2] = {};
        if (stream.Read(unit, 2) < 2) break;
        if (list.size() < kListCapacity)
            list.push_back(char16_t(unit[0] | (unit[1] << 8)));
        else
            cut = true;
    }
    if (cut)
    {
        ++overflows;
        const size_t comma = list.rfind(u',');
        list.resize(comma == std::u16string::npos ? 0 : comma);
    }
}

template <bool IsText>
void dsp_patch_parameter_variable<IsText>::InitialiseAllPatchesFromText(const CString& text)
{
    // A blob's default is not parsed: every patch starts empty.
    if constexpr (IsText)
    {
        for (int32_t v = 0; v < int32_t(storage.size()); ++v)
        {
            for (int32_t patch = 0; patch < storage[size_t(v)]->GetPatchCount(); ++patch)
                StorePatchValue(text.c_str(), text.GetLength() * 2, patch, v);
        }
    }
}

template <bool IsText> void dsp_patch_parameter_variable<IsText>::ReadMetadata(my_input_stream& stream)
{
    if constexpr (IsText)
    {
        const int32_t count = stream.ReadInt32();
        fileExtension.clear();
        for (int32_t i = 0; i < count; ++i)
        {
            uint8_t unit[2] = {};
            if (stream.Read(unit, 2) < 2) break;
            if (fileExtension.size() < kExtensionCapacity)
                fileExtension.push_back(char16_t(unit[0] | (unit[1] << 8)));
            else
                ++overflows_;
        }
    }
}

template <bool IsText> void dsp_patch_parameter_variable<IsText>::SetFromPin(int32_t voice, UPlug* plug)
{
    if (!plug || !plug->storage) return;
    if constexpr (IsText)
    {
        const CString& text = *static_cast<const CString*>(plug->storage);
        StoreFromOutput(text.c_str(), text.GetLength() * 2, voice);
    }
    else
    {
        const PlugBlob& bytes = *static_cast<const PlugBlob*>(plug->storage);
        StoreFromOutput(bytes.data(), int32_t(bytes.size()), voice);
    }
}

template class dsp_patch_parameter_variable<true>;
template class dsp_patch_parameter_variable<false>;
