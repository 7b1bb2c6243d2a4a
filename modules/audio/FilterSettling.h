#pragma once
// How the recursive filters settle and sleep. Once a filter's signal stops streaming it checks (at
// once or after a short delay, then at intervals while the output still moves) whether its state has
// reached the static input; when it has, it holds its outputs for one sub-block, stops them and
// sleeps until an input event wakes it.
//
// FilterSettling keeps the part every filter shares: the settled flag, the schedule of the checks
// and the hold-and-sleep countdown. The module keeps what is its own: which states it clears when
// they are no longer finite, its test of convergence and the values it holds. Audio thread only; the
// module owns the object and outlives every check it schedules.

#include "engine/ug_base.h"

namespace ks
{
class FilterSettling
{
public:
    /// `check` is the module's settle check (called directly or through its event list), `hold` the
    /// process function that writes the settled values; the outputs are pins `firstOutput` to
    /// `firstOutput + outputCount - 1`.
    FilterSettling(ug_base& module, ug_func check, process_func_ptr hold, int firstOutput,
                   int outputCount = 1);

    /// An input changed: unless a check is already pending, the next one runs at once...
    void StartNow();
    /// ... or `delay` samples from now.
    void StartAfter(SampleTime delay);

    /// The common head of a check, after the module has cleared its states that are not finite:
    /// false when there is nothing to decide now (settled already, or `signal` still streams, in
    /// which case the next check comes one second later); true when the module must decide now.
    bool Due(const UPlug& signal);
    /// Not converged yet: the next check `delay` samples from now.
    void CheckAgainAfter(SampleTime delay);
    /// Converged: the hold function runs for one sub-block, then the outputs stop and the module sleeps.
    void Hold();
    /// Converged with nothing to hold: the outputs stop now and the module sleeps.
    void StopNow();

    /// The hold function's countdown over `sampleFrames` samples from the current position; once it
    /// runs out the module goes idle and its outputs stop at the end of those samples.
    void CountDown(int sampleFrames);

    /// One second on the engine's clock (the sample rate, truncated).
    SampleTime OneSecond() const;

private:
    void SetOutputsState(SampleTime time, state_type state);

    ug_base& module_;
    ug_func check_;
    process_func_ptr hold_;
    int firstOutput_;
    int outputCount_;
    bool settled_ = true; // no check pending: after construction and once settled
};
} // namespace ks
