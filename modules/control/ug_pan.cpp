/*
 * Splits one signal into two by multiplying it with a left and a right gain. Open prepares the
 * tables, then OnPlugStateChange steers everything: it recomputes the stored gains when a control
 * settles and picks the process function that suits what is streaming. The stored gains already
 * include the volume, so the static loops need only one multiplication per output. The streaming
 * loops work out their own gains from the pan and volume buffers.
 */
#include "modules/control/ug_pan.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "modules/control/ug_vca.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace
{
ks::ModuleRegistration panRegistration("Pan", 437, 303, nullptr, &ks::dspFactory<ug_pan>,
                                       ModuleFlags::StructureView);
} // namespace

ug_base* ug_pan::Create()
{
    return new ug_pan;
}

void ug_pan::ListInterface(InterfaceObjectArray& list)
{
    // The order of these entries must match the Pin enum, because plugs are looked up by those
    // numbers.
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Input", DR_IN, DT_FSAMPLE, u"0", u"", 0x200,
                                       u"Audio signal input", &input_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Pan", DR_IN, DT_FSAMPLE, u"0", u"5,-5,5,-5",
                                       1, u"-5V = Left, +5V = Right", &pan_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Left Out", DR_OUT, DT_FSAMPLE, u"5", u"", 0,
                                       u"", &leftOut_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Right Out", DR_OUT, DT_FSAMPLE, u"5", u"",
                                       0, u"", &rightOut_));
    list.push_back(new InterfaceObject(
        nullptr, typeid(float*), u"Volume", DR_IN, DT_FSAMPLE, u"8", u"", 1,
        u"Controls the Volume of the input signal. 10 V = original volume, 0 V = silence", &volume_));
    // Bound straight to fadeLaw_, hence the 16-bit type. The entries stand in the order of the
    // FadeLaw values, and the default 1 is LAW_EQUAL_POWER.
    list.push_back(new InterfaceObject(&fadeLaw_, typeid(int16_t), u"Fade Law", DR_IN, DT_ENUM, u"1",
                                       u"Equal Intensity (0dB), Equal Power(+3dB), Sqr Root", 0x40000,
                                       u"Chooses different cross fade laws"));
}

// ---- Laws and tables ------------------------------------------------------------------------------

void ug_pan::CreateCurveTables(ug_base& module, const ULookup*& sine, const ULookup*& squareRoot)
{
    // Despite its name, this table serves the square-root law; LAW_EQUAL_POWER reads the sine
    // table below. Entry i holds the gain for i / 512, so entry 256 is 0.7071, entry 512 is 1, and
    // one more entry follows it.
    squareRoot = module.SharedFloatTable(CString(u"Equal Power Curve"), -1,
                                         [](ULookup& t)
                                         {
                                             t.SetSize(ks::kCurveTableSize);
                                             for (int i = 0; i < ks::kCurveTableSize; ++i)
                                                 t.SetValue(i, float(std::sqrt(i / 512.0)));
                                         });
    // Both curves keep the sum of the squared gains at 1 and meet at 0.7071 in the centre. They
    // differ in between: at a quarter of the range the sine gives 0.3827, the square root 0.5.
    sine = module.SharedFloatTable(CString(u"Sin Equal Power Curve"), -1,
                                   [](ULookup& t)
                                   {
                                       // pi/2 as the 32-bit float the curve was defined with.
                                       const double quarter = double(1.5707964f);
                                       t.SetSize(ks::kCurveTableSize);
                                       for (int i = 0; i < ks::kCurveTableSize; ++i)
                                           t.SetValue(i, float(std::sin(i * quarter / 512.0)));
                                   });
}

int ug_pan::Open()
{
    // The tables come first: SelectCurve and the gain methods use these pointers without a null
    // check.
    CreateCurveTables(*this, sineCurve_, squareRootCurve_);
    volumeCurve_ = ug_vca::CreateDecibelTable(*this);
    SelectCurve();
    return ug_base::Open();
}

void ug_pan::SelectCurve()
{
    // Law 0 lands on the square-root table too, which does no harm because its paths do not read
    // curve_.
    curve_ = (fadeLaw_ == LAW_EQUAL_POWER ? sineCurve_ : squareRootCurve_)->GetBlock();
}

float ug_pan::VolumeToGain(float v) const
{
    // Up to 10 V the VCA's decibel table; above it the same law continues (3.89 dB per volt).
    const float gain = v > 1.0f ? ug_vca::DecibelCurve(v) : ks::ReadCurve(volumeCurve_->GetBlock(), v);
    // Adding and removing 1e-18 turns gains below about 5e-26 into exactly 0 and leaves ordinary
    // gains unchanged, which keeps denormal numbers out of the audio loops. Floating-point options
    // that let the compiler cancel the two terms would undo this.
    return (gain + 1e-18f) - 1e-18f;
}

void ug_pan::CalcGains(float p)
{
    // Example: a pan of +2.5 V is p = 0.25, so g = 0.25. The linear law gives 0.25 left and 0.75
    // right, the square-root law 0.5 and 0.866, the sine law 0.383 and 0.924.
    const float g = PanPosition(p);
    if (fadeLaw_ == LAW_EQUAL_INTENSITY)
    {
        leftGain_ = g;
        rightGain_ = 1.0f - g;
        return;
    }
    leftGain_ = ks::ReadCurve(curve_, g);
    rightGain_ = ks::ReadCurve(curve_, 1.0f - g);
}

// ---- Process functions ----------------------------------------------------------------------------

void ug_pan::ProcessStaticGains(int bufferOffset, int sampleFrames)
{
    const float* in = input_ + bufferOffset;
    float* left = leftOut_ + bufferOffset;
    float* right = rightOut_ + bufferOffset;
    const float l = leftGain_;
    const float r = rightGain_;
    for (int i = 0; i < sampleFrames; ++i)
    {
        left[i] = l * in[i];
        right[i] = in[i] * r;
    }
}

void ug_pan::ProcessStaticGainsThenSleep(int bufferOffset, int sampleFrames)
{
    ProcessStaticGains(bufferOffset, sampleFrames);
    // Sleep waits until a full countdown of samples is written, so the output buffers hold the
    // settled value before processing stops. Each change that leads here restarts the countdown.
    sleepCount -= sampleFrames;
    if (sleepCount <= 0) SetProcessFunction(&ug_base::ProcessIdle);
}

void ug_pan::ProcessLinearLaw(int bufferOffset, int sampleFrames)
{
    const float* in = input_ + bufferOffset;
    const float* pan = pan_ + bufferOffset;
    const float* volume = volume_ + bufferOffset;
    float* left = leftOut_ + bufferOffset;
    float* right = rightOut_ + bufferOffset;
    for (int i = 0; i < sampleFrames; ++i)
    {
        const float v = VolumeToGain(volume[i]);
        const float g = PanPosition(pan[i]);
        // Gains first, as the static path forms them, so a constant control gives the same samples.
        const float l = g * v;
        const float r = (1.0f - g) * v;
        left[i] = in[i] * l;
        right[i] = in[i] * r;
    }
}

void ug_pan::ProcessCurveLaw(int bufferOffset, int sampleFrames)
{
    const float* in = input_ + bufferOffset;
    const float* pan = pan_ + bufferOffset;
    const float* volume = volume_ + bufferOffset;
    float* left = leftOut_ + bufferOffset;
    float* right = rightOut_ + bufferOffset;
    const float* t = curve_;
    for (int i = 0; i < sampleFrames; ++i)
    {
        const float v = VolumeToGain(volume[i]);
        const float g = PanPosition(pan[i]);
        // Stored in the members on each sample, so LeftGain and RightGain report the latest gains,
        // volume included.
        leftGain_ = ks::ReadCurve(t, g) * v;
        rightGain_ = ks::ReadCurve(t, 1.0f - g) * v;
        left[i] = in[i] * leftGain_;
        right[i] = in[i] * rightGain_;
    }
}

// ---- Events ---------------------------------------------------------------------------------------

bool ug_pan::HasPolyphonicInput()
{
    // A voice-mixed input under a shared pan and volume stays one module.
    auto marked = [this](int i) { return (plugs[size_t(i)]->flags & PF_POLY_DESTINATION) != 0; };
    // The numbers are pins: 0 is the input, 1 the pan, 4 the volume. The input must be marked,
    // together with at least one of the two controls.
    return marked(0) && (marked(1) || marked(4));
}

void ug_pan::OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state)
{
    UPlug* in = plugs[PN_INPUT];
    UPlug* pan = plugs[PN_PAN];
    UPlug* volume = plugs[PN_VOLUME];
    const int which = plug->index;

    // Must precede CalcGains, which reads curve_; otherwise the gains would come from the previous
    // law.
    if (which == PN_FADE_LAW) SelectCurve();
    // A control that stops streaming passes through here, so the stored gains are fresh before a
    // static loop uses them.
    if ((which == PN_VOLUME || which == PN_PAN || which == PN_FADE_LAW) && state != ST_RUN)
    {
        // CalcGains overwrites both gains without volume, so the volume is multiplied in exactly
        // once per change.
        CalcGains(pan->GetValueAtPosition());
        const float v = VolumeToGain(volume->GetValueAtPosition());
        leftGain_ *= v;
        rightGain_ *= v;
    }

    if (pan->state == ST_RUN || volume->state == ST_RUN)
    {
        if (fadeLaw_ != LAW_EQUAL_INTENSITY)
            SetProcessFunction(&ug_pan::ProcessCurveLaw);
        else
            SetProcessFunction(&ug_pan::ProcessLinearLaw);
    }
    else if (in->state == ST_RUN)
    {
        SetProcessFunction(&ug_pan::ProcessStaticGains);
    }
    else
    {
        ResetSleepCountdown();
        SetProcessFunction(&ug_pan::ProcessStaticGainsThenSleep);
    }

    // A fade-law change moves the outputs too: announced like the others.
    state_type out = std::max({in->state, pan->state, volume->state, state});
    // A steady zero input gives zero output whatever the controls do, so even a streaming pan
    // counts as static here.
    if (in->state != ST_RUN && in->GetValueAtPosition() == 0.0f) out = ST_STATIC;
    // A steady zero volume silences even a streaming input; the stored gains became 0 when the
    // volume settled.
    const bool silenced = volume->state != ST_RUN && volume->GetValueAtPosition() == 0.0f;
    if (silenced) out = ST_STATIC;
    // Replaces the function chosen above, so this test has to come after that choice.
    if (silenced || out < ST_RUN)
    {
        ResetSleepCountdown();
        SetProcessFunction(&ug_pan::ProcessStaticGainsThenSleep);
    }
    // Both outputs share one state, even when the pan sits hard at one side and the other output
    // stays at 0.
    plugs[PN_LEFT_OUT]->SetState(time, out);
    plugs[PN_RIGHT_OUT]->SetState(time, out);
}
