#pragma once
// The clocked logic modules: "Binary Counter", "Step Counter", "Step Counter2", "Decade Counter"
// and "Shift Register", on the base ug_logic_complex.
//
// Inputs ("Clock", "Reset", the shift register's "Input") are logic levels read with the system
// hysteresis; outputs are 0.5 (5 V) or 0.0, each driven by a smart_output in jump mode, so a new
// value takes effect at the sample of the edge that caused it and is announced ST_STATIC there.
// The module evaluates at every sample where an input switches: while an input streams every
// sample is read; with static inputs it evaluates at the time of each input change, holds its
// outputs for one sub-block and sleeps. An edge is an input that turned high at the evaluation.
//
//   Binary Counter  clock edge: count + 1 (not while "Reset" is high, not at sample 0); reset edge:
//                   count 0. B0..B7 show the low 8 bits; the count wraps as an unsigned number.
//   Step Counter    one output per wired "Out"; exactly one is high, "Out" 0 from the start. A clock
//                   edge (not while "Reset" is high) moves to the next, after the last back to 0;
//                   a reset edge goes to 0. Step Counter2 does not count an edge at sample 0.
//   Decade Counter  a Step Counter with the ten outputs B0..B9.
//   Shift Register  clock edge: the register moves up one bit and takes "Input" into bit 0 (even
//                   while "Reset" is high); reset edge: cleared first. B0..B9 show bits 0..9.
//
// Audio thread only; the per-plug arrays are made with the plugs, nothing allocates while running.

#include "engine/RampedOutput.h"
#include "engine/ug_base.h"

#include <cstdint>
#include <memory>
#include <vector>

class ug_logic_complex : public ug_base
{
public:
    ug_logic_complex();

    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;
    void CreateAudioBuffers() override;
    /// Attaches the outputs to their plugs' blocks; each starts at 0, announced static.
    int Open() override;
    /// Reads the inputs at the module's current position and sets the outputs from that time on.
    virtual void Evaluate() {}

    /// Process function while an input streams: evaluates at every sample where an input switches.
    void ProcessStreaming(int bufferOffset, int sampleFrames);
    /// Process function with static inputs: writes the outputs and sleeps once they have settled.
    void ProcessOutputs(int bufferOffset, int sampleFrames);

    int InputCount() const { return int(inputPlugs.size()); }
    int OutputCount() const { return int(outputs.size()); }
    bool IsStreaming() const { return streaming; }

protected:
    /// Applies the hysteresis to the value of plug `plugIndex` at the current position; true when
    /// `state` turned high (an edge).
    bool ReadEdge(int plugIndex, bool& state);
    /// Output `index` goes high or low at the module's current time.
    void SetOutput(int index, bool high);

    std::vector<smart_output> outputs;
    std::unique_ptr<bool[]> inputStates;
    std::vector<const float*> inputPointers;
    std::vector<UPlug*> inputPlugs;
    std::vector<UPlug*> outputPlugs;
    bool streaming = false;

private:
    void RunOutputs(int bufferOffset, int sampleFrames, bool& canSleep);
};

class ug_logic_Bin_Count : public ug_logic_complex
{
public:
    enum Pin
    {
        PN_CLOCK,
        PN_RESET,
        PN_B0,
    };
    static constexpr int kBits = 8;

    ug_base* Create() override { return new ug_logic_Bin_Count; }
    void ListInterface(InterfaceObjectArray& list) override;
    void Evaluate() override;
    uint32_t Count() const { return count_; }

private:
    bool clock_ = false;
    bool reset_ = false;
    uint32_t count_ = 0;
};

class ug_logic_counter : public ug_logic_complex
{
public:
    enum Pin
    {
        PN_CLOCK,
        PN_RESET,
        PN_OUT, // one output per step
    };

    ug_base* Create() override { return new ug_logic_counter; }
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void Evaluate() override;
    int Step() const { return step_; }

protected:
    /// Step Counter2: a clock edge at sample 0 (a clock high from the start) is not counted.
    bool countsEdgeAtStart = true;

private:
    int32_t stepCount_ = 0;
    int32_t step_ = 0;
    bool reset_ = false;
    bool clock_ = false;
};

class ug_logic_counter2 : public ug_logic_counter
{
public:
    ug_logic_counter2() { countsEdgeAtStart = false; }
    ug_base* Create() override { return new ug_logic_counter2; }
};

class ug_logic_decade : public ug_logic_counter
{
public:
    static constexpr int kOutputs = 10;

    ug_base* Create() override { return new ug_logic_decade; }
    void ListInterface(InterfaceObjectArray& list) override;
};

class ug_logic_shift : public ug_logic_complex
{
public:
    enum Pin
    {
        PN_CLOCK,
        PN_INPUT,
        PN_RESET,
        PN_B0,
    };
    static constexpr int kBits = 10;

    ug_base* Create() override { return new ug_logic_shift; }
    void ListInterface(InterfaceObjectArray& list) override;
    void Evaluate() override;
    uint32_t Register() const { return register_; }

private:
    uint32_t register_ = 0;
    bool reset_ = false;
    bool data_ = false;
    bool clock_ = false;
};
