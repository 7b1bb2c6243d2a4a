#include "modules/audio/ug_filter_eq_parametric.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"
#include "modules/audio/FilterPitch.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
ks::ModuleRegistration filterEqParametricRegistration("Parametric EQ", 509, 32829, nullptr,
                                                      &ks::dspFactory<ug_filter_eq_parametric>,
                                                      ModuleFlags::StructureView);

constexpr double kHalfLn2 = 0.34657359027997264;
constexpr float kConvergence = 1.5e-6f;
constexpr float kEqMinimumFrequency = 1e-4f;

using EqCoefficients = ug_filter_eq_parametric::Coefficients;

/// The peak's gain of a boost sample.
inline double gainOf(float boost)
{
    return std::pow(10.0, double(100.0f * boost) / 40.0);
}

// The peaking section of one pitch, resonance and boost sample (the boost as its gain), with the
// module's fields passed in so that a process loop keeps them in registers.
inline EqCoefficients coefficientsOf(float pitch, float resonance, double gain, int16_t freqScale,
                                     float sampleRate)
{
    float hz = ks::filter::cutoffHz(pitch, freqScale);
    // A negative centre (1 V/kHz) would make alpha negative and the poles leave the unit circle;
    // as 0 Hz it gives the flat section below.
    if (hz < 0.0f) hz = 0.0f;
    // Near 0 Hz -2 cos w rounds to -2 in single precision and a pole reaches or leaves the unit
    // circle: a centre above 0 Hz stays at least 1e-4 of the sample rate.
    const float lowest = kEqMinimumFrequency * sampleRate;
    if (hz > 0.0f && hz < lowest) hz = lowest;
    double octaves = 10.0 * double(resonance);
    // A negative bandwidth has the same fault: it is taken as 0, a flat section.
    if (!(octaves > 0.0)) octaves = 0.0;
    const double w = double(ks::filter::kTwoPi) * double(hz) / double(sampleRate);
    const double sinW = std::sin(w);
    const double alpha = sinW * std::sinh(kHalfLn2 * octaves * w / sinW);
    const float b0 = float(1.0 + alpha * gain);
    const float b1 = float(-2.0 * std::cos(w));
    const float b2 = float(1.0 - alpha * gain);
    const float a0 = float(1.0 + alpha / gain);
    const float a2 = float(1.0 - alpha / gain);
    // No boost or no bandwidth makes the numerator equal to the denominator: the plain pass-through
    // then leaves the recursion's rounding out of a section that is flat.
    if (b0 == a0 && b2 == a2) return EqCoefficients{};
    const float normalisedB1 = b1 / a0; // a1 equals b1
    const EqCoefficients c{b0 / a0, normalisedB1, b2 / a0, normalisedB1, a2 / a0};
    // A centre at 0 Hz or at half the rate (sin w = 0), or a gain out of range, gives no numbers:
    // the section then passes the signal unchanged.
    if (!std::isfinite(c.b0) || !std::isfinite(c.b1) || !std::isfinite(c.b2) || !std::isfinite(c.a2))
        return EqCoefficients{};
    return c;
}

struct Section
{
    float x1, x2, y1, y2;

    float step(float s, const EqCoefficients& c)
    {
        const float y = c.b0 * s + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1;
        x1 = s;
        y2 = y1;
        y1 = y;
        return y;
    }
};
} // namespace

ug_filter_eq_parametric::ug_filter_eq_parametric()
    : settling_(*this, static_cast<ug_func>(&ug_filter_eq_parametric::CheckSettled),
                static_cast<process_func_ptr>(&ug_filter_eq_parametric::ProcessSettled), PN_OUTPUT)
{
}

ug_filter_eq_parametric::~ug_filter_eq_parametric() = default;

ug_base* ug_filter_eq_parametric::Create()
{
    return new ug_filter_eq_parametric;
}

void ug_filter_eq_parametric::ListInterface(InterfaceObjectArray& list)
{
    ug_filter_biquad::ListPins(list, {&signal_, &pitch_, &resonance_, &output_, &mode_, &boost_, &freqScale_},
                               0, 0x1);
}

int ug_filter_eq_parametric::Open()
{
    sampleRate_ = master ? master->SampleRate() : 44100.0f;
    // Filled for the "Moog Filter" when this module opens first; never read here.
    tables_ = ug_filter_biquad::OpenTables(*this, sampleRate_, 1.386249);
    ug_base::Open();
    x1_ = x2_ = y1_ = y2_ = 0.0f;
    settledValue_ = 0.0f;
    SetProcessFunction(&ug_filter_eq_parametric::ProcessStreamingPitch);
    CheckSettled();
    return 0;
}

// ---- Coefficients ---------------------------------------------------------------------------------

ug_filter_eq_parametric::Coefficients ug_filter_eq_parametric::CoefficientsOf(float pitch, float resonance,
                                                                              float boost) const
{
    return coefficientsOf(pitch, resonance, gainOf(boost), freqScale_, sampleRate_);
}

// ---- Process functions ----------------------------------------------------------------------------

void ug_filter_eq_parametric::ProcessStaticPitch(int bufferOffset, int sampleFrames)
{
    const float* in = signal_ + bufferOffset;
    float* out = output_ + bufferOffset;
    const Coefficients c = coefficients_;
    Section s{x1_, x2_, y1_, y2_};
    for (int i = 0; i < sampleFrames; ++i)
        out[i] = s.step(in[i], c);
    x1_ = s.x1;
    x2_ = s.x2;
    y1_ = s.y1;
    y2_ = s.y2;
}

void ug_filter_eq_parametric::ProcessStreamingPitch(int bufferOffset, int sampleFrames)
{
    const float* in = signal_ + bufferOffset;
    const float* pitch = pitch_ + bufferOffset;
    const float* resonance = resonance_ + bufferOffset;
    const float* boost = boost_ + bufferOffset;
    float* out = output_ + bufferOffset;
    const int16_t freqScale = freqScale_;
    const float fs = sampleRate_;
    Coefficients c = coefficients_;
    Section s{x1_, x2_, y1_, y2_};
    // The boost's gain is worked out again only where the boost moves.
    float lastBoost = std::numeric_limits<float>::quiet_NaN();
    double gain = 1.0;
    for (int i = 0; i < sampleFrames; ++i)
    {
        if (boost[i] != lastBoost)
        {
            lastBoost = boost[i];
            gain = gainOf(lastBoost);
        }
        c = coefficientsOf(pitch[i], resonance[i], gain, freqScale, fs);
        out[i] = s.step(in[i], c);
    }
    coefficients_ = c;
    x1_ = s.x1;
    x2_ = s.x2;
    y1_ = s.y1;
    y2_ = s.y2;
}

void ug_filter_eq_parametric::ProcessSettled(int bufferOffset, int sampleFrames)
{
    // A peaking section passes a constant unchanged.
    std::fill_n(output_ + bufferOffset, sampleFrames, settledValue_);
    settling_.CountDown(sampleFrames);
}

// ---- Settling and events --------------------------------------------------------------------------

void ug_filter_eq_parametric::CheckSettled()
{
    if (!std::isfinite(settledValue_)) settledValue_ = 0.0f;
    // One sample that was no number would otherwise stay in the recursion for good.
    if (!std::isfinite(x1_) || !std::isfinite(x2_) || !std::isfinite(y1_) || !std::isfinite(y2_))
        x1_ = x2_ = y1_ = y2_ = 0.0f;
    if (!settling_.Due(*plugs[PN_SIGNAL])) return;
    const float v = plugs[PN_SIGNAL]->GetValueAtPosition();
    // Converged when the next output and the last two agree. The rounded coefficients put the
    // section's gain at 0 Hz a little off 1 (about 1e-5 with a 10 dB boost), so the output's distance
    // from the input would never fall below the threshold; the held value is the input itself.
    Section s{x1_, x2_, y1_, y2_};
    const float next = s.step(v, coefficients_);
    if (std::fabs(next - y1_) + std::fabs(y1_ - y2_) < kConvergence)
    {
        settledValue_ = v;
        settling_.Hold();
        return;
    }
    settling_.CheckAgainAfter(settling_.OneSecond());
}

void ug_filter_eq_parametric::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    const int pin = input->index;
    if (pin == PN_BOOST || pin == PN_RESONANCE || pin == PN_PITCH || pin == PN_FREQ_SCALE)
        SetCoefficients(plugs[PN_PITCH]->GetValueAtPosition(), plugs[PN_RESONANCE]->GetValueAtPosition(),
                        plugs[PN_BOOST]->GetValueAtPosition());
    if (pin == PN_SIGNAL)
    {
        plugs[PN_OUTPUT]->SetState(sampleClock, ST_RUN);
        // Only a change of the signal starts the checks, the first a second later.
        settling_.StartAfter(settling_.OneSecond());
    }
    if (plugs[PN_PITCH]->state == ST_RUN)
        SetProcessFunction(&ug_filter_eq_parametric::ProcessStreamingPitch);
    else
        SetProcessFunction(&ug_filter_eq_parametric::ProcessStaticPitch);
}
