#pragma once
// ug_math_base: two audio inputs, one audio output, computed per sample only while an input
// streams. "Divide", "Multiply" and "Subtract" (ug_math_div, ug_math_mult, ug_math_sub) live here;
// the multiplier and the quantiser derive from it too.
//
// The base watches the states of both inputs and picks the process function: both streaming, only
// input 1 streaming (input 2 read once per stretch, at its first sample), only input 2 streaming,
// or neither: one sample is computed, held for one sub-block, and the module sleeps until an input
// changes. The output's state follows (ST_RUN while the result streams, ST_STATIC when it is held).
// With the zero shortcut (multipliers), a non-streaming input at exactly 0 makes the result a held
// 0 whatever the other input does. Polyphony spreads through the module only when both inputs are
// polyphonic. Units: 1.0 = 10 V; the arithmetic is scaled so results come out in volts. Audio
// thread only; nothing allocates while running.

#include "engine/ug_base.h"

class ug_math_base : public ug_base
{
public:
    enum Pin
    {
        PN_INPUT1,
        PN_INPUT2,
        PN_OUTPUT,
    };

    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;
    bool HasPolyphonicInput() override;
    virtual void ProcessBothStreaming(int bufferOffset, int sampleFrames) = 0;
    /// Input 2 is static: its first sample in the stretch serves the whole stretch.
    virtual void ProcessInput1Streaming(int bufferOffset, int sampleFrames) = 0;
    /// Input 1 is static: its first sample in the stretch serves the whole stretch.
    virtual void ProcessInput2Streaming(int bufferOffset, int sampleFrames) = 0;

    /// Computes one sample, then holds it.
    void ProcessComputeOnce(int bufferOffset, int sampleFrames);
    /// Writes the held value until the sleep countdown runs out.
    void ProcessHold(int bufferOffset, int sampleFrames);

    float HeldValue() const { return heldValue; }

protected:
    /// Texts of one pin of the three.
    struct PinText
    {
        const char16_t* name;
        const char16_t* defaultValue;
        uint32_t flags;
        const char16_t* hint;
    };
    /// Lists the two inputs and the output, bound to the base's buffers.
    void ListPins(InterfaceObjectArray& list, const PinText& in1, const PinText& in2, const PinText& out);

    // The loops of the three process functions: y = f(a, b), f(a) or f(b) per sample.
    template <class F> void StreamBoth(int bufferOffset, int sampleFrames, F f)
    {
        const float* a = input1 + bufferOffset;
        const float* b = input2 + bufferOffset;
        float* y = output + bufferOffset;
        for (int i = 0; i < sampleFrames; ++i)
            y[i] = f(a[i], b[i]);
    }
    template <class F> void StreamOne(const float* in, int bufferOffset, int sampleFrames, F f)
    {
        const float* x = in + bufferOffset;
        float* y = output + bufferOffset;
        for (int i = 0; i < sampleFrames; ++i)
            y[i] = f(x[i]);
    }

    float* input1 = nullptr;
    float* input2 = nullptr;
    float* output = nullptr;
    bool zeroShortcut = false;
    float heldValue = 0.0f;
};

/// "Divide": Vout = V1 / V2 (no guard: a zero divisor gives infinity or NaN).
class ug_math_div : public ug_math_base
{
public:
    ug_base* Create() override { return new ug_math_div; }
    void ListInterface(InterfaceObjectArray& list) override;
    void ProcessBothStreaming(int bufferOffset, int sampleFrames) override;
    void ProcessInput1Streaming(int bufferOffset, int sampleFrames) override;
    void ProcessInput2Streaming(int bufferOffset, int sampleFrames) override;
};

/// "Multiply": Vout = V1 x V2, with the zero shortcut.
class ug_math_mult : public ug_math_base
{
public:
    ug_math_mult() { zeroShortcut = true; }
    ug_base* Create() override { return new ug_math_mult; }
    void ListInterface(InterfaceObjectArray& list) override;
    void ProcessBothStreaming(int bufferOffset, int sampleFrames) override;
    void ProcessInput1Streaming(int bufferOffset, int sampleFrames) override;
    void ProcessInput2Streaming(int bufferOffset, int sampleFrames) override;
};

/// "Subtract": Vout = V1 - V2.
class ug_math_sub : public ug_math_base
{
public:
    ug_base* Create() override { return new ug_math_sub; }
    void ListInterface(InterfaceObjectArray& list) override;
    void ProcessBothStreaming(int bufferOffset, int sampleFrames) override;
    void ProcessInput1Streaming(int bufferOffset, int sampleFrames) override;
    void ProcessInput2Streaming(int bufferOffset, int sampleFrames) override;
};
