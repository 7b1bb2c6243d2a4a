/*
 * Registers the recorder during static initialisation and selects the recorder variant of the
 * inherited pin list.
 */
#include "modules/audio/ug_wave_recorder.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

namespace
{
ks::ModuleRegistration waveRecorderRegistration("Wave Recorder", 523, 323, nullptr,
                                                &ks::dspFactory<ug_wave_recorder>,
                                                ModuleFlags::StructureView);
}

ug_wave_recorder::ug_wave_recorder() = default;
ug_wave_recorder::~ug_wave_recorder() = default;

ug_base* ug_wave_recorder::Create()
{
    return new ug_wave_recorder;
}

void ug_wave_recorder::ListInterface(InterfaceObjectArray& list)
{
    // With true the list has no "Mode", so no pin sets mode_ and it keeps its initial MODE_FILE.
    ListPins(list, true);
}
