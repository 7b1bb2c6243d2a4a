/*
 * Runs a circular delay line whose read point can move while it plays. AllocateBuffer sets the
 * length, SetModulation turns a control value into a read offset within that length, and
 * ChooseProcess picks the loop to run. The offset depends on the length, so it must be computed
 * again after each resizing. The loops share the write position, read offset and last output
 * through members, which lets one variant take over from another in mid-stream. When the input is
 * static, ProcessUntilSilent wraps the chosen loop and counts silent samples until the module can
 * idle.
 */
#include "modules/audio/ug_delay.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"
#include "modules/audio/Saturate.h"
#include "platform/afx/MessageService.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <typeinfo>

namespace
{
ks::ModuleRegistration delayRegistration("Delay", 417, 32829, nullptr, &ks::dspFactory<ug_delay>,
                                         ModuleFlags::StructureView);

// The default time appears twice, as the number the constructor uses and as the text of the pin's
// default, and the two must agree.
constexpr ug_delay::Shape kDelayShape{
    0.5f, 0.25f, u"5", u"5,-5,5,-5", u"Varies the delay time dynamically ( -5V to +5V )", u"0.25"};

// The float 1e-18 as a double: adding and subtracting it flushes values too small to matter to 0.
constexpr double kFlush = double(1e-18f);

// A double holds about 16 digits, so 1e-36 is lost beside 1e-18 and comes back as 0, while samples
// of ordinary size survive the round trip. A decaying feedback tail therefore reaches exactly 0.0,
// which is what ProcessUntilSilent tests for.
inline float flushTiny(float v)
{
    return float((double(v) + kFlush) - kFlush);
}

// Read offset d (1 .. length) and its fraction for one modulation sample. A NaN leaves both as they
// were; conversions saturate, and an infinite value clamps the offset with no blend.
inline void readPosition(float centre, int32_t length, float modulation, int32_t& d, float& fraction)
{
    // With centre 0.5 and length 11025, a modulation of 0 gives 5512.5: offset 5512 and fraction
    // 0.5. A modulation of 0.5 gives 0, which is raised to 1, the longest delay; -0.5 gives 11025,
    // which reads the sample just written.
    const float c = (centre - modulation) * float(length);
    if (std::isnan(c)) return;
    const float whole = std::floor(c);
    int32_t offset = ks::saturateToInt32(whole);
    float f = c - whole;
    if (!std::isfinite(f)) f = 0.0f;
    // ProcessVariant wraps its index with a single subtraction and no further check, so an offset
    // outside 1 to length would read beyond the line.
    if (offset < 1) offset = 1;
    if (offset >= length) offset = length;
    d = offset;
    fraction = f;
}

// Made at load: the audio thread reports with it without allocating.
const CString kNoMemoryMessage(u"Delay: not enough memory for the delay line. The line is one sample long.");
} // namespace

ug_delay::ug_delay() : ug_delay(kDelayShape) {}

ug_delay::ug_delay(const Shape& shape) : shape_(shape), maxDelay_(shape.defaultSeconds) {}

ug_delay::~ug_delay() = default;

ug_base* ug_delay::Create()
{
    return new ug_delay;
}

void ug_delay::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal In", DR_IN, DT_FSAMPLE, u"",
                                       CString(), PinFlags::LinearInput, CString(), &input_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Modulation", DR_IN, DT_FSAMPLE,
                                       shape_.modulationDefault, shape_.modulationRange, PinFlags::InputMark,
                                       shape_.modulationNotes, &modulation_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal Out", DR_OUT, DT_FSAMPLE, u"",
                                       CString(), 0, CString(), &output_));
    // This pin and the next are bound to plain members, which AllocateBuffer and ChosenVariant
    // read directly.
    list.push_back(new InterfaceObject(&maxDelay_, typeid(float), u"Delay Time (secs)", DR_IN, DT_FLOAT,
                                       shape_.delayTimeDefault, CString(), PinFlags::Minimised,
                                       u"Max delay time in Seconds. Limited to maximum 10s."));
    list.push_back(new InterfaceObject(
        &interpolate_, typeid(bool), u"Interpolate Output", DR_IN, DT_BOOL, u"0", CString(),
        PinFlags::Minimised, u"Provides smoother modulation of delay time, but increases CPU load"));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Feedback", DR_IN, DT_FSAMPLE, u"0",
                                       u"10,0,10,0", PinFlags::InputMark, CString(), &feedback_));
}

int ug_delay::Open()
{
    ug_base::Open();
    plugs[PN_SIGNAL_OUT]->SetState(sampleClock, ST_RUN);
    // Must come before SetModulation, which scales by length_. A line that already exists is kept
    // along with its contents.
    if (!line_) AllocateBuffer();
    // The offset would otherwise wait for the first change of "Modulation".
    SetModulation(plugs[PN_MODULATION]->GetValueAtPosition());
    feedbackValue_ = plugs[PN_FEEDBACK]->GetValueAtPosition();
    // Sound may still be travelling through the line, so a static input has to give a whole line
    // length of silence before the module sleeps.
    sleepCount = length_;
    ChooseProcess();
    return 0;
}

void ug_delay::AllocateBuffer()
{
    // At 44100 Hz, 0.25 s gives 11025 samples.
    const float rate = master ? master->SampleRate() : 44100.0f;
    // NaN, 0 and below give a one-sample line; conversions saturate.
    int32_t length = maxDelay_ > 0.0f ? std::max(1, ks::saturateToInt32(maxDelay_ * rate)) : 1;
    // The limit is compared in double, so a huge request is caught as well. At 44100 Hz, 20 s asks
    // for 882000 samples and gets 441000. The limit uses the rate cut to whole hertz.
    if (double(kMaximumSeconds) * double(rate) < double(length))
        length =
            std::max(1, ks::saturateToInt32(double(kMaximumSeconds) * double(ks::saturateToInt32(rate))));

    // Storage only grows: a shorter delay uses the front of the existing block and needs no
    // allocation.
    if (length > capacity_)
    {
        // After Open a delay-time change runs on the audio thread: the allocation must not throw.
        std::unique_ptr<float[]> grown(new (std::nothrow) float[size_t(length)]);
        if (grown)
        {
            // This frees the old block, so line_ must not be used again until it is set below.
            owned_ = std::move(grown);
            capacity_ = length;
        }
        else
        {
            // A failed allocation leaves the old block and its capacity alone, so a later request
            // that fits can still be met.
            length = 1;
            if (!reportedNoMemory_ && master)
                master->PostMessageBox(kNoMemoryMessage, MB_OK | MB_ICONWARNING);
            reportedNoMemory_ = true;
        }
    }
    // After a failure the length is 1, so an older block still serves if there is one, and spare_
    // is used only when nothing was ever allocated.
    line_ = capacity_ >= length ? owned_.get() : &spare_;
    std::fill(line_, line_ + length, 0.0f);
    length_ = length;
    // The old position could lie beyond the end of a shorter line.
    writePosition_ = 0;
}

void ug_delay::SetModulation(float modulation)
{
    readPosition(shape_.modulationCentre, length_, modulation, readOffset_, fraction_);
}

void ug_delay::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    if (input == plugs[PN_DELAY_TIME])
    {
        // The old offset may exceed the new length, so it is recomputed at once. The choice of
        // variant doesn't depend on the length and stays as it is.
        AllocateBuffer();
        SetModulation(plugs[PN_MODULATION]->GetValueAtPosition());
        return;
    }
    // The variants for a static feedback or modulation use only the values stored here, so each
    // change has to refresh them. A change of the interpolation pin needs no stored value and goes
    // straight to ChooseProcess.
    if (input == plugs[PN_FEEDBACK])
        feedbackValue_ = input->GetValueAtPosition();
    else if (input == plugs[PN_MODULATION])
        SetModulation(input->GetValueAtPosition());

    if (input == plugs[PN_SIGNAL_IN])
    {
        // New input can take up to a line length to come out, so the silence count starts again
        // and the output is marked as running.
        sleepCount = length_;
        plugs[PN_SIGNAL_OUT]->SetState(time, ST_RUN);
    }
    ChooseProcess();
}

process_func_ptr ug_delay::ChosenVariant() const
{
    // The order follows the index below: 4 for interpolation, 2 for streaming modulation, 1 for
    // streaming feedback. Interpolation with streaming feedback gives 5, the sixth entry.
    static const process_func_ptr kVariants[8] = {
        static_cast<process_func_ptr>(&ug_delay::ProcessPlain),
        static_cast<process_func_ptr>(&ug_delay::ProcessFeedbackStream),
        static_cast<process_func_ptr>(&ug_delay::ProcessModulated),
        static_cast<process_func_ptr>(&ug_delay::ProcessModulatedFeedbackStream),
        static_cast<process_func_ptr>(&ug_delay::ProcessInterpolated),
        static_cast<process_func_ptr>(&ug_delay::ProcessInterpolatedFeedbackStream),
        static_cast<process_func_ptr>(&ug_delay::ProcessInterpolatedModulated),
        static_cast<process_func_ptr>(&ug_delay::ProcessInterpolatedModulatedFeedbackStream),
    };
    const int index = (interpolate_ ? 4 : 0) + (plugs[PN_MODULATION]->getState() == ST_RUN ? 2 : 0) +
                      (plugs[PN_FEEDBACK]->getState() == ST_RUN ? 1 : 0);
    return kVariants[index];
}

void ug_delay::ChooseProcess()
{
    const process_func_ptr variant = ChosenVariant();
    // Only an input that isn't running can lead to lasting silence, so only then is the cost of
    // scanning the output paid.
    if (plugs[PN_SIGNAL_IN]->getState() < ST_RUN)
    {
        wrapped_ = variant;
        SetProcessFunction(&ug_delay::ProcessUntilSilent);
    }
    else
    {
        SetProcessFunction(variant);
    }
}

template <bool Interpolate, bool StreamingModulation, bool StreamingFeedback>
void ug_delay::ProcessVariant(int bufferOffset, int sampleFrames)
{
    const float* in = input_ + bufferOffset;
    float* out = output_ + bufferOffset;
    const float* modulation = nullptr;
    const float* feedback = nullptr;
    if constexpr (StreamingModulation) modulation = modulation_ + bufferOffset;
    if constexpr (StreamingFeedback) feedback = feedback_ + bufferOffset;
    // The members are copied to locals for the loop and the changing ones are written back after
    // it.
    float* const line = line_;
    const int32_t length = length_;
    const float centre = shape_.modulationCentre;
    int32_t w = writePosition_;
    int32_t d = readOffset_;
    float fraction = fraction_;
    float y = lastOutput_;
    const float staticFeedback = feedbackValue_;

    for (int i = 0; i < sampleFrames; ++i)
    {
        if constexpr (StreamingModulation) readPosition(centre, length, modulation[i], d, fraction);
        float f = staticFeedback;
        if constexpr (StreamingFeedback) f = feedback[i];
        // Written before the read, so an offset equal to length returns this very sample. The
        // value y is still the previous output, which adds one sample to the feedback path.
        line[w] = in[i] + f * y;
        int32_t r = w + d; // d is 1 .. length, so r < 2 * length
        // With length 4, w = 3 and d = 2, r is 5 and wraps to 1, the position written two samples
        // ago.
        if (r >= length) r -= length;
        float v;
        if constexpr (Interpolate)
        {
            int32_t next = r + 1;
            if (next >= length) next -= length;
            // The next position holds the sample written one step later. A fraction of 0.25 takes
            // three quarters of line[r] and one quarter of that neighbour.
            v = line[r] * (1.0f - fraction) + line[next] * fraction;
        }
        else
        {
            v = line[r];
        }
        // The flushed value is both sent out and fed back, so tiny remainders don't keep
        // circulating in the line.
        y = flushTiny(v);
        out[i] = y;
        if (++w == length) w = 0;
    }
    // The next call continues from these, even if it runs another variant.
    writePosition_ = w;
    readOffset_ = d;
    fraction_ = fraction;
    lastOutput_ = y;
}

// These wrappers give each template instance a named member function for the table in
// ChosenVariant. The template arguments are interpolation, modulation and feedback, in that order.
void ug_delay::ProcessPlain(int o, int n)
{
    ProcessVariant<false, false, false>(o, n);
}
void ug_delay::ProcessModulated(int o, int n)
{
    ProcessVariant<false, true, false>(o, n);
}
void ug_delay::ProcessFeedbackStream(int o, int n)
{
    ProcessVariant<false, false, true>(o, n);
}
void ug_delay::ProcessModulatedFeedbackStream(int o, int n)
{
    ProcessVariant<false, true, true>(o, n);
}
void ug_delay::ProcessInterpolated(int o, int n)
{
    ProcessVariant<true, false, false>(o, n);
}
void ug_delay::ProcessInterpolatedModulated(int o, int n)
{
    ProcessVariant<true, true, false>(o, n);
}
void ug_delay::ProcessInterpolatedFeedbackStream(int o, int n)
{
    ProcessVariant<true, false, true>(o, n);
}
void ug_delay::ProcessInterpolatedModulatedFeedbackStream(int o, int n)
{
    ProcessVariant<true, true, true>(o, n);
}

void ug_delay::ProcessUntilSilent(int bufferOffset, int sampleFrames)
{
    (this->*wrapped_)(bufferOffset, sampleFrames);
    const float* out = output_ + bufferOffset;
    for (int i = 0; i < sampleFrames; ++i)
    {
        if (!(out[i] == 0.0f)) // a NaN counts as sound
        {
            // One sample that isn't zero restarts the count for the full line length, even if the
            // rest of the stretch is silent.
            sleepCount = length_;
            return;
        }
    }
    // With a length of 250 and calls of 100 frames, the count goes 150, 50, -50, so the third
    // silent call in a row puts the module to sleep.
    sleepCount -= sampleFrames;
    if (sleepCount > 0) return;
    SetProcessFunction(&ug_base::ProcessIdle);
    // A line shorter than a sub-block may have left sound earlier in the block: the static output
    // is 0.0 in every position.
    if (USampBlock* block = plugs[PN_SIGNAL_OUT]->GetSampleBlock()) block->SetAll(0.0f);
    // The change is stamped with the first sample after this stretch, because the samples up to
    // there were still produced by the running loop.
    plugs[PN_SIGNAL_OUT]->SetState(sampleClock + sampleFrames, ST_STATIC);
}
