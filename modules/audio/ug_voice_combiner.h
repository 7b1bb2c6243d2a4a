#pragma once
// "Voice Combiner" (ug_voice_combiner): the module a design places after its voices. It stops the
// polyphony (it is not cloned per voice), and every voice's copy of the signal wired into it
// becomes one more input of the adder, so it sums the voices into one signal. DSP thread, except
// building.

#include "modules/audio/ug_adder2.h"

class ug_voice_combiner : public ug_adder2
{
public:
    ug_voice_combiner();
    ~ug_voice_combiner() override;
    ug_base* Create() override;

protected:
    CString ClassName() const override { return "ug_voice_combiner"; }
};
