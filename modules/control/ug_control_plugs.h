#pragma once
// ug_control_plugs ("Control Plugs"): reports the values of the plugs a design gives it to its
// design-side object (CControlPlugs). Audio inputs are averaged with a leak of 1/1000 a sample and
// published ten times a second when they moved by at least 0.00001 (a refresh request); a text input
// sends "updt" with its text at once; any other value change asks for a refresh. Plug 0 is never
// watched. Two polls after the last streaming input stops the module idles until the next plug
// event. It produces no audio. Audio thread only.

#include "engine/ug_base.h"

#include <array>
#include <cstdint>

class ug_control_plugs : public ug_base
{
public:
    /// Audio inputs watched at most; plugs beyond are reported by their events only.
    static constexpr int kMaxWatched = 128;
    static constexpr float kPublishStep = 0.00001f;

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state) override;

    void ProcessAverage(int bufferOffset, int sampleFrames);
    void Poll();

    struct WatchedInput
    {
        const float* samples = nullptr;
        float average = 0.0f;
        float published = 0.0f;
        bool changed = false;
        int32_t plugIndex = 0;
    };
    int WatchedCount() const { return watchedCount_; }
    const WatchedInput& Watched(int i) const { return watched_[size_t(i)]; }
    bool PollArmed() const { return pollArmed_; }

private:
    void CheckInputs();
    /// Arms the poll at `time`; a poll that finds no room stays unarmed, so the next change arms it.
    void QueuePoll(ks::SampleTime time);

    bool allStatic_ = false;
    bool stopAfterNextPoll_ = false;
    bool pollArmed_ = false;
    int32_t pollInterval_ = 1;
    std::array<WatchedInput, kMaxWatched> watched_{};
    int watchedCount_ = 0;

    CString ClassName() const override { return "ug_control_plugs"; }
};
