#include "modules/midi/ug_midi_recorder.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"
#include "platform/sys/ByteOrder.h"
#include "platform/sys/MidiFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace
{
ks::ModuleRegistration midiRecorderRegistration("MIDI Recorder", 481, 32829, nullptr,
                                                &ks::dspFactory<ug_midi_recorder>,
                                                ModuleFlags::StructureView);

constexpr uint32_t kMaxDelta = 0x0FFFFFFF; // what four bytes of a delta time hold
const uint8_t kEndOfTrack[] = {0x00, 0xFF, 0x2F, 0x00};
// Filler that carries a delta time too long for one event: an empty text event.
const uint8_t kEmptyText[] = {0xFF, 0x01, 0x00};

} // namespace

ug_midi_recorder::ug_midi_recorder()
{
    flags |= UGF_NEVER_SLEEPS;
}

ug_midi_recorder::~ug_midi_recorder()
{
    // A graph deleted without closing (an engine torn down abruptly) still leaves a whole file.
    CloseFile();
}

ug_base* ug_midi_recorder::Create()
{
    return new ug_midi_recorder;
}

void ug_midi_recorder::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(&fileName_, typeid(CString), u"File Name", DR_IN, DT_TEXT, u"kestrun",
                                       u"mid", PinFlags::Filename, u"A MIDI (*.mid) file."));
    list.push_back(new InterfaceObject(&midiIn_, typeid(midi_input), u"MIDI In", DR_IN, DT_MIDI, CString(),
                                       CString(), 0));
    list.push_back(ks::midiChannelPin(&channel_));
}

void ug_midi_recorder::MakeHeader(uint64_t trackBytes, uint8_t* out)
{
    static const uint8_t fixed[14] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0xE7, 0x28};
    std::memcpy(out, fixed, sizeof fixed);
    std::memcpy(out + 14, "MTrk", 4);
    ks::writeBe32(out + 18, uint32_t(std::min<uint64_t>(trackBytes, UINT32_MAX)));
}

// ---- Open and close -----------------------------------------------------------------------------

int ug_midi_recorder::Open()
{
    // A module opened again starts a new file; the last one is completed first.
    CloseFile();
    ug_base::Open();
    SetProcessFunction(&ug_base::ProcessNothing);
    // A rate not yet known (0) counts as 1.
    const double rate = master ? std::trunc(double(master->SampleRate())) : 0.0;
    rate_ = rate >= 1.0 && rate < 1e12 ? uint64_t(rate) : 1;
    lastMillis_ = 0;
    recording_ = false;
    recordedEvent_ = false;
    reportedWriteError_ = false;
    filePath_.Empty();
    return OpenFile();
}

int ug_midi_recorder::OpenFile()
{
    ks::WriteFile file = master ? master->OpenFileForModule(fileName_, u"mid")
                                : ks::OpenFileForWriting(fileName_, u"mid", CString());
    ks::KeepRecoveredTakes(file, &ks::fitMidiTrackToFile, [this](const CString& text) { ShowMessage(text); });
    if (!file.ok() || !writer_.open(std::move(file.sink), kHeaderBytes, &ug_midi_recorder::MakeHeader))
    {
        CString text(u"File open error : ");
        text += file.path;
        ShowMessage(text);
        if (master) master->RequestWake();
        return 0;
    }
    filePath_ = file.path;
    writeError_.Prepare(file);
    recording_ = true;
    if (writer_.failed()) ReportWriteError();
    return 0;
}

bool ug_midi_recorder::Append(const uint8_t* bytes, size_t size, bool mayWait)
{
    if (!recording_) return false;
    bool taken = !writer_.failed() && writer_.tryAppend(bytes, size);
    // Waiting for room is allowed only where the caller may wait, or while the host renders
    // offline (asked only when the ring is full).
    if (!taken && !writer_.failed() && (mayWait || (master && master->ProcessesOffline())))
        taken = writer_.waitForRoom(size) && writer_.tryAppend(bytes, size);
    if (taken) return true;
    if (writer_.failed())
        ReportWriteError();
    else if (writer_.noteDropped(size))
    {
        CString text(u"The disk did not keep up and MIDI was dropped from the recording: ");
        text += filePath_;
        ShowMessage(text);
    }
    return false;
}

void ug_midi_recorder::ReportWriteError(bool headerOnly)
{
    recording_ = false;
    if (reportedWriteError_) return;
    reportedWriteError_ = true;
    // A take whose last header alone failed has its data whole, and is in place.
    ShowMessage(headerOnly ? CString(u"Error writing file")
                           : writeError_.Text(writer_.dataBytesWritten() > 0));
    if (master) master->RequestWake();
}

void ug_midi_recorder::CloseFile()
{
    if (!writer_.isOpen()) return;
    // Without an event nothing is written, and the file named stays as it was.
    if (recordedEvent_) Append(kEndOfTrack, sizeof kEndOfTrack, true);
    recording_ = false;
    recordedEvent_ = false;
    const ks::BackgroundFileWriter::Outcome outcome = writer_.close();
    // Told already, but the take went elsewhere than the message said: told again, as it is.
    if (writeError_.KeptAs(outcome.keptAs)) reportedWriteError_ = false;
    if (!outcome.dataWritten || !outcome.headerWritten) ReportWriteError(outcome.dataWritten);
}

int ug_midi_recorder::Close()
{
    CloseFile();
    return ug_base::Close();
}

// ---- Events -------------------------------------------------------------------------------------

void ug_midi_recorder::HandleEvent(KestruneEvent* e)
{
    if (e->eventType != UET_EVENT_MIDI)
    {
        ug_base::HandleEvent(e);
        return;
    }
    // System exclusive and other long messages are not recorded.
    if (e->parm2 > 0 && e->parm2 <= 4) WriteEvent(e->timeStamp, e->parm3);
}

void ug_midi_recorder::WriteEvent(ks::SampleTime time, int32_t message)
{
    if (!recording_) return;
    const auto status = uint8_t(message & 0xFF);
    const auto data1 = uint8_t((message >> 8) & 0x7F);
    const auto data2 = uint8_t((message >> 16) & 0x7F);
    if (status < 0x80 || status >= 0xF0) return; // system messages, or no status at all
    uint8_t kind = status & 0xF0;
    if (kind == 0x90 && data2 == 0) kind = 0x80; // a note on of velocity 0 is a note off
    const uint64_t millis = uint64_t(std::max<ks::SampleTime>(time, 0)) * 1000u / rate_;
    uint64_t delta = millis > lastMillis_ ? millis - lastMillis_ : 0;

    // delta (up to 4 bytes), status, one or two data bytes; a delta too long for four bytes is
    // carried by empty text events in front.
    uint8_t bytes[4 * 7 + 8];
    size_t size = 0;
    while (delta > kMaxDelta && size + 7 <= 4 * 7)
    {
        size += ks::writeMidiVlq(bytes + size, kMaxDelta);
        std::memcpy(bytes + size, kEmptyText, sizeof kEmptyText);
        size += sizeof kEmptyText;
        delta -= kMaxDelta;
    }
    size += ks::writeMidiVlq(bytes + size, uint32_t(std::min<uint64_t>(delta, kMaxDelta)));
    bytes[size++] = uint8_t(kind | (status & 0x0F));
    bytes[size++] = data1;
    if (kind != 0xC0 && kind != 0xD0) bytes[size++] = data2;
    if (Append(bytes, size, false))
    {
        lastMillis_ = millis;
        recordedEvent_ = true;
    }
}
