#pragma once
// The two DSP halves of "Feedback Delay", which close a loop in a design with a latency of exactly
// one engine sub-block.
//
// ug_feedback_delay, the input half, sits at the end of the loop: it copies its "Audio In" samples
// into the "Audio Out" block of its partner. ug_feedback_delay_out, the output half, sits at the start
// of the loop and has no connected input, so the execution order runs it before the loop's modules
// and the input half after them: a sample entering "Audio In" at position k of one sub-block leaves
// "Audio Out" at position k of the next. A state change of "Audio In" reaches "Audio Out" one
// sub-block later through an event of type UET_FEEDBACK_STATE. The output half also reports the
// latency on "Delay Time Out" (1.0 per 10 ms: 1 V per millisecond).
//
// The document module ("Feedback Delay") makes both halves, records them as partners and proxies the
// input half's outputs to the output half, so its wires leave from the output half; the catalogue
// alone makes only the input half (which then copies nowhere). For polyphony the pair counts as one
// module: marking and voice ids pass through it both ways, and each voice's clones pair up. Audio
// thread only; the input half writes its partner's block and never reads it.

#include "engine/ug_midi_device.h"

#include <cstdint>

class ug_feedback_delay_out;

/// The event that carries a state from the input half to the output half.
inline constexpr int32_t UET_FEEDBACK_STATE = 19;

class ug_feedback_delay : public ug_midi_device
{
public:
    enum Pin
    {
        PN_AUDIO_IN,
        PN_AUDIO_OUT,
        PN_DELAY_TIME_OUT,
    };

    ug_base* Create() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void MarkDownstream() override;
    void PropagateVoiceDownstream(int32_t voiceId) override;
    /// The prototype's connections, then the pairing with the partner's clone of the same voice.
    void CloneConnections(ug_base* prototype, CUGLookupList& clones) override;

    void ProcessCopy(int bufferOffset, int sampleFrames);
    /// ProcessCopy, then idle once the sleep countdown has run out.
    void ProcessCopyUntilSettled(int bufferOffset, int sampleFrames);

    ug_feedback_delay_out* Partner() const { return partner_; }
    /// Makes the two halves each other's partners (either may be null).
    static void Pair(ug_feedback_delay* in, ug_feedback_delay_out* out);

protected:
    CString ClassName() const override { return "ug_feedback_delay"; }

private:
    friend class ug_feedback_delay_out;

    ug_feedback_delay_out* partner_ = nullptr;
    float* input_ = nullptr;
    float* ownAudioOut_ = nullptr;     // carries no connections: they are made to the partner's
    float* ownDelayTimeOut_ = nullptr; // likewise
    float* destination_ = nullptr;     // the partner's "Audio Out" block
};

class ug_feedback_delay_out : public ug_base
{
public:
    enum Pin
    {
        PN_PLACEHOLDER, // keeps the outputs at the document module's pin indexes
        PN_AUDIO_OUT,
        PN_DELAY_TIME_OUT,
    };

    ug_feedback_delay_out();

    void HandleEvent(KestruneEvent* e) override;
    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void MarkUpstream() override;
    void PropagateVoiceUpstream(int32_t voiceId) override;
    void CloneConnections(ug_base* prototype, CUGLookupList& clones) override;

    /// Writes the latency (sub-block size x 100 / sample rate) for one sub-block, then idles.
    void ProcessDelayTime(int bufferOffset, int sampleFrames);

    ug_feedback_delay* Partner() const { return partner_; }

protected:
    CString ClassName() const override { return "ug_feedback_delay_out"; }

private:
    friend class ug_feedback_delay;

    ug_feedback_delay* partner_ = nullptr;
    float* audioOut_ = nullptr;
    float* delayTime_ = nullptr;
    int16_t placeholder_ = 0;
};
