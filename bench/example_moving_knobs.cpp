#include "ExampleMovingKnobs.h"

#include "patch/AutomationCode.h"
#include "support/ChunkLandmarks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace ks::bench
{
namespace
{
using ks::test::PhraseEvent;

/// One knob's sweep: a triangle between two controller values over `period` seconds, from `phase`,
/// a controller every `ticks`.
struct MovingKnobSweep
{
    int32_t low;
    int32_t high;
    double period;
    double phase;
    uint32_t ticks;
};

// In exampleControls() order: "Cutoff", "Resonance", "Attack", "Decay", "Sustain", "Release", "Output
// Level". The ranges keep every note audible and the level well within the ceiling; the resonance
// moves now and then.
const MovingKnobSweep kMovingKnobSweeps[] = {
    {64, 115, 1.3, 0.0, 8}, {20, 90, 1.7, 0.3, 480}, {0, 50, 0.7, 0.5, 8},    {30, 80, 1.1, 0.2, 8},
    {50, 110, 1.9, 0.7, 8}, {20, 70, 0.9, 0.1, 8},   {100, 127, 1.5, 0.4, 8},
};

uint32_t movingKnobsTick(double seconds)
{
    return uint32_t(std::lround(seconds * 1e6 / ks::test::kPhraseMicrosecondsPerQuarter *
                                ks::test::kPhraseTicksPerQuarter));
}
} // namespace

const std::vector<int32_t>& movingKnobsControllers()
{
    static const std::vector<int32_t> controllers{74, 71, 73, 75, 70, 72, 7};
    return controllers;
}

std::vector<PhraseEvent> movingKnobsPhrase(double seconds)
{
    // Each event with its order among those of the same tick: note offs first.
    std::vector<std::pair<int, PhraseEvent>> events;
    auto add = [&](uint32_t tick, int order, std::initializer_list<uint8_t> bytes)
    {
        PhraseEvent e;
        e.tick = tick;
        e.size = uint8_t(bytes.size());
        std::copy(bytes.begin(), bytes.end(), e.bytes.begin());
        events.emplace_back(order, e);
    };
    const uint32_t end = movingKnobsTick(seconds);
    const uint32_t lastRelease = movingKnobsTick(seconds - 0.4);

    // Notes: a note every 40 ticks (42 ms), every fourth a triad, held 300 to 700 ticks.
    uint32_t random = 12345u;
    auto next = [&random](uint32_t range)
    {
        random = random * 1664525u + 1013904223u;
        return (random >> 8) % range;
    };
    for (uint32_t tick = 0, n = 0; tick + 700 <= lastRelease; tick += 40, ++n)
    {
        const auto key = uint8_t(40 + next(40));
        const auto velocity = uint8_t(60 + next(61));
        const uint32_t length = 300 + next(401);
        const int voices = n % 4 == 3 ? 3 : 1;
        for (int v = 0; v < voices; ++v)
        {
            const auto k = uint8_t(key + (v == 0 ? 0 : v == 1 ? 4 : 7));
            add(tick, 1, {0x90, k, velocity});
            add(tick + length, 0, {0x80, k, 64});
        }
    }
    // Every knob's controller along its sweep.
    const std::vector<int32_t>& controllers = movingKnobsControllers();
    for (uint32_t tick = 0; tick < end; tick += 8)
    {
        const double t = ks::test::phraseSeconds(tick);
        for (size_t k = 0; k < controllers.size(); ++k)
        {
            const MovingKnobSweep& s = kMovingKnobSweeps[k];
            if (tick % s.ticks != 0) continue;
            const double x = std::fmod(t / s.period + s.phase, 1.0);
            const double triangle = x < 0.5 ? 2.0 * x : 2.0 - 2.0 * x;
            const auto value = uint8_t(std::lround(s.low + (s.high - s.low) * triangle));
            add(tick, 2, {0xB0, uint8_t(controllers[k]), value});
        }
    }
    // A pitch bend every 10 ticks, a sine of 1.1 s over about a third of the bend's range.
    for (uint32_t tick = 0; tick < end; tick += 10)
    {
        const double t = ks::test::phraseSeconds(tick);
        const auto bend = int32_t(std::lround(8192.0 + 3000.0 * std::sin(2.0 * M_PI * t / 1.1)));
        add(tick, 2, {0xE0, uint8_t(bend & 0x7F), uint8_t(bend >> 7)});
    }
    // A program change every 1.25 s: "Pluck", "Pad", "Bass", "Init", ...
    for (uint32_t tick = 1200, p = 1; tick < end; tick += 1200, ++p)
        add(tick, 2, {0xC0, uint8_t(p % 4)});

    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) {
                         return a.second.tick != b.second.tick ? a.second.tick < b.second.tick
                                                               : a.first < b.first;
                     });
    std::vector<PhraseEvent> phrase;
    phrase.reserve(events.size());
    for (const auto& e : events)
        phrase.push_back(e.second);
    return phrase;
}

std::vector<uint8_t> movingKnobsChunk(const std::vector<uint8_t>& ownChunk)
{
    std::vector<uint8_t> chunk = ownChunk;
    const std::vector<ks::test::ExampleControl>& controls = ks::test::exampleControls();
    for (size_t k = 0; k < controls.size(); ++k)
        chunk = ks::test::chunkWithControllers(
            chunk, ks::automationCode(ks::AutomationKind::CC, movingKnobsControllers()[k]),
            ks::test::exampleParameterHandle(controls[k].title));
    return chunk;
}
} // namespace ks::bench
