#pragma once
// ug_monostable ("Monostable"): a rising edge of "Signal in" (logic hysteresis) starts a 5 V pulse
// on "Signal Out" lasting "Pulse Length" (10 V = 1 second, at least one sample; a huge length is
// held at about 2^62 samples). An edge during a pulse does not retrigger. The output is announced
// ST_STATIC at the start and the end of each pulse. The input is scanned as runs that keep its logic
// state (ks::LogicRunLength), so a NaN switches nothing. With a static input the module sleeps a
// sub-block after a change; a pulse that outlasts the sleep countdown wakes it for its end. Audio
// thread only.

#include "engine/ug_base.h"

class ug_monostable : public ug_base
{
public:
    enum Pin
    {
        PN_SIGNAL_IN,
        PN_PULSE_LENGTH,
        PN_SIGNAL_OUT,
    };

    ug_monostable();

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state) override;

    void Process(int bufferOffset, int sampleFrames);

    /// Sample time the running pulse ends at; -1 when none runs.
    ks::SampleTime PulseEnd() const { return pulseEnd_; }

private:
    void AnnounceOutput();
    /// Applies the hysteresis to the input at `time` (buffer index `position`); a rising edge with
    /// no pulse running starts one.
    void CheckTrigger(ks::SampleTime time, int position);
    void EndPulse();
    void EndPulseAt(ks::SampleTime time);
    /// Writes the output over the samples that keep the input's logic state, at most `count`;
    /// returns how many.
    int Scan(const float* in, float* out, int count);

    float* input_ = nullptr;
    float* output_ = nullptr;
    ks::SampleTime pulseEnd_ = -1;
    bool inputHigh_ = false;
    float outputValue_ = 0.0f;
    state_type inputPlugState_ = ST_STOP;

    CString ClassName() const override { return "ug_monostable"; }
};
