#pragma once
// ug_drum_trigger ("Drum Trigger"): General MIDI drum notes as trigger and velocity voltages on
// fifteen drum outputs, plus a "Hi Hat Decay" voltage set by which of the three hi-hat notes played.
//
// The modules behind each connected output group form one voice of the container (the voice list's
// drum voices), so drums sound at once and each chain is released and put to sleep on its own; this
// one module is the trigger of all those voices. A note on raises its output's trigger to 1.0 (10 V)
// 3 samples later and ramps "Vel" to velocity / 127 over 4 samples; the pulse ends at the later of
// note off + 3 samples and note on + 20 ms, and there the drum's voice is released. All Notes Off
// (controller 123) and All Sound Off (120) end every held drum note the same way; other controllers
// are ignored. Output groups without a connection never play. DSP thread only; allocates nothing.

#include "engine/RampedOutput.h"
#include "engine/VoiceList.h"
#include "modules/midi/ug_notesource.h"

#include <array>
#include <cstdint>

class ug_drum_trigger : public ug_notesource, public ks::DrumTrigger
{
public:
    enum Pin
    {
        PN_MIDI_IN,
        PN_CHANNEL,
        PN_OPEN_HH_DECAY,
        PN_PEDAL_HH_DECAY,
        PN_CLOSE_HH_DECAY,
        PN_KICK_TRIG,
        PN_HI_HAT_TRIG = 9,
        PN_HI_HAT_DECAY = 11,
        PN_COW_BELL_TRIG,
        PN_USER1_TRIG = 28,
        PN_USER2_TRIG = 30,
        PN_USER1_NOTE = 32,
        PN_USER2_NOTE,
        PN_USER3_NOTE,
        PN_USER4_NOTE,
        PN_USER3_TRIG,
        PN_USER4_TRIG = 38,
        PN_COUNT = 40,
    };
    enum Drum
    {
        kKick,
        kSnare,
        kHiHat,
        kCowBell,
        kTom1,
        kTom2,
        kTom3,
        kClap,
        kCrash,
        kTamb,
        kRide,
        kUser1,
        kUser2,
        kUser3,
        kUser4,
        kDrums,
    };
    /// The module's own event: (drum in parm1, trigger level 0 or 1 in parm2, the release velocity of
    /// a pulse's end in parm3).
    static constexpr int32_t kEventTriggerLevel = 14;
    /// Keys 0..57: the user notes are keys 0..3, the kit's drums their General MIDI numbers.
    static constexpr int kKeys = 58;
    static constexpr int kTriggerDelay = 3;
    static constexpr int kMinimumTriggerMilliseconds = 20;

    /// One drum output: its trigger and "Vel" pins and the voice of the modules behind them.
    struct DrumOutput
    {
        int32_t key = -1;
        int32_t voice = -1; // -1 while the group has no connection
        UPlug* trigger = nullptr;
        float* triggerSamples = nullptr;
        smart_output velocity;
        float level = 0.0f;
        ks::SampleTime lastTrigger = 0;
    };

    ug_drum_trigger();
    ~ug_drum_trigger() override;

    void HandleEvent(KestruneEvent* e) override;
    ug_base* Create() override;
    void Wake() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void SubProcess(int bufferOffset, int sampleFrames) override;
    void NoteOff(int16_t key, int16_t velocity) override;
    void NoteOn(int16_t key, int16_t velocity) override;
    void OnMidiData(ks::SampleTime time, int32_t message) override;

    /// Numbers the connected output groups 1, 2, 3 ... and passes each number to the modules they
    /// feed in this container; called by the voice list before the modules open.
    void AssignOutputVoices() override;

    /// The key of a MIDI note (0..57), or -1: the user notes first, then the kit's aliases.
    int MapNote(int note) const;
    /// The trigger pin of drum `drum`; its "Vel" pin follows it.
    static int TriggerPin(int drum);

    const DrumOutput& Output(int drum) const { return outputs_[size_t(drum)]; }
    int32_t MinimumTriggerLength() const { return minimumTriggerLength_; }

    std::array<int16_t, 4> userNote{62, 64, 70, 37};

protected:
    CString ClassName() const override { return "ug_drum_trigger"; }

private:
    /// Says once, naming them, which connected drum outputs have no voice to play in because every
    /// module they feed is shared with another drum.
    void ReportVoicelessOutputs();
    /// All Notes Off and All Sound Off: every drum whose note is held is released as its note off
    /// releases it.
    void ReleaseHeldDrums(ks::SampleTime time);
    bool reportedVoiceless_ = false;

    std::array<DrumOutput, kDrums> outputs_{};
    std::array<int32_t, kKeys> noteMap_{};
    int32_t minimumTriggerLength_ = 0;
    float decay_ = 0.0f;
    int32_t decayCountdown_ = 0;
    float* decaySamples_ = nullptr;
};
