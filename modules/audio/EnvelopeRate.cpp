#include "modules/audio/EnvelopeRate.h"

#include <cmath>

float ks::envelopeStepOfExtremeRate(double exponent, float sampleRate)
{
    if (std::isnan(exponent)) return std::numeric_limits<float>::quiet_NaN();
    // Beyond +-1000, T is infinite (a step of 0) or 0 (an infinite step) in single precision.
    if (exponent >= 1000.0) return 0.0f;
    if (exponent <= -1000.0) return std::numeric_limits<float>::infinity();
    const float seconds = float(exp2Pair(exponent).up);
    return float(1.0 / (double(seconds) * double(sampleRate)));
}
