// SoundFont playback: the "Soundfont Player" holding 1, 8 and 32 voices of a looping mono or stereo
// zone, and the "Soundfont Oscillator" with a streaming pitch. Items are voice-samples, so the time
// per item is the cost of one voice for one sample.

#include "soundfont/PlaybackKit.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace ks::test;

/// One zone looping over most of a sample of `points` points, mono or a stereo pair.
std::vector<uint8_t> loopingFont(bool stereo)
{
    SoundFontBuilder b;
    std::vector<int16_t> points(20000);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = int16_t((i * 7919) % 20000 - 10000);
    const SoundFontBuilder::Sample s{"S", points, 44100, 60, 0, 1000, 19000};
    const uint16_t sample = stereo ? uint16_t(b.addStereoPair(s, s) + 1) : b.addSample(s);
    return oneInstrumentFont(b, {{generator(54, 1), sampleId(sample)}});
}

void SoundFontPlayerVoices(benchmark::State& state)
{
    const int voices = int(state.range(0));
    PlayerRig r(loopingFont(state.range(1) != 0), voices, false);
    if (!r.ok())
    {
        state.SkipWithError("the player did not start");
        return;
    }
    // Keys a semitone apart, so the voices step at different fractional increments.
    for (int v = 0; v < voices; ++v)
        r.midi(1, {0x90, uint8_t(40 + v), 100});
    r.runTo(PlayerRig::kBlock * 4);
    for (auto _ : state)
        r.e.master->Process(PlayerRig::kBlock);
    state.SetItemsProcessed(state.iterations() * voices * PlayerRig::kBlock);
}
BENCHMARK(SoundFontPlayerVoices)->ArgNames({"voices", "stereo"})->ArgsProduct({{1, 8, 32}, {0, 1}});

void SoundFontOscillatorStreamingPitch(benchmark::State& state)
{
    OscillatorRig r(loopingFont(false), 44100.0f, false);
    TestEngine::setPin(r.osc, ug_osc_sf::PN_BANK, 0);
    TestEngine::setPin(r.osc, ug_osc_sf::PN_PATCH, 0);
    // A pitch that streams (a constant level sent as a stream): one power of two per sample.
    auto* pitch = r.e.add<AudioSource>(0.47f, true);
    r.e.connect(pitch, 0, r.osc, ug_osc_sf::PN_PITCH);
    r.e.feed(r.osc, ug_osc_sf::PN_GATE, 1.0f);
    r.e.feed(r.osc, ug_osc_sf::PN_VELOCITY, 0.8f);
    if (!r.e.start())
    {
        state.SkipWithError("the oscillator did not start");
        return;
    }
    r.runTo(OscillatorRig::kBlock * 4);
    if (!r.osc->IsPlaying())
    {
        state.SkipWithError("the oscillator does not play");
        return;
    }
    for (auto _ : state)
        r.e.master->Process(OscillatorRig::kBlock);
    state.SetItemsProcessed(state.iterations() * OscillatorRig::kBlock);
}
BENCHMARK(SoundFontOscillatorStreamingPitch);
} // namespace
