/*
 * Creates the modules of the chosen rig, drives their inputs with the periodic functions built
 * here and gives each output a recorder that keeps nothing. The switch creates and feeds; the loop
 * after it attaches the recorders, so a module missing from `modules` is neither recorded nor
 * returned.
 */
#include "support/ControlRigs.h"

#include "modules/control/ug_logic_complex.h"
#include "modules/control/ug_logic_gate.h"
#include "modules/control/ug_logic_not.h"
#include "modules/control/ug_math_base.h"
#include "modules/control/ug_math_round.h"
#include "modules/control/ug_multiplier.h"
#include "modules/control/ug_quantiser.h"

namespace ks::test
{
namespace
{
// Low for `period` samples, then high for as many: pulse(7) gives 0 for samples 0 to 6 and 0.5 for
// 7 to 13.
SignalSource::Function pulse(SampleTime period)
{
    return [period](SampleTime t) { return (t / period) % 2 ? 0.5f : 0.0f; };
}

SignalSource::Function ramp(SampleTime period, float scale)
{
    return [period, scale](SampleTime t) { return scale * float(t % period) / float(period) - 0.5f * scale; };
}

void sinkOutputs(TestEngine& e, ug_base* m)
{
    // Runs over a copy, so a change to the module's own plug list during the loop cannot
    // invalidate it.
    for (UPlug* p : std::vector<UPlug*>(m->plugs))
        if (p->IsOutput()) e.record(m, p->index)->keep = false;
}
} // namespace

std::vector<ug_base*> addStreamingRig(TestEngine& e, ControlRig rig)
{
    std::vector<ug_base*> modules;
    switch (rig)
    {
    case ControlRig::Gates:
        modules = {e.addWithCopies<ug_logic_AND>(DR_IN, 2), e.addWithCopies<ug_logic_NAND>(DR_IN, 2),
                   e.addWithCopies<ug_logic_OR>(DR_IN, 2), e.addWithCopies<ug_logic_NOR>(DR_IN, 2),
                   e.addWithCopies<ug_logic_XOR>(DR_IN, 2)};
        for (ug_base* g : modules)
        {
            // Unequal periods bring up all four input pairs: low/low at sample 0, high/low at 7,
            // high/high at 11, low/high at 14.
            e.feed(g, 1, pulse(7));
            e.feed(g, 2, pulse(11));
        }
        modules.push_back(e.add<ug_logic_not>());
        e.feed(modules.back(), ug_logic_not::PN_SIGNAL_IN, pulse(5));
        break;
    case ControlRig::Counters:
        modules = {e.add<ug_logic_Bin_Count>(), e.addWithCopies<ug_logic_counter>(DR_OUT, 4),
                   e.addWithCopies<ug_logic_counter2>(DR_OUT, 4), e.add<ug_logic_decade>(),
                   e.add<ug_logic_shift>()};
        for (ug_base* m : modules)
        {
            e.feed(m, 0, pulse(4));
            e.feed(m, 1, pulse(13));
        }
        // back() has to be the shift register, so it stays last in the list above.
        e.feed(modules.back(), ug_logic_shift::PN_RESET, pulse(97));
        break;
    case ControlRig::Math:
        modules = {e.add<ug_math_div>(), e.add<ug_math_mult>(), e.add<ug_math_sub>(), e.add<ug_multiplier>(),
                   e.add<ug_quantiser>()};
        for (ug_base* m : modules)
        {
            e.feed(m, ug_math_base::PN_INPUT1, ramp(300, 1.0f));
            e.feed(m, ug_math_base::PN_INPUT2, ramp(700, 0.4f));
        }
        for (ug_base* m :
             {static_cast<ug_base*>(e.add<ug_math_ceil>()), static_cast<ug_base*>(e.add<ug_math_floor>())})
        {
            e.feed(m, ug_generic_1_1::PN_SIGNAL_IN, ramp(300, 1.0f));
            modules.push_back(m);
        }
        break;
    }
    for (ug_base* m : modules)
        sinkOutputs(e, m);
    return modules;
}
} // namespace ks::test
