/*
 * Turns each arriving float into the target of a ramped output and processes only until that
 * output has settled. OnPlugStateChange scales the value, picks a ramp length and switches
 * processing on; ProcessSmoothed renders until the output allows sleep and then parks the module
 * on ProcessIdle. The input plugs write straight into the members, bound by ListInterface or
 * BindDynamicPlug.
 */
#include "modules/audio/ug_float_to_volts.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"

#include <typeinfo>

const PinDescriptorRecord ug_float_to_volts::kPins[3] = {
    {u"Smoothing", 0, DT_ENUM, u"2", u"None,Fast (4 samp),Smooth (30ms)", 0, nullptr},
    {u"Float In", 0, DT_FLOAT, u"", nullptr, 0, nullptr},
    {u"Volts Out", 1, DT_FSAMPLE, u"", nullptr, 0, nullptr},
};

namespace
{
const ModuleDescriptorRecord kDescriptor{
    0, "FloatToVolts", 141, 299, &ks::makeDefaultDocumentObject, &ks::dspFactory<ug_float_to_volts>, 0x100,
    ug_float_to_volts::kPins, 3};
ks::ModuleRegistration floatToVoltsRegistration(kDescriptor);

constexpr int32_t kFastRamp = 4;
} // namespace

ug_float_to_volts::ug_float_to_volts()
{
    output.Init(smart_output::kLinear, kFastRamp);
}

ug_float_to_volts::~ug_float_to_volts() = default;

ug_base* ug_float_to_volts::Create()
{
    return new ug_float_to_volts;
}

void ug_float_to_volts::ListInterface(InterfaceObjectArray& list)
{
    // Same order as kPins; the output has no value to bind, as Open attaches its plug to the ramp.
    void* values[3] = {&smoothing, &floatValue, nullptr};
    for (int32_t i = 0; i < 3; ++i)
    {
        const PinDescriptorRecord& r = kPins[i];
        list.push_back(new InterfaceObject(values[i], typeid(void), r.name, r.direction, r.datatype, r.defaultValue,
                                           r.metadata ? CString(r.metadata) : CString(), r.flags));
    }
}

void ug_float_to_volts::BindDynamicPlug(int32_t pinId, UPlug* plug)
{
    if (pinId == PN_SMOOTHING)
        plug->storage = &smoothing;
    else if (pinId == PN_FLOAT_IN)
        plug->storage = &floatValue;
}

int ug_float_to_volts::Open()
{
    ug_base::Open();
    if (UPlug* out = FindPlugById(PN_VOLTS_OUT))
        output.AttachToPlug(out);
    SetProcessFunction(&ug_base::ProcessIdle);
    return 0;
}

void ug_float_to_volts::Wake()
{
    ug_base::Wake();
    output.RearmSleepCountdown();
}

int32_t ug_float_to_volts::RampLength(ks::SampleTime time, int16_t smoothing, float sampleRate)
{
    if (time == 0)
        return 0;
    switch (smoothing)
    {
    case 1:
        return kFastRamp;
    case 2:
        // At 44100 Hz this gives 44100 / 32 = 1378 samples, about 31 ms.
        return int32_t(sampleRate) / 32;
    default:
        return 0;
    }
}

void ug_float_to_volts::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    // A change of "Smoothing" alone starts nothing: the new setting is read when the next float
    // arrives.
    if (input->pinId != PN_FLOAT_IN)
        return;
    const float rate = master ? master->SampleRate() : 44100.0f;
    // Volts become stream units here, so 5 V is sent as 0.5.
    output.SetValue(time, floatValue * 0.1f, RampLength(time, smoothing, rate));
    SetProcessFunction(&ug_float_to_volts::ProcessSmoothed);
}

void ug_float_to_volts::ProcessSmoothed(int bufferOffset, int sampleFrames)
{
    bool canSleep = true;
    output.Process(bufferOffset, sampleFrames, canSleep);
    if (canSleep)
        SetProcessFunction(&ug_base::ProcessIdle);
}
