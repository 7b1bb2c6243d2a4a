#include "modules/audio/OscillatorWavetables.h"

#include "modules/audio/Saturate.h"
#include "engine/ug_base.h"

#include <cmath>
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

void fillTable(OscWavetable& table, const std::vector<Harmonic>& series, int top, WaveKind kind, bool smooth)
{
    std::vector<double> a(size_t(top) + 1);
    for (int i = 0; i <= top; ++i)
    {
        double amplitude = series[size_t(i)].amplitude;
        if (smooth)
        {
            const float arg = 3.14159265f * float(series[size_t(i)].number - 1) / float(top + 1);
            const float c = std::cos(arg);
            const float w = 0.54f + 0.46f * c;
            amplitude *= w;
        }
        a[size_t(i)] = amplitude;
    }
    table.SetSize(kWavetableSize);
    const double step = double(6.2831855f) / 512.0;
    const bool cosine = kind == WaveKind::Cosine;
    for (int j = 0; j < kWavetableSize; ++j)
    {
        const double x = j * step;
        double sum = 0.0;
        for (int i = top; i >= 0; --i)
        {
            const double phase = series[size_t(i)].number * x;
            sum += a[size_t(i)] * (cosine ? std::cos(phase) : std::sin(phase));
        }
        table.SetValue(j, float(sum));
    }
    table.topHarmonic = series[size_t(top)].number;
    table.SetInitialised();
}
} // namespace

void buildWavetableBank(WavetableBank& bank, WaveKind kind, bool smooth)
{
    bank.clear();
    const std::vector<Harmonic> series = harmonicSeries(kind);
    const int count = int(series.size());
    const double ln2 = std::log(2.0);
    const double root2 = std::exp(6.0 * ln2 / 12.0);
    const double downTwo = 1.0 / std::exp(2.0 * ln2 / 12.0);
    const double downOne = 1.0 / std::exp(ln2 / 12.0);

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
            while (next < count - 1 && series[size_t(next)].number < series[size_t(k)].number * root2)
                ++next;
        }

        bank.insert(bank.begin(), OscWavetable());
        OscWavetable& table = bank.front();
        fillTable(table, series, k, kind, smooth);
        const double limit = 2147483648.0 / series[size_t(k)].number * downTwo;
        table.highLimit = uint32_t(limit);
        if (bank.size() > 1)
        {
            bank[1].stepDownLimit = table.highLimit;
            bank[1].lowLimit = uint32_t(limit * downOne);
        }
        if (next >= count) break;
        k = next;
    }
    bank.front().lowLimit = 0;
    bank.front().stepDownLimit = 0;
}

const OscillatorBanks& oscillatorBanks()
{
    static OscillatorBanks banks;
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       buildWavetableBank(banks.sine, WaveKind::Sine, true);
                       banks.silent.SetSize(kWavetableSize);
                       banks.silent.SetInitialised();
                       banks.silent.lowLimit = banks.silent.stepDownLimit = banks.sine.front().highLimit;
                       banks.silent.highLimit = 0xFFFFFFFFu;
                       buildWavetableBank(banks.smoothedSaw, WaveKind::Saw, true);
                       buildWavetableBank(banks.saw, WaveKind::Saw, false);
                       buildWavetableBank(banks.triangle, WaveKind::Triangle, false);
                       buildWavetableBank(banks.cosine, WaveKind::Cosine, true);
                       banks.cosine.front().lowLimit = 0;
                       banks.cosine.front().stepDownLimit = 0;
                   });
    return banks;
}

const OscWavetable* findBankTable(const WavetableBank& bank, uint32_t increment)
{
    if (bank.empty()) return &oscillatorBanks().silent;
    size_t i = bank.size() - 1;
    if (bank[i].highLimit < increment) return &oscillatorBanks().silent;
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
                const float u = float(i) * 0.1f * (1.0f / 512.0f) + 0.8f;
                const float p = std::pow(2.0f, u * 10.0f - 5.0f);
                const float f = p * 440.0f;
                const double increment = double(f) * 4294967296.0 / double(sampleRate) + 0.5;
                table.SetValue(i, int32_t(uint32_t(uint64_t(saturateToInt64(increment)))));
            }
        });
}
} // namespace ks
