#include "modules/audio/ug_voice_monitor.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"
#include "engine/ug_container.h"

namespace
{
ks::ModuleRegistration voiceMonitorRegistration("VoiceMonitor", 0, 32829, nullptr,
                                                &ks::dspFactory<ug_voice_monitor>, ModuleFlags::Mark8);
}

ug_voice_monitor::ug_voice_monitor() = default;
ug_voice_monitor::~ug_voice_monitor() = default;

ug_base* ug_voice_monitor::Create()
{
    return new ug_voice_monitor;
}

ug_base* ug_voice_monitor::Clone()
{
    // Voices are cloned one after the other: the voice being made is the last one.
    Voice* newest = nullptr;
    if (container && container->GetVoiceCount() > 0)
        newest = container->GetVoice(container->GetVoiceCount() - 1);
    ug_base* clone = ug_base::Clone();
    if (auto* monitor = dynamic_cast<ug_voice_monitor*>(clone))
        monitor->voice = newest;
    return clone;
}

int ug_voice_monitor::Open()
{
    ug_adder2::Open();
    SetProcessFunction(&ug_base::ProcessNothing);
    streaming = kStreaming;
    return 0;
}

void ug_voice_monitor::HandleEvent(KestruneEvent* e)
{
    if (e->eventType != UET_EVENT_STREAMING_START && e->eventType != UET_EVENT_STREAMING_STOP)
    {
        ug_base::HandleEvent(e);
        return;
    }
    if (e->parm1 < 0 || e->parm1 >= GetPlugCount())
        return;
    plugs[size_t(e->parm1)]->state = e->eventType == UET_EVENT_STREAMING_START ? ST_RUN : ST_STOP;
    RecomputeStreaming();
}

void ug_voice_monitor::RecomputeStreaming()
{
    // The silence is counted from the change itself: the run's samples before it are lowered from
    // the countdown with the rest of the run, and pieces as short as a host may cut would otherwise
    // let the voice fall asleep before its outputs have held their last value for a whole sub-block.
    countdown = SubBlockSize() + int(sampleClock - runStart_);
    streaming = 0;
    for (size_t i = plugs.size(); i-- > 1;)
    {
        if (plugs[i]->state == ST_RUN)
        {
            streaming = kStreaming;
            return;
        }
    }
}

void ug_voice_monitor::SendToTrigger(ks::SampleTime time, int32_t type)
{
    ug_base* trigger = voice->trigger;
    if (!trigger)
        return;
    if (KestruneEvent* e = trigger->MakeEvent(time, type))
    {
        e->pointer = voice;
        trigger->AddEvent(e, true);
    }
}

void ug_voice_monitor::RunBlock(int bufferOffset, int sampleFrames)
{
    runStart_ = sampleClock;
    ug_base::RunBlock(bufferOffset, sampleFrames);
    if (streaming == kStreaming || !voice)
        return;
    countdown -= sampleFrames;
    if (voice->releaseTime == ks::kTimeNever)
    {
        // Taken again before it slept (a mono part's voice): its next release is judged afresh.
        deactivated = false;
        return;
    }
    if (voice->releaseTime >= sampleClock)
        return;
    if (!deactivated)
    {
        SendToTrigger(master ? master->Clock() : sampleClock, UET_DEACTIVATE_VOICE);
        deactivated = true;
        return;
    }
    if (countdown < 0)
    {
        SendToTrigger(sampleClock, UET_SUSPEND);
        deactivated = false;
    }
}
