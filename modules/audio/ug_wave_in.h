#pragma once
// ug_wave_in ("Audio In", hidden): plays a WAV file named by its "File Name" pin, started by a gate
// and pitch-shifted by a voltage (1 V per octave, 5 V the file's own pitch), through two outputs at
// half the file's level (a full-scale file gives 5 V). The visible "Wave Player" is the same class
// with a shorter pin list (ug_wave_player).
//
// Files: 8- or 16-bit PCM or 32-bit float, mono or stereo, any rate; the first "smpl" loop repeats
// while the gate is high at the moments the buffer is refilled. The file is found by the system's
// one opener (a file beside the plug-in, else the design's embedded file of that name) and streamed:
// never read whole. A file named when the engine starts is opened, checked and its first buffer read
// while the module opens; later the module reads one buffer (at most 16 KiB) at a time on the audio
// thread, or copies from the embedded bytes that its open file keeps alive. A name changed while the
// engine runs is loaded there, on the audio thread. Playing allocates nothing.
//
// Messages (through the module's message box, once per module and file name): "Can't open: ...",
// "This is not a valid WAVE file format", "Multichannel WAVE file format is not supported", and
// the two "This WAVE file format is not supported. ..." texts. A module whose file failed stays
// silent and may sleep.
//
// Mode "Soundcard In" produces nothing (the plug-in has no live input for it). Audio thread only
// after Open.

#include "modules/control/ug_soundcard_in.h"
#include "platform/afx/CFile.h"

#include <cstdint>
#include <memory>

class ug_wave_in : public ug_soundcard_in_base
{
public:
    enum Pin
    {
        PN_GATE,
        PN_PITCH,
        PN_LEFT,
        PN_RIGHT,
        PN_FILE_NAME,
        PN_MODE,
    };
    /// Floats in the sample buffer, and frames of history kept before the frames being played.
    static constexpr int kBufferFloats = 4096;
    static constexpr int kHistoryFrames = 8;
    /// The largest phase step: 255 frames per sample (the 32-bit phase never overflows, and one
    /// step never leaves the buffer).
    static constexpr uint32_t kMaxIncrement = 255u << 24;

    ug_wave_in();
    ~ug_wave_in() override;

    ug_base* Create() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void DeviceHook(int32_t value) override {}

    /// Loads the file named by "File Name" (nothing when it is the one loaded): 0 when a file was
    /// loaded or nothing needed loading, 1 on failure (the message shown).
    int LoadFile();
    /// Starts the loaded file from its beginning at `time`, with the pitch at buffer index `index`.
    void StartPlayback(ks::SampleTime time, int index);
    /// Refills the sample buffer, looping when `gateHigh` and the file has a loop not yet passed;
    /// true when the data is exhausted.
    bool Refill(bool gateHigh);
    /// The phase step (24 fraction bits) for a "Pitch Shift" value: 2^((p - 0.5) x 10) x 2^24 x the
    /// file's rate / the engine's rate, truncated; 0 for negative and NaN values, at most
    /// kMaxIncrement.
    uint32_t PitchToIncrement(float pitch) const;

    // Process routines: the gate scanner runs the play routine between gate changes.
    void ProcessGateScanner(int bufferOffset, int sampleFrames);
    void PlayMono(int bufferOffset, int sampleFrames);
    void PlayStereo(int bufferOffset, int sampleFrames);
    /// Zeros while the sleep countdown runs, then the module may sleep.
    void PlayIdle(int bufferOffset, int sampleFrames);

    bool IsLoaded() const { return file_ != nullptr; }
    const CString& LoadedName() const { return loadedName_; }
    int Channels() const { return channels_; }
    uint32_t Increment() const { return increment_; }
    /// Bytes of the data chunk read so far.
    uint32_t BytesRead() const { return bytesRead_; }

protected:
    /// The pins in order; the "Mode" pin only when `withMode`.
    void ListPins(InterfaceObjectArray& list, const char16_t* gateDefault, bool withMode);

private:
    enum class Encoding
    {
        pcm8,
        pcm16,
        float32,
    };
    using PlayRoutine = void (ug_wave_in::*)(int, int);

    template <int Channels> void Play(int bufferOffset, int sampleFrames);
    /// Reads up to `request` bytes of sample data into the raw buffer, looping when asked; returns
    /// the bytes read. A short read ends the data there.
    uint32_t ReadData(uint32_t request, bool loop);
    /// Positions the file at the data's start, clears the history and reads the first buffer;
    /// true when the data is exhausted.
    bool ReadFirstBuffer();
    /// After a load at `time`: the scanner waits for the gate, or the module falls silent.
    void AfterLoad(ks::SampleTime time, int result);
    void StopOutputs(ks::SampleTime time);
    void Unload();
    /// Shows `text` unless this module (its voice-0 instance, for all voices) reported the
    /// present name already.
    void Report(const CString& text);
    ug_wave_in& VoiceZero() { return *static_cast<ug_wave_in*>(prototype); }

    // Pins.
    CString fileName_;
    int16_t mode_ = 0;
    float* gate_ = nullptr;
    float* pitch_ = nullptr;
    float* left_ = nullptr;
    float* right_ = nullptr;

    // The file and its parsed format.
    std::unique_ptr<CFile> file_;
    Encoding encoding_ = Encoding::pcm16;
    int channels_ = 1;
    uint32_t bytesPerSample_ = 2;
    uint32_t frameBytes_ = 2;
    uint32_t fileRate_ = 0;
    int64_t dataOffset_ = -1;
    uint32_t dataSize_ = 0;  // whole frames only
    uint32_t bytesRead_ = 0; // from the data's start
    bool hasLoop_ = false;
    uint32_t loopStart_ = 0; // bytes from the data's start
    uint32_t loopEnd_ = 0;   // the byte after the loop's last frame
    CString loadedName_;
    CString lastName_; // the name last given to LoadFile, loaded or not
    bool reported_ = false; // on the voice-0 instance: a message was shown for reportedName_
    CString reportedName_;
    bool primed_ = false; // the first buffer was read while the module opened

    // Playback.
    bool fileMode_ = false;
    bool gateHeld_ = false;
    int gateState_ = 0; // 0 nothing pending, 1 a static gate to examine once, 2 the gate streams
    state_type pitchState_ = ST_STOP;
    float engineRate_ = 44100.0f;
    uint32_t increment_ = 0;
    uint32_t phase_ = 0;
    int readPos_ = 0;   // float index of the frame being played
    int bufferEnd_ = 0; // reaching it asks for a refill
    PlayRoutine play_ = &ug_wave_in::PlayIdle;
    const float* interpolation_ = nullptr;
    alignas(16) float buffer_[kBufferFloats] = {};
    uint8_t raw_[kBufferFloats * 4] = {};

    CString ClassName() const override { return "ug_wave_in"; }
};
