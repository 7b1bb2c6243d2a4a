#pragma once
// ug_inverter ("Inverter"): negates its input sample by sample (+0.0 becomes -0.0). Settles and
// sleeps with a static input. Audio thread only.

#include "modules/audio/ug_generic_1_1.h"

class ug_inverter : public ug_generic_1_1
{
public:
    ug_base* Create() override;
    void ProcessSamples(int bufferOffset, int sampleFrames) override;

protected:
    CString ClassName() const override { return "ug_inverter"; }
};
