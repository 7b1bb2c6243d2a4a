#include "catalogue/ug_plugin3.h"

#include "catalogue/Module_Info3.h"
#include "engine/EngineHost.h"
#include "engine/Helpers.h"
#include "engine/KsAudioMaster.h"
#include "engine/LookupTable.h"
#include "engine/MessageBody.h"
#include "engine/MessageIds.h"
#include "engine/MessageStream.h"
#include "engine/QueInterThread.h"
#include "platform/afx/MessageService.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

// The module is handed the engine's own event kinds.
static_assert(int32_t(gmpi::kEventPinSet) == int32_t(UET_EVENT_SETPIN) &&
              int32_t(gmpi::kEventPinStreamingStart) == int32_t(UET_EVENT_STREAMING_START) &&
              int32_t(gmpi::kEventPinStreamingStop) == int32_t(UET_EVENT_STREAMING_STOP) &&
              int32_t(gmpi::kEventMidi) == int32_t(UET_EVENT_MIDI));

namespace
{

bool isPinEvent(int32_t type)
{
    return type >= UET_EVENT_SETPIN && type <= UET_EVENT_MIDI;
}

// A rate the module gives as a float, as the tables take it: truncated, saturated, NaN as 0.
int32_t tableRate(float rate)
{
    if (!(rate == rate)) return 0;
    if (rate >= 2147483647.0f) return INT32_MAX;
    if (rate <= -2147483648.0f) return INT32_MIN;
    return int32_t(rate);
}
} // namespace

ug_plugin3::ug_plugin3(Module_Info3* description) : description_(description)
{
    if (description_) description_->DspObjectMade();
}

ug_plugin3::~ug_plugin3()
{
    if (module_) module_->release();
    module_ = nullptr;
    if (description_) description_->DspObjectGone();
}

void ug_plugin3::SetModule(gmpi::IMpAudioPlugin* module)
{
    if (module_) module_->release();
    module_ = module;
}

ug_base* ug_plugin3::Create()
{
    return new ug_plugin3;
}

ug_base* ug_plugin3::Clone()
{
    if (!description_) return nullptr;
    ug_base* clone = description_->CreateDspObject();
    if (!clone) return nullptr;
    AddClone(clone);
    return clone;
}

void ug_plugin3::ListInterface(InterfaceObjectArray& list)
{
    if (!description_) return;
    for (const auto& [pinId, pin] : description_->GetDspPins())
        list.push_back(pin->Clone());
}

int ug_plugin3::Open()
{
    const int result = ug_base::Open();
    events_.assign(size_t(kEventCapacity), gmpi::MpEvent{});
    // Messages from the GUI side reach the module registered under the handle, which passes them on
    // to its clones: only it needs room for a body.
    if (prototype == this) guiMessage_.assign(size_t(kGuiMessageCapacity), 0);
    silence_ = std::make_unique<USampBlock>(SubBlockSize());
    vendor_ = master && master->Host() ? master->Host()->vendorName() : CString();
    GiveBuffers(0);
    if (!module_) return result;
    try
    {
        return module_->open();
    }
    catch (...)
    {
        return gmpi::kResultFail;
    }
}

void ug_plugin3::GiveBuffers(int offset)
{
    bufferOffset_ = offset;
    if (!module_) return;
    for (UPlug* p : plugs)
    {
        if (p->datatype != DT_FSAMPLE) continue;
        // A module reads every audio input it has: one left unconnected reads silence.
        float* samples = p->GetSamplePtr();
        if (!samples && silence_) samples = silence_->GetBlock();
        module_->setBuffer(p->pinId, samples ? samples + offset : nullptr);
    }
}

void ug_plugin3::RunBlock(int bufferOffset, int sampleFrames)
{
    const ks::SampleTime blockEnd = sampleClock + sampleFrames;
    int offset = bufferOffset;
    do
    {
        const int frames = RunPiece(offset, blockEnd);
        offset += frames;
    } while (sampleClock < blockEnd || (!events_.empty() && eventsHead_ && eventsHead_->timeStamp < blockEnd));
}

int ug_plugin3::RunPiece(int bufferOffset, ks::SampleTime blockEnd)
{
    const ks::SampleTime pieceStart = sampleClock;

    // The module gets the records made on open: a block with more events due is processed in
    // pieces, each ending where the first event without a record is due (a piece of no samples
    // when more events than records share the piece's first sample).
    ks::SampleTime pieceEnd = blockEnd;
    {
        size_t counted = 0;
        for (KestruneEvent* e = eventsHead_; e && e->timeStamp < blockEnd; e = e->next)
        {
            if (counted++ == events_.size())
            {
                pieceEnd = std::max(e->timeStamp, pieceStart);
                break;
            }
        }
    }
    const bool emptyPiece = pieceEnd == pieceStart && pieceEnd < blockEnd;

    // The engine's events stay alive (their data with them) until the module has processed them.
    KestruneEvent* taken = nullptr;
    KestruneEvent* lastTaken = nullptr;
    gmpi::MpEvent* first = nullptr;
    gmpi::MpEvent* last = nullptr;
    size_t used = 0;
    while (eventsHead_ && used < events_.size() &&
           (eventsHead_->timeStamp < pieceEnd || (emptyPiece && eventsHead_->timeStamp <= pieceStart)))
    {
        KestruneEvent* e = eventsHead_;
        UnlinkEvent(e);
        if (e->eventType == UET_SUSPEND || e->eventType == UET_UI_NOTIFY ||
            e->eventType == UET_DEACTIVATE_VOICE)
            ug_base::HandleEvent(e);

        gmpi::MpEvent& r = events_[used++];
        // An event dated before the piece (sent late) happens at its start.
        r.timeDelta = int32_t(std::max<ks::SampleTime>(e->timeStamp - pieceStart, 0));
        r.eventType = e->eventType;
        r.parm1 = e->parm1;
        if (isPinEvent(e->eventType) && e->parm1 >= 0 && e->parm1 < GetPlugCount())
            r.parm1 = plugs[size_t(e->parm1)]->pinId; // the module knows its pins by id
        r.parm2 = e->parm2;
        r.parm3 = e->parm3;
        r.parm4 = e->parm4;
        r.extraData = static_cast<char*>(e->extraData);
        r.next = nullptr;
        if (last)
            last->next = &r;
        else
            first = &r;
        last = &r;
        if (lastTaken)
            lastTaken->next = e;
        else
            taken = e;
        lastTaken = e;
    }

    const int frames = int(pieceEnd - pieceStart);
    if (bufferOffset != bufferOffset_) GiveBuffers(bufferOffset);
    if (module_)
    {
        try
        {
            module_->process(frames, first);
        }
        catch (...)
        {
            // A module's fault stays inside the module: the block goes on without it.
        }
    }
    sampleClock = pieceEnd;

    while (taken)
    {
        KestruneEvent* next = taken->next;
        taken->next = nullptr;
        ks::deleteEvent(taken);
        taken = next;
    }
    return frames;
}

void ug_plugin3::OnMessage(int32_t msgId, my_input_stream* stream)
{
    ug_base::OnMessage(msgId, stream);
    if (msgId != ks::msgid::sdk) return;
    const int32_t id = stream->ReadInt32();
    const int32_t size = stream->ReadInt32();
    // A body longer than the buffer made on open is read into a block of the event store.
    const ks::MessageBody body(*this, guiMessage_, *stream, size);
    if (!body.ok())
    {
        ++droppedGuiMessages_; // a negative size, a body shorter than it says, or no room
        return;
    }
    for (ug_base* m = this; m; m = m->nextClone)
    {
        auto* host = dynamic_cast<ug_plugin3*>(m);
        if (!host || !host->module_) continue;
        if (host->takenOut && (host->flags & UGF_SUSPENDED) == 0) host->Resume();
        try
        {
            host->module_->receiveMessageFromGui(id, size, body.data());
        }
        catch (...)
        {
        }
    }
}

int32_t ug_plugin3::CheckPin(int32_t pinId, int32_t direction, int32_t datatype)
{
    return ks::gmpihost::checkModulePin(description_, false, pinId, direction, datatype);
}

int32_t ks::gmpihost::copyWholeText(std::u16string_view text, int32_t maxChars, char16_t* buffer)
{
    if (!buffer || maxChars <= 0) return gmpi::kResultOk;
    const size_t n = text.size() + 1 <= size_t(maxChars) ? text.size() : 0;
    text.substr(0, n).copy(buffer, n);
    buffer[n] = 0;
    return gmpi::kResultOk;
}

int32_t ks::gmpihost::checkModulePin(Module_Info3* description, bool guiSide, int32_t pinId,
                                     int32_t direction, int32_t datatype)
{
    const InterfaceObject* pin = !description ? nullptr
                                 : guiSide    ? description->FindGuiPin(pinId)
                                              : description->FindDspPin(pinId);
    if (pin && pin->GetDirection() == direction && pin->GetDatatype() == datatype) return 0;
    const CString name = description ? description->GetName() : CString();
    AfxMessageBox(u"SDK3 Module '" + name + u"'. pin " + IntToText(pinId) +
                      u" : XML file don't match InitPin()",
                  MB_OK | MB_ICONERROR);
    return -1;
}

// ---- gmpi::IMpHost ----------------------------------------------------------------------------------

int32_t ug_plugin3::queryInterface(const gmpi::MpGuid& iid, void** returnInterface)
{
    if (!returnInterface) return gmpi::kResultNotSupported;
    if (iid == gmpi::kIidUnknown || iid == gmpi::kIidHost)
    {
        *returnInterface = static_cast<gmpi::IMpHost*>(this);
        addRef();
        return gmpi::kResultOk;
    }
    *returnInterface = nullptr;
    return gmpi::kResultNotSupported;
}

// The host lives as long as the graph: references are not counted.
int32_t ug_plugin3::addRef()
{
    return gmpi::kResultOk;
}

int32_t ug_plugin3::release()
{
    return gmpi::kResultOk;
}

int32_t ug_plugin3::setPin(int32_t blockRelativeTimestamp, int32_t pinId, int32_t size, const void* data)
{
    UPlug* plug = FindPlugById(pinId);
    if (!plug || size < 0 || (size > 0 && !data)) return gmpi::kResultFail;
    const ks::SampleTime start = master ? master->SubBlockStart() : 0;
    SendToConnections(start + bufferOffset_ + blockRelativeTimestamp, plug, size, data);
    return gmpi::kResultOk;
}

int32_t ug_plugin3::setPinStreaming(int32_t blockRelativeTimestamp, int32_t pinId, int32_t isStreaming)
{
    UPlug* plug = FindPlugById(pinId);
    if (!plug) return gmpi::kResultFail;
    // The host's own time is already the block's place in the sub-block: the offset is not added
    // twice, so a state set with a value at one timestamp arrives with it.
    plug->SetState(sampleClock + blockRelativeTimestamp, isStreaming ? ST_RUN : ST_STATIC);
    return gmpi::kResultOk;
}

int32_t ug_plugin3::sleep()
{
    SleepIfIdle();
    return gmpi::kResultOk;
}

int32_t ug_plugin3::sendMessageToGui(int32_t id, int32_t size, const void* messageData)
{
    return SendSdkToGui(*this, id, size, messageData) ? gmpi::kResultOk : gmpi::kResultFail;
}

bool ug_plugin3::SendSdkToGui(ug_base& from, int32_t id, int32_t size, const void* data)
{
    if (size < 0 || (size > 0 && !data)) return false;
    KsAudioMaster* master = from.GetMaster();
    interThreadQue* queue = master && master->Host() ? master->Host()->dspToGuiQueue() : nullptr;
    if (!queue) return true;
    my_msg_que_output_stream out(queue, from.handle, ks::msgid::sdk);
    out.WriteInt32(size + 8);
    out.WriteInt32(id);
    out.WriteInt32(size);
    if (size > 0) out.Write(data, size);
    out.Send();
    return true;
}

int32_t ug_plugin3::getBlockSize(int32_t* returnBlockSize)
{
    if (returnBlockSize) *returnBlockSize = SubBlockSize();
    return gmpi::kResultOk;
}

int32_t ug_plugin3::getSampleRate(float* returnSampleRate)
{
    if (returnSampleRate) *returnSampleRate = master ? master->SampleRate() : 0.0f;
    return gmpi::kResultOk;
}

int32_t ug_plugin3::getHandle(int32_t* returnHandle)
{
    if (returnHandle) *returnHandle = handle;
    return gmpi::kResultOk;
}

int32_t ug_plugin3::getHostId(int32_t maxChars, char16_t* returnString)
{
    return ks::gmpihost::copyWholeText(ks::gmpihost::kHostId, maxChars, returnString);
}

int32_t ug_plugin3::getHostVersion(int32_t* returnVersion)
{
    if (returnVersion) *returnVersion = ks::gmpihost::kHostVersion;
    return gmpi::kResultOk;
}

int32_t ug_plugin3::getVendorName(int32_t maxChars, char16_t* returnString)
{
    // Before the engine opens the module (a module asking from its constructor) the text is read
    // now; afterwards the copy read on open serves, so the audio thread allocates nothing.
    if ((flags & UGF_OPEN) == 0)
    {
        try
        {
            vendor_ = master && master->Host() ? master->Host()->vendorName() : CString();
        }
        catch (...)
        {
            return gmpi::kResultFail;
        }
    }
    return ks::gmpihost::copyWholeText(vendor_.view(), maxChars, returnString);
}

int32_t ug_plugin3::reserved13(int32_t* returnValue)
{
    if (returnValue) *returnValue = 0;
    return gmpi::kResultOk;
}

int32_t ug_plugin3::isPolyphonic(int32_t* returnValue)
{
    if (returnValue) *returnValue = (flags & UGF_POLYPHONIC) ? 1 : 0;
    return gmpi::kResultOk;
}

int32_t ug_plugin3::reserved15(int32_t* returnValue)
{
    if (returnValue) *returnValue = 0;
    return gmpi::kResultOk;
}

int32_t ug_plugin3::allocateSharedMemory(const char16_t* tableName, void** returnPointer, float sampleRate,
                                         int32_t size, int32_t* returnNeedInitialise)
{
    if (returnPointer) *returnPointer = nullptr;
    if (!tableName || !returnPointer) return gmpi::kResultFail;
    bool fill = false;
    if (!SharedTable(*this, CString(tableName), sampleRate, size, returnPointer, fill))
        return gmpi::kResultFail;
    if (returnNeedInitialise) *returnNeedInitialise = fill ? 1 : 0;
    return gmpi::kResultOk;
}

bool ug_plugin3::SharedTable(ug_base& host, const CString& name, float sampleRate, int32_t size, void** place,
                             bool& fill)
{
    *place = nullptr;
    fill = false;
    if (size < 0 || size > ks::kMaxLookupTableEntries) return false;
    try
    {
        ULookup* table = nullptr;
        host.CreateSharedLookup(name, table, tableRate(sampleRate));
        if (!table) return false;
        fill = !table->IsInitialised();
        if (fill)
        {
            table->SetSize(size);
            table->SetInitialised();
        }
        else if (table->GetSize() < size)
        {
            // Made smaller by the module that filled it: this one would read past its end.
            return false;
        }
        *place = table->GetBlock();
        return true;
    }
    catch (...)
    {
        fill = false;
        return false;
    }
}

int32_t ug_plugin3::resolveFilename(const char16_t* shortFilename, int32_t maxChars,
                                    char16_t* returnFullFilename)
{
    if (!shortFilename || !returnFullFilename) return gmpi::kResultFail;
    try
    {
        const CString name(shortFilename);
        const CString full = master ? master->ResolveFilePath(name, CString()) : name;
        CopyCStringToBuffer(full, returnFullFilename, maxChars);
        return gmpi::kResultOk;
    }
    catch (...)
    {
        return gmpi::kResultFail;
    }
}
