#pragma once
// ug_midi_player ("MIDI Player"): plays a Standard MIDI File onto "MIDI Out" while the engine runs,
// with MIDI clock (0xF8, 24 per quarter note), start (0xFA) and stop (0xFC) or a loop at the end.
//
// The file is read whole when the module opens (engine start, not the audio thread) through the
// design's file opener (disk or embedded), at most 16 MiB, and read tolerantly (platform/sys/
// MidiFile.h): a track that breaks ends there, chunks of other ids are skipped and reported. Its
// events, tempo changes included, are kept in one list in the order they play: by tick, then track,
// then file order. From then on the module drives itself with delayed calls at the sample of the
// next event or clock: each call sends the clock when due, plays the events that fell due, and
// schedules the next call. Tick times are exact: the position carries the fraction of a sample as a
// fraction of integers, so tick times never drift and match what the file reader computes for the
// same tempos.
//
// Timing: a division in ticks per quarter note is timed by the tempo, from the "Tempo" pin (10 V =
// 100 bpm) and the file's tempo events unless "Ignore MIDI tempo Changes" is set, clamped to 10 to
// 300 bpm; the clock comes every division / 24 ticks (at least 1). An SMPTE division is timed by
// its frames and ticks per frame (29 meaning 29.97); the tempo then only times the clock (the
// nearest whole tick, at least 1).
//
// Audio thread after Open: no I/O, no allocation (the engine's events aside). Messages go through
// the module's message box.

#include "engine/ug_base.h"

#include <cstdint>
#include <vector>

class ug_midi_player : public ug_base
{
public:
    enum Pin
    {
        PN_FILE_NAME,
        PN_TEMPO,
        PN_MIDI_OUT,
        PN_IGNORE_TEMPO,
        PN_LOOP,
    };
    /// Files larger than this are not loaded.
    static constexpr uint64_t kMaxFileBytes = uint64_t(16) << 20;
    /// A tick that never comes.
    static constexpr uint64_t kNone = UINT64_MAX;

    ug_midi_player();
    ~ug_midi_player() override;

    ug_base* Create() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;

    /// Delayed calls made so far (each plays one tick).
    uint64_t Steps() const { return steps_; }
    /// The tempo in thousandths of a beat per minute, as clamped.
    int64_t TempoMilliBpm() const { return milliBpm_; }
    /// Ticks between two MIDI clocks.
    uint64_t ClockInterval() const { return clockInterval_; }
    bool Loaded() const { return loaded_; }

private:
    enum class Kind : uint8_t
    {
        channel,
        sysex,
        escape,
        tempo,
    };
    /// One thing to play: bytes in the pool, or a tempo in microseconds per quarter note.
    struct Entry
    {
        uint64_t tick = 0;
        uint32_t offset = 0; // into bytes_; the tempo for Kind::tempo
        uint32_t size = 0;
        Kind kind = Kind::channel;
    };

    /// Reads and indexes the file; false (reported) when there is nothing to play.
    bool LoadFile();
    /// The delayed call at the open's sample: the tempo pin, tick 0, the start message.
    void Start();
    void ApplyTempoPin();
    /// Sets the tempo from thousandths of a bpm (clamped), and what follows from it.
    void SetTempo(int64_t milliBpm);
    /// Back to tick 0 at the present sample.
    void Rewind();
    /// The delayed call: clock, due events, the next call.
    void PlayTick();
    void Play(const Entry& entry);
    /// Moves the position on by `ticks` at the present tempo.
    void Advance(uint64_t ticks);
    void WakeMaster();

    // Pins.
    CString fileName_;
    float* tempo_ = nullptr;
    midi_output midiOut_;
    bool ignoreTempo_ = false;
    bool loop_ = false;

    // The file.
    std::vector<Entry> entries_;
    std::vector<uint8_t> bytes_;
    uint64_t endTick_ = 0;
    uint16_t division_ = 0;
    bool loaded_ = false;

    // Playback.
    size_t next_ = 0;
    uint64_t tick_ = 0;      // T: the tick of the present call
    uint64_t nextEvent_ = 0; // E
    uint64_t nextClock_ = 0; // C
    uint64_t clockInterval_ = 4;
    ks::SampleTime loopStart_ = 0; // the sample the present pass started at
    uint64_t steps_ = 0;

    // Samples per tick as perTickNum_ / perTickDen_; the position of tick_ is whole_ + fracNum_ /
    // fracDen_ samples.
    uint64_t rate_ = 1;
    int64_t milliBpm_ = 120000;
    unsigned __int128 perTickNum_ = 1;
    unsigned __int128 perTickDen_ = 1;
    ks::SampleTime whole_ = 0;
    unsigned __int128 fracNum_ = 0;
    unsigned __int128 fracDen_ = 1;

    CString ClassName() const override { return "ug_midi_player"; }
};
