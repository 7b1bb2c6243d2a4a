/*
 * Sends MIDI through a probe's output plug and checks the events that reach the connected inputs.
 * The midi_output is fetched from the plug's storage once the connections are made, and each send
 * queues an event at every destination. The engine is neither started nor run, so the events are
 * still in the probes' lists when midiEventsOf copies them out.
 */
#include "engine/TimedMidiOutput.h"
#include "engine/EngineTestKit.h"

#include <gtest/gtest.h>

#include <vector>

namespace ks::test
{
namespace
{
struct MidiEvent
{
    SampleTime time;
    int pin;
    std::vector<uint8_t> bytes;
};

// Walks the list without removing anything. For a MIDI event parm1 is the destination pin and
// parm2 the number of bytes at Data().
std::vector<MidiEvent> midiEventsOf(const ProbeModule& m)
{
    std::vector<MidiEvent> out;
    for (KestruneEvent* e = m.FirstEvent(); e; e = e->next)
    {
        if (e->eventType != UET_EVENT_MIDI) continue;
        auto p = static_cast<const uint8_t*>(e->Data());
        out.push_back({e->timeStamp, e->parm1, std::vector<uint8_t>(p, p + e->parm2)});
    }
    return out;
}
} // namespace

TEST(MidiOutput, ShortMessagesQueueTheirLengthOnEveryConnection)
{
    TestEngine engine(64);
    auto* src = engine.probe({{u"MIDI Out", DR_OUT, DT_MIDI}});
    // The MIDI input comes second here and first on `b`, so a wrong pin number in an event would
    // show.
    auto* a = engine.probe({{u"x", DR_IN, DT_FLOAT}, {u"MIDI In", DR_IN, DT_MIDI}});
    auto* b = engine.probe({{u"MIDI In", DR_IN, DT_MIDI}});
    engine.connect(src, 0, a, 1);
    engine.connect(src, 0, b, 0);
    const midi_output& out = *src->plugs[0]->Storage<midi_output>();
    ASSERT_EQ(out.plug, src->plugs[0]);

    struct Case
    {
        const char* name;
        uint8_t status;
        size_t length;
    };
    // sendMidi is handed two data bytes each time, so the length has to come from the status: 0xC0
    // and 0xD5 keep one of them, 0xF8 neither.
    const Case cases[] = {{"program change", 0xC0, 2},
                          {"channel pressure", 0xD5, 2},
                          {"clock", 0xF8, 1},
                          {"note on", 0x90, 3},
                          {"controller", 0xB1, 3}};
    SampleTime t = 10;
    for (const Case& c : cases)
        sendMidi(out, t++, c.status, 60, 100);

    for (ProbeModule* dest : {a, b})
    {
        const auto got = midiEventsOf(*dest);
        ASSERT_EQ(got.size(), std::size(cases));
        for (size_t i = 0; i < got.size(); ++i)
        {
            SCOPED_TRACE(cases[i].name);
            // The sends were one sample apart from 10, so event i is due at 10 + i.
            EXPECT_EQ(got[i].time, SampleTime(10 + i));
            EXPECT_EQ(got[i].pin, dest == a ? 1 : 0);
            ASSERT_EQ(got[i].bytes.size(), cases[i].length);
            EXPECT_EQ(got[i].bytes[0], cases[i].status);
        }
    }
}

TEST(MidiOutput, SysexInTwoPiecesArrivesJoined)
{
    TestEngine engine(64);
    auto* src = engine.probe({{u"MIDI Out", DR_OUT, DT_MIDI}});
    auto* dst = engine.probe({{u"MIDI In", DR_IN, DT_MIDI}});
    engine.connect(src, 0, dst, 0);
    const uint8_t first[3] = {0xF0, 1, 2};
    const uint8_t second[3] = {3, 4, 0xF7};
    // Neither piece is a complete message; they must arrive as one event of 3 + 3 = 6 bytes.
    sendMidiBytes(*src->plugs[0]->Storage<midi_output>(), 5, first, 3, second, 3);
    const auto got = midiEventsOf(*dst);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{0xF0, 1, 2, 3, 4, 0xF7}));

    midi_output unconnected;
    sendMidi(unconnected, 0, 0x90, 1, 2); // no plug yet: nothing happens
}
} // namespace ks::test
