// The archive record of a module's catalogue description, and the byte layout of a module record.
#include "DocumentTestKit.h"
#include "document/CPlug4.h"
#include "support/DesignBuilder.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

using ks::test::DesignBuilder;
using ks::test::PinSpec;

TEST(ModuleInfoArchive, ARecordReadsItsFieldsAndTakesItsPinsOnCommit)
{
    DesignBuilder b;
    auto* dsp0 = b.pin(PinSpec(0, 5, u"In", {}, {}, 0, 0));
    auto* dsp0Again = b.pin(PinSpec(0, 5, u"In again", {}, {}, 0, 0));
    auto* gui = b.pin(PinSpec(1, 1, u"Text", {}, {}, PinFlags::GuiPin, 3));
    auto* info = b.moduleInfo(u"Thing", 0x1100, {dsp0, dsp0Again}, {gui}, {{4, 8, 0x2}, {1, 6, 0x1000000}});
    // The plug was stored with the description that lost the id to the first one.
    auto* module = b.module(info, u"T", {b.plug(dsp0Again), b.plug(gui)});
    auto design = ks::test::loadDesign(b.write({module}), 112700);
    EXPECT_EQ(design.bytesLeft, 0u);
    ASSERT_EQ(design.infos.size(), 1u);
    Module_Info* record = design.infos[0].get();
    EXPECT_EQ(record->GetId(), u"Thing");
    EXPECT_EQ(record->GetFlags(), 0x1100);
    EXPECT_FALSE(record->IsRegistered());
    ASSERT_EQ(record->GetDspPins().size(), 1u);
    EXPECT_EQ(record->FindDspPin(0)->GetName(), u"In");
    ASSERT_NE(record->FindGuiPin(3), nullptr);
    EXPECT_EQ(record->FindParameter(4)->datatype, 8);
    EXPECT_EQ(record->FindParameter(4)->flags, 0x2);
    EXPECT_EQ(record->FindParameter(4)->automation, -1);
    EXPECT_EQ(record->GetParameterByIndex(0)->id, 1);
    // Bound to the record's description of pin 0 when it was created.
    CUG* m = design.root<CUG>(0);
    EXPECT_EQ(m->GetModuleInfo(), record);
    EXPECT_EQ(static_cast<CPlug4*>(m->GetPlugById(0))->GetDescription(), record->FindDspPin(0));
    EXPECT_EQ(m->GetPlugById(0)->GetName(), u"In");
}

TEST(ModuleInfoArchive, AFailedLoadFreesTheRecordAndItsPinsOnce)
{
    DesignBuilder b;
    auto* pin = b.pin(PinSpec(0, 5, u"In"));
    auto* module = b.module(b.moduleInfo(u"Thing", 0, {pin}), u"T", {b.plug(pin)});
    const auto bytes = b.write({module});
    // Every cut inside the record or after it is refused; the sanitizer build checks the frees.
    for (size_t size = 1; size < bytes.size(); ++size)
        EXPECT_THROW(ks::test::loadDesign(DesignBuilder::truncate(bytes, size), 112700), CArchiveException);
    // A description count larger than the file can hold is refused before anything is read.
    DesignBuilder c;
    auto* raw =
        c.raw("Module_Info", 1,
              [](CArchive& ar)
              { ar << CString(u"X") << int32_t(0) << int32_t(0) << int32_t(0) << int32_t(0x7fffffff); });
    auto* m = c.module(nullptr, u"T", {});
    m->info = raw;
    EXPECT_THROW(ks::test::loadDesign(c.write({m}), 112700), CArchiveException);
}

TEST(ModuleInfoArchive, HandWrittenModuleRecordMatchesTheBuilder)
{
    const auto bytes =
        ks::test::bytesFromHex("ff ff 01 00 03 00 43 55 47" // new class "CUG", schema 1
                               "| 00 00 | 05 00 00 00"      // no description, handle 5
                               "| 00 00 00 00"              // no plugs
                               "| 01 4d | 01 00"            // title "M", excluded
                               "| 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00"); // rectangle
    DesignBuilder b;
    auto* module = b.module(nullptr, u"M", {});
    module->handle = 5;
    module->excluded = 1;
    EXPECT_EQ(ks::test::hexFromBytes(b.write({module})), ks::test::hexFromBytes(bytes));
    auto design = ks::test::loadDesign(bytes, 112700);
    CUG* m = design.root<CUG>(0);
    EXPECT_EQ(m->GetTitle(), u"M");
    EXPECT_EQ(m->GetHandle(), 5);
    EXPECT_TRUE(m->IsExcluded());
    EXPECT_EQ(m->GetRect(256), CRect(1, 2, 3, 4));
    EXPECT_EQ(design.bytesLeft, 0u);
}

TEST(ModuleInfoArchive, AForcedSchemaIsRefused)
{
    DesignBuilder b;
    auto* module = b.module(nullptr, u"M", {});
    b.forceClass(module, "CUG", 2);
    try
    {
        ks::test::loadDesign(b.write({module}), 112700);
        FAIL() << "no exception";
    }
    catch (const CArchiveException& e)
    {
        EXPECT_EQ(e.m_cause, CArchiveException::badSchema);
    }
}
