/*
 * Feeds audio and MIDI spans of the engine to a hosted VST 2 plug-in and brings its audio and MIDI
 * back. Open collects the channel buffers, sizes the storage, resumes the plug-in, picks one of
 * the processing routines and builds the controller map. On each span RunBlock first turns mapped
 * controllers into private events, then moves the remaining MIDI to a ring, and then lets the base
 * class run the span. The processing routines draw the due MIDI from the ring and meet in
 * CallPlugin, whose output time also dates the MIDI the plug-in sends back. Plug positions follow
 * from the order in ListInterface, which Open and CountAudioPlugs rely on.
 */
#include "vsthost/ug_vst_plugin.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"
#include "engine/TimedMidiOutput.h"
#include "patch/MidiControllers.h"
#include "vsthost/Ctl_VST_Plugin.h"
#include "vsthost/VST_Wrapper.h"
#include "vsthost/parameter_vst.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace
{
ks::ModuleRegistration vstPluginRegistration("VST Plugin", 440, 32829, &ks::documentFactory<Ctl_VST_Plugin>,
                                             &ks::dspFactory<ug_vst_plugin>, 0x188);

constexpr int kBlock = ug_vst_plugin::kAlignedBlock;
// Floats per channel in the staging buffers. On the output side the lower 32 hold samples not yet
// delivered and the upper 32 receive the plug-in's next block, so leftovers survive a call.
constexpr int kStaging = 2 * kBlock;
// Plugs before the audio plugs ("MIDI In", "Channel", "MIDI Out") and after them (the options).
constexpr int kLeadingPlugs = 3;
// Must match the number of option pins at the end of ListInterface: the audio plugs are found by
// leaving out this many at the end.
constexpr int kOptionPlugs = 4;

constexpr uint8_t kControlChange = 0xB0;
constexpr int kNrpnLsb = 98, kNrpnMsb = 99, kRpnLsb = 100, kRpnMsb = 101, kDataEntry = 6;
constexpr int kNoControllingNumber = -1;

// Reads without a length check, so the event must hold at least one byte; MoveMidiToPlugin tests
// the size first.
uint8_t firstByte(const KestruneEvent& e)
{
    return *static_cast<const uint8_t*>(e.Data());
}

// Keeps the low 32 bits of the time, so 4294967301 enters the ring as 5.
uint32_t ringTime(ks::SampleTime t)
{
    return uint32_t(uint64_t(t));
}
} // namespace

// Leaves shapedInputs_ and shapedOutputs_ at -1, which ListInterface and Create take as the mark
// of the catalogue's form.
ug_vst_plugin::ug_vst_plugin() : midiToPlugin_(kRingBytes), events_(ks::VstEventList::kDefaultEvents) {}

// Negative counts become 0, so a module shaped here cannot be mistaken for the catalogue's form,
// whose mark is -1.
ug_vst_plugin::ug_vst_plugin(int32_t inputs, int32_t outputs)
    : shapedInputs_(std::max(0, inputs)), shapedOutputs_(std::max(0, outputs)), midiToPlugin_(kRingBytes),
      events_(ks::VstEventList::kDefaultEvents)
{
}

ug_vst_plugin::~ug_vst_plugin() = default;

// Counts from the real plug list, not from the shaped counts. With 2 inputs and 1 output there are
// 3 + 3 + 4 = 10 plugs, and the loop visits indices 3 to 5.
void ug_vst_plugin::CountAudioPlugs(int32_t& inputs, int32_t& outputs) const
{
    inputs = outputs = 0;
    for (int i = kLeadingPlugs; i < GetPlugCount() - kOptionPlugs; ++i)
    {
        const UPlug* p = plugs[size_t(i)];
        if (p->datatype != DT_FSAMPLE) continue;
        (p->direction == DR_IN ? inputs : outputs) += 1;
    }
}

ug_base* ug_vst_plugin::Create()
{
    // Without plugs only the shaped counts are known. Once plugs exist they decide, because a
    // module made in the catalogue's form still carries -1 after the document has given it one
    // plug per channel.
    if (plugs.empty())
        return shapedInputs_ < 0 ? new ug_vst_plugin : new ug_vst_plugin(shapedInputs_, shapedOutputs_);
    int32_t inputs = 0, outputs = 0;
    CountAudioPlugs(inputs, outputs);
    return new ug_vst_plugin(inputs, outputs);
}

// The order here is a contract: three leading pins, the audio pins, four options. Adding or moving
// a pin means changing kLeadingPlugs, kOptionPlugs and the two option positions computed in Open.
void ug_vst_plugin::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(&midiIn_, typeid(midi_input), u"MIDI In", DR_IN, DT_MIDI, CString(),
                                       CString(), 0, u"MIDI Input Plug"));
    list.push_back(new InterfaceObject(&channel_, typeid(int16_t), u"Channel", DR_IN, DT_ENUM, u"-1",
                                       u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
                                       PinFlags::InputMark | PinFlags::IgnorePatchChange, u"MIDI Channel"));
    list.push_back(new InterfaceObject(&midiOut_, typeid(midi_output), u"MIDI Out", DR_OUT, DT_MIDI,
                                       CString(), CString(), 0, u"MIDI Output Plug"));
    if (shapedInputs_ < 0)
    {
        // One description each; the document repeats the plug per channel.
        list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal in", DR_IN, DT_FSAMPLE, u"0",
                                           CString(), PinFlags::InputMark | PinFlags::NoDspPin));
        list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal Out", DR_OUT, DT_FSAMPLE,
                                           CString(), CString(), PinFlags::NoDspPin));
    }
    else
    {
        // Here each entry stands for one real channel, hence no NoDspPin flag. The variable
        // pointer is null because Open asks the plugs themselves for their sample buffers.
        for (int32_t i = 0; i < shapedInputs_; ++i)
            list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal in", DR_IN, DT_FSAMPLE, u"0",
                                               CString(), PinFlags::InputMark));
        for (int32_t i = 0; i < shapedOutputs_; ++i)
            list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal Out", DR_OUT, DT_FSAMPLE,
                                               CString(), CString(), 0));
    }
    list.push_back(new InterfaceObject(
        &processReplacingFix_, typeid(bool), u"ProcessReplacing Fix", DR_IN, DT_BOOL, u"0", CString(),
        PinFlags::Minimised,
        u"Some Plugins malfunction in 'ProcessReplacing' mode. This works around the 'bug'"));
    list.push_back(new InterfaceObject(&dataAlignmentFix_, typeid(bool), u"Data Alignment Fix", DR_IN,
                                       DT_BOOL, u"0", CString(), PinFlags::Minimised,
                                       u"Some Plugins expect audio aligned in memory. This fixes the problem "
                                       u"(with some performance overhead)"));
    list.push_back(new InterfaceObject(&midiAutomation_, typeid(bool), u"MIDI Automation", DR_IN, DT_BOOL,
                                       u"0", CString(), PinFlags::Minimised,
                                       u"Enables Automation of incoming MIDI to plugin's paramters"));
    list.push_back(new InterfaceObject(&controlsOnPanel_, typeid(bool), u"Controls On Panel", DR_IN, DT_BOOL,
                                       u"0", CString(), PinFlags::Minimised));
}

// ---- Open and close -------------------------------------------------------------------------------

int ug_vst_plugin::Open()
{
    ug_base::Open();
    inputBuffers_.clear();
    outputBuffers_.clear();
    const int subBlock = std::max(1, SubBlockSize());
    // Filled before the loop below, which hands out its address to unconnected inputs; resizing it
    // later would leave those entries of inputBuffers_ dangling.
    silence_.assign(size_t(subBlock), 0.0f);
    for (int i = kLeadingPlugs; i < GetPlugCount() - kOptionPlugs; ++i)
    {
        UPlug* p = plugs[size_t(i)];
        if (p->datatype != DT_FSAMPLE) continue;
        float* samples = p->GetSamplePtr();
        if (p->bufferMember) *p->bufferMember = samples;
        if (p->direction == DR_IN)
            inputBuffers_.push_back(samples ? samples : silence_.data());
        else
            outputBuffers_.push_back(samples);
    }
    // The pointer tables and staging buffers must have their size before StartPlugin, since
    // ChooseProcessRoutine may fill the tables with addresses inside the staging buffers.
    inputPointers_.assign(inputBuffers_.size(), nullptr);
    outputPointers_.assign(outputBuffers_.size(), nullptr);
    inputStaging_.assign(inputBuffers_.size() * kStaging, 0.0f);
    outputStaging_.assign(outputBuffers_.size() * kStaging, 0.0f);
    // The two options that change the routine are the first two of the last four plugs. With 10
    // plugs they sit at 6 and 7.
    processReplacingPlug_ = GetPlugCount() - 4;
    dataAlignmentPlug_ = GetPlugCount() - 3;
    // Position 32 is the end of the lower staging half and means that no plug-in output is waiting
    // to be delivered.
    outputReadPosition_ = kBlock;
    // A parameter drives at most four controllers' lists.
    mapEntries_.assign(size_t(4 * std::max(0, panel_ ? panel_->GetParameterCount() : 0)), nullptr);
    StartPlugin();
    // Needs the room made in mapEntries_ above: with too little of it the map is left empty.
    BuildControllerMap();
    return 0;
}

void ug_vst_plugin::StartPlugin()
{
    if (wrapper_ && wrapper_->IsLoaded())
    {
        const float rate = master ? master->SampleRate() : 44100.0f;
        const int32_t block = SubBlockSize();
        // Sample rate and block size go to the plug-in before Resume and once more after it, so
        // what it resets while resuming is set again.
        wrapper_->SetSampleRate(rate);
        wrapper_->SetBlockSize(block);
        wrapper_->Resume();
        wrapper_->SetSampleRate(rate);
        wrapper_->SetBlockSize(block);
        // Done only with a loaded plug-in; a module that outputs silence does not mark its outputs
        // as running.
        for (size_t i = 0; i < plugs.size(); ++i)
            if (plugs[i]->direction == DR_OUT && plugs[i]->datatype == DT_FSAMPLE)
                plugs[i]->SetState(sampleClock, ST_RUN);
        // A plug-in may sound at any time (tails, free-running synthesizers).
        flags |= UGF_NEVER_SLEEPS;
    }
    // Also reached without a plug-in, so that a voice clone gets the silent routine.
    ChooseProcessRoutine();
}

int ug_vst_plugin::Close()
{
    // Undoes the Resume of StartPlugin, before the base class closes the module.
    if (wrapper_ && wrapper_->IsLoaded()) wrapper_->Suspend();
    return ug_base::Close();
}

void ug_vst_plugin::ChooseProcessRoutine()
{
    if (!wrapper_ || !wrapper_->IsLoaded())
    {
        SetProcessFunction(&ug_vst_plugin::ProcessSilence);
        return;
    }
    // The accumulating call is used when the option asks for it and also when the plug-in has no
    // replacing call.
    const bool replaces = wrapper_->CanReplacing() && !processReplacingFix_;
    // The direct routines write the pointer tables anew on each call, so nothing has to be
    // prepared for them here.
    if (!dataAlignmentFix_)
    {
        if (replaces)
            SetProcessFunction(&ug_vst_plugin::ProcessDirect<false>);
        else
            SetProcessFunction(&ug_vst_plugin::ProcessDirect<true>);
        return;
    }
    // The re-blocked routines use the tables as they find them. They are set on each switch
    // because ProcessDirect leaves addresses of the engine's buffers in them.
    for (size_t i = 0; i < inputPointers_.size(); ++i)
        inputPointers_[i] = inputStaging_.data() + i * kStaging;
    for (size_t i = 0; i < outputPointers_.size(); ++i)
    {
        // The plug-in writes into the upper half: channel 0 at float 32, channel 1 at 64 + 32 =
        // 96. The lower half keeps the samples of the previous block still to be delivered.
        outputPointers_[i] = outputStaging_.data() + i * kStaging + kBlock;
        std::fill_n(outputPointers_[i], kBlock, 0.0f);
    }
    if (replaces)
        SetProcessFunction(&ug_vst_plugin::ProcessReblocked<false>);
    else
        SetProcessFunction(&ug_vst_plugin::ProcessReblocked<true>);
}

void ug_vst_plugin::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    // While the module is not open the change is ignored, as the buffers may not exist yet;
    // StartPlugin reads both options when it opens.
    if (input && (input->index == processReplacingPlug_ || input->index == dataAlignmentPlug_) &&
        (flags & UGF_OPEN))
        ChooseProcessRoutine();
}

// ---- MIDI towards the plug-in ---------------------------------------------------------------------

void ug_vst_plugin::RunBlock(int bufferOffset, int sampleFrames)
{
    if (wrapper_)
    {
        // Re-blocked, the plug-in hears the audio of a span up to 32 samples later: its MIDI is
        // delayed as much. Every message of the span is taken, the last 32 samples' included.
        const ks::SampleTime shift = dataAlignmentFix_ ? kBlock : 0;
        const ks::SampleTime end = sampleClock + sampleFrames;
        // Has to come before MoveMidiToPlugin, which takes all MIDI events of the span off the
        // list and would leave no controllers to convert.
        if (midiAutomation_) ConvertControllers(end, shift);
        MoveMidiToPlugin(end, shift);
    }
    ug_base::RunBlock(bufferOffset, sampleFrames);
}

void ug_vst_plugin::ConvertControllers(ks::SampleTime end, ks::SampleTime shift)
{
    KestruneEvent* e = eventsTail_;
    while (e)
    {
        KestruneEvent* earlier = e->prev;
        // Three bytes are needed because bytes[2] is read below; longer data than a short message
        // is left for MoveMidiToPlugin.
        if (e->eventType == UET_EVENT_MIDI && e->timeStamp < end && e->parm2 >= 3 && e->parm2 <= 4)
        {
            const auto* bytes = static_cast<const uint8_t*>(e->Data());
            const uint8_t status = bytes[0];
            const int controller = bytes[1] & 0x7F;
            // A controller is taken only if its map list is not empty. The plug-in then no longer
            // receives it as MIDI, while controllers that drive nothing stay on the list and reach
            // it unchanged.
            if ((status & 0xF0) == kControlChange && ks::passesMidiChannel(channel_, status) &&
                mapStart_[size_t(controller) + 1] > mapStart_[size_t(controller)])
            {
                // Time and value are copied out before the event is deleted, because bytes points
                // into its data.
                const ks::SampleTime time = e->timeStamp + shift;
                const int32_t value = bytes[2] & 0x7F;
                UnlinkEvent(e);
                ks::deleteEvent(e);
                // Inserted after every event of its time: never met again by this backward walk.
                AddEvent(MakeEvent(time, kControllerEvent, controller, value), true);
            }
        }
        e = earlier;
    }
}

void ug_vst_plugin::MoveMidiToPlugin(ks::SampleTime end, ks::SampleTime shift)
{
    KestruneEvent* e = eventsHead_;
    // Stopping at the first event at or after the end relies on the event list being in time
    // order.
    while (e && e->timeStamp < end)
    {
        // Read first, since the event may be deleted before the loop moves on.
        KestruneEvent* next = e->next;
        if (e->eventType == UET_EVENT_MIDI)
        {
            UnlinkEvent(e);
            const int32_t size = e->parm2;
            if (size > 0)
            {
                const uint8_t status = firstByte(*e);
                // The channel filter applies to short messages only: data over 4 bytes or starting
                // with 0xF0 passes on any channel setting. The write comes last in the condition,
                // so a filtered message is not counted as dropped, but one the ring refuses is.
                if ((size > 4 || status == 0xF0 || ks::passesMidiChannel(channel_, status)) &&
                    !midiToPlugin_.Write(int32_t(ringTime(e->timeStamp + shift)),
                                         static_cast<const uint8_t*>(e->Data()), size))
                    droppedMidi_.fetch_add(1, std::memory_order_relaxed);
            }
            ks::deleteEvent(e);
        }
        e = next;
    }
}

void ug_vst_plugin::BuildVstEvents(ks::SampleTime start, int32_t frames)
{
    // Without this the events of the previous plug-in call would be sent again.
    events_.Clear();
    // A message split at the ring's end arrives in two pieces: the list joins them.
    ks::takeDueRecords(midiToPlugin_, start, frames,
                       [this](int32_t delta, const TimedMidiBuffer::Record& r)
                       { events_.AddMessage(delta, r.data1, r.size1, r.data2, r.size2); });
}

// ---- MIDI automation ------------------------------------------------------------------------------

void ug_vst_plugin::BuildControllerMap()
{
    // Counted first, then filled into the room made when the module opened: a GUI notification
    // rebuilds the map on the audio thread.
    std::array<int32_t, 129> counts{};
    const int32_t parameters = panel_ ? panel_->GetParameterCount() : 0;
    // Calls use once for each controller a parameter listens to. Both passes below go through it,
    // so the counts and the filled entries cannot disagree.
    auto forEachList = [](ks::AutomationCode code, auto&& use)
    {
        const int32_t number = ks::automationNumber(code);
        switch (ks::AutomationKind(ks::automationKind(code)))
        {
        case ks::AutomationKind::CC:
            // Controllers outside 0-127 drive nothing.
            if (number > 127) return;
            use(number);
            // Controllers 0 to 31 have a partner 32 higher for the low 7 bits: an assignment to 7
            // is listed under 7 and 39, one to 40 only under 40.
            if (number < 32) use(number + 32);
            return;
        case ks::AutomationKind::RPN:
            // The selecting controllers are listed although ApplyController handles them before it
            // looks at the map. Being listed is what makes ConvertControllers turn them into
            // private events; otherwise the selected number would stay unknown here.
            for (int c : {kRpnMsb, kRpnLsb, kDataEntry, kDataEntry + 32})
                use(c);
            return;
        case ks::AutomationKind::NRPN:
            for (int c : {kNrpnMsb, kNrpnLsb, kDataEntry, kDataEntry + 32})
                use(c);
            return;
        default:
            return;
        }
    };
    for (int32_t i = parameters - 1; i >= 0; --i)
        if (parameter_vst* p = panel_->GetParameterAt(i))
            forEachList(p->GetAutomationCode(), [&](int c) { ++counts[size_t(c)]; });
    // Running totals turn the counts into list starts. With one parameter on CC 7 and one on an
    // RPN, controllers 6, 7, 38, 39, 100 and 101 count 1 each; list 6 is [0, 1), list 7 is [1, 2),
    // and the total is 6.
    int32_t total = 0;
    for (size_t c = 0; c < 128; ++c)
    {
        mapStart_[c] = total;
        total += counts[c];
    }
    mapStart_[128] = total;
    if (size_t(total) > mapEntries_.size())
    {
        // More parameters than when the module opened: no automation rather than an allocation.
        mapStart_.fill(0);
        return;
    }
    // A copy serves as the moving write position of each list, so that mapStart_ keeps the starts.
    // The parameters must be walked as in the counting pass.
    std::array<int32_t, 129> fill = mapStart_;
    for (int32_t i = parameters - 1; i >= 0; --i)
        if (parameter_vst* p = panel_->GetParameterAt(i))
            forEachList(p->GetAutomationCode(), [&](int c) { mapEntries_[size_t(fill[size_t(c)]++)] = p; });
}

void ug_vst_plugin::HandleEvent(KestruneEvent* e)
{
    // These events come from ConvertControllers, with the controller in parm1 and its value in
    // parm2.
    if (e->eventType == kControllerEvent)
        ApplyController(e->parm1, e->parm2);
    else
        ug_base::HandleEvent(e);
}

void ug_vst_plugin::ApplyController(int32_t controller, int32_t value)
{
    switch (controller)
    {
    // Selecting an NRPN cancels the selected RPN and the reverse, so data entry drives parameters
    // of one kind at a time. Controller 101 with 2 and controller 100 with 44 select RPN 2 x 128 +
    // 44 = 300.
    case kNrpnLsb:
        Set14BitLsb(nrpnNumber_, value);
        rpnNumber_ = -1;
        return;
    case kNrpnMsb:
        Set14BitMsb(nrpnNumber_, value);
        rpnNumber_ = -1;
        return;
    case kRpnLsb:
        Set14BitLsb(rpnNumber_, value);
        nrpnNumber_ = -1;
        return;
    case kRpnMsb:
        Set14BitMsb(rpnNumber_, value);
        nrpnNumber_ = -1;
        return;
    default:
        break;
    }
    // Keeps both lookups inside the 129 starts: controller 127 reads entries 127 and 128.
    if (controller < 0 || controller > 127) return;
    for (int32_t i = mapStart_[size_t(controller)]; i < mapStart_[size_t(controller) + 1]; ++i)
    {
        parameter_vst* p = mapEntries_[size_t(i)];
        // Read afresh, because the GUI may have changed the assignment before the map is rebuilt.
        // If a parameter has moved from CC 7 to CC 10, list 7 may still name it, but neither
        // comparison below matches and it is skipped.
        const ks::AutomationCode code = p->GetAutomationCode();
        const int32_t number = ks::automationNumber(code);
        int controlling = kNoControllingNumber;
        switch (ks::AutomationKind(ks::automationKind(code)))
        {
        case ks::AutomationKind::CC:
            controlling = number;
            break;
        case ks::AutomationKind::RPN:
            // Data entry reaches the parameter only while its own number is selected; otherwise no
            // controller counts as its own and the loop goes on.
            if (rpnNumber_ == int16_t(number)) controlling = kDataEntry;
            break;
        case ks::AutomationKind::NRPN:
            if (nrpnNumber_ == int16_t(number)) controlling = kDataEntry;
            break;
        default:
            break;
        }
        if (controlling == kNoControllingNumber) continue;
        // The controller itself sets the high 7 bits, its partner the low 7. High 64 with low 0
        // gives 8192, which the plug-in gets as 8192 / 16256, about 0.504. From 32 upwards there
        // is no partner, so a parameter on CC 40 ignores CC 72.
        if (controller == controlling)
            Set14BitMsb(p->ControllerValue(), value);
        else if (controlling < 32 && controller == controlling + 32)
            Set14BitLsb(p->ControllerValue(), value);
        else
            continue;
        p->ApplyControllerValue();
        // The audio thread only asks for a refresh; the changed mark set just before tells the GUI
        // side which parameter to publish.
        RequestGuiRefresh();
    }
}

void ug_vst_plugin::OnUiNotify(int32_t code, int32_t value)
{
    // Rebuilding here, on the thread that also reads the map in ConvertControllers and
    // ApplyController, spares the map a lock.
    if (code == kNotifyControllerMap)
        BuildControllerMap();
    else
        ug_base::OnUiNotify(code, value);
}

// ---- Processing -----------------------------------------------------------------------------------

template <bool Accumulate>
void ug_vst_plugin::CallPlugin(float** inputs, float** outputs, int32_t frames, ks::SampleTime firstOutput)
{
    // Set before the plug-in is entered, since it may send MIDI during the call and SendPluginMidi
    // dates that from this time.
    callOutputTime_ = firstOutput;
    wrapper_->BeginProcessing();
    if (panel_) panel_->OnProcessingCall();
    // VST 2 expects the events of a block before its audio call; their deltas count from the first
    // frame of that block.
    if (events_.Count() > 0) wrapper_->ProcessEvents(events_.Block());
    if constexpr (Accumulate)
    {
        // The accumulating call adds to what the buffers hold, so old samples would be mixed into
        // the output.
        for (size_t i = 0; i < outputBuffers_.size(); ++i)
            std::fill_n(outputs[i], frames, 0.0f);
        wrapper_->Process(inputs, outputs, frames);
    }
    else
    {
        wrapper_->ProcessReplacing(inputs, outputs, frames);
    }
    wrapper_->EndProcessing();
}

template <bool Accumulate> void ug_vst_plugin::ProcessDirect(int bufferOffset, int sampleFrames)
{
    if (sampleFrames <= 0) return;
    BuildVstEvents(sampleClock, sampleFrames);
    // An input without a source points to silence_ and is offset like the others, which is why
    // that buffer covers a whole sub-block.
    for (size_t i = 0; i < inputBuffers_.size(); ++i)
        inputPointers_[i] = inputBuffers_[i] + bufferOffset;
    for (size_t i = 0; i < outputBuffers_.size(); ++i)
        outputPointers_[i] = outputBuffers_[i] + bufferOffset;
    CallPlugin<Accumulate>(inputPointers_.data(), outputPointers_.data(), sampleFrames, sampleClock);
}

template <bool Accumulate> void ug_vst_plugin::ProcessReblocked(int bufferOffset, int sampleFrames)
{
    const size_t inputs = inputBuffers_.size();
    const size_t outputs = outputBuffers_.size();
    ks::SampleTime staged = sampleClock - stagedInput_; // time of the first staged input sample
    int consumed = 0;
    int produced = 0;
    // Each pass tops up the staged input to at most 32 samples, calls the plug-in if the block is
    // full, and delivers what is ready. With spans of 20 the first only stages 20 and gives
    // silence; the second adds 12, makes the call, delivers 20 of its 32 samples, keeps 12 and
    // stages the last 8.
    while (consumed < sampleFrames)
    {
        const int c = std::min(kBlock - stagedInput_, sampleFrames - consumed);
        for (size_t i = 0; i < inputs; ++i)
            std::memcpy(inputStaging_.data() + i * kStaging + stagedInput_,
                        inputBuffers_[i] + bufferOffset + consumed, size_t(c) * sizeof(float));
        stagedInput_ += c;
        consumed += c;
        // Without a call in this pass only the leftovers below 32 can be read; after a call the
        // new block extends the readable part to 64.
        int limit = kBlock;
        if (stagedInput_ == kBlock)
        {
            BuildVstEvents(staged, kBlock);
            // The call's output follows the samples still unread.
            const ks::SampleTime firstOutput = sampleClock + produced + (kBlock - outputReadPosition_);
            // In the example of spans of 20, the first call falls in the span at 20 with nothing
            // delivered or unread, so its first output sample has time 20.
            CallPlugin<Accumulate>(inputPointers_.data(), outputPointers_.data(), kBlock, firstOutput);
            stagedInput_ -= kBlock;
            staged += kBlock;
            limit = kStaging;
        }
        // h samples go out now and r stay for later. Reading from 32 with a limit of 64 and 20
        // samples wanted gives h = 20 and r = 12.
        const int h = std::min(sampleFrames - produced, limit - outputReadPosition_);
        const int r = limit - outputReadPosition_ - h;
        for (size_t i = 0; i < outputs; ++i)
        {
            float* staging = outputStaging_.data() + i * kStaging;
            std::memcpy(outputBuffers_[i] + bufferOffset + produced, staging + outputReadPosition_,
                        size_t(h) * sizeof(float));
            // The r leftovers move to the end of the lower half, here from 52-63 to 20-31, so the
            // next block can follow them at 32 without a gap. Source and target may overlap, hence
            // memmove.
            std::memmove(staging + kBlock - r, staging + outputReadPosition_ + h, size_t(r) * sizeof(float));
        }
        // Keeps the rule that unread samples lie between this position and 32 from one call to the
        // next.
        outputReadPosition_ = kBlock - r;
        produced += h;
    }
    // Until the first plug-in block is complete there is nothing to give: silence, not stale samples.
    if (produced < sampleFrames)
        for (size_t i = 0; i < outputs; ++i)
            std::fill_n(outputBuffers_[i] + bufferOffset + produced, sampleFrames - produced, 0.0f);
}

void ug_vst_plugin::ProcessSilence(int bufferOffset, int sampleFrames)
{
    // An output entry may be null, as Open stores whatever buffer address the plug reports.
    for (float* out : outputBuffers_)
        if (out && sampleFrames > 0) std::fill_n(out + bufferOffset, sampleFrames, 0.0f);
}

// ---- MIDI from the plug-in ------------------------------------------------------------------------

void ug_vst_plugin::SendPluginMidi(VstEvents* events)
{
    if (!events || events->numEvents <= 0) return;
    // Outside a processing call callOutputTime_ belongs to an earlier call, and another thread may
    // not write to the MIDI output; the whole batch is therefore counted and left out.
    if (!wrapper_ || !wrapper_->IsProcessingThread())
    {
        droppedMidi_.fetch_add(uint32_t(events->numEvents), std::memory_order_relaxed);
        return;
    }
    // The pointer array is read through its address: senders allocate it past the declared two.
    VstEvent* const* list = reinterpret_cast<VstEvent* const*>(reinterpret_cast<const std::byte*>(events) +
                                                               offsetof(VstEvents, events));
    for (int32_t i = 0; i < events->numEvents; ++i)
    {
        const VstEvent* e = list[i];
        if (!e) continue;
        // A negative delta is treated as 0, so no message is dated before the first output sample
        // of the call.
        const ks::SampleTime time = callOutputTime_ + std::max(0, e->deltaFrames);
        if (e->type == kVstMidiType)
        {
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(e);
            ks::sendMidi(midiOut_, time, uint8_t(midi->midiData[0]), uint8_t(midi->midiData[1]),
                         uint8_t(midi->midiData[2]));
        }
        else if (e->type == kVstSysExType)
        {
            const auto* sysex = reinterpret_cast<const VstMidiSysexEvent*>(e);
            // A dump without data or with a length of 0 or less is skipped and not counted as
            // dropped.
            if (sysex->sysexDump && sysex->dumpBytes > 0)
                ks::sendMidiBytes(midiOut_, time, reinterpret_cast<const uint8_t*>(sysex->sysexDump),
                                  sysex->dumpBytes);
        }
    }
}

uint32_t ug_vst_plugin::DroppedMidi() const
{
    // Adds two separate counts: messages refused by the ring or sent outside a processing call,
    // and those the event list could not take.
    return droppedMidi_.load(std::memory_order_relaxed) + events_.Dropped();
}
