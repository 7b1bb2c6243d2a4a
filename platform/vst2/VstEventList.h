#pragma once
// VstEventList: the events one side hands to the other in a VstEvents block (the plug-in object to
// its host, the hosted-plug-in module to its plug-in), laid out as the interface's VstEvents record.
//
// Room for the events, their records and the system exclusive bytes is made once at construction,
// so that the audio thread never allocates: what does not fit is dropped whole and counted, never
// cut. A system exclusive message given in two pieces (a ring's wrap) is joined in the list's own
// byte store. The block and the bytes it points at stay valid until the next Clear. One thread at a
// time (the audio thread).

#include "platform/vst2/Vst2Interface.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace ks
{
class VstEventList
{
public:
    static constexpr int32_t kDefaultEvents = 256;
    static constexpr int32_t kDefaultSysexBytes = 4096;

    explicit VstEventList(int32_t maxEvents = kDefaultEvents, int32_t sysexBytes = kDefaultSysexBytes);
    VstEventList(const VstEventList&) = delete;
    VstEventList& operator=(const VstEventList&) = delete;

    void Clear();
    /// A MIDI event (type 1) with up to 4 message bytes; the bytes a shorter message does not give
    /// read 255, 255, 0. False (dropped, counted) when the list is full.
    bool AddMidi(int32_t deltaFrames, const uint8_t* bytes, int32_t size);
    /// A system exclusive event (type 6) of the bytes of both ranges, joined. False (dropped,
    /// counted) when the list or the byte store is full.
    bool AddSysex(int32_t deltaFrames, const uint8_t* data1, int32_t size1, const uint8_t* data2,
                  int32_t size2);
    /// One message in one or two pieces: system exclusive when its first byte is 0xF0, else a MIDI
    /// event of its first four bytes. An empty message is ignored (true).
    bool AddMessage(int32_t deltaFrames, const uint8_t* data1, int32_t size1, const uint8_t* data2 = nullptr,
                    int32_t size2 = 0);
    int32_t Count() const { return count_; }
    int32_t Capacity() const { return maxEvents_; }
    /// The block to hand over (valid until the next Clear).
    VstEvents* Block() { return reinterpret_cast<VstEvents*>(block_.get()); }
    /// Events dropped since construction (any thread may read it).
    uint32_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    VstEvent** Slots() { return reinterpret_cast<VstEvent**>(block_.get() + offsetof(VstEvents, events)); }
    bool Drop()
    {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }

    int32_t maxEvents_;
    int32_t sysexBytes_;
    std::unique_ptr<VstMidiEvent[]> midi_;
    std::unique_ptr<VstMidiSysexEvent[]> sysex_;
    std::unique_ptr<uint8_t[]> bytes_;
    std::unique_ptr<std::byte[]> block_;
    int32_t count_ = 0;
    int32_t midiUsed_ = 0;
    int32_t sysexUsed_ = 0;
    int32_t bytesUsed_ = 0;
    std::atomic<uint32_t> dropped_{0};
};
} // namespace ks
