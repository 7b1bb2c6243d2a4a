// Twins made from a module description, and the manager's start-up values.

#include "catalogue/Module_Info.h"
#include "patch/DspPatchManager.h"
#include "tests/engine/EngineTestKit.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using ks::test::ProbeModule;
using ks::test::TestEngine;

TEST(DspPatchDescription, FloatDefaultReachesThePinThroughTheSetter)
{
    TestEngine engine;
    ProbeModule* target = engine.probe({{u"In", DR_IN, DT_FLOAT}});
    // Declared after the engine, so it is destroyed first, while the root it was given still
    // exists.
    dsp_patch_manager manager{engine.root};

    ParameterRecord record;
    // Datatype 6 makes a float twin, and the default arrives as text that must be converted before
    // it reaches the pin.
    record.datatype = 6;
    record.defaultValue = u"2.5";
    dsp_patch_parameter_base* p = manager.CreateParameter(record, 0, target->plugs[0]);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->plugs.size(), 1u);
    EXPECT_EQ(p->plugs[0]->connectors.size(), 1u);
    EXPECT_EQ(p->ownerModuleHandle, -1);
    ASSERT_TRUE(engine.start());

    manager.InitialiseParameters();
    float last = -1.0f;
    // Starting the engine also queues an initial pin value, so the loop keeps the last set event,
    // the one that counts for the module. The -1 before it would show that none was found.
    for (const KestruneEvent* e = target->FirstEvent(); e; e = e->next)
    {
        if (e->eventType == UET_EVENT_SETPIN)
            std::memcpy(&last, e->Data(), 4);
    }
    EXPECT_EQ(last, 2.5f);
}

TEST(DspPatchDescription, DatatypesWithoutTwinMakeNoParameter)
{
    // No container is needed, because none of these datatypes gets as far as creating a twin.
    dsp_patch_manager manager{nullptr};
    for (int32_t datatype : {2 /* MIDI */, 3 /* double */, 5 /* audio */})
    {
        SCOPED_TRACE(datatype);
        ParameterRecord record;
        record.datatype = datatype;
        EXPECT_EQ(manager.CreateParameter(record, 0, nullptr), nullptr);
    }
    EXPECT_TRUE(manager.Parameters().empty());
}

TEST(DspPatchDescription, PolyphonicWithoutConnectionIsSkippedWhenClearing)
{
    TestEngine engine;
    ProbeModule* target = engine.probe({{u"In", DR_IN, DT_FLOAT}});
    dsp_patch_manager manager{engine.root};
    ParameterRecord record;
    record.datatype = 6;
    record.automation = ks::automationCode(ks::AutomationKind::PolyPitch, 0);
    dsp_patch_parameter_base* p = manager.CreateParameter(record, 0x400000, nullptr);
    ASSERT_NE(p, nullptr);
    // Sets the plug by hand after creation with a null one, so InitialiseParameters meets a
    // per-voice parameter that names a pin but has no connection to clear.
    p->modulePlug = target->plugs[0]; // recorded but never connected
    manager.InitialiseParameters();
    EXPECT_EQ(manager.PerVoiceParameters(), std::vector<dsp_patch_parameter_base*>{p});
    // One storage entry for each of the 128 MIDI note numbers, made even without a connection.
    EXPECT_EQ(p->storage.size(), 128u);
}
} // namespace
