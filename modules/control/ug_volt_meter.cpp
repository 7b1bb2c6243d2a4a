/*
 * Averages the input, or its square, and publishes the average through a pin at a steady rate. The
 * accumulator picked by the mode runs on each stretch and feeds average_; Reading is a timer
 * callback that sends it when it has changed and books its own next call. Once the input has
 * stopped running and the average stands still, accumulator and timer both stop, and
 * OnPlugStateChange starts them again. timerRunning_ keeps a second chain of callbacks from
 * starting.
 */
#include "modules/control/ug_volt_meter.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "catalogue/NamedDocumentFactory.h"
#include "engine/KsAudioMaster.h"
#include "modules/control/ug_control.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace
{
// The panel half (Ctl_VoltMeter) lives with the panel controls; the record names its class.
constexpr char kVoltMeterDocumentClass[] = "Ctl_VoltMeter";
ks::ModuleRegistration voltMeterRegistration("Volt Meter", 500, 32828,
                                             &ks::namedDocumentFactory<kVoltMeterDocumentClass>,
                                             &ks::dspFactory<ug_volt_meter>,
                                             ModuleFlags::StructureView | ModuleFlags::PanelView);

constexpr int16_t kRegular = 2;
constexpr int16_t kFast = 5;
} // namespace

ug_volt_meter::ug_volt_meter()
{
    flags |= UGF_METER | UGF_BARRIER;
}

ug_base* ug_volt_meter::Create()
{
    return new ug_volt_meter;
}

void ug_volt_meter::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal in", DR_IN, DT_FSAMPLE, u"0", u"",
                                       PinFlags::LinearInput, u"Input signal", &input_));
    list.push_back(new InterfaceObject(&mode_, typeid(int16_t), u"Mode", DR_IN, DT_ENUM, u"0", u"DC,AC RMS",
                                       PinFlags::Minimised,
                                       u"Choose between DC Average Voltage, or AC RMS Voltage Readout"));
    list.push_back(new InterfaceObject(&updateRate_, typeid(int16_t), u"Update Rate", DR_IN, DT_ENUM, u"0",
                                       u"Regular=2, Fast=5", PinFlags::Minimised,
                                       u"Chooses how often the display is updated"));
    ug_control::ListPrivateMidi(list);
    list.push_back(
        new InterfaceObject(&reading_, typeid(float), u"patchValue", DR_OUT, DT_FLOAT, u"0", u"", 0x10102));
    list.push_back(
        new InterfaceObject(nullptr, typeid(float), u"patchValue", DR_OUT, DT_FLOAT, u"", u"", 0x10502));
}

int32_t ug_volt_meter::Period(int16_t updateRate, float sampleRate)
{
    // 0 (the pin's default) and anything outside the list read as Regular.
    const int16_t rate = updateRate == kFast ? kFast : kRegular;
    // At 44100 Hz Regular gives 22050 samples and Fast 8820. The lower bound of 1 keeps Reading
    // from booking itself for the same sample.
    return std::max(1, int32_t(sampleRate) / rate);
}

void ug_volt_meter::ChooseAccumulator()
{
    accumulator_ = mode_ == kAcRms ? static_cast<process_func_ptr>(&ug_volt_meter::AccumulateRms)
                                   : static_cast<process_func_ptr>(&ug_volt_meter::AccumulateDc);
}

int ug_volt_meter::Open()
{
    ug_base::Open();
    ChooseAccumulator();
    SetProcessFunction(accumulator_);
    // Differs from the average of a silent input, so the first Reading sends a value even when it
    // is 0.
    lastReading_ = -1.0f;
    RunDelayed(0, static_cast<ug_func>(&ug_volt_meter::Reading));
    timerRunning_ = true;
    return 0;
}

void ug_volt_meter::AccumulateDc(int bufferOffset, int sampleFrames)
{
    const float* in = input_ + bufferOffset;
    float s = 0.0f;
    for (int i = 0; i < sampleFrames; ++i)
        s += in[i];
    // The old average weighs 1000 - n and the new samples 1 each: 100 samples of 0.5 move it from
    // 0 to 0.05, and 0.5 stays 0.5. A stretch has to stay under 1000 samples for the old weight to
    // be positive.
    average_ = ((1000.0f - float(sampleFrames)) * average_ + s) * 0.001f;
}

void ug_volt_meter::AccumulateRms(int bufferOffset, int sampleFrames)
{
    const float* in = input_ + bufferOffset;
    float s = 0.0f;
    for (int i = 0; i < sampleFrames; ++i)
        s += in[i] * in[i];
    // Squaring keeps the half waves of a signal from cancelling: samples of 0.5 and -0.5 both add
    // 0.25.
    average_ = ((1000.0f - float(sampleFrames)) * average_ + s) * 0.001f;
}

void ug_volt_meter::Reading()
{
    const int32_t period = Period(updateRate_, master->SampleRate());
    bool unchanged = true;
    if (average_ != lastReading_)
    {
        // NaN differs from itself, so without this test it would be sent at each call. Clearing
        // the average also lets it recover, as NaN would otherwise stay in it for good.
        if (!std::isfinite(lastReading_) && !std::isfinite(average_))
        {
            average_ = 0.0f;
        }
        else
        {
            unchanged = false;
            lastReading_ = average_;
            reading_ = average_ * 10.0f;
            SendPinValue(sampleClock, plugs[PN_PATCH_VALUE]);
        }
    }
    // inputIdle_ still holds what the previous Reading saw, so the average gets at least one more
    // period to settle after the input stops.
    if (inputIdle_ && unchanged)
    {
        timerRunning_ = false;
        SetProcessFunction(&ug_base::ProcessIdle);
    }
    else
    {
        SetProcessFunction(accumulator_);
        RunDelayed(sampleClock + period, static_cast<ug_func>(&ug_volt_meter::Reading));
    }
    inputIdle_ = plugs[PN_SIGNAL_IN]->state != ST_RUN;
}

void ug_volt_meter::OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state)
{
    Resume();
    if (plug->index == PN_MODE)
        ChooseAccumulator();
    else if (state == ST_STOP)
        return;
    SetProcessFunction(accumulator_);
    if (!timerRunning_)
    {
        timerRunning_ = true;
        RunDelayed(time + Period(updateRate_, master->SampleRate()),
                   static_cast<ug_func>(&ug_volt_meter::Reading));
    }
    inputIdle_ = false;
}
