/*
 * Schedules a filter's settle checks around one flag. settled_ is cleared when a start is accepted
 * and set again by Hold or StopNow, so input changes in between add no second check. A check that
 * decides nothing must therefore reschedule itself, or later starts are ignored.
 */
#include "modules/audio/FilterSettling.h"

#include "engine/KsAudioMaster.h"

namespace ks
{
FilterSettling::FilterSettling(ug_base& module, ug_func check, process_func_ptr hold, int firstOutput,
                               int outputCount)
    : module_(module), check_(check), hold_(hold), firstOutput_(firstOutput), outputCount_(outputCount)
{
}

void FilterSettling::StartNow()
{
    if (!settled_) return;
    // Cleared before the call, because Due refuses while it is set and a check that ends in Hold
    // must be able to set it again.
    settled_ = false;
    (module_.*check_)();
}

void FilterSettling::StartAfter(SampleTime delay)
{
    if (!settled_) return;
    settled_ = false;
    CheckAgainAfter(delay);
}

bool FilterSettling::Due(const UPlug& signal)
{
    if (settled_) return false;
    if (signal.state == ST_RUN)
    {
        CheckAgainAfter(OneSecond());
        return false;
    }
    return true;
}

void FilterSettling::CheckAgainAfter(SampleTime delay)
{
    module_.RunDelayed(module_.sampleClock + delay, check_);
}

void FilterSettling::Hold()
{
    settled_ = true;
    module_.ResetSleepCountdown();
    module_.SetProcessFunction(hold_);
}

void FilterSettling::StopNow()
{
    settled_ = true;
    SetOutputsState(module_.sampleClock, ST_STOP);
    module_.SetProcessFunction(&ug_base::ProcessIdle);
}

void FilterSettling::CountDown(int sampleFrames)
{
    module_.sleepCount -= sampleFrames;
    // With 100 samples left, blocks of 64 leave 36, then -28: the second block still plays whole
    // and the outputs stop at its end.
    if (module_.sleepCount > 0) return;
    module_.SetProcessFunction(&ug_base::ProcessIdle);
    SetOutputsState(module_.sampleClock + sampleFrames, ST_STOP);
}

SampleTime FilterSettling::OneSecond() const
{
    // Never less than a sample: a check that rescheduled itself 0 samples on would run forever.
    const float rate = module_.master ? module_.master->SampleRate() : 44100.0f;
    // A NaN rate fails both comparisons and also gives 1.
    return rate >= 1.0f && rate <= 1e9f ? SampleTime(rate) : SampleTime(1);
}

void FilterSettling::SetOutputsState(SampleTime time, state_type state)
{
    for (int pin = firstOutput_; pin < firstOutput_ + outputCount_; ++pin)
        module_.plugs[size_t(pin)]->SetState(time, state);
}
} // namespace ks
