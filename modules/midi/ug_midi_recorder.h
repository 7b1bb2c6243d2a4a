#pragma once
// ug_midi_recorder ("MIDI Recorder"): writes the channel messages reaching "MIDI In" into a
// Standard MIDI File of format 0 while the engine runs, one tick a millisecond (SMPTE division of
// 25 frames per second, 40 ticks per frame).
//
// The file is opened in the host's write folder when the module opens (engine/DocumentFiles.h:
// nothing leaves that folder, whatever the name) and written through a background writer
// (platform/sys/BackgroundFileWriter.h): the 22 bytes of the header and track chunk headers at once,
// then each event's few bytes appended to the writer's ring by the audio thread, the track length
// rewritten by the writer after each drain, so the file on disk is always one a reader takes. At
// close, and when the module is deleted without closing, the end-of-track event is appended and
// the file completed. It is written under a temporary name and renamed over the file named when
// complete; a run that records no event (a host's scan) leaves the file named as it was. A full ring waits
// while the host renders offline; in real time the event is dropped, counted, and the loss reported once.
// A take that cannot be written whole is kept beside the file named, as "<name> (incomplete).mid", and
// so is one a host which died left behind, when the same file is recorded again.
//
// Each event: its delta time in milliseconds since the last event written (the first since the
// engine start), its status with its channel (a note on of velocity 0 becomes a note off, velocity
// 0), one data byte for program change and channel pressure, two for the others. System messages
// (clock, system exclusive, ...) are not recorded. Every channel is recorded.
//
// Messages (through the module's message box): "File open error : " and the path (or the refused
// name), "Error writing file" with where the take went once per file, a take an earlier run left
// unfinished and where it is kept, the loss of events that did not fit. Audio thread after
// Open; Open, Close and the destructor on the engine's builder.

#include "engine/DocumentFiles.h"
#include "engine/ug_base.h"
#include "engine/ug_midi_device.h"
#include "platform/sys/BackgroundFileWriter.h"

#include <cstdint>

class ug_midi_recorder : public ug_base
{
public:
    enum Pin
    {
        PN_FILE_NAME,
        PN_MIDI_IN,
        PN_CHANNEL,
    };
    /// Header chunk and track chunk header.
    static constexpr size_t kHeaderBytes = 22;

    ug_midi_recorder();
    /// Completes a file still open.
    ~ug_midi_recorder() override;

    void HandleEvent(KestruneEvent* e) override;
    ug_base* Create() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override {}
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    int Close() override;

    /// Writes one short message (status | data1 << 8 | data2 << 16) received at sample `time`.
    void WriteEvent(ks::SampleTime time, int32_t message);

    /// The header chunk and track chunk header for a track of `trackBytes` bytes.
    static void MakeHeader(uint64_t trackBytes, uint8_t* header);

    /// The full path of the file being written (empty when none).
    const CString& FilePath() const { return filePath_; }
    uint64_t DroppedBytes() const { return writer_.droppedBytes(); }

private:
    int OpenFile();
    /// Hands `size` bytes to the writer; false when they were not taken (reported).
    bool Append(const uint8_t* bytes, size_t size, bool mayWait);
    void CloseFile();
    /// Once per file: where the take went, or (`headerOnly`) that its last header was not written.
    void ReportWriteError(bool headerOnly = false);

    // Pins.
    CString fileName_;
    midi_input midiIn_ = 0;
    int16_t channel_ = -1;

    CString filePath_;
    ks::TakeWriteError writeError_;
    ks::BackgroundFileWriter writer_;
    uint64_t rate_ = 1;       // whole samples per second
    uint64_t lastMillis_ = 0; // the time of the last event written
    bool recording_ = false;
    bool recordedEvent_ = false; // an event reached the writer: the file is kept
    bool reportedWriteError_ = false;

    CString ClassName() const override { return "ug_midi_recorder"; }
};
