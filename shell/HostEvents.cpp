#include "shell/HostEvents.h"

#include <algorithm>
#include <cstring>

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
} // namespace ks
