#pragma once
// The working of a voice mute: the gain that follows a voice's active state, and whether the mute's
// output streams. Plain arithmetic with no engine in it, so that a module of any kind that mutes
// voices (the built-in "KS Voice Mute", or one a module library supplies) can run it.
//
// The gain is 1 while the mute is off (enable 0) or the voice is active, else 0; a change fades
// linearly over 2 ms. Values that arrive before the first sample is processed set the gain at once.
// The output streams while the gain moves, or while the input streams and the gain is not 0; it is
// otherwise the input's value times the gain, constant. One thread (the audio thread after Open).

#include <cstdint>

namespace ks
{
class VoiceMuteGain
{
public:
    static constexpr float kFadeSeconds = 0.002f;

    void Open(float sampleRate)
    {
        const float samples = sampleRate * kFadeSeconds;
        step_ = samples > 1.0f ? 1.0f / samples : 1.0f;
        started_ = false;
        Retarget();
    }

    void SetVoiceActive(float value)
    {
        active_ = value > 0.0f;
        Retarget();
    }
    void SetEnable(float value)
    {
        enabled_ = value > 0.0f;
        Retarget();
    }
    void SetInputStreaming(bool on) { inputStreaming_ = on; }

    /// out[i] = in[i] times the gain, the gain moving towards its target sample by sample.
    void Process(const float* in, float* out, int32_t count)
    {
        started_ = started_ || count > 0;
        int32_t i = 0;
        for (; i < count && gain_ != target_; ++i)
        {
            gain_ = gain_ < target_ ? (gain_ + step_ < target_ ? gain_ + step_ : target_)
                                    : (gain_ - step_ > target_ ? gain_ - step_ : target_);
            out[i] = in[i] * gain_;
        }
        const float g = gain_;
        for (; i < count; ++i)
            out[i] = in[i] * g;
    }

    bool OutputStreaming() const { return gain_ != target_ || (inputStreaming_ && gain_ != 0.0f); }

    /// Whether the output's state must be told now, given the state told last (`streamingTold`,
    /// brought up to date here): streaming began or ended, or an output that holds still may hold a
    /// new value (`valueChanged`: a new input value, or a gain that jumped). A held output told
    /// nothing keeps its listeners on the value they read last.
    bool TakeOutputReport(bool& streamingTold, bool valueChanged) const
    {
        const bool streaming = OutputStreaming();
        if (streaming == streamingTold && (streaming || !valueChanged)) return false;
        streamingTold = streaming;
        return true;
    }
    float Gain() const { return gain_; }

private:
    void Retarget()
    {
        target_ = (!enabled_ || active_) ? 1.0f : 0.0f;
        if (!started_) gain_ = target_;
    }

    float step_ = 1.0f;
    float gain_ = 1.0f;
    float target_ = 1.0f;
    bool active_ = false;
    bool enabled_ = false;
    bool inputStreaming_ = false;
    bool started_ = false;
};
} // namespace ks
