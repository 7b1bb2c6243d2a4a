// The patch parameter setter's per-voice outputs.

#include "modules/midi/ug_patch_param_setter.h"
#include "tests/engine/EngineTestKit.h"

#include <gtest/gtest.h>

namespace
{
using ks::test::ProbeModule;
using ks::test::TestEngine;

// Counts without consuming. Events at time 0 belong to the start and are left out, so the tests
// must send at later times.
int pendingAfterStart(ProbeModule* m)
{
    int n = 0;
    for (const KestruneEvent* e = m->FirstEvent(); e; e = e->next)
        n += e->timeStamp > 0 ? 1 : 0;
    return n;
}

// Both modules hang on one output, so the voice number alone decides who receives. For voice 3,
// the send at 5 arrives and the equal one at 6 is held back by the cache; voice 0 gets nothing.
TEST(PatchParamSetter, VoiceValuesReachOnlyTheirVoiceAndVoiceActiveIsCached)
{
    TestEngine engine;
    auto* setter = engine.add<ug_patch_param_setter>();
    ProbeModule* voice0 = engine.probe({{u"In", DR_IN, DT_FLOAT}});
    ProbeModule* voice3 = engine.probe({{u"In", DR_IN, DT_FLOAT}});
    ASSERT_TRUE(engine.connect(setter, ug_patch_param_setter::kVoiceActivePlug, voice0, 0));
    ASSERT_TRUE(engine.connect(setter, ug_patch_param_setter::kVoiceActivePlug, voice3, 0));
    ASSERT_TRUE(engine.start());
    voice0->voiceNumber = 0;
    voice3->voiceNumber = 3;

    setter->SendVoiceActive(5, 3, 1.0f);
    setter->SendVoiceActive(6, 3, 1.0f); // unchanged: not sent again
    EXPECT_EQ(pendingAfterStart(voice3), 1);
    EXPECT_EQ(pendingAfterStart(voice0), 0);

    // Voice numbers outside the cache are sent uncached instead of written past it.
    setter->SendVoiceActive(7, 200, 1.0f);
    setter->SendVoiceActive(7, -1, 1.0f);
    EXPECT_EQ(pendingAfterStart(voice3), 1);
    EXPECT_EQ(setter->voiceActiveCache[3], 1.0f);
}
} // namespace
