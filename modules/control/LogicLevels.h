#pragma once
// Logic levels of the control modules, and the scan of a logic input as regions.
//
// A logic input is read with the system hysteresis (ApplyOnOffHysteresis): a low input turns high
// above 1/3 (3.333 V), a high input turns low below 1/6 (1.667 V), and keeps its state in between.
// Logic outputs are 0.5 (5 V) for high and 0.0 for low.
//
// ScanLogicRegions walks a stretch of input samples as regions: runs of samples that keep the
// input's state, split at the samples that switch it. A module then touches only the switching
// samples and fills the runs in bulk (the NOT gate writes its output, a monostable times its pulse,
// a command module starts its command on a rising edge). A sample ends a run only when it switches
// the state: a NaN compares false against both levels, switches nothing and stays in the run, so a
// scan always moves forward. Pure functions: no allocation, safe on the audio thread.

#include "patch/MidiControllers.h"

namespace ks
{
inline constexpr float kLogicHighLevel = 0.5f; // 5 V
inline constexpr float kLogicLowLevel = 0.0f;

/// How many samples from in[0] on (at most `count`) keep a logic input in its state `high`.
inline int LogicRunLength(const float* in, int count, bool high)
{
    int i = 0;
    if (high)
    {
        while (i < count && !(in[i] < kLogicOffBelow))
            ++i;
    }
    else
    {
        while (i < count && !(in[i] > kLogicOnAbove))
            ++i;
    }
    return i;
}

/// Walks `count` samples of a logic input whose state is `high` (updated as the scan goes):
/// `run(start, length)` for each run of samples that keep the state, in order, and between two runs
/// `switched(index)` with `high` already holding the new state. The switching sample is the first
/// sample of the next run (it keeps the state it switched to). Indexes count from `in`.
template <class Run, class Switched>
void ScanLogicRegions(const float* in, int count, bool& high, Run&& run, Switched&& switched)
{
    int start = 0;
    while (start < count)
    {
        const int length = LogicRunLength(in + start, count - start, high);
        if (length > 0) run(start, length);
        start += length;
        if (start >= count) break;
        high = !high;
        switched(start);
    }
}
} // namespace ks
