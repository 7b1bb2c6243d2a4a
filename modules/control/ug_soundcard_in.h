#pragma once
// Sound-card input: "Sound In", twelve audio outputs that in a plug-in produce nothing (the host's
// audio enters through the host-input module), and the base of the modules that play audio into a
// design from elsewhere (the WAV file players).
//
// Audio thread only after Open.

#include "engine/ug_base.h"

#include <array>

/// Base of audio-input modules: what an input device would call.
class ug_soundcard_in_base : public ug_base
{
public:
    /// Called by the device that feeds the module, with a value of the device's own.
    virtual void DeviceHook(int32_t value) = 0;
};

/// "Sound In": keeps its pins "1" to "12"; its outputs keep their initial contents and state.
class ug_soundcard_in : public ug_soundcard_in_base
{
public:
    static constexpr int kChannels = 12;

    ug_soundcard_in();
    ~ug_soundcard_in() override;
    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    void DeviceHook(int32_t value) override {}

private:
    std::array<float*, kChannels> outputs_{};

    CString ClassName() const override { return "ug_soundcard_in"; }
};
