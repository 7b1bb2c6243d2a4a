// The engine's random generator (the levels of "random") starts from the time in seconds at which
// the application made the engine.
#include "EngineRunSupport.h"

#include "engine/KsAudioMaster.h"
#include "shell/KestruneApp.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace shelltest;

TEST(EngineRandomSeed, StartsFromTheTimeTheEngineWasMade)
{
    TempFolder folder;
    RunningInstance run(folder, writePassThroughDesign(), 44100.0f, 512);
    ASSERT_NE(run.effect(), nullptr);
    const uint32_t before = uint32_t(std::time(nullptr));
    run.resume();
    const uint32_t after = uint32_t(std::time(nullptr));
    KsAudioMaster* engine = run.plugin()->GetApp().GetEngine();
    ASSERT_NE(engine, nullptr);
    const uint32_t seed = engine->Random().state(); // nothing has drawn from it yet
    EXPECT_GE(seed, before);
    EXPECT_LE(seed, after);
    run.suspend();
}
