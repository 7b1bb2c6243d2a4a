#include "shell/HostEvents.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ks
{
HostEventQueue::HostEventQueue()
    : events_(new Event[size_t(kMaxEvents)]), sysex_(new uint8_t[size_t(kSysexBytes)])
{
}

int32_t HostEventQueue::Add(VstEvents* events)
{
    if (!events || events->numEvents <= 0) return 0;
    // The pointer array is read through its address: hosts allocate it past the declared two.
    VstEvent* const* list = reinterpret_cast<VstEvent* const*>(reinterpret_cast<const std::byte*>(events) +
                                                                offsetof(VstEvents, events));
    int32_t kept = 0;
    for (int32_t i = 0; i < events->numEvents; ++i)
    {
        VstEvent* e = list[i];
        if (!e)
        {
            Drop();
            continue;
        }
        if (e->type != kVstMidiType && e->type != kVstSysExType) continue;
        if (count_ >= kMaxEvents)
        {
            Drop();
            continue;
        }
        if (e->deltaFrames < 0) e->deltaFrames = 0;
        Event& kept_event = events_[size_t(count_)];
        kept_event = Event{};
        kept_event.type = e->type;
        kept_event.deltaFrames = e->deltaFrames;
        if (e->type == kVstMidiType)
        {
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(e);
            for (int b = 0; b < 3; ++b)
                kept_event.midi[b] = uint8_t(midi->midiData[b]);
        }
        else
        {
            const auto* sysex = reinterpret_cast<const VstMidiSysexEvent*>(e);
            const int32_t size = sysex->dumpBytes;
            if (size <= 0 || !sysex->sysexDump || size > kMaxSysex || size > kSysexBytes - sysexUsed_)
            {
                Drop();
                continue;
            }
            std::memcpy(sysex_.get() + sysexUsed_, sysex->sysexDump, size_t(size));
            kept_event.sysexOffset = sysexUsed_;
            kept_event.sysexSize = size;
            sysexUsed_ += size;
        }
        ++count_;
        ++kept;
    }
    return kept;
}

OutgoingEvents::OutgoingEvents()
    : midi_(new VstMidiEvent[size_t(kMaxEvents)]), sysex_(new VstMidiSysexEvent[size_t(kMaxEvents)]),
      bytes_(new uint8_t[size_t(kSysexBytes)]), block_(new std::byte[vstEventsBytes(size_t(kMaxEvents))])
{
    new (block_.get()) VstEvents;
    Clear();
}

void OutgoingEvents::Clear()
{
    count_ = midiUsed_ = sysexUsed_ = bytesUsed_ = 0;
    Block()->numEvents = 0;
    Block()->reserved = 0;
}

bool OutgoingEvents::AddMidi(int32_t deltaFrames, const uint8_t* bytes, int32_t size)
{
    if (count_ >= kMaxEvents)
    {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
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

bool OutgoingEvents::AddSysex(int32_t deltaFrames, const uint8_t* data1, int32_t size1, const uint8_t* data2,
                              int32_t size2)
{
    const int32_t size = size1 + size2;
    if (count_ >= kMaxEvents || size <= 0 || size > kSysexBytes - bytesUsed_)
    {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    uint8_t* target = bytes_.get() + bytesUsed_;
    if (size1 > 0) std::memcpy(target, data1, size_t(size1));
    if (size2 > 0) std::memcpy(target + size1, data2, size_t(size2));
    bytesUsed_ += size;
    VstMidiSysexEvent& e = sysex_[size_t(sysexUsed_++)];
    e = VstMidiSysexEvent{};
    e.deltaFrames = deltaFrames;
    e.dumpBytes = size;
    e.sysexDump = reinterpret_cast<char*>(target);
    Slots()[count_++] = reinterpret_cast<VstEvent*>(&e);
    Block()->numEvents = count_;
    return true;
}
} // namespace ks
