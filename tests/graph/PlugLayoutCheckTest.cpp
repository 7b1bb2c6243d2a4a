// The check a built graph passes before it runs: a design whose plugs do not match their modules'
// pins (a plug naming a pin its module lacks, a foreign id, one id given twice, plug records
// swapped) is refused when the graph is built, naming the module and the pin; the same voice
// undamaged runs. And an engine at a rate below one sample a second still returns from each block.

#include "support/DamagedDesigns.h"
#include "support/ExampleDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace ks::test
{
namespace
{
std::vector<uint8_t> plainVoiceDesign()
{
    ExampleDesignOptions options;
    options.hostControls = false;
    return writeExampleDesign(options);
}

double peakAfterNote(ExampleEngine& engine, int frames)
{
    engine.midi(engine.clock(), {0x90, 60, 100});
    std::vector<float> out;
    engine.run(frames, &out);
    double peak = 0.0;
    for (float v : out)
        peak = std::max(peak, double(std::fabs(v)));
    return peak;
}
} // namespace

TEST(PlugLayoutCheck, DamagedDesignsAreRefusedWhenTheGraphIsBuilt)
{
    ExampleEngine good(plainVoiceDesign());
    ASSERT_TRUE(good.ok()) << good.error();
    EXPECT_GT(peakAfterNote(good, 4096), 0.01);

    struct Expected
    {
        const char* name;
        const char* fault;
    };
    const Expected expected[] = {
        {"oscillator-wire-names-a-missing-pin", "the plugs of Oscillator do not match its pins: pin \"Audio Out\""},
        {"vca-output-id-0xff", "the plugs of VCA do not match its pins: pin \"Output\" (id 2) is missing or out of place"},
        {"filter-signal-id-0xff00",
         "the plugs of SV Filter do not match its pins: pin \"Signal\" (id 0) is missing or out of place"},
        {"filter-plugs-swapped",
         "the plugs of SV Filter do not match its pins: pin \"Signal\" (id 0) is missing or out of place"},
        {"adsr-overall-level-id-0", "the plugs of ADSR do not match its pins: pin \"Overall Level\" (id 5)"},
        {"and-input-names-an-oscillator-pin", "the plugs of AND do not match its pins: pin \"Input\" (id 1) "
                                              "has a copy of another direction or type"},
        {"and-input-names-a-gui-pin",
         "the plugs of AND do not match its pins: pin \"Controls on Parent\" is a pin of another module "
         "(\"Container\")"},
    };
    const std::vector<DamagedDesign> designs = damagedExampleDesigns();
    ASSERT_EQ(designs.size(), std::size(expected));
    for (size_t i = 0; i < designs.size(); ++i)
    {
        SCOPED_TRACE(designs[i].name);
        EXPECT_EQ(designs[i].name, expected[i].name);
        ExampleEngine engine(designs[i].bytes);
        EXPECT_FALSE(engine.ok());
        EXPECT_NE(engine.error().find(expected[i].fault), std::string::npos) << engine.error();
    }
}

TEST(PlugLayoutCheck, AnEngineBelowOneSampleASecondReturnsFromEachBlock)
{
    // The plug-in never runs its engine so (it refuses such a rate); the filters' settling checks
    // still move on by a sample at least.
    for (float rate : {0.5f, 0.0f})
    {
        SCOPED_TRACE(rate);
        ExampleEngine engine(plainVoiceDesign(), rate, 64);
        ASSERT_TRUE(engine.ok()) << engine.error();
        (void)peakAfterNote(engine, 2048);
        engine.midi(engine.clock(), {0x80, 60, 0});
        engine.run(2048);
        EXPECT_EQ(engine.clock(), 4096);
    }
}
} // namespace ks::test
