#pragma once
// ug_random ("random"): a new random level each time "Trigger in" becomes true, from 0 V to 10 V
// (0.0 to 1.0). Levels come from the engine's own 15-bit generator (r / 32767 for r in 0 .. 32767);
// the output takes each level from the trigger's sample on, settles and sleeps until the next
// trigger. Audio thread only.

#include "engine/RampedOutput.h"
#include "engine/ug_base.h"

class ug_random : public ug_base
{
public:
    enum Pin
    {
        PN_TRIGGER,
        PN_OUTPUT,
    };
    /// 1 / 32767 as the single-precision constant the levels are scaled with.
    static constexpr float kScale = 3.0518509e-5f;

    ug_random();

    ug_base* Create() override;
    void Wake() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;

    void ProcessOutput(int bufferOffset, int sampleFrames);

protected:
    CString ClassName() const override { return "ug_random"; }

private:
    bool trigger_ = false;
    smart_output output_;
};
