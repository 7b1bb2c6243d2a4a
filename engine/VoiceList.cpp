/*
 * Turns a container's modules into voices and hands notes to them. SetupPolyphony decides which
 * modules of voice 0 are polyphonic and must run before CreateVoices, which clones just those for
 * the further voices. While playing, NoteOn looks for a voice and StartVoice tells its trigger,
 * while NoteOff, the hold pedal and ReleaseKey end notes. Per-key arrays record which keys are
 * down and which notes wait for a voice; a voice that suspends asks for the waiting ones to be
 * replayed.
 */
#include "engine/VoiceList.h"

#include "engine/DspModuleFactory.h"
#include "engine/KsAudioMaster.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"

#include <algorithm>
#include <unordered_set>

namespace
{
constexpr uint32_t kTriggerTakesReplay = 0x2000; // the trigger handles event 19 itself

// The low byte of a mode says how voices are allocated, the byte above it which key has priority.
// NoteOff builds such a value as priority * 256 + kModeMono.
bool isMono(int32_t mode)
{
    return (mode & 0xFF) >= ks::kModeMono;
}

int32_t priorityOf(int32_t mode)
{
    return (mode >> 8) & 0xFF;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Voice

void Voice::AddModule(ug_base* module)
{
    modules.push_back(module);
    if ((module->flags & UGF_NOTE_SOURCE) == 0)
        return;
    // The first note source becomes the voice's trigger. A further one stays in the module list
    // but is reported to the user and flagged as an error on the master.
    if (!trigger)
    {
        trigger = module;
        return;
    }
    module->ShowMessage(u"You have several 'MIDI to CV', 'Soundfont Player', or 'Drum Trigger' modules together. "
                        u"Put each in it's own container.",
                        0);
    if (KsAudioMaster* m = module->GetMaster())
        m->FlagError();
}

ug_base* Voice::FindPatchAutomator() const
{
    for (auto it = modules.rbegin(); it != modules.rend(); ++it)
    {
        ug_base* m = *it;
        if (m->container && m == m->container->automator)
            return m;
    }
    return nullptr;
}

void Voice::Open(KsAudioMaster* m)
{
    master = m;
    // The trigger's patch memory sends the per-note values of each note a voice starts; a trigger
    // that handles note replays itself (flag 0x2000) also sends its own values.
    if (list && trigger && (trigger->flags & kTriggerTakesReplay) == 0 && trigger->container)
        list->noteListener = trigger->container->GetNoteListener();
    for (ug_base* module : modules)
    {
        if (module->GetMaster() != m)
            module->SetMaster(m);
        module->voiceNumber = number;
        module->Open();
    }
    open = true;
}

void Voice::Close()
{
    if (!open)
        return;
    for (ug_base* module : modules)
        module->Close();
    open = false;
}

void Voice::Suspend(ks::SampleTime time)
{
    // A voice whose note has not been released must not fall asleep, and one already asleep has
    // nothing left to do.
    if (releaseTime == ks::kTimeNever || state == 0)
        return;
    for (ug_base* module : modules)
    {
        // Voice 0 also holds the modules that are not polyphonic; they serve the other voices too
        // and so keep running.
        if (module->flags & UGF_POLYPHONIC)
            module->Sleep();
    }
    state = 0;
    // With 0 here FindVoiceOfKey passes over the voice, although key still names its last note.
    releaseTime = 0;
    if (list)
        list->RequestReplay();
}

void Voice::Wake()
{
    for (ug_base* module : modules)
    {
        if (module->flags & UGF_POLYPHONIC)
            module->Wake();
    }
}

void Voice::Restart(ks::SampleTime time)
{
    for (ug_base* module : modules)
    {
        if (module->flags & UGF_POLYPHONIC) module->RunDelayed(time, &ug_base::Restart);
    }
}

// ---------------------------------------------------------------------------------------------
// CUGLookupList

ug_base* CUGLookupList::FindClone(ug_base* module) const
{
    // A module that is not polyphonic exists once for all voices, so it is its own counterpart.
    // Null is left for a polyphonic module that has no recorded clone.
    if ((module->flags & UGF_POLYPHONIC) == 0)
        return module;
    for (const auto& [proto, clone] : pairs)
    {
        if (proto == module)
            return clone;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// VoiceList: building

VoiceList::VoiceList()
{
    // -1 marks an empty slot; the keys 0 to 127 fit beside it in an int8_t.
    noteStack.fill(-1);
    voices.push_back(new Voice(0));
    voices.back()->list = this;
}

VoiceList::~VoiceList()
{
    // Modules are deleted newest first: engine-made modules (adders) go before the modules they
    // were inserted for.
    for (auto v = voices.rbegin(); v != voices.rend(); ++v)
    {
        for (auto m = (*v)->modules.rbegin(); m != (*v)->modules.rend(); ++m)
            delete *m;
        delete *v;
    }
    voices.clear();
}

ug_container* VoiceList::Owner()
{
    // A voice list only ever exists as the first base of a container.
    return static_cast<ug_container*>(this);
}

ks::VoiceParameterSetter* VoiceList::Setter()
{
    ug_container* c = Owner();
    if (!c->patchParameterSetter)
        return nullptr;
    return dynamic_cast<ks::VoiceParameterSetter*>(c->patchParameterSetter);
}

void VoiceList::SetupPolyphony()
{
    Voice* v0 = voices[0];
    ug_base* trig = v0->trigger;
    if (!trig)
        return;

    trig->MarkDownstream();
    if (dynamic_cast<ks::DrumTrigger*>(trig))
    {
        SetupDrumVoices();
        return;
    }

    const std::vector<ug_base*> snapshot = v0->modules;
    for (ug_base* m : snapshot)
    {
        if (m->HasPolyphonicInput())
            m->MarkUpstream();
    }
    for (ug_base* m : snapshot)
    {
        // A module is polyphonic when it lies on a path between the trigger and a polyphonic
        // input. One reached from only one of the two sides stays single and is shared by the
        // voices.
        if ((m->flags & UGF_POLY_DOWNSTREAM) && (m->flags & UGF_POLY_UPSTREAM))
            m->SetPolyphonic(true);
    }
    // The mutes go in before the monitor: they are polyphonic themselves, so from then on theirs
    // are the outputs that leave the polyphonic part, and the monitor has to be wired to those.
    if (trig->flags & UGF_TRIGGERS_VOICES)
        InsertVoiceMutes();
    InsertVoiceMonitor(v0);
}

void VoiceList::SetupDrumVoices()
{
    Voice* v0 = voices[0];
    ug_base* trig = v0->trigger;
    trig->voiceNumber = 0;
    dynamic_cast<ks::DrumTrigger*>(trig)->AssignOutputVoices();

    const std::vector<ug_base*> snapshot = v0->modules;
    // This pass ends before any module is moved, because a voice number spreads upstream and may
    // reach modules the loop has already gone past.
    for (ug_base* m : snapshot)
    {
        if (m->voiceNumber > 0)
        {
            m->PropagateVoiceUpstream(m->voiceNumber);
            m->SetPolyphonic(true);
        }
    }

    ug_container* c = Owner();
    std::unordered_set<const ug_base*> moved;
    for (ug_base* m : snapshot)
    {
        const int32_t n = m->voiceNumber;
        if (n <= 0 || n >= ks::kMaxVoices)
            continue;
        // Voices are made without gaps so that voices[n] is the voice numbered n: if the first
        // module seen has number 3, voices 1, 2 and 3 are created.
        while (int(voices.size()) <= n)
        {
            auto* v = new Voice(int32_t(voices.size()));
            v->list = this;
            v->key = int16_t(v->number);
            v->trigger = trig;
            voices.push_back(v);
        }
        moved.insert(m);
        Voice* target = voices[size_t(n)];
        target->modules.push_back(m);
        m->container = c;
        if (m->flags & UGF_NOTE_SOURCE)
        {
            // The shared drum trigger gives way to the first note source found among the voice's
            // own modules.
            if (!target->trigger || target->trigger == trig)
                target->trigger = m;
            else
            {
                // AddModule appends the module again, so the entry pushed above is taken back
                // first.
                target->modules.pop_back();
                target->AddModule(m); // reports the second trigger
            }
        }
    }
    // Taken out of voice 0 in one pass, the others keeping their order.
    if (!moved.empty())
    {
        std::erase_if(v0->modules, [&moved](const ug_base* m) { return moved.count(m) > 0; });
        ++v0->reorders;
    }
    for (size_t i = voices.size(); i-- > 1;)
        InsertVoiceMonitor(voices[i]);
}

// Replaces each non-MIDI connection from a polyphonic output to a module that is not polyphonic:
// the output feeds pin 0 of a new mute, and the mute's pin 2 feeds the destination, through an
// adder if the destination cannot sum. The adder lets the mutes of several voices meet at one
// input.
void VoiceList::InsertVoiceMutes()
{
    ug_container* c = Owner();
    KsAudioMaster* master = c->GetMaster();
    const bool defaultOn = (voices[0]->trigger->flags & UGF_MIDI_TO_CV) != 0;
    const std::vector<ug_base*> snapshot = voices[0]->modules;
    for (ug_base* m : snapshot)
    {
        if ((m->flags & UGF_POLYPHONIC) == 0 || (m->flags & UGF_VOICE_MUTE))
            continue;
        for (UPlug* out : std::vector<UPlug*>(m->plugs))
        {
            if (!out->IsOutput() || out->datatype == DT_MIDI)
                continue;
            // Walks a copy, because deleting the connector and connecting the output to the mute
            // both change the list.
            for (connector* con : std::vector<connector*>(out->connectors))
            {
                UPlug* dest = con->to;
                ug_base* destModule = dest->owner;
                if (destModule->flags & UGF_POLYPHONIC)
                    continue;
                // Without a voice-mute module in the catalogue the connection stays as it is.
                ug_base* mute = ks::createDspModuleById("KS Voice Mute");
                if (!mute)
                    return;
                mute->CreatePlugsFromListInterface();
                if (mute->GetPlugCount() < 4)
                {
                    delete mute;
                    return;
                }
                // Cut only now that the mute is known to be usable, so that an early return above
                // leaves the signal path whole.
                delete con;
                if (master)
                    master->RegisterUgWithNewHandle(mute);
                mute->SetPolyphonic(true);
                mute->flags |= UGF_VOICE_MUTE;
                c->AddUg(mute);
                mute->CreateAudioBuffers();
                c->ConnectVoiceSignalPins(mute);
                c->BindDescribedParameters(mute, "KS Voice Mute");
                if (defaultOn)
                    mute->plugs[3]->SetDefaultFromText(u"1");
                mute->ConnectPlugs(out, mute->plugs[0]);
                // An input that sums by itself takes the mute directly. Its proxy is cleared
                // first, or the connection would be led to the proxy instead of the pin.
                if (dest->flags & PF_ADDER)
                {
                    dest->proxy = nullptr;
                    destModule->ConnectPlugs(mute->plugs[2], dest);
                    destModule->flags |= UGF_BARRIER;
                    continue;
                }
                ug_base* adder = c->CreateAdder(out->datatype);
                if (!adder || adder->GetPlugCount() < 2)
                {
                    destModule->ConnectPlugs(mute->plugs[2], dest);
                    continue;
                }
                adder->ConnectPlugs(mute->plugs[2], adder->plugs[1]);
                destModule->ConnectPlugs(adder->plugs[0], dest);
                adder->flags |= destModule->flags & UGF_METER;
                // Set only after the adder's output has been connected to dest: with the proxy
                // already in place that connection would be led back into the adder's own input.
                // Later connections to dest now join the sum.
                dest->proxy = adder->plugs[1];
                adder->flags |= UGF_BARRIER;
            }
        }
    }
}

// Gives a voice one monitor, created at the first audio output that leaves the polyphonic part and
// fed through its pin 1 by that output and the others like it. Outputs that reach only polyphonic
// modules or meters are not watched, and a voice without a leaving output gets no monitor.
void VoiceList::InsertVoiceMonitor(Voice* v)
{
    ug_container* c = Owner();
    ug_base* monitor = nullptr;
    const std::vector<ug_base*> snapshot = v->modules;
    for (ug_base* m : snapshot)
    {
        if ((m->flags & UGF_POLYPHONIC) == 0 || m == monitor)
            continue;
        for (UPlug* out : std::vector<UPlug*>(m->plugs))
        {
            if (!out->IsOutput() || out->datatype != DT_FSAMPLE)
                continue;
            bool leaves = false;
            for (connector* con : out->connectors)
            {
                const uint32_t f = con->to->owner->flags;
                if ((f & UGF_POLYPHONIC) == 0 && (f & UGF_METER) == 0)
                    leaves = true;
            }
            if (!leaves)
                continue;
            if (!monitor)
            {
                monitor = ks::createDspModuleById("VoiceMonitor");
                if (!monitor)
                    return;
                monitor->CreatePlugsFromListInterface();
                if (monitor->GetPlugCount() < 2)
                {
                    delete monitor;
                    return;
                }
                if (KsAudioMaster* master = c->GetMaster())
                    master->RegisterUgWithNewHandle(monitor);
                monitor->CreateAudioBuffers();
                if (auto* vm = dynamic_cast<ks::VoiceMonitorModule*>(monitor))
                    vm->SetVoice(v);
                monitor->SetPolyphonic(true);
                monitor->container = c;
                if (!monitor->GetMaster() && c->GetMaster())
                    monitor->SetMaster(c->GetMaster());
                v->modules.push_back(monitor);
            }
            monitor->ConnectPlugs(out, monitor->plugs[1]);
        }
    }
}

void VoiceList::CreateVoices()
{
    for (Voice* v : voices)
    {
        // Sorting comes before cloning: clones are appended in the order of voice 0's list, so the
        // new voices need no sort of their own. Modules of equal sortOrder keep their order.
        std::stable_sort(v->modules.begin(), v->modules.end(),
                         [](ug_base* a, ug_base* b) { return a->sortOrder < b->sortOrder; });
        ++v->reorders;
        for (ug_base* m : v->modules)
        {
            if (auto* inner = dynamic_cast<ug_container*>(m))
                inner->CreateVoices();
        }
    }

    Voice* v0 = voices[0];
    if (!v0->trigger || (v0->trigger->flags & UGF_TRIGGERS_VOICES) == 0)
        return;

    ug_container* c = Owner();
    // Voice 0 counts towards the total: polyphony 6 and reserve 2 ask for 8 voices, of which 1 to
    // 7 are clones, if kMaxVoices allows that many.
    const int total = std::clamp(int(polyphony) + int(reserve), 1, ks::kMaxVoices);
    for (int n = 1; n < total; ++n)
    {
        auto* v = new Voice(n);
        v->list = this;
        voices.push_back(v);
        CUGLookupList clones;
        for (ug_base* proto : std::vector<ug_base*>(v0->modules))
        {
            if ((proto->flags & UGF_POLYPHONIC) == 0)
                continue;
            ug_base* clone = proto->Clone();
            if (!clone)
                continue;
            clone->SetPolyphonic(true);
            clone->container = c;
            v->AddModule(clone);
            clones.Add(proto, clone);
        }
        // Nested containers' own clones must be known before any connection is repeated.
        const auto direct = clones.pairs;
        // Runs over the copy because AddClonePairs extends clones.pairs. The copy also limits the
        // connecting loop below to this voice's own modules, while lookups can still find the
        // inner ones.
        for (const auto& [proto, clone] : direct)
        {
            if (auto* inner = dynamic_cast<ug_container*>(clone))
                inner->AddClonePairs(clones);
        }
        for (const auto& [proto, clone] : direct)
            clone->CloneConnections(proto, clones);
    }
}

void VoiceList::OpenAll(KsAudioMaster* master)
{
    for (Voice* v : voices)
        v->Open(master);
}

void VoiceList::CloseAll()
{
    for (Voice* v : voices)
        v->Close();
}

// ---------------------------------------------------------------------------------------------
// VoiceList: playing

void VoiceList::SendToTrigger(Voice* v, ks::SampleTime time, int32_t type, int32_t parm1, int32_t key,
                              int32_t parm3)
{
    if (!v->trigger)
        return;
    v->trigger->AddEvent(v->trigger->MakeEvent(time, type, parm1, key, parm3));
}

void VoiceList::PushKey(int32_t key)
{
    // The top goes round 16 slots, so a seventeenth key overwrites the oldest one.
    noteStackTop = (noteStackTop + 1) % 16;
    noteStack[size_t(noteStackTop)] = int8_t(key);
}

// Drops the top entry, then steps back over keys no longer held. With 60, 64 and 67 pushed, 64 let
// go earlier and 67 now, it clears 67, skips 64 and returns 60. The returned key leaves the stack
// too, as the callers push it again. Adding 15 steps back one slot without a negative remainder.
int32_t VoiceList::PopToHeldKey()
{
    if (noteStackTop < 0)
        return -1;
    noteStack[size_t(noteStackTop)] = -1;
    noteStackTop = (noteStackTop + 15) % 16;
    // The ring holds 16 slots: after one full turn every slot has been looked at.
    for (int i = 0; i < 15; ++i)
    {
        const int8_t k = noteStack[size_t(noteStackTop)];
        if (k < 0)
            return -1;
        noteStack[size_t(noteStackTop)] = -1;
        noteStackTop = (noteStackTop + 15) % 16;
        if (held[size_t(k)])
            return k;
    }
    return -1;
}

int32_t VoiceList::LowestHeldKey() const
{
    for (int k = 0; k < 128; ++k)
    {
        if (held[size_t(k)])
            return k;
    }
    return -1;
}

int32_t VoiceList::HighestHeldKey() const
{
    for (int k = 127; k >= 0; --k)
    {
        if (held[size_t(k)])
            return k;
    }
    return -1;
}

// Picks the held key a mono part falls back to, or -1. The released key must already be cleared in
// held, or it would be found itself. With low priority and 52 and 55 held, releasing 48 gives 52,
// but releasing 60 gives -1, because 52 was sounding all along. High priority mirrors this, and
// last priority reacts only if the released key is on top of the stack.
int32_t VoiceList::ReturnKey(int32_t releasedKey, int32_t priority)
{
    switch (priority)
    {
    case ks::kPriorityLow:
    {
        const int32_t k = LowestHeldKey();
        return k > releasedKey ? k : -1;
    }
    case ks::kPriorityHigh:
    {
        const int32_t k = HighestHeldKey();
        return k >= 0 && k < releasedKey ? k : -1;
    }
    case ks::kPriorityLast:
        if (noteStackTop >= 0 && noteStack[size_t(noteStackTop)] == releasedKey)
            return PopToHeldKey();
        return -1;
    default:
        return -1;
    }
}

// With noteOnEvent and sendGate both false, as KeyUpWithRetrigger calls it, the voice takes over
// another key without a note-on for its trigger and without a gate. The listener and the parameter
// setter still learn of the key.
void VoiceList::StartVoice(Voice* v, ks::SampleTime time, int32_t key, int32_t velocity, bool newNote,
                           bool noteOnEvent, bool sendGate)
{
    v->key = int16_t(key);
    v->noteOnTime = time;
    v->releaseTime = ks::kTimeNever;
    v->heldByPedal = false;
    // Has to be read before state is set to 1 below.
    const bool wasIdle = v->state == 0;
    if (wasIdle)
        v->Wake();
    // A voice being deactivated fell silent after its release and is muted until it sleeps: a mono
    // part takes its one voice whatever its state, and a note it plays must make it sound again.
    const bool wasFree = wasIdle || v->unplayed || v->state == 2;
    v->unplayed = false;
    v->state = 1;
    // A woken module runs from the start of the piece in which it wakes, and a voice falls asleep
    // some time after it fell silent, both on the sub-block grid: the voice restarts at the note.
    if (wasFree) v->Restart(time);

    if (noteListener)
        noteListener->OnVoiceNote(time, v->number, key, velocity, newNote);
    if (ks::VoiceParameterSetter* s = Setter())
    {
        // Also undoes the 0 that DeactivateVoice sent to a voice that is taken while still in
        // state 2.
        if (wasFree || !sendGate)
            s->SendVoiceActive(time, v->number, 1.0f);
        s->SendVoiceId(time, v->number, key);
        if (sendGate)
            s->SendGate(time, v->number, 1.0f);
    }
    if (noteOnEvent)
    {
        // The note has found its voice, so a later replay must not start it a second time.
        pending[size_t(key)] = 0;
        SendToTrigger(v, time, ks::kEventNoteOn, 0, key, velocity);
    }
}

// One pass over the voices looks for a free one and for the best one to steal. The preferred voice
// moves on by one with each call, so successive notes spread over the voices; if it is busy, the
// free voice with the highest number is used. Null makes NoteOn keep the note waiting.
Voice* VoiceList::AllocateVoice(ks::SampleTime time, int32_t key, int32_t mode)
{
    if (isMono(mode))
        return voices[0];

    const int count = int(voices.size());
    rotation = (rotation + 1) % count;
    // A voice that never played is as free as an idle one, whatever its monitor has done with it yet.
    auto isFree = [](const Voice* v) { return v->state == 0 || v->unplayed; };
    Voice* candidate = isFree(voices[size_t(rotation)]) ? voices[size_t(rotation)] : nullptr;
    int active = 0;
    Voice* oldestNote = nullptr;
    Voice* earliestRelease = nullptr;

    for (int i = count - 1; i >= 0; --i)
    {
        Voice* v = voices[size_t(i)];
        if (isFree(v))
        {
            if (!candidate)
                candidate = v;
            continue;
        }
        // Already being silenced: it neither counts as active nor can it be taken yet.
        if (v->state == 2)
            continue;
        if (v->key == key)
        {
            // Mode 0 plays a repeated key on the voice that has it, even when another is free.
            // Other polyphonic modes end that voice and let the note go to a different one.
            if ((mode & 0xFF) == 0)
            {
                candidate = v;
            }
            else
            {
                // Its note-off as a stolen voice gets: a trigger that plays its own notes (the
                // SoundFont player) would otherwise sound on in a voice nothing takes or ends again.
                SendToTrigger(v, time, ks::kEventNoteOff, 0, v->key);
                DeactivateVoice(time, v);
            }
            continue;
        }
        ++active;
        if (!oldestNote || v->noteOnTime < oldestNote->noteOnTime)
            oldestNote = v;
        if (v->releaseTime != ks::kTimeNever && (!earliestRelease || v->releaseTime < earliestRelease->releaseTime))
            earliestRelease = v;
    }

    // With polyphony 6 and reserve 2, a note arriving at 5 active voices just takes the candidate.
    // At 6 with a free voice, a victim is silenced below while the note starts on the free one. At
    // 6 with none free, nothing more is stolen and the note waits for a voice already on its way
    // to sleep.
    if (active < polyphony || (!candidate && reserve != 0))
        return candidate;

    // Released notes go first, the earliest released before the others; only if there are none
    // does the oldest held note go. Without a reserve the candidate may be null here, and the new
    // note then waits until a voice is suspended.
    Voice* victim = earliestRelease ? earliestRelease : oldestNote;
    if (!victim)
        return nullptr;
    SendToTrigger(victim, time, ks::kEventNoteOff, 0, victim->key);
    DeactivateVoice(time, victim);
    return candidate;
}

// Switches a voice off without waiting for its release to end; it stays in state 2 until Suspend
// sets 0. A releaseTime is needed for that, since Suspend refuses a voice whose note is
// unreleased. Mode 0 in the last call clears the key's marks without falling back to another key.
void VoiceList::DeactivateVoice(ks::SampleTime time, Voice* v)
{
    v->state = 2;
    v->releaseTime = time;
    v->heldByPedal = false;
    if (ks::VoiceParameterSetter* s = Setter())
    {
        s->SendVoiceActive(time, v->number, 0.0f);
        s->SendGate(time, v->number, 0.0f);
    }
    KeyUpWithRetrigger(time, v->key, 0);
}

Voice* VoiceList::NoteOn(ks::SampleTime time, int32_t key, int32_t velocity, int32_t mode, int32_t voiceIndex)
{
    if (!validKey(key))
        return nullptr;
    // In mode kModeMono a note played while lastKey is set continues the phrase and is not new.
    // The test has to come before lastKey is overwritten.
    const bool newNote = !((mode & 0xFF) == ks::kModeMono && lastKey != -1);
    lastKey = key;
    velocities[size_t(key)] = uint8_t(velocity);
    held[size_t(key)] = true;
    pendingUnderPedal[size_t(key)] = false;
    PushKey(key);

    if (isMono(mode))
    {
        // A key that loses on priority starts nothing but is already recorded as held. With low
        // priority and 48 down, pressing 55 is silent; when 48 is let go, ReturnKey gives 55.
        // Voice 0 is returned rather than null so that the caller does not take the note for one
        // that found no voice.
        const int32_t priority = priorityOf(mode);
        if (priority == ks::kPriorityLow)
        {
            for (int k = 0; k < key; ++k)
                if (held[size_t(k)])
                    return voices[0];
        }
        else if (priority == ks::kPriorityHigh)
        {
            for (int k = key + 1; k < 128; ++k)
                if (held[size_t(k)])
                    return voices[0];
        }
    }

    Voice* v = nullptr;
    if (voiceIndex >= 0)
        v = voiceIndex < int(voices.size()) ? voices[size_t(voiceIndex)] : nullptr;
    else
        v = AllocateVoice(time, key, mode);
    if (!v)
    {
        // The stored velocity doubles as the mark: 0 means that no note waits on this key.
        pending[size_t(key)] = uint8_t(velocity);
        return nullptr;
    }
    StartVoice(v, time, key, velocity, newNote, true, true);
    return v;
}

void VoiceList::NoteOff(ks::SampleTime time, int32_t key, float velocity, bool mono, int32_t priority)
{
    const auto releaseVelocity = int32_t(velocity * 127.0f);
    if (!validKey(key))
    {
        // Only the "every voice" form reaches the voices; other keys have no per-key state.
        if (key & ks::kReleaseAllKeys)
            ReleaseKey(time, key, releaseVelocity);
        return;
    }
    held[size_t(key)] = false;

    if (mono)
    {
        const int32_t back = ReturnKey(key, priority);
        if (back >= 0)
        {
            // The key fallen back to plays as a fresh note with the velocity it was struck with.
            // The released key needs no note-off, as the mono voice has moved on to the other key.
            NoteOn(time, back, velocities[size_t(back)], priority * 256 + ks::kModeMono, -1);
            return;
        }
    }

    if (holdPedal)
    {
        // Under the pedal the voice is only marked; its note-off follows from SetHoldPedal when
        // the pedal is let go.
        const int i = FindVoiceOfKey(key);
        if (i >= 0)
            voices[size_t(i)]->heldByPedal = true;
        // A note still waiting for a voice is held by the pedal as a sounding one is: it may start
        // while the pedal is down, and it ends with the pedal.
        if (pending[size_t(key)] != 0) pendingUnderPedal[size_t(key)] = true;
        return;
    }
    ReleaseKey(time, key, releaseVelocity);
}

void VoiceList::ReleaseKey(ks::SampleTime time, int32_t key, int32_t velocity)
{
    if (key & ks::kReleaseAllKeys)
    {
        // Keys waiting for a voice and keys held for a later retrigger end too: nothing plays on
        // once every note is let go.
        pending.fill(0);
        pendingUnderPedal.fill(false);
        held.fill(false);
        for (Voice* v : voices)
        {
            if (v->state == 0)
                continue; // suspended voices have nothing to release
            v->heldByPedal = false;
            v->releaseTime = time;
            SendToTrigger(v, time, ks::kEventNoteOff, 0, key);
        }
        return;
    }
    if (!validKey(key))
        return;
    pending[size_t(key)] = 0;
    pendingUnderPedal[size_t(key)] = false;
    const int i = FindVoiceOfKey(key);
    if (i < 0)
        return;
    Voice* v = voices[size_t(i)];
    // From here on the voice may be suspended, and AllocateVoice prefers it over held notes when
    // it has to steal.
    v->releaseTime = time;
    v->heldByPedal = false;
    SendToTrigger(v, time, ks::kEventNoteOff, 0, key);
}

void VoiceList::KeyUpWithRetrigger(ks::SampleTime time, int32_t key, int32_t mode)
{
    if (!validKey(key))
    {
        if (key & ks::kReleaseAllKeys)
            ReleaseKey(time, key, 0);
        return;
    }
    pending[size_t(key)] = 0;
    pendingUnderPedal[size_t(key)] = false;
    held[size_t(key)] = false;
    if (lastKey == key)
        lastKey = -1;

    if (isMono(mode))
    {
        const int32_t back = ReturnKey(key, priorityOf(mode));
        if (back >= 0)
        {
            Voice* v = AllocateVoice(time, back, mode);
            // ReturnKey may have taken the key off the stack, so it is put back on top as the one
            // now sounding.
            PushKey(back);
            lastKey = back;
            if (v)
                StartVoice(v, time, back, velocities[size_t(back)], false, false, false);
        }
    }

    // Looked up after the fallback: a voice that has just taken the other key no longer matches
    // and is not marked released. The trigger gets no note-off from here.
    const int i = FindVoiceOfKey(key);
    if (i >= 0)
    {
        voices[size_t(i)]->releaseTime = time;
        voices[size_t(i)]->heldByPedal = false;
    }
}

void VoiceList::RetriggerPendingKeys(ks::SampleTime time)
{
    for (int k = 0; k < 128; ++k)
    {
        const uint8_t velocity = pending[size_t(k)];
        if (velocity == 0)
            continue;
        pending[size_t(k)] = 0;
        // Read before NoteOn, which clears this mark.
        const bool letGo = pendingUnderPedal[size_t(k)];
        Voice* v = NoteOn(time, k, velocity, 1, -1);
        // Puts both marks back and stops, leaving higher keys waiting too: they would meet the
        // same lack of voices, and each try could silence another one.
        if (!v)
        {
            pending[size_t(k)] = velocity;
            pendingUnderPedal[size_t(k)] = letGo;
            return;
        }
        if (letGo)
        {
            // Its key was let go under the pedal: the note sounds until the pedal is let go.
            held[size_t(k)] = false;
            v->heldByPedal = true;
        }
    }
}

// The waiting notes are not started here; an event is queued for the master's RunEnd. It goes to
// the trigger if that handles replays itself, otherwise to the container's parameter setter, and
// nothing is queued when no note waits.
void VoiceList::RequestReplay()
{
    const bool any = std::any_of(pending.begin(), pending.end(), [](uint8_t v) { return v != 0; });
    if (!any)
        return;
    ug_container* c = Owner();
    ug_base* target = voices[0]->trigger;
    if (!target || (target->flags & kTriggerTakesReplay) == 0)
        target = c->patchParameterSetter;
    if (!target)
        return;
    KsAudioMaster* m = c->GetMaster();
    const ks::SampleTime when = m ? m->RunEnd() : target->sampleClock;
    target->AddEvent(target->MakeEvent(when, ks::kEventReplayPendingKeys));
}

void VoiceList::SetHoldPedal(ks::SampleTime time, bool on)
{
    if (on)
    {
        holdPedal = true;
        return;
    }
    if (!holdPedal)
        return;
    holdPedal = false;
    for (size_t k = 0; k < pendingUnderPedal.size(); ++k)
    {
        if (!pendingUnderPedal[k]) continue;
        pendingUnderPedal[k] = false;
        pending[k] = 0; // let go before it found a voice: it ends unheard
    }
    // Voices whose keys are still down do not carry the mark and sound on.
    for (Voice* v : voices)
    {
        if (!v->heldByPedal)
            continue;
        v->heldByPedal = false;
        v->releaseTime = time;
        SendToTrigger(v, time, ks::kEventNoteOff, 0, v->key);
    }
}

void VoiceList::PolyAftertouch(ks::SampleTime time, int32_t key, int32_t amount)
{
    const int i = FindVoiceOfKey(key);
    if (i >= 0)
        SendToTrigger(voices[size_t(i)], time, ks::kEventPolyAftertouch, amount, key);
}

void VoiceList::ForwardToVoiceOfKey(ks::SampleTime time, int32_t handle, int32_t pin, int32_t key, int32_t size,
                                    const void* data)
{
    const int i = FindVoiceOfKey(key);
    KsAudioMaster* m = Owner()->GetMaster();
    if (i < 0 || !m)
        return;
    const int32_t number = voices[size_t(i)]->number;
    // Follows the chain of clones from the module with this handle to the one belonging to the
    // key's voice; if the chain has none, the value is dropped.
    for (ug_base* module = m->FindUgByHandle(handle); module; module = module->nextClone)
    {
        if (module->voiceNumber == number)
        {
            module->QueuePinEvent(time, pin, DT_FLOAT, data, size);
            return;
        }
    }
}

void VoiceList::ForgetKeyOfModule(ug_base* module)
{
    for (Voice* v : voices)
    {
        if (v->trigger == module)
            v->key = 0;
    }
}

void VoiceList::SetProgram(ug_container* owner, int32_t program)
{
    KsAudioMaster* m = Owner()->GetMaster();
    const ks::SampleTime when = m ? m->RunEnd() : 0;
    for (Voice* v : voices)
    {
        if (!v->open)
            continue;
        for (ug_base* module : v->modules)
        {
            if (module->patchOwner == owner)
                module->OnProgramChange(when, program);
        }
    }
}

// Several voices can carry the same key. One whose key is still down wins at once; otherwise the
// one released last is taken, so of two released at 1000 and 5000 the second is returned. A
// releaseTime of 0 marks a suspended voice and is passed over, and -1 means no voice has the key.
int VoiceList::FindVoiceOfKey(int32_t key) const
{
    int latest = -1;
    for (int i = int(voices.size()) - 1; i >= 0; --i)
    {
        const Voice* v = voices[size_t(i)];
        if (v->key != key)
            continue;
        if (v->releaseTime == ks::kTimeNever && !v->heldByPedal)
            return i;
        if (v->releaseTime != 0 && (latest < 0 || v->releaseTime > voices[size_t(latest)]->releaseTime))
            latest = i;
    }
    return latest;
}
