// Values through connections: every value type sent as an event arrives intact, a new connection
// hands the destination the source's current value at once.

#include "EngineTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace ks::test
{
namespace
{
// Checks what a value looks like when it reaches the far end of a connection. A shared table gives
// each type a function that writes the value into the source plug and one that reads it back from
// the destination plug. One test sends the value as an event and also checks its size and where
// its bytes are held; another relies on the connection alone. The remaining tests cover audio
// blocks, MIDI, and defaults given as text, with and without a source connected.
struct ValueCase
{
    const char* name;
    int32_t datatype;
    std::function<void(UPlug*)> set;
    std::function<void(UPlug*)> check;
    // Bytes the event reports in parm2. Text takes two bytes a character and no terminator, so
    // "ab" is 4, "abc" is 6 and empty text is 0. The enumeration and the bool are widened to 4.
    int32_t expectedSize;
    // True when the event carries no extra data. In the table that holds for sizes up to 4 bytes:
    // the blob of 3 is inline, the text of 6 is not.
    bool inlineData;
};

// The values are picked to show damage: -3 must keep its sign when 16 bits travel as 4 bytes, and
// 1.0 / 3.0 uses the whole mantissa, so an exact comparison fails if the double passes through a
// float.
std::vector<ValueCase> valueCases()
{
    return {
        {"enumeration", DT_ENUM, [](UPlug* p) { *p->Storage<int16_t>() = -3; },
         [](UPlug* p) { EXPECT_EQ(*p->Storage<int16_t>(), -3); }, 4, true},
        {"text of 2 characters travels inline", DT_TEXT, [](UPlug* p) { *p->Storage<CString>() = u"ab"; },
         [](UPlug* p) { EXPECT_EQ(*p->Storage<CString>(), CString(u"ab")); }, 4, true},
        {"text of 3 characters uses the extra data", DT_TEXT, [](UPlug* p) { *p->Storage<CString>() = u"abc"; },
         [](UPlug* p) { EXPECT_EQ(*p->Storage<CString>(), CString(u"abc")); }, 6, false},
        {"empty text", DT_TEXT, [](UPlug* p) { *p->Storage<CString>() = u""; },
         [](UPlug* p) { EXPECT_TRUE(p->Storage<CString>()->IsEmpty()); }, 0, true},
        {"double", DT_DOUBLE, [](UPlug* p) { *p->Storage<double>() = 1.0 / 3.0; },
         [](UPlug* p) { EXPECT_EQ(*p->Storage<double>(), 1.0 / 3.0); }, 8, false},
        {"bool", DT_BOOL, [](UPlug* p) { *p->Storage<bool>() = true; },
         [](UPlug* p) { EXPECT_TRUE(*p->Storage<bool>()); }, 4, true},
        {"float", DT_FLOAT, [](UPlug* p) { *p->Storage<float>() = -0.25f; },
         [](UPlug* p) { EXPECT_EQ(*p->Storage<float>(), -0.25f); }, 4, true},
        {"int", DT_INT, [](UPlug* p) { *p->Storage<int32_t>() = -123456; },
         [](UPlug* p) { EXPECT_EQ(*p->Storage<int32_t>(), -123456); }, 4, true},
        {"blob of 3 bytes", DT_BLOB, [](UPlug* p) { *p->Storage<PlugBlob>() = {1, 2, 3}; },
         [](UPlug* p) { EXPECT_EQ(*p->Storage<PlugBlob>(), (PlugBlob{1, 2, 3})); }, 3, true},
        {"blob of 100 bytes", DT_BLOB, [](UPlug* p) { *p->Storage<PlugBlob>() = PlugBlob(100, 0xA5); },
         [](UPlug* p) { EXPECT_EQ(*p->Storage<PlugBlob>(), PlugBlob(100, 0xA5)); }, 100, false},
    };
}

TEST(PinValues, EveryTypeArrivesThroughAConnection)
{
    for (const ValueCase& c : valueCases())
    {
        SCOPED_TRACE(c.name);
        TestEngine engine(64);
        auto* src = engine.probe({{u"Out", DR_OUT, c.datatype}});
        // "Pad" moves the tested input to index 1, so an event delivered to pin 0 by mistake would
        // be noticed.
        auto* dst = engine.probe({{u"Pad", DR_IN, DT_FLOAT}, {u"In", DR_IN, c.datatype}});
        ASSERT_TRUE(engine.connect(src, 0, dst, 1));
        dst->SetProcessFunction(&ProbeModule::Process);

        c.set(src->plugs[0]);
        // No case expects -1, so the size check fails if no event arrives.
        int32_t size = -1;
        bool inlined = false;
        dst->onEvent = [&](ProbeModule&, KestruneEvent* e) {
            size = e->parm2;
            inlined = e->extraData == nullptr;
        };
        // Expectations inside a callback prove nothing if it never runs, so this flag is tested
        // after the block.
        bool checked = false;
        dst->onStateChange = [&](ProbeModule&, SampleTime t, UPlug* in, state_type s) {
            EXPECT_EQ(t, 7);
            EXPECT_EQ(in->index, 1);
            EXPECT_EQ(s, ST_STATIC);
            c.check(in);
            checked = true;
        };
        src->SendPinValue(7, src->plugs[0]);
        // The destination is run directly, without starting the engine. Sample 7, the time of the
        // event, lies within these 64 samples.
        dst->RunBlock(0, 64);
        EXPECT_TRUE(checked);
        EXPECT_EQ(size, c.expectedSize);
        EXPECT_EQ(inlined, c.inlineData);
    }
}

TEST(PinValues, ANewConnectionGivesTheDestinationTheSourceValueAtOnce)
{
    for (const ValueCase& c : valueCases())
    {
        if (c.datatype == DT_BLOB)
            continue; // blobs travel only as events
        SCOPED_TRACE(c.name);
        TestEngine engine(64);
        auto* src = engine.probe({{u"Out", DR_OUT, c.datatype}});
        auto* dst = engine.probe({{u"In", DR_IN, c.datatype}});
        c.set(src->plugs[0]);
        ASSERT_TRUE(engine.connect(src, 0, dst, 0));
        // Nothing was sent and no block was run, so the value can only have come from connect().
        c.check(dst->plugs[0]);
    }
}

TEST(PinValues, AudioInputsReadTheSourceBlockAndMidiOutputsLearnTheirPlug)
{
    TestEngine engine(64);
    auto* src = engine.add<AudioSource>(0.5f);
    auto* dst = engine.probe({{u"In", DR_IN, DT_FSAMPLE}});
    ASSERT_TRUE(engine.connect(src, 0, dst, 0));
    EXPECT_EQ(dst->plugs[0]->GetSampleBlock(), src->plugs[0]->GetSampleBlock()) << "no copy";
    EXPECT_EQ(src->plugs[0]->GetSampleBlock()->GetSize(), 64);

    auto* midiSrc = engine.probe({{u"MIDI Out", DR_OUT, DT_MIDI}});
    auto* midiDst = engine.probe({{u"MIDI In", DR_IN, DT_MIDI}});
    ASSERT_TRUE(engine.connect(midiSrc, 0, midiDst, 0));
    // Connecting fills in the MIDI output's pointer back to its own plug.
    EXPECT_EQ(midiSrc->plugs[0]->Storage<midi_output>()->plug, midiSrc->plugs[0]);

    const unsigned char noteOn[3] = {0x90, 60, 100};
    midiSrc->SendToConnections(3, midiSrc->plugs[0], 3, noteOn);
    // The destination has not run, so the event is still at the head of its queue.
    ASSERT_NE(midiDst->FirstEvent(), nullptr);
    EXPECT_EQ(midiDst->FirstEvent()->eventType, UET_EVENT_MIDI);
    EXPECT_EQ(midiDst->FirstEvent()->parm2, 3);
    EXPECT_EQ(std::memcmp(midiDst->FirstEvent()->Data(), noteOn, 3), 0);
}

TEST(PinValues, DefaultsFromText)
{
    TestEngine engine(64);
    auto* src = engine.add<AudioSource>(0.0f);
    src->plugs[0]->SetDefaultFromText(u"5");
    EXPECT_EQ(src->plugs[0]->GetSamplePtr()[0], 0.5f);
    // The first and last samples of the block are both read, to show that the default fills all
    // 64.
    EXPECT_EQ(src->plugs[0]->GetSamplePtr()[63], 0.5f);

    auto* fsrc = engine.probe({{u"Out", DR_OUT, DT_FLOAT}});
    auto* fdst = engine.probe({{u"In", DR_IN, DT_FLOAT}});
    engine.connect(fsrc, 0, fdst, 0);
    fdst->plugs[0]->SetDefaultFromText(u"2.5");
    EXPECT_EQ(*fsrc->plugs[0]->Storage<float>(), 2.5f) << "a connected input sets the text into its source";
    // Marks a value that has been set but not yet sent on; servicing the queues below clears it.
    EXPECT_TRUE(fsrc->plugs[0]->flags & PF_VALUE_CHANGED);
    EXPECT_FALSE(fdst->HasEvents()) << "the GUI side only posts a notification";
    // The engine is not running: the notification is delivered as it is read and sends the value on.
    engine.master->ServiceMessageQueues();
    EXPECT_FALSE(fsrc->plugs[0]->flags & PF_VALUE_CHANGED);
    ASSERT_NE(fdst->FirstEvent(), nullptr);
    EXPECT_EQ(fdst->FirstEvent()->eventType, UET_EVENT_SETPIN);
}
} // namespace
} // namespace ks::test

namespace ks::test
{
namespace
{
// Counts the IO modules in the container's first voice, which must exist. Each comparison adds 1
// or 0.
int ioModuleCount(ug_container* c)
{
    int n = 0;
    for (ug_base* m : c->voices[0]->modules)
        n += (m->flags & UGF_IO_MOD) != 0;
    return n;
}

TEST(PinValues, ADefaultOnAnUnconnectedInputGetsOneHiddenSource)
{
    TestEngine engine(64);
    auto* m = engine.probe({{u"Level", DR_IN, DT_FLOAT}, {u"Audio", DR_IN, DT_FSAMPLE}});
    m->plugs[0]->SetDefaultFromText(u"2.5");
    ASSERT_EQ(ioModuleCount(engine.root), 1);
    ug_base* io = engine.root->GetIoModule();
    ASSERT_EQ(io->GetPlugCount(), 1);
    EXPECT_EQ(*m->plugs[0]->Storage<float>(), 2.5f) << "the connection hands the value over at once";
    EXPECT_FALSE(m->plugs[0]->HasRealSource()) << "fed by the IO module";

    m->plugs[0]->SetDefaultFromText(u"4");
    EXPECT_EQ(io->GetPlugCount(), 1) << "a second default changes the hidden output";
    // Only the hidden output is compared here. The input's own copy is checked after the first
    // block, once the new value has been sent.
    EXPECT_EQ(*io->plugs[0]->Storage<float>(), 4.0f);

    // An input of another datatype gets a second output on the same hidden module, not a module of
    // its own.
    m->plugs[1]->SetDefaultFromText(u"5");
    EXPECT_EQ(engine.root->GetIoModule(), io);
    ASSERT_EQ(io->GetPlugCount(), 2);
    EXPECT_EQ(m->plugs[1]->GetSamplePtr()[0], 0.5f) << "10 volts are 1.0";

    // Opening sends the defaults: the module sees the value and the static audio in its first block.
    ASSERT_TRUE(engine.start());
    engine.master->Process(64);
    EXPECT_EQ(*m->plugs[0]->Storage<float>(), 4.0f);
    // One change per pin, in pin order: the earlier default of 2.5 on pin 0 was replaced by 4
    // before opening and leaves no change of its own.
    ASSERT_EQ(m->stateChanges.size(), 2u);
    EXPECT_EQ(m->stateChanges[0].pin, 0);
    EXPECT_EQ(m->stateChanges[1].pin, 1);
    EXPECT_FALSE(engine.inRunList(io)) << "the IO module idles after sending";
}
} // namespace
} // namespace ks::test
