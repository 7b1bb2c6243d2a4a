// "MIDI In" drains its ring into "MIDI Data" at the records' times; "MIDI Out" swallows MIDI.

#include "engine/EngineTestKit.h"
#include "modules/midi/ug_midi_in.h"
#include "modules/midi/ug_midi_out.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ks::test;

namespace
{
struct Delivered
{
    ks::SampleTime time;
    std::vector<uint8_t> bytes;
    bool operator==(const Delivered&) const = default;
};

// The engine is declared first because the initialisers of the modules below it use it.
struct MidiInRig
{
    TestEngine e{64};
    ug_midi_in* in = e.add<ug_midi_in>();
    ProbeModule* sink = e.probe({{u"MIDI", DR_IN, DT_MIDI}});
    std::vector<Delivered> got;

    MidiInRig()
    {
        e.connect(in, 0, sink, 0);
        // The handler keeps a pointer to this rig, so the rig must not be copied or moved once
        // built. parm2 is the message's length in bytes, and the bytes are copied out so that they
        // can be compared after the run.
        sink->onEvent = [this](ProbeModule&, KestruneEvent* ev)
        {
            if (ev->eventType != UET_EVENT_MIDI) return;
            const auto* p = static_cast<const uint8_t*>(ev->Data());
            got.push_back({ev->timeStamp, std::vector<uint8_t>(p, p + ev->parm2)});
        };
        e.start();
    }
    void push(ks::SampleTime t, std::vector<uint8_t> bytes)
    {
        in->PushMidi(t, bytes.data(), int32_t(bytes.size()));
    }
    void run(int blocks)
    {
        for (int i = 0; i < blocks; ++i)
            e.master->Process(64);
    }
};
} // namespace

// Records leave in the order they were pushed, and a time is only ever moved later: 10 becomes
// 128, the start of the running block, and 140 becomes 150, the time of the record before it.
TEST(MidiIn, DeliversDueRecordsInOrderNeverEarlierThanTheBlock)
{
    MidiInRig r;
    r.run(2);                    // clock at 128
    r.push(10, {0x90, 60, 100}); // late: goes out at the block start
    r.push(150, {0x80, 60, 0});
    r.push(140, {0xB0, 7, 1}); // earlier time after a later one: held back to 150
    r.push(192, {0xC0, 5});    // exactly the block end: next block
    // This block covers samples 128 to 191; the record at 192 waits for the one after.
    r.run(1);
    r.run(1);
    const std::vector<Delivered> expected = {
        {128, {0x90, 60, 100}}, {150, {0x80, 60, 0}}, {150, {0xB0, 7, 1}}, {192, {0xC0, 5}}};
    EXPECT_EQ(r.got, expected);
}

TEST(MidiIn, WrappedSystemExclusiveArrivesWholeAndNothingWhenEmpty)
{
    MidiInRig r;
    // Four blocks over an empty ring bring the clock to 256 and must deliver nothing.
    r.run(4);
    EXPECT_TRUE(r.got.empty());
    // Fill and drain most of the ring so the next record wraps around its end.
    std::vector<uint8_t> filler(900, 0x01);
    filler.front() = 0xF0;
    filler.back() = 0xF7;
    // Due at the present clock, so the next block takes it out and frees its space before the
    // second record is pushed.
    r.push(256, filler);
    r.run(1);
    // 113 bytes, rising by one between the header and the end byte, so that a part lost or swapped
    // at the wrap shows up in the comparison.
    std::vector<uint8_t> sysex = {
        0xF0, 0x7E, 1,  2,  3,  4,  5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,
        18,   19,   20, 21, 22, 23, 24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,
        37,   38,   39, 40, 41, 42, 43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,
        56,   57,   58, 59, 60, 61, 62,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,
        75,   76,   77, 78, 79, 80, 81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,
        94,   95,   96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 0xF7};
    // The clock is at 320 now, so 330 falls in the next block.
    r.push(330, sysex);
    r.run(1);
    // One event for each record: the wrapped one is not split in two.
    ASSERT_EQ(r.got.size(), 2u);
    EXPECT_EQ(r.got[1], (Delivered{330, sysex}));
}

TEST(MidiIn, FullRingRefusesAndCounts)
{
    MidiInRig r;
    // One record of 600 bytes fits in the ring, but two do not.
    std::vector<uint8_t> big(600, 0xF0);
    EXPECT_TRUE(r.in->PushMidi(0, big.data(), int32_t(big.size())));
    // No block has run since the first push, so nothing has been freed. The record is refused
    // whole, and only the first is delivered later.
    EXPECT_FALSE(r.in->PushMidi(0, big.data(), int32_t(big.size())));
    EXPECT_EQ(r.in->DroppedCount(), 1);
    r.run(1);
    EXPECT_EQ(r.got.size(), 1u);
}

TEST(MidiOut, SwallowsMidiAndKeepsNothingPending)
{
    TestEngine e{64};
    auto* in = e.add<ug_midi_in>();
    auto* out = e.add<ug_midi_out>();
    e.connect(in, 0, out, 0);
    ASSERT_TRUE(e.start());
    const uint8_t note[3] = {0x90, 60, 100};
    in->PushMidi(5, note, 3);
    in->PushMidi(70, note, 3);
    // Three blocks reach sample 192, past both notes, one of which falls in the first block and
    // one in the second.
    for (int i = 0; i < 3; ++i)
        e.master->Process(64);
    EXPECT_FALSE(out->HasEvents());
    // The module stays in the run list even after its last message has been swallowed.
    EXPECT_TRUE(e.inRunList(out));
}
