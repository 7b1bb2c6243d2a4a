#pragma once
// MidiBar: one bar of MIDI events that a sequencer document renders for the step-sequencer module.
//
// Fixed capacity: the bar is filled on the audio thread, so it never allocates. The busiest bar is a
// drum pattern of 32 steps with all 16 rows on (a note-on and a note-off each: 1,024 events); an
// event beyond the capacity is dropped and counted.
// Times are in MIDI clocks (24 a beat); a message is packed as status + data1 * 256 + data2 * 65536.

#include <array>
#include <cstdint>

namespace ks
{
struct MidiEvent
{
    int32_t delta = 0; // clocks since the previous event of the bar (the first: since the bar start)
    int32_t reserved = 0;
    int32_t message = 0;
};

class MidiBar
{
public:
    static constexpr int32_t kCapacity = 1024;

    /// Empties the event list (length and pattern unchanged).
    void Clear()
    {
        count_ = 0;
        dropped_ = 0;
    }
    /// Appends at the tail; false (and counted) when the bar is full.
    bool Append(int32_t delta, int32_t message)
    {
        if (count_ >= kCapacity)
        {
            ++dropped_;
            return false;
        }
        events_[size_t(count_++)] = MidiEvent{delta, 0, message};
        return true;
    }

    int32_t GetCount() const { return count_; }
    const MidiEvent& GetEvent(int32_t i) const { return events_[size_t(i)]; }
    int32_t GetDropped() const { return dropped_; }

    int32_t length = 0;    // clocks
    int32_t pattern = -99; // the pattern filled from; -99 none

private:
    std::array<MidiEvent, kCapacity> events_{};
    int32_t count_ = 0;
    int32_t dropped_ = 0;
};

/// Packs a channel-1 short message; data bytes are masked to 7 bits so that no value spills into
/// the neighbouring byte.
constexpr int32_t packShortMessage(int32_t status, int32_t data1, int32_t data2)
{
    return (status & 0xFF) | ((data1 & 0x7F) << 8) | ((data2 & 0x7F) << 16);
}
} // namespace ks
