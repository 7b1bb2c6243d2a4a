/*
 * Turns MIDI drum notes into a trigger and a velocity output per drum, with each wired drum
 * playing in a voice of its own. AssignOutputVoices hands out the voices, and Open then maps keys
 * to the drums that have one. OnMidiData translates a note into a drum's key and passes it to the
 * voice list; NoteOn and NoteOff shape the pulse by queuing level events, which HandleEvent
 * applies. SubProcess writes the levels into the output buffers until they have settled, then lets
 * the module idle.
 */
#include "modules/midi/ug_drum_trigger.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/Helpers.h"
#include "engine/KsAudioMaster.h"
#include "engine/ug_container.h"

#include <algorithm>
#include <typeinfo>

namespace
{
ks::ModuleRegistration drumTriggerRegistration("Drum Trigger", 414, 292, nullptr,
                                               &ks::dspFactory<ug_drum_trigger>,
                                               ModuleFlags::StructureView | ModuleFlags::PolyphonicSource |
                                                   ModuleFlags::PolyphonicAggregator);

// `key` is what MapNote returns for the drum and the index into noteMap_. `trigger` is a pin
// number that must match the order in ListInterface; the velocity pin is the one after it. The
// user drums take keys 0 to 3, the index of their note pin.
struct DrumPins
{
    int key;
    int trigger;
    const char16_t* name; // of the trigger pin
};
// In output order; the "Vel" pin follows each trigger pin.
constexpr DrumPins kDrumPins[ug_drum_trigger::kDrums] = {
    {35, 5, u"Kick Trig"},   {38, 7, u"Snare Trig"}, {42, 9, u"Hi Hat Trig"}, {56, 12, u"Cow Bell Trig"},
    {45, 14, u"Tom1 Trig"},  {47, 16, u"Tom2 Trig"}, {50, 18, u"Tom3 Trig"},  {39, 20, u"Clap Trig"},
    {49, 22, u"Crash Trig"}, {54, 24, u"Tamb Trig"}, {51, 26, u"Ride Trig"},  {0, 28, u"User1 Trig"},
    {1, 30, u"User2 Trig"},  {2, 36, u"User3 Trig"}, {3, 38, u"User4 Trig"},
};

constexpr int kVelocityRamp = 4;

// A module takes the first voice number that reaches it and 0 once a different one follows; true
// when its number changed.
bool takeVoice(ug_base* m, int32_t voice)
{
    // A module at -1 reached by voice 2 becomes 2; when voice 3 reaches it too it becomes 0 and
    // stays there.
    if (m->voiceNumber == voice || m->voiceNumber == 0) return false;
    m->voiceNumber = m->voiceNumber < 0 ? voice : 0;
    return true;
}
} // namespace

ug_drum_trigger::ug_drum_trigger()
{
    // One module triggers every drum voice: it is not cloned. Voice mutes of its container are on.
    flags &= ~uint32_t(UGF_POLYPHONIC);
    flags |= UGF_MIDI_TO_CV;
    for (DrumOutput& out : outputs_)
        out.velocity.Init(smart_output::kLinear, kVelocityRamp);
    // -1 marks a key without a drum, whose notes are ignored.
    noteMap_.fill(-1);
}

ug_drum_trigger::~ug_drum_trigger() = default;

ug_base* ug_drum_trigger::Create()
{
    return new ug_drum_trigger;
}

int ug_drum_trigger::TriggerPin(int drum)
{
    return kDrumPins[drum].trigger;
}

// The order of the calls fixes the pin numbers that kDrumPins and the Pin enum rely on, so
// inserting a pin shifts all that follow.
void ug_drum_trigger::ListInterface(InterfaceObjectArray& list)
{
    auto decay = [&](const char16_t* name, const char16_t* def, const char16_t* hint)
    {
        list.push_back(new InterfaceObject(nullptr, typeid(float*), name, DR_IN, DT_FSAMPLE, def, CString(),
                                           PinFlags::InputMark, hint));
    };
    auto outputs = [&](std::initializer_list<const char16_t*> names)
    {
        for (const char16_t* name : names)
            list.push_back(
                new InterfaceObject(nullptr, typeid(float*), name, DR_OUT, DT_FSAMPLE, u"0", CString(), 0));
    };
    auto noteNumber = [&](int n, const char16_t* name, const char16_t* def, const char16_t* hint)
    {
        list.push_back(new InterfaceObject(&this->userNote[size_t(n)], typeid(int16_t), name, DR_IN, DT_ENUM,
                                           def, u"range 0,127", PinFlags::Minimised, hint));
    };
    const char16_t* userHint = u"Set this to the MIDI note number of the percussion you want to use";

    list.push_back(new InterfaceObject(&midiInput, typeid(midi_input), u"MIDI In", DR_IN, DT_MIDI, CString(),
                                       CString(), 0));
    list.push_back(ks::midiChannelPin(&channel));
    decay(
        u"Open HH Decay", u"5",
        u"Three different MIDI notes can trigger a hi-hat, but each one will vary the 'Hi Hat Decay' output, "
        u"which you can connect to an envelope generator");
    decay(u"Pedal HH Decay", u"3.5", u"");
    decay(u"Close HH Decay", u"2.5", u"");
    outputs({u"Kick Trig", u"Vel", u"Snare Trig", u"Vel", u"Hi Hat Trig", u"Vel", u"Hi Hat Decay"});
    outputs({u"Cow Bell Trig", u"Vel", u"Tom1 Trig",  u"Vel", u"Tom2 Trig", u"Vel", u"Tom3 Trig", u"Vel",
             u"Clap Trig",     u"Vel", u"Crash Trig", u"Vel", u"Tamb Trig", u"Vel", u"Ride Trig", u"Vel",
             u"User1 Trig",    u"Vel", u"User2 Trig", u"Vel"});
    noteNumber(0, u"User1 Note #", u"62", userHint);
    noteNumber(1, u"User2 Note #", u"64", u"");
    noteNumber(2, u"User3 Note #", u"70", userHint);
    noteNumber(3, u"User4 Note #", u"37", u"");
    // Listed after the four note-number pins, which is why these drums start at pins 36 and 38
    // instead of following User2 directly.
    outputs({u"User3 Trig", u"Vel", u"User4 Trig", u"Vel"});
}

// ---- Voices ------------------------------------------------------------------------------------

void ug_drum_trigger::AssignOutputVoices()
{
    // Voices are numbered from 1 in drum order, and only drums with a connected output take one.
    // With just kick, snare and clap wired they get 1, 2 and 3, and the others get -1.
    int32_t next = 1;
    for (int drum = 0; drum < kDrums; ++drum)
    {
        const int first = kDrumPins[drum].trigger;
        // The hi-hat has a third output, its decay, directly after the velocity pin; a cable on
        // that alone also gives it a voice.
        const int last = drum == kHiHat ? PN_HI_HAT_DECAY : first + 1;
        const bool used = std::any_of(plugs.begin() + first, plugs.begin() + last + 1,
                                      [](const UPlug* p) { return p->IsConnected(); });
        DrumOutput& out = outputs_[size_t(drum)];
        out.voice = used ? next++ : -1;
        if (!used) continue;
        for (int pin = first; pin <= last; ++pin)
            for (connector* c : plugs[size_t(pin)]->connectors)
            {
                // Modules in other containers keep their number. The module's own number is what
                // travels on downstream, since takeVoice may have turned it into 0 for a module
                // shared by two drums.
                ug_base* far = c->to->owner;
                if (far->container == container && takeVoice(far, out.voice))
                    far->PropagateVoiceDownstream(far->voiceNumber);
            }
    }
}

void ug_drum_trigger::ReportVoicelessOutputs()
{
    // A module fed by two drum outputs belongs to neither drum's voice. A drum output whose modules
    // are all shared so, with no later drum making voices up to its number, has no voice to play in:
    // its notes start nothing.
    VoiceList* voices = Voices();
    if (reportedVoiceless_ || !voices) return;
    CString drums, shared;
    for (int drum = 0; drum < kDrums; ++drum)
    {
        const DrumOutput& out = outputs_[size_t(drum)];
        // Voice numbers index the voice list, so one at or past its count has no voice behind it:
        // with a count of 3, drums on voices 1 and 2 can play and one on voice 3 is reported.
        if (out.voice <= 0 || out.voice < voices->GetVoiceCount()) continue;
        drums += (drums.IsEmpty() ? u"" : u", ") + CString(u"\"") + kDrumPins[drum].name + u"\"";
        const int first = kDrumPins[drum].trigger;
        const int last = drum == kHiHat ? PN_HI_HAT_DECAY : first + 1;
        for (int pin = first; pin <= last; ++pin)
            for (connector* c : plugs[size_t(pin)]->connectors)
            {
                // The quotes are part of the searched text, so "VCA" is not taken as already
                // listed when only "VCA 2" is.
                const CString name = u"\"" + c->to->owner->GetModuleName() + u"\"";
                if (shared.Find(name) < 0) shared += (shared.IsEmpty() ? u"" : u", ") + name;
            }
    }
    if (drums.IsEmpty()) return;
    reportedVoiceless_ = true;
    ShowMessage(u"The drum outputs " + drums + u" are wired straight into " + shared +
                u", which no single drum's voice can hold: they play nothing. Give each drum output a "
                u"module of its own (an \"Inverter\", a \"VCA\", an envelope) before they meet.");
}

int ug_drum_trigger::MapNote(int note) const
{
    // The user notes are tried first, so a user drum set to 38 takes that note from the snare. If
    // two user pins hold the same note, the lower one wins.
    for (int n = 0; n < 4; ++n)
        if (note == userNote[size_t(n)]) return n;
    // Folds related notes onto the one key a drum listens to, such as 44 and 46 onto the hi-hat's
    // 42. Other notes pass through if they fit the key table; whether a drum answers is decided by
    // noteMap_.
    switch (note)
    {
    case 36:
        return 35;
    case 40:
        return 38;
    case 41:
    case 43:
        return 45;
    case 44:
    case 46:
        return 42;
    case 48:
        return 47;
    case 57:
        return 49;
    default:
        return note >= 0 && note < kKeys ? note : -1;
    }
}

// ---- Open --------------------------------------------------------------------------------------

int ug_drum_trigger::Open()
{
    ug_notesource::Open();
    noteMap_.fill(-1);
    for (int drum = 0; drum < kDrums; ++drum)
    {
        DrumOutput& out = outputs_[size_t(drum)];
        out.key = kDrumPins[drum].key;
        out.trigger = plugs[size_t(kDrumPins[drum].trigger)];
        out.triggerSamples = out.trigger->GetSamplePtr();
        out.velocity.AttachToPlug(plugs[size_t(kDrumPins[drum].trigger + 1)]);
        // Voices must have been assigned before this point: a drum without one stays out of the
        // map, and its notes are dropped in OnMidiData.
        if (out.voice > 0) noteMap_[size_t(out.key)] = drum;
    }
    ReportVoicelessOutputs();
    // The four user note pins lie among the outputs but are inputs, so they are left out.
    for (int pin = PN_KICK_TRIG; pin < PN_COUNT; ++pin)
        if (pin < PN_USER1_NOTE || pin > PN_USER4_NOTE) plugs[size_t(pin)]->SetState(sampleClock, ST_STATIC);
    decaySamples_ = plugs[PN_HI_HAT_DECAY]->GetSamplePtr();
    // Held in samples, as NoteOff and HandleEvent compare it with sample times. Without a master
    // the length is worked out for 44100 Hz.
    minimumTriggerLength_ =
        MillisecondsToSamples(kMinimumTriggerMilliseconds, master ? int32_t(master->SampleRate()) : 44100);
    return 0;
}

// SubProcess passes over an output whose countdown has run out, so the countdowns are rearmed to
// have every output written again after a wake.
void ug_drum_trigger::Wake()
{
    ug_notesource::Wake();
    for (DrumOutput& out : outputs_)
        out.velocity.RearmSleepCountdown();
}

// ---- MIDI and notes ----------------------------------------------------------------------------

void ug_drum_trigger::OnMidiData(ks::SampleTime time, int32_t message)
{
    int kind = message & 0xF0;
    const int d1 = (message >> 8) & 0xFF;
    const int d2 = (message >> 16) & 0xFF;
    // MIDI defines a note on with velocity 0 as a note off.
    if (kind == 0x90 && d2 == 0) kind = 0x80;
    VoiceList* voices = Voices();
    if (kind == 0xB0 && (d1 == 120 || d1 == 123))
    {
        // MIDI's own way to end every note (a host's stop, loop or panic).
        ReleaseHeldDrums(time);
        return;
    }
    if (!voices || (kind != 0x80 && kind != 0x90)) return;
    // Two lookups: note 46 becomes key 42, and noteMap_ turns 42 into the hi-hat's drum index, or
    // -1 if the hi-hat has no voice.
    const int key = MapNote(d1);
    const int drum = key >= 0 ? noteMap_[size_t(key)] : -1;
    if (drum < 0) return;
    if (kind == 0x80)
    {
        // The voice list queues the release on the drum's voice after any note on of the same time,
        // so a note that starts and ends on one sample still gives its whole pulse (NoteOff).
        voices->ReleaseKey(time, key, d2);
        return;
    }
    const int32_t voice = outputs_[size_t(drum)].voice;
    if (voice < 0) return;

    // Starts from the present value, so other drums leave the decay output alone. The choice goes
    // by the raw note because all three hi-hat notes share key 42.
    float decay = decay_;
    if (d1 == 42)
        decay = plugs[PN_CLOSE_HH_DECAY]->GetValueAtPosition();
    else if (d1 == 44)
        decay = plugs[PN_PEDAL_HH_DECAY]->GetValueAtPosition();
    else if (d1 == 46)
        decay = plugs[PN_OPEN_HH_DECAY]->GetValueAtPosition();
    const bool decayChanged = decay != decay_;
    if (decayChanged)
    {
        decay_ = decay;
        // Keeps SubProcess writing the new decay for a whole sub-block, so no old value remains in
        // the buffer when the module idles.
        decayCountdown_ = SubBlockSize();
        SetProcessFunction(&ug_notesource::ProcessSub);
    }
    // The voice is named explicitly, so a drum plays in the voice its downstream modules were
    // given.
    voices->NoteOn(time, key, d2, -1, voice);
    if (decayChanged) plugs[PN_HI_HAT_DECAY]->SetState(sampleClock, ST_STATIC);
}

void ug_drum_trigger::ReleaseHeldDrums(ks::SampleTime time)
{
    VoiceList* voices = Voices();
    if (!voices) return;
    for (const DrumOutput& out : outputs_)
    {
        if (out.voice <= 0 || out.voice >= voices->GetVoiceCount()) continue;
        const Voice* v = voices->GetVoice(out.voice);
        // Releases only a voice that is still held, sounding and playing this drum's own key; one
        // released earlier keeps its release time.
        if (v->releaseTime == ks::kTimeNever && !v->IsIdle() && v->key == out.key)
            voices->ReleaseKey(time, out.key, 0);
    }
}

void ug_drum_trigger::NoteOn(int16_t key, int16_t velocity)
{
    const ks::SampleTime now = sampleClock;
    currentNote = key;
    SetProcessFunction(&ug_notesource::ProcessSub);
    if (key < 0 || key >= kKeys || noteMap_[size_t(key)] < 0) return;
    const int drum = noteMap_[size_t(key)];
    DrumOutput& out = outputs_[size_t(drum)];
    // The trigger is pulled low now and raised by an event kTriggerDelay samples later. A drum
    // struck again while its trigger is still high therefore gets a new rising edge.
    out.level = 0.0f;
    out.trigger->SetState(now, ST_STATIC);
    // MIDI velocity is scaled so that 127 gives 1.0. It is set before the trigger rises, so the
    // new value is under way when the pulse arrives.
    out.velocity.SetValueDefaultRamp(now, float(velocity) / 127.0f);
    out.velocity.sleepCountdown = SubBlockSize();
    // NoteOff measures the minimum pulse from this time, and HandleEvent uses it to recognise a
    // newer hit.
    out.lastTrigger = now;
    AddEvent(MakeEvent(now + kTriggerDelay, kEventTriggerLevel, drum, 1));
}

void ug_drum_trigger::NoteOff(int16_t key, int16_t velocity)
{
    // The voice list's release of every voice names key -1: the pulses run their course.
    if (key < 0 || key >= kKeys || noteMap_[size_t(key)] < 0) return;
    const int drum = noteMap_[size_t(key)];
    const DrumOutput& out = outputs_[size_t(drum)];
    // The pulse ends as long after the release as it began after the note on, but never before the
    // minimum length. With a delay of 2 and a minimum of 400 samples, a hit at 1000 released at
    // 1100 ends at 1400, and one released at 2000 ends at 2002.
    const ks::SampleTime end = std::max(sampleClock + kTriggerDelay, out.lastTrigger + minimumTriggerLength_);
    AddEvent(MakeEvent(end, kEventTriggerLevel, drum, 0));
    // The voice is released from here on, but its monitor must not put it to sleep before the pulse
    // has ended: the modules behind a trigger that still stands high would hold it high for ever.
    VoiceList* voices = Voices();
    if (voices && out.voice > 0 && out.voice < voices->GetVoiceCount())
    {
        Voice* v = voices->GetVoice(out.voice);
        if (v->releaseTime != ks::kTimeNever && v->releaseTime < end) v->releaseTime = end;
    }
}

void ug_drum_trigger::HandleEvent(KestruneEvent* e)
{
    // Only the trigger level events queued by NoteOn and NoteOff are handled here; parm1 is the
    // drum and parm2 the level, 1 or 0.
    if (e->eventType != kEventTriggerLevel)
    {
        ug_notesource::HandleEvent(e);
        return;
    }
    SetProcessFunction(&ug_notesource::ProcessSub);
    if (e->parm1 < 0 || e->parm1 >= kDrums) return;
    DrumOutput& out = outputs_[size_t(e->parm1)];
    // With a minimum of 400 samples, a hit at 1000 queues its end for 1400. After a second hit at
    // 1300 that event is ignored, because 1300 > 1000. The comparison must stay strict: without
    // the second hit it is 1000 > 1000, which is false, and the pulse ends on time.
    const ks::SampleTime now = sampleClock;
    // A newer note on started the pulse again: its own release ends it.
    if (e->parm2 == 0 && out.lastTrigger > now - minimumTriggerLength_) return;
    out.level = float(e->parm2);
    out.velocity.sleepCountdown = SubBlockSize();
    out.trigger->SetState(now, ST_STATIC);
}

// ---- Processing --------------------------------------------------------------------------------

void ug_drum_trigger::SubProcess(int bufferOffset, int sampleFrames)
{
    bool canSleep = true;
    for (int drum = kDrums - 1; drum >= 0; --drum)
    {
        DrumOutput& out = outputs_[size_t(drum)];
        // A settled output is skipped, as its buffer already holds the constant value.
        if (out.velocity.sleepCountdown <= 0) continue;
        out.velocity.Process(bufferOffset, sampleFrames, canSleep);
        // The level is constant for the whole piece; changes come from NoteOn and HandleEvent
        // between calls.
        std::fill_n(out.triggerSamples + bufferOffset, sampleFrames, out.level);
    }
    if (decayCountdown_ > 0)
    {
        std::fill_n(decaySamples_ + bufferOffset, sampleFrames, decay_);
        decayCountdown_ -= sampleFrames;
        canSleep = false;
    }
    else if (canSleep)
    {
        // Reached once the decay has been written out and canSleep is still true. NoteOn, a
        // trigger level event or a changed hi-hat decay installs ProcessSub again.
        SetProcessFunction(&ug_base::ProcessIdle);
    }
}
