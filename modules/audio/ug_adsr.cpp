/*
 * Describes a three-segment envelope to the shared envelope engine: attack, decay and release are
 * segments 0, 1 and 2. The constructor fixes the levels that have no pin, and Open connects the
 * plugs that supply the rest before the base's Open runs. ListInterface must list the pins in the
 * order of the Pin enum, because Open finds them by those indices.
 */
#include "modules/audio/ug_adsr.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

#include <typeinfo>

namespace
{
ks::ModuleRegistration adsrRegistration("ADSR", 402, 144, nullptr, &ks::dspFactory<ug_adsr>,
                                        ModuleFlags::StructureView);
}

ug_adsr::ug_adsr()
{
    // A level of 1.0 stands for 10 V. Segment 1 gets no fixed level because its target comes from
    // the "Sustain" pin, connected in Open.
    fixedLevels[0] = 1.0f;
    fixedLevels[2] = 0.0f;
    sustainSegment = 1;
    endSegment = 2;
}

ug_base* ug_adsr::Create()
{
    return new ug_adsr;
}

void ug_adsr::ListInterface(InterfaceObjectArray& list)
{
    auto input = [&](const char16_t* name, const char16_t* def, const char16_t* hint) {
        list.push_back(
            new InterfaceObject(nullptr, typeid(float*), name, DR_IN, DT_FSAMPLE, def, u"", 1, hint));
    };
    input(u"Gate", u"1", u"Triggers the Attack phase when greater then 0 V ");
    input(u"Attack", u"0", u"Controls the rate of the attack, 0 V is quickest, 10 V slowest");
    input(u"Decay", u"5", u"The Decay rate");
    input(u"Sustain", u"7", u"The 'hold' level, while the gate is high (key is down)");
    input(u"Release", u"4", u"The Release rate");
    input(u"Overall Level", u"10",
          u"Controls the overall output level.  Handy for adding Velocity sensitivity");
    list.push_back(
        new InterfaceObject(nullptr, typeid(float*), u"Signal Out", DR_OUT, DT_FSAMPLE, u"0", u"", 0));
}

int ug_adsr::Open()
{
    ratePlugs[0] = plugs[PN_ATTACK];
    ratePlugs[1] = plugs[PN_DECAY];
    ratePlugs[2] = plugs[PN_RELEASE];
    levelPlugs[1] = plugs[PN_SUSTAIN];
    return ug_envelope_base::Open();
}
