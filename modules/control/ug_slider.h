#pragma once
// ug_slider ("Slider"): the DSP side of a slider, knob or button. The panel's value (volts) arrives
// on "patchValue" and "Signal Out" moves to it linearly: the value at time 0 jumps, a later one glides
// over the sample rate / 32 samples (1378 at 44.1 kHz), or 4 samples for the button appearances.
// Never suspended; idles once the output has settled. Audio thread only.

#include "engine/RampedOutput.h"
#include "modules/control/ug_control.h"

class ug_slider : public ug_control
{
public:
    enum Pin
    {
        PN_SIGNAL_OUT = PN_FIRST_OWN,
        PN_LO_VALUE,
        PN_HI_VALUE,
        PN_APPEARANCE,
        PN_SHOW_READOUT,
        PN_SHOW_TITLE,
        PN_PATCH_VALUE,
    };
    /// The "Appearance" items the DSP side tells apart.
    enum Appearance : int16_t
    {
        kNone = -1,
        kVertSlider = 1,
        kButton = 4,
        kButtonToggle = 5,
        kPlainButton = 6,
        kSmallButton = 8,
        kLastAppearance = 9,
    };

    ug_slider();

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void Wake() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state) override;

    /// Samples of a glide for `appearance` at `sampleRate` (an appearance outside the list counts as
    /// the pin's default, a vertical slider).
    static int32_t RampLength(int16_t appearance, float sampleRate);

    void ProcessRamp(int bufferOffset, int sampleFrames);

private:
    void SetOutput(ks::SampleTime time, bool ramp);

    float patchValue_ = 0.0f;
    float target_ = 0.0f;
    int16_t appearance_ = 0;
    smart_output output_;

    CString ClassName() const override { return "ug_slider"; }
};
