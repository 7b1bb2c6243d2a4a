#pragma once
// The envelope engine shared by the envelope modules ("ADSR", "8 Stage Env", "Multistage Env").
//
// An envelope is a list of segments; in each the level moves in a straight line to the segment's
// target at the segment's rate (a rate of V volts moves full scale, 1.0 = 10 V, in 2^(V - 20/3)
// seconds), then the next segment starts. A gate above 0 V starts segment 0; at or below 0 V the
// envelope goes on after the sustain segment, or to the end segment. The output is the level times
// "Overall Level". Static rates, targets and levels cost one addition per sample; a streaming rate
// a few dozen instructions per sample where it moves (EnvelopeRate.h), a comparison where it repeats
// or where another voice stepped at the same rate sample; the gate is read per sample only while it
// streams; at rest the module writes one sub-block and sleeps. The panel control base gives the
// envelopes its construction and, to "Multistage Env", the variable of its "Ignore Program Change"
// pin; each envelope lists its own pins. Audio thread only.

#include "modules/audio/EnvelopeRate.h"
#include "modules/control/ug_control.h"

#include <vector>

class ug_envelope_base : public ug_control
{
public:
    ug_envelope_base();
    ~ug_envelope_base() override;

    void Wake() override;
    int Open() override;
    /// Chooses target, segment function and output state for the current segment.
    virtual void SetupSegment() = 0;
    virtual void NextSegment();

    void GateChange(float gate);
    void OnGateStatic();
    /// The first sample after Wake: the rest's function and output, then the gate.
    void OnWakeStatic();
    /// The per-sample level change of a rate sample (ks::envelopeStep).
    float RateToIncrement(float rate) const { return ks::envelopeStep(rate, rateScale); }
    /// Samples of a static ramp over `delta` by `step` per sample: the quotient truncated, at least 1
    /// (a quotient that is not finite gives 1).
    static int RampSteps(float delta, float step);

    void ProcessSegments(int bufferOffset, int sampleFrames);
    void ProcessSegmentsWithGate(int bufferOffset, int sampleFrames);

    // Read-outs for tests.
    int CurrentSegment() const { return currentSegment; }
    float Level() const { return level; }
    bool AtRest() const { return currentSegment == endSegment && increment == 0.0f; }

protected:
    using SegmentFunction = void (ug_envelope_base::*)(int, int);

    /// Produces samples of the current segment from the present sample time on.
    void RunSegments(int bufferOffset, int sampleFrames);
    /// NextSegment's work: the segment advances when `mayAdvance` (at the sustain segment only once
    /// the gate is low), the process function follows the gate, then SetupSegment.
    void StepSegment(bool mayAdvance);

    void SegmentIdle(int bufferOffset, int sampleFrames);
    void SegmentHold(int bufferOffset, int sampleFrames);
    void SegmentHoldScaled(int bufferOffset, int sampleFrames);
    void SegmentFollowLevel(int bufferOffset, int sampleFrames);
    void SegmentRamp(int bufferOffset, int sampleFrames);
    void SegmentRampScaled(int bufferOffset, int sampleFrames);
    void SegmentRampVariableRate(int bufferOffset, int sampleFrames);
    void SegmentRampToInput(int bufferOffset, int sampleFrames);

    /// Segments whose streaming rate shares steps among the voices (the slots of the step memo).
    virtual int StepMemoSlots() const { return 0; }
    /// The prototype's step memo for the current segment from `bufferOffset` on (null: none, or
    /// the piece runs past it).
    ks::EnvelopeRateStep* SegmentStepMemo(int bufferOffset, int sampleFrames) const;

    int16_t sustainSegment = 10;
    int16_t endSegment = 0;
    int16_t currentSegment = 7;
    int stepsLeft = 0;
    float increment = 0.0f;
    float level = 0.0f;
    float outputStep = 0.0f;
    float outputValue = 0.0f;
    int outputPlug = -1;
    int gatePlug = -1;
    int overallPlug = -1;
    SegmentFunction segmentFunction;
    bool gateState = false;
    float overallValue = 0.0f;
    float target = 0.0f;
    bool released = true;
    float* outputSamples = nullptr;
    float* overallSamples = nullptr;
    float* gateSamples = nullptr;
    /// The samples of the rate and level inputs the segment function was chosen for (null: none). A
    /// segment function reads these, never the plugs of whatever segment is current by the time it
    /// runs: "Sus Seg" and "End Seg" may renumber the segments under a running function.
    const float* segmentRateSamples = nullptr;
    const float* segmentLevelSamples = nullptr;
    float sampleRate = 44100.0f;
    ks::EnvelopeRateScale rateScale;
    /// The streaming rate's last step, kept from piece to piece.
    ks::EnvelopeRateStep lastRateStep;
    /// The slot of the current segment's rate in the step memo (-1: none).
    int stepMemoSlot = -1;

private:
    /// Kept by the prototype for all its voices: for each slot, the last rate sample and its step
    /// at each position of a sub-block. The voices' rate inputs are mostly the same samples (a knob
    /// outside the voices), and a voice whose rate sample at a position equals the one stored there
    /// takes its step. Made at Open, its entries emptied at every Open.
    std::vector<ks::EnvelopeRateStep> stepMemo_;
    int stepMemoLength_ = 0;
};

/// Envelopes whose segments have a rate input and a target input or a fixed target.
class ug_envelope : public ug_envelope_base
{
public:
    static constexpr int kMaxSegments = 8;

    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;
    void SetupSegment() override;

protected:
    int StepMemoSlots() const override;
    /// The rate and level plugs of the current segment (null: none).
    UPlug* CurrentRatePlug() const;
    UPlug* CurrentLevelPlug() const;
    /// The current segment as an index into the tables (a segment number past them reads the last).
    int SegmentSlot() const;

    float fixedLevels[kMaxSegments] = {};
    UPlug* ratePlugs[kMaxSegments] = {};
    UPlug* levelPlugs[kMaxSegments] = {};
};
