// A parameter attached to its module's output pin follows that output: the container's watcher
// hands every change to it. Attached to an input, it feeds the input and nothing watches it.

#include "modules/midi/ug_midi_automator_out.h"
#include "modules/midi/ug_patch_param_watcher.h"
#include "patch/DspPatchManager.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ks::test
{
namespace
{
// Returns -1 when there is no value or its size is not that of a float, so a missing value can't
// pass for the 2.5 expected below.
float storedValue(dsp_patch_parameter_base* p)
{
    int32_t size = 0;
    const void* data = p->GetValueRaw(0, size);
    float v = -1.0f;
    if (data && size == 4) std::memcpy(&v, data, 4);
    return v;
}
} // namespace

// Attaches the same kind of parameter to an output and to an input, then follows a change from the
// output through the watcher into storage.
TEST(ParameterFollowsOutput, OutputPinIsWatchedInputPinIsNot)
{
    struct Case
    {
        const char* name;
        int32_t direction;
        bool watched;
    };
    const Case cases[] = {
        {"output: the module computes the value, the parameter follows it", DR_OUT, true},
        {"input: the parameter feeds it", DR_IN, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestEngine e;
        e.root->automatorOut = e.add<ug_patch_automator_out>();
        ProbeModule* module = e.probe({{u"Value", c.direction, DT_FLOAT}});
        // The container adopts the manager and deletes it, so the test does not.
        auto* manager = new dsp_patch_manager(e.root);
        e.root->AdoptPatchManager(manager, manager);
        dsp_patch_parameter_base* p = manager->CreateParameterByTypeId(22);
        ASSERT_NE(p, nullptr);
        p->handle = 950;
        // Has to be set before AttachToModulePin, which is given a pin index alone and finds the
        // module by this handle.
        p->ownerModuleHandle = module->handle;
        p->AllocateStorage(1, 1);

        p->AttachToModulePin(0);
        EXPECT_EQ(p->modulePlug, module->plugs[0]);
        EXPECT_EQ(p->IsDrivenByOutputPin(), c.watched);
        auto* watcher = dynamic_cast<ug_patch_param_watcher*>(e.root->GetPatchParameterWatcher());
        // The watcher exists in both cases; for an input its list is simply empty.
        ASSERT_NE(watcher, nullptr);
        if (!c.watched)
        {
            EXPECT_TRUE(watcher->watched.empty());
            continue;
        }
        ASSERT_EQ(watcher->watched.size(), 1u);
        EXPECT_EQ(watcher->watched[0], p);
        // Watching one parameter adds one plug to the watcher, at kFirstWatchedPlug, and connects
        // it to the module's output.
        ASSERT_EQ(watcher->GetPlugCount(), ug_patch_param_watcher::kFirstWatchedPlug + 1);
        EXPECT_EQ(watcher->plugs[size_t(ug_patch_param_watcher::kFirstWatchedPlug)]->connectors.front()->from,
                  module->plugs[0]);

        // A change of the output reaches the parameter's stored value.
        ASSERT_TRUE(e.start());
        // Gets the start behind us, so the 2.5 below arrives as a change in a running engine.
        e.run(e.blockSize);
        *module->plugs[0]->Storage<float>() = 2.5f;
        // Writing the storage tells nobody; this call announces the change, and the next block
        // carries it to the parameter.
        module->SendPinValue(e.master->Clock(), module->plugs[0]);
        e.run(e.blockSize);
        EXPECT_FLOAT_EQ(storedValue(p), 2.5f);
    }
}
} // namespace ks::test
