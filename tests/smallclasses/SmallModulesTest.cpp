// The small document module classes: class records, archive records, panel rectangles, "sdk" data
// and modules of missing libraries.
#include "document/SmallModules.h"
#include "catalogue/ModuleRegistry.h"
#include "document/CUG2.h"
#include "document/DocumentTestKit.h"
#include "document/EmbeddedFile.h"
#include "document/Sequencer.h"
#include "engine/MessageIds.h"
#include "engine/MessageStream.h"
#include "engine/Notifier.h"
#include "support/DesignBuilderExtras.h"

#include <gtest/gtest.h>

#include <cstring>

using ks::test::DesignBuilder;
using ks::test::loadDesign;

TEST(SmallClassRecords, RegisteredWithTheirNamesBasesAndSchemas)
{
    struct Row
    {
        const char* name;
        const char* base;
    };
    const Row rows[] = {
        {"CControlPlugs", "CUG"},
        {"CFeedbackDelay", "CUG"},
        {"CMidiAutomator", "CUG"},
        {"CSwitch", "CUG"},
        {"CPlugin", "CUG"},
        {"CUG2", "CUG"},
        {"control_ob_base", "CDocOb"},
        {"control_ob", "control_ob_base"},
        {"CPattSeq", "CControl"},
        {"CStepSeq", "CUG"},
        {"CStepSeq2", "CPattSeq"},
        {"imbedded_file", "CObject"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The record is looked up by name. The checks on it and on its base are ASSERTs because
        // the lines after them read through these pointers.
        const CRuntimeClass* c = ks::findClass(row.name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->m_wSchema, 1u);
        ASSERT_NE(c->m_pBaseClass, nullptr);
        EXPECT_STREQ(c->m_pBaseClass->m_lpszClassName, row.base);
        std::unique_ptr<CObject> made(c->CreateObject());
        ASSERT_NE(made, nullptr);
        // Comparing the record pointers shows that the object made is of exactly this class; an
        // object of its base class would report another record.
        EXPECT_EQ(made->GetRuntimeClass(), c);
    }
    // This looks at refusals as a whole, not just at the classes listed above.
    EXPECT_TRUE(ks::refusedClassRegistrations().empty());
}

TEST(SmallClassRecords, PlainClassesReadExactlyTheModuleRecord)
{
    for (const char* name : {"CControlPlugs", "CFeedbackDelay", "CMidiAutomator", "CSwitch"})
        for (int32_t version : {36, 37, 110001, 112700})
        {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(version));
            DesignBuilder b(version);
            auto* node = ks::test::moduleOfClass(b, name, nullptr, u"M", {});
            // The flag is set so that IsExcluded below shows a value read from the record.
            node->excluded = 1;
            auto design = loadDesign(b.write({node}), version);
            CUG* module = design.root<CUG>(0);
            ASSERT_NE(module, nullptr);
            EXPECT_STREQ(module->GetRuntimeClass()->m_lpszClassName, name);
            EXPECT_EQ(module->GetTitle(), CString(u"M"));
            EXPECT_TRUE(module->IsExcluded());
            // Nothing may be left over: a class that stopped short of the record's end would show
            // here, even with the right title and flag.
            EXPECT_EQ(design.bytesLeft, 0u);
        }
}

TEST(SmallClassRecords, PanelRectanglesOfGuiModulesAndOldPanelRecords)
{
    struct Row
    {
        const char* name;
        // A function rather than a finished node, because the node has to be made in the builder
        // created for its row.
        std::function<DesignBuilder::Node*(DesignBuilder&)> make;
        CRect expected;
    };
    const Row rows[] = {
        {"CUG2",
         [](DesignBuilder& b) { return ks::test::cug2Module(b, nullptr, u"G", {}, CRect(1, 2, 3, 4)); },
         CRect(1, 2, 3, 4)},
        {"control_ob_base",
         [](DesignBuilder& b)
         {
             // The control object refers to this second module, while the control_ob rows store a
             // null reference instead.
             auto* controlled = ks::test::moduleOfClass(b, "CSwitch", nullptr, u"S", {});
             return ks::test::controlObModule(b, "control_ob_base", controlled, CRect(5, 6, 7, 8));
         },
         CRect(5, 6, 7, 8)},
        {"control_ob with entries",
         [](DesignBuilder& b) {
             return ks::test::controlObModule(b, "control_ob", nullptr, CRect(9, 9, 9, 9),
                                              {{1, 2, 3}, {4, 5, 6}});
         },
         CRect(9, 9, 9, 9)},
        {"control_ob without entries",
         [](DesignBuilder& b)
         { return ks::test::controlObModule(b, "control_ob", nullptr, CRect(0, 1, 0, 1)); },
         CRect(0, 1, 0, 1)},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        DesignBuilder b(112700);
        // Kept because the same bytes are loaded whole first and then again with 1, 6, 11 and 16
        // bytes cut off the end.
        auto bytes = b.write({row.make(b)});
        auto design = loadDesign(bytes, 112700);
        CUG* module = design.root<CUG>(0);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(design.bytesLeft, 0u);
        // The panel and structure rectangles are separate values. A row such as 5, 6, 7, 8 shows
        // that reading one does not overwrite the other.
        EXPECT_EQ(module->GetRect(ks::kViewPanel), row.expected);
        EXPECT_EQ(module->GetRect(ks::kViewStructure), CRect(1, 2, 3, 4)); // the builder's default
        // Every cut of the record fails cleanly (the session frees what it made).
        for (size_t cut = 1; cut <= 16; cut += 5)
            EXPECT_THROW(loadDesign(DesignBuilder::truncate(bytes, bytes.size() - cut), 112700),
                         CArchiveException);
    }
}

TEST(SmallClassRecords, ControlObjectWithoutEndKeyIsRefused)
{
    DesignBuilder b(112700);
    // One entry cut short and no end key.
    auto* node = ks::test::moduleOfClass(b, "control_ob", nullptr, u"C", {},
                                         [](CArchive& ar)
                                         {
                                             // The body starts like a valid one, with a null
                                             // controlled module and the panel rectangle. Then
                                             // come two of the three numbers of an entry, so the
                                             // reader runs out of data and has to throw.
                                             ar.WriteObject(nullptr);
                                             ar << CRect(1, 1, 1, 1) << int32_t(3) << int32_t(0);
                                         });
    EXPECT_THROW(loadDesign(b.write({node}), 112700), CArchiveException);
}

namespace
{
// Keeps each notification in order. For sdk data it also copies the id and bytes during the call,
// so the checks do not depend on how long the sender keeps them.
struct Recorder : Notifiable
{
    std::vector<std::pair<int32_t, intptr_t>> codes;
    std::vector<uint8_t> sdkBytes;
    int32_t sdkId = 0;
    void OnNotify(Notifier*, int32_t code, intptr_t data) override
    {
        codes.emplace_back(code, data);
        if (code == CDocOb::kSdkData)
        {
            // For this code data carries a pointer to an SdkData; for others, such as the
            // rectangle change tested below, it is a plain number.
            auto* d = reinterpret_cast<const CUG2::SdkData*>(data);
            sdkId = d->id;
            sdkBytes.assign(d->bytes, d->bytes + d->size);
        }
    }
};

// Builds a message body: each number as four bytes, low byte first, then the tail. 42 becomes 2A
// 00 00 00, and -1 becomes FF FF FF FF through the unsigned cast.
std::vector<uint8_t> body(std::initializer_list<int32_t> ints, std::vector<uint8_t> tail = {})
{
    std::vector<uint8_t> out;
    for (int32_t v : ints)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}
} // namespace

TEST(SmallClassModules, GuiModuleSendsSdkDataToItsListeners)
{
    CUG2 module;
    Recorder r;
    module.Attach(&r);
    {
        // The id 42, the size 3 and then exactly three bytes.
        auto b = body({42, 3}, {7, 8, 9});
        ks::MemoryInputStream s(b.data(), int32_t(b.size()));
        module.OnDspMessage(ks::msgid::sdk, &s);
    }
    ASSERT_EQ(r.codes.size(), 1u);
    // The literal fixes the value of kSdkData, since sdkId is filled in for that code alone.
    EXPECT_EQ(r.codes[0].first, 60);
    EXPECT_EQ(r.sdkId, 42);
    EXPECT_EQ(r.sdkBytes, (std::vector<uint8_t>{7, 8, 9}));
    // The tail holds three bytes, so a size of 4 reaches past it and -1 is no size at all. Neither
    // may notify, so the count stays at 1.
    for (int32_t size : {4, -1})
    {
        auto b = body({1, size}, {1, 2, 3});
        ks::MemoryInputStream s(b.data(), int32_t(b.size()));
        module.OnDspMessage(ks::msgid::sdk, &s);
    }
    EXPECT_EQ(r.codes.size(), 1u) << "a size beyond the body is dropped";

    // The second call sets the same rectangle and must stay silent, so the two calls add one
    // notification.
    module.SetRect(ks::kViewPanel, CRect(1, 1, 5, 5));
    module.SetRect(ks::kViewPanel, CRect(1, 1, 5, 5));
    ASSERT_EQ(r.codes.size(), 2u);
    EXPECT_EQ(r.codes[1], (std::pair<int32_t, intptr_t>{35, 128}));
    EXPECT_EQ(module.GetRect(ks::kViewPanel), CRect(1, 1, 5, 5));
    // The recorder is destroyed before the module, so it is detached while both still exist.
    module.Detach(&r);
}

TEST(SmallClassModules, GuiSideRecordsMakeGuiModules)
{
    // The record is built from an id alone, with no document factory passed, and the result must
    // still be a CUG2.
    Module_Info info(CString(u"X"));
    std::unique_ptr<CDocOb> made(ks::makeGuiSideDocumentObject(&info));
    EXPECT_NE(dynamic_cast<CUG2*>(made.get()), nullptr);
}

TEST(SmallClassModules, ControlPlugsOfferNothingAndIgnoreItsModule)
{
    CControlPlugs module;
    feature_descriptor d;
    EXPECT_FALSE(module.GetFeatureInfo(0, d));
    // The flag is raised first so that the refr message has something to change; finding it still
    // set shows that the message was ignored. The stream is null, so the handler must not read
    // from it.
    module.SetPendingRefresh();
    module.OnDspMessage(ks::msgid::refr, nullptr);
    EXPECT_TRUE(module.HasPendingRefresh());
    // Nothing is checked afterwards: the command only has to return normally.
    module.OnMenuCommand(CControlPlugs::kIgnoredCommand, 0);
}

TEST(SmallClassModules, ControlObjectOffersNoFeature)
{
    control_ob ob;
    feature_descriptor d;
    EXPECT_FALSE(ob.GetFeatureInfo(0, d));
    // A control object that was never loaded already has a panel rectangle of 20 by 20.
    EXPECT_EQ(ob.GetRect(ks::kViewPanel), CRect(0, 0, 20, 20));
}

TEST(SmallClassModules, ExternalModuleOfMissingLibraryGetsThePluginDescription)
{
    ModuleRegistry& registry = ModuleRegistry::Instance();
    // The registry is shared by the whole process. One id is registered here so that the lookup
    // succeeds, while SmallClassesMissing is not, which leads to the Plugin entry.
    Module_Info* placeholder = registry.FindOrCreate("Plugin");
    Module_Info* known = registry.FindOrCreate("SmallClassesKnownModule");
    struct Row
    {
        const char* name;
        int32_t version;
        const char16_t* storedId;
        Module_Info* expected;
        bool excluded;
    };
    // Falling back to the Plugin entry also excludes the module from the DSP. In the 111000 row
    // the id given to the builder never reaches the module, so there is no entry at all and no
    // exclusion either.
    const Row rows[] = {
        {"110000: known library", 110000, u"SmallClassesKnownModule", known, false},
        {"110999: missing library", 110999, u"SmallClassesMissing", placeholder, true},
        {"111000: no id stored", 111000, u"ignored", nullptr, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        DesignBuilder b(row.version);
        auto design =
            loadDesign(b.write({ks::test::pluginModule(b, nullptr, u"P", {}, row.storedId)}), row.version);
        auto* module = design.root<CPlugin>(0);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(design.bytesLeft, 0u);
        EXPECT_EQ(module->GetModuleInfo(), row.expected);
        EXPECT_EQ(module->IsExcludedFromDsp(), row.excluded);
        // Null in all three rows, the known library included.
        EXPECT_EQ(module->CreateDspObject(), nullptr);
    }
    CPlugin made(known);
    EXPECT_EQ(made.GetModuleId(), CString(u"SmallClassesKnownModule"));
}

TEST(SmallClassModules, FeedbackDelayWithoutDspModuleMakesNoSecondModule)
{
    // Without a DSP factory in the record the first module is null, and the second must then be
    // missing too.
    Module_Info info(CString(u"Delay"));
    CFeedbackDelay delay(&info);
    EXPECT_EQ(delay.CreateDspObject(), nullptr);
    EXPECT_EQ(delay.GetSecondDspObject(), nullptr);
}
