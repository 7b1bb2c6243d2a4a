#pragma once
// "KS Patch Parameter Setter": the single source from which patch parameter values reach module
// inputs. Outputs 2-4 carry the per-voice "VoiceActive", "VoiceId" and "Gate" values, sent only
// to the modules of one voice; outputs 5 and up are added for parameters while the graph is
// built. Never sleeps; works only in calls from the voice list and the parameters. DSP thread.

#include "engine/VoiceList.h"
#include "engine/ug_base.h"

#include <array>
#include <cstdint>

class ug_patch_param_setter : public ug_base, public ks::VoiceParameterSetter
{
public:
    static constexpr int32_t kVoiceActivePlug = 2;
    static constexpr int32_t kVoiceIdPlug = 3;
    static constexpr int32_t kGatePlug = 4;

    ug_patch_param_setter();
    ug_base* Create() override { return new ug_patch_param_setter; }
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void HandleEvent(KestruneEvent* e) override;

    /// Queues the value on every connection of output `plugIndex` whose module is in `voice`.
    void SendToVoice(ks::SampleTime time, int32_t plugIndex, int32_t voice, int32_t datatype, int32_t size,
                     const void* data);
    /// Sent only when it differs from the last value sent to that voice (voices 0..127 cached;
    /// others are sent every time).
    void SendVoiceActive(ks::SampleTime time, int32_t voice, float value) override;
    void SendVoiceId(ks::SampleTime time, int32_t voice, int32_t key) override;
    void SendGate(ks::SampleTime time, int32_t voice, float value) override;
    UPlug* VoiceSignalOutput(const CString& hostControl) override;

    std::array<float, 128> voiceActiveCache{};
    float voiceActive = 0.0f;
    float gate = 0.0f;
    int32_t voiceId = 0;
    int32_t midiIn = 0;
    midi_output midiOut; ///< nothing is sent on it; each instance its own, as connecting writes it

protected:
    CString ClassName() const override { return "ug_patch_param_setter"; }
};
