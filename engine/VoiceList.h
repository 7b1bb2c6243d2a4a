#pragma once
// Voices and polyphony of a container.
//
// A container holds its modules in voices. Voice 0 holds the modules as built; the polyphonic part
// (what lies downstream of the note-driven trigger and upstream of an input that needs per-voice
// signals) is cloned into further voices, and while playing each note gets a voice: stealing when
// there are too many, replaying notes that had to wait, mono modes with note priority and legato,
// and the hold pedal. Building happens on the GUI thread while the engine is stopped; the playing
// operations run on the DSP thread and allocate nothing.
//
// Keys are MIDI keys 0..127. A key with bit 0x8000 set means "every voice" to the release
// operations; any other key outside 0..127 leaves the per-key state alone.

#include "engine/KestruneEvent.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

class ug_base;
class ug_container;
class KsAudioMaster;
class UPlug;
class VoiceList;
class Voice;

namespace ks
{
/// The container's patch-parameter setter as the voice list sees it: per-voice values sent only to
/// the modules of one voice. Implemented by the "KS Patch Parameter Setter" module.
class VoiceParameterSetter
{
public:
    virtual void SendVoiceActive(SampleTime time, int32_t voice, float value) = 0;
    virtual void SendVoiceId(SampleTime time, int32_t voice, int32_t key) = 0;
    virtual void SendGate(SampleTime time, int32_t voice, float value) = 0;
    /// The output that carries the voice signal a pin names as its host connection ("Voice/Active",
    /// "Voice/Gate" or "Voice/VirtualVoiceId"), or null for any other name.
    virtual UPlug* VoiceSignalOutput(const CString& hostControl) { return nullptr; }

protected:
    ~VoiceParameterSetter() = default;
};

/// Told of every note a voice starts (the DSP patch manager sends the per-note values).
/// `newNote` is false for a legato note or a mono return to a held key.
class NoteListener
{
public:
    virtual void OnVoiceNote(SampleTime time, int32_t voice, int32_t key, int32_t velocity, bool newNote) = 0;

protected:
    ~NoteListener() = default;
};

/// A "VoiceMonitor" module: watches the outputs that leave one voice.
class VoiceMonitorModule
{
public:
    virtual void SetVoice(Voice* voice) = 0;

protected:
    ~VoiceMonitorModule() = default;
};

/// A drum trigger: numbers the chains of its outputs so that each becomes a voice of its own.
class DrumTrigger
{
public:
    /// Calls PropagateVoiceDownstream with a voice number above 0 for each output group.
    virtual void AssignOutputVoices() = 0;

protected:
    ~DrumTrigger() = default;
};

/// A module whose MIDI channel the container sets (the patch automator and its output).
class MidiChannelTarget
{
public:
    /// -1 = all channels, else 0..15.
    virtual void SetMidiChannel(int16_t channel) = 0;

protected:
    ~MidiChannelTarget() = default;
};

/// Allocation mode: low byte 0 polyphonic re-using the voice of a repeated key, 1..3 polyphonic
/// releasing it, 4 mono legato, 5 and above mono retrigger. Second byte: mono note priority.
enum : int32_t
{
    kModeMono = 4,
    kPriorityOff = 0,
    kPriorityLow = 1,
    kPriorityHigh = 2,
    kPriorityLast = 3,
};

/// The most voices a container makes: per-voice tables (setter cache, voice numbers) have 128
/// entries.
inline constexpr int kMaxVoices = 127;
inline constexpr int kReleaseAllKeys = 0x8000;
} // namespace ks

/// One voice: the modules of one copy of the polyphonic part. Owned by its VoiceList, which owns
/// the modules.
class Voice
{
public:
    explicit Voice(int32_t number) : number(number) {}

    /// Appends the module; a note-driven module (flag 0x20) becomes the trigger. A second one is
    /// reported to the user and stops the engine (FlagError).
    void AddModule(ug_base* module);
    /// The last patch-automator module of the voice (a MidiChannelTarget with flag 0x40000 clear
    /// that is not the automator output), or null.
    ug_base* FindPatchAutomator() const;

    /// Gives every module the master and the voice number, opens it; the voice is then open.
    void Open(KsAudioMaster* master);
    void Close();
    /// The voice fell silent: its polyphonic modules sleep and it becomes free (ignored while the
    /// note is held or the voice is idle). Pending notes are then replayed.
    void Suspend(ks::SampleTime time);
    void Wake();
    /// Restarts every polyphonic module (ug_base::Restart) at `time`.
    void Restart(ks::SampleTime time);

    bool IsIdle() const { return state == 0; }

    std::vector<ug_base*> modules;
    /// Counts the changes of `modules` other than appending (removals, re-sorting): a position found
    /// in the list stays good while this stays the same.
    uint32_t reorders = 0;
    ug_base* trigger = nullptr;
    ks::SampleTime releaseTime = 0; // kTimeNever while the note is held; 0 once suspended
    ks::SampleTime noteOnTime = 0;
    int16_t key = 0;
    int32_t state = 1; // 0 idle, 1 active, 2 being deactivated
    int32_t number;
    bool open = false;
    bool heldByPedal = false;
    // No note since the voice was made: it is silent, so allocation takes it as if idle rather than
    // holding a note back until its monitor gets round to suspending it.
    bool unplayed = true;
    KsAudioMaster* master = nullptr;
    VoiceList* list = nullptr;
};

/// Pairs (prototype, clone) made while a voice is cloned.
class CUGLookupList
{
public:
    void Add(ug_base* prototype, ug_base* clone) { pairs.emplace_back(prototype, clone); }
    /// A module that is not polyphonic unchanged, else its clone (null when it has none).
    ug_base* FindClone(ug_base* module) const;

    std::vector<std::pair<ug_base*, ug_base*>> pairs;
};

/// The voices of a container (its first base); voice 0 exists from construction. Owns the voices
/// and their modules.
class VoiceList
{
public:
    VoiceList();
    virtual ~VoiceList();
    VoiceList(const VoiceList&) = delete;
    VoiceList& operator=(const VoiceList&) = delete;

    Voice* GetVoice(int index) const { return voices[size_t(index)]; }
    int GetVoiceCount() const { return int(voices.size()); }
    void AddToLastVoice(ug_base* module) { voices.back()->AddModule(module); }

    // Building (GUI thread, engine stopped).
    void SetPolyphony(int16_t voicesWanted) { polyphony = voicesWanted; }
    void SetPolyphonyReserve(int32_t voicesKept) { reserve = voicesKept; }
    /// Marks the polyphonic part of voice 0 and inserts voice mutes and voice monitors.
    void SetupPolyphony();
    /// Sorts every voice's modules and clones voice 0's polyphonic part into the further voices
    /// (polyphony + reserve in all, at most ks::kMaxVoices).
    void CreateVoices();
    void OpenAll(KsAudioMaster* master);
    void CloseAll();

    // Playing (DSP thread).
    Voice* NoteOn(ks::SampleTime time, int32_t key, int32_t velocity, int32_t mode, int32_t voiceIndex);
    void NoteOff(ks::SampleTime time, int32_t key, float velocity, bool mono, int32_t priority);
    void ReleaseKey(ks::SampleTime time, int32_t key, int32_t velocity);
    void KeyUpWithRetrigger(ks::SampleTime time, int32_t key, int32_t mode);
    void RetriggerPendingKeys(ks::SampleTime time);
    void SetHoldPedal(ks::SampleTime time, bool on);
    void ClearHeldKeys() { held.fill(false); }
    void PolyAftertouch(ks::SampleTime time, int32_t key, int32_t amount);
    void ForwardToVoiceOfKey(ks::SampleTime time, int32_t handle, int32_t pin, int32_t key, int32_t size,
                             const void* data);
    void ForgetKeyOfModule(ug_base* module);
    void SetProgram(ug_container* patchOwner, int32_t program);
    /// Index of the voice playing `key` (held first, else the latest released), or -1.
    int FindVoiceOfKey(int32_t key) const;
    /// Asks voice 0's trigger (or the setter) to replay the pending notes at the run end.
    void RequestReplay();
    /// A voice's note was released: release time now, voice active 0, state 2.
    void DeactivateVoice(ks::SampleTime time, Voice* voice);
    Voice* AllocateVoice(ks::SampleTime time, int32_t key, int32_t mode);

    int32_t PendingVelocity(int key) const { return validKey(key) ? pending[size_t(key)] : 0; }
    bool IsHeld(int key) const { return validKey(key) && held[size_t(key)]; }

    std::vector<Voice*> voices;
    int16_t polyphony = 8;
    int32_t reserve = 3;
    ks::NoteListener* noteListener = nullptr;
    int32_t lastKey = -1;
    std::array<bool, 128> held{};
    std::array<uint8_t, 128> pending{};
    std::array<int8_t, 16> noteStack;
    int32_t noteStackTop = -1;
    int32_t rotation = 0;
    std::array<uint8_t, 128> velocities{};
    /// Keys let go under the hold pedal while their note still waited for a voice: the note ends with
    /// the pedal, whether or not it found a voice meanwhile.
    std::array<bool, 128> pendingUnderPedal{};
    bool holdPedal = false;

protected:
    static bool validKey(int32_t key) { return key >= 0 && key < 128; }

private:
    ug_container* Owner();
    ks::VoiceParameterSetter* Setter();
    void SendToTrigger(Voice* v, ks::SampleTime time, int32_t type, int32_t parm1, int32_t key, int32_t parm3 = 0);
    void StartVoice(Voice* v, ks::SampleTime time, int32_t key, int32_t velocity, bool newNote, bool noteOnEvent,
                    bool sendGate);
    void PushKey(int32_t key);
    /// The released key is on top of the stack: pops it, then pops until a held key (returned and
    /// popped too), an empty slot or the whole ring has been seen (-1).
    int32_t PopToHeldKey();
    int32_t LowestHeldKey() const;
    int32_t HighestHeldKey() const;
    int32_t ReturnKey(int32_t releasedKey, int32_t priority);
    void InsertVoiceMutes();
    void InsertVoiceMonitor(Voice* v);
    void SetupDrumVoices();
};
