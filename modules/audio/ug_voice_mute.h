#pragma once
// "KS Voice Mute" (ug_voice_mute): the module the voice list puts on each path out of a voice. Its
// gain follows the voice's active state, so a stolen or finished voice fades out in 2 ms
// (ks::VoiceMuteGain). Pins: 0 "Signal In" (audio), 1 "Voice/Active" (fed by the voice's host
// control), 2 "Signal Out" (audio), 3 "Mute Enable" (0 passes the signal through; the voice list
// sets 1 behind a "Midi to CV"). Built in, and used only while no module library supplies the id.
// DSP thread, except building.

#include "engine/ug_base.h"
#include "modules/audio/VoiceMuteGain.h"

class ug_voice_mute : public ug_base
{
public:
    enum Pin
    {
        PN_SIGNAL_IN,
        PN_VOICE_ACTIVE,
        PN_SIGNAL_OUT,
        PN_ENABLE,
    };

    ug_voice_mute();
    ug_base* Create() override { return new ug_voice_mute; }
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;
    void Process(int bufferOffset, int sampleFrames);

protected:
    CString ClassName() const override { return "ug_voice_mute"; }

private:
    /// Tells the connected modules when the output starts or stops streaming, or holds still at a
    /// new value (`valueChanged`).
    void ReportOutputState(ks::SampleTime time, bool valueChanged);

    float* in_ = nullptr;
    float* out_ = nullptr;
    float voiceActive_ = 0.0f;
    float enable_ = 0.0f;
    ks::VoiceMuteGain gain_;
    bool outputStreaming_ = false;
};
