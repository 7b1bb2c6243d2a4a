#pragma once
// ug_denormal_detect ("Denormal Detector"): 5.0 (50 V) for each input sample whose bit pattern p has
// p & 0x7FF00000 == 0 and p & 0x000FFFFF != 0, else 0.0. The masks are the module's own (not the
// float exponent mask), so the test looks at the pattern only; the sign plays no part. Settles and
// sleeps with a static input. Audio thread only.

#include "modules/audio/ug_generic_1_1.h"

#include <cstdint>

class ug_denormal_detect : public ug_generic_1_1
{
public:
    static constexpr uint32_t kExponentMask = 0x7FF00000;
    static constexpr uint32_t kMantissaMask = 0x000FFFFF;
    static constexpr float kFlagged = 5.0f;

    ug_base* Create() override;
    void ProcessSamples(int bufferOffset, int sampleFrames) override;

protected:
    CString ClassName() const override { return "ug_denormal_detect"; }
};
