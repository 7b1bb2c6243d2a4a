#pragma once
// "MIDI Automator" (ug_midi_automator): a placeable module of the patch automator's family. Its DSP
// object takes MIDI on "MIDI In" and does nothing with it; nothing is ever sent on its outputs.
// Its pins keep designs that contain it connected and in order. DSP thread only.

#include "engine/UPlug.h"
#include "engine/ug_midi_device.h"

class ug_midi_automator : public ug_midi_device
{
public:
    ug_midi_automator();
    ~ug_midi_automator() override;
    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;

    midi_output midiOut;
    midi_output hiddenOutput;
    bool sendAllOnPatchChange = false; ///< a pin value only: the patch automator's own flag counts

protected:
    CString ClassName() const override { return "ug_midi_automator"; }
};
