#pragma once
// ug_notesource: the base of the modules that turn MIDI notes into voices ("Midi to CV", the drum
// trigger, the sample player). Not a module of its own in the catalogue.
//
// The module is cloned once per voice. Only the voice-0 copy (the original every clone was made
// from) decodes MIDI: notes, hold pedals and all-notes-off go to the container's voice list, which
// queues each note on the copy of the voice it chose (NoteOn / NoteOff there); bend, channel
// pressure and program changes go to every copy. The original also keeps, per MIDI channel, the
// bend position and the bend range set by RPN 0, which all copies read. DSP thread only.

#include "engine/ug_base.h"
#include "engine/ug_midi_device.h"

#include <array>
#include <cstdint>

class VoiceList;

class ug_notesource : public ug_base
{
public:
    /// Event types the note source queues on its copies (the key field, parm2, carries the value).
    enum : int32_t
    {
        kEventBend = 10,
        kEventAftertouch = 11,
    };

    /// One MIDI channel's bend: position -1.0 .. 8191/8192, range in semitones.
    struct ChannelBendEntry
    {
        float bend = 0.0f;
        float bendRange = 2.0f;
    };

    ug_notesource();
    ~ug_notesource() override;

    void HandleEvent(KestruneEvent* e) override;
    ug_base* Create() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;
    /// "MIDI In", "Channel".
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    int Close() override;
    /// The process routine, for every piece of a sub-block while the module is awake.
    virtual void SubProcess(int bufferOffset, int sampleFrames) {}
    virtual void OnChannelChanged() {}
    virtual void OnBankSelect(int32_t channel, int32_t bank) {}
    /// Key 0-127 (-1: every voice is released), velocity 0 on release.
    virtual void NoteOff(int16_t key, int16_t velocity) {}
    virtual void NoteOn(int16_t key, int16_t velocity) { currentNote = key; }
    /// A short message (status | data1 << 8 | data2 << 16) on the module's channel; voice-0 copy only.
    virtual void OnMidiData(ks::SampleTime time, int32_t message);
    /// Pressure / 127.
    virtual void Aftertouch(float value) {}
    /// Bend relative to the centre / 8192: -1.0 .. 8191/8192.
    virtual void Bend(float value) {}

    /// The process function installed for the module: calls SubProcess.
    void ProcessSub(int bufferOffset, int sampleFrames) { SubProcess(bufferOffset, sampleFrames); }

    bool IsOriginal() const { return prototype == this; }
    bool ReadsMidi() const override { return IsOriginal(); }
    /// The shared per-channel table (index = status channel nibble); the original's, also for copies.
    const ChannelBendEntry& ChannelEntry(int channel) const;

    midi_input midiInput = 0;
    int16_t currentNote = -1;
    int16_t channel = -1; // -1 all channels, else the status nibble 0-15
    int16_t monoNotePriority = 3;
    int16_t monoMode = 0;
    int16_t retrigger = 0;
    uint16_t dataEntry = 0;
    uint16_t rpnNumber = 0;
    int32_t lastChannel = -1;

protected:
    VoiceList* Voices() const;
    CString ClassName() const override { return "ug_notesource"; }

    static constexpr int kChannelPlug = 1;

private:
    void OnController(ks::SampleTime time, int channelNibble, int controller, int value);
    void UpdateBendRange(int channelNibble);
    void QueueOnEveryCopy(int32_t type, int32_t key, int32_t value);

    // Lives in the original; copies read it through `original_` so that no copy holds a table that
    // the original has freed.
    std::array<ChannelBendEntry, 16> table_{};
    ug_notesource* original_ = nullptr;
};
