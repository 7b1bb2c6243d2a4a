#pragma once
// ug_control: the DSP base of every module that belongs to a panel control (slider, list entry, text
// entry, the sequencer). It lists the MIDI and controller pins the panel side reads ("Channel",
// "MIDI In", "MIDI Out", "MIDI Controller ID", "Ignore Program Change", "MIDI NRPN", plugs 0 to 5)
// and keeps three of their values. The base computes nothing: its process function is ProcessIdle.
// Pins whose value belongs to the panel side get storage of their own on each plug, so no two
// modules (nor two engines of the process) ever write one variable. Audio thread only.

#include "engine/ug_base.h"

#include <cstdint>

class ug_control : public ug_base
{
public:
    enum Pin
    {
        PN_CHANNEL,
        PN_MIDI_IN,
        PN_MIDI_OUT,
        PN_CONTROLLER_ID,
        PN_IGNORE_PROGRAM_CHANGE,
        PN_NRPN,
        PN_FIRST_OWN, // the subclass's pins follow
    };

    ug_control();

    /// The six pins above, in order.
    void ListInterface(InterfaceObjectArray& list) override;
    /// The private "MIDI In" and "MIDI Out" pins of the panel modules, whose values the panel side keeps.
    static void ListPrivateMidi(InterfaceObjectArray& list);

    int16_t ControllerId() const { return controllerId_; }
    int16_t Nrpn() const { return nrpn_; }
    bool IgnoresProgramChange() const { return ignoreProgramChange_; }

protected:
    /// "Show Title On Panel", a panel-side setting.
    static void ListShowTitle(InterfaceObjectArray& list);
    /// The "patchValue" input bound to `variable` (the value of the module's patch parameter) and its
    /// panel-side output twin, both of `datatype`.
    static void ListPatchValue(InterfaceObjectArray& list, void* variable, int32_t datatype);

    int16_t controllerId_ = -1;
    int16_t nrpn_ = 0;
    bool ignoreProgramChange_ = false;
};
