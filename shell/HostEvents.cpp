#include "shell/HostEvents.h"

#include "engine/TimedMidiOutput.h"

#include <algorithm>
#include <cstring>

namespace ks
{
namespace
{
// Every block, however short, has room for a chase of all controllers of all channels (a host's
// locate or a song's start: over 2,000 events at one sample) and the notes after it; longer blocks
// have 64 events a frame. The room is reserved pages, so its size costs nothing at rest; what a
// block brings beyond it is lost here, at the copy, where it costs nearly nothing.
constexpr int32_t kHostEventsPerFrame = 64;
constexpr int32_t kFewestHostEvents = 8192;
constexpr int32_t kMostHostEvents = 131072;
constexpr size_t kSysexBytesPerFrame = 16 * 1024;
constexpr size_t kFewestSysexBytes = 1024 * 1024;
constexpr size_t kMostSysexBytes = 32 * 1024 * 1024;
} // namespace

int32_t HostEventQueue::EventsFor(int32_t blockSize)
{
    const int64_t wanted = int64_t(std::max(blockSize, 1)) * kHostEventsPerFrame;
    return int32_t(std::clamp<int64_t>(wanted, kFewestHostEvents, kMostHostEvents));
}

size_t HostEventQueue::SysexBytesFor(int32_t blockSize)
{
    const size_t wanted = size_t(std::max(blockSize, 1)) * kSysexBytesPerFrame;
    return std::clamp(wanted, kFewestSysexBytes, kMostSysexBytes);
}

void HostEventQueue::Prepare(int32_t events, size_t sysexBytes)
{
    Clear();
    const size_t records = size_t(std::max(events, 0));
    takesMidi_ = records > 0;
    if (records != size_t(capacity_))
    {
        records_ = ReservedPages(records * sizeof(Record));
        capacity_ = records_.get() ? int32_t(records) : 0;
    }
    if (sysexBytes != bytes_.size()) bytes_ = ReservedPages(sysexBytes);
}

bool HostEventQueue::Usable(const VstEvent* e)
{
    if (!e) return false;
    if (e->type == kVstMidiType) return true;
    if (e->type != kVstSysExType) return false;
    const auto* s = reinterpret_cast<const VstMidiSysexEvent*>(e);
    return s->dumpBytes > 0 && s->sysexDump;
}

void HostEventQueue::Lose(bool sysex)
{
    if (blockLoss_ == 0) blockLossSysex_ = sysex;
    ++blockLoss_;
    lost_.fetch_add(1, std::memory_order_relaxed);
}

int32_t HostEventQueue::Add(VstEvents* events)
{
    // Without room asked for there is nothing to take MIDI in the design (or no engine yet): nothing
    // is lost.
    if (!events || events->numEvents <= 0 || !takesMidi_) return 0;
    // The pointer array is read through its address: hosts allocate it past the declared two.
    VstEvent* const* list = reinterpret_cast<VstEvent* const*>(reinterpret_cast<const std::byte*>(events) +
                                                               offsetof(VstEvents, events));
    const int32_t capacity = capacity_;
    Record* const records = Records();
    // Room kept for what ends something, so that a flood of other messages never strands a note.
    const int32_t open = capacity - capacity / 8;
    int32_t kept = 0;
    uint32_t refused = 0;
    for (int32_t i = 0; i < events->numEvents; ++i)
    {
        VstEvent* e = list[i];
        if (!Usable(e))
        {
            // Events of other types are skipped without a word; broken ones are counted.
            if (!e || e->type == kVstSysExType) ++refused;
            continue;
        }
        if (e->deltaFrames < 0) e->deltaFrames = 0;
        if (e->type == kVstMidiType)
        {
            const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
            const uint8_t bytes[3] = {uint8_t(m->midiData[0]), uint8_t(m->midiData[1]),
                                      uint8_t(m->midiData[2])};
            const bool ending = endsSomething(bytes, 3);
            if (count_ >= capacity || (count_ >= open && !ending))
            {
                endingLost_ = endingLost_ || ending;
                Lose(false);
                continue;
            }
            Record& r = records[count_++];
            r.delta = e->deltaFrames;
            r.size = -1;
            r.offset = 0;
            std::memcpy(r.midi, bytes, 3);
            r.midi[3] = 0;
        }
        else
        {
            const auto* s = reinterpret_cast<const VstMidiSysexEvent*>(e);
            const auto size = size_t(s->dumpBytes);
            if (count_ >= open || size > bytes_.size() - used_)
            {
                Lose(count_ < open);
                continue;
            }
            Record& r = records[count_++];
            r.delta = e->deltaFrames;
            r.size = s->dumpBytes;
            r.offset = uint32_t(used_);
            std::memcpy(static_cast<uint8_t*>(bytes_.get()) + used_, s->sysexDump, size);
            used_ += size;
        }
        ++kept;
        lastDelta_ = std::max(lastDelta_, e->deltaFrames);
    }
    if (refused) dropped_.fetch_add(refused, std::memory_order_relaxed);
    return kept;
}

void HostEventQueue::EndBlock()
{
    if (blockLoss_ > 0 && firstLoss_.load(std::memory_order_relaxed) == 0)
    {
        firstLossSysex_.store(blockLossSysex_, std::memory_order_relaxed);
        firstLoss_.store(blockLoss_, std::memory_order_release);
    }
    Clear();
}
} // namespace ks
