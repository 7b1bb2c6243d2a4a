/*
 * Registers an adder whose constructor sets UGF_BARRIER, the flag that marks it as the place where
 * polyphony ends, and leaves the summing itself to ug_adder2.
 */
#include "modules/audio/ug_voice_combiner.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

namespace
{
ks::ModuleRegistration voiceCombinerRegistration("Voice Combiner", 518, 324, nullptr,
                                                 &ks::dspFactory<ug_voice_combiner>,
                                                 ModuleFlags::StructureView);
}

ug_voice_combiner::ug_voice_combiner()
{
    flags |= UGF_BARRIER;
}

ug_voice_combiner::~ug_voice_combiner() = default;

ug_base* ug_voice_combiner::Create()
{
    return new ug_voice_combiner;
}
