// Fuzz target of the event lists a host hands the plug-in (processEvents), with any number of
// events, any offsets and any system-exclusive sizes, followed by a block of any length. The
// instance runs a design that passes its MIDI input straight to its MIDI output, so that every
// event that gets in also goes back out to the host.
//
// Input: byte 0: bit 0 a second event list before the block, bit 1 a count below the number of
// records (0, negative or short); bytes 1-2: the block's length (1 to 2048 samples); then records,
// each a kind byte: 0 a null record; 1 a MIDI event (delta frames, 3 data bytes, note length and
// offset); 2 a system-exclusive event (delta frames, a 16-bit length, that many bytes as far as the
// input goes, bit 7 of the kind byte: no bytes at all); 3 an event of another type (type, delta).

#include "FuzzTarget.h"
#include "PluginFuzzing.h"
#include "support/PassThroughDesigns.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
constexpr int32_t kBlock = 512;
constexpr size_t kMaxRecords = 256;

ks::fuzz::HostedInstance& instance()
{
    static auto* hosted = new ks::fuzz::HostedInstance(ks::test::writePassThroughDesign(), kBlock);
    return *hosted;
}

class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    int32_t int32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(byte()) << (8 * i);
        return int32_t(v);
    }
    uint16_t uint16() { return uint16_t(byte() | (byte() << 8)); }
    size_t left() const { return at_ < size_ ? size_ - at_ : 0; }
    const uint8_t* here() const { return data_ + at_; }
    void skip(size_t n) { at_ += std::min(n, left()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

/// Room for one event record of any kind.
union Record
{
    Record() : other() {}
    VstEvent other;
    VstMidiEvent midi;
    VstMidiSysexEvent sysex;
};

/// One event list in the host's own memory, as the input describes it.
struct HostList
{
    std::vector<std::unique_ptr<Record>> records;
    std::vector<std::unique_ptr<uint8_t[]>> dumps;
    std::vector<VstEvent*> slots;
    std::vector<std::byte> block;

    VstEvents* build(Reader& in, bool shortCount)
    {
        while (!in.empty() && slots.size() < kMaxRecords)
        {
            const uint8_t kind = in.byte();
            if ((kind & 3) == 0)
            {
                slots.push_back(nullptr);
                continue;
            }
            records.push_back(std::make_unique<Record>());
            Record& record = *records.back();
            if ((kind & 3) == 1)
            {
                VstMidiEvent* midi = new (&record.midi) VstMidiEvent;
                midi->deltaFrames = in.int32();
                for (int b = 0; b < 3; ++b)
                    midi->midiData[b] = char(in.byte());
                midi->noteLength = in.int32();
                midi->noteOffset = in.int32();
            }
            else if ((kind & 3) == 2)
            {
                VstMidiSysexEvent* sysex = new (&record.sysex) VstMidiSysexEvent;
                sysex->deltaFrames = in.int32();
                const uint16_t length = in.uint16();
                sysex->dumpBytes = length;
                if ((kind & 0x80) == 0)
                {
                    // The host's buffer holds what it says; the input fills as much of it as it can.
                    dumps.push_back(std::make_unique<uint8_t[]>(std::max<size_t>(length, 1)));
                    const size_t n = std::min<size_t>(length, in.left());
                    std::memcpy(dumps.back().get(), in.here(), n);
                    in.skip(n);
                    sysex->sysexDump = reinterpret_cast<char*>(dumps.back().get());
                }
            }
            else
            {
                int32_t type = in.int32();
                if (type == kVstMidiType || type == kVstSysExType) type += 2;
                record.other.type = type;
                record.other.byteSize = int32_t(sizeof(VstEvent));
                record.other.deltaFrames = in.int32();
            }
            slots.push_back(reinterpret_cast<VstEvent*>(&record));
        }
        block.assign(vstEventsBytes(slots.size()), std::byte{0});
        auto* events = new (block.data()) VstEvents;
        auto** pointers = reinterpret_cast<VstEvent**>(block.data() + offsetof(VstEvents, events));
        for (size_t i = 0; i < slots.size(); ++i)
            pointers[i] = slots[i];
        events->numEvents = int32_t(slots.size());
        if (shortCount) events->numEvents = int32_t(slots.size()) - 1 - int32_t(in.byte() % 3);
        return events;
    }
};

std::vector<uint8_t> seedOf(uint8_t flags, uint16_t frames, std::initializer_list<uint8_t> records)
{
    std::vector<uint8_t> bytes(3 + records.size());
    bytes[0] = flags;
    bytes[1] = uint8_t(frames);
    bytes[2] = uint8_t(frames >> 8);
    std::copy(records.begin(), records.end(), bytes.begin() + 3);
    return bytes;
}
} // namespace

std::vector<ks::fuzz::Seed> ks::fuzz::seeds()
{
    return {
        {"note-on-off", seedOf(0, 511, {1, 0,   0, 0, 0, 0x90, 60, 100, 0, 0, 0, 0, 0, 0, 0, 0, //
                                        1, 100, 0, 0, 0, 0x80, 60, 0,   0, 0, 0, 0, 0, 0, 0, 0})},
        {"late-and-early",
         seedOf(1, 63, {1, 0xFF, 0xFF, 0xFF, 0xFF, 0xB0, 7, 64, 0, 0, 0, 0, 0, 0, 0, 0, //
                        1, 0,    2,    0,    0,    0xE0, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"sysex", seedOf(0, 256, {2,    10, 0, 0, 0, 6, 0,  0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, //
                                  0x82, 0,  0, 0, 0, 0, 16, 3,    1,    0,    0,    0,    5,    0, 0, 0, 0})},
        {"short-count", seedOf(2, 1, {1, 0, 0, 0, 0, 0x90, 64, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) return 0;
    ks::fuzz::HostedInstance& hosted = instance();
    if (!hosted.effect()) return 0;
    Reader in(data, size);
    const uint8_t flags = in.byte();
    const int32_t frames = 1 + in.uint16() % 2048;
    HostList first;
    hosted.dispatch(effProcessEvents, 0, 0, first.build(in, (flags & 2) != 0));
    HostList second;
    if (flags & 1) hosted.dispatch(effProcessEvents, 0, 0, second.build(in, false));
    hosted.process(frames);
    return 0;
}
