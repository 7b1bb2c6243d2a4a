/*
 * Sets up the signal-processing half of a level meter as a variant of ug_led, chosen by the kind
 * passed to the base constructor. What it adds is its pin list, put together from shared helpers
 * and two pins of its own.
 */
#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "catalogue/NamedDocumentFactory.h"
#include "modules/control/ug_control.h"
#include "modules/control/ug_led.h"

#include <typeinfo>

namespace
{
// The panel half (Ctl_PeakMeter) lives with the panel controls; the record names its class.
constexpr char kPeakMeterDocumentClass[] = "Ctl_PeakMeter";
// The class name is a named array because C++ does not accept a string literal as a template
// argument.
ks::ModuleRegistration peakMeterRegistration("Peak Meter", 460, 32828,
                                             &ks::namedDocumentFactory<kPeakMeterDocumentClass>,
                                             &ks::dspFactory<ug_peak_meter>,
                                             ModuleFlags::StructureView | ModuleFlags::PanelView);
} // namespace

ug_peak_meter::ug_peak_meter() : ug_led(kPeakMeter) {}

ug_base* ug_peak_meter::Create()
{
    return new ug_peak_meter;
}

void ug_peak_meter::ListInterface(InterfaceObjectArray& list)
{
    ListSignalIn(list);
    list.push_back(new InterfaceObject(&response_, typeid(int16_t), u"Response", DR_IN, DT_ENUM, u"0",
                                       u"Decibel, Linear", 0));
    ug_control::ListPrivateMidi(list);
    // Bound to no variable; it holds its place ahead of the patch value pin.
    list.push_back(
        new InterfaceObject(nullptr, typeid(bool), u"Dummy", DR_IN, DT_BOOL, u"0", u"", PinFlags::Private));
    ListPatchValue(list);
}
