#pragma once
// ug_midi_in ("MIDI In"): where MIDI from outside the host boundary enters a design. An embedding
// component pushes time-stamped messages into the module's ring; every block the module sends the
// messages that have fallen due out of "MIDI Data", in push order and with non-decreasing times.
// DSP thread only: PushMidi runs between blocks or from a module that runs earlier in the block.

#include "engine/TimedMidiBuffer.h"
#include "engine/UPlug.h"
#include "engine/ug_base.h"

#include <cstdint>

class ug_midi_in : public ug_base
{
public:
    static constexpr int32_t kRingBytes = 1024;

    ug_midi_in();
    ~ug_midi_in() override;

    void RunBlock(int bufferOffset, int sampleFrames) override;
    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;

    /// Queues one whole message (system exclusive with its 0xF0 and 0xF7) for absolute sample
    /// `time`. False, and counted, when the ring has no room for it: nothing is overwritten.
    bool PushMidi(ks::SampleTime time, const uint8_t* bytes, int32_t length);
    /// Messages refused because the ring was full.
    int32_t DroppedCount() const { return dropped_; }

protected:
    CString ClassName() const override { return "ug_midi_in"; }

private:
    TimedMidiBuffer ring_;
    midi_output midiOut_;
    int32_t dropped_ = 0;
};
