#pragma once
// ug_midi_out ("MIDI Out"): a MIDI sink marking where MIDI leaves a design outside the host
// boundary. Whatever arrives on "MIDI In" is consumed without effect. DSP thread only.

#include "engine/ug_base.h"
#include "engine/ug_midi_device.h"

class ug_midi_out : public ug_base
{
public:
    ug_midi_out();
    ~ug_midi_out() override;

    void HandleEvent(KestruneEvent* e) override;
    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    /// The process routine: nothing to produce.
    virtual void SubProcess(int bufferOffset, int sampleFrames) {}

    void Process(int bufferOffset, int sampleFrames) { SubProcess(bufferOffset, sampleFrames); }

    midi_input midiInput = 0;

protected:
    CString ClassName() const override { return "ug_midi_out"; }
};
