// The polyphonic part of a container: marking, voice mutes, voice monitors, cloning into voices,
// drum voice numbering.

#include "VoiceTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace ks::test
{
namespace
{
/// A barrier after the voices that sums any number of sources (like a voice combiner).
class Combiner : public ug_base, public SummingModule
{
public:
    // The barrier stops the polyphonic marking here, so one combiner serves all voices.
    Combiner() { flags |= UGF_BARRIER; }
    ug_base* Create() override { return new Combiner; }
    void ListInterface(InterfaceObjectArray& list) override
    {
        // The order of this list fixes the plug numbers: Out is 0 and In is 1, which is why the
        // graph below connects to plug 1.
        list.push_back(new InterfaceObject(nullptr, typeid(void), u"Out", DR_OUT, DT_FSAMPLE, u"0", CString(), 0));
        list.push_back(new InterfaceObject(nullptr, typeid(void), u"In", DR_IN, DT_FSAMPLE, u"0", CString(),
                                           PinFlags::SumsSources | PinFlags::LinearInput));
    }
    // Each further source gets an input plug of its own, so the plug count grows by one for each
    // call.
    void AddInput(UPlug* source) override
    {
        auto* p = new UPlug(this, DR_IN, DT_FSAMPLE);
        AddPlug(p);
        new connector(source, p);
    }
};

// trigger -> osc -> combiner; lfo -> osc input 2; a lone module elsewhere.
struct SynthGraph
{
    // Passing 0 as the flags builds the same graph around a trigger that does not ask for more
    // voices.
    explicit SynthGraph(TestEngine& e, uint32_t triggerFlags = UGF_TRIGGERS_VOICES)
    {
        trigger = addTrigger(e, triggerFlags);
        osc = e.probe({{u"Pitch", DR_IN, DT_FSAMPLE}, {u"Mod", DR_IN, DT_FSAMPLE}, {u"Out", DR_OUT, DT_FSAMPLE}});
        lfo = e.add<AudioSource>(0.5f);
        combiner = e.add<Combiner>();
        lone = e.probe({{u"In", DR_IN, DT_FSAMPLE}});
        e.connect(trigger, 0, osc, 0);
        // Plugs are given by number: 0 is Pitch, 1 is Mod and 2 is Out. The lfo feeds Mod, so it
        // lies upstream of the osc but not downstream of the trigger.
        e.connect(lfo, 0, osc, 1);
        e.connect(osc, 2, combiner, 1);
    }
    ProbeModule* trigger;
    ProbeModule* osc;
    AudioSource* lfo;
    Combiner* combiner;
    ProbeModule* lone;
};

bool poly(const ug_base* m)
{
    return (m->flags & UGF_POLYPHONIC) != 0;
}
} // namespace

TEST(PolyphonyBuild, MarkedSetIsDownstreamOfTheTriggerAndUpstreamOfAPolyphonicInput)
{
    StandInSource source;
    TestEngine e;
    SynthGraph g(e);
    // Only the marking is done in this step. A module has to lie downstream of the trigger and
    // before a barrier, so of the five modules just the trigger and the osc qualify.
    e.root->SetupPolyphony();
    EXPECT_TRUE(poly(g.trigger));
    EXPECT_TRUE(poly(g.osc));
    EXPECT_FALSE(poly(g.lfo)) << "upstream only";
    EXPECT_FALSE(poly(g.combiner)) << "a barrier";
    EXPECT_FALSE(poly(g.lone));
    // No usable "KS Voice Mute" (a stand-in without pins): the connection stays as it was.
    ASSERT_EQ(g.osc->plugs[2]->connectors.size(), 1u);
    EXPECT_EQ(g.osc->plugs[2]->connectors[0]->to->owner, g.combiner);
}

TEST(PolyphonyBuild, WithoutTriggerNothingIsPolyphonic)
{
    TestEngine e;
    auto* a = e.add<AudioSource>(1.0f);
    auto* b = e.probe({{u"In", DR_IN, DT_FSAMPLE}});
    e.connect(a, 0, b, 0);
    e.root->SetupPolyphony();
    // Voice creation must also cope with an unmarked graph: the container keeps its single voice
    // and clones nothing.
    e.root->CreateVoices();
    EXPECT_FALSE(poly(a));
    EXPECT_FALSE(poly(b));
    EXPECT_EQ(e.root->GetVoiceCount(), 1);
}

TEST(PolyphonyBuild, VoicesAreClonedWithTheirConnections)
{
    StandInSource source;
    TestEngine e;
    SynthGraph g(e);
    // Playable voices and reserve add up: 8 + 3 = 11.
    e.root->SetPolyphony(8);
    e.root->SetPolyphonyReserve(3);
    e.root->SetupPolyphony();
    e.root->CreateVoices();

    ASSERT_EQ(e.root->GetVoiceCount(), 11);
    // Collects the osc found in each voice. Ending with 11 different ones proves that no two
    // voices share an osc.
    std::set<ug_base*> combinerSources;
    for (int n = 0; n < 11; ++n)
    {
        SCOPED_TRACE(n);
        Voice* v = e.root->GetVoice(n);
        EXPECT_EQ(v->number, n);
        ASSERT_NE(v->trigger, nullptr);
        // The voice's osc: fed by its own trigger, modulated by the shared lfo.
        ug_base* osc = nullptr;
        // Voice 0 holds the original modules, while the others hold clones that point back through
        // prototype, so both forms have to be accepted.
        for (ug_base* m : v->modules)
            if (m->prototype == g.osc || m == g.osc)
                osc = m;
        ASSERT_NE(osc, nullptr);
        EXPECT_TRUE(poly(osc));
        ASSERT_EQ(osc->plugs[0]->connectors.size(), 1u);
        EXPECT_EQ(osc->plugs[0]->connectors[0]->from->owner, v->trigger);
        ASSERT_EQ(osc->plugs[1]->connectors.size(), 1u);
        // The lfo is not polyphonic and is therefore not cloned. All 11 oscs hang on its one
        // output, which the connector count at the end confirms.
        EXPECT_EQ(osc->plugs[1]->connectors[0]->from->owner, g.lfo);
        ASSERT_EQ(osc->plugs[2]->connectors.size(), 1u);
        EXPECT_EQ(osc->plugs[2]->connectors[0]->to->owner, g.combiner);
        combinerSources.insert(osc);
        if (n > 0)
        {
            // The two are the cloned trigger and the cloned osc. Voice 0 is left out of this check
            // because it is not a clone.
            EXPECT_EQ(v->modules.size(), 2u) << "only the polyphonic part is cloned";
            EXPECT_EQ(v->trigger->prototype, g.trigger);
        }
    }
    EXPECT_EQ(combinerSources.size(), 11u);
    // Voice 0 keeps using the In plug and the ten clones each add one through AddInput: 2 + 10 =
    // 12.
    EXPECT_EQ(g.combiner->GetPlugCount(), 12) << "Out, In and one input per further voice";
    EXPECT_EQ(g.lfo->plugs[0]->connectors.size(), 11u);
}

TEST(PolyphonyBuild, VoiceCountStaysBelowTheSizeOfPerVoiceTables)
{
    StandInSource source;
    TestEngine e;
    addTrigger(e);
    auto* osc = e.probe({{u"In", DR_IN, DT_FSAMPLE}});
    // The trigger is fetched through voice 0, which knows it as soon as it has been added to the
    // container.
    e.connect(e.root->GetVoice(0)->trigger, 0, osc, 0);
    // 120 and 30 ask for 150 voices together, and the count must be cut to the limit.
    e.root->SetPolyphony(120);
    e.root->SetPolyphonyReserve(30);
    e.root->SetupPolyphony();
    e.root->CreateVoices();
    EXPECT_EQ(e.root->GetVoiceCount(), kMaxVoices);
}

TEST(PolyphonyBuild, TriggerWithoutVoiceFlagMakesNoFurtherVoices)
{
    StandInSource source;
    TestEngine e;
    SynthGraph g(e, 0);
    e.root->SetupPolyphony();
    e.root->CreateVoices();
    // Marking and cloning are separate decisions: the osc still counts as polyphonic, yet without
    // the voice flag on the trigger no clones are made.
    EXPECT_TRUE(poly(g.osc));
    EXPECT_EQ(e.root->GetVoiceCount(), 1);
}

TEST(PolyphonyBuild, VoiceMuteIsInsertedWhereTheVoiceLeavesIntoASummingInput)
{
    StandInSource source(false, true);
    TestEngine e;
    SynthGraph g(e, UGF_TRIGGERS_VOICES | UGF_MIDI_TO_CV);
    e.root->SetupPolyphony();

    ASSERT_EQ(g.osc->plugs[2]->connectors.size(), 1u);
    // The direct connection has been split, so the signal now runs osc, mute, combiner. Plug 2 of
    // the mute is the one that leads on, and plug 3 takes its switch.
    ug_base* mute = g.osc->plugs[2]->connectors[0]->to->owner;
    ASSERT_NE(dynamic_cast<VoiceMuteStandIn*>(mute), nullptr);
    EXPECT_TRUE(mute->flags & UGF_VOICE_MUTE);
    EXPECT_TRUE(poly(mute));
    ASSERT_EQ(mute->plugs[2]->connectors.size(), 1u);
    EXPECT_EQ(mute->plugs[2]->connectors[0]->to->owner, g.combiner);
    EXPECT_TRUE(g.combiner->flags & UGF_BARRIER);
    // A MIDI-to-CV trigger switches the mute on by default.
    ASSERT_EQ(mute->plugs[3]->connectors.size(), 1u);
    EXPECT_TRUE(mute->plugs[3]->connectors[0]->from->owner->flags & UGF_IO_MOD);
}

TEST(PolyphonyBuild, EachVoiceGetsOneMonitorOnTheOutputsThatLeaveIt)
{
    StandInSource source(true, false);
    TestEngine e;
    SynthGraph g(e);
    e.root->SetPolyphony(2);
    e.root->SetPolyphonyReserve(1);
    e.root->SetupPolyphony();
    e.root->CreateVoices();
    ASSERT_EQ(e.root->GetVoiceCount(), 3);
    for (int n = 0; n < 3; ++n)
    {
        SCOPED_TRACE(n);
        Voice* v = e.root->GetVoice(n);
        std::vector<MonitorStandIn*> monitors;
        for (ug_base* m : v->modules)
            if (auto* mon = dynamic_cast<MonitorStandIn*>(m))
                monitors.push_back(mon);
        ASSERT_EQ(monitors.size(), 1u);
        ASSERT_EQ(monitors[0]->plugs[1]->connectors.size(), 1u);
        ug_base* watched = monitors[0]->plugs[1]->connectors[0]->from->owner;
        // Voice 0 watches the original osc and a clone watches a cloned one. This alone would
        // accept an osc from the wrong voice, so the next check also looks for it among the
        // modules of the same voice.
        EXPECT_TRUE(watched == g.osc || watched->prototype == g.osc);
        EXPECT_TRUE(std::find(v->modules.begin(), v->modules.end(), watched) != v->modules.end());
    }
    // The prototype's monitor watches voice 0; clones get their voice from the real module's Clone.
    for (ug_base* m : e.root->GetVoice(0)->modules)
    {
        if (auto* mon = dynamic_cast<MonitorStandIn*>(m))
        {
            EXPECT_EQ(mon->voice, e.root->GetVoice(0));
        }
    }
}

TEST(PolyphonyBuild, DrumTriggerNumbersItsChainsAndMovesThemIntoVoices)
{
    TestEngine e;
    auto* drum = new DrumStandIn;
    drum->flags |= UGF_NOTE_SOURCE;
    // The drum module is set up by hand. Its plugs have to exist before the connections below can
    // refer to outputs 0 and 1, and its flag is set before the container receives it.
    e.master->RegisterUgWithNewHandle(drum);
    drum->CreatePlugsFromListInterface();
    drum->CreateAudioBuffers();
    e.root->AddUg(drum);
    auto* a = e.probe({{u"In", DR_IN, DT_FSAMPLE}, {u"Mod", DR_IN, DT_FSAMPLE}, {u"Out", DR_OUT, DT_FSAMPLE}});
    auto* a2 = e.probe({{u"In", DR_IN, DT_FSAMPLE}});
    auto* modA = e.add<AudioSource>(1.0f); // feeds only chain 1: numbered upstream
    auto* b = e.probe({{u"In", DR_IN, DT_FSAMPLE}, {u"Out", DR_OUT, DT_FSAMPLE}});
    auto* mix = e.probe({{u"In", DR_IN, DT_FSAMPLE}});
    // Output 0 starts chain 1 with a and a2, and output 1 starts chain 2 with b.
    e.connect(drum, 0, a, 0);
    e.connect(modA, 0, a, 1);
    e.connect(a, 2, a2, 0);
    e.connect(drum, 1, b, 0);
    e.connect(a, 2, mix, 0);
    e.connect(b, 1, mix, 0); // two ids meet: 0

    e.root->SetupPolyphony();

    // The drum itself belongs to no chain and stays at 0. The same goes for mix, which is reached
    // from both chains and so cannot belong to one voice.
    EXPECT_EQ(drum->voiceNumber, 0);
    EXPECT_EQ(a->voiceNumber, 1);
    EXPECT_EQ(a2->voiceNumber, 1);
    EXPECT_EQ(modA->voiceNumber, 1);
    EXPECT_EQ(b->voiceNumber, 2);
    EXPECT_EQ(mix->voiceNumber, 0);
    // One shared voice plus two chains. Here the voices come from moving the existing modules and
    // not from cloning them.
    ASSERT_EQ(e.root->GetVoiceCount(), 3);
    auto in = [&](int n, ug_base* m) {
        const auto& mods = e.root->GetVoice(n)->modules;
        return std::find(mods.begin(), mods.end(), m) != mods.end();
    };
    EXPECT_TRUE(in(0, drum));
    EXPECT_TRUE(in(0, mix));
    EXPECT_TRUE(in(1, a) && in(1, a2) && in(1, modA));
    EXPECT_TRUE(in(2, b));
    EXPECT_TRUE(poly(a) && poly(b) && poly(modA));
    EXPECT_FALSE(poly(mix));
    for (int n = 1; n < 3; ++n)
    {
        // The key equals the chain number, and both drum voices point to the same drum module,
        // unlike a cloned voice, which has its own trigger.
        EXPECT_EQ(e.root->GetVoice(n)->key, n);
        EXPECT_EQ(e.root->GetVoice(n)->trigger, drum);
    }
}

TEST(PolyphonyBuild, SecondTriggerInOneContainerWarnsAndHalts)
{
    TestEngine e;
    addTrigger(e);
    // The complaint comes from adding the second trigger itself; neither SetupPolyphony nor
    // CreateVoices is called here.
    addTrigger(e);
    EXPECT_TRUE(e.master->haltFlag.load());
    ASSERT_FALSE(e.host.messages.empty());
    // Find gives -1 when the text is absent, so any other result means the advice is in the
    // message.
    EXPECT_NE(e.host.messages[0].text.Find(u"Put each in it's own container."), -1);
}
} // namespace ks::test

namespace ks::test
{
TEST(PolyphonyRun, StartedGraphOpensEveryVoiceWithItsNumber)
{
    StandInSource source(true, false);
    TestEngine e;
    ProbeModule* trigger = addTrigger(e);
    auto* osc = e.probe({{u"In", DR_IN, DT_FSAMPLE}, {u"Out", DR_OUT, DT_FSAMPLE}});
    auto* out = e.probe({{u"In", DR_IN, DT_FSAMPLE | 0}});
    e.connect(trigger, 0, osc, 0);
    e.connect(osc, 1, out, 0);
    // Has to be set before the build, which does the marking. As a barrier the output module is
    // not cloned and keeps voice number 0.
    out->flags |= UGF_BARRIER;
    e.root->SetPolyphony(3);
    e.root->SetPolyphonyReserve(1);
    ASSERT_TRUE(e.master->BuildAndAttach(e.root));
    // Set by hand, because the test drives Process itself after the build.
    e.master->running = true;
    ASSERT_EQ(e.root->GetVoiceCount(), 4);
    int clones = 0;
    // Follows the chain from the original osc through its clones. The counter doubles as the
    // expected voice number: the original is 0 and the three clones are 1 to 3.
    for (ug_base* m = osc; m; m = m->nextClone, ++clones)
    {
        EXPECT_TRUE(m->flags & UGF_OPEN);
        EXPECT_EQ(m->voiceNumber, clones);
    }
    // Without this check a chain that ended early would pass the loop unnoticed. 3 voices and 1 in
    // reserve make 4.
    EXPECT_EQ(clones, 4);
    EXPECT_EQ(out->voiceNumber, 0);
    // Nothing is compared afterwards; the step only has to run through with all voices open.
    e.master->Process(256);
}
} // namespace ks::test
