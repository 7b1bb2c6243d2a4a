#pragma once
// Sound-card output: "Sound Out", twelve audio inputs that in a plug-in consume nothing (the host's
// audio leaves through the host-output module), and the base of the modules that take audio out of
// a design to elsewhere (the WAV file recorders).
//
// The base feeds an output device, when one is attached, in chunks of at most 40 samples per
// channel through WriteChunks, applying a fade gain. No device is built into the plug-in; tests and
// later back ends attach their own. Audio thread only after Open.

#include "engine/ug_base.h"

#include <array>

/// Where a sound-card output hands its chunks. Called on the audio thread; must not block.
class SoundOutputDevice
{
public:
    /// One chunk: `frames` samples of each of `channelCount` lines, and the module's device
    /// argument (the device may change it).
    virtual void WriteChunk(const float* const* lines, int channelCount, int frames, int32_t* argument) = 0;

protected:
    ~SoundOutputDevice() = default;
};

/// Base of audio-output modules: the fade gain, the device and its chunk lines.
class ug_soundcard_out_base : public ug_base
{
public:
    static constexpr int kMaxChannels = 12;
    static constexpr int kChunkFrames = 40;

    ug_soundcard_out_base();
    ~ug_soundcard_out_base() override;

    /// The playing position in seconds; 0 unless the module knows better.
    virtual float GetPlayPosition() { return 0.0f; }
    /// Starts fading the output out; nothing unless the module fades.
    virtual void BeginFadeOut() {}
    /// A hook for the device; does nothing.
    virtual void DeviceHook(int32_t value) {}

    /// Attaches `device` (not owned; null detaches) fed with the first `channelCount` inputs.
    void SetDevice(SoundOutputDevice* device, int channelCount);
    /// The block routine of a device output: the block in chunks of at most 40 samples; each
    /// channel, from the last to the first, scaled by the gain from its stored value, the gain step
    /// added after each sample and the gain kept within 0..1; each chunk handed to the device and
    /// the gain reached stored. Nothing without a device.
    void WriteChunks(int bufferOffset, int sampleFrames);

    float gain = 0.0f;
    float gainStep = 0.0f;
    int32_t deviceArgument = 0;

protected:
    /// The sample buffers of the inputs, bound by the subclass's pin list.
    std::array<float*, kMaxChannels> inputs_{};

private:
    SoundOutputDevice* device_ = nullptr;
    int16_t channelCount_ = 0;
    // One line of one chunk per channel, in each module (modules never share them).
    std::array<std::array<float, kChunkFrames>, kMaxChannels> lineStorage_{};
    std::array<const float*, kMaxChannels> channelLines_{};
};

/// "Sound Out": keeps its pins "1" to "12" (linear inputs) and consumes nothing; a barrier to the
/// polyphony marking.
class ug_soundcard_out : public ug_soundcard_out_base
{
public:
    ug_soundcard_out();
    ~ug_soundcard_out() override;
    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;

private:
    CString ClassName() const override { return "ug_soundcard_out"; }
};
