#pragma once
// ug_sample_player2 ("Soundfont Player"): a polyphonic SoundFont 2 instrument played by MIDI. It is a
// note source: the container's voice list clones it once per voice and sends each clone its notes.
// Every note plays the zone of channel slot 0 of the font its panel loaded for its key and velocity
// (whatever the MIDI channel), shaped by a five-state linear volume envelope from the zone's attack,
// decay, sustain and release generators (a note let go before it made a sound ends at once, so its
// voice is free again); MIDI program changes and bank selects choose the preset of the slot of their
// channel, and messages on a channel the panel switched off are dropped. A
// full-scale sample point gives 2.5 V at full level. Audio thread only; the panel reaches it through
// notifications (1: slot choices, 9: another font) sent to every voice's clone.

#include "modules/audio/ug_soundfont_user.h"
#include "modules/midi/ug_notesource.h"

class ug_sample_player2 : public ug_notesource, public ug_soundfont_user
{
public:
    enum Pin
    {
        PN_MIDI_IN,
        PN_LEFT,
        PN_RIGHT,
        PN_BANK,
        PN_PATCH,
        PN_POLYPHONY,
        PN_RESERVE,
        PN_FILE_NAME,
    };
    /// Envelope states.
    enum : int32_t
    {
        kAttack = 0,
        kDecay = 1,
        kSustain = 2,
        kRelease = 3,
        kIdle = 4,
    };

    ug_sample_player2();
    ~ug_sample_player2() override;

    void OnUiNotify(int32_t code, int32_t value) override;
    void HandleEvent(KestruneEvent* e) override;
    ug_base* Create() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    /// A program change for channel slot `index`: its preset becomes `value`.
    void OnSampleNotify(int32_t index, float value) override;
    void OnChannelChanged() override;
    void OnBankSelect(int32_t channel, int32_t bank) override;
    void NoteOff(int16_t key, int16_t velocity) override;
    void NoteOn(int16_t key, int16_t velocity) override;
    void OnMidiData(ks::SampleTime time, int32_t message) override;
    void Bend(float value) override;

    /// The phase step of the playing note, its zone, the bend and the channel's bend range.
    void ComputeIncrement();

    // Read-outs for tests.
    int32_t EnvelopeState() const { return envState_; }
    float Level() const { return level_; }
    ks::SampleTime StageEnd() const { return stageEnd_; }

protected:
    CString ClassName() const override { return "ug_sample_player2"; }

private:
    using Function = void (ug_sample_player2::*)(int, int);

    void NextStage();
    /// A linear ramp from the present level to `target` over the stage time `scaled` (0..10 scale).
    void StartRamp(float target, float scaled);
    void EndVoice();
    ug_sample_player2& Voice0();
    void SetStatus(int32_t status);
    bool Ended() const
    {
        return IsProcessFunction(static_cast<process_func_ptr>(&ug_sample_player2::ProcessFinish));
    }

    void ProcessSilent(int bufferOffset, int sampleFrames);
    template <bool Stereo> void ProcessPlay(int bufferOffset, int sampleFrames);
    void ProcessFinish(int bufferOffset, int sampleFrames);

    float* left_ = nullptr;
    float* right_ = nullptr;
    float level_ = 0.0f;
    float rate_ = 0.0f;
    float bend_ = 0.0f;
    float attack_ = 0.0f;
    float decay_ = 0.0f;
    float sustain_ = 0.0f;
    float release_ = 0.0f;
    int32_t envState_ = kIdle;
    int16_t bank_ = 0;
    int16_t patch_ = 0;
    ks::SampleTime stageEnd_ = -1; // -1: no stage change due
    float sampleRate_ = 44100.0f;
};
