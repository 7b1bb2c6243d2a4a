/*
 * Keeps a running average of the audio inputs and tells the GUI when one has moved. Open collects
 * the inputs to watch, ProcessAverage updates their averages in each block, and Poll, which queues
 * itself again, compares them with what was last published. Plug events go through
 * OnPlugStateChange to CheckInputs, which restarts averaging and polling after an idle spell. The
 * flags allStatic_, stopAfterNextPoll_ and pollArmed_ carry the shutdown and restart between the
 * two.
 */
#include "modules/control/ug_control_plugs.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/SmallModules.h"
#include "engine/KsAudioMaster.h"
#include "engine/MessageFormats.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace
{
ks::ModuleRegistration controlPlugsRegistration("Control Plugs", 521, 32829,
                                                &ks::documentFactory<CControlPlugs>,
                                                &ks::dspFactory<ug_control_plugs>,
                                                ModuleFlags::StructureView);

constexpr int32_t kPollsPerSecond = 10;
// The average's weight per sample is 1/1000: ((1000 - n) x average + sum of n samples) / 1000.
constexpr float kAverageSpan = 1000.0f;
constexpr float kAverageScale = 0.001f;
} // namespace

ug_base* ug_control_plugs::Create()
{
    return new ug_control_plugs;
}

void ug_control_plugs::ListInterface(InterfaceObjectArray& list)
{
    // The plugs come from the design's pins; this one only marks the module's kind of pin.
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"", DR_OUT, DT_FSAMPLE, u"", u"",
                                       PinFlags::NoDspPin | PinFlags::AutoRename | PinFlags::Private));
}

int ug_control_plugs::Open()
{
    // At 44100 Hz this is 4410 samples. The lower bound of 1 keeps Poll from queueing itself again
    // at the same sample time.
    pollInterval_ = std::max(1, int32_t(master->SampleRate()) / kPollsPerSecond);
    ug_base::Open();
    SetProcessFunction(&ug_control_plugs::ProcessAverage);
    watchedCount_ = 0;
    for (int i = 1; i < GetPlugCount() && watchedCount_ < kMaxWatched; ++i)
    {
        UPlug* p = plugs[size_t(i)];
        const float* samples =
            p->datatype == DT_FSAMPLE && p->direction == DR_IN ? p->GetSamplePtr() : nullptr;
        // The table is packed: inputs of other types and those without a buffer take no entry, so
        // an index into it is not a plug index. The last field keeps the plug index for the
        // reader.
        if (samples) watched_[size_t(watchedCount_++)] = WatchedInput{samples, 0.0f, 0.0f, false, i};
    }
    QueuePoll(0);
    return 0;
}

void ug_control_plugs::QueuePoll(ks::SampleTime time)
{
    pollArmed_ = RunDelayed(time, static_cast<ug_func>(&ug_control_plugs::Poll));
}

void ug_control_plugs::OnPlugStateChange(ks::SampleTime, UPlug* plug, state_type)
{
    if (plug->datatype == DT_TEXT)
    {
        KsAudioMaster* m = GetMaster();
        // Without a master, host or queue the text is not sent, but the refresh request below is
        // still made. A plug without storage sends an empty text.
        if (interThreadQue* queue = m && m->Host() ? m->Host()->dspToGuiQueue() : nullptr)
        {
            const auto* text = static_cast<const CString*>(plug->storage);
            ks::writeUpdtMessage(queue, handle, plug->index, text ? std::u16string_view(*text) : u"");
        }
    }
    if (plug->datatype != DT_FSAMPLE) RequestGuiRefresh();
    CheckInputs();
}

void ug_control_plugs::ProcessAverage(int bufferOffset, int sampleFrames)
{
    const float keep = kAverageSpan - float(sampleFrames);
    for (int w = 0; w < watchedCount_; ++w)
    {
        WatchedInput& input = watched_[size_t(w)];
        const float* in = input.samples + bufferOffset;
        float sum = 0.0f;
        for (int i = 0; i < sampleFrames; ++i)
            sum += in[i];
        // For 64 samples the old average weighs 936: a steady input of 0.5 gives (936 x 0.5 + 32)
        // / 1000 = 0.5. The old weight stays positive while a call brings fewer than 1000 samples.
        input.average = (keep * input.average + sum) * kAverageScale;
    }
}

void ug_control_plugs::Poll()
{
    bool any = false;
    for (int w = 0; w < watchedCount_; ++w)
    {
        WatchedInput& input = watched_[size_t(w)];
        // The comparison is with the last published value, not the last poll, so a slow drift adds
        // up until it is reported. The negated form is also true for a NaN average, which
        // therefore gets published.
        if (!(std::fabs(input.average - input.published) < kPublishStep))
        {
            input.published = input.average;
            input.changed = true;
            any = true;
        }
    }
    if (any) RequestGuiRefresh();
    if (stopAfterNextPoll_)
    {
        pollArmed_ = false;
        SetProcessFunction(&ug_base::ProcessIdle);
    }
    else
    {
        SetProcessFunction(&ug_control_plugs::ProcessAverage);
        QueuePoll(sampleClock + pollInterval_);
    }
    // Set after the test above, so the first poll with static inputs still queues another; that
    // second poll publishes the settled average and then idles. Moved above the test, this line
    // would stop the module one poll sooner.
    if (allStatic_) stopAfterNextPoll_ = true;
}

void ug_control_plugs::CheckInputs()
{
    allStatic_ = true;
    // Looks at the plugs themselves, so a streaming input beyond the watch limit keeps the polling
    // going too.
    for (UPlug* p : plugs)
        if (p->direction == DR_IN && p->datatype == DT_FSAMPLE && p->state == ST_RUN) allStatic_ = false;
    SetProcessFunction(&ug_control_plugs::ProcessAverage);
    // Poll renews itself, so queueing one while another is pending would leave two chains running.
    if (!pollArmed_)
    {
        QueuePoll(sampleClock + pollInterval_);
    }
    // An event between the two final polls starts the count of two again.
    stopAfterNextPoll_ = false;
}
