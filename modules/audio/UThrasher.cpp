/*
 * Registers the module under the name Thrasher and describes its pins to the engine; there is no
 * processing code here.
 */
#include "modules/audio/UThrasher.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

#include <typeinfo>

namespace
{
// Constructed during static initialisation, so no explicit call registers the module.
ks::ModuleRegistration uThrasherRegistration("Thrasher", 422, 32829, nullptr, &ks::dspFactory<UThrasher>,
                                             ModuleFlags::StructureView);
}

ug_base* UThrasher::Create()
{
    return new UThrasher;
}

// Entries follow the order of the Pin enum, so PN_TEST_POINTS (3) is the fourth; change both
// together.
void UThrasher::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal in", DR_IN, DT_FSAMPLE, u"0",
                                       CString(), PinFlags::InputMark));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Freq", DR_OUT, DT_FSAMPLE, u"", CString(),
                                       PinFlags::InputMark));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Resonance", DR_OUT, DT_FSAMPLE, u"",
                                       CString(), PinFlags::InputMark));
    // The one pin bound to a member; its default text matches the initial 20.0 of testPoints_.
    list.push_back(new InterfaceObject(&testPoints_, typeid(double), u"Number of test points", DR_IN,
                                       DT_DOUBLE, u"20", CString(), PinFlags::Minimised));
}
