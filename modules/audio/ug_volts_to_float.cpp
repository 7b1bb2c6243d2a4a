/*
 * Samples an audio input and sends it as volts on a float pin at a set rate. A state change on the
 * input sends the present value at once and picks the process function: ProcessSampling while the
 * input streams, idle while it holds still. Both paths go through SendVolts, which drops repeated
 * values.
 */
#include "modules/audio/ug_volts_to_float.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"

#include <typeinfo>

const PinDescriptorRecord ug_volts_to_float::kPins[4] = {
    {u"Volts In", 0, DT_FSAMPLE, u"", u"None,Fast (4 samp),Smooth (30ms)", 0x200, nullptr},
    {u"Response", 0, DT_ENUM, u"4",
     u"dB VU,dB PPM,dB Peak,dB HeadRoom, Volts DC (Fast), Volts DC Average, Volts RMS", 0, nullptr},
    {u"Update Rate", 0, DT_ENUM, u"10", u"1 Hz=1,5 Hz=5,10 Hz=10,20 Hz=20,40 Hz=40", 0, nullptr},
    {u"Float Out", 1, DT_FLOAT, u"", nullptr, 0, nullptr},
};

namespace
{
const ModuleDescriptorRecord kDescriptor{
    0, "VoltsToFloat", 142, 299, &ks::makeDefaultDocumentObject, &ks::dspFactory<ug_volts_to_float>, 0x100,
    ug_volts_to_float::kPins, 4};
ks::ModuleRegistration registration(kDescriptor);
} // namespace

ug_volts_to_float::ug_volts_to_float() = default;
ug_volts_to_float::~ug_volts_to_float() = default;

ug_base* ug_volts_to_float::Create()
{
    return new ug_volts_to_float;
}

void ug_volts_to_float::ListInterface(InterfaceObjectArray& list)
{
    // Both arrays follow the order of kPins: the audio pin has a buffer pointer and no value, the
    // others the reverse. BindDynamicPlug must bind the same members.
    void* values[4] = {nullptr, &response, &updateRate, &floatOut};
    float** buffers[4] = {&voltsIn, nullptr, nullptr, nullptr};
    for (int32_t i = 0; i < 4; ++i)
    {
        const PinDescriptorRecord& r = kPins[i];
        list.push_back(new InterfaceObject(values[i], typeid(void), r.name, r.direction, r.datatype, r.defaultValue,
                                           r.metadata ? CString(r.metadata) : CString(), r.flags, CString(),
                                           buffers[i]));
    }
}

void ug_volts_to_float::BindDynamicPlug(int32_t pinId, UPlug* plug)
{
    switch (pinId)
    {
    case PN_VOLTS_IN:
        plug->bufferMember = &voltsIn;
        break;
    case PN_RESPONSE:
        plug->storage = &response;
        break;
    case PN_UPDATE_RATE:
        plug->storage = &updateRate;
        break;
    case PN_FLOAT_OUT:
        plug->storage = &floatOut;
        break;
    default:
        break;
    }
}

int ug_volts_to_float::Open()
{
    ug_base::Open();
    SetProcessFunction(&ug_base::ProcessIdle);
    return 0;
}

int32_t ug_volts_to_float::UpdateInterval(int16_t rate, float sampleRate)
{
    const int32_t hz = rate > 0 ? rate : 10;
    const int32_t interval = int32_t(sampleRate) / hz;
    // A rate of 10 at 44100 Hz gives 4410 samples; the floor of 1 keeps the loop in
    // ProcessSampling moving forward.
    return interval > 0 ? interval : 1;
}

void ug_volts_to_float::SendVolts(ks::SampleTime time, float volts)
{
    // The flag lets the first value out even when it equals what floatOut already holds.
    if (sentOnce_ && volts == floatOut)
        return;
    sentOnce_ = true;
    floatOut = volts;
    if (UPlug* out = FindPlugById(PN_FLOAT_OUT))
        SendPinValue(time, out);
}

void ug_volts_to_float::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    if (input->pinId != PN_VOLTS_IN || !voltsIn)
        return;
    SendVolts(time, voltsIn[GetBlockPosition()] * 10.0f);
    if (state == ST_RUN)
    {
        countdown_ = UpdateInterval(updateRate, master ? master->SampleRate() : 44100.0f);
        SetProcessFunction(&ug_volts_to_float::ProcessSampling);
    }
    else
    {
        SetProcessFunction(&ug_base::ProcessIdle);
    }
}

void ug_volts_to_float::ProcessSampling(int bufferOffset, int sampleFrames)
{
    // The countdown is the distance from the start of this run to the next sample to send, and it
    // carries over between runs: with 4410 and runs of 1000, the fifth run sends at 410 and leaves
    // 4820 - 1000 = 3820.
    int i = countdown_;
    while (i < sampleFrames)
    {
        SendVolts(sampleClock + i, voltsIn[bufferOffset + i] * 10.0f);
        i += UpdateInterval(updateRate, master ? master->SampleRate() : 44100.0f);
    }
    countdown_ = i - sampleFrames;
}
