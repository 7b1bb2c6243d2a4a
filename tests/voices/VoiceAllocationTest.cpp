// Notes to voices: stealing, waiting notes, mono priorities and legato, retrigger on key up, the
// hold pedal and repeated keys. Each row plays steps on a container with a trigger and checks what
// each voice's trigger received and what the patch-parameter setter sent to each voice.

#include "VoiceTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace ks::test
{
namespace
{
// The op decides which fields count: 'p', 'P', 'r' and 'R' use just the time, 's' takes a voice
// index in key, and mode matters for 'n', 'f' and 'k'. Mode packs two values, the allocation mode
// in the low byte and the mono priority in the next, so 0x304 is mode 4 with priority 3.
struct Step
{
    // n note on, f note off, k key up with retrigger, p/P pedal down/up, s suspend voice, r replay,
    // R replay if the suspension asked for one
    char op;
    int key;      // key, or voice index for 's'
    int time;
    int mode = 1; // allocation mode (note on, key up); low byte >= 4 and priority for note off
};

// The container gets polyphony + reserve voices, numbered from 0, so 2 and 1 make voices 0 to 2.
// The expectations are compared as whole strings, so an extra or a lacking event fails the row.
struct Row
{
    const char* name;
    int polyphony;
    int reserve;
    std::vector<Step> steps;
    const char* events;  // "<voice>:<+|-|~><key>@<time>" sorted by time, then voice
    // Left empty, the check is skipped unless events is empty too: a row that expects no events
    // also demands that the setter was sent nothing.
    const char* setter;  // "" = not checked
    // Null leaves the listener unchecked. Otherwise the entries are "<voice>:<key>" in call order,
    // with n for a new note and l for a legato one.
    const char* listener = nullptr;
};

// In StealOldestNote the notes at 10 and 20 fill the polyphony of 2. The third, at 30, plays on
// the spare voice 0 while voice 1, the oldest, gets its note-off at the same time, and the setter
// clears voice 1 (1A0 1G0) before it starts voice 0. With reserve 0 there is no spare voice, so
// the third note waits until voice 1 is suspended and the replay runs. In the release-all row
// 0x8000 | 5 is 32773, so "-32773" is the note-off sign followed by that key.
const Row kRows[] = {
    {"StealOldestNote", 2, 1, {{'n', 60, 10}, {'n', 62, 20}, {'n', 64, 30}},
     "1:+60@10 2:+62@20 0:+64@30 1:-60@30",
     "1A1 1I60 1G1 2A1 2I62 2G1 1A0 1G0 0A1 0I64 0G1"},
    {"StealEarliestReleasedFirst", 2, 1, {{'n', 60, 10}, {'n', 62, 20}, {'f', 62, 30}, {'n', 64, 40}},
     "1:+60@10 2:+62@20 2:-62@30 0:+64@40 2:-62@40", ""},
    {"NinthOfEightStealsAndUsesAReserveVoice", 8, 3,
     {{'n', 60, 10}, {'n', 61, 20}, {'n', 62, 30}, {'n', 63, 40}, {'n', 64, 50}, {'n', 65, 60}, {'n', 66, 70},
      {'n', 67, 80}, {'n', 68, 90}},
     "1:+60@10 2:+61@20 3:+62@30 4:+63@40 5:+64@50 6:+65@60 7:+66@70 8:+67@80 1:-60@90 9:+68@90", ""},
    {"ReserveZeroNoteWaitsAndIsReplayed", 2, 0,
     {{'n', 60, 10}, {'n', 62, 20}, {'n', 64, 30}, {'s', 1, 40}, {'r', 0, 50}},
     "1:+60@10 0:+62@20 1:-60@30 1:+64@50",
     "1A1 1I60 1G1 0A1 0I62 0G1 1A0 1G0 1A1 1I64 1G1"},
    {"MonoLastReturnsToHeldKeyAsLegato", 8, 3,
     {{'n', 60, 10, 0x304}, {'n', 64, 20, 0x304}, {'f', 64, 30, 0x304}},
     "0:+60@10 0:+64@20 0:+60@30", "0A1 0I60 0G1 0I64 0G1 0I60 0G1", "0:60n 0:64l 0:60l"},
    {"MonoLowIgnoresAHigherKey", 8, 3,
     {{'n', 60, 10, 0x104}, {'n', 64, 20, 0x104}, {'f', 64, 30, 0x104}},
     "0:+60@10", "0A1 0I60 0G1"},
    {"MonoHighReturnsToTheLowerHeldKey", 8, 3,
     {{'n', 64, 10, 0x204}, {'n', 60, 20, 0x204}, {'f', 64, 30, 0x204}},
     "0:+64@10 0:+60@30", "0A1 0I64 0G1 0I60 0G1", "0:64n 0:60l"},
    {"RetriggerOnKeyUpSendsTheKeyWithoutNoteOn", 8, 3,
     {{'n', 60, 10, 0x305}, {'n', 64, 20, 0x305}, {'k', 64, 30, 0x305}},
     "0:+60@10 0:+64@20", "0A1 0I60 0G1 0I64 0G1 0A1 0I60", "0:60n 0:64n 0:60l"},
    {"PedalHoldsTheNoteUntilReleased", 8, 3, {{'n', 60, 10}, {'p', 0, 15}, {'f', 60, 20}, {'P', 0, 30}},
     "1:+60@10 1:-60@30", "1A1 1I60 1G1"},
    {"PedalUpWithoutPedalDownReleasesNothing", 8, 3, {{'n', 60, 10}, {'P', 0, 20}}, "1:+60@10", ""},
    {"WaitingNoteLetGoUnderThePedalPlaysHeldByItAndEndsWithIt", 2, 0,
     {{'n', 60, 10}, {'n', 62, 20}, {'n', 64, 30}, {'p', 0, 35}, {'f', 64, 40}, {'s', 1, 45}, {'r', 0, 50},
      {'P', 0, 60}},
     "1:+60@10 0:+62@20 1:-60@30 1:+64@50 1:-64@60", ""},
    {"WaitingNoteLetGoUnderThePedalEndsUnheardWithThePedal", 2, 0,
     {{'n', 60, 10}, {'n', 62, 20}, {'n', 64, 30}, {'p', 0, 35}, {'f', 64, 40}, {'P', 0, 45}, {'s', 1, 50},
      {'R', 0, 55}},
     "1:+60@10 0:+62@20 1:-60@30", ""},
    {"WaitingKeyStruckAgainUnderThePedalIsHeldAgain", 2, 0,
     {{'n', 60, 10}, {'n', 62, 20}, {'n', 64, 30}, {'p', 0, 35}, {'f', 64, 40}, {'n', 64, 42}, {'s', 1, 45},
      {'r', 0, 50}, {'P', 0, 60}},
     "1:+60@10 0:+62@20 1:-60@30 1:+64@50", ""},
    {"RepeatedKeyReusesItsVoiceInMode0", 8, 3, {{'n', 60, 10, 0}, {'n', 60, 20, 0}},
     "1:+60@10 1:+60@20", "1A1 1I60 1G1 1I60 1G1"},
    // The released voice's trigger gets the note-off a stolen one gets: one that plays its own notes
    // ends its note.
    {"RepeatedKeyReleasesItsVoiceInMode1", 8, 3, {{'n', 60, 10, 1}, {'n', 60, 20, 1}},
     "1:+60@10 1:-60@20 2:+60@20", "1A1 1I60 1G1 1A0 1G0 2A1 2I60 2G1"},
    {"ReleaseAllKeysFlagReachesEveryActiveVoice", 8, 3,
     {{'n', 60, 10}, {'n', 62, 10}, {'f', 0x8000 | 5, 20}},
     "1:+60@10 2:+62@10 1:-32773@20 2:-32773@20", ""},
    {"OutOfRangeKeysChangeNothing", 8, 3,
     {{'n', 200, 10}, {'n', -3, 10}, {'f', 300, 20}, {'k', 128, 30}, {'f', 0x8000 | 0x7F00, 40, 0x304}},
     "", ""},
};

// Tells a new note from a legato move to another key. The trigger's events can't show the
// difference, because both appear there as a note-on.
class Listener : public NoteListener
{
public:
    void OnVoiceNote(SampleTime, int32_t voice, int32_t key, int32_t, bool newNote) override
    {
        if (!text.empty())
            text += ' ';
        text += std::to_string(voice) + ":" + std::to_string(key) + (newNote ? "n" : "l");
    }
    std::string text;
};

// Reads the note events waiting in the triggers' queues without removing them. The table test does
// not run the engine before this call, so the events are still queued.
std::string triggerEvents(ug_container* c)
{
    std::vector<std::tuple<SampleTime, int, std::string>> all;
    std::vector<ug_base*> seen;
    for (int n = 0; n < c->GetVoiceCount(); ++n)
    {
        // A voice without a trigger is skipped, and a trigger shared by several voices is read
        // once; otherwise its events would be listed again for each voice.
        ug_base* t = c->GetVoice(n)->trigger;
        if (!t || std::find(seen.begin(), seen.end(), t) != seen.end())
            continue;
        seen.push_back(t);
        // A trigger that is its own prototype is the original and counts as voice 0, whichever
        // voice led to it. A clone counts for the voice that holds it.
        const int voice = t->prototype == t ? 0 : n;
        for (KestruneEvent* e = t->FirstEvent(); e; e = e->next)
        {
            const char* sign = e->eventType == kEventNoteOn    ? "+"
                               : e->eventType == kEventNoteOff ? "-"
                                                               : nullptr;
            if (!sign)
                continue;
            all.emplace_back(e->timeStamp, voice,
                             std::to_string(voice) + ":" + sign + std::to_string(e->parm2) + "@" +
                                 std::to_string(e->timeStamp));
        }
    }
    // Compares time and voice alone and leaves ties in queue order. Comparing the text as well
    // would put '+' before '-' and hide whether a voice got its note-off ahead of a note-on at the
    // same time.
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    std::string out;
    for (const auto& entry : all)
    {
        if (!out.empty())
            out += ' ';
        out += std::get<2>(entry);
    }
    return out;
}
} // namespace

// A row gets its own engine and container, so no held key, pedal state or queued event carries
// over into the next one.
TEST(VoiceAllocation, TableOfCases)
{
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.name);
        // Has to exist before the engine so that the container's setter is made by it; the cast to
        // SetterStandIn below depends on that. Being declared first, it is also destroyed after
        // the engine.
        StandInSource source;
        TestEngine e;
        ug_container* c = e.root;
        ProbeModule* trigger = addTrigger(e);
        auto* osc = e.probe({{u"In", DR_IN, DT_FSAMPLE}});
        e.connect(trigger, 0, osc, 0);
        auto* setter = static_cast<SetterStandIn*>(c->GetPatchParameterSetter());
        ASSERT_NE(setter, nullptr);
        // Both counts are set before the voices are made, so that the list comes out at their sum:
        // 8 and 3 give 11 voices.
        c->SetPolyphony(int16_t(row.polyphony));
        c->SetPolyphonyReserve(row.reserve);
        c->SetupPolyphony();
        c->CreateVoices();
        ASSERT_EQ(c->GetVoiceCount(), row.polyphony + row.reserve);
        Listener listener;
        c->noteListener = &listener;
        // Before the first note every voice has fallen silent.
        for (int n = 0; n < c->GetVoiceCount(); ++n)
            c->GetVoice(n)->Suspend(0);

        for (const Step& s : row.steps)
        {
            const bool mono = (s.mode & 0xFF) >= kModeMono;
            switch (s.op)
            {
            // The final -1 asks for no particular voice. The choice is left to the container, and
            // that choice is what the rows check.
            case 'n': c->NoteOn(s.time, s.key, 100, s.mode, -1); break;
            // Mono and priority come out of the one mode value: 0x304 gives mono with priority 3,
            // the default 1 gives not mono with priority 0.
            case 'f': c->NoteOff(s.time, s.key, 0.0f, mono, (s.mode >> 8) & 0xFF); break;
            case 'k': c->KeyUpWithRetrigger(s.time, s.key, s.mode); break;
            case 'p': c->SetHoldPedal(s.time, true); break;
            case 'P': c->SetHoldPedal(s.time, false); break;
            case 's': c->GetVoice(s.key)->Suspend(s.time); break;
            // With nothing queued the step does nothing, which suits a row whose waiting note has
            // already ended. Otherwise it goes on as 'r', which demands an event.
            case 'R':
                if (!setter->FirstEvent()) break;
                [[fallthrough]];
            case 'r':
            {
                // The suspension asked the setter to replay the waiting note.
                KestruneEvent* e19 = setter->FirstEvent();
                ASSERT_NE(e19, nullptr);
                EXPECT_EQ(e19->eventType, kEventReplayPendingKeys);
                // The replay plays at the event's time stamp, so the row decides when it happens:
                // with voice 1 suspended at 40 and the replay at 50, the waiting key 64 starts at
                // 50.
                e19->timeStamp = s.time;
                setter->HandleEvent(e19);
                break;
            }
            default: FAIL() << "unknown step";
            }
        }
        EXPECT_EQ(triggerEvents(c), row.events);
        if (row.setter[0] || std::string(row.events).empty())
        {
            EXPECT_EQ(setter->calls, row.setter);
        }
        if (row.listener)
        {
            EXPECT_EQ(listener.text, row.listener);
        }
    }
}

TEST(VoiceAllocation, NoteStackWithoutHeldKeysEndsTheSearch)
{
    StandInSource source;
    TestEngine e;
    addTrigger(e);
    ug_container* c = e.root;
    // 16 notes fill the ring; all but the last are released in plain mode, then the last one is
    // released in mono "last" mode: the search finds no held key and stops.
    for (int k = 0; k < 16; ++k)
        c->NoteOn(k, 40 + k, 100, 0x304, -1);
    // Lets go of keys 40 to 54, which leaves 55 as the one key still held.
    for (int k = 0; k < 15; ++k)
        c->NoteOff(20 + k, 40 + k, 0.0f, false, 0);
    c->NoteOff(40, 55, 0.0f, true, kPriorityLast);
    // Goes over the whole key range, so keys that were never struck must read as not held too.
    for (int k = 0; k < 128; ++k)
        EXPECT_FALSE(c->IsHeld(k));
}

TEST(VoiceAllocation, FindVoiceOfKeyPrefersTheHeldVoiceThenTheLatestRelease)
{
    StandInSource source;
    TestEngine e;
    addTrigger(e);
    ug_container* c = e.root;
    // The container starts out with voice 0, so adding 1 to 3 keeps each voice's number equal to
    // its index.
    for (int n = 1; n < 4; ++n)
        c->voices.push_back(new Voice(n));
    // Sets the fields directly instead of playing notes, which gives exact control over the
    // release times being compared.
    auto set = [&](int n, int key, SampleTime release, bool pedal) {
        Voice* v = c->GetVoice(n);
        v->key = int16_t(key);
        v->releaseTime = release;
        v->heldByPedal = pedal;
    };
    set(0, 60, 100, false);
    set(1, 60, 300, false);
    set(2, 60, kTimeNever, true);
    set(3, 61, kTimeNever, false);
    EXPECT_EQ(c->FindVoiceOfKey(60), 2) << "held by the pedal: its release time is never, the latest";
    set(2, 60, 0, false);
    // Voice 2 now has release time 0, the mark of a suspended voice. That leaves the releases at
    // 100 and 300, and voice 1 has the later one.
    EXPECT_EQ(c->FindVoiceOfKey(60), 1) << "latest release; a suspended voice is never chosen";
    EXPECT_EQ(c->FindVoiceOfKey(61), 3);
    EXPECT_EQ(c->FindVoiceOfKey(62), -1);
}

// CreateVoices is not called, so voice 0 is tested with the original modules and the flag can be
// read on osc itself rather than on a clone.
TEST(VoiceAllocation, SuspensionSleepsThePolyphonicModulesAndNoteOnWakesThem)
{
    StandInSource source;
    TestEngine e;
    ProbeModule* trigger = addTrigger(e);
    auto* osc = e.probe({{u"In", DR_IN, DT_FSAMPLE}});
    e.connect(trigger, 0, osc, 0);
    ug_container* c = e.root;
    c->SetupPolyphony();
    Voice* v = c->GetVoice(0);
    v->releaseTime = kTimeNever;
    v->Suspend(10);
    EXPECT_FALSE(osc->flags & UGF_SUSPENDED) << "a held note is not suspended";
    // Released at 5, before the suspension at 10, so this time it takes effect. The release time
    // then drops to 0, the value that FindVoiceOfKey passes over.
    v->releaseTime = 5;
    v->Suspend(10);
    EXPECT_TRUE(osc->flags & UGF_SUSPENDED);
    EXPECT_TRUE(v->IsIdle());
    EXPECT_EQ(v->releaseTime, 0);
    // The last argument names voice 0, the one just suspended, so starting a note there has to
    // wake its modules.
    c->NoteOn(20, 60, 90, 4, 0);
    EXPECT_FALSE(osc->flags & UGF_SUSPENDED);
    EXPECT_EQ(v->state, 1);
}
} // namespace ks::test

namespace ks::test
{
/// One voice and one in reserve, made, each playing a trigger into a probe; the voice monitor's
/// events are handed to a voice's trigger as the engine hands them.
struct MonitoredVoiceRig
{
    StandInSource source;
    TestEngine e;
    ug_container* c = nullptr;
    SetterStandIn* setter = nullptr;

    // Leaves the two voices as CreateVoices made them; a test that needs them silent first has to
    // suspend them itself.
    MonitoredVoiceRig()
    {
        ProbeModule* trigger = addTrigger(e);
        auto* osc = e.probe({{u"In", DR_IN, DT_FSAMPLE}});
        e.connect(trigger, 0, osc, 0);
        c = e.root;
        setter = static_cast<SetterStandIn*>(c->GetPatchParameterSetter());
        c->SetPolyphony(1);
        c->SetPolyphonyReserve(1);
        c->SetupPolyphony();
        c->CreateVoices();
    }
    // The event goes straight to the trigger's handler and does not enter its queue, so it takes
    // effect at once and has to be deleted here.
    void Send(Voice* v, int32_t type, SampleTime t)
    {
        KestruneEvent* ev = v->trigger->MakeEvent(t, type);
        ev->pointer = v;
        v->trigger->HandleEvent(ev);
        deleteEvent(ev);
    }
};

// Follows a voice through its states: 1 while it plays, 2 once deactivated, idle once suspended.
// Before the note-off at 30 both events must be ignored; after it, they work in that order.
TEST(VoiceMonitorEvents, DeactivationThenSuspensionOfAReleasedVoice)
{
    MonitoredVoiceRig rig;
    ug_container* c = rig.c;
    SetterStandIn* setter = rig.setter;
    Voice* v = c->GetVoice(1);
    v->Suspend(0);
    c->GetVoice(0)->Suspend(0);
    ASSERT_EQ(c->NoteOn(10, 60, 100, 1, -1), v);
    // The note-on has already sent values to the setter. Dropping them leaves just what the
    // monitor events cause.
    setter->calls.clear();

    auto send = [&](int32_t type, SampleTime t) { rig.Send(v, type, t); };
    send(UET_DEACTIVATE_VOICE, 20);
    send(UET_SUSPEND, 20);
    EXPECT_EQ(setter->calls, "") << "a held voice is neither deactivated nor suspended";
    EXPECT_EQ(v->state, 1);

    c->NoteOff(30, 60, 0.0f, false, 0);
    send(UET_DEACTIVATE_VOICE, 40);
    EXPECT_EQ(setter->calls, "1A0");
    EXPECT_EQ(v->state, 2);
    send(UET_SUSPEND, 50);
    EXPECT_TRUE(v->IsIdle());
    EXPECT_TRUE(v->trigger->flags & UGF_SUSPENDED);
}

// Deactivation at 40 sets the voice's state to 2. A note that takes the same voice at 50 must send
// the active value again, or the voice would play while the setter still had it as inactive.
TEST(VoiceMonitorEvents, MonoVoiceTakenAgainWhileDeactivatedIsActiveAgain)
{
    MonitoredVoiceRig rig;
    ug_container* c = rig.c;
    SetterStandIn* setter = rig.setter;
    const int32_t mono = kPriorityLast * 256 + kModeMono;
    Voice* v = c->NoteOn(10, 60, 100, mono, -1);
    ASSERT_NE(v, nullptr);
    c->NoteOff(30, 60, 0.0f, true, kPriorityLast);
    rig.Send(v, UET_DEACTIVATE_VOICE, 40);
    ASSERT_EQ(v->state, 2);
    setter->calls.clear();

    EXPECT_EQ(c->NoteOn(50, 63, 100, mono, -1), v);
    EXPECT_EQ(v->state, 1);
    // Both voices have one-digit numbers, so three characters are the whole first entry, such as
    // "0A1". Activation has to come ahead of the key and gate values.
    EXPECT_EQ(setter->calls.substr(0, 3), std::to_string(v->number) + "A1") << setter->calls;
}

TEST(VoiceForwarding, PerVoiceValueReachesTheCloneOfTheVoicePlayingTheKey)
{
    StandInSource source;
    TestEngine e;
    ProbeModule* trigger = addTrigger(e);
    auto* osc = e.probe({{u"In", DR_IN, DT_FSAMPLE}, {u"Level", DR_IN, DT_FLOAT}});
    e.connect(trigger, 0, osc, 0);
    ug_container* c = e.root;
    c->SetPolyphony(2);
    c->SetPolyphonyReserve(1);
    c->SetupPolyphony();
    c->CreateVoices();
    ASSERT_TRUE(e.start());
    for (int n = 0; n < c->GetVoiceCount(); ++n)
        c->GetVoice(n)->Suspend(0);
    Voice* v = c->NoteOn(0, 64, 100, 1, -1);
    ASSERT_NE(v, nullptr);
    const float value = 0.25f;
    // Names the original's handle, pin 1 (Level) and key 64, with 4 bytes of data; the container
    // has to turn the key into the voice that plays it.
    c->ForwardToVoiceOfKey(0, osc->handle, 1, 64, 4, &value);
    int withEvent = 0;
    // Starts at the original and follows its clones, so an event delivered to the wrong one is
    // found as well.
    for (ug_base* m = osc; m; m = m->nextClone)
    {
        for (KestruneEvent* ev = m->FirstEvent(); ev; ev = ev->next)
        {
            if (ev->eventType == UET_EVENT_SETPIN && ev->parm1 == 1)
            {
                ++withEvent;
                EXPECT_EQ(m->voiceNumber, v->number);
            }
        }
    }
    // A total of one shows that the value was not sent to every voice's copy.
    EXPECT_EQ(withEvent, 1);
}
} // namespace ks::test
