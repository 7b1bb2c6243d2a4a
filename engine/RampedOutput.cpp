#include "engine/RampedOutput.h"

#include "engine/KsAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/ug_base.h"
#include "platform/sys/PrefetchLines.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

int smart_output::SubBlockSize() const
{
    KsAudioMaster* master = plug && plug->UG() ? plug->UG()->GetMaster() : nullptr;
    return master ? master->SubBlockSize() : 0;
}

void smart_output::Init(int32_t newMode, int32_t newDefaultRamp)
{
    mode = newMode;
    defaultRamp = newDefaultRamp;
    value = target = 0.0f;
    plug = nullptr;
    samples = nullptr;
    sleepCountdown = 0;
    settled = true;
    remaining = 0;
    unread = false;
}

void smart_output::AttachToPlug(UPlug* newPlug)
{
    plug = newPlug;
    samples = plug ? plug->GetSamplePtr() : nullptr;
    sleepCountdown = SubBlockSize();
    // Any target but 0, so that the jump below is not skipped as "no change".
    target = 1.0f;
    SetValue(0, 0.0f, 0);
}

void smart_output::SetValue(ks::SampleTime time, float newValue, int32_t rampSamples)
{
    if (newValue == target && settled) return;
    settled = false;
    target = newValue;
    // Looked at here, where the plug is at hand, not in every piece (connections change only while
    // the engine is stopped).
    unread = plug && !plug->IsConnected();
    const int32_t n = (rampSamples < 1 || mode == kJump) ? 1 : rampSamples;
    const double d = double(newValue) - double(value);
    if (mode == kSmooth)
    {
        const double n3 = double(n) * n * n;
        slope = float(d * (3.0 * n - 2.0) / n3);
        slopeChange = float(6.0 * d * (n - 2.0) / n3);
        slopeChangeChange = float(-12.0 * d / n3);
    }
    else
    {
        // A straight line: each sample is reckoned from the start, not added to the one before.
        slope = float(d / n);
        slopeChange = slopeChangeChange = 0.0f;
        rampStart = value;
        rampStep = 1;
        remaining = n - 1;
        if (n > 1 && plug) plug->SetState(time, ST_RUN);
        return;
    }
    // rampValue is the next sample; the differences move on to the step after it.
    rampValue = value + slope;
    slope += slopeChange;
    slopeChange += slopeChangeChange;
    remaining = n - 1;
    if (n > 1 && plug) plug->SetState(time, ST_RUN);
}

void smart_output::ProcessPiece(int bufferOffset, int count, bool& canSleep)
{
    if (!samples || count <= 0) return;
    // Samples no input reads are not written (a slider that drives nothing): the value, the state
    // and when the module may sleep move on as if they were.
    if (settled)
    {
        if (sleepCountdown > 0)
        {
            if (!unread) std::fill_n(samples + bufferOffset, std::min(sleepCountdown, count), value);
            sleepCountdown -= count;
            canSleep = false;
        }
        return;
    }

    canSleep = false;
    float* out = samples + bufferOffset;
    int i;
    if (unread && mode != kSmooth)
    {
        // A straight ramp nobody reads (a thousand sliders glide after a bank): where it is, and the
        // value it reached, as rampLine reckons them.
        i = std::min(count, int(std::max(remaining, int32_t(0))));
        skipUnread(i);
    }
    else
    {
        i = mode == kSmooth ? rampCurve(out, count) : rampLine(out, count);
    }
    if (i == count)
    {
        if (remaining <= count) AskForPlug();
        return;
    }

    // The ramp's last sample: exactly the target, and the state says so at that sample.
    value = target;
    KsAudioMaster* master = plug->UG() ? plug->UG()->GetMaster() : nullptr;
    const ks::SampleTime start = master ? master->SubBlockStart() : 0;
    plug->SetState(start + bufferOffset + i, ST_STATIC);
    if (!unread) std::fill(out + i, out + count, target);
    settled = true;
    sleepCountdown = SubBlockSize();
}

void smart_output::AskForPlug() const
{
    if (plug) ks::prefetchSpan<sizeof(UPlug), true>(plug);
}

int smart_output::rampLine(float* out, int count)
{
    // Every sample is the start plus its step's multiple of the slope: no sample waits for the one
    // before, so four are written at a time (a thousand sliders glide at once after a program change
    // or a bank), and no rounding builds up along the ramp.
    const int n = std::min(count, int(std::max(remaining, int32_t(0))));
    const float first = rampStart;
    const float step = slope;
    const int32_t from = rampStep;
    int i = 0;
#if defined(__SSE2__)
    const __m128 firstV = _mm_set1_ps(first);
    const __m128 stepV = _mm_set1_ps(step);
    __m128i at = _mm_add_epi32(_mm_set1_epi32(from), _mm_setr_epi32(0, 1, 2, 3));
    const __m128i four = _mm_set1_epi32(4);
    for (; i + 4 <= n; i += 4)
    {
        _mm_storeu_ps(out + i, _mm_add_ps(firstV, _mm_mul_ps(_mm_cvtepi32_ps(at), stepV)));
        at = _mm_add_epi32(at, four);
    }
#endif
    for (; i < n; ++i)
        out[i] = first + float(from + i) * step;
    if (n > 0) value = out[n - 1];
    rampStep = from + n;
    remaining -= n;
    return n;
}

int smart_output::rampCurve(float* out, int count)
{
    // The ramp's state in locals: written through members, each sample would wait for the store of
    // the one before (the samples might be those members, as far as the compiler knows), and a
    // thousand outputs ramping at once after a program change or a bank would cost milliseconds.
    float now = value;
    float next = rampValue;
    float step = slope;
    float stepChange = slopeChange;
    const float stepChangeChange = slopeChangeChange;
    int32_t left = remaining;
    int i = 0;
    for (; i < count && left > 0; ++i)
    {
        out[i] = next;
        now = next;
        next += step;
        step += stepChange;
        stepChange += stepChangeChange;
        --left;
    }
    value = now;
    rampValue = next;
    slope = step;
    slopeChange = stepChange;
    remaining = left;
    return i;
}

void smart_output::RearmSleepCountdown()
{
    if (sleepCountdown > 0) sleepCountdown = SubBlockSize();
}
