#pragma once
// The first sound chain on a test engine: a saw "Oscillator" into an "SV Filter" (cutoff 0.6,
// resonance 0.5) into a "VCA" whose volume input the caller feeds.

#include "modules/audio/ug_filter_sv.h"
#include "modules/audio/ug_oscillator2.h"
#include "modules/control/ug_vca.h"
#include "support/TestEngine.h"

namespace ks::test
{
struct SoundChain
{
    ug_oscillator2* osc;
    ug_filter_sv* filter;
    ug_vca* vca;
};

inline SoundChain addSoundChain(TestEngine& e, float pitch)
{
    auto* osc = e.add<ug_oscillator2>();
    e.feed(osc, ug_oscillator2::PN_PITCH, pitch);
    e.feed(osc, ug_oscillator2::PN_PULSE_WIDTH, 0.0f);
    e.feed(osc, ug_oscillator2::PN_SYNC, 0.0f);
    e.feed(osc, ug_oscillator2::PN_PHASE_MOD, 0.0f);
    e.feed(osc, ug_oscillator2::PN_PM_DEPTH, 0.5f);
    TestEngine::setPin(osc, ug_oscillator2::PN_WAVEFORM, ug_oscillator2::WS_SAW);
    auto* filter = e.add<ug_filter_sv>();
    e.connect(osc, ug_oscillator2::PN_OUT, filter, ug_filter_sv::PN_SIGNAL);
    e.feed(filter, ug_filter_sv::PN_PITCH, 0.6f);
    e.feed(filter, ug_filter_sv::PN_RESONANCE, 0.5f);
    auto* vca = e.add<ug_vca>();
    e.connect(filter, ug_filter_sv::PN_LOW_PASS, vca, ug_vca::PN_SIGNAL);
    return {osc, filter, vca};
}
} // namespace ks::test
