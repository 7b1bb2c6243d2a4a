#include "engine/RampedOutput.h"

#include "engine/KsAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/ug_base.h"

#include <algorithm>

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
        slope = float(d / n);
        slopeChange = slopeChangeChange = 0.0f;
    }
    // rampValue is the next sample; the differences move on to the step after it.
    rampValue = value + slope;
    slope += slopeChange;
    slopeChange += slopeChangeChange;
    remaining = n - 1;
    if (n > 1 && plug) plug->SetState(time, ST_RUN);
}

void smart_output::Process(int bufferOffset, int count, bool& canSleep)
{
    if (!samples || count <= 0) return;
    if (settled)
    {
        if (sleepCountdown > 0)
        {
            std::fill_n(samples + bufferOffset, std::min(sleepCountdown, count), value);
            sleepCountdown -= count;
            canSleep = false;
        }
        return;
    }

    canSleep = false;
    float* out = samples + bufferOffset;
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
    if (i == count) return;

    // The ramp's last sample: exactly the target, and the state says so at that sample.
    value = target;
    KsAudioMaster* master = plug->UG() ? plug->UG()->GetMaster() : nullptr;
    const ks::SampleTime start = master ? master->SubBlockStart() : 0;
    plug->SetState(start + bufferOffset + i, ST_STATIC);
    std::fill(out + i, out + count, target);
    settled = true;
    sleepCountdown = SubBlockSize();
}

void smart_output::RearmSleepCountdown()
{
    if (sleepCountdown > 0) sleepCountdown = SubBlockSize();
}
