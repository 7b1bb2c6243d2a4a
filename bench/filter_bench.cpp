// Cost per sample of each filter on a streaming noise signal, with a static and with a streaming
// pitch (other controls static), "SV Filter" beside them (no output connected: its low-pass-only
// loops), and the source alone as the baseline; at 44.1 kHz in host blocks of 256 samples.

#include "modules/audio/ug_filter_1pole.h"
#include "modules/audio/ug_filter_allpass.h"
#include "modules/audio/ug_filter_biquad.h"
#include "modules/audio/ug_filter_eq_parametric.h"
#include "modules/audio/ug_filter_sv.h"
#include "support/TestEngine.h"

#include <benchmark/benchmark.h>

#include <typeinfo>

namespace
{
using ks::test::AudioSource;
using ks::test::TestEngine;

constexpr int kFilterBlock = 256;

// Streams a cheap pseudo-random signal, so that no filter settles.
class NoiseSource : public ug_base
{
public:
    ug_base* Create() override { return new NoiseSource; }
    void ListInterface(InterfaceObjectArray& list) override
    {
        // The interface lists this one pin, so it is plugs[0] in Open and output 0 in filterCost's
        // connect; it is bound to out_ by address, and Stream writes through that pointer.
        list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Out", DR_OUT, DT_FSAMPLE, u"0",
                                           CString(), 0, CString(), &out_));
    }
    int Open() override
    {
        ug_base::Open();
        // The engine calls Stream through this pointer, and ST_RUN then marks the output as
        // streaming from the current sample clock.
        SetProcessFunction(&NoiseSource::Stream);
        plugs[0]->SetState(sampleClock, ST_RUN);
        return 0;
    }
    void Stream(int offset, int count)
    {
        float* out = out_ + offset;
        // Works on a local copy and stores it back after the loop, so the sequence runs on
        // unbroken from one call to the next.
        uint32_t s = state_;
        for (int i = 0; i < count; ++i)
        {
            // Unsigned arithmetic wraps modulo 2^32 by definition. From the initial state 1 the
            // first value is 1015568748, which the next line scales to about 0.2365.
            s = s * 1664525u + 1013904223u;
            // Reading the bits as signed centres the noise on zero, within -0.5 to 0.5.
            out[i] = float(int32_t(s)) * (0.5f / 2147483648.0f);
        }
        state_ = s;
    }

private:
    float* out_ = nullptr;
    // A fixed start gives every benchmark the same noise.
    uint32_t state_ = 1;
};

// Pin numbers of one filter. A -1 in resonance or boost means the filter has no such pin; signal
// and pitch are used unchecked and must be real pins.
struct Pins
{
    int signal, pitch, resonance, boost;
};

// Only the Process calls are timed, but they include the noise source, and in the streaming case
// the pitch source too, which SourceOnly does not run.
template <class Filter> void filterCost(benchmark::State& state, Pins pins, bool streaming)
{
    TestEngine engine(kFilterBlock, 44100.0f);
    auto* filter = engine.add<Filter>();
    engine.connect(engine.add<NoiseSource>(), 0, filter, pins.signal);
    // A streaming pitch holds one value: what counts is that the filter takes it per sample.
    if (streaming)
        engine.connect(engine.add<AudioSource>(0.6f, true), 0, filter, pins.pitch);
    else
        engine.feed(filter, pins.pitch, 0.6f);
    if (pins.resonance >= 0) engine.feed(filter, pins.resonance, 0.3f);
    if (pins.boost >= 0) engine.feed(filter, pins.boost, 0.05f);
    engine.start();
    for (auto _ : state)
        engine.master->Process(kFilterBlock);
    // The rate is samples per second, and kInvert turns it into seconds per sample: 1000
    // iterations are 256000 samples, and if they take 2.56 ms the counter shows 10 ns.
    state.counters["per_sample"] = benchmark::Counter(
        double(state.iterations()) * kFilterBlock, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SourceOnly(benchmark::State& state)
{
    TestEngine engine(kFilterBlock, 44100.0f);
    engine.add<NoiseSource>();
    engine.start();
    for (auto _ : state)
        engine.master->Process(kFilterBlock);
    state.counters["per_sample"] = benchmark::Counter(
        double(state.iterations()) * kFilterBlock, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(SourceOnly);

// Also serves ug_filter_1pole_hp below, so both classes must number these two pins alike.
const Pins kOnePole{
    ug_filter_1pole::PN_SIGNAL,
    ug_filter_1pole::PN_PITCH,
    -1,
    -1,
};
const Pins kAllPass{ug_filter_allpass::PN_SIGNAL, ug_filter_allpass::PN_PITCH,
                    ug_filter_allpass::PN_RESONANCE, -1};
const Pins kLadder{ug_filter_biquad::PN_SIGNAL, ug_filter_biquad::PN_PITCH, ug_filter_biquad::PN_RESONANCE,
                   -1};
const Pins kEqualiser{ug_filter_eq_parametric::PN_SIGNAL, ug_filter_eq_parametric::PN_PITCH,
                      ug_filter_eq_parametric::PN_RESONANCE, ug_filter_eq_parametric::PN_BOOST};
const Pins kStateVariable{ug_filter_sv::PN_SIGNAL, ug_filter_sv::PN_PITCH, ug_filter_sv::PN_RESONANCE, -1};

// Defines a function that fixes the filter type and pins, then registers it twice, as
// name/static_pitch and name/streaming_pitch. The last line has no semicolon because each use
// supplies it.
#define FILTER_BENCHMARK(name, Filter, pins)                                                                 \
    void name(benchmark::State& state, bool streaming)                                                       \
    {                                                                                                        \
        filterCost<Filter>(state, pins, streaming);                                                          \
    }                                                                                                        \
    BENCHMARK_CAPTURE(name, static_pitch, false);                                                            \
    BENCHMARK_CAPTURE(name, streaming_pitch, true)

FILTER_BENCHMARK(OnePoleLP, ug_filter_1pole, kOnePole);
FILTER_BENCHMARK(OnePoleHP, ug_filter_1pole_hp, kOnePole);
FILTER_BENCHMARK(AllPass, ug_filter_allpass, kAllPass);
FILTER_BENCHMARK(MoogFilter, ug_filter_biquad, kLadder);
FILTER_BENCHMARK(ParametricEQ, ug_filter_eq_parametric, kEqualiser);
FILTER_BENCHMARK(SVFilterLowPass, ug_filter_sv, kStateVariable);
} // namespace
