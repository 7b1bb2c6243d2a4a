// The module descriptions a design carries: they join the registry only when the load commits, once
// per id; a module whose description nothing registers stands in as the placeholder and is excluded.
#include "catalogue/ModuleDatabase.h"
#include "DesignKit.h"

#include <gtest/gtest.h>

using namespace ks::test;

namespace
{
// Root "Main" with one module "M" of the description `id`.
struct OneModule
{
    explicit OneModule(const char16_t* id) : b(112700)
    {
        containerInfo = b.moduleInfo(u"Container", 0, {});
        info = b.moduleInfo(id, 0x100, {b.pin(PinSpec{1, 6, u"Out", u"0", u"", 0, 0})});
        module = b.module(info, u"M", {b.plug(info->dspPins[0])});
        root = b.container(containerInfo, u"Main", {}, {module});
    }
    std::vector<uint8_t> bytes() const { return b.writeDesign(root, {containerInfo, info}); }
    DesignBuilder b;
    DesignBuilder::Node *containerInfo, *info, *module, *root;
};

CUG* firstModule(ks::Design& design)
{
    POSITION pos = design.root->GetFirstModulePosition();
    return pos ? design.root->GetNextModule(pos) : nullptr;
}
} // namespace

TEST(ModuleDatabase, ADescriptionJoinsTheRegistryOnlyWhenTheLoadCommits)
{
    TestRegistry r;
    const std::vector<uint8_t> bytes = OneModule(u"Mystery").bytes();
    {
        ks::Design refused;
        EXPECT_FALSE(loadBytes(DesignBuilder::truncate(bytes, bytes.size() - 2), refused, r.registry).ok());
        EXPECT_EQ(r.registry.FindById(u"Mystery"), nullptr);
    }
    ks::Design first;
    ASSERT_TRUE(loadBytes(bytes, first, r.registry).ok());
    Module_Info* joined = r.registry.FindById(u"Mystery");
    ASSERT_NE(joined, nullptr);
    EXPECT_TRUE(joined->IsRegistered());
    EXPECT_EQ(joined->GetDocumentFactory(), nullptr); // no factories: no DSP or GUI object
    EXPECT_EQ(firstModule(first)->GetModuleInfo(), joined);
    EXPECT_FALSE(firstModule(first)->IsExcluded());

    // A second design with the same id: its description is dropped after its module was rebound.
    ks::Design second;
    ASSERT_TRUE(loadBytes(bytes, second, r.registry).ok());
    EXPECT_EQ(r.registry.FindById(u"Mystery"), joined);
    EXPECT_EQ(firstModule(second)->GetModuleInfo(), joined);
}

TEST(ModuleDatabase, AModuleWhoseDescriptionNothingRegistersIsExcluded)
{
    struct Row
    {
        const char* name;
        bool placeholderRegistered;
    };
    for (const Row& row : {Row{"without a placeholder", false}, Row{"with the placeholder", true}})
    {
        SCOPED_TRACE(row.name);
        TestRegistry r;
        if (row.placeholderRegistered) r.registry.FindOrCreate("Plugin");
        ks::Design design;
        // An empty id cannot be registered: the design's description is freed after the load.
        ASSERT_TRUE(loadBytes(OneModule(u"").bytes(), design, r.registry).ok());
        CUG* m = firstModule(design);
        EXPECT_TRUE(m->IsExcluded());
        EXPECT_EQ(m->GetModuleInfo(), row.placeholderRegistered ? r.registry.FindById(u"Plugin") : nullptr);
        EXPECT_EQ(m->CreateDspObject(), nullptr);
    }
}

TEST(ModuleDatabase, TheBlockListsEachDescriptionOnce)
{
    DesignBuilder b;
    DesignBuilder::Node* a = b.moduleInfo(u"A", 0, {});
    DesignBuilder::Node* c = b.moduleInfo(u"C", 0, {});
    std::vector<uint8_t> bytes = b.write({a, c, a, nullptr});
    CMemFile file(bytes.data(), uint32_t(bytes.size()));
    CArchive ar(&file, CArchive::load);
    ks::LoadSession session(ar, 112700);
    ks::ModuleDatabase database;
    database.ReadDocumentInfos(ar);
    ASSERT_EQ(database.GetBlock().size(), 2u);
    EXPECT_EQ(database.GetBlock()[0]->GetId(), u"A");
    EXPECT_EQ(database.GetBlock()[1]->GetId(), u"C");
    EXPECT_EQ(ar.GetBytesLeft(), 0u);
}
