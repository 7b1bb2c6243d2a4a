/*
 * Builds banks of one-cycle tables by adding up harmonics, and picks the table whose harmonics fit
 * below half the sample rate for a given phase increment. A bank runs from the table with the most
 * harmonics, for low increments, to the one with the fewest. Each shared bank is built once, on
 * first request, and only read afterwards. Increments above a bank's reach get the silent table.
 */
#include "modules/audio/OscillatorWavetables.h"

#include "modules/audio/Saturate.h"
#include "engine/ug_base.h"

#include <cmath>
#include <iterator>
#include <mutex>

namespace ks
{
namespace
{
struct Harmonic
{
    int32_t number;
    double amplitude;
};

// Harmonics are listed in rising order, since callers take the last entry as the highest. The
// triangle has odd harmonics of alternating sign: k = 1 gives n = 3 with amplitude -0.405 / 9 =
// -0.045.
std::vector<Harmonic> harmonicSeries(WaveKind kind)
{
    std::vector<Harmonic> out;
    switch (kind)
    {
    case WaveKind::Sine:
    case WaveKind::Cosine:
        out.push_back({1, 1.0 * 1.0 * 0.5});
        break;
    case WaveKind::Saw:
        for (int n = 1; n <= 256; ++n)
            out.push_back({n, -1.0 / n * (0.64 * 0.5)});
        break;
    case WaveKind::Triangle:
        for (int k = 0; k < 128; ++k)
        {
            const int n = 2 * k + 1;
            const double sign = (k & 1) ? -1.0 : 1.0;
            out.push_back({n, sign / (double(n) * n) * (0.81 * 0.5)});
        }
        break;
    }
    return out;
}

// One cycle spans 512 entries of this step (a single-precision 2 pi, as the tables have always used).
const double kEntryStep = double(6.2831855f) / 512.0;

/// sin (or cos) of m * kEntryStep for every m = harmonic number * entry index a bank reads. The
/// step has 24 significant bits and m at most 18, so m * kEntryStep is exact in double precision and
/// equals harmonic * (entry * kEntryStep): each value is the one a call per entry would give.
std::vector<double> tableOfSines(int topNumber, bool cosine)
{
    // The largest index read is topNumber * (kWavetableSize - 1), so it stays inside.
    std::vector<double> out(size_t(topNumber) * kWavetableSize);
    for (size_t m = 0; m < out.size(); ++m)
    {
        const double phase = double(m) * kEntryStep;
        out[m] = cosine ? std::cos(phase) : std::sin(phase);
    }
    return out;
}

// Fills one cycle from series entries 0 to `top`; `top` is an index into the series, not a
// harmonic number.
void fillTable(OscWavetable& table, const std::vector<Harmonic>& series, int top, bool smooth,
               const std::vector<double>& sines)
{
    std::vector<double> a(size_t(top) + 1);
    for (int i = 0; i <= top; ++i)
    {
        double amplitude = series[size_t(i)].amplitude;
        if (smooth)
        {
            // The weight is 1 for the fundamental and falls for higher harmonics, which softens
            // the ripple of a cut-off series. With harmonics 1 and 2 the second gets cos(pi / 2) =
            // 0, so 0.54.
            const float arg = 3.14159265f * float(series[size_t(i)].number - 1) / float(top + 1);
            const float c = std::cos(arg);
            const float w = 0.54f + 0.46f * c;
            amplitude *= w;
        }
        a[size_t(i)] = amplitude;
    }
    table.SetSize(kWavetableSize);
    for (int j = 0; j < kWavetableSize; ++j)
    {
        double sum = 0.0;
        // Runs from the highest harmonic down, so the small terms are added first and lose less to
        // rounding.
        for (int i = top; i >= 0; --i)
            sum += a[size_t(i)] * sines[size_t(series[size_t(i)].number) * size_t(j)];
        table.SetValue(j, float(sum));
    }
    table.topHarmonic = series[size_t(top)].number;
    table.SetInitialised();
}

/// The increment up to which a table with `topHarmonic` serves: its top harmonic stays two
/// semitones below half the sample rate.
double bandLimit(int32_t topHarmonic)
{
    // An increment of 2^32 is one cycle per sample, so 2^31 is half the sample rate. The factor is
    // about 0.891: at 44.1 kHz a lone fundamental serves up to about 19644 Hz.
    const double downTwo = 1.0 / std::exp(2.0 * std::log(2.0) / 12.0);
    return 2147483648.0 / topHarmonic * downTwo;
}
} // namespace

void buildWavetableBank(WavetableBank& bank, WaveKind kind, bool smooth)
{
    bank.clear();
    const std::vector<Harmonic> series = harmonicSeries(kind);
    const int count = int(series.size());
    const std::vector<double> sines = tableOfSines(series.back().number, kind == WaveKind::Cosine);
    const double ln2 = std::log(2.0);
    const double root2 = std::exp(6.0 * ln2 / 12.0);
    const double downOne = 1.0 / std::exp(ln2 / 12.0);

    // k is the series index of the current table's top harmonic. Each pass moves on by at least
    // half an octave: the saw's tables end at harmonics 1, 2, 3, 5, 8, 12, 17 and so on.
    int k = 0;
    for (;;)
    {
        int next;
        if (k == count - 1)
        {
            next = k + 1;
        }
        else
        {
            next = k + 1;
            // Stopping at count - 1 makes sure the full series gets a table of its own.
            while (next < count - 1 && series[size_t(next)].number < series[size_t(k)].number * root2)
                ++next;
        }

        // Inserting at the front moves the previous table, which has fewer harmonics, to bank[1].
        // Its lower limits can be set only now, as they derive from the new table's highLimit. The
        // insertion invalidates older references, so `table` is taken after it.
        bank.insert(bank.begin(), OscWavetable());
        OscWavetable& table = bank.front();
        fillTable(table, series, k, smooth, sines);
        const double limit = bandLimit(series[size_t(k)].number);
        table.highLimit = uint32_t(limit);
        if (bank.size() > 1)
        {
            bank[1].stepDownLimit = table.highLimit;
            bank[1].lowLimit = uint32_t(limit * downOne);
        }
        if (next >= count) break;
        k = next;
    }
    // The richest table has no neighbour below it and serves down to increment 0.
    bank.front().lowLimit = 0;
    bank.front().stepDownLimit = 0;
}

const WavetableBank& oscillatorBank(BankId id)
{
    struct Recipe
    {
        WaveKind kind;
        bool smooth;
    };
    // In the order of BankId.
    static constexpr Recipe recipes[] = {{WaveKind::Sine, true},
                                         {WaveKind::Saw, true},
                                         {WaveKind::Saw, false},
                                         {WaveKind::Triangle, false},
                                         {WaveKind::Cosine, true}};
    struct Slot
    {
        std::once_flag once;
        WavetableBank bank;
    };
    static Slot slots[std::size(recipes)];
    Slot& slot = slots[int(id)];
    const Recipe recipe = recipes[int(id)];
    // Concurrent first callers wait here until the bank is complete. The first call allocates and
    // computes the whole bank.
    std::call_once(slot.once, [&slot, recipe] { buildWavetableBank(slot.bank, recipe.kind, recipe.smooth); });
    return slot.bank;
}

const OscWavetable& silentWavetable()
{
    static OscWavetable silent;
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       silent.SetSize(kWavetableSize);
                       silent.SetInitialised();
                       // From where the sine's one table ends.
                       silent.lowLimit = silent.stepDownLimit = uint32_t(bandLimit(1));
                       silent.highLimit = 0xFFFFFFFFu;
                   });
    return silent;
}

// Starts at the table with the fewest harmonics and steps down while a richer one still fits. For
// a saw increment of 700 million, the one-harmonic table steps down (limit about 957 million) and
// the two-harmonic table stays (limit about 638 million).
const OscWavetable* findBankTable(const WavetableBank& bank, uint32_t increment)
{
    if (bank.empty()) return &silentWavetable();
    size_t i = bank.size() - 1;
    if (bank[i].highLimit < increment) return &silentWavetable();
    while (i > 0 && bank[i].stepDownLimit > increment)
        --i;
    return &bank[i];
}

const ULookup_Integer* createOscPitchLookup(ug_base& module, float sampleRate)
{
    return module.SharedIntegerTable(
        CString(u"osc pitch lookup"), int32_t(sampleRate),
        [sampleRate](ULookup_Integer& table)
        {
            table.SetSize(kWavetableSize);
            for (int i = 0; i < kWavetableSize; ++i)
            {
                // Covers one octave in 512 steps from 0.8 (8 V): entry 0 is 440 x 2^3 = 3520 Hz.
                const float u = float(i) * 0.1f * (1.0f / 512.0f) + 0.8f;
                const float p = std::pow(2.0f, u * 10.0f - 5.0f);
                const float f = p * 440.0f;
                // The 0.5 turns the later truncation into rounding; 3520 Hz at 44.1 kHz gives
                // about 342.8 million.
                const double increment = double(f) * 4294967296.0 / double(sampleRate) + 0.5;
                // Keeps the low 32 bits, so an increment of 2^31 or more is stored as a negative
                // number and must be read back as unsigned.
                table.SetValue(i, int32_t(uint32_t(uint64_t(saturateToInt64(increment)))));
            }
        });
}
} // namespace ks
