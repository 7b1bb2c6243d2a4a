/*
 * Delivers the graph's audio and MIDI to the host and keeps the engine's message queues served.
 * After Open has registered the module, the plug-in object supplies output pointers for a block;
 * the process functions write through them and advance them, so they hold the position between
 * sub-blocks. MIDI arrives as events and goes into the ring, while a timer event services the
 * queues and schedules its own successor. The process functions restart that chain if it was
 * broken. Loss and replacement counters are relaxed atomics, readable while audio runs.
 */
#include "shell/ug_vst_out.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"
#include "shell/KsVst.h"
#include "shell/ug_vst_in.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace
{
ks::ModuleRegistration vstOutRegistration("VST Output", 495, 32829, nullptr, &ks::dspFactory<ug_vst_out>,
                                          ModuleFlags::Mark8);

// Exponent bits all set: infinity or NaN. Read from the bits, so that no compiler setting can
// assume the test away.
inline bool isNonFinite(float v)
{
    // Copying the bits avoids reading a float through an integer pointer. 1.0f is 0x3F800000 and
    // fails the test; infinity (0x7F800000) and a NaN such as 0x7FC00000 both keep the full mask.
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x7F800000u) == 0x7F800000u;
}

// Copies (or adds) `count` samples, 0 in place of every sample that is not finite; returns how many
// were replaced.
template <bool Add> uint32_t handOver(float* destination, const float* source, int count)
{
    // Counted locally, so that the caller sums over its plugs and touches the shared counter at
    // most once per sub-block.
    uint32_t replaced = 0;
    for (int s = 0; s < count; ++s)
    {
        const float v = source[s];
        const bool bad = isNonFinite(v);
        replaced += bad ? 1 : 0;
        // When adding, the 0 leaves the host's sample as it was; a NaN would spoil whatever was
        // already mixed there.
        const float out = bad ? 0.0f : v;
        if constexpr (Add)
            destination[s] += out;
        else
            destination[s] = out;
    }
    return replaced;
}
} // namespace

ug_vst_out::ug_vst_out() : ring_(kRingBytes)
{
    flags |= UGF_BARRIER;
}

ug_vst_out::~ug_vst_out()
{
    if (plugin_ && plugin_->GetHostOutputModule() == this) plugin_->SetHostOutputModule(nullptr);
}

void ug_vst_out::ListInterface(InterfaceObjectArray& list)
{
    // MIDI must stay plug 0: the audio plugs are addressed from 1 on.
    list.push_back(new InterfaceObject(&midiInput, typeid(midi_input), u"MIDI In", DR_IN, DT_MIDI, u"0",
                                       CString(), 0));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Audio", DR_IN, DT_FSAMPLE, CString(),
                                       CString(),
                                       PinFlags::AutoDuplicate | PinFlags::NoDspPin | PinFlags::LinearInput));
}

int32_t ug_vst_out::TimerIntervalFor(float sampleRate, int32_t subBlockSize)
{
    const int32_t block = std::max<int32_t>(1, subBlockSize);
    // A zero, negative or NaN rate fails the comparison and becomes 0, which ends as an interval
    // of one sub-block.
    const int64_t rate = sampleRate > 0.0f ? int64_t(sampleRate) : 0;
    // At 44100 Hz with 64-sample sub-blocks, 44100 / 6400 gives 6, so the interval is 384 samples,
    // about 115 services a second. Rounding down makes the services somewhat more frequent than
    // 100, not rarer. The 64-bit product cannot overflow for large blocks.
    const int64_t blocks = rate / (int64_t(block) * 100);
    // Below 100 sub-blocks a second the division gives 0: the timer would never move on.
    return int32_t(std::max<int64_t>(1, blocks) * block);
}

int ug_vst_out::Open()
{
    plugin_ = ks::pluginOfModule(*this);
    if (plugin_) plugin_->SetHostOutputModule(this);
    ug_base::Open();
    const int32_t audio = AudioPlugCount();
    hostOutputs_.assign(size_t(audio), nullptr);
    sources_.assign(size_t(audio), nullptr);
    for (int32_t i = 0; i < audio; ++i)
        sources_[size_t(i)] = GetPlug(i + 1)->GetSamplePtr();
    const float rate = master ? master->SampleRate() : 44100.0f;
    timerInterval_ = TimerIntervalFor(rate, SubBlockSize());
    // The heartbeat and the host's buffers need the module every block.
    flags |= UGF_NEVER_SLEEPS;
    // An earlier run may have left this set. The first beat is due at the current clock, so
    // messages already queued do not wait a whole interval.
    timerPending_ = false;
    ScheduleTimer(sampleClock);
    // The host's changes made on the GUI side reach the block after them, also when blocks are
    // shorter than the heartbeat.
    if (master) master->ServeGuiMessagesEachBlock(true);
    if (audio == 0)
        SetProcessFunction(&ug_vst_out::ProcessMidiOnly);
    else
        SetProcessFunction(&ug_vst_out::ProcessChoose);
    return 0;
}

int ug_vst_out::Close()
{
    // Withdraws only its own registration, since another instance may have taken the place.
    if (plugin_ && plugin_->GetHostOutputModule() == this) plugin_->SetHostOutputModule(nullptr);
    plugin_ = nullptr;
    return ug_base::Close();
}

void ug_vst_out::SetHostOutputs(float* const* outputs, int32_t channels)
{
    // All entries are replaced, because the previous block left them advanced past its end.
    const size_t count = hostOutputs_.size();
    for (size_t i = 0; i < count; ++i)
        hostOutputs_[i] = outputs && int32_t(i) < channels ? outputs[i] : nullptr;
}

void ug_vst_out::ScheduleTimer(ks::SampleTime time)
{
    KestruneEvent* e = MakeEvent(time, kTimerEvent);
    // An exhausted event pool must not end the heartbeat: the process functions try again.
    timerPending_ = e != nullptr;
    if (e) AddEvent(e, true);
}

void ug_vst_out::HandleEvent(KestruneEvent* e)
{
    switch (e->eventType)
    {
    case kTimerEvent:
        // Cleared first, since this event is used up; ScheduleTimer sets it again only if it gets
        // a new event.
        timerPending_ = false;
        if (master) master->ServiceMessageQueues();
        ScheduleTimer(sampleClock + timerInterval_);
        break;
    case UET_EVENT_MIDI:
        // Empty messages are ignored. The ring receives the low 32 bits of the time stamp:
        // 0x100000010 is stored as 0x10.
        if (e->parm2 > 0 && !ring_.Write(int32_t(uint32_t(uint64_t(e->timeStamp))),
                                         static_cast<const uint8_t*>(e->Data()), e->parm2))
        {
            // The exchange succeeds only while the field is still 0, so later losses do not
            // overwrite the first size. Sizes here are above 0, which keeps 0 free to mean none.
            int32_t none = 0;
            firstDroppedBytes_.compare_exchange_strong(none, e->parm2, std::memory_order_relaxed);
            droppedMidi_.fetch_add(1, std::memory_order_relaxed);
        }
        break;
    default:
        ug_midi_device::HandleEvent(e);
        break;
    }
}

void ug_vst_out::ProcessChoose(int bufferOffset, int sampleFrames)
{
    // Asked on the first sub-block after Open, then kept: the chosen function installs itself and
    // no later sub-block asks again. This sub-block is passed on at once, so none of its audio is
    // lost. Without a plug-in object, copying is chosen.
    const bool replacing = plugin_ ? plugin_->IsReplacing() : true;
    if (replacing)
    {
        SetProcessFunction(&ug_vst_out::ProcessCopy);
        ProcessCopy(bufferOffset, sampleFrames);
    }
    else
    {
        SetProcessFunction(&ug_vst_out::ProcessAdd);
        ProcessAdd(bufferOffset, sampleFrames);
    }
}

void ug_vst_out::ProcessMidiOnly(int bufferOffset, int sampleFrames)
{
    // Without audio plugs this is the only place that can revive the heartbeat after a failed
    // event allocation.
    if (!timerPending_) ScheduleTimer(sampleClock + sampleFrames);
}

void ug_vst_out::ProcessCopy(int bufferOffset, int sampleFrames)
{
    if (!timerPending_) ScheduleTimer(sampleClock + sampleFrames);
    if (sampleFrames <= 0) return;
    const size_t count = hostOutputs_.size();
    uint32_t replaced = 0;
    for (size_t i = 0; i < count; ++i)
    {
        // A reference, so the advance is stored for the next sub-block. The offset belongs to the
        // engine's source block; the host's pointer already stands at the right sample.
        float*& destination = hostOutputs_[i];
        if (!destination) continue;
        if (const float* source = sources_[i])
            replaced += handOver<false>(destination, source + bufferOffset, sampleFrames);
        else
            std::memset(destination, 0, size_t(sampleFrames) * sizeof(float));
        destination += sampleFrames;
    }
    if (replaced) nonFinite_.fetch_add(replaced, std::memory_order_relaxed);
}

void ug_vst_out::ProcessAdd(int bufferOffset, int sampleFrames)
{
    if (!timerPending_) ScheduleTimer(sampleClock + sampleFrames);
    if (sampleFrames <= 0) return;
    const size_t count = hostOutputs_.size();
    uint32_t replaced = 0;
    for (size_t i = 0; i < count; ++i)
    {
        float*& destination = hostOutputs_[i];
        if (!destination) continue;
        if (const float* source = sources_[i])
            replaced += handOver<true>(destination, source + bufferOffset, sampleFrames);
        // Moves on even when the source is null and nothing was added, so that the pointer stays
        // in step with the block.
        destination += sampleFrames;
    }
    if (replaced) nonFinite_.fetch_add(replaced, std::memory_order_relaxed);
}
