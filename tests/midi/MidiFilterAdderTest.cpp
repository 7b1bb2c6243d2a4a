// "MIDI Filter" passes the short messages inside its channel, note and velocity ranges; "MIDI
// Adder2" passes every short message. Both at each message's own sample.

#include "MidiModuleRigs.h"
#include "modules/midi/ug_adder_midi.h"
#include "modules/midi/ug_midi_filter.h"

#include <gtest/gtest.h>

namespace ks::test
{
namespace
{
using Bytes = std::vector<uint8_t>;

// Each row sets some range pins, sends one message and expects it back unchanged at its own time,
// or nothing at all.
TEST(MidiFilter, PassesWhatItsRangesHold)
{
    struct Range
    {
        int pin;
        int32_t value;
    };
    // An empty list of ranges leaves the pins at their defaults, which let the first three rows
    // through.
    struct Row
    {
        const char* name;
        std::vector<Range> ranges;
        Bytes message;
        bool passes;
    };
    using P = ug_midi_filter::Pin;
    // Both ends of a range are included, and channel pins count from 1, so status 0x92 is channel
    // 3. A low end above the high end is not swapped: it stops channel messages, while a clock,
    // having no channel, still passes. Velocity limits apply only to a note on with a velocity
    // above 0. A velocity-0 note on counts as a note off, so it skips that test but must still be
    // in the note range. Controllers and polyphonic aftertouch ignore the note range.
    const Row rows[] = {
        {"defaults: a note on", {}, {0x9F, 0, 1}, true},
        {"defaults: a controller", {}, {0xB5, 7, 100}, true},
        {"defaults: a program change", {}, {0xC0, 5}, true},
        {"channel 3 only: channel 3", {{P::PN_CHANNEL_LO, 3}, {P::PN_CHANNEL_HI, 3}}, {0x92, 60, 100}, true},
        {"channel 3 only: channel 4", {{P::PN_CHANNEL_LO, 3}, {P::PN_CHANNEL_HI, 3}}, {0x93, 60, 100}, false},
        {"channel 3 only: channel 2", {{P::PN_CHANNEL_LO, 3}, {P::PN_CHANNEL_HI, 3}}, {0xB1, 1, 1}, false},
        {"channel 3 only: a clock", {{P::PN_CHANNEL_LO, 3}, {P::PN_CHANNEL_HI, 3}}, {0xF8}, true},
        {"low above high: a note", {{P::PN_CHANNEL_LO, 9}, {P::PN_CHANNEL_HI, 2}}, {0x94, 60, 100}, false},
        {"low above high: a clock", {{P::PN_CHANNEL_LO, 9}, {P::PN_CHANNEL_HI, 2}}, {0xF8}, true},
        {"notes 60-64: 59", {{P::PN_NOTE_LO, 60}, {P::PN_NOTE_HI, 64}}, {0x90, 59, 100}, false},
        {"notes 60-64: 60", {{P::PN_NOTE_LO, 60}, {P::PN_NOTE_HI, 64}}, {0x90, 60, 100}, true},
        {"notes 60-64: 64", {{P::PN_NOTE_LO, 60}, {P::PN_NOTE_HI, 64}}, {0x90, 64, 100}, true},
        {"notes 60-64: note off 65", {{P::PN_NOTE_LO, 60}, {P::PN_NOTE_HI, 64}}, {0x80, 65, 0}, false},
        {"notes 60-64: a controller", {{P::PN_NOTE_LO, 60}, {P::PN_NOTE_HI, 64}}, {0xB0, 10, 64}, true},
        {"velocity 64 up: 30 dropped", {{P::PN_VELOCITY_LO, 64}}, {0x90, 60, 30}, false},
        {"velocity 64 up: 64 passes", {{P::PN_VELOCITY_LO, 64}}, {0x90, 60, 64}, true},
        {"velocity 64 up: note off", {{P::PN_VELOCITY_LO, 64}}, {0x80, 60, 30}, true},
        {"velocity 64 up: velocity-0 note on", {{P::PN_VELOCITY_LO, 64}}, {0x90, 60, 0}, true},
        {"velocity 64 up: velocity-0 note on out of range",
         {{P::PN_VELOCITY_LO, 64}, {P::PN_NOTE_HI, 50}},
         {0x90, 60, 0},
         false},
        {"velocity up to 100: 101 dropped", {{P::PN_VELOCITY_HI, 100}}, {0x90, 60, 101}, false},
        {"velocity and notes: a controller",
         {{P::PN_VELOCITY_LO, 127}, {P::PN_NOTE_LO, 127}},
         {0xB0, 1, 0},
         true},
        {"polyphonic aftertouch out of the note range", {{P::PN_NOTE_HI, 10}}, {0xA0, 60, 5}, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A new rig for each row keeps pin settings and captured messages from leaking into the
        // next one.
        FilterRig r;
        for (const Range& range : row.ranges)
            TestEngine::setPin(r.filter, range.pin, range.value);
        // Sample 100 lies inside the second block, 64 to 127, so a filter that stamped messages
        // with the block's start would fail with 64.
        r.push(100, row.message);
        r.runTo(200);
        const std::vector<CapturedMidi> expected =
            row.passes ? std::vector<CapturedMidi>{{100, row.message}} : std::vector<CapturedMidi>{};
        EXPECT_EQ(r.got(), expected);
    }
}

TEST(MidiFilterAndAdder, PassEachMessageAtItsOwnSampleAndNoSystemExclusive)
{
    // Sent ahead of everything else, so it would be the first message captured if either module
    // let it through.
    const Bytes sysex = {0xF0, 0x7E, 1, 2, 3, 0xF7};
    // Samples 63 and 64 fall on either side of a block boundary, and the two messages at 64 must
    // keep their order.
    const std::vector<CapturedMidi> sent = {
        {5, {0x90, 60, 100}}, {63, {0xF8}}, {64, {0x80, 60, 0}}, {64, {0xD3, 9}}, {300, {0xE0, 0, 64}}};
    FilterRig f;
    AdderRig a;
    // The casts give both pointers the same type, which the braced list needs.
    for (MidiRig* r : {static_cast<MidiRig*>(&f), static_cast<MidiRig*>(&a)})
    {
        r->push(2, sysex);
        for (const CapturedMidi& m : sent)
            r->push(m.time, m.bytes);
        r->runTo(400);
        // The comparison covers times as well as bytes, and the system exclusive is absent from
        // the expected list.
        EXPECT_EQ(r->got(), sent);
    }
}
} // namespace
} // namespace ks::test
