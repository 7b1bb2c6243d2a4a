// An editor-side parameter fills the DSP twin made for it: handle, flags, every stored value of every
// voice and patch, its metadata, sysex text and automation; host controls make no twin.

#include "engine/ug_container.h"
#include "patch/DspPatchManager.h"
#include "patch/DspPatchParameter.h"
#include "patch/PatchParameterHost.h"
#include "tests/patchmem/PatchMemFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Copies the bytes one voice holds for one patch. The size is asked for per patch, because text
// and blob values vary in length; a voice out of range throws from at().
std::vector<uint8_t> storedTwin(const dsp_patch_parameter_base& twin, int32_t voice, int32_t patch)
{
    const PatchStorageBase& s = *twin.storage.at(size_t(voice));
    const auto* d = static_cast<const uint8_t*>(s.GetData(patch));
    return std::vector<uint8_t>(d, d + s.GetSize(patch));
}

// The editor side's counterpart of storedTwin, giving the same plain bytes so that the two can be
// compared directly. A null result becomes an empty vector.
std::vector<uint8_t> storedGui(const PatchParameter_base& p, int32_t voice, int32_t patch)
{
    int32_t size = 0;
    const auto* d = static_cast<const uint8_t*>(p.GetStoredData(voice, patch, size));
    return d ? std::vector<uint8_t>(d, d + size) : std::vector<uint8_t>();
}
} // namespace

// For each type, sets a value and a controller on the editor side, lets the parameter fill a bare
// twin, and compares the two sides field by field.
TEST(DspTwinBuild, EveryTypeFillsItsTwin)
{
    struct Case
    {
        const char* name;
        int32_t datatype;
        const char* metadata;
        int32_t flags;
    };
    const Case cases[] = {
        {"enumeration", 0, "low,mid=4,high", 0},
        {"text", 1, "wav", 0},
        {"bool", 4, "", 0},
        {"float", 6, "", 0},
        {"int, one patch", 8, "", PatchParameter_base::kFlagIgnoreProgramChange},
        {"polyphonic float", 6, "", PatchParameter_base::kFlagPolyphonic},
        {"blob", 10, "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        pmtest::Rig rig;
        PatchParameter_base* p = rig.Make(5, c.datatype, false, nullptr, c.metadata, c.flags);
        ASSERT_NE(p, nullptr);
        // Distinct values in a few patches (and voices).
        const std::vector<uint8_t> bytes = c.datatype == 1    ? std::vector<uint8_t>{'a', 0, 'b', 0}
                                           : c.datatype == 10 ? std::vector<uint8_t>{9, 8, 7}
                                           : c.datatype == 4  ? std::vector<uint8_t>{1}
                                                              : pmtest::le32(4);
        // The last voice and last patch are written, so a twin filled just from the first of
        // either would differ.
        p->SetFieldRaw(kFieldValue, bytes.data(), int32_t(bytes.size()), p->GetVoiceCount() - 1,
                       p->GetPatchCount() - 1);
        const int32_t code = ks::automationCode(ks::AutomationKind::CC, 20);
        // The controller is set before BuildDspTwin, which has to carry it over.
        p->SetFieldRaw(kFieldAutomation, &code, 4, 0, -1);

        dsp_patch_manager manager{nullptr};
        // The twin's class follows from the type id the parameter names, which is what the casts
        // further down rely on.
        dsp_patch_parameter_base* twin = manager.CreateParameterByTypeId(p->GetDspTypeId());
        ASSERT_NE(twin, nullptr);
        p->BuildDspTwin(twin);

        EXPECT_EQ(twin->handle, p->GetHandle());
        EXPECT_EQ(twin->polyphonic, p->IsPolyphonic());
        EXPECT_EQ(twin->automationCode, code);
        // Has to hold before storage is indexed below.
        ASSERT_EQ(int32_t(twin->storage.size()), p->GetVoiceCount());
        EXPECT_EQ(twin->storage[0]->GetPatchCount(), p->GetPatchCountWanted());
        // Compares the corners: the value written above and, where there are several voices or
        // patches, ones it left alone. With a single voice and patch the indices coincide.
        for (int32_t v : {0, p->GetVoiceCount() - 1})
            for (int32_t patch : {0, p->GetPatchCount() - 1})
                EXPECT_EQ(storedTwin(*twin, v, patch), storedGui(*p, v, patch)) << v << "/" << patch;

        // The casts pick the checks that fit the twin's type; for the others they give null and
        // the block is skipped.
        if (auto* f = dynamic_cast<dsp_patch_parameter_float*>(twin))
        {
            EXPECT_FLOAT_EQ(f->metadata.minimum, static_cast<PatchParameterFloat*>(p)->minimum);
            EXPECT_FLOAT_EQ(f->metadata.maximum, static_cast<PatchParameterFloat*>(p)->maximum);
        }
        if (auto* e = dynamic_cast<dsp_patch_parameter_enum*>(twin))
        {
            EXPECT_EQ(e->metadata.list, u"low,mid=4,high");
        }
        if (auto* t = dynamic_cast<dsp_patch_parameter_text*>(twin))
        {
            EXPECT_EQ(t->fileExtension, u"wav");
        }
    }
}

// Puts a host control between two ordinary parameters and builds the whole manager at once, so
// that leaving it out must not disturb the order of the others.
TEST(DspTwinBuild, ManagerBuildsTwinsOnlyForParametersThatHaveOne)
{
    pmtest::Rig rig;
    rig.Make(1, 6);
    rig.manager.GetHostControlParameter(CString(u"Program"), true);
    rig.Make(2, 8);
    // Three different values, set before building, so that a mix-up between them would show in the
    // checks below.
    rig.manager.SetProgram(3);
    rig.manager.SetVoiceAllocationMode(5);
    rig.manager.SetMidiChannel(2);

    ug_container container;
    dsp_patch_manager* dsp = rig.manager.BuildDspPatchManager(&container);
    ASSERT_NE(dsp, nullptr);
    EXPECT_EQ(container.GetPatchManager(), dsp) << "the container owns it from now on";
    EXPECT_EQ(dsp->Program(), 3);
    EXPECT_EQ(dsp->voiceAllocationMode, 5);
    EXPECT_EQ(dsp->midiChannel, 2);
    // Guards the two index accesses that follow.
    ASSERT_EQ(dsp->Parameters().size(), 2u) << "the host control has no twin";
    EXPECT_NE(dynamic_cast<dsp_patch_parameter_float*>(dsp->Parameters()[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<dsp_patch_parameter_int*>(dsp->Parameters()[1].get()), nullptr);
    EXPECT_EQ(dsp->reporter, &dsp->queueReporter);
}

// Creates a parameter from a record with one controller, assigns another through the automation
// field, and expects the twin to hold both: the later one in automationCode and the first in
// wiringCode.
TEST(DspTwinBuild, AControllerAssignedAfterTheDesignLoadedLeavesTheWiringToTheDesignsCode)
{
    // The setter's voice outputs (Voice/Gate, Voice/Active, Voice ID) feed a parameter's pins only for
    // the design's own code: what the dialog or MIDI learn assigns later reaches the twin's controller
    // and leaves the graph as the design wires it.
    const int32_t voiceId = ks::automationCode(ks::AutomationKind::VoiceId, 0);
    const int32_t gate = ks::automationCode(ks::AutomationKind::PolyGate, 60);
    const int32_t cc = ks::automationCode(ks::AutomationKind::CC, 7);
    struct Row
    {
        const char* name;
        int32_t design;
        int32_t later;
    };
    // The rows go both ways, from no voice output to one and from one to something else. In the
    // third, the twin must answer to CC 7 while its wiring code stays that of Voice/Gate.
    const Row rows[] = {
        {"Voice ID chosen for a knob", ks::kAutomationNone, voiceId},
        {"a note's gate learnt", ks::kAutomationNone, gate},
        {"the design's Voice/Gate given a CC", ks::automationCode(ks::AutomationKind::PolyGate, 0), cc},
        {"the design's Voice ID cleared", voiceId, ks::kAutomationNone},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        pmtest::Rig rig;
        ParameterRecord r;
        r.id = 1;
        r.name = CString(u"Knob");
        r.datatype = 6;
        r.flags = PatchParameter_base::kFlagPersistent;
        // The design's code enters through the record, at creation.
        r.automation = row.design;
        PatchParameter_base* p = rig.manager.GetOrCreateParameter(nullptr, r);
        ASSERT_NE(p, nullptr);
        // The later assignment goes through the field instead, and must be made before the twin is
        // built for the twin to receive both codes.
        p->SetFieldRaw(kFieldAutomation, &row.later, 4, 0, -1);
        EXPECT_EQ(p->GetAutomation(), row.later);

        dsp_patch_manager manager{nullptr};
        dsp_patch_parameter_base* twin = manager.CreateParameterByTypeId(p->GetDspTypeId());
        ASSERT_NE(twin, nullptr);
        p->BuildDspTwin(twin);
        EXPECT_EQ(twin->automationCode, row.later);
        EXPECT_EQ(twin->wiringCode, row.design);
    }
}
