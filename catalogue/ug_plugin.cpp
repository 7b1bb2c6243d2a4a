/*
 * Joins modules that speak a C-style descriptor and dispatcher interface to the engine's graph:
 * engine calls go out through Dispatch, and the module's own calls come back through HostCallback
 * into HostCall. ListInterface numbers the DSP plugs, and the text copies and file types are filed
 * under those numbers. RunBlock drains the event queue up to the block's end, stores pin values in
 * the plugs and has the module process audio, moving sampleClock forward. Closing sets
 * moduleClosed_, which every dispatcher, process and event call checks first.
 */
#include "catalogue/ug_plugin.h"

#include "catalogue/Module_Info_Plugin.h"
#include "catalogue/ug_plugin3.h"
#include "engine/EngineHost.h"
#include "engine/Helpers.h"
#include "engine/KsAudioMaster.h"
#include "engine/MessageIds.h"
#include "engine/MessageStream.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace legacy = gmpi::legacy;

namespace
{
constexpr intptr_t kHostVersionNumber = 113500;

// The host "main" is making on this thread: its descriptor does not name it yet.
thread_local ug_plugin* hostUnderConstruction = nullptr;

// An 8-bit text into a module's buffer of `size` bytes: at most size - 1 bytes and a terminator,
// cut before a UTF-8 sequence that does not fit; nothing for a size of 0 or less.
void copyToBuffer(const std::string& text, char* buffer, intptr_t size)
{
    if (!buffer || size <= 0) return;
    // The early return above matters here: a size of 0 would turn size - 1 into a huge size_t.
    // With a size of 4, up to 3 bytes are kept and the terminator lands at index 3 at the latest.
    const std::string_view kept = ks::cutUtf8(text, size_t(size - 1));
    std::memcpy(buffer, kept.data(), kept.size());
    buffer[kept.size()] = 0;
}

// Bytes of a short MIDI message by its status.
int32_t shortMessageLength(uint8_t status)
{
    // Program change and channel pressure carry one data byte, so 0xC5 gives 2. A note-on, 0x90,
    // falls through to 3, and a clock byte, 0xF8, gives 1.
    if (status >= 0xC0 && status <= 0xDF) return 2;
    if (status >= 0xF0) return 1;
    return 3;
}

// Null when `m` is null or is not a ug_plugin, so the prototype and clone lookups can pass their
// pointers straight in.
void* descriptorOf(ug_base* m)
{
    auto* host = dynamic_cast<ug_plugin*>(m);
    return host ? host->Descriptor() : nullptr;
}
} // namespace

ug_plugin::ug_plugin(Module_Info_Plugin* description) : description_(description) {}

ug_plugin::~ug_plugin()
{
    // Does nothing if Close already ran, since moduleClosed_ is set by then.
    CloseModule();
}

// Has to be set back to null once "main" returns: HostCallback prefers this pointer to the
// descriptor, so a leftover would draw the calls of every "main" module on this thread to one
// host.
void ug_plugin::SetHostUnderConstruction(ug_plugin* host)
{
    hostUnderConstruction = host;
}

void ug_plugin::SetMainDescriptor(legacy::MainDescriptor* descriptor)
{
    // From here on HostCallback can find this host from the descriptor alone. The descriptor must
    // not be null.
    descriptor->hostObject = this;
    descriptor_ = descriptor;
    dispatcher_ = descriptor->dispatcher;
    process_ = descriptor->process;
}

intptr_t ug_plugin::HostCallback(void* descriptor, int32_t opcode, intptr_t index, intptr_t value,
                                 void* pointer, float opt)
{
    // While "main" runs, its descriptor does not name the host yet.
    ug_plugin* host = hostUnderConstruction;
    if (!host && descriptor)
        host = static_cast<ug_plugin*>(static_cast<legacy::MainDescriptor*>(descriptor)->hostObject);
    return host ? host->HostCall(opcode, index, value, pointer, opt) : 0;
}

intptr_t ug_plugin2::HostCallback(void* descriptor, int32_t opcode, intptr_t index, intptr_t value,
                                  void* pointer, float opt)
{
    // Unlike the "main" callback, this one has no fallback to the host under construction: without
    // a descriptor that names a host the answer is 0. HostCall is virtual, so a ug_plugin2 still
    // sees its own opcodes first.
    auto* host = descriptor
                     ? static_cast<ug_plugin*>(static_cast<legacy::DspDescriptor*>(descriptor)->hostObject)
                     : nullptr;
    return host ? host->HostCall(opcode, index, value, pointer, opt) : 0;
}

intptr_t ug_plugin::Dispatch(int32_t opcode, intptr_t index, intptr_t value, void* pointer, float opt)
{
    // Callers lean on the 0: ListInterface reads it as "no more pins" and CanSleep as "stay
    // awake".
    if (!dispatcher_ || moduleClosed_) return 0;
    return dispatcher_(descriptor_, opcode, index, value, pointer, opt);
}

void ug_plugin::CloseModule()
{
    if (!dispatcher_ || moduleClosed_) return;
    // The call must come before the flag is set, because Dispatch refuses everything once
    // moduleClosed_ is true and the module would never hear of its closing.
    Dispatch(legacy::kOpClose);
    moduleClosed_ = true;
}

ug_base* ug_plugin::Create()
{
    return new ug_plugin;
}

// Asks the description for the new object, as one from Create has neither description nor
// dispatcher. Returns null when there is no description or it makes nothing, and then no clone is
// registered.
ug_base* ug_plugin::Clone()
{
    if (!description_) return nullptr;
    ug_base* clone = description_->CreateDspObject();
    if (!clone) return nullptr;
    AddClone(clone);
    return clone;
}

// Takes the index at full width because HostCall passes on what the module sent: -1 or
// plugs.size() gives null instead of reading outside the vector.
UPlug* ug_plugin::PlugAt(intptr_t index) const
{
    return index >= 0 && index < intptr_t(plugs.size()) ? plugs[size_t(index)] : nullptr;
}

ug_plugin::StringConversion* ug_plugin::FindConversion(int32_t plugIndex)
{
    for (StringConversion& c : conversions_)
        if (c.plugIndex == plugIndex) return &c;
    return nullptr;
}

// Finds or adds the entry, so listing the pins twice updates the same entry and makes no
// duplicate.
ug_plugin::StringConversion& ug_plugin::Conversion(int32_t plugIndex)
{
    if (StringConversion* c = FindConversion(plugIndex)) return *c;
    conversions_.push_back({});
    conversions_.back().plugIndex = plugIndex;
    return conversions_.back();
}

void ug_plugin::ListInterface(InterfaceObjectArray& list)
{
    if (!dispatcher_) return;
    int32_t dspIndex = 0;
    int32_t guiParameter = 0;
    int32_t dspParameter = 0;
    fileExtensions_.clear();
    for (int32_t i = 0; i < kMaxPins; ++i)
    {
        // Cleared for each pin, so a field the module leaves unset reads as 0 or null; the texts
        // are checked for null below for that reason. The first answer of 0 ends the list, so pin
        // numbers cannot have gaps.
        legacy::PinProperties pin{};
        if (Dispatch(legacy::kOpGetPin, i, 0, &pin) == 0) break;

        uint32_t pinFlags = uint32_t(pin.flags);
        int32_t direction = pin.direction;
        const bool guiPin = pinFlags & PinFlags::GuiPin;
        // The GUI side sees a GUI pin from the other end.
        if (guiPin)
        {
            // For a GUI pin, 1 becomes 0 and 0 becomes 1. Another value, such as 3, also becomes 1
            // but gains NoAutomation; on the DSP side 3 becomes 0 with the same flag.
            if (direction == 1)
                direction = 0;
            else
            {
                if (direction != 0) pinFlags |= PinFlags::NoAutomation;
                direction = 1;
            }
        }
        else if (direction == 3)
        {
            direction = 0;
            pinFlags |= PinFlags::NoAutomation;
        }

        void* variable = pin.variable;
        void* dataPointer = nullptr;
        if (pin.datatype == DT_FSAMPLE)
        {
            dataPointer = pin.variable;
            if (!(pinFlags & PinFlags::LinearInput)) pinFlags |= PinFlags::InputMark;
        }
        // MIDI pins reach the module through events and host calls, never through a variable.
        if (pin.datatype == DT_MIDI) variable = nullptr;

        // As the plugs are made from this list: a pin without a DSP part makes no plug.
        const bool dspSide = ((pinFlags & PinFlags::DualGuiDsp) || !guiPin) &&
                             !(pinFlags & (PinFlags::NoDspPin | PinFlags::AutoDuplicate));
        if (dspSide)
        {
            // Counts only pins that make a plug, so it can fall behind `i`: if pin 0 is GUI only,
            // pin 1 gets plug index 0. Text conversions and file types must use this number, since
            // PlugAt and the module's host calls do.
            const int32_t plugIndex = dspIndex++;
            if (pin.datatype == DT_TEXT)
            {
                // The module's variable is a `const char**` while the plug stores a CString, so
                // the two cannot share storage. The variable is kept in the conversion entry and
                // the plug is given none.
                Conversion(plugIndex).variable = static_cast<const char**>(pin.variable);
                variable = nullptr;
            }
            // Grows for each DSP plug, file name or not, so that the vector can be indexed by plug
            // number; other pins keep an empty entry.
            fileExtensions_.resize(size_t(dspIndex));
            if (pinFlags & PinFlags::Filename)
                fileExtensions_.back() = CString::FromUtf8(pin.metadata ? pin.metadata : "");
        }

        auto* description = new InterfaceObject(
            variable, typeid(void), CString::FromUtf8(pin.name ? pin.name : ""), direction, pin.datatype,
            CString::FromUtf8(pin.defaultValue ? pin.defaultValue : ""),
            CString::FromUtf8(pin.metadata ? pin.metadata : ""), pinFlags, CString(), dataPointer);
        if (description->IsParameterPin())
        {
            // Only a pin of field 0 moves the count on, so a pin of another field shares its
            // number with the next value pin: GUI parameter pins with fields 2, 0, 0 get the ids
            // 0, 0, 1.
            const bool value = description->GetParameterField() == 0;
            if (guiPin)
            {
                description->SetParameterId(guiParameter);
                if (value)
                {
                    ++guiParameter;
                    // A dual pin takes its id from the GUI count but uses up a DSP number too, so
                    // later DSP-only parameters are numbered past it.
                    if (pinFlags & PinFlags::DualGuiDsp) ++dspParameter;
                }
            }
            else
            {
                description->SetParameterId(dspParameter);
                if (value) ++dspParameter;
            }
        }
        list.push_back(description);
    }
}

void ug_plugin::CreateAudioBuffers()
{
    ug_base::CreateAudioBuffers();
    for (int32_t i = GetPlugCount() - 1; i >= 0; --i)
    {
        if (plugs[size_t(i)]->datatype != DT_TEXT) continue;
        StringConversion& c = Conversion(i);
        if (!c.variable) c.variable = &c.own;
        // Gives the variable a readable string from now on: the copy of the value, or an empty
        // string when the plug has no storage.
        RenewText(i);
    }
}

void ug_plugin::RenewText(int32_t plugIndex)
{
    StringConversion* c = FindConversion(plugIndex);
    UPlug* plug = PlugAt(plugIndex);
    if (!c || !plug) return;
    const auto* value = static_cast<const CString*>(plug->storage);
    c->text = value ? value->ToUtf8() : std::string();
    // Must be written after each change, not just once: assigning a new text may move the
    // characters, and the old pointer would then be stale. For the same reason the module has to
    // read its variable afresh.
    if (c->variable) *c->variable = c->text.c_str();
}

void ug_plugin::SetText(int32_t plugIndex, const CString& text)
{
    UPlug* plug = PlugAt(plugIndex);
    // The type check guards the cast below, as only text plugs store a CString. The new value is
    // not sent to connected plugs; kHostSendText does that as a separate step.
    if (!plug || plug->datatype != DT_TEXT || !plug->storage) return;
    *static_cast<CString*>(plug->storage) = text;
    RenewText(plugIndex);
}

int ug_plugin::Open()
{
    ug_base::Open();
    // Allocated here so that OnMessage need not allocate on the audio thread. Until then the
    // buffer is empty and any body longer than 0 bytes is dropped.
    guiMessage_.assign(size_t(kGuiMessageCapacity), 0);
    vendor_ = master && master->Host() ? master->Host()->vendorName() : CString();
    // Rate and block size go out before kOpStart, so the module knows both when it starts. Without
    // a master the rate is 0.
    Dispatch(legacy::kOpSampleRate, 0, 0, nullptr, master ? master->SampleRate() : 0.0f);
    Dispatch(legacy::kOpBlockSize, 0, SubBlockSize());
    for (int32_t i = GetPlugCount() - 1; i >= 0; --i)
    {
        UPlug* p = plugs[size_t(i)];
        // Each remaining output announces its starting condition: audio plugs as static, others by
        // sending their present value. MIDI outputs have no value to send.
        if (!p->IsOutput() || p->datatype == DT_MIDI) continue;
        if (p->datatype == DT_FSAMPLE)
            p->SetState(sampleClock, ST_STATIC);
        else
            SendPinValue(sampleClock, p);
    }
    Dispatch(legacy::kOpStart, 0, 1);
    return 0;
}

int ug_plugin::Close()
{
    // The module's variables point into the copies that clear() destroys, so they are nulled
    // first, while the module is still open.
    for (StringConversion& c : conversions_)
        if (c.variable) *c.variable = nullptr;
    conversions_.clear();
    CloseModule();
    return ug_base::Close();
}

void ug_plugin::Resume()
{
    ug_base::Resume();
    Dispatch(legacy::kOpResume, 0);
}

void ug_plugin::Wake()
{
    ug_base::Wake();
    // The index tells the two cases apart: 0 from Resume, 1 from here.
    if (!takenOut) Dispatch(legacy::kOpResume, 1);
}

bool ug_plugin::CanSleep()
{
    // Only an answer of exactly 1 allows sleep; other values keep the module running.
    return Dispatch(legacy::kOpCanSleep) == 1;
}

void ug_plugin::OnProgramChange(ks::SampleTime time, int32_t program)
{
    DropDuplicateEventsOfType(UET_PROG_CHANGE);
    // The program number travels in parm3, which both RunBlock versions hand on unchanged.
    AddEvent(MakeEvent(time, UET_PROG_CHANGE, 0, 0, program));
}

void ug_plugin::OnMessage(int32_t msgId, my_input_stream* stream)
{
    ug_base::OnMessage(msgId, stream);
    if (msgId != ks::msgid::sdk) return;
    const int32_t id = stream->ReadInt32();
    const int32_t size = stream->ReadInt32();
    // A negative count is not used as a limit; the check on Read below then catches a short body.
    // With 40 bytes left, a stated size of 100 is counted as dropped.
    const int32_t left = stream->BytesLeft();
    // A size the body does not hold is dropped (the queue skips what is left unread).
    if (size < 0 || size_t(size) > guiMessage_.size() || (left >= 0 && size > left))
    {
        ++droppedGuiMessages_;
        return;
    }
    // A partly filled buffer must not go on to the module, since its tail would still hold bytes
    // of an earlier message.
    if (size > 0 && stream->Read(guiMessage_.data(), size) < size)
    {
        ++droppedGuiMessages_;
        return;
    }
    // The size goes in the index and the message id in the value. The next message overwrites the
    // buffer, so the module may use the pointer only during this call.
    Dispatch(legacy::kOpGuiMessage, size, id, guiMessage_.data());
}

KestruneEvent* ug_plugin::TakeFirstEvent()
{
    // The queue must not be empty: the event is used without a null check. Events handled by the
    // engine here are still returned and reach the module as well.
    KestruneEvent* e = eventsHead_;
    UnlinkEvent(e);
    // The engine's own kinds keep their meaning (voices suspend and deactivate through them).
    if (e->eventType == UET_SUSPEND || e->eventType == UET_UI_NOTIFY || e->eventType == UET_DEACTIVATE_VOICE)
        ug_base::HandleEvent(e);
    return e;
}

void ug_plugin::ApplyValue(KestruneEvent* e)
{
    // Other value events, such as the start of streaming, store nothing and only change the plug's
    // state in RunBlock. The applied flag keeps a value from being stored twice.
    if (e->eventType != UET_EVENT_SETPIN || e->applied) return;
    ApplyPinEvent(e);
    if (UPlug* p = PlugAt(e->parm1); p && p->datatype == DT_TEXT) RenewText(e->parm1);
}

void ug_plugin::RunBlock(int bufferOffset, int sampleFrames)
{
    // The end is exclusive: with the clock at 1000 and 64 frames, an event at 1063 is delivered
    // now and one at 1064 waits for the next block.
    const ks::SampleTime end = sampleClock + sampleFrames;
    while (eventsHead_ && eventsHead_->timeStamp < end)
    {
        KestruneEvent* e = TakeFirstEvent();
        legacy::EventRecord r{int32_t(e->timeStamp), e->eventType, e->parm1, e->parm2, e->parm3, 0};
        if (ks::isValueEvent(e->eventType))
        {
            // The event names only the pin: the value is in the module's variable by then.
            ApplyValue(e);
            r.parm3 = e->parm1;
            if (UPlug* p = PlugAt(e->parm1))
                p->state = e->eventType == UET_EVENT_STREAMING_START ? ST_RUN : ST_STATIC;
        }
        Dispatch(legacy::kOpEvent, 0, 0, &r);
        ks::deleteEvent(e);
    }
    if (process_ && !moduleClosed_) process_(descriptor_, bufferOffset, sampleFrames);
    // Moved only after processing, so throughout the block kHostTime answers with the block's
    // start and outputs may be set for any time from there on.
    sampleClock = end;
}

intptr_t ug_plugin::HostCall(int32_t opcode, intptr_t index, intptr_t value, void* pointer, float opt)
{
    switch (opcode)
    {
    case legacy::kHostSetPinOutput:
    {
        UPlug* p = PlugAt(index);
        // The pointer argument carries a sample time as an integer here, not an address. Times
        // before sampleClock are refused below.
        const auto time = ks::SampleTime(reinterpret_cast<intptr_t>(pointer));
        if (!p || !p->IsOutput() || time < sampleClock) return 0;
        if (p->datatype == DT_FSAMPLE)
            p->SetState(time, value == ST_RUN ? ST_RUN : ST_STATIC);
        else
            SendPinValue(time, p);
        return 0;
    }
    case legacy::kHostHasSource:
    {
        UPlug* p = PlugAt(index);
        return p && p->HasRealSource() ? 1 : 0;
    }
    case legacy::kHostSetText:
        if (value) SetText(int32_t(index), CString(reinterpret_cast<const char16_t*>(value)));
        return 0;
    case legacy::kHostTime:
        return intptr_t(sampleClock);
    case legacy::kHostSendMidi:
    {
        UPlug* p = PlugAt(index);
        if (!p || !p->IsOutput() || p->datatype != DT_MIDI) return 0;
        // The status is in the lowest byte: 0x643C90 unpacks to 90 3C 64 and all three are sent,
        // while for a status of 0xC0 only the first two go out.
        const uint8_t bytes[3] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16)};
        SendToConnections(ks::SampleTime(reinterpret_cast<intptr_t>(pointer)), p,
                          shortMessageLength(bytes[0]), bytes);
        return 0;
    }
    case legacy::kHostInputCount:
        return std::count_if(plugs.begin(), plugs.end(), [](const UPlug* p) { return p->IsInput(); });
    case legacy::kHostOutputCount:
        return std::count_if(plugs.begin(), plugs.end(), [](const UPlug* p) { return p->IsOutput(); });
    case legacy::kHostSamplePointer:
    {
        UPlug* p = PlugAt(index);
        return p && p->datatype == DT_FSAMPLE ? reinterpret_cast<intptr_t>(p->GetSamplePtr()) : 0;
    }
    case legacy::kHostBlockStart:
        return master ? intptr_t(master->SubBlockStart()) : 0;
    case legacy::kHostTimeInfo:
        return master ? reinterpret_cast<intptr_t>(master->GetTimeInfo(int32_t(value))) : 0;
    case legacy::kHostSleep:
        SleepIfIdle();
        return 1;
    case legacy::kHostVendor:
        // The module passes no size, so its buffer must hold at least kVendorBufferSize bytes.
        copyToBuffer(vendor_.ToUtf8(), static_cast<char*>(pointer), legacy::kVendorBufferSize);
        return 1;
    case legacy::kHostPrototype:
        // A host without a prototype names itself. From there a module can step through the clones
        // with kHostNextClone until it gets null.
        if (pointer) *static_cast<void**>(pointer) = descriptorOf(prototype ? prototype : this);
        return 1;
    case legacy::kHostNextClone:
        if (pointer) *static_cast<void**>(pointer) = descriptorOf(nextClone);
        return 1;
    case legacy::kHostPlugCount:
        return GetPlugCount();
    case legacy::kHostCallVstHost:
    {
        const auto* call = static_cast<const legacy::HostCallRecord*>(pointer);
        if (!call || !master) return 0;
        return master->CallHost(call->opcode, call->index, call->value, call->pointer, call->opt);
    }
    case legacy::kHostResolvePinFile:
    {
        UPlug* p = PlugAt(index);
        if (!p || p->datatype != DT_TEXT || !p->storage || !master) return 0;
        const CString extension =
            size_t(index) < fileExtensions_.size() ? fileExtensions_[size_t(index)] : CString();
        copyToBuffer(master->ResolveFilePath(*static_cast<const CString*>(p->storage), extension).ToUtf8(),
                     static_cast<char*>(pointer), value);
        return 0;
    }
    // The size is clamped before it is narrowed: 0x100000010 cut to 32 bits would pass for 16,
    // whereas clamped it stays at INT32_MAX.
    case legacy::kHostSendToGui:
        // A negative size, or bytes missing, is dropped.
        ug_plugin3::SendSdkToGui(*this, int32_t(value), int32_t(std::clamp<intptr_t>(index, -1, INT32_MAX)),
                                 pointer);
        return 0;
    case legacy::kHostHandle:
        return handle;
    case legacy::kHostAddEvent:
    {
        const auto* r = static_cast<const legacy::NewEventRecord*>(pointer);
        if (r) AddEvent(MakeEvent(r->time, r->type, r->parm1, r->parm2, int32_t(r->parm3)));
        return 0;
    }
    case legacy::kHostSharedTable:
    {
        auto* place = reinterpret_cast<void**>(index);
        // Cleared before the arguments are checked, so a refused call leaves null there and not an
        // old pointer.
        if (place) *place = nullptr;
        if (!place || !pointer || value < 0 || value > INT32_MAX) return 0;
        bool fill = false;
        ug_plugin3::SharedTable(*this, CString::FromUtf8(static_cast<const char*>(pointer)), opt,
                                int32_t(value), place, fill);
        return fill ? 1 : 0;
    }
    case legacy::kHostSendText:
    {
        UPlug* p = PlugAt(index);
        if (!p || p->datatype != DT_TEXT || !pointer) return 0;
        SetText(int32_t(index), CString::FromUtf8(static_cast<const char*>(pointer)));
        // SetText changes only this plug and the module's copy; this passes the new value on to
        // the connections.
        SendPinValue(sampleClock, p);
        return 0;
    }
    case legacy::kHostResolveFile:
    {
        if (!index || !pointer) return 0;
        const CString name(reinterpret_cast<const char16_t*>(index));
        // Without a master the name is handed back unresolved. The value argument is the buffer's
        // capacity, and a negative one counts as 0.
        const CString full = master ? master->ResolveFilePath(name, CString()) : name;
        CopyCStringToBuffer(full, static_cast<char16_t*>(pointer),
                            int(std::clamp<intptr_t>(value, 0, INT32_MAX)));
        return 0;
    }
    case legacy::kHostVersion:
        return kHostVersionNumber;
    default:
        return 0;
    }
}

// ---- ug_plugin2 -------------------------------------------------------------------------------------

ug_plugin2::ug_plugin2(Module_Info_Plugin* description) : ug_plugin(description) {}

// Only reads the descriptor: HostCallback depends on hostObject naming the host, and that is not
// written here. The dispatcher is still called with the descriptor, but the process and event
// functions get the user data.
void ug_plugin2::SetDescriptor(legacy::DspDescriptor* descriptor)
{
    descriptor_ = descriptor;
    userData_ = descriptor->userData;
    dispatcher_ = descriptor->dispatcher;
    process2_ = descriptor->process;
    event_ = descriptor->event;
}

ug_base* ug_plugin2::Create()
{
    return new ug_plugin2;
}

ug_base* ug_plugin2::Clone()
{
    ug_base* clone = ug_plugin::Clone();
    if (auto* host = dynamic_cast<ug_plugin2*>(clone))
    {
        // The original may have switched its process function through kHostReadProcess, so the
        // clone takes over the current one. The user data is left as the clone has it.
        host->process2_ = process2_;
        host->event_ = event_;
    }
    return clone;
}

intptr_t ug_plugin2::HostCall(int32_t opcode, intptr_t index, intptr_t value, void* pointer, float opt)
{
    if (opcode == legacy::kHostReadProcess)
    {
        // Lets a module switch functions by writing a new one into its descriptor and then making
        // this call. RunBlock looks at process2_ before each stretch, so a switch made during an
        // event holds for the rest of the block.
        if (descriptor_) process2_ = static_cast<legacy::DspDescriptor*>(descriptor_)->process;
        return 0;
    }
    return ug_plugin::HostCall(opcode, index, value, pointer, opt);
}

void ug_plugin2::RunBlock(int bufferOffset, int sampleFrames)
{
    const ks::SampleTime end = sampleClock + sampleFrames;
    int offset = bufferOffset;
    int remain = sampleFrames;
    const auto process = [&](int count)
    {
        // Offset and clock advance even when there is no function to call, so events keep their
        // right times.
        if (count > 0 && process2_ && !moduleClosed_) process2_(userData_, offset, count);
        offset += count;
        remain -= count;
        sampleClock += count;
    };

    while (eventsHead_ && eventsHead_->timeStamp < end)
    {
        // With the clock at 1000, 64 frames and one event at 1010, the module processes 10 frames,
        // gets the event, then processes 54 from bufferOffset + 10. An event already late is
        // delivered at once, with no frames before it.
        if (eventsHead_->timeStamp > sampleClock) process(int(eventsHead_->timeStamp - sampleClock));

        // Every value of this time is stored before any event of it reaches the module.
        for (KestruneEvent* e = eventsHead_; e && e->timeStamp <= sampleClock; e = e->next)
            ApplyValue(e);
        while (eventsHead_ && eventsHead_->timeStamp <= sampleClock)
        {
            KestruneEvent* e = TakeFirstEvent();
            legacy::EventRecord r{int32_t(e->timeStamp), e->eventType, e->parm1, e->parm2, e->parm3, 0};
            if (ks::isValueEvent(e->eventType))
            {
                const state_type state = e->eventType == UET_EVENT_STREAMING_START ? ST_RUN : ST_STATIC;
                // The record names the pin and its new state but not the value, which the module
                // finds in its variable thanks to the loop above.
                r = {int32_t(e->timeStamp), 0, state, 0, e->parm1, 0};
                if (UPlug* p = PlugAt(e->parm1)) p->state = state;
            }
            else if (e->eventType == UET_EVENT_MIDI)
            {
                r = {int32_t(e->timeStamp), 2, e->parm3, e->parm1, e->parm3, 0};
            }
            if (event_ && !moduleClosed_) event_(userData_, &r);
            ks::deleteEvent(e);
        }
    }
    process(remain);
    sampleClock = end;
}
