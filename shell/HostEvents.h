#pragma once
// The plug-in object's MIDI traffic with the host:
// - HostEventQueue: the host's event lists from processEvents, kept by pointer until the next block
//   delivers them. The host's records and system exclusive bytes stay valid until that block ends,
//   so every event of any number and every message of any length arrives whole, read where the host
//   put it. Malformed events (null records, null or empty system exclusive data) are refused and
//   counted; negative delta frames are stored back as 0.
// The events handed to the host after a block are a VstEventList (platform/vst2).
// Audio thread only; Dropped and Lost may be read from any thread.

#include "platform/vst2/Vst2Interface.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ks
{
class HostEventQueue
{
public:
    /// Lists a host may hand over before one block; the events of further lists are lost (counted).
    static constexpr int32_t kMaxLists = 64;

    /// Keeps the host's list for the next block. Negative delta frames are stored as 0 in the
    /// host's records. Returns the number of events that will be delivered.
    int32_t Add(VstEvents* events);
    void Clear() { lists_ = 0; }
    /// Calls `midi(deltaFrames, bytes)` (3 bytes) and `sysex(deltaFrames, bytes, size)` for each kept
    /// event in order; other types are skipped.
    template <class Midi, class Sysex> void Deliver(Midi&& midi, Sysex&& sysex) const
    {
        for (int32_t l = 0; l < lists_; ++l)
        {
            VstEvent* const* list = Records(list_[l]);
            for (int32_t i = 0; i < list_[l]->numEvents; ++i)
            {
                const VstEvent* e = list[i];
                if (!Usable(e)) continue;
                if (e->type == kVstMidiType)
                {
                    const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
                    const uint8_t bytes[3] = {uint8_t(m->midiData[0]), uint8_t(m->midiData[1]),
                                              uint8_t(m->midiData[2])};
                    midi(e->deltaFrames, bytes);
                }
                else
                {
                    const auto* s = reinterpret_cast<const VstMidiSysexEvent*>(e);
                    sysex(e->deltaFrames, reinterpret_cast<const uint8_t*>(s->sysexDump), s->dumpBytes);
                }
            }
        }
    }
    /// Events refused as malformed since construction.
    uint32_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }
    /// Events lost since construction because a block got more than kMaxLists lists.
    uint32_t Lost() const { return lost_.load(std::memory_order_relaxed); }

private:
    /// The pointer array is read through its address: hosts allocate it past the declared two.
    static VstEvent* const* Records(VstEvents* events)
    {
        return reinterpret_cast<VstEvent* const*>(reinterpret_cast<const std::byte*>(events) +
                                                  offsetof(VstEvents, events));
    }
    /// A MIDI event, or a system exclusive event with bytes.
    static bool Usable(const VstEvent* e)
    {
        if (!e) return false;
        if (e->type == kVstMidiType) return true;
        if (e->type != kVstSysExType) return false;
        const auto* s = reinterpret_cast<const VstMidiSysexEvent*>(e);
        return s->dumpBytes > 0 && s->sysexDump;
    }

    VstEvents* list_[kMaxLists] = {};
    int32_t lists_ = 0;
    std::atomic<uint32_t> dropped_{0};
    std::atomic<uint32_t> lost_{0};
};
} // namespace ks
