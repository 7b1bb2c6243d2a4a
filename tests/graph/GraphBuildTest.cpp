// The engine graph built from a loaded design: modules placed into engine containers (a container
// that may be flattened hands its modules to the enclosing one), wires connected once from their
// source side, pin values taken from the document, excluded containers left out whole.

#include "engine/UPlug.h"
#include "engine/ug_container.h"
#include "engine/ug_io_mod.h"
#include "tests/design/DesignKit.h"
#include "tests/graph/PatchGraphKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <typeinfo>

namespace ks::test
{
namespace
{
/// The "Osc" of the test design: pin 0 "Out", pin 1 "In" (floats).
class TwoPinModule : public ug_base
{
public:
    ug_base* Create() override { return new TwoPinModule; }
    // The order of the two push_back calls sets the pin numbers, so Out has to stay ahead of In.
    // Each entry holds the address of a member, which ties the list to this one instance.
    void ListInterface(InterfaceObjectArray& list) override
    {
        list.push_back(new InterfaceObject(&out, typeid(float), u"Out", DR_OUT, DT_FLOAT, u"0", CString(), 0,
                                           CString()));
        list.push_back(
            new InterfaceObject(&in, typeid(float), u"In", DR_IN, DT_FLOAT, u"0", CString(), 0, CString()));
    }
    float out = 0.0f;
    float in = 0.0f;
};

// Plain functions, so that their addresses can be handed to fill() as a DspFactory; each call
// returns a new object that the caller has to own.
ug_base* makeContainer() { return new ug_container; }
ug_base* makeIo() { return new ug_io_mod; }
ug_base* makeTwoPin() { return new TwoPinModule; }

struct GraphFixture
{
    // The registry is filled here, before any test can call load(), which passes it to the loader.
    GraphFixture()
    {
        fill("Container", &makeContainer);
        fill("IO Mod", &makeIo);
        fill("Osc", &makeTwoPin);
    }
    void fill(const char* id, DspFactory factory)
    {
        DspModuleDescriptorRecord r;
        r.id = id;
        r.nameStringId = -1;
        r.dspFactory = factory;
        reg.registry.RegisterDspStatic(r);
    }
    bool load(const NestedDesign& d) { return loadBytes(d.bytes(), design, reg.registry).result == DesignLoadResult::Loaded; }
    // Searches only the direct children of c and returns the first whose title matches, or null. A
    // nested module therefore takes two steps: "Inner" is looked up in the root, then "B" in
    // "Inner".
    CUG* child(CContainer* c, const char* title)
    {
        for (POSITION pos = c->GetFirstModulePosition(); pos;)
        {
            CUG* m = c->GetNextModule(pos);
            if (m->GetTitle() == CString(title)) return m;
        }
        return nullptr;
    }
    // Declared before the design, so that the design is destroyed first, while the registry it was
    // loaded with still exists.
    TestRegistry reg;
    Design design;
};
} // namespace

TEST(GraphBuild, FlattenedContainerPlacesItsModulesInTheEnclosingContainer)
{
    GraphFixture f;
    NestedDesign d;
    ASSERT_TRUE(f.load(d));
    CContainer* root = f.design.root.get();
    // The test owns the root engine object, while the document objects keep reaching theirs
    // through GetDspObject().
    std::unique_ptr<ug_base> graph(root->CreateDspObject());
    auto* rootDsp = dynamic_cast<ug_container*>(graph.get());
    ASSERT_NE(rootDsp, nullptr);
    auto* inner = dynamic_cast<CContainer*>(f.child(root, "Inner"));
    ASSERT_NE(inner, nullptr);
    CUG* a = f.child(root, "A");
    CUG* b = f.child(inner, "B");
    ASSERT_TRUE(a && b && a->GetDspObject() && b->GetDspObject() && inner->GetDspObject());
    EXPECT_TRUE(inner->CanFlatten());
    EXPECT_TRUE(holds(rootDsp, a->GetDspObject()));
    EXPECT_TRUE(holds(rootDsp, inner->GetDspObject())) << "a flattened container is still added";
    EXPECT_TRUE(holds(rootDsp, b->GetDspObject())) << "its modules go into the enclosing container";
    EXPECT_EQ(b->GetDspObject()->documentObject, b);
    // The patch owner is the outer container too, not the flattened "Inner" that holds B in the
    // document.
    EXPECT_EQ(b->GetDspObject()->patchOwner, rootDsp);

    // Pin values from the document; the wired ones come from the wire.
    auto* bDsp = static_cast<TwoPinModule*>(b->GetDspObject());
    ASSERT_EQ(bDsp->GetPlugCount(), 2);
    // A count of 2 here would mean the wire had been connected from both of its ends.
    EXPECT_EQ(inner->GetDspObject()->GetPlug(0)->connectors.size(), 1u) << "A.Out -> Inner.Signal, once";
    EXPECT_EQ(bDsp->FindPlugByName(CString(u"In"))->connectors.size(), 1u) << "IO.Signal -> B.In inside the container";
    // Runs while graph is still alive, since the unique_ptr deletes the root engine object only
    // when the test's scope ends.
    f.design.root->ClearDspObject();
}

TEST(GraphBuild, ExcludedContainerContributesNothing)
{
    GraphFixture f;
    NestedDesign d;
    ASSERT_TRUE(f.load(d));
    CContainer* root = f.design.root.get();
    auto* inner = dynamic_cast<CContainer*>(f.child(root, "Inner"));
    ASSERT_NE(inner, nullptr);
    // Has to come after the load, which creates "Inner", and before CreateDspObject, which reads
    // the flag while building.
    inner->SetExcluded(true);
    std::unique_ptr<ug_base> graph(root->CreateDspObject());
    auto* rootDsp = dynamic_cast<ug_container*>(graph.get());
    ASSERT_NE(rootDsp, nullptr);
    CUG* a = f.child(root, "A");
    EXPECT_TRUE(holds(rootDsp, a->GetDspObject()));
    EXPECT_EQ(inner->GetDspObject(), nullptr);
    // Exclusion leaves the document tree whole: B is still found under "Inner" and merely has no
    // engine object.
    EXPECT_EQ(f.child(inner, "B")->GetDspObject(), nullptr);
    // Looks from the engine side as well: a module built for "Inner" or B would show up here
    // through its documentObject, even if the document object did not point back to it.
    for (ug_base* m : rootDsp->GetVoice(0)->modules)
    {
        EXPECT_NE(m->documentObject, static_cast<CUG*>(inner)) << "nothing of the excluded container";
        EXPECT_NE(m->documentObject, f.child(inner, "B"));
    }
    f.design.root->ClearDspObject();
}

} // namespace ks::test
