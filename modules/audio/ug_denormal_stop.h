#pragma once
// ug_denormal_stop ("Denormal Cleaner"): copies its input bit for bit, except that a sample whose bit
// pattern p has p & 0x7FF00000 == 0 becomes +0.0. So +0.0, -0.0 and the denormals whose three highest
// mantissa bits are clear become +0.0; every other value (the remaining denormals included) passes
// unchanged. Settles and sleeps with a static input. Audio thread only.

#include "modules/audio/ug_generic_1_1.h"

#include <cstdint>

class ug_denormal_stop : public ug_generic_1_1
{
public:
    static constexpr uint32_t kZeroMask = 0x7FF00000;

    ug_base* Create() override;
    void ProcessSamples(int bufferOffset, int sampleFrames) override;

protected:
    CString ClassName() const override { return "ug_denormal_stop"; }
};
