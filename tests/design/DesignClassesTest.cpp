// The classes a design may name, and the document side's module registrations.
#include "DesignKit.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace ks::test;

// Registering twice must leave the same table and record no refusals, so callers need not track
// whether it has run. The loop then compares each table entry with the runtime class found under
// its name.
TEST(DesignClasses, EveryNameIsRegisteredWithItsBaseAndSchema)
{
    ks::registerDesignClasses();
    ks::registerDesignClasses(); // again: nothing changes
    // A fixed count catches entries added by the second call as well as lost ones; it has to be
    // changed together with the table.
    EXPECT_EQ(ks::designClassTable().size(), 73u);
    for (const ks::DesignClassEntry& e : ks::designClassTable())
    {
        SCOPED_TRACE(e.name);
        const CRuntimeClass* c = ks::findClass(e.name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->m_wSchema, e.schema);
        ASSERT_NE(c->m_pBaseClass, nullptr);
        // A class built before its base class is built cannot name it yet.
        if (!ks::isRefusingClass(e.base))
        {
            // Wrapped in a string_view so that the characters are compared and not the two
            // pointers.
            EXPECT_EQ(std::string_view(c->m_pBaseClass->m_lpszClassName), e.base);
        }
    }
    EXPECT_TRUE(ks::refusedClassRegistrations().empty());
    // Follows the runtime links through IsDerivedFrom, which the direct-base check in the loop
    // does not exercise.
    EXPECT_TRUE(ks::findClass("CPlug4")->IsDerivedFrom(ks::findClass("PlugDescriptionDecorator")));
    EXPECT_TRUE(ks::findClass("CStepSeq2")->IsDerivedFrom(ks::findClass("CUG")));
    // The classes built here make their objects.
    for (const char* built : {"CContainer", "CUG_with_patches", "CUG", "CLine2", "CPlugIO4", "CPatchManager",
                              "CSkinBitmap", "CAnimBitmap", "SkinInfo", "SkinFontInfo"})
        EXPECT_FALSE(ks::isRefusingClass(built)) << built;
}

// Each row spoils one thing in a fresh nested design before its bytes are written. The changed
// schema is accepted for CContainer, which is versionable, but refused for CUG, and an object of a
// class that is not built stops the load too.
TEST(DesignClasses, SchemasAndUnbuiltClassesDecideWhetherADesignIsRead)
{
    struct Row
    {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing and get the
        // design as their argument.
        void (*change)(NestedDesign& n);
        bool loads;
    };
    const Row rows[] = {
        {"CContainer of schema 94 (versionable)",
         [](NestedDesign& n) { n.b.forceClass(n.inner, "CContainer", 94); }, true},
        {"CUG of schema 2", [](NestedDesign& n) { n.b.forceClass(n.a, "CUG", 2); }, false},
        {"an object of a class not built",
         [](NestedDesign& n) { n.root->children.push_back(n.b.custom("Ctl_PeakMeter", [](CArchive&) {})); },
         false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        TestRegistry r;
        NestedDesign n;
        row.change(n);
        ks::Design design;
        ks::DesignLoadOutcome outcome = loadBytes(n.bytes(), design, r.registry);
        EXPECT_EQ(outcome.ok(), row.loads) << outcome.message.ToUtf8();
        if (!row.loads)
        {
            // These refusals arise while objects are being read, so they count as archive errors
            // and not as the Invalid result given for links that do not fit together.
            EXPECT_EQ(outcome.result, ks::DesignLoadResult::ArchiveError);
        }
    }
}

// Checks pin counts and flags by module id, then which document object a registration makes.
TEST(DesignClasses, ModuleRegistrationsOfTheDocumentSide)
{
    ModuleRegistry registry;
    ks::registerDocumentModules(registry);
    struct Row
    {
        const char16_t* id;
        size_t guiPins;
        int32_t flags;
    };
    for (const Row& row : {Row{u"Container", 4, 0x180}, Row{u"Image2", 9, 0x180},
                           Row{u"ImageJoystick", 11, 0x180}, Row{u"ImageTinted", 15, 0x180},
                           Row{u"Panel Group2", 1, 0x80}, Row{u"KS Patch Automator", 16, 0x2180}})
    {
        SCOPED_TRACE(CString(row.id).ToUtf8());
        Module_Info* info = registry.FindById(row.id);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->GetGuiPins().size(), row.guiPins);
        // Masking first means the listed bits must be present while further ones are allowed:
        // 0x2180 asks for 0x2000, 0x100 and 0x80 together.
        EXPECT_EQ(info->GetFlags() & row.flags, row.flags);
    }
    // "Container" makes containers; "KS Patch Automator" keeps the GUI side's document class.
    std::unique_ptr<CDocOb> made(registry.CreateDocumentObject(u"Container"));
    // The registry hands back a CDocOb, so the cast is what shows that the object is a container;
    // the unique_ptr deletes it afterwards.
    EXPECT_NE(dynamic_cast<CContainer*>(made.get()), nullptr);
    EXPECT_EQ(registry.FindById(u"KS Patch Automator")->GetDocumentFactory(), &ks::makeGuiSideDocumentObject);
    EXPECT_EQ(registry.FindById(u"ImageJoystick")->FindGuiPin(1)->GetDefault(), u"joystick_knob");
}
