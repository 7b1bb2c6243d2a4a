#pragma once
// ug_wave_shaper ("WaveShaper") and ug_wave_shaper2 ("WaveShaper2"): map every input sample through
// a transfer curve of 513 points over -5 V ... +5 V, read with linear interpolation; inputs beyond
// the ends read the end values.
//
// The curve comes from the text on the "shape" pin, which the panel edits: eleven points "(x,y)" in
// volts (ug_wave_shaper) or a formula of x in volts (ug_wave_shaper2). It is rebuilt on the audio
// thread whenever the text arrives, without allocating; the module and all its voice clones share
// one curve (a lookup table named after the module's handle). With a static input the module
// outputs the shaped value for one sleep countdown and then sleeps until the input or the shape
// changes. Audio thread only, except Open (while the engine is built).

#include "engine/KsAudioMaster.h"
#include "engine/ug_base.h"

#include <memory>

class Evaluator;

class ug_wave_shaper : public ug_base
{
public:
    enum Pin
    {
        PN_IN,
        PN_OUT,
        PN_IGNORE_PROGRAM_CHANGE,
        PN_SHAPE,
    };
    /// Entries of the shared curve; entry i (0..512) is the output for the input i/512 - 0.5.
    static constexpr int kCurveSize = 514;
    static constexpr int kLastEntry = 512;

    ug_wave_shaper();
    ~ug_wave_shaper() override;

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;

    /// Fills entries 0..512 of the curve from the shape text.
    virtual void BuildCurve();

    /// The output of `curve` for the input sample `s` (a NaN input reads entry 0).
    static float ShapeSample(const float* curve, float s);

    // Read-outs for tests.
    const float* Curve() const { return entries_; }
    bool IgnoresProgramChange() const { return ignoreProgramChange_; }

protected:
    void ProcessStreaming(int bufferOffset, int sampleFrames);
    void ProcessStatic(int bufferOffset, int sampleFrames);
    /// Stores entry `i` of the curve.
    void SetEntry(int i, float value) { table_->SetValue(i, value); }

    CString shape_;

private:
    void CreateCurveTable();
    void ChooseProcessFunction(bool inputStreams);

    float* in_ = nullptr;
    float* out_ = nullptr;
    bool ignoreProgramChange_ = false;
    ULookup* table_ = nullptr;
    float* entries_ = nullptr;

    CString ClassName() const override { return "ug_wave_shaper"; }
};

/// The formula wave shaper: entry i is the formula's value at (i/512 - 0.5) x 10 V, times 0.1. The
/// formula is evaluated with the evaluator of the module's own engine, so variables it assigns stay
/// for that engine's later formulas and no two engines (nor the panel) share evaluator state.
class ug_wave_shaper2 : public ug_wave_shaper
{
public:
    ug_wave_shaper2();
    ~ug_wave_shaper2() override;

    ug_base* Create() override;
    int Open() override;
    void BuildCurve() override;

    /// Entry `i` (0..512) of the curve of `formula`.
    static float FormulaEntry(Evaluator& evaluator, const CString& formula, int i);

private:
    Evaluator* evaluator_ = nullptr;
    std::unique_ptr<ks::EngineObject> ownEvaluator_; // only for a module without an engine

    CString ClassName() const override { return "ug_wave_shaper2"; }
};
