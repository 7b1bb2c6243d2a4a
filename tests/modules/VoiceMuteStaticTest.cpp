// "KS Voice Mute" behind a voice whose sound is a static value: each new value is passed on as a
// static change, so the modules behind the mute read it again.

#include "modules/audio/ug_voice_mute.h"
#include "support/SignalModules.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ks::test
{
TEST(VoiceMute, StaticInputChangesReachTheModulesBehind)
{
    TestEngine e(32, 44100.0f);
    auto* mute = e.add<ug_voice_mute>();
    auto* source = e.add<ScriptedSource>(ScriptedSource::Script{{0, 0.0f}, {100, 0.5f}, {300, 0.25f}});
    e.connect(source, ScriptedSource::PN_OUT, mute, ug_voice_mute::PN_SIGNAL_IN);
    Recorder* out = e.record(mute, ug_voice_mute::PN_SIGNAL_OUT);
    ASSERT_TRUE(e.start());
    e.run(512);
    std::vector<SampleTime> statics;
    for (const Recorder::StateChange& c : out->states)
    {
        EXPECT_NE(c.state, ST_RUN) << "nothing streams at " << c.time;
        if (c.state == ST_STATIC) statics.push_back(c.time);
    }
    EXPECT_NE(std::find(statics.begin(), statics.end(), 100), statics.end());
    EXPECT_NE(std::find(statics.begin(), statics.end(), 300), statics.end());
    EXPECT_EQ(out->samples[99], 0.0f);
    EXPECT_EQ(out->samples[100], 0.5f);
    EXPECT_EQ(out->samples[511], 0.25f);
}
} // namespace ks::test
