// Malformed designs: every cut and a set of byte mutations give an archive or validation error and
// nothing else; a refused design leaves the loaded one in place; links that do not form a design are
// refused.
#include "DesignKit.h"
#include "platform/afx/MessageService.h"

#include <gtest/gtest.h>

using namespace ks::test;

TEST(MalformedDesign, EveryCutAndMutationGivesOnlyAnError)
{
    TestRegistry r;
    ks::MessageCapture quiet;
    const std::vector<uint8_t> good = NestedDesign(112700, true).bytes();
    ks::Design design;
    ASSERT_TRUE(loadBytes(good, design, r.registry).ok());
    CContainer* kept = design.root.get();
    const std::string tree = ks::describeTree(kept);

    for (size_t cut = 0; cut < good.size(); ++cut)
    {
        ks::DesignLoadOutcome outcome = loadBytes(DesignBuilder::truncate(good, cut), design, r.registry);
        ASSERT_EQ(outcome.result, ks::DesignLoadResult::ArchiveError) << "cut at " << cut;
    }
    const uint8_t values[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
    size_t loaded = 0;
    for (size_t offset = 4; offset < good.size(); ++offset)
        for (uint8_t value : values)
        {
            if (good[offset] == value) continue;
            ks::Design other;
            ks::DesignLoadOutcome outcome =
                loadBytes(DesignBuilder::overwrite(good, offset, {value}), other, r.registry);
            if (outcome.ok())
            {
                ++loaded;
                ks::describeTree(other.root.get()); // whatever loaded is a walkable tree
            }
        }
    EXPECT_GT(loaded, 0u); // texts and numbers may change without breaking the design
    // The refused loads left the first design as it was.
    EXPECT_EQ(design.root.get(), kept);
    EXPECT_EQ(ks::describeTree(design.root.get()), tree);
}

TEST(MalformedDesign, LinksThatDoNotFormADesignAreRefused)
{
    struct Row
    {
        const char* name;
        void (*spoil)(NestedDesign& n);
    };
    const Row rows[] = {
        {"a child listed twice", [](NestedDesign& n) { n.root->children.push_back(n.a); }},
        {"a module in two containers", [](NestedDesign& n) { n.inner->children.push_back(n.a); }},
        {"a container inside itself", [](NestedDesign& n) { n.inner->children.push_back(n.inner); }},
        {"a container inside its child", [](NestedDesign& n) { n.inner->children.push_back(n.root); }},
        {"a wire listed by two containers",
         [](NestedDesign& n) { n.inner->children.push_back(n.outerWire); }},
        {"a plug owned by two modules", [](NestedDesign& n) { n.bModule->plugs.push_back(n.aOut); }},
        {"a wire end without owner",
         [](NestedDesign& n)
         {
             DesignBuilder::Node* stray = n.b.plug(n.b.pin(PinSpec{0, 6, u"Stray", u"", u"", 0, 1}));
             n.b.line(n.aOut, stray);
             n.root->children.push_back(n.aOut->lines.back());
         }},
        {"a one-sided twin", [](NestedDesign& n) { n.ioSignal->twin = nullptr; }},
        {"a wire child no plug lists",
         [](NestedDesign& n)
         {
             DesignBuilder::Node* wire = n.b.line(nullptr, nullptr);
             n.root->children.push_back(wire);
         }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        TestRegistry r;
        NestedDesign n;
        row.spoil(n);
        ks::Design design;
        ks::DesignLoadOutcome outcome = loadBytes(n.bytes(), design, r.registry);
        EXPECT_EQ(outcome.result, ks::DesignLoadResult::Invalid) << outcome.message.ToUtf8();
        EXPECT_EQ(design.root, nullptr);
        EXPECT_EQ(r.registry.FindById(u"Osc"), nullptr); // nothing of a refused design joins
    }
}
