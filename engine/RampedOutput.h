#pragma once
// smart_output: one control output of a module that moves smoothly to each new value and then
// lets its module sleep.
//
// A new value ramps over a number of samples, linearly or along a smooth-step curve (zero slope at
// both ends), or jumps in one sample. The plug's state is ST_RUN while a ramp longer than one sample
// runs and becomes ST_STATIC at the exact sample where the output reaches its target; after that
// the final value is written for one more sub-block (the sleep countdown) so the whole buffer holds
// it before the module may go idle. DSP thread only; allocates nothing.

#include "engine/KestruneEvent.h"

#include <cstdint>

class UPlug;

class smart_output
{
public:
    enum Mode : int32_t
    {
        kJump = 0,
        kLinear = 1,
        kSmooth = 2,
    };

    /// Value and target 0, no plug, settled.
    void Init(int32_t mode, int32_t defaultRamp);
    /// Takes the output plug and its samples; the output starts at exactly 0.
    void AttachToPlug(UPlug* plug);
    /// Moves towards `value` from `time` on over `rampSamples` (below 1, or mode kJump: one sample).
    /// A value equal to the target of a settled output changes nothing.
    void SetValue(ks::SampleTime time, float value, int32_t rampSamples);
    void SetValueDefaultRamp(ks::SampleTime time, float value) { SetValue(time, value, defaultRamp); }
    /// Writes `count` samples from `bufferOffset`; clears `canSleep` while the output still has
    /// samples to write (a ramp, or the countdown after one), leaves it alone otherwise.
    void Process(int bufferOffset, int count, bool& canSleep)
    {
        // A straight ramp nobody reads that goes on past this piece (a thousand sliders glide after
        // a bank, a dozen pieces each): where it is and the value it reached move on, as in
        // ProcessPiece, without a call.
        if (unread && !settled && mode != kSmooth && remaining > count && count > 0 && samples)
        {
            canSleep = false;
            skipUnread(count);
            if (remaining <= count) AskForPlug();
            return;
        }
        ProcessPiece(bufferOffset, count, canSleep);
    }
    /// Restarts a running countdown at the sub-block size (modules call it when they wake).
    void RearmSleepCountdown();

    bool IsSettled() const { return settled; }
    float GetValue() const { return value; }
    float GetTarget() const { return target; }

    float value = 0.0f;
    UPlug* plug = nullptr;
    int32_t defaultRamp = 0;
    int32_t mode = kLinear;
    int32_t sleepCountdown = 0;
    float* samples = nullptr;
    bool settled = true;
    float slope = 0.0f;
    float slopeChange = 0.0f;
    float slopeChangeChange = 0.0f;
    float rampValue = 0.0f;
    int32_t remaining = 0;
    float target = 0.0f;
    float rampStart = 0.0f; ///< a straight ramp's value before its first step
    int32_t rampStep = 0;   ///< a straight ramp's next step, counted from its start
    bool unread = false;    ///< no input reads the samples: they are not written

private:
    void ProcessPiece(int bufferOffset, int count, bool& canSleep);
    /// A straight ramp nobody reads moves on `n` samples: where it is, and the value it reached, as
    /// rampLine reckons them.
    void skipUnread(int n)
    {
        if (n > 0) value = rampStart + float(rampStep + n - 1) * slope;
        rampStep += n;
        remaining -= n;
    }
    /// The ramp ends within the next piece of this size, where its plug is written: the plug is
    /// asked for now (a thousand sliders end the glides of one bank in the same piece). Never
    /// looked into by the compiler: GCC drops calls of a function that only asks the cache.
    [[gnu::noipa]] void AskForPlug() const;
    int SubBlockSize() const;
    /// Writes up to `count` samples of the ramp; answers how many (fewer: the ramp ended there).
    int rampLine(float* out, int count);
    int rampCurve(float* out, int count);
};
