// Containers: boundaries bypassed (nested ones first), sources summed, service modules made once,
// the MIDI channel handed to the automators.

#include "engine/EngineTestKit.h"
#include "engine/MessageIds.h"
#include "engine/MessageStream.h"
#include "engine/VoiceList.h"
#include "engine/ug_io_mod.h"

#include <gtest/gtest.h>

namespace ks::test
{
namespace
{
/// A nested container in `parent` with one audio input and one audio output, each twinned with a
/// plug of its IO module.
struct Box
{
    // The container has its handle, its parent and its master before GetIoModule is called,
    // because that call makes the IO module on demand and the module comes out already registered
    // with a handle.
    Box(TestEngine& e, ug_container* parent)
    {
        c = new ug_container;
        e.master->RegisterUgWithNewHandle(c);
        parent->AddUg(c);
        c->SetMaster(e.master.get());
        io = c->GetIoModule();
        in = twin(DR_IN);
        out = twin(DR_OUT);
    }
    // The inner plug takes the opposite direction: what enters the container through an input
    // leaves the IO module through an output, towards the modules inside. Both twin pointers are
    // set, so the boundary can be crossed from either side. The outer plug is returned; callers
    // reach the inner one through twin.
    UPlug* twin(int32_t direction)
    {
        auto* outer = new UPlug(c, direction, DT_FSAMPLE);
        c->AddPlug(outer);
        auto* inner = new UPlug(io, direction == DR_IN ? DR_OUT : DR_IN, DT_FSAMPLE);
        io->AddPlug(inner);
        inner->CreateStorage();
        outer->twin = inner;
        inner->twin = outer;
        return outer;
    }
    // Puts a module inside the box instead of at the root. Plugs are created before the audio
    // buffers, since the buffers belong to plugs that must already exist.
    template <class T, class... Args> T* add(TestEngine& e, Args&&... args)
    {
        T* m = new T(std::forward<Args>(args)...);
        e.master->RegisterUgWithNewHandle(m);
        m->CreatePlugsFromListInterface();
        m->CreateAudioBuffers();
        c->AddUg(m);
        return m;
    }
    ug_container* c;
    ug_base* io;
    UPlug* in;
    UPlug* out;
};

// Lists the owner of the plug at the far end of each connector, in connector order. A module
// connected twice would be listed twice, so comparing with a one-element vector also checks that
// there is just one connection.
std::vector<ug_base*> sourcesOf(UPlug* input)
{
    std::vector<ug_base*> out;
    for (connector* c : input->connectors)
        out.push_back(c->from->owner);
    return out;
}

class ChannelTarget : public ug_base, public MidiChannelTarget
{
public:
    ug_base* Create() override { return new ChannelTarget; }
    void SetMidiChannel(int16_t c) override { channel = c; }
    // Outside the range -1 to 15 that the clamping test expects, so a target that was never called
    // cannot pass for one that was.
    int16_t channel = -99;
};
} // namespace

// The signal path before the bypass is src, box.in, its twin, inner, the twin of box.out, box.out,
// sink. Afterwards inner must list src itself as its source and sink must list inner.
TEST(ContainerBypass, InsideAndOutsideModulesConnectDirectly)
{
    TestEngine e;
    auto* src = e.add<AudioSource>(1.0f);
    auto* sink = e.probe({{u"In", DR_IN, DT_FSAMPLE}});
    Box box(e, e.root);
    auto* inner = box.add<ProbeModule>(e, std::vector<TestPin>{{u"In", DR_IN, DT_FSAMPLE}, {u"Out", DR_OUT, DT_FSAMPLE}});
    e.connect(src, 0, box.c, box.in->index);
    inner->ConnectPlugs(box.in->twin, inner->plugs[0]);
    inner->ConnectPlugs(inner->plugs[1], box.out->twin);
    sink->ConnectPlugs(box.out, sink->plugs[0]);

    e.root->BypassIoPlugs();

    EXPECT_EQ(sourcesOf(inner->plugs[0]), std::vector<ug_base*>{src});
    EXPECT_EQ(sourcesOf(sink->plugs[0]), std::vector<ug_base*>{inner});
    // Both sides of each boundary have to be cleared; a connector left on a twin would keep part
    // of the old path alive.
    for (UPlug* p : {box.in, box.out, box.in->twin, box.out->twin})
        EXPECT_TRUE(p->connectors.empty());
    // No sample is checked here: the run shows that the rewired graph still opens and processes a
    // block.
    ASSERT_TRUE(e.start());
    e.master->Process(128);
}

// Two connections into one container input cannot simply be moved to the inside plug, because the
// sum has to survive. The bypass is expected to leave a single connector there, coming from a
// module that is neither a nor b.
TEST(ContainerBypass, TwoOutsideSourcesReachTheInsideSummed)
{
    TestEngine e;
    auto* a = e.add<AudioSource>(1.0f);
    auto* b = e.add<AudioSource>(2.0f);
    Box box(e, e.root);
    float seen = 0.0f;
    auto* inner = box.add<ProbeModule>(e, std::vector<TestPin>{{u"In", DR_IN, DT_FSAMPLE}});
    // Takes the first sample of the piece being processed. Later pieces overwrite it, so the check
    // at the end sees the most recent one.
    inner->onProcess = [&](ProbeModule& m, int offset, int) { seen = m.plugs[0]->GetSamplePtr()[offset]; };
    e.connect(a, 0, box.c, box.in->index);
    e.connect(b, 0, box.c, box.in->index);
    inner->ConnectPlugs(box.in->twin, inner->plugs[0]);

    e.root->BypassIoPlugs();

    // Fatal on purpose, as the next line indexes the first connector.
    ASSERT_EQ(inner->plugs[0]->connectors.size(), 1u);
    ug_base* adder = inner->plugs[0]->connectors[0]->from->owner;
    EXPECT_NE(adder, a);
    EXPECT_NE(adder, b);
    EXPECT_TRUE(box.in->connectors.empty());
    ASSERT_TRUE(e.start());
    e.master->Process(128);
    // 1.0 from a plus 2.0 from b; either source alone would give 1.0 or 2.0.
    EXPECT_FLOAT_EQ(seen, 3.0f);
}

// The path crosses two boundaries: src, outer.in, its twin, nested.in, its twin, inner. One call
// on the root has to clear both levels, so inner ends up naming src and not a plug of the outer
// container.
TEST(ContainerBypass, NestedContainersAreBypassedToo)
{
    TestEngine e;
    auto* src = e.add<AudioSource>(1.0f);
    Box outer(e, e.root);
    Box nested(e, outer.c);
    auto* inner = nested.add<ProbeModule>(e, std::vector<TestPin>{{u"In", DR_IN, DT_FSAMPLE}});
    e.connect(src, 0, outer.c, outer.in->index);
    nested.c->ConnectPlugs(outer.in->twin, nested.in);
    inner->ConnectPlugs(nested.in->twin, inner->plugs[0]);

    e.root->BypassIoPlugs();

    EXPECT_EQ(sourcesOf(inner->plugs[0]), std::vector<ug_base*>{src});
    for (UPlug* p : {outer.in, outer.in->twin, nested.in, nested.in->twin})
        EXPECT_TRUE(p->connectors.empty());
    ASSERT_TRUE(e.start());
    e.master->Process(128);
}

TEST(ContainerServices, IoModuleAndParameterSetterAreMadeOnce)
{
    TestEngine e;
    ug_base* io = e.root->GetIoModule();
    ASSERT_NE(dynamic_cast<ug_io_mod*>(io), nullptr);
    EXPECT_EQ(e.root->GetIoModule(), io);
    EXPECT_EQ(io->GetContainer(), e.root);
    EXPECT_NE(io->handle, 0);

    auto* watcher = e.probe({});
    // The watcher is a plain probe, so it is this flag and not its class that makes
    // GetPatchParameterWatcher return it.
    watcher->flags |= UGF_PARAMETER_WATCHER;
    EXPECT_EQ(e.root->GetPatchParameterWatcher(), watcher);
}

// The answer must follow the voice's current contents. A pointer remembered from the first call
// would go stale when the voice is sorted and would dangle once the module is removed and deleted.
TEST(ContainerServices, IoModuleIsTheFirstOfVoiceZeroAsTheVoiceChanges)
{
    TestEngine e;
    auto* first = e.add<ug_io_mod>();
    auto* second = e.add<ug_io_mod>();
    EXPECT_EQ(e.root->GetIoModule(), first);
    // Sorting the voice puts the second one first (lower order first in the voice).
    first->sortOrder = 5;
    second->sortOrder = 1;
    e.root->CreateVoices();
    EXPECT_EQ(e.root->GetIoModule(), second);
    // Taken out, the first one left answers; with none left a new one is made.
    e.root->RemoveUg(second);
    EXPECT_EQ(e.root->GetIoModule(), first);
    e.root->RemoveUg(first);
    ug_base* made = e.root->GetIoModule();
    EXPECT_NE(made, first);
    EXPECT_NE(made, second);
    EXPECT_NE(dynamic_cast<ug_io_mod*>(made), nullptr);
    EXPECT_EQ(e.root->GetIoModule(), made);
    // RemoveUg took both modules out of the container without destroying them, so the test deletes
    // them itself.
    delete first;
    delete second;
}

TEST(ContainerMessages, SetcGivesBothAutomatorsTheChannelClamped)
{
    struct Case
    {
        const char* name;
        int32_t sent;
        int16_t expected;
    };
    // The last row pins the order of clamping and narrowing. Cut to 16 bits first, 0x7FFFFFFF
    // becomes -1, which is a legal value meaning all channels; clamped first, it gives 15.
    const Case cases[] = {{"channel 3", 3, 3}, {"all", -1, -1}, {"above 15", 40, 15}, {"below -1", -7, -1},
                          {"huge", 0x7FFFFFFF, 15}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh engine and fresh targets for each row, so a channel set by an earlier row cannot
        // satisfy a later one.
        TestEngine e;
        auto* automator = e.add<ChannelTarget>();
        auto* automatorOut = e.add<ChannelTarget>();
        e.root->automator = automator;
        e.root->automatorOut = automatorOut;
        // The message body is the 32-bit value with its low byte first: 40 becomes 40, 0, 0, 0 and
        // -7 becomes F9, FF, FF, FF in hex.
        const uint8_t body[4] = {uint8_t(c.sent), uint8_t(c.sent >> 8), uint8_t(c.sent >> 16), uint8_t(c.sent >> 24)};
        MemoryInputStream stream(body, 4);
        e.root->OnMessage(msgid::setc, &stream);
        EXPECT_EQ(automator->channel, c.expected);
        EXPECT_EQ(automatorOut->channel, c.expected);
    }
}

// Both probes sit in the same container, but just one has it as patchOwner. Ownership, not
// membership, decides who hears of the program change, so the other keeps its initial -1.
TEST(ContainerEvents, ProgramChangeReachesTheModulesItOwns)
{
    struct ProgramProbe : ProbeModule
    {
        void OnProgramChange(SampleTime, int32_t p) override { program = p; }
        int32_t program = -1;
    };
    TestEngine e;
    auto* owned = e.add<ProgramProbe>();
    auto* other = e.add<ProgramProbe>();
    owned->patchOwner = e.root;
    ASSERT_TRUE(e.start());
    // The event is handed straight to HandleEvent and never enters a list, so the test still holds
    // it and has to delete it.
    KestruneEvent* ev = e.root->MakeEvent(0, UET_PROG_CHANGE, 5);
    e.root->HandleEvent(ev);
    deleteEvent(ev);
    EXPECT_EQ(owned->program, 5);
    EXPECT_EQ(other->program, -1);
}

TEST(SharedTables, ModulesShareTablesByNameAndKind)
{
    TestEngine e;
    auto* m = e.probe({});
    ULookup* a = nullptr;
    ULookup* b = nullptr;
    m->CreateSharedLookup(u"curve", a, 44100);
    // The same name and the same kind give the table made by the first call, not a second copy.
    m->CreateSharedLookup(u"curve", b, 44100);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    ULookup_Integer* i = nullptr;
    m->CreateSharedLookupInteger(u"steps", i, -1);
    EXPECT_NE(i, nullptr);
    ULookup_Integer* wrongKind = nullptr;
    // The name is already taken by a ULookup, so asking for an integer table under it yields null
    // instead of a table of the wrong type.
    m->CreateSharedLookupInteger(u"curve", wrongKind, 44100);
    EXPECT_EQ(wrongKind, nullptr);

    ULookup* sinc = m->GetSincInterpolationTable();
    ASSERT_NE(sinc, nullptr);
    // The caller gets the table already filled; a second request returns the same one.
    EXPECT_TRUE(sinc->IsInitialised());
    EXPECT_EQ(m->GetSincInterpolationTable(), sinc);
    EXPECT_NE(e.host.dspToGuiQueue(), nullptr);
}
} // namespace ks::test
