#pragma once
// "VoiceMonitor" (ug_voice_monitor): hidden; the voice list makes one per voice and connects to it
// every audio output that leaves the voice. Once the voice's note has been released and none of
// those outputs streams any more, it has the voice deactivated ("VoiceActive" 0) and, after at
// least one further sub-block of silence, suspended, so the voice sleeps and becomes free.
// It writes nothing on "Out". DSP thread, except building; the voice is not owned.

#include "engine/VoiceList.h"
#include "modules/audio/ug_adder2.h"

#include <cstdint>

class ug_voice_monitor : public ug_adder2, public ks::VoiceMonitorModule
{
public:
    static constexpr int32_t kStreaming = 2;

    ug_voice_monitor();
    ~ug_voice_monitor() override;

    void RunBlock(int bufferOffset, int sampleFrames) override;
    /// Streaming start and stop of an input set its state and recompute the streaming state.
    void HandleEvent(KestruneEvent* e) override;
    ug_base* Create() override;
    /// The clone watches the voice being created (the last of the container's voice list).
    ug_base* Clone() override;
    int Open() override;

    void SetVoice(Voice* v) override { voice = v; }
    void MakePolyphonic() { SetPolyphonic(true); }

    Voice* voice = nullptr;
    int32_t streaming = 0;
    bool deactivated = false;
    int32_t countdown = 0;

protected:
    CString ClassName() const override { return "ug_voice_monitor"; }

private:
    void RecomputeStreaming();
    ks::SampleTime runStart_ = 0; // the time at which the present run began
    /// Queues `type` carrying the voice on the voice's trigger module.
    void SendToTrigger(ks::SampleTime time, int32_t type);
};
