// The clocked logic modules: clock, reset and data edges over time to the outputs, sample by sample
// and with their announcements, with static and with streaming inputs.

#include "ControlTestKit.h"
#include "modules/control/ug_logic_complex.h"

#include <functional>

namespace ks::test
{
namespace
{
using MakeClocked = std::function<ug_logic_complex*(TestEngine&)>;
template <class T> MakeClocked clocked(int outCopies = 0)
{
    return [outCopies](TestEngine& e) { return e.addWithCopies<T>(DR_OUT, outCopies); };
}

/// The outputs as a bit mask (bit k: output k high), changing at the given times.
using Masks = std::vector<std::pair<SampleTime, uint32_t>>;

/// Edges every `period` samples from `first` on.
std::vector<SampleTime> edges(SampleTime first, int count, SampleTime period)
{
    std::vector<SampleTime> t;
    for (int i = 0; i < count; ++i)
        t.push_back(first + i * period);
    return t;
}

/// A counter that moves at each of `times`: step k after k edges shows `show(k)`.
Masks counting(const std::vector<SampleTime>& times, uint32_t start, const std::function<uint32_t(int)>& show)
{
    Masks m{{0, start}};
    for (size_t k = 0; k < times.size(); ++k)
        m.push_back({times[k], show(int(k) + 1)});
    return m;
}

struct Case
{
    const char* name;
    MakeClocked make;
    std::vector<Script> inputs; // in plug order
    Masks outputs;
    int run = 8 * kSubBlock;
};

std::vector<Case> cases()
{
    const Script low{{0, 0.0f}};
    const Script high{{0, 0.5f}};
    const std::vector<SampleTime> three = {10, 20, 30};
    const std::vector<SampleTime> binaryEdges = edges(8, 257, 4);
    const std::vector<SampleTime> decadeEdges = edges(8, 11, 6);
    return {
        {"Step Counter: a clock high from the start moves to step 1 at once",
         clocked<ug_logic_counter>(3),
         {high, low},
         {{0, 0b010}}},
        {"Step Counter2: a clock high from the start is not counted",
         clocked<ug_logic_counter2>(3),
         {high, low},
         {{0, 0b001}}},
        {"Binary Counter: a clock high from the start is not counted",
         clocked<ug_logic_Bin_Count>(),
         {high, low},
         {{0, 0}}},
        {"Step Counter: each edge moves one step, after the last back to 0",
         clocked<ug_logic_counter>(3),
         {pulses(three), low},
         {{0, 0b001}, {10, 0b010}, {20, 0b100}, {30, 0b001}}},
        {"Step Counter2 counts like the Step Counter after the start",
         clocked<ug_logic_counter2>(3),
         {pulses(three), low},
         {{0, 0b001}, {10, 0b010}, {20, 0b100}, {30, 0b001}}},
        {"Step Counter: a reset edge goes to step 0 and Reset high holds it",
         clocked<ug_logic_counter>(3),
         {pulses({10, 20, 30, 40, 50}), {{0, 0.0f}, {15, 0.5f}, {45, 0.0f}}},
         {{0, 0b001}, {10, 0b010}, {15, 0b001}, {50, 0b010}}},
        {"Step Counter with one Out: every edge leaves it at step 0",
         clocked<ug_logic_counter>(1),
         {pulses(three), low},
         {{0, 0b1}}},
        {"Step Counter with no Out changes nothing", clocked<ug_logic_counter>(0), {pulses(three), low}, {}},
        {"Decade Counter: ten steps, then B0 again",
         clocked<ug_logic_decade>(),
         {pulses(decadeEdges), low},
         counting(decadeEdges, 1, [](int k) { return 1u << (k % 10); })},
        {"Binary Counter: 256 edges bring every output low, the 257th sets B0",
         clocked<ug_logic_Bin_Count>(),
         {pulses(binaryEdges), low},
         counting(binaryEdges, 0, [](int k) { return uint32_t(k) & 0xFFu; }),
         1200},
        {"Binary Counter: a reset edge clears the count and Reset high holds it",
         clocked<ug_logic_Bin_Count>(),
         {pulses({10, 20, 30, 40, 50}), {{0, 0.0f}, {25, 0.5f}, {45, 0.0f}}},
         {{0, 0}, {10, 1}, {20, 2}, {25, 0}, {50, 1}}},
        {"Shift Register: each edge moves the bits up and takes Input into B0",
         clocked<ug_logic_shift>(),
         {pulses(three), {{0, 0.5f}, {25, 0.0f}}, low},
         {{0, 0}, {10, 0b1}, {20, 0b11}, {30, 0b110}}},
        {"Shift Register: Reset high does not stop the shift",
         clocked<ug_logic_shift>(),
         {pulses({10, 20, 30}), high, {{0, 0.0f}, {15, 0.5f}}},
         {{0, 0}, {10, 0b1}, {15, 0}, {20, 0b1}, {30, 0b11}}},
        {"Shift Register: reset and clock edges at one sample leave just the data bit",
         clocked<ug_logic_shift>(),
         {pulses({10, 20, 30}), high, {{0, 0.0f}, {30, 0.5f}}},
         {{0, 0}, {10, 0b1}, {20, 0b11}, {30, 0b1}}},
        {"Shift Register: bits above B9 leave the outputs",
         clocked<ug_logic_shift>(),
         {pulses(edges(10, 11, 3)), {{0, 0.5f}, {12, 0.0f}}, low},
         counting(edges(10, 11, 3), 0, [](int k) { return (1u << (k - 1)) & 0x3FFu; })},
    };
}

TEST(ClockedLogic, EdgesToOutputs)
{
    for (const Case& c : cases())
    {
        for (bool streaming : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (streaming ? ", streaming" : ", static"));
            TestEngine e(kSubBlock);
            ug_logic_complex* m = c.make(e);
            ASSERT_EQ(m->InputCount(), int(c.inputs.size()));
            for (size_t i = 0; i < c.inputs.size(); ++i)
                scripted(e, m, int(i), streaming ? streamingForm(c.inputs[i]) : c.inputs[i]);
            std::vector<Recorder*> outs;
            for (int k = 0; k < m->OutputCount(); ++k)
                outs.push_back(e.record(m, int(c.inputs.size()) + k));
            ASSERT_TRUE(e.start());
            e.run(c.run);
            for (size_t k = 0; k < outs.size(); ++k)
            {
                SCOPED_TRACE("output " + std::to_string(k));
                Levels levels;
                std::vector<SampleTime> changes;
                for (const auto& [time, mask] : c.outputs)
                {
                    const float v = ((mask >> k) & 1u) ? 0.5f : 0.0f;
                    if (levels.empty() || levels.back().second != v)
                    {
                        levels.push_back({time, v});
                        changes.push_back(time);
                    }
                }
                expectLevels(outs[k]->samples, levels);
                // Announced at the start and at each change, static.
                EXPECT_EQ(announcements(*outs[k]), changes);
            }
        }
    }
}
} // namespace
} // namespace ks::test
