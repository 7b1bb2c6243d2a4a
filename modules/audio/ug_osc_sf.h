#pragma once
// ug_osc_sf ("Soundfont Oscillator"): plays one sample of the SoundFont its panel loaded, at a pitch
// in volts. A rising "Gate" starts the sample; "Pitch" (1 V/octave, 5 V = key 69) chooses the key of
// the zone and sets the rate, "Velocity" (0..10 V = 0..127) chooses between velocity splits. Channel
// slot 0 of the font is played; the sample sounds at its stored level (a full-scale point gives
// 2.5 V), loops as its zone says and stops at its end. No envelope, filter or modulator of the font
// is applied. Audio thread only; the panel reaches it through notifications (1: slot choices,
// 9: another font).

#include "engine/ug_base.h"
#include "modules/audio/ug_soundfont_user.h"

class ug_osc_sf : public ug_base, public ug_soundfont_user
{
public:
    enum Pin
    {
        PN_UNUSED,
        PN_BANK,
        PN_PATCH,
        PN_GATE,
        PN_PITCH,
        PN_VELOCITY,
        PN_LEFT,
        PN_RIGHT,
        PN_IGNORE_PROGRAM_CHANGE,
        PN_FILE_NAME,
    };

    ug_osc_sf();
    ~ug_osc_sf() override;

    void OnUiNotify(int32_t code, int32_t value) override;
    ug_base* Create() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    /// A program change for channel slot `index`: its preset becomes `value`.
    void OnSampleNotify(int32_t index, float value) override;

    /// Chooses the zone for the pitch and velocity (signal units) and starts its sample.
    void StartNote(float pitch, float velocity);
    void StopNote();
    /// The phase step for a pitch sample under the started note's mapping (saturated to 32 bits).
    uint32_t PitchToIncrement(float pitch) const;

    bool IsPlaying() const { return playing_; }

protected:
    CString ClassName() const override { return "ug_osc_sf"; }

private:
    using Function = void (ug_osc_sf::*)(int, int);

    void ChooseProcess();
    void MarkStaticUnlessGate();
    void Restart();
    ug_osc_sf& Voice0();

    void ProcessSilent(int bufferOffset, int sampleFrames);
    template <bool Stereo, bool PitchStreams> void ProcessPlay(int bufferOffset, int sampleFrames);
    void ProcessGateScan(int bufferOffset, int sampleFrames);

    bool gateHeld_ = false;
    bool gateStreamed_ = false; // the gate streamed until its latest static value
    float* left_ = nullptr;
    float* right_ = nullptr;
    float* gate_ = nullptr;
    float* pitch_ = nullptr;
    float* velocity_ = nullptr;
    float pitchOffset_ = 0.0f;
    float pitchScale_ = 10.0f;
    CString unused_;
    int16_t bank_ = 0;
    int16_t patch_ = 0;
    bool ignoreProgramChange_ = true;
    Function play_ = &ug_osc_sf::ProcessSilent;
    bool playing_ = false;
    float sampleRate_ = 44100.0f;
};
