#pragma once
// ug_generic_1_1: the base of DSP modules that turn one audio input into one audio output sample by
// sample ("Inverter", "Denormal Detector", "Denormal Cleaner", and modules of other families).
//
// It owns the two pins ("Signal in", "Signal Out"), streams while the input streams, and when the
// input settles it gives the output the same state at the same time, runs one more sub-block so the
// whole output block holds the settled result, then idles until the input changes again.
//
// Deriving from it:
//   - supply ProcessSamples(offset, count): read `count` samples of `input` from `offset`, write
//     `count` samples of `output` at the same positions (no state is needed between calls);
//   - supply Create() (a new object of the class) and register the class with ks::dspFactory;
//   - optionally override ListInterface (call this one first, or list the same two pins at plug
//     indexes 0 and 1 bound to `input` and `output`), OnPlugStateChange (call this one for the
//     stream/settle choice) or Open (call this one: streaming begins at Open).
// Audio thread only, like every module's processing.

#include "engine/ug_base.h"

class ug_generic_1_1 : public ug_base
{
public:
    enum Pin
    {
        PN_SIGNAL_IN,
        PN_SIGNAL_OUT,
    };

    ug_base* Create() override = 0;
    void OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state) override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    /// The per-stretch operation of the subclass.
    virtual void ProcessSamples(int bufferOffset, int sampleFrames) = 0;

    void ProcessStreaming(int bufferOffset, int sampleFrames);
    /// ProcessSamples, then the sleep countdown; idle once it has run out.
    void ProcessUntilSettled(int bufferOffset, int sampleFrames);

protected:
    float* input = nullptr;  // "Signal in"
    float* output = nullptr; // "Signal Out"
};
