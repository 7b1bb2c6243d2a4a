#pragma once
// The multi-input logic gates: "AND Gate", "NAND Gate", "OR Gate", "NOR Gate", "XOR Gate".
//
// Plug 0 is "Output"; every wired copy of the auto-duplicating pin "Input" adds one input plug
// after it. Each input is read sample by sample with the logic hysteresis; the output is 0.5 (5 V)
// or 0.0, changes in one step, and every change is announced ST_STATIC at its sample, so modules
// downstream see a piecewise-constant signal. While an input streams every sample is read; with
// static inputs the gate holds its output for one sub-block after the last change and sleeps until
// an input changes. Audio thread only, no allocation while running (the per-input arrays are made
// with the plugs).

#include "engine/ug_base.h"

#include <memory>
#include <vector>

class ug_logic_gate : public ug_base
{
public:
    enum Pin
    {
        PN_OUTPUT, // the inputs follow
    };

    ug_logic_gate();

    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void CreateAudioBuffers() override;
    bool TakesLaterPlugsAsCopies() const override { return true; }
    /// The gate's truth over the input states.
    virtual bool GateFunction() = 0;

    /// The process function: reads every input, updates the output at each switching sample.
    void ProcessInputs(int bufferOffset, int sampleFrames);
    /// Evaluates the gate; a new output value is announced at `time` and restarts the countdown.
    void UpdateOutput(ks::SampleTime time);

    int InputCount() const { return inputCount; }
    bool InputState(int i) const { return inputStates[size_t(i)]; }
    float OutputValue() const { return currentOutput; }

protected:
    int32_t inputCount = 0;
    std::unique_ptr<bool[]> inputStates;
    std::vector<state_type> inputPlugStates;
    state_type highestInputState = ST_STOP;
    std::vector<const float*> inputPointers;
    // No evaluation gives -99, so the first one always announces.
    float currentOutput = -99.0f;
    float* output = nullptr;

private:
    void UpdateOutputNow();
};

class ug_logic_AND : public ug_logic_gate
{
public:
    ug_base* Create() override { return new ug_logic_AND; }
    bool GateFunction() override;
};

class ug_logic_NAND : public ug_logic_gate
{
public:
    ug_base* Create() override { return new ug_logic_NAND; }
    bool GateFunction() override;
};

class ug_logic_OR : public ug_logic_gate
{
public:
    ug_base* Create() override { return new ug_logic_OR; }
    bool GateFunction() override;
};

class ug_logic_NOR : public ug_logic_gate
{
public:
    ug_base* Create() override { return new ug_logic_NOR; }
    bool GateFunction() override;
};

class ug_logic_XOR : public ug_logic_gate
{
public:
    ug_base* Create() override { return new ug_logic_XOR; }
    bool GateFunction() override;
};
