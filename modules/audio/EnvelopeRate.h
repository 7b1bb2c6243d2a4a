#pragma once
// The per-sample level change of an envelope segment's rate: a rate of V volts (1.0 = 10 V) moves
// full scale in T = 2^(V - 20/3) seconds, T rounded to float, and the step is 1 / (T x sample
// rate), the quotient worked out in double precision and rounded to float.
//
// A streaming rate needs a step per sample, so the step is made without the maths library and
// without a division: 2^x and 2^-x come from Exp2.h, 1 / (T fs) from 2^-x times the reciprocal of
// the sample rate, and the small relative error e of that guess (T's rounding to float, a few units
// in the last place) is taken out as guess (1 - e + e^2). The step is the same float as the quotient
// of libm's 2^x for every float rate (all of them checked at 22.05, 44.1, 48, 96 and 192 kHz); a
// rate whose T is not a normal float (|V| above about 120 V) or no number takes a slower path with
// the same results. Audio thread or any.

#include "modules/audio/Exp2.h"

#include <limits>

namespace ks
{
/// The sample rate a rate's step is made for, with its reciprocal.
struct EnvelopeRateScale
{
    explicit EnvelopeRateScale(float rate = 44100.0f) : sampleRate(rate), inverse(1.0 / double(rate)) {}
    float sampleRate;
    double inverse;
};

/// The step of a rate whose exponent x (T = 2^x) is no number or puts T outside the normal floats.
float envelopeStepOfExtremeRate(double exponent, float sampleRate);

/// The per-sample level change of `rate` at `scale`'s sample rate.
[[gnu::always_inline]] inline float envelopeStep(float rate, EnvelopeRateScale scale)
{
    // T = 2^x seconds, x = (1200 V - 8000) / 1200.
    const double x = double(rate) * 10.0 - 20.0 / 3.0;
    if (!(x > -126.0 && x < 100.0)) return envelopeStepOfExtremeRate(x, scale.sampleRate);
    const Exp2Pair power = exp2Pair(x);
    const float seconds = float(power.up);
    const double samples = double(seconds) * double(scale.sampleRate); // exact
    const double guess = power.down * scale.inverse;
    const double e = samples * guess - 1.0; // guess = (1 + e) / samples
    return float(guess - guess * (e - e * e));
}

/// The last rate sample whose step was made, and that step: a streaming rate that repeats its
/// value costs a comparison.
struct EnvelopeRateStep
{
    float rate = std::numeric_limits<float>::quiet_NaN(); // none yet
    float step = 0.0f;

    [[gnu::always_inline]] float of(float r, EnvelopeRateScale scale)
    {
        if (r != rate)
        {
            rate = r;
            step = envelopeStep(r, scale);
        }
        return step;
    }
};
} // namespace ks
