#pragma once
// The sending side of a module's MIDI output pin (`midi_output`, engine/UPlug.h): queues a MIDI
// message on every module the output is connected to, at a sample time. DSP thread only.

#include "engine/KestruneEvent.h"

#include <cstdint>

struct midi_output;

namespace ks
{
/// Bytes of a short message by its status: 2 for 0xCx and 0xDx, 1 for 0xFx, 3 otherwise.
constexpr int32_t shortMidiLength(uint8_t status)
{
    const uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 2 : kind == 0xF0 ? 1 : 3;
}

/// A message that ends something: a note off (or a note on of velocity 0), a pedal let go
/// (controllers 64 to 69 below 64), or a channel mode message (controllers 120 to 127: sound off,
/// controllers reset, all notes off and the mode changes that silence every note), or a system
/// reset. Room is kept for these where MIDI may be lost.
constexpr bool endsSomething(const uint8_t* bytes, int32_t size)
{
    if (size <= 0 || size > 3) return false;
    const uint8_t kind = bytes[0] & 0xF0;
    if (bytes[0] == 0xFF || kind == 0x80) return true;
    if (size < 3) return false;
    if (kind == 0x90) return bytes[2] == 0;
    if (kind != 0xB0) return false;
    return bytes[1] >= 120 || (bytes[1] >= 64 && bytes[1] <= 69 && bytes[2] < 64);
}

/// `midi_output::Send`: a short message of up to three bytes. `source`: who sent it (a module
/// passing on what it receives passes on its sender too).
void sendMidi(const midi_output& out, SampleTime time, uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0,
              MidiSource source = MidiSource::Played);
/// `midi_output::SendBytes`: raw bytes in one or two pieces (system exclusive).
void sendMidiBytes(const midi_output& out, SampleTime time, const uint8_t* data, int32_t size,
                   const uint8_t* data2 = nullptr, int32_t size2 = 0, MidiSource source = MidiSource::Played);
} // namespace ks
