// Several sources on one input: audio inputs get one "Float Adder2", which sums every source and
// sleeps when all are static; MIDI inputs take many sources; other inputs keep their first source.

#include "EngineTestKit.h"
#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "modules/audio/ug_adder2.h"
#include "platform/afx/MessageService.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ks::test
{
namespace
{
// Connects several sources to one input and checks both the wiring that results and the samples
// that come through. For audio inputs, addersIn() looks through the modules of each voice of a
// container, without descending into nested ones, to find the adder that connect() put between
// sources and destination. The signal tests then start the engine, run whole blocks and compare
// what a probe read with the expected sum. Inputs that get no adder are checked by their
// connectors, and by the messages left when a source is refused.
std::vector<ug_adder2*> addersIn(ug_container* c)
{
    std::vector<ug_adder2*> out;
    for (Voice* v : c->voices)
        for (ug_base* m : v->modules)
            if (auto* a = dynamic_cast<ug_adder2*>(m))
                out.push_back(a);
    return out;
}

TEST(FanIn, ASecondAudioSourceInsertsOneAdderAndAThirdJoinsIt)
{
    TestEngine engine(64);
    auto* a = engine.add<AudioSource>(1.0f);
    auto* b = engine.add<AudioSource>(2.0f);
    auto* c = engine.add<AudioSource>(4.0f);
    auto* dst = engine.probe({{u"In", DR_IN, DT_FSAMPLE}});

    ASSERT_TRUE(engine.connect(a, 0, dst, 0));
    EXPECT_TRUE(addersIn(engine.root).empty());

    ASSERT_TRUE(engine.connect(b, 0, dst, 0));
    auto adders = addersIn(engine.root);
    ASSERT_EQ(adders.size(), 1u);
    ug_adder2* adder = adders[0];
    // Plug 0 is the output and the inputs follow from plug 1, so two sources make three plugs.
    ASSERT_EQ(adder->GetPlugCount(), 3);
    EXPECT_EQ(dst->plugs[0]->connectors.size(), 1u);
    EXPECT_EQ(dst->plugs[0]->connectors[0]->from, adder->plugs[0]);
    // The destination keeps a link to the adder's first input, although its only connector now
    // comes from the adder's output.
    EXPECT_EQ(dst->plugs[0]->proxy, adder->plugs[1]);
    EXPECT_EQ(adder->plugs[1]->connectors[0]->from, b->plugs[0]) << "the new source first";
    // The earlier source was moved off the destination to the second input, so it is still heard.
    EXPECT_EQ(adder->plugs[2]->connectors[0]->from, a->plugs[0]);
    EXPECT_EQ(adder->plugs[2]->pinId, adder->plugs[1]->pinId);
    EXPECT_LT(adder->handle, -20 + 1) << "engine-made modules get engine handles";

    ASSERT_TRUE(engine.connect(c, 0, dst, 0));
    // The third source adds an input to the existing adder, taking it from 3 plugs to 4, instead
    // of chaining a second adder.
    EXPECT_EQ(addersIn(engine.root).size(), 1u);
    EXPECT_EQ(adder->GetPlugCount(), 4);
    EXPECT_EQ(adder->plugs[3]->connectors[0]->from, c->plugs[0]);
}

// One mix of sources and its sum. adderSleeps means the adder has left the run list by the end of
// the run, not that its output stops being valid.
struct SumCase
{
    const char* name;
    std::vector<std::pair<float, bool>> sources; // level, streaming
    float expected;
    bool adderSleeps;
};

TEST(FanIn, TheAdderSumsStreamingAndStaticSources)
{
    // The levels are sums of powers of two, so the float results are exact and can be compared for
    // equality: 1 + 2 + 4 = 7 and 0.25 + 0.5 = 0.75.
    const SumCase cases[] = {
        {"all streaming", {{1.0f, true}, {2.0f, true}, {4.0f, true}}, 7.0f, false},
        {"streaming plus a static offset", {{1.0f, true}, {0.5f, false}}, 1.5f, false},
        {"all static: constant, then idle", {{0.25f, false}, {0.5f, false}}, 0.75f, true},
    };
    for (const SumCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestEngine engine(64);
        auto* dst = engine.probe({{u"In", DR_IN, DT_FSAMPLE}});
        std::vector<float> seen;
        // Samples are read at offset + i because a call may cover only part of a block.
        dst->onProcess = [&](ProbeModule& self, int offset, int count) {
            const float* in = self.plugs[0]->GetSamplePtr();
            for (int i = 0; i < count; ++i)
                seen.push_back(in[offset + i]);
        };
        for (auto [level, streaming] : c.sources)
            engine.connect(engine.add<AudioSource>(level, streaming), 0, dst, 0);
        ASSERT_TRUE(engine.start());
        for (int i = 0; i < 4; ++i)
            engine.master->Process(64);
        // Four blocks of 64 must all reach the probe, including the all-static case, where the
        // constant has to stay readable after the adder goes idle.
        ASSERT_EQ(seen.size(), 256u);
        for (size_t i = 0; i < seen.size(); ++i)
            ASSERT_EQ(seen[i], c.expected) << "sample " << i;
        ug_adder2* adder = addersIn(engine.root).at(0);
        EXPECT_EQ(engine.inRunList(adder), !c.adderSleeps);
        EXPECT_GT(adder->sortOrder, dst->sortOrder) << "the adder runs before its destination";
    }
}

// The large streams make a wrong order visible. Near 1e8 neighbouring floats are 8 apart, so (1e8
// + 3) - 1e8 gives 0 while (1e8 - 1e8) + 3 gives 3.
TEST(FanIn, TheAdderAddsItsSourcesInAFixedOrder)
{
    // Float sums depend on their order: the adder adds its last streaming input to the static
    // offset (when there is one), then the other streaming inputs from its first input on, in
    // every block and in the remainder of a block alike (blocks of 30 samples).
    const std::vector<SignalSource::Function> streams = {
        [](SampleTime t) { return 1e8f + float(t % 3); },
        [](SampleTime t) { return 3.0f + float(t % 5) * 0.37f; },
        [](SampleTime t) { return -1e8f - float(t % 7); },
        [](SampleTime t) { return 0.001f * float(t % 11); },
        [](SampleTime t) { return 7e7f * float(t % 2); },
    };
    for (bool withOffset : {false, true})
    {
        SCOPED_TRACE(withOffset ? "with a static offset" : "streaming only");
        TestEngine engine(30);
        auto* dst = engine.probe({{u"In", DR_IN, DT_FSAMPLE}});
        std::vector<float> seen;
        dst->onProcess = [&](ProbeModule& self, int offset, int count)
        {
            const float* in = self.plugs[0]->GetSamplePtr();
            for (int i = 0; i < count; ++i)
                seen.push_back(in[offset + i]);
        };
        std::vector<ug_base*> sources;
        // The sources are kept in the order of streams, so a position in this list is also the
        // index of the function that predicts its samples.
        for (const auto& f : streams)
        {
            sources.push_back(engine.add<SignalSource>(f));
            engine.connect(sources.back(), 0, dst, 0);
        }
        const float offset = 0.3f;
        if (withOffset) engine.connect(engine.add<AudioSource>(offset, false), 0, dst, 0);
        ASSERT_TRUE(engine.start());
        for (int i = 0; i < 9; ++i)
            engine.master->Process(30);
        // Nine blocks of 30 samples make 270.
        ASSERT_EQ(seen.size(), 270u);

        // The streams in the order of the adder's inputs.
        ug_adder2* adder = addersIn(engine.root).at(0);
        // The order is read from the adder's plugs rather than assumed from the order of
        // connecting, because a new adder puts the newer source first. Plug 0 is skipped as the
        // output.
        std::vector<size_t> order;
        for (size_t p = 1; p < adder->plugs.size(); ++p)
        {
            ASSERT_EQ(adder->plugs[p]->connectors.size(), 1u);
            const auto it =
                std::find(sources.begin(), sources.end(), adder->plugs[p]->connectors[0]->from->owner);
            // The static source is not in the list, so it is left out here and enters the sum only
            // as the offset.
            if (it != sources.end()) order.push_back(size_t(it - sources.begin()));
        }
        ASSERT_EQ(order.size(), streams.size());
        for (size_t t = 0; t < seen.size(); ++t)
        {
            const auto at = SampleTime(t);
            const float last = streams[order.back()](at);
            // Repeats the adder's sum in the same sequence, since any regrouping could round
            // differently. With order {1, 0, 2, 3, 4}, stream 4 comes first, added to 0.3 if there
            // is an offset, and then streams 1, 0, 2 and 3.
            float expected = withOffset ? offset + last : last;
            for (size_t k = 0; k + 1 < order.size(); ++k)
                expected += streams[order[k]](at);
            ASSERT_EQ(seen[t], expected) << "sample " << t;
        }
    }
}

// Both sources connect straight to the input, giving it two connectors and no adder.
TEST(FanIn, MidiInputsTakeEverySource)
{
    TestEngine engine(64);
    auto* a = engine.probe({{u"MIDI Out", DR_OUT, DT_MIDI}});
    auto* b = engine.probe({{u"MIDI Out", DR_OUT, DT_MIDI}});
    auto* dst = engine.probe({{u"MIDI In", DR_IN, DT_MIDI}});
    engine.connect(a, 0, dst, 0);
    engine.connect(b, 0, dst, 0);
    EXPECT_EQ(dst->plugs[0]->connectors.size(), 2u);
    EXPECT_TRUE(addersIn(engine.root).empty());
}

TEST(FanIn, AnInputWithoutAnAdderKeepsItsFirstSourceAndReportsOnce)
{
    TestEngine engine(64);
    auto* a = engine.probe({{u"Out", DR_OUT, DT_FLOAT}});
    auto* b = engine.probe({{u"Out", DR_OUT, DT_FLOAT}});
    auto* c = engine.probe({{u"Out", DR_OUT, DT_FLOAT}});
    auto* dst = engine.probe({{u"In", DR_IN, DT_FLOAT}});
    EXPECT_TRUE(engine.connect(a, 0, dst, 0));
    EXPECT_FALSE(engine.connect(b, 0, dst, 0));
    EXPECT_FALSE(engine.connect(c, 0, dst, 0));
    ASSERT_EQ(dst->plugs[0]->connectors.size(), 1u);
    EXPECT_EQ(dst->plugs[0]->connectors[0]->from, a->plugs[0]);
    // A refused source is left without a connector, so no half-made link remains on its side.
    EXPECT_TRUE(b->plugs[0]->connectors.empty());
    // Two refusals on the same input leave a single message.
    EXPECT_EQ(engine.host.messages.size(), 1u);
}

TEST(FanIn, OutsideAContainerTheInputKeepsItsSource)
{
    // The modules are locals declared after master, so they are destroyed before it.
    KsAudioMaster master(nullptr);
    master.ChooseSubBlockSize(64);
    MessageCapture capture;
    AudioSource a, b;
    ProbeModule dst({{u"In", DR_IN, DT_FSAMPLE}});
    // Does by hand the setup each module needs before its plugs can be connected, without putting
    // it into a container.
    for (ug_base* m : std::initializer_list<ug_base*>{&a, &b, &dst})
    {
        master.RegisterUgWithNewHandle(m);
        m->CreatePlugsFromListInterface();
        m->CreateAudioBuffers();
    }
    dst.ConnectPlugs(a.plugs[0], dst.plugs[0]);
    // The input is an audio one, but with no container around it no adder is inserted and the
    // second source is refused, with one message.
    EXPECT_FALSE(dst.ConnectPlugs(b.plugs[0], dst.plugs[0]));
    EXPECT_EQ(dst.plugs[0]->connectors.size(), 1u);
    EXPECT_EQ(capture.count(), 1u);
}
} // namespace
} // namespace ks::test

namespace ks::test
{
namespace
{
TEST(FanIn, FloatAdder2IsRegisteredWithItsTwoPins)
{
    Module_Info* info = ModuleRegistry::Instance().FindById(u"Float Adder2");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetNameStringId(), 474);
    EXPECT_EQ(info->GetGroupStringId(), 32829);
    EXPECT_TRUE(info->GetFlags() & 0x8);
    // These are assertions because the lines below dereference both pins.
    ASSERT_NE(info->GetDspPinByIndex(0), nullptr);
    ASSERT_NE(info->GetDspPinByIndex(1), nullptr);
    EXPECT_EQ(info->GetDspPinByIndex(0)->GetName(), CString(u"Out"));
    EXPECT_EQ(info->GetDspPinByIndex(1)->GetName(), CString(u"In"));
    EXPECT_EQ(info->GetDspPinByIndex(1)->GetFlags(), 0x280u);
    // The created object belongs to the caller, hence the delete at the end.
    ug_base* adder = info->CreateDspObject();
    ASSERT_NE(dynamic_cast<ug_adder2*>(adder), nullptr);
    delete adder;
}

TEST(FanIn, AnInputTurningStaticMovesIntoTheOffset)
{
    TestEngine engine(64);
    auto* dst = engine.probe({{u"In", DR_IN, DT_FSAMPLE}});
    auto* a = engine.add<AudioSource>(1.0f);
    auto* b = engine.add<AudioSource>(2.0f);
    engine.connect(a, 0, dst, 0);
    engine.connect(b, 0, dst, 0);
    ASSERT_TRUE(engine.start());
    engine.master->Process(64);
    ug_adder2* adder = addersIn(engine.root).at(0);
    // With both inputs streaming, the first block leaves the adder on its plain sum.
    EXPECT_TRUE(adder->IsProcessFunction(static_cast<process_func_ptr>(&ug_adder2::ProcessSum)));

    // b freezes at 2.0 from sample 64 on: the adder offsets a's stream by it.
    b->SetProcessFunction(&ug_base::ProcessIdle);
    // The whole buffer is filled before the static state is announced, so the adder finds 2.0
    // wherever it reads. b is idle by now and no longer supplies new samples.
    b->plugs[0]->GetSampleBlock()->SetAll(2.0f);
    b->plugs[0]->SetState(64, ST_STATIC);
    engine.master->Process(64);
    EXPECT_TRUE(adder->IsProcessFunction(static_cast<process_func_ptr>(&ug_adder2::ProcessSumWithOffset)));
    // a still streams 1.0 and the offset adds 2.0, giving 3.0.
    EXPECT_EQ(dst->plugs[0]->GetSamplePtr()[10], 3.0f);
    // One input still streams, so the destination must still see a running signal.
    EXPECT_EQ(dst->plugs[0]->state, ST_RUN);
}
} // namespace
} // namespace ks::test
