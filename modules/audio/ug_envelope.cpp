/*
 * Turns gate changes into a walk through numbered segments and writes the level times the overall
 * level. The installed process function cuts the block at gate edges while the gate streams, and
 * RunSegments calls the current segment function until the piece is full. A finished ramp calls
 * NextSegment, whose SetupSegment picks the next target and segment function from which inputs
 * stream at that sample. These steps share sampleClock, level, currentSegment and increment, where
 * an increment of 0 means hold and another value means ramp. Open must run before processing,
 * since it finds the plugs and their sample buffers.
 */
#include "modules/audio/ug_envelope.h"

#include "engine/KsAudioMaster.h"
#include "modules/audio/Saturate.h"

#include <algorithm>
#include <cmath>

namespace
{
// The step of rate sample `rate` at position `i` of a piece: the last sample's when the rate repeats,
// else the one the voices' memo holds there (`memo` may be null), else made.
[[gnu::always_inline]] inline float stepAt(ks::EnvelopeRateStep& last, ks::EnvelopeRateStep* memo, int i,
                                           float rate, ks::EnvelopeRateScale scale)
{
    // A NaN rate never equals the stored one, so it goes through the lookup at each sample.
    if (rate != last.rate)
    {
        last.rate = rate;
        last.step = memo ? memo[i].of(rate, scale) : ks::envelopeStep(rate, scale);
    }
    return last.step;
}

// Moves `level` one step towards `target` in the segment's direction; true once it reached or
// passed the target.
inline bool rampTowards(float& level, float step, float target, bool up)
{
    // Callers write the target itself when this returns true, so an overshoot never reaches the
    // output: level 0.95 with step 0.1 and target 1.0 gives 1.05, and 1.0 is used.
    if (up)
    {
        level += step;
        return level >= target;
    }
    level -= step;
    return level <= target;
}
} // namespace

// Only the idle function can be chosen here, because SetupSegment belongs to the derived class,
// which is not yet constructed; Open calls it.
ug_envelope_base::ug_envelope_base() : segmentFunction(&ug_envelope_base::SegmentIdle)
{
    SetProcessFunction(&ug_envelope_base::ProcessSegments);
}

ug_envelope_base::~ug_envelope_base() = default;

int ug_envelope_base::Open()
{
    ug_base::Open();
    sampleRate = master ? master->SampleRate() : 44100.0f;
    rateScale = ks::EnvelopeRateScale(sampleRate);
    lastRateStep = ks::EnvelopeRateStep();
    // The voices are opened before the engine runs; any of them may open first.
    auto& owner = *static_cast<ug_envelope_base*>(prototype);
    const int length = std::max(SubBlockSize(), 0);
    // The table lives in the prototype with one row per slot: 3 slots and a sub-block of 64
    // samples make 192 entries. Refilling it at each Open drops steps made for an earlier sample
    // rate.
    owner.stepMemo_.assign(size_t(StepMemoSlots()) * size_t(length), ks::EnvelopeRateStep());
    owner.stepMemoLength_ = length;
    increment = 0.0f;
    currentSegment = endSegment;
    // The derived class must list plugs with these three names: later code indexes plugs with the
    // results and does not test them for -1.
    UPlug* out = FindPlugByName(u"Signal Out");
    UPlug* gate = FindPlugByName(u"Gate");
    UPlug* overall = FindPlugByName(u"Overall Level");
    outputPlug = out ? out->index : -1;
    gatePlug = gate ? gate->index : -1;
    overallPlug = overall ? overall->index : -1;
    outputSamples = out ? out->GetSamplePtr() : nullptr;
    gateSamples = gate ? gate->GetSamplePtr() : nullptr;
    overallSamples = overall ? overall->GetSamplePtr() : nullptr;
    ResetSleepCountdown();
    SetupSegment();
    return 0;
}

void ug_envelope_base::Wake()
{
    ug_base::Wake();
    level = 0.0f;
    increment = 0.0f;
    currentSegment = endSegment;
    gateState = false;
    // Released, as when it was made: a voice put to sleep while its note was still held (its output
    // silent) and re-used for a new note gets no gate change, and its gate, still high, starts it.
    released = true;
    EventProcessor::Resume();
    RunDelayed(sampleClock, static_cast<ug_func>(&ug_envelope_base::OnWakeStatic));
}

void ug_envelope_base::OnWakeStatic()
{
    // The envelope slept in whatever segment function it ran then: a ramp (a voice stolen or muted
    // during its release), or one following a level input (a voice re-used while its note was still
    // held, which no gate change starts again), does not fit the end segment it wakes in, and a hold
    // still holds the level it slept with. It takes the function and the output of the rest, as it
    // opened, at its first sample awake (where its inputs are read), then the gate.
    SetupSegment();
    OnGateStatic();
}

ks::EnvelopeRateStep* ug_envelope_base::SegmentStepMemo(int bufferOffset, int sampleFrames) const
{
    // Slot 2 with a length of 64 and a buffer offset of 16 starts at entry 2 * 64 + 16 = 144. The
    // size test covers a prototype whose table has fewer rows than this voice's slot; callers then
    // compute their steps without the memo.
    auto& owner = *static_cast<ug_envelope_base*>(prototype);
    const int length = owner.stepMemoLength_;
    if (stepMemoSlot < 0 || bufferOffset + sampleFrames > length ||
        size_t(stepMemoSlot + 1) * size_t(length) > owner.stepMemo_.size())
        return nullptr;
    return owner.stepMemo_.data() + size_t(stepMemoSlot) * size_t(length) + size_t(bufferOffset);
}

int ug_envelope_base::RampSteps(float delta, float step)
{
    // Delta and step carry the same sign, so the quotient is not negative: 1.0 by 0.3 gives 3
    // steps. A step of 0 gives infinity or NaN, hence one step, and the ramp jumps to its target.
    const float quotient = delta / step;
    const int64_t steps = std::isfinite(quotient) ? ks::saturateToInt32(quotient) : 0;
    return int(std::max<int64_t>(steps, 1));
}

// ---- Gate and segment changes ---------------------------------------------------------------------

void ug_envelope_base::GateChange(float gate)
{
    // Only edges act, so a gate that moves from 5 V to 8 V changes nothing. A NaN gate counts as
    // low.
    const bool high = gate > 0.0f;
    if (high == gateState) return;
    gateState = high;
    if (high)
    {
        if (!released) return;
        // NextSegment adds one and so lands on segment 0. The level is left alone: a note started
        // during a release ramps on from where the release had got to.
        currentSegment = -1;
        released = false;
        NextSegment();
        return;
    }
    if (released) return;
    released = true;
    // With sustain 2 and end 5, a release in segment 2 goes on to 3, but a release in segment 1 is
    // moved to 4 and goes straight to 5.
    if (!(currentSegment == sustainSegment && sustainSegment < endSegment))
        currentSegment = int16_t(endSegment - 1);
    NextSegment();
}

void ug_envelope_base::OnGateStatic()
{
    GateChange(plugs[size_t(gatePlug)]->GetValueAtPosition());
}

void ug_envelope_base::NextSegment()
{
    // When the end segment's ramp finishes nothing advances, the increment stays 0, and
    // SetupSegment therefore chooses the rest.
    StepSegment(currentSegment < endSegment);
}

void ug_envelope_base::StepSegment(bool mayAdvance)
{
    // The increment is first a flag for SetupSegment: 0 asks for a hold, 1 for a ramp. A ramp at a
    // static rate then replaces the 1 with its real step per sample.
    increment = 0.0f;
    if (mayAdvance)
    {
        // The gate is read at sampleClock, so a caller must have moved the clock to the sample of
        // the change; otherwise a release would still see the high gate and stay in sustain.
        if (currentSegment != sustainSegment || plugs[size_t(gatePlug)]->GetValueAtPosition() <= 0.0f)
        {
            ++currentSegment;
            increment = 1.0f;
        }
    }
    // A finished hold may have installed the idle process function, which would leave the new
    // segment silent. A streaming gate keeps its per-sample function.
    if (plugs[size_t(gatePlug)]->state != ST_RUN) SetProcessFunction(&ug_envelope_base::ProcessSegments);
    SetupSegment();
}

// ---- Process functions ----------------------------------------------------------------------------

// Segment functions move the module's sample time on as they produce samples, so that plug values
// and state changes inside a piece are read and dated at their own sample. The block runner moves
// the time over the whole piece itself, so the installed functions put it back when they finish.

void ug_envelope_base::RunSegments(int bufferOffset, int sampleFrames)
{
    const ks::SampleTime start = sampleClock;
    const ks::SampleTime end = start + sampleFrames;
    while (sampleClock < end)
    {
        // A segment function may stop early. With 10 steps left in a piece of 64, SegmentRamp
        // makes 10 samples, the second call makes none and changes the segment, and the third gets
        // offset + 10 and 54 samples.
        const int done = int(sampleClock - start);
        (this->*segmentFunction)(bufferOffset + done, sampleFrames - done);
    }
}

void ug_envelope_base::ProcessSegments(int bufferOffset, int sampleFrames)
{
    const ks::SampleTime start = sampleClock;
    RunSegments(bufferOffset, sampleFrames);
    sampleClock = start;
}

void ug_envelope_base::ProcessSegmentsWithGate(int bufferOffset, int sampleFrames)
{
    const ks::SampleTime start = sampleClock;
    const float* gate = gateSamples;
    int from = bufferOffset;
    const int end = bufferOffset + sampleFrames;
    while (from < end)
    {
        int i = from;
        // A gate that rises at sample 20 of 64 gives a run of samples 0 to 19, the change, then a
        // run from 20. GateChange updates gateState, so the scan cannot stop twice on the same
        // edge.
        while (i < end && (gate[i] > 0.0f) == gateState)
            ++i;
        if (i > from) RunSegments(from, i - from);
        if (i >= end) break;
        GateChange(gate[i]);
        from = i;
    }
    sampleClock = start;
}

// ---- Segment functions ----------------------------------------------------------------------------

void ug_envelope_base::SegmentIdle(int bufferOffset, int sampleFrames)
{
    // The output buffer keeps what SegmentHold wrote. The clock must still move, or RunSegments
    // would loop forever.
    sampleClock += sampleFrames;
}

void ug_envelope_base::SegmentHold(int bufferOffset, int sampleFrames)
{
    std::fill_n(outputSamples + bufferOffset, sampleFrames, overallValue * level);
    sampleClock += sampleFrames;
    sleepCount -= sampleFrames;
    if (sleepCount <= 0)
    {
        // While the gate streams, the process function has to stay, since it is what finds the
        // next edge; only the segment function goes idle then.
        if (plugs[size_t(gatePlug)]->state != ST_RUN) SetProcessFunction(&ug_base::ProcessIdle);
        segmentFunction = &ug_envelope_base::SegmentIdle;
    }
}

void ug_envelope_base::SegmentHoldScaled(int bufferOffset, int sampleFrames)
{
    float* out = outputSamples + bufferOffset;
    const float* overall = overallSamples + bufferOffset;
    const float l = level;
    for (int i = 0; i < sampleFrames; ++i)
        out[i] = overall[i] * l;
    sampleClock += sampleFrames;
}

void ug_envelope_base::SegmentFollowLevel(int bufferOffset, int sampleFrames)
{
    float* out = outputSamples + bufferOffset;
    const float* overall = overallSamples + bufferOffset;
    const float* levels = segmentLevelSamples + bufferOffset;
    for (int i = 0; i < sampleFrames; ++i)
        out[i] = levels[i] * overall[i];
    sampleClock += sampleFrames;
    // The next ramp starts from this level, so it joins on where the input left off. An empty
    // piece has no last sample to take.
    if (sampleFrames > 0) level = levels[sampleFrames - 1];
}

void ug_envelope_base::SegmentRamp(int bufferOffset, int sampleFrames)
{
    const int n = std::min(sampleFrames, stepsLeft);
    sampleClock += n;
    stepsLeft -= n;
    // The loop adds to the already scaled output only, so the unscaled level is moved on here in
    // one go; a gate change in mid-ramp starts the next segment from it.
    level += increment * float(n);
    float* out = outputSamples + bufferOffset;
    float value = outputValue;
    const float step = outputStep;
    for (int i = 0; i < n; ++i)
    {
        value += step;
        out[i] = value;
    }
    outputValue = value;
    if (stepsLeft == 0 && sampleFrames > 0)
    {
        // The last sample is set to the target because the step count was truncated: 0 to 1.0 by
        // 0.3 takes 3 samples, 0.3, 0.6 and then 1.0 instead of 0.9. The segment changes on the
        // following call, at the sample after it.
        if (n > 0)
        {
            level = target;
            out[n - 1] = target * overallValue;
        }
        else
        {
            NextSegment();
        }
    }
}

void ug_envelope_base::SegmentRampScaled(int bufferOffset, int sampleFrames)
{
    const int n = std::min(sampleFrames, stepsLeft);
    // The same two-call ending as in SegmentRamp: the target went out on the last step, and this
    // call changes the segment without producing a sample.
    if (n == 0 && sampleFrames > 0)
    {
        NextSegment();
        return;
    }
    sampleClock += n;
    stepsLeft -= n;
    float* out = outputSamples + bufferOffset;
    const float* overall = overallSamples + bufferOffset;
    float l = level;
    const float step = increment;
    for (int i = 0; i < n; ++i)
    {
        l += step;
        out[i] = l * overall[i];
    }
    level = l;
    if (stepsLeft == 0 && n > 0)
    {
        level = target;
        out[n - 1] = target * overall[n - 1];
    }
}

void ug_envelope_base::SegmentRampVariableRate(int bufferOffset, int sampleFrames)
{
    float* out = outputSamples + bufferOffset;
    const float* overall = overallSamples + bufferOffset;
    const float* rate = segmentRateSamples + bufferOffset;
    const float t = target;
    float l = level;
    // A level already equal to the target counts as falling, so the first step downwards ends the
    // ramp.
    const bool up = t - l > 0.0f;
    ks::EnvelopeRateStep last = lastRateStep;
    const ks::EnvelopeRateScale scale = rateScale;
    ks::EnvelopeRateStep* const memo = SegmentStepMemo(bufferOffset, sampleFrames);
    for (int i = 0; i < sampleFrames; ++i)
    {
        const float step = stepAt(last, memo, i, rate[i], scale);
        if (rampTowards(l, step, t, up))
        {
            lastRateStep = last;
            // The clock stops on sample i, not after it, so the next segment begins there and
            // writes its own first value over out[i].
            sampleClock += i;
            level = t;
            out[i] = t * overall[i];
            NextSegment();
            return;
        }
        out[i] = l * overall[i];
    }
    lastRateStep = last;
    level = l;
    sampleClock += sampleFrames;
}

void ug_envelope_base::SegmentRampToInput(int bufferOffset, int sampleFrames)
{
    float* out = outputSamples + bufferOffset;
    const float* overall = overallSamples + bufferOffset;
    const float* rate = segmentRateSamples + bufferOffset;
    const float* targets = segmentLevelSamples + bufferOffset;
    float l = level;
    // The direction is fixed for the piece by its first target. If a rising level of 0.5 meets a
    // target that drops to 0.3, the ramp counts as done and the level becomes 0.3.
    const bool up = sampleFrames > 0 && targets[0] - l > 0.0f;
    ks::EnvelopeRateStep last = lastRateStep;
    const ks::EnvelopeRateScale scale = rateScale;
    ks::EnvelopeRateStep* const memo = SegmentStepMemo(bufferOffset, sampleFrames);
    for (int i = 0; i < sampleFrames; ++i)
    {
        const float step = stepAt(last, memo, i, rate[i], scale);
        const float t = targets[i];
        if (rampTowards(l, step, t, up))
        {
            lastRateStep = last;
            sampleClock += i;
            level = t;
            target = t;
            out[i] = t * overall[i];
            NextSegment();
            return;
        }
        out[i] = l * overall[i];
    }
    lastRateStep = last;
    level = l;
    sampleClock += sampleFrames;
}

// ---- ug_envelope ----------------------------------------------------------------------------------

int ug_envelope::StepMemoSlots() const
{
    // The slot number is the row in the memo, so gaps count too: rate plugs at 0, 1 and 3 need 4
    // rows.
    int slots = 0;
    for (int i = 0; i < kMaxSegments; ++i)
        if (ratePlugs[i]) slots = i + 1;
    return slots;
}

int ug_envelope::SegmentSlot() const
{
    return std::clamp(int(currentSegment), 0, kMaxSegments - 1);
}

UPlug* ug_envelope::CurrentRatePlug() const
{
    return ratePlugs[SegmentSlot()];
}

UPlug* ug_envelope::CurrentLevelPlug() const
{
    // The end segment always falls to 0, whatever its level input says.
    return currentSegment == endSegment ? nullptr : levelPlugs[SegmentSlot()];
}

void ug_envelope::SetupSegment()
{
    UPlug* levelPlug = CurrentLevelPlug();
    UPlug* ratePlug = CurrentRatePlug();
    UPlug* overall = plugs[size_t(overallPlug)];
    if (currentSegment == endSegment)
        target = 0.0f;
    else if (levelPlug)
        target = levelPlug->GetValueAtPosition();
    else
        target = fixedLevels[SegmentSlot()];

    // Installed at each setup, because a held sustain may have gone idle and a change of its level
    // has to start processing again.
    const bool gateStreams = plugs[size_t(gatePlug)]->state == ST_RUN;
    if (gateStreams)
        SetProcessFunction(&ug_envelope_base::ProcessSegmentsWithGate);
    else
        SetProcessFunction(&ug_envelope_base::ProcessSegments);

    const bool levelStreams = levelPlug && levelPlug->state == ST_RUN;
    const bool rateStreams = ratePlug && ratePlug->state == ST_RUN;
    segmentLevelSamples = levelPlug ? levelPlug->GetSamplePtr() : nullptr;
    segmentRateSamples = ratePlug ? ratePlug->GetSamplePtr() : nullptr;
    stepMemoSlot = ratePlug ? SegmentSlot() : -1;
    const bool overallStreams = overall->state == ST_RUN;
    state_type outState = ST_RUN;

    if (increment == 0.0f)
    {
        // The end segment has no level plug here and a target of 0, so it takes the plain hold and
        // can sleep even while the overall level streams.
        if (levelStreams)
        {
            segmentFunction = &ug_envelope::SegmentFollowLevel;
        }
        else if (overallStreams && currentSegment == sustainSegment)
        {
            segmentFunction = &ug_envelope::SegmentHoldScaled;
        }
        else
        {
            segmentFunction = &ug_envelope::SegmentHold;
            overallValue = overall->GetValueAtPosition();
            level = target;
            // A fresh countdown makes SegmentHold write the new value before it goes idle.
            ResetSleepCountdown();
            outState = ST_STATIC;
        }
    }
    else if (levelStreams)
    {
        // Tested before the rate, because this function also reads the rate per sample and so
        // covers both inputs streaming.
        segmentFunction = &ug_envelope::SegmentRampToInput;
    }
    else if (rateStreams)
    {
        segmentFunction = &ug_envelope::SegmentRampVariableRate;
    }
    else
    {
        float step = RateToIncrement(ratePlug ? ratePlug->GetValueAtPosition() : 0.0f);
        const float delta = target - level;
        // From level 1.0 to 0.25 with a step of 0.0078125, delta is -0.75 and the step turns
        // negative, which gives 96 samples. A setup repeated in mid-ramp starts again from the
        // present level.
        if (delta < 0.0f) step = -step;
        increment = step;
        stepsLeft = RampSteps(delta, step);
        overallValue = overall->GetValueAtPosition();
        outputStep = overallValue * increment;
        outputValue = overallValue * level;
        segmentFunction = overallStreams ? &ug_envelope::SegmentRampScaled : &ug_envelope::SegmentRamp;
    }
    plugs[size_t(outputPlug)]->SetState(sampleClock, outState);
}

void ug_envelope::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    if (input->index == gatePlug)
    {
        if (state == ST_RUN)
        {
            SetProcessFunction(&ug_envelope_base::ProcessSegmentsWithGate);
            return;
        }
        GateChange(input->GetValueAtPosition());
        // An edge has already set up a segment and replaced this function through StepSegment.
        // Without an edge it is still installed, and the setup swaps it for the one that does not
        // scan the gate.
        if (IsProcessFunction(static_cast<process_func_ptr>(&ug_envelope_base::ProcessSegmentsWithGate)))
            SetupSegment();
        return;
    }
    // At rest the output is 0 whatever the other inputs do, so the module is left asleep. Inputs
    // of segments that are not current are read when their segment is set up.
    if (increment == 0.0f && currentSegment >= endSegment) return;
    if (input->index == overallPlug || input == CurrentRatePlug() || (input == CurrentLevelPlug() && input))
        SetupSegment();
}
