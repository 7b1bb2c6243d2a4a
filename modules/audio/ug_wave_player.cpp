/*
 * Registers the player in the module catalogue during static initialisation and supplies its
 * factory and pin list.
 */
#include "modules/audio/ug_wave_player.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

namespace
{
ks::ModuleRegistration wavePlayerRegistration("Wave Player", 522, 323, nullptr,
                                              &ks::dspFactory<ug_wave_player>, ModuleFlags::StructureView);
}

ug_wave_player::ug_wave_player() = default;
ug_wave_player::~ug_wave_player() = default;

ug_base* ug_wave_player::Create()
{
    return new ug_wave_player;
}

void ug_wave_player::ListInterface(InterfaceObjectArray& list)
{
    // The gate default is passed as text, in volts; false leaves out "Mode".
    ListPins(list, u"10", false);
}
