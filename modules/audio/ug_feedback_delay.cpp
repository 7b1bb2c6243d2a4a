/*
 * Closes a feedback loop by writing one module's input samples straight into another module's
 * output block. makeOutputHalf creates the output half and Pair links the two. The input half
 * looks up its partner's block once, in Open, so pairing or cloning has to come before that. From
 * then on samples pass through the cached pointer, while state changes travel as events stamped
 * one sub-block ahead. Marking and voice ids are handed across by explicit calls, as no connection
 * joins the halves.
 */
#include "modules/audio/ug_feedback_delay.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/SmallModules.h"
#include "engine/KsAudioMaster.h"
#include "engine/VoiceList.h"

#include <algorithm>
#include <typeinfo>

namespace
{
ks::ModuleRegistration feedbackDelayRegistration("Feedback Delay", 524, 324,
                                                 &ks::documentFactory<CFeedbackDelay>,
                                                 &ks::dspFactory<ug_feedback_delay>,
                                                 ModuleFlags::StructureView);

// The document module makes the output half through this (the document side knows no module class).
ug_base* makeOutputHalf(ug_base* inputHalf)
{
    auto* out = new ug_feedback_delay_out;
    ug_feedback_delay::Pair(dynamic_cast<ug_feedback_delay*>(inputHalf), out);
    return out;
}
const bool installed = (CFeedbackDelay::SetSecondModuleFactory(&makeOutputHalf), true);
} // namespace

void ug_feedback_delay::Pair(ug_feedback_delay* in, ug_feedback_delay_out* out)
{
    // Each side is tested on its own, so passing null for one half clears the other half's link.
    if (in) in->partner_ = out;
    if (out) out->partner_ = in;
}

// ---- Input half ------------------------------------------------------------------------------------

ug_base* ug_feedback_delay::Create()
{
    return new ug_feedback_delay;
}

void ug_feedback_delay::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Audio In", DR_IN, DT_FSAMPLE, u"0",
                                       CString(), PinFlags::LinearInput, CString(), &input_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Audio Out", DR_OUT, DT_FSAMPLE, u"5",
                                       CString(), 0, CString(), &ownAudioOut_));
    list.push_back(new InterfaceObject(
        nullptr, typeid(float*), u"Delay Time Out", DR_OUT, DT_FSAMPLE, u"5", CString(), 0,
        u"The delay in milliseconds that this module adds to the signal (OUTPUT ONLY).", &ownDelayTimeOut_));
}

int ug_feedback_delay::Open()
{
    ug_midi_device::Open();
    SetProcessFunction(&ug_feedback_delay::ProcessCopy);
    // The plug count is tested before the index is used. Without a partner destination_ is null,
    // which ProcessCopy takes as nothing to copy.
    destination_ = partner_ && partner_->GetPlugCount() > ug_feedback_delay_out::PN_AUDIO_OUT
                       ? partner_->plugs[ug_feedback_delay_out::PN_AUDIO_OUT]->GetSamplePtr()
                       : nullptr;
    plugs[PN_AUDIO_OUT]->SetState(0, ST_STATIC);
    plugs[PN_DELAY_TIME_OUT]->SetState(0, ST_STATIC);
    return 0;
}

void ug_feedback_delay::OnPlugStateChange(ks::SampleTime time, UPlug*, state_type state)
{
    // The state reaches "Audio Out" with the samples it describes, one sub-block later.
    if (partner_)
        partner_->AddEvent(partner_->MakeEvent(time + SubBlockSize(), UET_FEEDBACK_STATE, 0, 0, 0, state),
                           true);
    // A running input is copied without end. In any other state the copying goes on for the sleep
    // countdown, so that the settled value replaces the older samples in the partner's block
    // before this half goes idle.
    if (state == ST_RUN)
    {
        SetProcessFunction(&ug_feedback_delay::ProcessCopy);
        return;
    }
    ResetSleepCountdown();
    SetProcessFunction(&ug_feedback_delay::ProcessCopyUntilSettled);
}

void ug_feedback_delay::ProcessCopy(int bufferOffset, int sampleFrames)
{
    if (destination_) std::copy_n(input_ + bufferOffset, sampleFrames, destination_ + bufferOffset);
}

// The copy comes before the count, so the call that reaches zero still delivers its samples. With
// sleepCount at 96 and calls of 32 frames, the third call copies and then goes idle.
void ug_feedback_delay::ProcessCopyUntilSettled(int bufferOffset, int sampleFrames)
{
    ProcessCopy(bufferOffset, sampleFrames);
    sleepCount -= sampleFrames;
    if (sleepCount <= 0) SetProcessFunction(&ug_base::ProcessIdle);
}

void ug_feedback_delay::MarkDownstream()
{
    ug_base::MarkDownstream();
    // This half hands over downstream and the output half upstream; neither overrides the other
    // direction, so the partner's call does not bounce straight back.
    if (partner_) partner_->MarkDownstream();
}

void ug_feedback_delay::PropagateVoiceDownstream(int32_t voiceId)
{
    ug_base::PropagateVoiceDownstream(voiceId);
    if (partner_) partner_->PropagateVoiceDownstream(voiceId);
}

void ug_feedback_delay::CloneConnections(ug_base* prototype, CUGLookupList& clones)
{
    ug_base::CloneConnections(prototype, clones);
    auto* proto = dynamic_cast<ug_feedback_delay*>(prototype);
    if (proto && proto->partner_)
    {
        // A separate clone is paired both ways. If the lookup returns the prototype's own partner,
        // this half points at it but leaves its link back alone; null leaves this half without a
        // partner. Both halves do this, and pairing the same two objects twice changes nothing.
        auto* out = dynamic_cast<ug_feedback_delay_out*>(clones.FindClone(proto->partner_));
        if (out && out != proto->partner_)
            Pair(this, out);
        else
            partner_ = out; // a shared partner stays with the prototype
    }
}

// ---- Output half -----------------------------------------------------------------------------------

ug_feedback_delay_out::ug_feedback_delay_out()
{
    SetProcessFunction(&ug_feedback_delay_out::ProcessDelayTime);
}

ug_base* ug_feedback_delay_out::Create()
{
    return new ug_feedback_delay_out;
}

void ug_feedback_delay_out::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(
        new InterfaceObject(&placeholder_, typeid(int16_t), CString(), DR_IN, DT_ENUM, u"0", CString(), 0));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Audio Out", DR_OUT, DT_FSAMPLE, u"5",
                                       CString(), 0, CString(), &audioOut_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Delay Time Out", DR_OUT, DT_FSAMPLE, u"5",
                                       CString(), 0, CString(), &delayTime_));
}

int ug_feedback_delay_out::Open()
{
    ug_base::Open();
    // The output counts as static until the first UET_FEEDBACK_STATE event changes that.
    plugs[PN_AUDIO_OUT]->SetState(0, ST_STATIC);
    plugs[PN_DELAY_TIME_OUT]->SetState(0, ST_STATIC);
    return 0;
}

void ug_feedback_delay_out::HandleEvent(KestruneEvent* e)
{
    if (e->eventType != UET_FEEDBACK_STATE)
    {
        ug_base::HandleEvent(e);
        return;
    }
    // The state arrives as a plain integer, so it is range-checked before the cast and other
    // values are dropped. The event's timestamp, already one sub-block ahead, dates the change.
    const int32_t state = e->parm4;
    if (state >= ST_STOP && state <= ST_RUN) plugs[PN_AUDIO_OUT]->SetState(e->timeStamp, state_type(state));
}

void ug_feedback_delay_out::ProcessDelayTime(int bufferOffset, int sampleFrames)
{
    const double rate = master ? double(master->SampleRate()) : 0.0;
    // The value is the latency in milliseconds divided by ten: 96 samples at 48000 Hz last 2 ms
    // and give 96 x 100 / 48000 = 0.2. Without a master the rate is 0, and the test avoids
    // dividing by it.
    const float milliseconds = rate > 0.0 ? float(double(SubBlockSize()) * 100.0 / rate) : 0.0f;
    std::fill_n(delayTime_ + bufferOffset, sampleFrames, milliseconds);
    sleepCount -= sampleFrames;
    if (sleepCount <= 0) SetProcessFunction(&ug_base::ProcessIdle);
}

void ug_feedback_delay_out::MarkUpstream()
{
    ug_base::MarkUpstream();
    if (partner_) partner_->MarkUpstream();
}

void ug_feedback_delay_out::PropagateVoiceUpstream(int32_t voiceId)
{
    ug_base::PropagateVoiceUpstream(voiceId);
    if (partner_) partner_->PropagateVoiceUpstream(voiceId);
}

void ug_feedback_delay_out::CloneConnections(ug_base* prototype, CUGLookupList& clones)
{
    ug_base::CloneConnections(prototype, clones);
    auto* proto = dynamic_cast<ug_feedback_delay_out*>(prototype);
    if (proto && proto->partner_)
    {
        auto* in = dynamic_cast<ug_feedback_delay*>(clones.FindClone(proto->partner_));
        if (in && in != proto->partner_)
            ug_feedback_delay::Pair(in, this);
        else
            partner_ = in; // a shared partner stays with the prototype
    }
}
