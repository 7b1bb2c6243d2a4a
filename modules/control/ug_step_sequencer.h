#pragma once
// ug_step_sequencer: the DSP side of "Step Sequencer" (CStepSeq2, or CStepSeq in old designs) and
// "Drum Sequencer" (CDrumSeq).
// It plays the patterns its document holds as MIDI on "MIDI Out": a MIDI clock of 24 ticks a beat,
// from its own tempo or from the clock messages on "MIDI In"; one bar at a time, rendered by the
// document into one of two fixed bars; an optional chain of up to 100 patterns; notes transposed by
// the last note received on "MIDI In" (minus 60), each note-off with the transposition of its
// note-on; every sounding note ended on Stop.
//
// Threads: all processing on the audio thread; it calls the document's RenderPattern and reads its
// current pattern, chain mode and chain there. The GUI side sets the tempo and the reload flag and
// reads the beat value and chain position, all atomics.

#include "document/Sequencer.h"
#include "document/SequencerMidiBar.h"
#include "engine/UPlug.h"
#include "engine/ug_midi_device.h"
#include "modules/control/ug_control.h"

#include <array>
#include <atomic>
#include <cstdint>

class ug_step_sequencer : public ug_control, public ks::StepSequencerLink
{
public:
    enum Pin
    {
        PN_CHANNEL,
        PN_MIDI_IN,
        PN_IGNORE_PROGRAM_CHANGE,
        PN_MIDI_OUT,
        PN_CLOCK_SYNC,
    };
    enum ClockSync : int16_t
    {
        kInternal,
        kMidiIn,
    };
    static constexpr int32_t kClocksPerBeat = 24;
    static constexpr int32_t kBeatPeriod = 48; // clocks: the beat light blinks every two beats
    static constexpr int32_t kBeatLit = 12;    // clocks lit
    static constexpr int32_t kBeatOn = 100;
    static constexpr int32_t kNotSounding = 9999;
    static constexpr int32_t kEmptyBarLength = 6;

    ug_step_sequencer();

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void HandleEvent(KestruneEvent* e) override;

    // StepSequencerLink (GUI side).
    void SetPatternChanged() override { reload_.store(true, std::memory_order_relaxed); }
    /// Limited to 1..300 beats per minute.
    void SetTempo(float bpm) override;
    int32_t GetStepCounter() const override { return beatValue_.load(std::memory_order_relaxed); }
    int32_t GetSongPosition() const override { return chainPosition_.load(std::memory_order_relaxed); }

    float Tempo() const { return tempo_.load(std::memory_order_relaxed); }
    /// Samples per MIDI clock at `sampleRate`.
    float SamplesPerClock(float sampleRate) const;

    void OnMidi(ks::SampleTime time, int32_t message);
    void ClockTick();
    void LoadNextBar();
    void AllNotesOff();
    void Rewind();
    void SendMidiByte(uint8_t status);

private:
    struct BarCursor
    {
        const ks::MidiBar* bar = nullptr;
        int32_t node = 0; // index of the next event; past the end: used up
        int32_t count = 0;
        bool HasNode() const { return bar && node < bar->GetCount(); }
        void Start(const ks::MidiBar* b)
        {
            bar = b;
            node = 0;
            count = 0;
        }
    };

    void PlayCursor(BarCursor& cursor);
    void Play(int32_t message);
    void Send(int status, int data1 = 0, int data2 = 0);
    int32_t ChannelBits() const { return channel_ < 0 ? 0 : channel_ & 0x0F; }
    void FillBar(int32_t pattern, ks::MidiBar& bar);

    int16_t clockSync_ = kInternal;
    std::atomic<int32_t> chainPosition_{0};
    std::atomic<int32_t> beatValue_{0};
    int32_t clockCount_ = 0;
    bool chainEnded_ = false;
    bool running_ = false;
    ks::MidiBar* currentBar_ = nullptr;
    std::array<ks::MidiBar, 2> bars_;
    std::array<BarCursor, 2> cursors_; // A, B
    std::atomic<bool> reload_{false};
    std::atomic<float> tempo_{120.0f};
    float fraction_ = 0.0f;
    int32_t transpose_ = 0;
    std::array<int32_t, 128> noteOffTable_;
    BarCursor* currentCursor_ = nullptr;
    midi_output midiOut_;
    midi_input midiIn_ = 0;
    int16_t channel_ = -1;
    ks::PatternSource* document_ = nullptr;

    CString ClassName() const override { return "ug_step_sequencer"; }
};
