#pragma once
// The working of a voice mute: the gain that follows a voice's active state, and whether the mute's
// output streams. Plain arithmetic with no engine in it, so that a module of any kind that mutes
// voices (the built-in "KS Voice Mute", or one a module library supplies) can run it.
//
// The gain is 1 while the mute is off (enable 0) or the voice is active, else 0; a change fades
// linearly over 2 ms. Values that arrive before the first sample is processed set the gain at once.
// The output streams while the gain moves over an input that streams or holds a value other than 0,
// or while the input streams and the gain is not 0; it is otherwise the input's value times the
// gain, constant.
//
// Over an input that holds 0 the output is 0 whatever the gain: a fade there does not stream, and a
// fade down ends at once. A finished voice is deactivated once its outputs hold still, at a time
// that follows the sub-blocks, and put to sleep (its gain frozen) as little as one sample later at
// the smallest sub-blocks; so its silent output never becomes a streaming input of the sum outside
// the voice (whose rounding depends on which of its inputs stream), and the voice always sleeps
// with its gain at 0, to fade in from 0 at its next note. One thread (the audio thread after Open).

#include "modules/audio/SampleVectors.h"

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

    /// The setters return whether an output that holds still may now hold a new value (its
    /// listeners read it again only when told).
    bool SetVoiceActive(float value)
    {
        active_ = value > 0.0f;
        return Retarget();
    }
    bool SetEnable(float value)
    {
        enabled_ = value > 0.0f;
        return Retarget();
    }
    /// The input starts or stops streaming; `heldValue` is the value a stopped input holds.
    bool SetInputStreaming(bool on, float heldValue)
    {
        const bool audible = gain_ != 0.0f;
        inputStreaming_ = on;
        inputSilent_ = !on && heldValue == 0.0f;
        Retarget();
        return audible;
    }

    /// out[i] = in[i] times the gain, the gain moving towards its target sample by sample. Returns
    /// the number of samples in which the gain moved: where a fade ended, the output holds still
    /// from the next sample on.
    int32_t Process(const float* in, float* out, int32_t count)
    {
        started_ = started_ || count > 0;
        int32_t i = 0;
        for (; i < count && gain_ != target_; ++i)
        {
            gain_ = gain_ < target_ ? (gain_ + step_ < target_ ? gain_ + step_ : target_)
                                    : (gain_ - step_ > target_ ? gain_ - step_ : target_);
            out[i] = in[i] * gain_;
        }
        scaleSamples(in + i, gain_, out + i, count - i);
        return i;
    }

    bool OutputStreaming() const
    {
        return (gain_ != target_ && !inputSilent_) || (inputStreaming_ && gain_ != 0.0f);
    }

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
    /// Returns whether the gain jumped under an input that may hold a value other than 0.
    bool Retarget()
    {
        const float before = gain_;
        target_ = (!enabled_ || active_) ? 1.0f : 0.0f;
        if (!started_ || (inputSilent_ && target_ == 0.0f)) gain_ = target_;
        return gain_ != before && !inputSilent_;
    }

    float step_ = 1.0f;
    float gain_ = 1.0f;
    float target_ = 1.0f;
    bool active_ = false;
    bool enabled_ = false;
    bool inputStreaming_ = false;
    bool inputSilent_ = false; // the input holds 0 (unknown until its state is told)
    bool started_ = false;
};
} // namespace ks
