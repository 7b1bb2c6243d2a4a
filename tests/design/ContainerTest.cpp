// Container operations: child order, program-change flag of short plug lists, flattening, the patch
// automator, programs through the patch manager, rebinding descriptions.
#include "DesignKit.h"
#include "document/CLine2.h"

#include <gtest/gtest.h>

using namespace ks::test;

namespace
{
// Each caller declares its records ahead of the container, so on leaving the test the container is
// destroyed first and the records its modules were built from go last.
std::unique_ptr<Module_Info> record(const char* id, int32_t flags)
{
    auto info = std::make_unique<Module_Info>(CString(id));
    info->SetFlags(flags);
    return info;
}
} // namespace

// Adding first, wire, second must list second, first, wire: each module is put before the earlier
// ones, while the wire stays behind both, even though it was added between them.
TEST(Container, ModulesGoToTheFrontAndWiresToTheBack)
{
    auto info = record("M", 0);
    CContainer c;
    auto* first = new CUG(info.get());
    auto* second = new CUG(info.get());
    auto* wire = new CLine2();
    c.AddChild(first);
    c.AddChild(wire);
    c.AddChild(second);
    std::vector<CDocOb*> order;
    c.CollectChildren(order);
    EXPECT_EQ(order, (std::vector<CDocOb*>{second, first, wire}));
    std::vector<CUG*> modules;
    // There is no step in the loop header because GetNextModule moves pos on itself and leaves it
    // null after the last module. The wire must not turn up in this walk.
    for (POSITION pos = c.GetFirstModulePosition(); pos;)
        modules.push_back(c.GetNextModule(pos));
    EXPECT_EQ(modules, (std::vector<CUG*>{second, first}));
    EXPECT_EQ(first->GetParent(), &c);
}

TEST(Container, IgnoringProgramChangeReadsPlugThreeAndCountsAbsentPlugsAsZero)
{
    TestRegistry r;
    Module_Info* containerInfo = r.registry.FindById(u"Container");
    CContainer legacy; // no plugs, as old designs may have
    EXPECT_FALSE(legacy.IgnoresProgramChange());

    CContainer outer(containerInfo);
    // The four GUI pins come first (not a built-in record), then the descriptor's four DSP pins.
    ASSERT_EQ(outer.GetPlugCount(), 8);
    // Pins the name behind index 3, the last of the four GUI pins, since the lines below set that
    // plug by number and a reordered descriptor would make them test another one.
    ASSERT_EQ(outer.GetPlug(3)->GetName(), CString(u"Ignore Program Change"));
    auto* inner = new CContainer(containerInfo);
    outer.AddChild(inner);
    // This container has no plugs of its own and inner's plug stays unset, so a true answer below
    // can come from outer alone, two levels up.
    auto* innerLegacy = new CContainer();
    inner->AddChild(innerLegacy);
    EXPECT_FALSE(innerLegacy->IgnoresProgramChange());
    outer.GetPlug(3)->SetValue(u"1");
    EXPECT_TRUE(outer.IgnoresProgramChange());
    EXPECT_TRUE(innerLegacy->IgnoresProgramChange());
}

TEST(Container, FlatteningAndThePatchAutomator)
{
    TestRegistry r;
    auto aggregator = record("Voices", ModuleFlags::PolyphonicAggregator);
    auto plain = record("Plain", 0);
    CContainer c;
    EXPECT_TRUE(c.CanFlatten()); // no module child
    auto* p = new CUG(plain.get());
    c.AddChild(p);
    EXPECT_TRUE(c.CanFlatten());
    auto* v = new CUG(aggregator.get());
    c.AddChild(v);
    EXPECT_FALSE(c.CanFlatten());
    // Excluding the aggregator lifts the bar while it is still a child, so the check must look at
    // the excluded state as well as the record's flag.
    v->SetExcluded(true);
    EXPECT_TRUE(c.CanFlatten());

    EXPECT_FALSE(c.HoldsPatchAutomator(r.registry));
    c.AddChild(new CUG(r.registry.FindById(u"KS Patch Automator")));
    EXPECT_TRUE(c.HoldsPatchAutomator(r.registry));
    auto* nested = new CContainer();
    c.AddChild(nested);
    // The two queries differ in reach: nested holds no automator itself, so the first is false,
    // while the second climbs to c, which does hold one.
    EXPECT_FALSE(nested->HoldsPatchAutomator(r.registry));
    EXPECT_TRUE(nested->HasPatchAutomatorInChain(r.registry));
}

TEST(Container, ProgramsGoThroughTheRootsPatchManager)
{
    CContainer root;
    EXPECT_EQ(root.GetChunk(nullptr, false), 0); // no manager yet: no chunk
    root.OnCreate(true);
    ASSERT_TRUE(root.HasPatchManager());
    EXPECT_FALSE(root.CanFlatten());
    root.SetCurrentProgramName(u"Lead");
    // Both ends of the range are included and copies are numbered from 1, so slots 3, 4 and 5 get
    // copies 1, 2 and 3. Slot 4 is checked below by switching to it.
    root.CopyPatches(3, 5);
    EXPECT_EQ(root.GetProgramName(3), u"(Copy 1) Lead");
    EXPECT_EQ(root.GetProgramName(5), u"(Copy 3) Lead");
    root.SetProgram(4);
    EXPECT_EQ(root.GetCurrentProgram(), 4);
    EXPECT_EQ(root.GetCurrentProgramName(), u"(Copy 2) Lead");

    const uint8_t* bytes = nullptr;
    const int32_t size = root.GetChunk(&bytes, false);
    ASSERT_GT(size, 0);
    // The bytes are copied out, so the restore into the second container does not depend on how
    // long root keeps its buffer valid.
    std::vector<uint8_t> chunk(bytes, bytes + size);
    CContainer other;
    other.OnCreate(true);
    EXPECT_EQ(other.SetChunk(chunk.data(), size, false), 0);
    EXPECT_EQ(other.GetProgramName(3), u"(Copy 1) Lead");
}

TEST(Container, ViewRectanglesAndOrigins)
{
    CContainer c;
    EXPECT_EQ(c.GetViewWindowRect(256), CRect(0, 0, 500, 400));
    c.SetViewWindowRect(128, CRect(1, 2, 3, 4));
    c.SetViewWindowRect(512, CRect(9, 9, 9, 9)); // other kinds are ignored
    EXPECT_EQ(c.GetViewWindowRect(128), CRect(1, 2, 3, 4));
    // Setting kind 512 was dropped without an error, so reading it back gives an empty rectangle
    // instead of 9, 9, 9, 9.
    EXPECT_EQ(c.GetViewWindowRect(512), CRect());
    c.SetRect(128, CRect(5, 6, 7, 8));
    EXPECT_EQ(c.GetRect(128), CRect(5, 6, 7, 8));
    c.SetViewOrigin(256, 3, 4);
    EXPECT_EQ(c.GetViewOrigin(256), CPoint(3, 4));
    EXPECT_EQ(c.GetViewOrigin(128), CPoint(0, 0));
}
