/*
 * Registers the "Delay2" module and builds it as a ug_delay configured wholly by one constant
 * Shape, so the delaying itself is done in the base class.
 */
#include "modules/audio/ug_delay2.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

namespace
{
ks::ModuleRegistration delay2Registration("Delay2", 517, 317, nullptr, &ks::dspFactory<ug_delay2>,
                                          ModuleFlags::StructureView);

constexpr ug_delay::Shape kDelay2Shape{
    1.0f, 1.0f, u"10", u"10,0,10,0", u"Varies the delay time dynamically ( 0 to 10V )", u"1.0"};
} // namespace

ug_delay2::ug_delay2() : ug_delay(kDelay2Shape) {}

ug_base* ug_delay2::Create()
{
    return new ug_delay2;
}
