/*
 * Builds one filter of a chosen kind inside a test engine and hands back what a test needs to
 * drive and read it. The builder adds the module, picks that class's pin numbers, feeds the
 * inputs, sets the frequency scale and attaches a recorder. An input takes either a constant or a
 * function of the sample time, and two ready-made functions supply a sine and a repeatable noise.
 */
#pragma once
// The filters with one signal input and one output, put on a test engine the same way: signal,
// pitch, resonance and boost fed (static or as functions of time), the frequency scale set, the
// output recorded.

#include "SoundTestKit.h"
#include "modules/audio/ug_filter_1pole.h"
#include "modules/audio/ug_filter_allpass.h"
#include "modules/audio/ug_filter_biquad.h"
#include "modules/audio/ug_filter_eq_parametric.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <variant>

namespace ks::test
{
enum class FilterKind
{
    LowPass,
    HighPass,
    AllPass,
    Ladder,
    Equaliser,
};

inline const char* filterName(FilterKind kind)
{
    switch (kind)
    {
    case FilterKind::LowPass:
        return "1 Pole LP";
    case FilterKind::HighPass:
        return "1 Pole HP";
    case FilterKind::AllPass:
        return "All Pass";
    case FilterKind::Ladder:
        return "Moog Filter";
    case FilterKind::Equaliser:
        return "Parametric EQ";
    }
    return "";
}

/// A static level or a function of the sample time.
using Feed = std::variant<float, SignalSource::Function>;

struct FilterSetup
{
    Feed signal = 0.0f;
    Feed pitch = 0.5f;
    Feed resonance = 0.0f;
    Feed boost = 0.0f;
    int freqScale = 0;
};

struct FilterRig
{
    FilterKind kind;
    ug_base* module;
    int outputPin;
    SignalSource* signal;
    Recorder* output;
};

inline SignalSource* feedPin(TestEngine& e, ug_base* to, int pin, const Feed& feed)
{
    if (const float* level = std::get_if<float>(&feed)) return e.feed(to, pin, *level);
    return e.feed(to, pin, std::get<SignalSource::Function>(feed));
}

inline FilterRig addFilter(TestEngine& e, FilterKind kind, const FilterSetup& setup)
{
    ug_base* m = nullptr;
    // -1 marks an input the chosen filter does not have; its value in the setup is then ignored,
    // so a boost given to the ladder feeds nothing.
    int resonancePin = -1, boostPin = -1, outputPin = 0, freqScalePin = 0;
    switch (kind)
    {
    case FilterKind::LowPass:
    case FilterKind::HighPass:
        // Both one-pole classes are wired with the pin numbers of ug_filter_1pole, so the two must
        // keep the same pin order.
        m = kind == FilterKind::LowPass ? e.add<ug_filter_1pole>() : e.add<ug_filter_1pole_hp>();
        outputPin = ug_filter_1pole::PN_OUTPUT;
        freqScalePin = ug_filter_1pole::PN_FREQ_SCALE;
        break;
    case FilterKind::AllPass:
        m = e.add<ug_filter_allpass>();
        resonancePin = ug_filter_allpass::PN_RESONANCE;
        outputPin = ug_filter_allpass::PN_OUTPUT;
        freqScalePin = ug_filter_allpass::PN_FREQ_SCALE;
        break;
    case FilterKind::Ladder:
        m = e.add<ug_filter_biquad>();
        resonancePin = ug_filter_biquad::PN_RESONANCE;
        outputPin = ug_filter_biquad::PN_OUTPUT;
        freqScalePin = ug_filter_biquad::PN_FREQ_SCALE;
        break;
    case FilterKind::Equaliser:
        m = e.add<ug_filter_eq_parametric>();
        resonancePin = ug_filter_eq_parametric::PN_RESONANCE;
        boostPin = ug_filter_eq_parametric::PN_BOOST;
        outputPin = ug_filter_eq_parametric::PN_OUTPUT;
        freqScalePin = ug_filter_eq_parametric::PN_FREQ_SCALE;
        break;
    }
    // Signal and pitch are pins 0 and 1 of every filter here.
    SignalSource* signal = feedPin(e, m, 0, setup.signal);
    feedPin(e, m, 1, setup.pitch);
    if (resonancePin >= 0) feedPin(e, m, resonancePin, setup.resonance);
    if (boostPin >= 0) feedPin(e, m, boostPin, setup.boost);
    TestEngine::setPin(m, freqScalePin, setup.freqScale);
    return {kind, m, outputPin, signal, e.record(m, outputPin)};
}

inline SignalSource::Function sine(double hz, double amplitude, double sampleRate)
{
    // The phase is computed in double and only the result narrows to float, which keeps long runs
    // accurate. At 441 Hz and a rate of 44100, t = 25 is a quarter cycle and gives the full
    // amplitude.
    return [=](SampleTime t)
    { return float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(t) / sampleRate)); };
}

inline SignalSource::Function noise(float amplitude = 1.0f)
{
    // The state lives in the closure and the sample time is ignored, so a value depends on how
    // many calls came before it, not on t. A new closure starts again from 1, and the product
    // wraps at 32 bits. The first value is 1015568748 / 2147483648, about 0.473 of the amplitude.
    return [state = uint32_t(1), amplitude](SampleTime) mutable
    {
        state = state * 1664525u + 1013904223u;
        return amplitude * float(int32_t(state)) / 2147483648.0f;
    };
}
} // namespace ks::test
