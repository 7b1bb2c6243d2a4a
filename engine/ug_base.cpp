/*
 * Carries a module through audio time and wires it to others. A value leaving an output goes
 * through SendPinValue and SendToConnections into the event queue of each connected module; there
 * RunBlock cuts the audio piece at the event's time, stores the value in the pin and then tells
 * the module through HandleEvent. Before that, pins are made from the module's own list or from
 * the document, connected, given their defaults, and opened. For polyphony the graph is marked
 * downstream and then upstream, and modules are cloned together with their connections. A module
 * may be out of the run list for two separate reasons, UGF_SUSPENDED and takenOut, and the waking
 * code has to respect both.
 */
#include "engine/ug_base.h"

#include "engine/DspModuleFactory.h"
#include "engine/KsAudioMaster.h"
#include "engine/MessageIds.h"
#include "engine/ug_container.h"
#include "document/CUG.h"
#include "document/IPlug.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/PrefetchLines.h"

#include "engine/LookupTable.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <typeinfo>

#include <cxxabi.h>

// A new module counts as its own prototype until AddClone makes it someone's clone, and it can be
// run at once because the process function starts as ProcessNothing.
ug_base::ug_base() : processFunction(&ug_base::ProcessNothing), prototype(this)
{
    isModule = true;
}

ug_base::~ug_base()
{
    // The master lets go of the module before the pins are deleted, so neither its run list nor
    // its register refers to a half-destroyed module.
    if (master)
    {
        master->RemoveFromRunList(this);
        master->UnregisterUg(this);
    }
    for (UPlug* p : plugs)
        delete p;
    plugs.clear();
}

int ug_base::SubBlockSize() const
{
    return master ? master->SubBlockSize() : 0;
}

// A module that took itself out of the run list comes back before the message is handled, so that
// whatever the message sets off gets processed. A suspended module stays out; ending that state is
// the job of Wake.
void ug_base::OnQueueMessage(int32_t msgId, my_input_stream* stream)
{
    if (takenOut && (flags & UGF_SUSPENDED) == 0)
        Resume();
    OnMessage(msgId, stream);
}

// Handles only the noti message. The fields are read strictly in the order they were written, so
// the two unused integers must still be read to reach the clone number behind them.
void ug_base::OnMessage(int32_t msgId, my_input_stream* stream)
{
    if (msgId != ks::msgid::noti || !master)
        return;
    stream->ReadInt32(); // milliseconds at posting
    stream->ReadInt32();
    const int32_t clone = stream->ReadInt32(); // 0: this module, n: its n-th voice clone
    const int32_t code = stream->ReadInt32();
    const int32_t value = stream->ReadInt32();
    // Clone 2 means following nextClone twice from this module. If the chain is shorter, target
    // ends up null and the message is dropped. A negative number skips the loop and is turned away
    // by the test below.
    ug_base* target = this;
    for (int32_t i = 0; i < clone && target; ++i)
        target = target->nextClone;
    // A clone the graph no longer has is not guessed at.
    if (target && clone >= 0)
        master->DeliverNotify(target, code, value);
}

void ug_base::RunBlock(int bufferOffset, int sampleFrames)
{
    // Most pieces have no event due: the process function takes the whole piece, with nothing
    // else to keep across the call.
    if (!eventsHead_) [[likely]]
    {
        // The end is worked out first and stored last, so during the process function sampleClock
        // still reads as the start time of the piece.
        const ks::SampleTime end = sampleClock + sampleFrames;
        (this->*processFunction)(bufferOffset, sampleFrames);
        sampleClock = end;
        return;
    }
    RunBlockWithEvents(bufferOffset, sampleFrames);
}

// Splits a piece at its events. With sampleClock 1000, 64 frames and one event at 1020, the
// process function first runs 20 frames, the event is handled with sampleClock at 1020, and the
// remaining 44 frames run from offset 20. An event at 1064 waits for the next piece; one dated
// before sampleClock is handled straight away without running any frames.
void ug_base::RunBlockWithEvents(int bufferOffset, int sampleFrames)
{
    const ks::SampleTime end = sampleClock + sampleFrames;
    int offset = bufferOffset;
    int remain = sampleFrames;

    bool lookedAhead = false;
    while (eventsHead_)
    {
        const ks::SampleTime t = eventsHead_->timeStamp;
        if (t > sampleClock)
        {
            if (t >= end)
                break; // events at or after the block end wait for the next call
            const int run = int(t - sampleClock);
            (this->*processFunction)(offset, run);
            sampleClock += run;
            offset += run;
            remain -= run;
        }
        if (!lookedAhead && master)
        {
            // An event is due in the piece: the walk looks further ahead (once per piece).
            lookedAhead = true;
            master->PrefetchAheadOfWalk(this);
        }

        // Every pin value of this time stamp is stored before any event of it is handled.
        uint64_t steps = 0;
        // Storing all values first means a handler that looks at several pins sees them as they
        // are at this time, not a mix of old and new. The applied mark keeps the dispatch loop
        // below from storing the same value again.
        for (KestruneEvent* e = eventsHead_; e && e->timeStamp <= sampleClock; e = e->next, ++steps)
        {
            if (e->eventType == UET_EVENT_SETPIN && !e->applied)
                ApplyPinEvent(e);
        }
        if (master) master->CountEventSteps(steps);

        // The head is read afresh on each round, because a handler may queue more events for this
        // same time. The event is unlinked before it is handled, so the handler can change the
        // queue freely, and it is deleted only afterwards.
        while (eventsHead_ && eventsHead_->timeStamp <= sampleClock)
        {
            KestruneEvent* e = UnlinkFirstEvent();
            // A value added for this time by a handler still gets stored before it is dispatched.
            if (e->eventType == UET_EVENT_SETPIN && !e->applied)
                ApplyPinEvent(e);
            HandleEvent(e);
            ks::deleteEvent(e);
        }
    }

    // A call with zero frames still reaches the process function once, after any events already
    // due have been handled.
    if (remain > 0 || sampleFrames == 0)
        (this->*processFunction)(offset, remain);
    sampleClock = end;
}

// Value events address a pin by its index in parm1 and end in OnPlugStateChange. By then
// RunBlockWithEvents has already stored a SETPIN value, so the handler can read the new value from
// the pin.
void ug_base::HandleEvent(KestruneEvent* e)
{
    if (ks::isValueEvent(e->eventType)) [[likely]]
    {
        if (e->parm1 < 0 || e->parm1 >= int(plugs.size()))
        {
            assert(!"value event for a pin the module does not have");
            return; // dropped: nothing may throw on the audio thread
        }
        UPlug* p = plugs[size_t(e->parm1)];
        const state_type s = e->eventType == UET_EVENT_STREAMING_START ? ST_RUN : ST_STATIC;
        p->state = s;
        OnPlugStateChange(e->timeStamp, p, s);
        // ST_STATIC marks a single change and lasts only for the call above. The state is read
        // back from the pin instead of from s, so a different state set by the handler is kept.
        if (p->state == ST_STATIC)
            p->state = ST_STOP;
        return;
    }
    switch (e->eventType)
    {
    case UET_UI_NOTIFY:
        OnUiNotify(e->parm1, e->parm2);
        break;

    case ks::kEventDelayedCall:
        if (e->function)
            (this->*(e->function))();
        break;

    case UET_SUSPEND:
        // From the voice monitor: the released voice has fallen silent.
        if (auto* v = static_cast<Voice*>(e->pointer))
            v->Suspend(e->timeStamp);
        break;

    case UET_DEACTIVATE_VOICE:
        if (auto* v = static_cast<Voice*>(e->pointer))
        {
            // By the time the event comes up the voice may hold a note again (releaseTime is
            // kTimeNever) or be idle already. Without this test a sounding voice would be switched
            // off, or an idle one put back into state 2.
            if (v->releaseTime != ks::kTimeNever && v->state != 0 && container)
            {
                if (ug_base* setter = container->patchParameterSetter)
                {
                    if (auto* s = dynamic_cast<ks::VoiceParameterSetter*>(setter))
                        s->SendVoiceActive(e->timeStamp, v->number, 0.0f);
                }
                v->state = 2;
            }
        }
        break;

    default:
        break;
    }
}

// Code 1 sends on the outputs marked as changed; other codes do nothing here.
void ug_base::OnUiNotify(int32_t code, int32_t value)
{
    if (code == 1)
        TransmitChangedOutputs();
}

// Returns null when the module cannot create another of its kind. The clone has its pins but no
// connections yet; CloneConnections makes those.
ug_base* ug_base::Clone()
{
    ug_base* c = Create();
    if (!c)
        return nullptr;
    AddClone(c);
    return c;
}

// The position in this chain is what OnMessage counts, so a clone must be appended at the end and
// not inserted. Call it on the prototype, since the new clone records this module as its
// prototype.
void ug_base::AddClone(ug_base* c)
{
    // Clones are chained in the order they were made (voice order).
    ug_base* last = this;
    while (last->nextClone)
        last = last->nextClone;
    last->nextClone = c;
    c->prototype = this;
    c->handle = handle;
    c->documentObject = documentObject;
    c->sortOrder = sortOrder;
    c->container = container;
    c->patchOwner = patchOwner;
    c->SetMaster(master);
    // The clone takes over the graph marks, including the polyphonic one, but not the suspended
    // and open states: it has to be opened in its own right.
    c->flags = flags & ~uint32_t(UGF_SUSPENDED | UGF_OPEN);
    c->CopyPlugsFrom(this);
}

// Takes the module out of the run list and marks it suspended, after which queued pin values no
// longer wake it. Modules with UGF_NEVER_SLEEPS ignore the call.
void ug_base::Sleep()
{
    if (flags & UGF_NEVER_SLEEPS)
        return;
    if (master)
        master->RemoveFromRunList(this);
    flags |= UGF_SUSPENDED;
}

void ug_base::Wake()
{
    if ((flags & UGF_SUSPENDED) == 0)
        return;
    flags &= ~uint32_t(UGF_SUSPENDED);
    // Suspension is over, but the module had also taken itself out for lack of work. It only
    // returns if events were queued while it was suspended; otherwise it stays out until the next
    // event or message.
    if (takenOut)
    {
        if (HasEvents())
            Resume();
    }
    else if (master)
    {
        master->InsertIntoRunList(this);
    }
    if (sleepCount > 0)
        ResetSleepCountdown();
}

// The pins should have their buffers by now, because the module's own sample pointers are set from
// them here. The opened event is queued last, dated 0, so whatever handles it finds those pointers
// in place.
int ug_base::Open()
{
    ResetSleepCountdown();
    if (master)
        master->InsertIntoRunList(this);
    for (UPlug* p : plugs)
    {
        if (p->bufferMember)
            *p->bufferMember = p->GetSamplePtr();
    }
    flags |= UGF_OPEN;
    AddEvent(MakeEvent(0, ks::kEventOpened), true);
    return 0;
}

int ug_base::Close()
{
    flags &= ~uint32_t(UGF_OPEN);
    return 0;
}

// Both flags must be on the same input: one that spreads polyphony but was not reached as a
// polyphonic destination does not count.
bool ug_base::HasPolyphonicInput()
{
    for (UPlug* p : plugs)
    {
        if (p->direction == DR_IN && (p->flags & PF_POLY_DESTINATION) && (p->flags & PF_SPREADS_POLYPHONY))
            return true;
    }
    return false;
}

void ug_base::MarkDownstream()
{
    if ((flags & UGF_POLY_DOWNSTREAM) || (flags & UGF_BARRIER))
        return;
    // The flag is set before the connections are followed, so a feedback loop that leads back here
    // stops at the test above. MIDI outputs are not followed.
    flags |= UGF_POLY_DOWNSTREAM;
    for (UPlug* p : plugs)
    {
        if (p->direction != DR_OUT || p->datatype == DT_MIDI)
            continue;
        for (connector* c : p->connectors)
            c->to->MarkDestination();
    }
}

// Must run after the downstream marking, because it only enters modules that already carry that
// mark. The modules with both marks are those lying between a polyphonic source and an input that
// asks for polyphony.
void ug_base::MarkUpstream()
{
    if ((flags & UGF_POLY_DOWNSTREAM) == 0 || (flags & UGF_POLY_UPSTREAM))
        return;
    flags |= UGF_POLY_UPSTREAM;
    for (UPlug* p : plugs)
    {
        if (p->direction != DR_IN)
            continue;
        for (connector* c : p->connectors)
            c->from->MarkSourceOwner();
    }
}

namespace
{
// A module takes the first voice id that reaches it and 0 once a second, different one arrives.
// Returns true when the module's id changed (and so must be passed on).
bool takeVoiceId(ug_base* m, int32_t voiceId)
{
    // For example, a module at -1 reached by voice 3 becomes 3, and reached by voice 5 after that
    // becomes 0, where it stays. An id can thus change only twice, which is what ends the
    // recursion of the two walks below, even in a loop.
    if (m->voiceNumber == voiceId || m->voiceNumber == 0)
        return false;
    m->voiceNumber = m->voiceNumber < 0 ? voiceId : 0;
    return true;
}
} // namespace

void ug_base::PropagateVoiceDownstream(int32_t voiceId)
{
    for (UPlug* p : plugs)
    {
        if (!p->IsOutput())
            continue;
        for (connector* c : p->connectors)
        {
            ug_base* d = c->to->owner;
            if ((d->flags & UGF_BARRIER) || d->container != container)
                continue;
            // Passes on the number the module now has, not the one that arrived: where two voices
            // meet it has become 0, and the modules behind it must become shared as well.
            if (takeVoiceId(d, voiceId))
                d->PropagateVoiceDownstream(d->voiceNumber);
        }
    }
}

void ug_base::PropagateVoiceUpstream(int32_t voiceId)
{
    for (UPlug* p : plugs)
    {
        if (!p->IsInput() || p->datatype == DT_MIDI)
            continue;
        for (connector* c : p->connectors)
        {
            ug_base* s = c->from->owner;
            if ((s->flags & UGF_BARRIER) || s->container != container || (s->flags & UGF_NOTE_SOURCE))
                continue;
            if (takeVoiceId(s, voiceId))
            {
                // A module feeding a single voice becomes polyphonic. If a second voice turns out
                // to use it too, its number falls to 0 and the mark is taken away again, since it
                // now serves both.
                s->SetPolyphonic(s->voiceNumber > 0);
                s->PropagateVoiceUpstream(s->voiceNumber);
            }
        }
    }
}

// Gives storage to pins of all types, not just to the audio ones.
void ug_base::CreateAudioBuffers()
{
    for (UPlug* p : plugs)
        p->CreateStorage();
}

dsp_patch_manager* ug_base::GetPatchManager()
{
    return container ? container->GetPatchManager() : nullptr;
}

bool ug_base::CanSleep()
{
    return !HasEvents();
}

// A process function for a module with nothing to compute: it writes no samples and only tries to
// leave the run list, trying again on the next piece while events are still waiting.
void ug_base::ProcessIdle(int bufferOffset, int sampleFrames)
{
    if (CanSleep())
        SleepIfIdle();
}

namespace
{
void copyValue(UPlug* from, UPlug* to);
} // namespace

// Called on a clone to repeat its prototype's connections inside the new voice. All modules of the
// voice must be cloned and entered in the lookup list first, as an output whose target has no
// clone yet is left unconnected.
void ug_base::CloneConnections(ug_base* proto, CUGLookupList& clones)
{
    const size_t n = std::min(plugs.size(), proto->plugs.size());
    for (size_t i = 0; i < n; ++i)
    {
        UPlug* mine = plugs[i];
        // Walks a copy of the list, because ConnectPlugs can delete the prototype's own connector
        // when it puts a summing module in front of a shared destination.
        for (connector* c : std::vector<connector*>(proto->plugs[i]->connectors))
        {
            if (proto->plugs[i]->IsOutput())
            {
                UPlug* dest = c->to;
                ug_base* target = clones.FindClone(dest->owner);
                if (!target || size_t(dest->index) >= target->plugs.size())
                    continue;
                if (target == dest->owner)
                {
                    // A shared module after the voices: one more source into it.
                    auto* summing = dynamic_cast<ks::SummingModule*>(target);
                    // Pin 0 of a summing module is its output, so only the pins above it can take
                    // one more source.
                    if (summing && dest->index > 0 && dest->datatype != DT_MIDI)
                        summing->AddInput(mine);
                    else
                        target->ConnectPlugs(mine, dest);
                    continue;
                }
                UPlug* to = target->plugs[size_t(dest->index)];
                new connector(mine, to);
                if (mine->datatype == DT_MIDI && mine->storage)
                    static_cast<midi_output*>(mine->storage)->plug = mine;
                else
                    copyValue(mine, to);
            }
            else
            {
                UPlug* src = c->from;
                // Only sources outside the polyphonic part are connected from this side. A
                // connection between two cloned modules is made from the output side above; making
                // it here too would double it.
                if ((src->owner->flags & UGF_POLYPHONIC) == 0)
                {
                    new connector(src, mine);
                    if (src->datatype == DT_MIDI && src->storage)
                        static_cast<midi_output*>(src->storage)->plug = src;
                    else
                        copyValue(src, mine);
                }
            }
        }
    }
}

// Throws on a bad index, so it is no choice for event handling on the audio thread; HandleEvent
// and ApplyPinEvent check the range themselves.
UPlug* ug_base::GetPlug(int index) const
{
    if (index < 0 || index >= int(plugs.size()))
        throw std::invalid_argument("plug index out of range");
    return plugs[size_t(index)];
}

// Searches from the back, so if two pins share an id the later one is found.
UPlug* ug_base::FindPlugById(int32_t pinId) const
{
    for (auto it = plugs.rbegin(); it != plugs.rend(); ++it)
    {
        if ((*it)->pinId == pinId)
            return *it;
    }
    return nullptr;
}

// Names are looked up in a freshly made pin list, and the first match wins. A pin without an id of
// its own is known by its place in the list, the same rule by which its plug was numbered. A
// listed pin that has no DSP plug gives null.
UPlug* ug_base::FindPlugByName(const CString& name)
{
    InterfaceObjectArray list;
    ListInterface(list);
    int32_t pinId = -1;
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (list[i]->GetName() == name)
        {
            pinId = list[i]->GetId() >= 0 ? list[i]->GetId() : int32_t(i);
            break;
        }
    }
    PinDescriptionList::DeleteAll(list);
    return pinId < 0 ? nullptr : FindPlugById(pinId);
}

// Takes ownership: the destructor deletes the plug. The index must stay equal to the position in
// plugs, since events address pins by it.
void ug_base::AddPlug(UPlug* plug)
{
    plug->index = int32_t(plugs.size());
    if (plug->pinId == -1)
        plug->pinId = plug->index;
    plugs.push_back(plug);
}

// Index and id can differ. If the list holds a GUI-only pin and then two DSP pins, all without ids
// of their own, the plugs get indexes 0 and 1 but ids 1 and 2.
void ug_base::CreatePlugsFromListInterface()
{
    InterfaceObjectArray list;
    ListInterface(list);
    for (size_t i = 0; i < list.size(); ++i)
    {
        const InterfaceObject& d = *list[i];
        const uint32_t f = d.GetFlags();
        if ((f & PinFlags::GuiPin) && (f & PinFlags::DualGuiDsp) == 0)
            continue;
        if (f & (PinFlags::NoDspPin | PinFlags::AutoDuplicate))
            continue;
        auto* plug = new UPlug(this, d);
        if (plug->pinId < 0)
            plug->pinId = int32_t(i); // a pin's id is its place in the module's list
        AddPlug(plug);
    }
    PinDescriptionList::DeleteAll(list);
}

namespace
{
// The listed description of pin `id`: a pin without an id of its own is known by its place in the
// list; a module described by its library lists pins under their own ids, which may leave gaps.
const InterfaceObject* listedPin(const InterfaceObjectArray& list, int32_t id)
{
    if (id < 0)
        return nullptr;
    if (size_t(id) < list.size() && (list[size_t(id)]->GetId() < 0 || list[size_t(id)]->GetId() == id))
        return list[size_t(id)];
    // With listed ids 0, 5 and 7, asking for 5 lies beyond the three places, and this search finds
    // it at place 1.
    for (const InterfaceObject* d : list)
    {
        if (d->GetId() == id)
            return d;
    }
    return nullptr;
}
size_t listedPinPlace(const InterfaceObjectArray& list, const InterfaceObject* d)
{
    return size_t(std::find(list.begin(), list.end(), d) - list.begin());
}
} // namespace

void ug_base::CreatePlugsFromDocument(CUG* document)
{
    documentObject = document;
    InterfaceObjectArray list;
    ListInterface(list);
    // If the document's pins reach up to place 2 of a list of five, this ends at 3, and the last
    // loop adds plugs for places 3 and 4. A listed pin missing further forward is not filled in.
    size_t placedUpTo = 0; // the list's pins up to here have a plug from the design
    for (IPlug* p : document->GetPlugs())
    {
        if (p->IsGuiPin() && !p->IsDualGuiDspPin())
            continue;
        if (p->HasNoDspPin() || p->IsAutoDuplicate())
        {
            if (!p->IsSpare())
                AddPlug(new UPlug(this, p->GetDirection(), p->GetDatatype()));
            continue;
        }
        const int32_t id = p->GetId();
        const InterfaceObject* listed = listedPin(list, id);
        if (!listed)
        {
            // No listed pin answers the id (container and IO plugs, pins a library adds): a bare
            // plug keeps the document's plug indexes and the DSP plugs in step.
            if (!p->IsSpare())
                AddPlug(new UPlug(this, p->GetDirection(), p->GetDatatype()));
            continue;
        }
        auto* plug = new UPlug(this, *listed);
        plug->pinId = id;
        AddPlug(plug);
        placedUpTo = std::max(placedUpTo, listedPinPlace(list, listed) + 1);
    }
    // A design may leave out a module's last pins (made before the module had them). The module's
    // code reaches every pin it lists through its plug: those pins get a plug of their own,
    // unwired, whose value stays the module's own. A sample pin is not made up (the plug check
    // refuses the design): its buffer would come from nowhere, and nothing would give an input
    // its value.
    for (size_t i = placedUpTo; i < list.size(); ++i)
    {
        const InterfaceObject& d = *list[i];
        const uint32_t f = d.GetFlags();
        if (((f & PinFlags::GuiPin) && (f & PinFlags::DualGuiDsp) == 0) ||
            (f & (PinFlags::NoDspPin | PinFlags::AutoDuplicate)))
            continue;
        // Ends the loop instead of skipping the pin, because a pin after it would otherwise take
        // over its index.
        if (d.GetDataPointer() || d.GetDatatype() == DT_FSAMPLE) break;
        auto* plug = new UPlug(this, d);
        plug->pinId = d.GetId() >= 0 ? d.GetId() : int32_t(i);
        AddPlug(plug);
    }
    PinDescriptionList::DeleteAll(list);
    CreateAudioBuffers();
}

// Call it after the connections are made: whether an input takes its typed value depends on its
// having no connector.
void ug_base::ApplyDocumentPinDefaults()
{
    if (!documentObject)
        return;
    for (IPlug* p : documentObject->GetPlugs())
    {
        UPlug* pin = documentObject->GetDspPlug(p);
        if (!pin)
            continue;
        // Connected inputs take their value from the wire. Outputs have none to take, except the
        // design's copies of an auto-duplicating output, which hold a typed value ("Fixed Values").
        // Only wired copies become DSP plugs, so such an output is taken whether connected or not.
        if (pin->direction == DR_IN ? !pin->connectors.empty() : !p->IsAutoDuplicate())
            continue;
        pin->SetDefaultFromText(p->GetValueText());
    }
}

void ug_base::CopyPlugsFrom(ug_base* from)
{
    CreatePlugsFromListInterface();
    // The pins a module has beyond its own list are copied from the other module. If the list
    // gives four plugs and the original has six, plugs 4 and 5 are copied, so both modules agree
    // on the indexes.
    for (size_t i = plugs.size(); i < from->plugs.size(); ++i)
        AddPlug(new UPlug(this, *from->plugs[i]));
    CreateAudioBuffers();
}

namespace
{
// A pin that had a summing module put in front of it points to that module's input through proxy,
// so later connections to the pin end up in the sum.
UPlug* followProxy(UPlug* p)
{
    while (p->proxy)
        p = p->proxy;
    return p;
}

// Copies a connected source's current value into the destination's storage.
void copyValue(UPlug* from, UPlug* to)
{
    if (to->datatype == DT_FSAMPLE)
    {
        // An audio input holds a pointer to its source's block, so no samples are copied: the
        // input reads what the source writes.
        if (to->direction == DR_IN && to->storage)
            *static_cast<USampBlock**>(to->storage) = from->GetSampleBlock();
        return;
    }
    // The casts below rely on both sides having the same type; a differing pair is left alone.
    if (!from->storage || !to->storage || from->datatype != to->datatype)
        return;
    switch (to->datatype)
    {
    case DT_ENUM:
        *static_cast<int16_t*>(to->storage) = *static_cast<int16_t*>(from->storage);
        break;
    case DT_TEXT:
        *static_cast<CString*>(to->storage) = *static_cast<CString*>(from->storage);
        break;
    case DT_DOUBLE:
        *static_cast<double*>(to->storage) = *static_cast<double*>(from->storage);
        break;
    case DT_BOOL:
        *static_cast<bool*>(to->storage) = *static_cast<bool*>(from->storage);
        break;
    case DT_FLOAT:
    case DT_INT:
        std::memcpy(to->storage, from->storage, 4);
        break;
    default:
        break;
    }
}
} // namespace

// Suppose A already feeds pin D and B is connected to it. A summing module is made, the direct
// connector goes, A and B both feed the sum, its output feeds D, and D's proxy now names the
// summing input. MIDI pins take several sources directly. On failure the existing connection is
// untouched and the result is false.
bool ug_base::ConnectPlugs(UPlug* source, UPlug* destination)
{
    source = followProxy(source);
    destination = followProxy(destination);

    if (destination->IsConnected() && destination->datatype != DT_MIDI)
    {
        ug_base* destModule = destination->owner;
        if (destination->flags & PF_ADDER)
        {
            if (auto* adder = dynamic_cast<ks::SummingModule*>(destModule))
            {
                adder->AddInput(source);
                return true;
            }
        }

        ug_container* c = destModule->container ? destModule->container : container;
        ug_base* adderModule = c ? c->CreateAdder(destination->datatype) : nullptr;
        auto* adder = dynamic_cast<ks::SummingModule*>(adderModule);
        // Pin 0 is used as the sum's output and pin 1 as its input, so a module with fewer than
        // two pins cannot serve. It is removed from the container before being deleted, so that
        // the container keeps no pointer to it.
        if (!adder || adderModule->GetPlugCount() < 2)
        {
            if (adderModule)
            {
                c->RemoveUg(adderModule);
                delete adderModule;
            }
            CString text(u"A second connection into \"");
            text += destModule->GetModuleName();
            text += u"\" could not be merged: no summing module for its type. The first connection is kept.";
            if (KsAudioMaster* m = destModule->master ? destModule->master : master)
                m->ReportOnce(text);
            else
                AfxMessageBox(text, MB_OK | MB_ICONWARNING);
            return false;
        }

        // The old source is read before its connector is deleted, and the connector must go before
        // the sum is connected, or D would have two sources.
        UPlug* oldSource = destination->connectors.front()->from;
        delete destination->connectors.front();
        adder->AddInput(source);
        adder->AddInput(oldSource);
        new connector(adderModule->plugs[0], destination);
        copyValue(adderModule->plugs[0], destination);
        destination->proxy = adderModule->plugs[1];
        return true;
    }

    new connector(source, destination);
    if (source->datatype == DT_MIDI)
    {
        if (source->storage)
            static_cast<midi_output*>(source->storage)->plug = source;
        return true;
    }
    copyValue(source, destination);
    return true;
}

void ug_base::SetPolyphonic(bool on)
{
    if (on)
        flags |= UGF_POLYPHONIC;
    else
        flags &= ~uint32_t(UGF_POLYPHONIC);
}

// Values and MIDI both arrive here. Small values take the short path first; the rest are made into
// an event whose data may come in two parts, a null part counting as size 0 whatever its stated
// size.
void ug_base::QueuePinEvent(ks::SampleTime time, int pinIndex, int32_t datatype, const void* data1,
                            int32_t size1, const void* data2, int32_t size2, ks::MidiSource source)
{
    if (!data2 && QueueSmallPinEvent(time, pinIndex, datatype, data1, size1)) return;
    const int32_t type = datatype == DT_MIDI ? UET_EVENT_MIDI : UET_EVENT_SETPIN;
    size1 = data1 ? size1 : 0;
    size2 = data2 ? size2 : 0;
    const int32_t size = size1 + size2;

    bool wake = true;
    // MIDI that the module does not read is dropped without an event, yet a module that had taken
    // itself out is still brought back.
    if (datatype == DT_MIDI && !ReadsMidi())
    {
        if (takenOut && (flags & UGF_SUSPENDED) == 0) Resume();
        return;
    }
    // A suspended module keeps the event for later without being woken. Successive values for one
    // pin would pile up meanwhile, so they are thinned out; MIDI messages are not, since each one
    // counts.
    if (flags & UGF_SUSPENDED)
    {
        wake = false;
        if (datatype != DT_MIDI)
            DropDuplicatePinEvents(pinIndex);
    }
    KestruneEvent* e = MakeEvent(time, type, pinIndex, size, 0, 0, data1, size1, data2, size2);
    if (e && datatype == DT_MIDI) e->midiSource = source;
    AddEvent(e, wake);
}

// Goes by the destination pin's index and type, not the source's. What the short path does not
// accept goes through the general one.
void ug_base::SendToConnections(ks::SampleTime time, UPlug* plug, int32_t byteCount, const void* data)
{
    for (connector* c : plug->connectors)
    {
        UPlug* dest = c->to;
        ug_base* m = dest->owner;
        if (!m->QueueSmallPinEvent(time, dest->index, dest->datatype, data, byteCount))
            m->QueuePinEvent(time, dest->index, dest->datatype, data, byteCount);
    }
}

// Enum and bool are widened to a 4-byte integer, because the receiving side reads them from the
// event as an integer. Text travels as two bytes per character: three characters make 6 bytes,
// which StoreEventValue halves again. A pin without storage still sends an empty event.
void ug_base::SendPinValue(ks::SampleTime time, UPlug* plug)
{
    if (!plug->storage)
    {
        SendToConnections(time, plug, 0, nullptr);
        return;
    }
    switch (plug->datatype)
    {
    case DT_ENUM:
    {
        int32_t v = *static_cast<int16_t*>(plug->storage);
        SendToConnections(time, plug, 4, &v);
        break;
    }
    case DT_TEXT:
    {
        const CString& s = *static_cast<CString*>(plug->storage);
        SendToConnections(time, plug, s.GetLength() * 2, s.c_str());
        break;
    }
    case DT_DOUBLE:
        SendToConnections(time, plug, 8, plug->storage);
        break;
    case DT_BOOL:
    {
        int32_t v = *static_cast<bool*>(plug->storage) ? 1 : 0;
        SendToConnections(time, plug, 4, &v);
        break;
    }
    case DT_FLOAT:
    case DT_INT:
        SendToConnections(time, plug, 4, plug->storage);
        break;
    case DT_BLOB:
    {
        const PlugBlob& b = *static_cast<PlugBlob*>(plug->storage);
        SendToConnections(time, plug, int32_t(b.size()), b.data());
        break;
    }
    default:
        SendToConnections(time, plug, 0, nullptr);
        break;
    }
}

// The mark is cleared once the value is sent, so a change goes out once. Audio outputs have no
// single value to send and announce a static state instead.
void ug_base::TransmitChangedOutputs()
{
    for (UPlug* p : plugs)
    {
        if (p->direction != DR_OUT || (p->flags & PF_VALUE_CHANGED) == 0)
            continue;
        if (p->datatype == DT_FSAMPLE)
            p->SetState(sampleClock, ST_STATIC);
        else
            SendPinValue(sampleClock, p);
        p->flags &= ~uint32_t(PF_VALUE_CHANGED);
    }
}

void ug_base::ApplyPinEvent(KestruneEvent* e)
{
    // Set even when the event is then dropped, so the dispatch loop does not try it a second time.
    e->applied = true;
    if (e->parm1 < 0 || e->parm1 >= int(plugs.size()))
    {
        assert(!"value event for a pin the module does not have");
        return;
    }
    UPlug* p = plugs[size_t(e->parm1)];
    if (!p->storage)
        return;
    // Nearly every value is a float or an integer, held in the event itself.
    if (p->datatype == DT_FLOAT || p->datatype == DT_INT) [[likely]]
        std::memcpy(p->storage, &e->parm3, 4);
    else
        StoreEventValue(p, e);
}

void ug_base::StoreEventValue(UPlug* p, const KestruneEvent* e)
{
    const int32_t size = e->parm2;
    const void* data = e->Data();
    switch (p->datatype)
    {
    case DT_ENUM:
        *static_cast<int16_t*>(p->storage) = int16_t(e->parm3 & 0xFFFF);
        break;
    case DT_TEXT:
    {
        // An odd byte count loses its last byte, so 7 bytes give 3 characters; a size of zero or
        // less empties the text.
        const int n = size / 2;
        CString& s = *static_cast<CString*>(p->storage);
        s.str().resize(size_t(n > 0 ? n : 0));
        if (n > 0)
            std::memcpy(s.str().data(), data, size_t(n) * 2);
        break;
    }
    case DT_DOUBLE:
        // An event too short for a double leaves the old value in place.
        if (size >= 8)
            std::memcpy(p->storage, data, 8);
        break;
    case DT_BOOL:
        *static_cast<bool*>(p->storage) = e->parm3 != 0;
        break;
    case DT_FLOAT:
    case DT_INT:
        std::memcpy(p->storage, &e->parm3, 4);
        break;
    case DT_BLOB:
    {
        PlugBlob& b = *static_cast<PlugBlob*>(p->storage);
        const auto* bytes = static_cast<const uint8_t*>(data);
        b.assign(bytes, bytes + (size > 0 ? size : 0));
        break;
    }
    default:
        break;
    }
}

// Starts the countdown at one sub-block, or at 0 when the module has no master.
void ug_base::ResetSleepCountdown()
{
    sleepCount = SubBlockSize();
}

// Unlike Sleep this does not set UGF_SUSPENDED, so the next event or message can bring the module
// back by itself.
void ug_base::SleepIfIdle()
{
    if (!HasEvents() && !takenOut && master)
    {
        master->RemoveFromRunList(this);
        takenOut = true;
    }
}

void ug_base::PostNotify(int32_t code, int32_t value)
{
    if (master)
        master->PostNotify(this, code, value);
}

void ug_base::RequestGuiRefresh()
{
    if (!documentObject || !master || !master->Host()) return;
    interThreadQue* queue = master->Host()->dspToGuiQueue();
    // The pending mark is tried last, once a queue is known to exist; setting it earlier could
    // leave it set with no message on its way.
    if (!queue || !documentObject->MarkRefreshPending()) return;
    my_msg_que_output_stream out(queue, handle, ks::msgid::refr);
    out.WriteInt32(4);
    out.WriteInt32(0);
    out.Send();
}

// With a master the text is posted through it; only a module without one opens the message box
// directly.
void ug_base::ShowMessage(const CString& text, unsigned flags)
{
    CString s = GetModuleName();
    s += u" : ";
    s += text;
    if (master)
        master->PostMessageBox(s, flags);
    else
        AfxMessageBox(s, flags);
}

CString ug_base::ClassName() const
{
    int status = 0;
    const char* mangled = typeid(*this).name();
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    CString name(status == 0 && demangled ? demangled : mangled);
    // The demangler allocates its result with malloc, so it must be freed here, after the text has
    // gone into name. When demangling fails the pointer is null, which free accepts.
    std::free(demangled);
    return name;
}

CString ug_base::GetModuleName() const
{
    return documentObject ? documentObject->GetTitle() : ClassName();
}

// Searches from the last pin backwards, so with several connected outputs the answer comes from
// the last of them, by its first connection.
ug_base* ug_base::GetFirstDownstreamModule() const
{
    for (auto it = plugs.rbegin(); it != plugs.rend(); ++it)
    {
        UPlug* p = *it;
        if (p->direction == DR_OUT && !p->connectors.empty())
            return p->connectors.front()->to->owner;
    }
    return nullptr;
}

// The result is null without a master or host, and also when the table kept under this name is of
// the other kind, so callers must test it.
void ug_base::CreateSharedLookup(const CString& name, ULookup*& table, int32_t sampleRate)
{
    table = nullptr;
    if (master && master->Host())
        table = dynamic_cast<ULookup*>(master->Host()->lookupTable(name, sampleRate, false));
}

void ug_base::CreateSharedLookupInteger(const CString& name, ULookup_Integer*& table, int32_t sampleRate)
{
    table = nullptr;
    if (master && master->Host())
        table = dynamic_cast<ULookup_Integer*>(master->Host()->lookupTable(name, sampleRate, true));
}

// The table lives as long as the module keeps it. The returned pointer stays good when more tables
// are added, because only the owning pointers move.
LookupTable* ug_base::OwnLookupTable(std::unique_ptr<LookupTable> table)
{
    ownTables_.push_back(std::move(table));
    return ownTables_.back().get();
}

ULookup* ug_base::GetSincInterpolationTable()
{
    ULookup* table = nullptr;
    CreateSharedLookup(CString(ks::kSincInterpolationTableName), table, -1);
    // The table is shared by name, so it is filled only by the first module that finds it empty;
    // later callers get it ready-made.
    if (table && !table->IsInitialised())
        ks::fillSincInterpolationTable(*table);
    return table;
}
