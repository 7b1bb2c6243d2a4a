// Containers that keep programs, written by the design builder and read by the design loader: the
// patch manager's fields, program names and every parameter type with its typed tail.

#include "catalogue/ModuleRegistry.h"
#include "document/CContainer.h"
#include "document/DesignLoad.h"
#include "patch/CPatchManager.h"
#include "patch/PatchParameter.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "support/DesignBuilderPatch.h"

#include <gtest/gtest.h>

namespace ks::test
{
// Builds one patch manager holding seven parameters, serialises it to a byte vector, loads that
// through a memory archive and compares the results field by field. Parameters are found again by
// position, so the order given to pm.parameters has to match the ps indices used in the checks.
TEST(PatchDesignRecord, BuilderWritesWhatTheLoaderReads)
{
    DesignBuilder b(112700);
    BuilderNode* info = b.moduleInfo(u"Container", 0, {});
    // Program, channel and voice mode get different numbers (2, 4, 9), so two fields swapped
    // between writing and reading would fail the checks. The program names leave a gap between 0
    // and 5, and looking up 5 shows that a name keeps its index rather than its place in the list.
    PatchManagerSpec pm;
    pm.program = 2;
    pm.midiChannel = 4;
    pm.voiceAllocationMode = 9;
    pm.programNames = {{0, u"First"}, {5, u"Sixth"}};
    // Fills what the parameters have in common; the handle doubles as parameterId, and the value
    // bytes become the single entry of a single voice.
    auto parameter = [](int32_t typeId, int32_t handle, std::vector<uint8_t> value)
    {
        PatchParameterSpec p;
        p.typeId = typeId;
        p.handle = handle;
        p.parameterId = handle;
        p.ignoreProgramChange = true;
        p.values = oneVoice({std::move(value)});
        return p;
    };
    PatchParameterSpec f = parameter(6, 11, valueBytes(2.5f));
    f.floatMinimum = -1.0f;
    f.floatMaximum = 4.0f;
    f.automation = 0x02000007;
    f.sysex = u"F0 v F7";
    f.name = u"Cutoff";
    PatchParameterSpec i = parameter(8, 12, valueBytes(int32_t(6)));
    i.intMinimum = 1;
    i.intMaximum = 8;
    // The stored 5 matches the explicit number in "b=5", not b's position in the list, which would
    // be 1.
    PatchParameterSpec e = parameter(0, 13, valueBytes(int32_t(5)));
    e.enumList = u"a,b=5";
    PatchParameterSpec t = parameter(1, 14, valueBytes(CString(u"x.wav")));
    t.fileExtension = u"wav";
    PatchParameterSpec bl = parameter(4, 15, valueBytes(true));
    PatchParameterSpec blob = parameter(10, 16, {1, 2, 3});
    PatchParameterSpec poly = parameter(6, 17, valueBytes(1.0f));
    poly.polyphonic = true;
    poly.ignoreProgramChange = false;
    // Every cell holds 1.0 except [3][7]. Both dimensions are 128, so sizes alone cannot reveal
    // exchanged indices, but reading [7][3] by mistake would give 1.0 instead of 3.5.
    poly.values.assign(128, std::vector<std::vector<uint8_t>>(128, valueBytes(1.0f)));
    poly.values[3][7] = valueBytes(3.5f);
    pm.parameters = {f, i, e, t, bl, blob, poly};
    BuilderNode* root = containerWithPatchManager(b, info, u"Main", {}, {}, patchManager(b, pm));
    const std::vector<uint8_t> bytes = b.writeDesign(root, {info});

    Design design;
    CMemFile file(bytes.data(), uint32_t(bytes.size()));
    CArchive ar(&file, CArchive::load);
    DesignLoadOptions options;
    options.registry = &ModuleRegistry::Instance();
    ASSERT_EQ(loadDesign(ar, design, options).result, DesignLoadResult::Loaded);
    design.root->RegisterHandles(design.handles);
    CPatchManager* m = design.root->GetOwnPatchManager();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetProgram(), 2);
    EXPECT_EQ(m->GetMidiChannel(), 4);
    EXPECT_EQ(m->GetVoiceAllocationMode(), 9);
    EXPECT_EQ(m->GetProgramName(5), CString(u"Sixth"));
    const std::vector<PatchParameter_base*> ps = m->GetParameters();
    // Fatal on mismatch, because the code below indexes ps[0] to ps[6] unchecked.
    ASSERT_EQ(ps.size(), 7u);

    // The cast doubles as a check that type id 6 came back as a float parameter; another class
    // yields null, and the assertion stops the test before it is dereferenced.
    auto* pf = dynamic_cast<PatchParameterFloat*>(ps[0]);
    ASSERT_NE(pf, nullptr);
    EXPECT_EQ(pf->GetName(), CString(u"Cutoff"));
    EXPECT_EQ(pf->GetAutomation(), 0x02000007);
    EXPECT_EQ(pf->GetSysex(), CString(u"F0 v F7"));
    EXPECT_FLOAT_EQ(pf->minimum, -1.0f);
    EXPECT_FLOAT_EQ(pf->maximum, 4.0f);
    EXPECT_FLOAT_EQ(pf->GetValue(), 2.5f);
    auto* pi = dynamic_cast<PatchParameterInt*>(ps[1]);
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->minimum, 1);
    EXPECT_EQ(pi->maximum, 8);
    EXPECT_EQ(pi->GetValue(), 6);
    auto* pe = dynamic_cast<PatchParameterEnum*>(ps[2]);
    ASSERT_NE(pe, nullptr);
    EXPECT_EQ(pe->GetEnumListText(), CString(u"a,b=5"));
    EXPECT_EQ(pe->GetValue(), 5);
    auto* pt = dynamic_cast<PatchParameterText*>(ps[3]);
    ASSERT_NE(pt, nullptr);
    EXPECT_EQ(pt->GetFileExtension(), CString(u"wav"));
    EXPECT_EQ(pt->GetValue(), CString(u"x.wav"));
    auto* pb = dynamic_cast<PatchParameterBool*>(ps[4]);
    ASSERT_NE(pb, nullptr);
    EXPECT_TRUE(pb->GetValue());
    auto* pblob = dynamic_cast<PatchParameterBlob*>(ps[5]);
    ASSERT_NE(pblob, nullptr);
    EXPECT_EQ(pblob->GetValue().GetSize(), 3);
    auto* pp = dynamic_cast<PatchParameterFloat*>(ps[6]);
    ASSERT_NE(pp, nullptr);
    EXPECT_TRUE(pp->IsPolyphonic());
    ASSERT_EQ(pp->GetVoiceCount(), 128);
    int32_t size = 0;
    const void* d = pp->GetStoredData(3, 7, size);
    // Must hold before the memcpy, which reads exactly four bytes from d into a float.
    ASSERT_EQ(size, 4);
    float v = 0;
    std::memcpy(&v, d, 4);
    EXPECT_FLOAT_EQ(v, 3.5f);
}
} // namespace ks::test
