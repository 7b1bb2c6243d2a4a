#pragma once
// ug_midi_to_cv ("Midi to CV"): one voice's control voltages from MIDI notes. Each voice's copy
// drives "Gate" (1.0 while the note sounds, rising 3 samples after the note on), "Pitch" (1 volt
// per octave, 0.5 = 5 V at key 69, plus bend, gliding on legato notes in mono mode), "Velocity"
// and "Aftertouch" (0..1 = 0..10 V). Signal scale: 1.0 is 10 volts. DSP thread only.

#include "engine/RampedOutput.h"
#include "modules/midi/ug_notesource.h"

class ug_midi_to_cv : public ug_notesource
{
public:
    enum Pin
    {
        PN_MIDI_IN,
        PN_CHANNEL,
        PN_BEND_RANGE,
        PN_GATE,
        PN_PITCH,
        PN_VELOCITY,
        PN_AFTERTOUCH,
        PN_MONO_MODE,
        PN_RETRIGGER,
        PN_PORTAMENTO,
        PN_PRIORITY,
        PN_POLYPHONY,
        PN_RESERVE,
    };

    ug_midi_to_cv();
    ~ug_midi_to_cv() override;

    void HandleEvent(KestruneEvent* e) override;
    ug_base* Create() override;
    void Wake() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void SubProcess(int bufferOffset, int sampleFrames) override;
    void NoteOff(int16_t key, int16_t velocity) override;
    void NoteOn(int16_t key, int16_t velocity) override;
    void OnMidiData(ks::SampleTime time, int32_t message) override;
    void Aftertouch(float value) override;
    void Bend(float value) override;

    /// The delayed gate update: the gate output takes the gate level.
    void ApplyGateLevel();

    /// Glide time in seconds for a "Portamento Time" sample (1.0 = 10 V): 2^(10x - 26/3), x held to
    /// -10 V .. +10 V (not a number counts as 0 V).
    static float PortamentoSeconds(float x);

    int16_t bendRange = 12;
    smart_output gateOut;
    smart_output velocityOut;
    smart_output aftertouchOut;

protected:
    CString ClassName() const override { return "ug_midi_to_cv"; }

private:
    float SampleRate() const;

    float* pitch_ = nullptr;
    float rampTarget_ = 0.0f;
    float rampIncrement_ = 0.0f;
    float rampPosition_ = 0.0f;
    float glideTarget_ = 0.0f;
    float glideIncrement_ = 0.0f;
    float glidePosition_ = 0.0f;
    float bendPosition_ = 0.0f;
    float bendTarget_ = 0.0f;
    float bendIncrement_ = 0.0f;
    float gateLevel_ = 0.0f;
};
