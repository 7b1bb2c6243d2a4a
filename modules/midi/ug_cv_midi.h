#pragma once
// ug_cv_midi ("Trigger to MIDI"): turns a gate voltage into MIDI notes. A rising edge of "Gate"
// (above 0) sends a note on whose number comes from "Pitch" (1 volt per octave or 1 volt per kHz) and
// whose velocity from "Velocity"; the falling edge sends its note off on the note on's channel. A
// streaming gate is watched sample by sample, a static one once per change. DSP thread only.

#include "engine/UPlug.h"
#include "engine/ug_base.h"

#include <cstdint>

class ug_cv_midi : public ug_base
{
public:
    enum Pin
    {
        PN_GATE,
        PN_PITCH,
        PN_VELOCITY,
        PN_CHANNEL,
        PN_MIDI_OUT,
        PN_FREQ_SCALE,
    };
    enum FreqScale : int16_t
    {
        kVoltsPerOctave,
        kVoltsPerKilohertz,
    };

    ug_base* Create() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;
    void ListInterface(InterfaceObjectArray& list) override;

    /// The process function while "Gate" streams: evaluates the gate at each sample that ends a run
    /// of on or off samples.
    void ScanGate(int bufferOffset, int sampleFrames);
    /// Reads the gate at the module's current sample time and sends a note on or off when it changed.
    void EvaluateGate();

    /// The note number of a "Pitch" sample (1.0 = 10 V), 0..127; a pitch that gives no number (NaN,
    /// 0 volts or less per kHz) gives 0.
    static int NoteOfPitch(float pitch, int16_t freqScale);
    /// The velocity of a "Velocity" sample, 1..127 (never 0, which would be a note off); NaN gives 1.
    static int VelocityOf(float velocity);

    int16_t channel = 0; // -1 "All" (sends on channel 1), else 0..15
    int16_t freqScale = kVoltsPerOctave;
    midi_output midiOut;

protected:
    CString ClassName() const override { return "ug_cv_midi"; }

private:
    float* gate_ = nullptr;
    bool on_ = false;
    int lastNote_ = 0;
    int noteChannel_ = 0; // the channel of the last note on: its note off goes there too
};
