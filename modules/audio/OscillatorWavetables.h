#pragma once
// The band-limited wavetables of the table oscillators, the pitch-to-increment conversion and the
// interpolated table read.
//
// Phase is an unsigned 32-bit number, one cycle = 2^32; an increment of f * 2^32 / fs plays f Hz.
// Each bank holds tables of one waveform, index 0 the richest; each table carries the increments
// (band limits) it may serve. The banks are process-wide: each is built once, when first asked for
// (a design playing saws never builds the triangles), never changed afterwards and read by every
// audio thread.

#include "engine/LookupTable.h"
#include "modules/audio/SampleVectors.h"
#include "modules/audio/Saturate.h"

#include <bit>
#include <cstdint>
#include <vector>

class ug_base;

namespace ks
{
/// One table of a bank: 514 entries (512 per cycle plus two that continue it) and its band limits.
class OscWavetable : public Uwavetable
{
public:
    uint32_t lowLimit = 0;      // the table is kept down to here once selected
    uint32_t highLimit = 0;     // the largest increment whose top harmonic stays below fs/2 - 2 semitones
    uint32_t stepDownLimit = 0; // below this a richer table serves
    int32_t topHarmonic = 0;
};

using WavetableBank = std::vector<OscWavetable>;

enum class WaveKind
{
    Sine,
    Cosine,
    Saw,
    Triangle,
};

inline constexpr int32_t kWavetableSize = 514;

/// Empties `bank` and fills it with the tables of `kind` (smooth: apply the window).
void buildWavetableBank(WavetableBank& bank, WaveKind kind, bool smooth);

/// The process-wide banks.
enum class BankId
{
    Sine,
    SmoothedSaw,
    Saw,
    Triangle,
    Cosine,
};
/// The bank `id`, built by the first caller (once per process, any thread; the others wait).
/// Building allocates and takes a few milliseconds: modules ask for the banks they may play while
/// they open, so that the audio thread finds them built.
const WavetableBank& oscillatorBank(BankId id);
/// The silent table, served above the band limit of a bank's last table.
const OscWavetable& silentWavetable();

/// The richest table of `bank` whose band limit `increment` does not exceed; the silent table above
/// the band limit of the last table.
const OscWavetable* findBankTable(const WavetableBank& bank, uint32_t increment);

/// Interpolated read at `phase`.
inline float readWavetable(const float* e, uint32_t phase)
{
    const uint32_t index = phase >> 23;
    const float fraction = std::bit_cast<float>((phase & 0x7FFFFFu) | 0x3F800000u) - 1.0f;
    return e[index] + (e[index + 1] - e[index]) * fraction;
}

/// readWavetable at four phases, the same arithmetic per sample.
inline Float4 readWavetable4(const float* e, Phase4 phase)
{
    uint32_t index[4];
    phase.shiftedRight<23>().store(index);
    Float4 e0, e1;
    Float4::gatherPairs(e + index[0], e + index[1], e + index[2], e + index[3], e0, e1);
    return e0 + (e1 - e0) * phase.fraction23();
}

/// readWavetable4 at the phases first, first + step, first + 2 step, first + 3 step, which `phase`
/// holds: the table indices are worked out from `first` and `step` in integer registers, cheaper
/// than taking the four lanes out of the vector one by one.
inline Float4 readWavetable4(const float* e, Phase4 phase, uint32_t first, uint32_t step)
{
    const uint32_t second = first + step;
    const uint32_t third = first + 2u * step;
    const uint32_t fourth = first + 3u * step;
    Float4 e0, e1;
    Float4::gatherPairs(e + (first >> 23), e + (second >> 23), e + (third >> 23), e + (fourth >> 23), e0, e1);
    return e0 + (e1 - e0) * phase.fraction23();
}

/// The shared table "osc pitch lookup" for `sampleRate` (increments of 8 V to 9 V in 1/512 V steps).
const ULookup_Integer* createOscPitchLookup(ug_base& module, float sampleRate);

/// Increment of a pitch sample at 1 volt per octave (5 V = 440 Hz), saturating at 0xFFFFFFFF (NaN gives 0).
[[gnu::always_inline]] inline uint32_t pitchToIncrementOctave(const int32_t* table, float pitch)
{
    const double d = double(pitch) * 10.0 + 1572864.0;
    // Below -2^19 V (and for NaN) the exponent trick no longer holds: such pitches are silent.
    if (!(d >= 1048576.0)) return 0;
    const uint64_t bits = std::bit_cast<uint64_t>(d);
    const int64_t c = int64_t(uint32_t(bits >> 32)) - 0x41380000;
    const uint32_t fraction = uint32_t(bits);
    const uint32_t idx = fraction >> 23;
    const int64_t t = fraction & 0x7FFFFF;
    const int64_t e0 = uint32_t(table[idx]);
    const int64_t e1 = uint32_t(table[idx + 1]);
    const uint32_t base = uint32_t(e0 + ((t * (e1 - e0)) >> 23));
    if (c <= 8)
    {
        const int64_t shift = 8 - c;
        return shift >= 32 ? 0u : base >> shift;
    }
    const int64_t s = c - 8;
    if (s <= 8 && (base >> (32 - s)) == 0) return base << s;
    return 0xFFFFFFFFu;
}

/// Increment of a pitch sample at 1 volt per kHz (1.0 = 10 kHz), limited to 0 ... fs/2.
inline uint32_t pitchToIncrementKhz(float sampleRate, float pitch)
{
    double f = double(pitch) * 10000.0;
    const double nyquist = double(sampleRate) * 0.5;
    if (!(f > 0.0)) f = 0.0;
    if (f > nyquist) f = nyquist;
    return saturateToUint32(f * 4294967296.0 / double(sampleRate) + 0.5);
}

/// One draw of the white-noise generator: a value in -0.5 ... 0.5.
inline float whiteNoise(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return std::bit_cast<float>((state & 0x7FFFFFu) | 0x3F800000u) - 1.5f;
}
} // namespace ks
