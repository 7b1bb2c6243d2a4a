/*
 * Messages wait in a ring between PushMidi, which adds them, and RunBlock, which sends those due
 * before the block ends. The ring is strictly first in, first out: a record that is not yet due
 * holds back everything pushed after it, even records with earlier times.
 */
#include "modules/midi/ug_midi_in.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/TimedMidiOutput.h"

#include <typeinfo>

namespace
{
ks::ModuleRegistration midiInRegistration("MIDI In", 416, 292, nullptr, &ks::dspFactory<ug_midi_in>,
                                          ModuleFlags::StructureView);
} // namespace

ug_midi_in::ug_midi_in() : ring_(kRingBytes) {}

ug_midi_in::~ug_midi_in() = default;

ug_base* ug_midi_in::Create()
{
    return new ug_midi_in;
}

void ug_midi_in::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(&midiOut_, typeid(midi_output), u"MIDI Data", DR_OUT, DT_MIDI,
                                       CString(), CString(), 0));
}

int ug_midi_in::Open()
{
    return ug_base::Open();
}

bool ug_midi_in::PushMidi(ks::SampleTime time, const uint8_t* bytes, int32_t length)
{
    // Only the low 32 bits of the time are stored; RunBlock widens them again relative to its own
    // clock. Null or empty input never reaches the ring but counts as dropped too.
    if (!bytes || length <= 0 || !ring_.Write(int32_t(uint32_t(uint64_t(time))), bytes, length))
    {
        ++dropped_;
        return false;
    }
    return true;
}

void ug_midi_in::RunBlock(int bufferOffset, int sampleFrames)
{
    const ks::SampleTime now = sampleClock;
    const ks::SampleTime end = now + sampleFrames;
    // With a block from 1000 to 1064, records timed 990, 1010 and 1005 go out at 1000, 1010 and
    // 1010; one timed 1064 waits for the next block.
    ks::SampleTime last = now;
    TimedMidiBuffer::Record r;
    while (!ring_.IsEmpty() && ks::widenRingTime(ring_.PeekTime(), now) < end)
    {
        ring_.Read(r);
        ks::SampleTime t = ks::widenRingTime(r.time, now);
        // Late records go out at the block start; an earlier time after a later one keeps order.
        if (t < last)
            t = last;
        else
            last = t;
        ks::sendMidiBytes(midiOut_, t, r.data1, r.size1, r.data2, r.size2);
    }
    ug_base::RunBlock(bufferOffset, sampleFrames);
}
