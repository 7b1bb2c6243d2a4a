/*
 * Passes one MIDI message to the inputs connected to an output pin; the short form packs its bytes
 * and goes through the raw form. An output that has not learned its plug yet sends nothing.
 */
#include "engine/TimedMidiOutput.h"

#include "engine/UPlug.h"
#include "engine/ug_base.h"

namespace ks
{
void sendMidiBytes(const midi_output& out, SampleTime time, const uint8_t* data, int32_t size,
                   const uint8_t* data2, int32_t size2, MidiSource source)
{
    if (!out.plug) return;
    for (connector* c : out.plug->connectors)
        c->to->owner->QueuePinEvent(time, c->to->index, DT_MIDI, data, size, data2, size2, source);
}

void sendMidi(const midi_output& out, SampleTime time, uint8_t status, uint8_t data1, uint8_t data2,
              MidiSource source)
{
    const uint8_t bytes[3] = {status, data1, data2};
    sendMidiBytes(out, time, bytes, shortMidiLength(status), nullptr, 0, source);
}
} // namespace ks
