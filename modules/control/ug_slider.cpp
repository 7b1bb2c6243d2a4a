/*
 * Turns values set on the panel into a signal that moves without steps. A change on the patch
 * value pin is scaled and stored as the target, SetOutput gives the ramp object that target with a
 * length, and ProcessRamp runs the ramp until it reports that it has settled, then idles. The next
 * value starts the cycle again. Open must attach the ramp object to its plug before any of this
 * can write a signal.
 */
#include "modules/control/ug_slider.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "catalogue/NamedDocumentFactory.h"
#include "engine/KsAudioMaster.h"

#include <typeinfo>

namespace
{
// The panel half (Ctl_Slider) lives with the panel controls; the record names its class.
constexpr char kSliderDocumentClass[] = "Ctl_Slider";
ks::ModuleRegistration sliderRegistration("Slider", 405, 32828,
                                          &ks::namedDocumentFactory<kSliderDocumentClass>,
                                          &ks::dspFactory<ug_slider>,
                                          ModuleFlags::StructureView | ModuleFlags::PanelView);

constexpr int32_t kButtonRamp = 4;
} // namespace

ug_slider::ug_slider()
{
    flags |= UGF_NEVER_SLEEPS;
    output_.Init(smart_output::kLinear, kButtonRamp);
}

ug_base* ug_slider::Create()
{
    return new ug_slider;
}

void ug_slider::ListInterface(InterfaceObjectArray& list)
{
    // The base's pins go first because this module's own are numbered from PN_FIRST_OWN; the pins
    // added below must keep the order of the Pin enum, since plugs are found by index.
    ug_control::ListInterface(list);
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal Out", DR_OUT, DT_FSAMPLE, u"", u"",
                                       PinFlags::AutoConfigureParameter));
    list.push_back(new InterfaceObject(nullptr, typeid(float), u"Lo Value", DR_IN, DT_FLOAT, u"0", u"",
                                       PinFlags::Private));
    list.push_back(new InterfaceObject(nullptr, typeid(float), u"Hi Value", DR_IN, DT_FLOAT, u"10", u"",
                                       PinFlags::Private));
    list.push_back(
        new InterfaceObject(&appearance_, typeid(int16_t), u"Appearance", DR_IN, DT_ENUM, u"1",
                            u"None=-1,Plain Slider, Vert Slider, Horiz Slider, Knob, Button, Button "
                            u"(toggle),Plain Button, Small Knob, Small Button, Small Button (Toggle)",
                            PinFlags::Minimised, u"Sets the appearance of the control"));
    list.push_back(new InterfaceObject(nullptr, typeid(bool), u"Show Readout", DR_IN, DT_BOOL, u"1", u"",
                                       PinFlags::Minimised, u"Adds text readout of value"));
    ListShowTitle(list);
    ListPatchValue(list, &patchValue_, DT_FLOAT);
}

int ug_slider::Open()
{
    ug_base::Open();
    output_.AttachToPlug(plugs[PN_SIGNAL_OUT]);
    // A new value's glide writes the output's plug.
    writtenOnEvent = output_.plug;
    // There is nothing to write until a value arrives, as SetOutput alone installs ProcessRamp.
    SetProcessFunction(&ug_base::ProcessIdle);
    return 0;
}

void ug_slider::Wake()
{
    ug_base::Wake();
    output_.RearmSleepCountdown();
}

// The division is on integers and drops the remainder: 48000 gives 1500, and 44100 gives 1378
// rather than 1378.125.
int32_t ug_slider::RampLength(int16_t appearance, float sampleRate)
{
    switch (appearance)
    {
    case kButton:
    case kButtonToggle:
    case kPlainButton:
    case kSmallButton:
        return kButtonRamp;
    default:
        // Every other item, and a value outside the list (which reads as the default), glides.
        return int32_t(sampleRate) / 32;
    }
}

void ug_slider::OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type)
{
    // Other pins need no work here; a changed appearance is read from its variable when the next
    // value sets a ramp length.
    if (plug->index != PN_PATCH_VALUE) return;
    // Volts become sample values at a tenth of their size, so 10 V is 1.0.
    target_ = patchValue_ * 0.1f;
    SetOutput(time, time != 0);
}

void ug_slider::SetOutput(ks::SampleTime time, bool ramp)
{
    const int32_t length = ramp ? RampLength(appearance_, master->SampleRate()) : 0;
    output_.SetValue(time, target_, length);
    SetProcessFunction(&ug_slider::ProcessRamp);
}

void ug_slider::ProcessRamp(int bufferOffset, int sampleFrames)
{
    // Starts true, so idling goes ahead unless the output's Process lowers it.
    bool canSleep = true;
    output_.Process(bufferOffset, sampleFrames, canSleep);
    if (canSleep) SetProcessFunction(&ug_base::ProcessIdle);
}
