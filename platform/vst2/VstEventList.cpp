/*
 * Stores events in preallocated records and lists them in one block for the receiving side. Each
 * accepted event takes the next free MIDI or sysex record, and its address goes into the next slot
 * of the block, so both kinds stand in the order they were added. AddMessage picks the kind from
 * the first byte and passes the message on to AddSysex or AddMidi. Both test for room before they
 * move a counter, so a refused event leaves the list as it was.
 */
#include "platform/vst2/VstEventList.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ks
{
// Each record array has maxEvents_ entries, so the test on count_ alone also bounds midiUsed_ and
// sysexUsed_. With sysexBytes 0 one byte is still allocated, but sysexBytes_ stays 0 and every
// system exclusive event is dropped.
VstEventList::VstEventList(int32_t maxEvents, int32_t sysexBytes)
    : maxEvents_(std::max<int32_t>(1, maxEvents)), sysexBytes_(std::max<int32_t>(0, sysexBytes)),
      midi_(new VstMidiEvent[size_t(maxEvents_)]), sysex_(new VstMidiSysexEvent[size_t(maxEvents_)]),
      bytes_(new uint8_t[size_t(std::max<int32_t>(1, sysexBytes_))]),
      block_(new std::byte[vstEventsBytes(size_t(maxEvents_))])
{
    new (block_.get()) VstEvents;
    Clear();
}

void VstEventList::Clear()
{
    count_ = midiUsed_ = sysexUsed_ = bytesUsed_ = 0;
    Block()->numEvents = 0;
    Block()->reserved = 0;
}

bool VstEventList::AddMidi(int32_t deltaFrames, const uint8_t* bytes, int32_t size)
{
    if (count_ >= maxEvents_) return Drop();
    VstMidiEvent& e = midi_[size_t(midiUsed_++)];
    e = VstMidiEvent{};
    e.deltaFrames = deltaFrames;
    uint8_t message[4] = {0, 255, 255, 0};
    for (int32_t b = 0; b < std::min<int32_t>(size, 4); ++b)
        message[b] = bytes[b];
    for (int b = 0; b < 4; ++b)
        e.midiData[b] = char(message[b]);
    Slots()[count_++] = reinterpret_cast<VstEvent*>(&e);
    Block()->numEvents = count_;
    return true;
}

bool VstEventList::AddSysex(int32_t deltaFrames, const uint8_t* data1, int32_t size1, const uint8_t* data2,
                            int32_t size2)
{
    size1 = std::max<int32_t>(0, size1);
    size2 = data2 ? std::max<int32_t>(0, size2) : 0;
    // Added in 64 bits, so two large sizes cannot wrap to a negative sum and pass the room test.
    const int64_t size = int64_t(size1) + size2;
    if (count_ >= maxEvents_ || size <= 0 || size > sysexBytes_ - bytesUsed_) return Drop();
    uint8_t* target = bytes_.get() + bytesUsed_;
    if (size1 > 0) std::memcpy(target, data1, size_t(size1));
    if (size2 > 0) std::memcpy(target + size1, data2, size_t(size2));
    bytesUsed_ += int32_t(size);
    VstMidiSysexEvent& e = sysex_[size_t(sysexUsed_++)];
    e = VstMidiSysexEvent{};
    e.deltaFrames = deltaFrames;
    e.dumpBytes = int32_t(size);
    e.sysexDump = reinterpret_cast<char*>(target);
    Slots()[count_++] = reinterpret_cast<VstEvent*>(&e);
    Block()->numEvents = count_;
    return true;
}

bool VstEventList::AddMessage(int32_t deltaFrames, const uint8_t* data1, int32_t size1, const uint8_t* data2,
                              int32_t size2)
{
    size1 = data1 ? std::max<int32_t>(0, size1) : 0;
    size2 = data2 ? std::max<int32_t>(0, size2) : 0;
    if (size1 + size2 <= 0) return true;
    const uint8_t first = size1 > 0 ? data1[0] : data2[0];
    if (first == 0xF0) return AddSysex(deltaFrames, data1, size1, data2, size2);
    // Joins a short message split over two pieces: {0x90} and {60, 100} give n = 3, and AddMidi
    // then sets the fourth byte to 0.
    uint8_t message[4] = {};
    int32_t n = 0;
    for (int32_t b = 0; b < size1 && n < 4; ++b)
        message[n++] = data1[b];
    for (int32_t b = 0; b < size2 && n < 4; ++b)
        message[n++] = data2[b];
    return AddMidi(deltaFrames, message, n);
}
} // namespace ks
