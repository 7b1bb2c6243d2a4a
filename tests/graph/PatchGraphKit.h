#pragma once
// Designs with patch memory for the graph tests: a float parameter of a small source module feeding
// "FloatToVolts", summed with a "Fixed Values" output into a recorder, in a
// root container that keeps programs; and a root holding one inner container in one of three forms
// (flattened, with its own patch manager, excluded). Built with the design builder, loaded through the design
// loader with the process catalogue, run on a master with the fake engine host.

#include "catalogue/ModuleRegistry.h"
#include "document/CContainer.h"
#include "document/DesignLoad.h"
#include "engine/KsAudioMaster.h"
#include "engine/MessageIds.h"
#include "engine/ug_container.h"
#include "patch/CPatchManager.h"
#include "patch/DspPatchManager.h"
#include "patch/PatchParameter.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "support/DesignBuilder.h"
#include "support/GuiMessages.h"
#include "support/DesignBuilderExtras.h"
#include "support/DesignBuilderPatch.h"
#include "support/EngineHostFake.h"
#include "support/TestEngine.h"

#include <memory>
#include <vector>

namespace ks::test
{
/// "KS Test Patch Float": the parameter pin "Value" (a patch-parameter input, parameter id 0) is
/// passed on to the float output "Out" whenever it changes.
class PatchFloatModule : public ug_base
{
public:
    ug_base* Create() override { return new PatchFloatModule; }
    void ListInterface(InterfaceObjectArray& list) override
    {
        list.push_back(
            new InterfaceObject(&value, typeid(float), u"Value", DR_IN, DT_FLOAT, u"0", CString(), 0x10000));
        list.push_back(
            new InterfaceObject(&out, typeid(float), u"Out", DR_OUT, DT_FLOAT, u"0", CString(), 0));
    }
    int Open() override
    {
        ug_base::Open();
        SetProcessFunction(&ug_base::ProcessIdle);
        return 0;
    }
    void OnPlugStateChange(SampleTime time, UPlug* input, state_type) override
    {
        if (input->index != 0) return;
        out = value;
        SendPinValue(time, plugs[1]);
    }
    float value = 0.0f;
    float out = 0.0f;
};

/// Registers the test modules in the process catalogue once.
void registerPatchGraphModules();

/// Whether `m` is among the modules of the first voice of `c`.
bool holds(ug_container* c, ug_base* m);

/// The design of the end-to-end test, loaded and built on an engine.
struct PatchedSynth
{
    static constexpr int32_t kSourceHandle = 201;
    static constexpr int32_t kParameterHandle = 301;
    static constexpr int32_t kController = 7; // CC 7 drives the parameter
    static constexpr float kPatch0 = 3.0f;
    static constexpr float kPatch1 = 7.0f;
    static constexpr float kFixedVolts = 2.0f;

    PatchedSynth();
    ~PatchedSynth();
    bool Load();
    /// CreateDspObject on the root, ResetDspVoices, attach and run state.
    bool Start();
    void Run(int blocks);
    /// What the GUI side receives from now on.
    std::vector<QueueMessage> GuiMessages() { return readMessages(host.dspToGui); }

    CContainer* Root() const { return design.root.get(); }
    CUG* Child(const char* title) const;
    CPatchManager* Manager() const { return Root()->GetOwnPatchManager(); }
    PatchParameter_base* Parameter() const;
    ug_container* RootDsp() const { return static_cast<ug_container*>(graph.get()); }
    Recorder* Probe() const;

    std::vector<uint8_t> bytes;
    Design design;
    EngineHostFake host;
    std::unique_ptr<KsAudioMaster> master;
    std::unique_ptr<ug_base> graph;
    int blockSize = 32;
};

/// The three forms of an inner container.
enum class InnerForm
{
    Flattened,
    OwnPatchManager,
    Excluded,
};

/// Root "Main" (programs kept: its patch manager is made when it is created) holding module "A"
/// and container "Inner", which holds module "B" and its IO module; A.Out -> Inner.Signal ->
/// B.Value. With its own patch manager "Inner" keeps B's float parameter.
struct NestedPatchDesign
{
    explicit NestedPatchDesign(InnerForm form);
    ~NestedPatchDesign();
    CUG* Child(CContainer* c, const char* title) const;

    Design design;
    std::unique_ptr<ug_base> graph;
    EngineHostFake host;
    std::unique_ptr<KsAudioMaster> master;
    bool loaded = false;
};
} // namespace ks::test
