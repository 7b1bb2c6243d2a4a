/*
 * Meters an input level and reports it as a float. One of three followers, or none for the fast DC
 * response, runs over the audio and keeps level_ up to date, while Reading runs as a delayed call
 * that books its own successor, scales the level and sends it when it changed. SetupMode chooses
 * the follower and its coefficients from the response. Open starts both activities; Reading stops
 * them when the input is at rest, and OnPlugStateChange starts them again.
 */
#include "modules/control/ug_volts_to_float.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"

#include <algorithm>
#include <cmath>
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
const ModuleDescriptorRecord kDescriptor{0,
                                         "VoltsToFloat",
                                         142,
                                         299,
                                         &ks::makeDefaultDocumentObject,
                                         &ks::dspFactory<ug_volts_to_float>,
                                         0x100,
                                         ug_volts_to_float::kPins,
                                         4};
ks::ModuleRegistration voltsToFloatRegistration(kDescriptor);
} // namespace

ug_volts_to_float::ug_volts_to_float() = default;
ug_volts_to_float::~ug_volts_to_float() = default;

ug_base* ug_volts_to_float::Create()
{
    return new ug_volts_to_float;
}

void ug_volts_to_float::ListInterface(InterfaceObjectArray& list)
{
    // Both arrays run parallel to kPins: the audio pin has a sample buffer and no value, the other
    // three a value and no buffer. A reordered pin must move in all three and in the Pin enum.
    void* values[4] = {nullptr, &response, &updateRate, &floatOut};
    float** buffers[4] = {&voltsIn, nullptr, nullptr, nullptr};
    for (int32_t i = 0; i < 4; ++i)
    {
        const PinDescriptorRecord& r = kPins[i];
        list.push_back(new InterfaceObject(values[i], typeid(void), r.name, r.direction, r.datatype,
                                           r.defaultValue, r.metadata ? CString(r.metadata) : CString(),
                                           r.flags, CString(), buffers[i]));
    }
}

// Makes the same pin-to-member bindings as ListInterface, but on a plug given by pin id; the two
// must agree. Other ids are left unbound.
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

namespace
{
constexpr int16_t kDefaultRate = 10;

/// Flushes a denormal (or tiny) value to zero.
inline float flush(float x)
{
    // A tiny x vanishes in the rounding of the sum: 1e-30 + 1e-18 is just 1e-18, and the
    // subtraction leaves 0. A level such as 0.5 is too large to be altered. Relaxed floating-point
    // build options could fold the pair away and bring slow denormals back into the followers.
    return (x + 1e-18f) - 1e-18f;
}
} // namespace

float ug_volts_to_float::Coefficient(float seconds, float sampleRate)
{
    // The share of the distance to the target left after one sample; after `seconds` about 37 %
    // remains. For 0.1 s at 44100 Hz it is e^(-1/4410), about 0.99977.
    return float(std::exp(-1.0 / (double(sampleRate) * double(seconds))));
}

int32_t ug_volts_to_float::Period(int16_t rate, float sampleRate)
{
    // 0 and negative rates would schedule readings in the past or never.
    const int16_t hz = rate > 0 ? rate : kDefaultRate;
    // At 44100 Hz and rate 10 this is 44100 / 10.03, cut to 4396 samples. The lower limit of one
    // keeps Reading from booking itself again at the same sample.
    return std::max(int32_t(1), int32_t(float(sampleRate / (float(hz) + 0.03f))));
}

int16_t ug_volts_to_float::EffectiveResponse() const
{
    // The result indexes the seven laws in SetupMode, so it must stay within the enum.
    return response >= kDbVu && response <= kVoltsRms ? response : int16_t(kVoltsDcFast);
}

// Only stores the follower and its coefficients. Open, a Volts In event or the next Reading that
// books a successor installs it as the process function.
void ug_volts_to_float::SetupMode()
{
    const float rate = master->SampleRate();
    struct Law
    {
        process_func_ptr follower;
        float attack; // seconds; 0: instant
        float release;
    };
    const auto rms = static_cast<process_func_ptr>(&ug_volts_to_float::FollowRms);
    const auto peak = static_cast<process_func_ptr>(&ug_volts_to_float::FollowPeak);
    const auto smooth = static_cast<process_func_ptr>(&ug_volts_to_float::FollowSmoothing);
    const auto none = static_cast<process_func_ptr>(&ug_base::ProcessNothing);
    const Law laws[] = {
        {rms, 0.1f, 0.1f},   {rms, 0.017f, 0.65f}, {peak, 0.0f, 0.03f}, {peak, 0.0f, 0.03f},
        {none, 0.0f, 0.03f}, {smooth, 0.1f, 0.1f}, {rms, 0.1f, 0.1f},
    };
    // The rows stand in the order of the Response enum. An attack of 0 becomes coefficient 0,
    // which makes a follower jump straight to a rising input.
    const Law& law = laws[EffectiveResponse()];
    follower_ = law.follower;
    attack_ = law.attack > 0.0f ? Coefficient(law.attack, rate) : 0.0f;
    release_ = Coefficient(law.release, rate);
}

int ug_volts_to_float::Open()
{
    ug_base::Open();
    SetupMode();
    SetProcessFunction(follower_);
    // Far from any normal level, so the first reading counts as a change and is sent.
    lastReading_ = -1000.0f;
    // Readings start at the default rate; a state change of the Update Rate pin sets the period
    // from its value.
    period_ = Period(kDefaultRate, master->SampleRate());
    RunDelayed(0, static_cast<ug_func>(&ug_volts_to_float::Reading));
    timerRunning_ = true;
    // One-pole low-pass coefficient for 100 Hz, about 0.986 at 44100 Hz. FollowRms averages the
    // squares with it before taking the root.
    meanSquareCoefficient_ = float(std::exp(-6.2831855f * 100.0f / master->SampleRate()));
    return 0;
}

// Works in two stages: the squared input is averaged, then the root of that average is followed
// with the attack time while it rises and the release time while it falls.
void ug_volts_to_float::FollowRms(int bufferOffset, int sampleFrames)
{
    const float* in = voltsIn + bufferOffset;
    const float c = meanSquareCoefficient_;
    float ms = meanSquare_;
    float level = level_;
    for (int i = 0; i < sampleFrames; ++i)
    {
        const float x2 = in[i] * in[i];
        ms = flush(x2 + (ms - x2) * c);
        const float r = std::sqrt(ms);
        level = flush(r + (level - r) * (level < r ? attack_ : release_));
    }
    meanSquare_ = ms;
    level_ = level;
}

void ug_volts_to_float::FollowPeak(int bufferOffset, int sampleFrames)
{
    const float* in = voltsIn + bufferOffset;
    float level = level_;
    for (int i = 0; i < sampleFrames; ++i)
    {
        // The rectified sample is the target. With the peak laws' attack of 0 the level equals a
        // new peak at once and then decays over the release time.
        const float x = std::fabs(in[i]);
        level = flush(x + (level - x) * (level < x ? attack_ : release_));
    }
    level_ = level;
}

// Follows the signed sample, so the level keeps the polarity of a DC voltage. One coefficient is
// enough because this law has equal attack and release times.
void ug_volts_to_float::FollowSmoothing(int bufferOffset, int sampleFrames)
{
    const float* in = voltsIn + bufferOffset;
    float level = level_;
    for (int i = 0; i < sampleFrames; ++i)
        level = flush(in[i] + (level - in[i]) * release_);
    level_ = level;
}

void ug_volts_to_float::Reading()
{
    UPlug* input = FindPlugById(PN_VOLTS_IN);
    const int16_t r = EffectiveResponse();
    const float a = r == kVoltsDcFast ? (input ? input->GetValueAtPosition() : 0.0f) : level_;
    // Written as a negated comparison so that a NaN level counts as changed too.
    const float change = std::fabs(lastReading_ - a);
    if (!(change < 1e-8f))
    {
        lastReading_ = a;
        idle_ = false;
        if (r <= kDbHeadRoom)
        {
            // A level of 0.1 reads -20 + 10 = -10 dB, and 1.0 reads 10 dB, or -10 as headroom. The
            // floor also keeps zero and negative levels away from the logarithm.
            const float db = (a < 1e-8f ? -160.0f : 20.0f * std::log10(a)) + 10.0f;
            floatOut = r == kDbHeadRoom ? -db : db;
        }
        else
        {
            floatOut = a * 10.0f;
        }
        if (UPlug* out = FindPlugById(PN_FLOAT_OUT)) SendPinValue(sampleClock, out);
    }
    // idle_ still holds what the previous reading found, unless a change has just cleared it. The
    // timer therefore stops only on an unchanged reading that follows one where the input was no
    // longer running.
    if (idle_)
    {
        timerRunning_ = false;
        SetProcessFunction(&ug_base::ProcessIdle);
    }
    else
    {
        SetProcessFunction(follower_);
        RunDelayed(sampleClock + period_, static_cast<ug_func>(&ug_volts_to_float::Reading));
    }
    idle_ = !input || input->state != ST_RUN;
}

void ug_volts_to_float::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    Resume();
    switch (input->pinId)
    {
    case PN_RESPONSE:
        SetupMode();
        break;
    case PN_UPDATE_RATE:
        period_ = Period(updateRate, master->SampleRate());
        break;
    case PN_VOLTS_IN:
        if (state <= ST_STOP) break;
        SetProcessFunction(follower_);
        // Reading books its own successor, so a second start while the timer runs would leave two
        // chains of readings going side by side.
        if (!timerRunning_)
        {
            timerRunning_ = true;
            RunDelayed(time + period_, static_cast<ug_func>(&ug_volts_to_float::Reading));
        }
        idle_ = false;
        break;
    default:
        break;
    }
}
