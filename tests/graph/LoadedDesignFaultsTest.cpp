// A design straight from the loader: its objects name the registry the caller owns (nothing to
// re-register), and the typed values of a "Fixed Values" module reach the modules its outputs are
// wired to.

#include "tests/graph/PatchGraphKit.h"

#include "document/IPlug.h"

#include <gtest/gtest.h>

namespace ks::test
{
namespace
{
DesignLoadOutcome loadPlain(const std::vector<uint8_t>& bytes, Design& design)
{
    CMemFile file(bytes.data(), uint32_t(bytes.size()));
    CArchive ar(&file, CArchive::load);
    DesignLoadOptions options;
    options.registry = &ModuleRegistry::Instance();
    return loadDesign(ar, design, options);
}

CUG* childNamed(CContainer* c, const char* title)
{
    for (POSITION pos = c->GetFirstModulePosition(); pos;)
    {
        CUG* m = c->GetNextModule(pos);
        if (m->GetTitle() == CString(title)) return m;
    }
    return nullptr;
}

/// Every patch manager in the tree names `registry`, and every parameter is entered there.
void expectEnteredIn(CContainer* c, HandleRegistry& registry)
{
    if (CPatchManager* manager = c->GetOwnPatchManager())
    {
        EXPECT_EQ(manager->GetHandleRegistry(), &registry) << c->GetTitle().ToUtf8();
        for (PatchParameter_base* p : manager->GetParameters())
            EXPECT_EQ(registry.FindObject(p->GetHandle()), static_cast<UniqueSnowflake*>(p));
    }
    EXPECT_EQ(registry.FindObject(c->GetHandle()), static_cast<UniqueSnowflake*>(c));
    for (POSITION pos = c->GetFirstModulePosition(); pos;)
        if (auto* inner = dynamic_cast<CContainer*>(c->GetNextModule(pos))) expectEnteredIn(inner, registry);
}

void collectParameterHandles(CContainer* c, std::vector<int32_t>& out)
{
    if (CPatchManager* manager = c->GetOwnPatchManager())
        for (PatchParameter_base* p : manager->GetParameters())
            out.push_back(p->GetHandle());
    for (POSITION pos = c->GetFirstModulePosition(); pos;)
        if (auto* inner = dynamic_cast<CContainer*>(c->GetNextModule(pos)))
            collectParameterHandles(inner, out);
}

/// Root "Main" without a stored patch manager (it makes one when created) holding "Inner", which
/// keeps its own programs and a float parameter.
std::vector<uint8_t> nestedDesign()
{
    registerPatchGraphModules();
    DesignBuilder b(112700);
    PinSpec v{0, 6, u"Value", u"0", u"", 0x10000, 0};
    v.parameterId = 0;
    BuilderNode* value = b.pin(v);
    BuilderNode* out = b.pin(PinSpec{1, 6, u"Out", u"0", u"", 0, 1});
    BuilderNode* containerInfo = b.moduleInfo(u"Container", 0, {});
    BuilderNode* sourceInfo = b.moduleInfo(u"KS Test Patch Float", 0x100, {value, out});
    BuilderNode* source = b.module(sourceInfo, u"B", {b.plug(value), b.plug(out)});
    source->handle = 103;
    PatchManagerSpec pm;
    PatchParameterSpec p;
    p.handle = 302;
    p.ownerModule = source;
    p.values = oneVoice({valueBytes(4.0f)});
    pm.parameters.push_back(p);
    BuilderNode* inner =
        containerWithPatchManager(b, containerInfo, u"Inner", {}, {source}, patchManager(b, pm));
    inner->handle = 102;
    BuilderNode* root = b.container(containerInfo, u"Main", {}, {inner});
    root->handle = 100;
    return b.writeDesign(root, {containerInfo, sourceInfo});
}
} // namespace

TEST(LoadedDesignHandles, ObjectsNameTheCallersRegistry)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"root that stores its patch manager", PatchedSynth().bytes},
        {"root that makes its patch manager, inner one stored", nestedDesign()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Design design;
        ASSERT_TRUE(loadPlain(c.bytes, design).ok());
        ASSERT_NE(design.root->GetOwnPatchManager(), nullptr);
        expectEnteredIn(design.root.get(), design.handles);

        // Entering the handles again (what callers once did after loading) changes nothing.
        const auto before = design.handles.entries();
        design.root->RegisterHandles(design.handles);
        EXPECT_EQ(design.handles.entries(), before);

        // Deleting the tree takes its parameters out of the caller's registry.
        std::vector<int32_t> parameters;
        collectParameterHandles(design.root.get(), parameters);
        ASSERT_FALSE(parameters.empty());
        design.root.reset();
        for (int32_t handle : parameters)
            EXPECT_EQ(design.handles.FindObject(handle), nullptr) << handle;
    }
}

TEST(LoadedDesignHandles, ReplacedAndRefusedLoadsKeepTheRegistryRight)
{
    PatchedSynth s;
    Design design;
    ASSERT_TRUE(loadPlain(s.bytes, design).ok());
    CPatchManager* first = design.root->GetOwnPatchManager();
    ASSERT_NE(first, nullptr);

    // A refused load leaves the design and its registry as they were.
    std::vector<uint8_t> cut(s.bytes.begin(), s.bytes.begin() + std::ptrdiff_t(s.bytes.size() / 2));
    EXPECT_FALSE(loadPlain(cut, design).ok());
    EXPECT_EQ(design.root->GetOwnPatchManager(), first);
    expectEnteredIn(design.root.get(), design.handles);

    // A second design replaces the first: the old one goes without taking the new one's entries
    // (both hold the same stored handles).
    ASSERT_TRUE(loadPlain(s.bytes, design).ok());
    ASSERT_NE(design.root->GetOwnPatchManager(), nullptr);
    expectEnteredIn(design.root.get(), design.handles);
    PatchParameter_base* parameter = design.root->GetOwnPatchManager()->GetParameters().at(0);
    EXPECT_EQ(design.handles.FindObject(PatchedSynth::kParameterHandle),
              static_cast<UniqueSnowflake*>(parameter));
}

TEST(LoadedDesignHandles, LoadedDesignRunsWithoutReRegistering)
{
    PatchedSynth s;
    ASSERT_TRUE(loadPlain(s.bytes, s.design).ok());
    ASSERT_TRUE(s.Start());
    s.Run(4);
    ASSERT_NE(s.Probe(), nullptr);
    EXPECT_NEAR(s.Probe()->samples.back(), (PatchedSynth::kPatch0 + PatchedSynth::kFixedVolts) * 0.1f, 1e-6f);
    // The GUI side finds the parameter by the handle the engine reports under.
    EXPECT_EQ(s.design.handles.FindObject(PatchedSynth::kParameterHandle),
              static_cast<UniqueSnowflake*>(s.Parameter()));
}

// ---- "Fixed Values" ------------------------------------------------------------------------------------

namespace
{
/// "Fixed Values" with one copy of "Spare Value" per value, each wired to a recorder of its own,
/// plus the unwired spare copy the editor keeps.
struct FixedValuesDesign
{
    explicit FixedValuesDesign(const std::vector<const char16_t*>& values)
    {
        registerPatchGraphModules();
        DesignBuilder b(112700);
        BuilderNode* spare = b.pin(PinSpec{1, 5, u"Spare Value", u"0", u"", 0x6C, 0});
        BuilderNode* recPin = b.pin(PinSpec{0, 5, u"In", u"0", u"", 1, 0});
        BuilderNode* containerInfo = b.moduleInfo(u"Container", 0, {});
        BuilderNode* fixedInfo = b.moduleInfo(u"Fixed Values", 0x100, {spare});
        BuilderNode* recorderInfo = b.moduleInfo(u"KS Test Recorder", 0x100, {recPin});
        std::vector<BuilderNode*> fixedPlugs, children;
        int32_t id = 0;
        for (const char16_t* text : values)
        {
            BuilderNode* copy =
                b.plug(b.decorator("Plug_decorator_default",
                                   b.decorator("Plug_decorator_autoduplicate", spare, {}, id++), text));
            fixedPlugs.push_back(copy);
            BuilderNode* in = b.plug(recPin);
            BuilderNode* recorder =
                b.module(recorderInfo, CString(u"Probe") + CString(std::to_string(id).c_str()), {in});
            recorder->handle = 300 + id;
            children.push_back(recorder);
            children.push_back(b.line(copy, in));
        }
        fixedPlugs.push_back(b.plug(b.decorator("Plug_decorator_autoduplicate", spare, {}, id)));
        BuilderNode* fixed = b.module(fixedInfo, u"Fixed", fixedPlugs);
        fixed->handle = 200;
        children.insert(children.begin(), fixed);
        BuilderNode* root = b.container(containerInfo, u"Main", {}, children);
        root->handle = 100;
        bytes = b.writeDesign(root, {containerInfo, fixedInfo, recorderInfo});
    }
    ~FixedValuesDesign()
    {
        if (design.root) design.root->ClearDspObject();
        graph.reset();
        master.reset();
    }
    bool Start()
    {
        if (!loadPlain(bytes, design).ok()) return false;
        master = std::make_unique<KsAudioMaster>(&host);
        master->ChooseSubBlockSize(32);
        graph.reset(design.root->CreateDspObject(master.get()));
        if (!graph) return false;
        design.root->ResetDspVoices();
        master->AttachContainer(static_cast<ug_container*>(graph.get()));
        master->running = true;
        return true;
    }
    Recorder* Probe(int n) const
    {
        CUG* m = childNamed(design.root.get(), ("Probe" + std::to_string(n)).c_str());
        return m ? dynamic_cast<Recorder*>(m->GetDspObject()) : nullptr;
    }

    std::vector<uint8_t> bytes;
    Design design;
    EngineHostFake host;
    std::unique_ptr<KsAudioMaster> master;
    std::unique_ptr<ug_base> graph;
};
} // namespace

TEST(FixedValuesInAGraph, WiredOutputsCarryTheirTypedVoltages)
{
    FixedValuesDesign d({u"1", u"-2.5", u"10"});
    ASSERT_TRUE(d.Start());
    ug_base* fixed = childNamed(d.design.root.get(), "Fixed")->GetDspObject();
    ASSERT_NE(fixed, nullptr);
    for (int i = 0; i < 4; ++i)
    {
        d.master->ServiceMessageQueues();
        d.master->Process(32);
    }
    const float expected[] = {0.1f, -0.25f, 1.0f};
    for (int n = 1; n <= 3; ++n)
    {
        SCOPED_TRACE(n);
        Recorder* r = d.Probe(n);
        ASSERT_NE(r, nullptr);
        ASSERT_FALSE(r->samples.empty());
        for (float x : r->samples)
            ASSERT_FLOAT_EQ(x, expected[n - 1]);
        // Announced static once, at Open.
        ASSERT_FALSE(r->states.empty());
        EXPECT_EQ(r->states.back().state, ST_STATIC);
    }
}
} // namespace ks::test
