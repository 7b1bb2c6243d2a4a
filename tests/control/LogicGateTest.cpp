// The logic gates and the NOT gate: input levels over time to output samples and announcements,
// with static and with streaming inputs; the scan of logic regions.

#include "ControlTestKit.h"
#include "modules/control/LogicLevels.h"
#include "modules/control/ug_logic_gate.h"
#include "modules/control/ug_logic_not.h"

#include <functional>
#include <limits>

namespace ks::test
{
namespace
{
constexpr int kRun = 8 * kSubBlock;

using MakeGate = std::function<ug_logic_gate*(TestEngine&, int inputs)>;
template <class T> MakeGate gate()
{
    return [](TestEngine& e, int inputs) { return e.addWithCopies<T>(DR_IN, inputs); };
}

/// Runs the module `make` gives with the input scripts on its plugs from `firstInput` on, once as
/// they are and once streaming, and checks the output plug `outPlug`: every sample and the times of
/// its announcements (all static).
void expectLogicRun(const std::function<ug_base*(TestEngine&)>& make, int firstInput, int outPlug,
                    const std::vector<Script>& inputs, const Levels& output,
                    const std::vector<SampleTime>& announced)
{
    for (bool streaming : {false, true})
    {
        SCOPED_TRACE(streaming ? "streaming" : "static");
        TestEngine e(kSubBlock);
        ug_base* m = make(e);
        for (size_t i = 0; i < inputs.size(); ++i)
            scripted(e, m, firstInput + int(i), streaming ? streamingForm(inputs[i]) : inputs[i]);
        Recorder* out = e.record(m, outPlug);
        ASSERT_TRUE(e.start());
        e.run(kRun);
        expectLevels(out->samples, output);
        EXPECT_EQ(announcements(*out), announced);
    }
}

struct GateCase
{
    const char* name;
    MakeGate make;
    std::vector<Script> inputs;
    Levels output;
    std::vector<SampleTime> announced;
};

TEST(LogicGates, InputLevelsToOutputSamplesAndAnnouncements)
{
    const GateCase cases[] = {
        {"0.33333334 keeps a low input low",
         gate<ug_logic_OR>(),
         {{{0, 0.0f}, {10, 0.33333334f}}},
         {{0, 0.0f}},
         {0}},
        {"0.3334 switches it high",
         gate<ug_logic_OR>(),
         {{{0, 0.0f}, {10, 0.3334f}}},
         {{0, 0.0f}, {10, 0.5f}},
         {0, 10}},
        {"0.16666667 keeps a high input high",
         gate<ug_logic_OR>(),
         {{{0, 0.5f}, {10, 0.16666667f}}},
         {{0, 0.5f}},
         {0}},
        {"0.1666 switches it low",
         gate<ug_logic_OR>(),
         {{{0, 0.5f}, {10, 0.1666f}}},
         {{0, 0.5f}, {10, 0.0f}},
         {0, 10}},
        {"between the levels the state holds",
         gate<ug_logic_OR>(),
         {{{0, 0.0f}, {5, 0.25f}, {10, 0.4f}, {15, 0.25f}, {20, 0.1f}, {25, 0.25f}}},
         {{0, 0.0f}, {10, 0.5f}, {20, 0.0f}},
         {0, 10, 20}},
        // With no inputs the first update is all there is; it announces even 0 V.
        {"AND, no inputs", gate<ug_logic_AND>(), {}, {{0, 0.5f}}, {0}},
        {"NOR, no inputs", gate<ug_logic_NOR>(), {}, {{0, 0.5f}}, {0}},
        {"NAND, no inputs", gate<ug_logic_NAND>(), {}, {{0, 0.0f}}, {0}},
        {"OR, no inputs", gate<ug_logic_OR>(), {}, {{0, 0.0f}}, {0}},
        {"XOR, no inputs", gate<ug_logic_XOR>(), {}, {{0, 0.0f}}, {0}},
        {"AND of two",
         gate<ug_logic_AND>(),
         {{{0, 0.5f}, {20, 0.0f}}, {{0, 0.0f}, {10, 0.5f}}},
         {{0, 0.0f}, {10, 0.5f}, {20, 0.0f}},
         {0, 10, 20}},
        {"NAND of two",
         gate<ug_logic_NAND>(),
         {{{0, 0.5f}, {20, 0.0f}}, {{0, 0.0f}, {10, 0.5f}}},
         {{0, 0.5f}, {10, 0.0f}, {20, 0.5f}},
         {0, 10, 20}},
        {"NOR of two",
         gate<ug_logic_NOR>(),
         {{{0, 0.0f}, {10, 0.5f}, {30, 0.0f}}, {{0, 0.0f}, {20, 0.5f}, {40, 0.0f}}},
         {{0, 0.5f}, {10, 0.0f}, {40, 0.5f}},
         {0, 10, 40}},
        {"XOR of three: high with one or three high, low with two",
         gate<ug_logic_XOR>(),
         {{{0, 0.0f}, {10, 0.5f}}, {{0, 0.0f}, {20, 0.5f}}, {{0, 0.0f}, {30, 0.5f}}},
         {{0, 0.0f}, {10, 0.5f}, {20, 0.0f}, {30, 0.5f}},
         {0, 10, 20, 30}},
        {"two inputs switching at one sample make one update",
         gate<ug_logic_XOR>(),
         {{{0, 0.0f}, {10, 0.5f}}, {{0, 0.0f}, {10, 0.5f}}},
         {{0, 0.0f}},
         {0}},
        {"changes in a later sub-block",
         gate<ug_logic_AND>(),
         {{{0, 0.5f}}, {{0, 0.0f}, {3 * kSubBlock + 7, 0.5f}, {5 * kSubBlock, 0.0f}}},
         {{0, 0.0f}, {3 * kSubBlock + 7, 0.5f}, {5 * kSubBlock, 0.0f}},
         {0, 3 * kSubBlock + 7, 5 * kSubBlock}},
    };
    for (const GateCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto make = [&c](TestEngine& e) -> ug_base* { return c.make(e, int(c.inputs.size())); };
        expectLogicRun(make, 1, ug_logic_gate::PN_OUTPUT, c.inputs, c.output, c.announced);
    }
}

TEST(NotGate, InputLevelsToOutputSamplesAndAnnouncements)
{
    struct Case
    {
        const char* name;
        Script input;
        Levels output;
        std::vector<SampleTime> announced;
    } cases[] = {
        {"a low input gives 5 V", {{0, 0.0f}}, {{0, 0.5f}}, {0}},
        {"a high input gives 0 V from the start", {{0, 0.5f}}, {{0, 0.0f}}, {0}},
        {"the levels switch with the hysteresis",
         {{0, 0.0f}, {10, 0.33333334f}, {20, 0.3334f}, {30, 0.16666667f}, {40, 0.1666f}},
         {{0, 0.5f}, {20, 0.0f}, {40, 0.5f}},
         {0, 20, 40}},
        {"several switches in one sub-block",
         {{0, 0.0f}, {3, 0.5f}, {4, 0.0f}, {9, 0.5f}},
         {{0, 0.5f}, {3, 0.0f}, {4, 0.5f}, {9, 0.0f}},
         {0, 3, 4, 9}},
        // A NaN switches nothing: the state and the output stay.
        {"a NaN keeps a high input high",
         {{0, 0.5f}, {10, kNaN}, {20, 0.5f}, {30, 0.0f}},
         {{0, 0.0f}, {30, 0.5f}},
         {0, 30}},
        {"a NaN keeps a low input low",
         {{0, 0.0f}, {kSubBlock - 1, kNaN}, {kSubBlock + 1, 0.5f}},
         {{0, 0.5f}, {kSubBlock + 1, 0.0f}},
         {0, kSubBlock + 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto make = [](TestEngine& e) -> ug_base* { return e.add<ug_logic_not>(); };
        expectLogicRun(make, ug_logic_not::PN_SIGNAL_IN, ug_logic_not::PN_SIGNAL_OUT, {c.input}, c.output,
                       c.announced);
    }
}

TEST(LogicRegions, RunsSplitAtTheSamplesThatSwitch)
{
    struct Case
    {
        const char* name;
        std::vector<float> in;
        bool high;
        std::vector<std::pair<int, int>> runs; // start, length
        std::vector<int> switches;
        bool highAfter;
    } cases[] = {
        {"empty", {}, false, {}, {}, false},
        {"one run", {0.0f, 0.3f, 0.33333334f}, false, {{0, 3}}, {}, false},
        {"a switch starts the next run",
         {0.0f, 0.4f, 0.2f, 0.1f},
         false,
         {{0, 1}, {1, 2}, {3, 1}},
         {1, 3},
         false},
        {"switching at the first sample", {0.1f, 0.1f}, true, {{0, 2}}, {0}, false},
        {"NaN and infinities",
         {kNaN, std::numeric_limits<float>::infinity(), kNaN, -std::numeric_limits<float>::infinity()},
         false,
         {{0, 1}, {1, 2}, {3, 1}},
         {1, 3},
         false},
        {"only NaN", {kNaN, kNaN, kNaN}, true, {{0, 3}}, {}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        bool high = c.high;
        std::vector<std::pair<int, int>> runs;
        std::vector<int> switches;
        ScanLogicRegions(
            c.in.data(), int(c.in.size()), high,
            [&](int start, int length) {
                runs.push_back({start, length});
            },
            [&](int at) { switches.push_back(at); });
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(switches, c.switches);
        EXPECT_EQ(high, c.highAfter);
    }
}
} // namespace
} // namespace ks::test
