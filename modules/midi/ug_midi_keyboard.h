#pragma once
// ug_midi_keyboard: the DSP side of the on-screen keyboard ("KeyBoard"). The panel posts a
// notification per key: code 3 when a key goes down, 4 when it comes up, with the note number. Each
// becomes a note message (note on velocity 90, note off velocity 64, on the "Channel" pin's channel)
// in a fixed queue; the next process call sends the queued messages in order at its first sample,
// then the module leaves the run list until the next key. The queue holds kQueueSize messages; more
// are dropped and counted. Notifications and sending run on the DSP thread (or, while the engine is
// stopped, on the thread that delivers them); nothing is allocated.

#include "engine/UPlug.h"
#include "engine/ug_base.h"

#include <array>
#include <cstdint>

class ug_midi_keyboard : public ug_base
{
public:
    enum Pin
    {
        PN_CHANNEL,
        PN_MIDI_OUT,
    };
    enum : int32_t
    {
        kKeyDown = 3,
        kKeyUp = 4,
    };
    static constexpr int kQueueSize = 256;

    ug_midi_keyboard();

    void OnUiNotify(int32_t code, int32_t value) override;
    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;

    /// The process function: sends the queued messages at the current sample time, then sleeps.
    void SendQueued(int bufferOffset, int sampleFrames);

    /// Messages dropped because the queue was full.
    int32_t DroppedCount() const { return dropped_; }

    int16_t channel = 0; // 0..15 for MIDI channels 1..16
    midi_output midiOut;

protected:
    CString ClassName() const override { return "ug_midi_keyboard"; }

private:
    void Queue(uint8_t status, int32_t key, uint8_t velocity);

    std::array<uint32_t, kQueueSize> queue_{}; // status | data1 << 8 | data2 << 16
    int32_t head_ = 0;
    int32_t count_ = 0;
    int32_t dropped_ = 0;
};
