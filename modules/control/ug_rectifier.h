#pragma once
// ug_rectifier ("Rectifier"): a full-wave rectifier, output = |input| sample by sample. Settles and
// sleeps with a static input. Audio thread only.

#include "modules/audio/ug_generic_1_1.h"

class ug_rectifier : public ug_generic_1_1
{
public:
    ug_base* Create() override;
    void ProcessSamples(int bufferOffset, int sampleFrames) override;

protected:
    CString ClassName() const override { return "ug_rectifier"; }
};
