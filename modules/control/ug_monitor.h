#pragma once
// ug_monitor ("Monitor"): a debugging module. It passes "Signal in" through to "Signal Out" and
// prints text lines about it on its panel's console ("prnt" messages): the input's state changes,
// faults in the input's state announcements (no state at startup, an unneeded static announcement,
// a value that changes while announced static), the input voltage or the count of denormal samples
// every "Print Time" seconds, and every short MIDI message on "MIDI In". Lines are formatted on the
// audio thread into a fixed buffer. "Engine Overload test" stalls the audio thread 300 ms when it
// turns on (its purpose). The module never sleeps. Audio thread only.

#include "engine/ug_base.h"
#include "engine/ug_midi_device.h"
#include "platform/afx/Number.h"

#include <array>
#include <cstdint>
#include <string_view>

class ug_monitor : public ug_base
{
public:
    enum Pin
    {
        PN_MIDI_IN,
        PN_CHANNEL,
        PN_SIGNAL_IN,
        PN_SIGNAL_OUT,
        PN_PRINT_TIME,
        PN_PRINT_STATE_CHANGES,
        PN_PRINT_TICK,
        PN_DISPLAY_MODE,
        PN_TRACE_WINDOW,
        PN_OVERLOAD_TEST,
    };
    enum DisplayMode : int16_t
    {
        kFuncList,
        kFuncChanges,
        kInVoltage,
        kDenormalCount,
    };
    static constexpr int kOverloadMilliseconds = 300;

    ug_monitor();

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void HandleEvent(KestruneEvent* e) override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state) override;

    void ProcessPassThrough(int bufferOffset, int sampleFrames);
    void PrintTick();
    void RefreshTick();

    /// The text of a short MIDI message (status | d1 << 8 | d2 << 16), without stamp or line end.
    static void WriteMidiText(ks::FixedTextWriter& out, int32_t message);
    /// "m:ss+rrrrr " for sample time `time` at `sampleRate` samples a second.
    static void WriteTimeStamp(ks::FixedTextWriter& out, ks::SampleTime time, int32_t sampleRate);

    int32_t DenormalCount() const { return denormalCount_; }

private:
    void Print(std::u16string_view text);
    void PrintTimeStamp(ks::SampleTime time);
    void PrintMidi(int32_t message);
    ks::FixedTextWriter Line();

    int16_t channel_ = -1;
    midi_input midiIn_ = 0;
    int16_t displayMode_ = kInVoltage;
    int32_t recordedState_ = ST_STOP;
    float* input_ = nullptr;
    float* output_ = nullptr;
    int32_t denormalCount_ = 0;
    int32_t printedDenormals_ = -1;
    bool printStateChanges_ = true;
    bool printPerSample_ = false;
    bool useTraceWindow_ = false;
    int32_t printInterval_ = 0;
    double printTime_ = 0.0;
    int32_t refreshedState_ = ST_STOP;
    int32_t refreshInterval_ = 1;
    float printedVoltage_ = 0.0f;
    float lastInput_ = 0.0f;
    int32_t stateCheck_ = kNoStateYet;
    bool overloadTest_ = false;
    std::array<char16_t, 256> line_{};

    static constexpr int32_t kNoStateYet = -1000;
    static constexpr int32_t kNoStateReported = -1001;

    CString ClassName() const override { return "ug_monitor"; }
};
