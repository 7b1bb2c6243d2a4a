// Every module of the logic, math, pan, switch and small signal families that settles, made by the
// catalogue: static inputs give static outputs and the module sleeps soon after the last change;
// the next input event wakes it at its sample; a streaming input keeps it running; at a constant
// input the streaming path writes what the static path wrote.

#include "ControlTestKit.h"
#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

#include <algorithm>
#include <memory>

namespace ks::test
{
namespace
{
// The moving input: L1 static from 0, L2 static from T1, L2 streaming from T2, static again from T3.
constexpr SampleTime kT1 = 4 * kSubBlock;
constexpr SampleTime kT2 = 8 * kSubBlock;
constexpr SampleTime kT3 = 12 * kSubBlock;
constexpr SampleTime kEnd = 16 * kSubBlock;
// Sub-blocks after the last change by which a static module has left the run list.
constexpr SampleTime kSettled = 4 * kSubBlock;

struct Input
{
    int plug;
    bool moving;
    float level; // fixed inputs: their level; the moving input goes from `level` to `to`
    float to = 0.0f;
};

struct ModuleCase
{
    const char* id;
    int copies; // wired copies of the module's auto-duplicating pin
    int32_t copyDirection;
    std::vector<Input> inputs;
};

void PrintTo(const ModuleCase& c, std::ostream* os)
{
    *os << c.id;
}

const ModuleCase kModules[] = {
    {"AND Gate", 2, DR_IN, {{1, true, 0.0f, 0.5f}, {2, false, 0.5f}}},
    {"NAND Gate", 2, DR_IN, {{1, true, 0.0f, 0.5f}, {2, false, 0.5f}}},
    {"OR Gate", 2, DR_IN, {{1, true, 0.0f, 0.5f}, {2, false, 0.0f}}},
    {"NOR Gate", 2, DR_IN, {{1, true, 0.0f, 0.5f}, {2, false, 0.0f}}},
    {"XOR Gate", 2, DR_IN, {{1, true, 0.0f, 0.5f}, {2, false, 0.0f}}},
    {"NOT Gate", 0, DR_IN, {{0, true, 0.0f, 0.5f}}},
    {"Binary Counter", 0, DR_IN, {{0, true, 0.0f, 0.5f}, {1, false, 0.0f}}},
    {"Step Counter", 3, DR_OUT, {{0, true, 0.0f, 0.5f}, {1, false, 0.0f}}},
    {"Step Counter2", 3, DR_OUT, {{0, true, 0.0f, 0.5f}, {1, false, 0.0f}}},
    {"Decade Counter", 0, DR_IN, {{0, true, 0.0f, 0.5f}, {1, false, 0.0f}}},
    {"Shift Register", 0, DR_IN, {{0, true, 0.0f, 0.5f}, {1, false, 0.5f}, {2, false, 0.0f}}},
    {"Ceil", 0, DR_IN, {{0, true, 0.23f, 0.57f}}},
    {"Floor", 0, DR_IN, {{0, true, 0.23f, 0.57f}}},
    {"Divide", 0, DR_IN, {{0, true, 0.3f, 0.8f}, {1, false, 0.5f}}},
    {"Multiply", 0, DR_IN, {{0, true, 0.3f, 0.8f}, {1, false, 0.5f}}},
    {"Subtract", 0, DR_IN, {{0, true, 0.3f, 0.8f}, {1, false, 0.5f}}},
    {"Ring Modulator", 0, DR_IN, {{0, true, 0.3f, 0.8f}, {1, false, 0.5f}}},
    {"Level Adj", 0, DR_IN, {{1, true, 0.3f, 0.8f}, {0, false, 0.5f}}},
    {"Quantiser", 0, DR_IN, {{0, true, 0.23f, 0.57f}, {1, false, 0.1f}}},
    {"Pan", 0, DR_IN, {{1, true, -0.3f, 0.4f}, {0, false, 0.5f}, {4, false, 0.8f}}},
    {"X-Mix", 0, DR_IN, {{2, true, -0.3f, 0.4f}, {0, false, 0.5f}, {1, false, -0.2f}}},
    {"Switch (1->Many)", 3, DR_OUT, {{1, true, 0.2f, 0.7f}}},
    {"Switch (Many->1)", 3, DR_IN, {{2, true, 0.2f, 0.7f}, {3, false, 0.1f}, {4, false, 0.3f}}},
    {"Rectifier", 0, DR_IN, {{0, true, -0.23f, 0.57f}}},
    {"Sample and Hold", 0, DR_IN, {{1, true, 0.0f, 0.5f}, {0, false, 0.3f}}},
    {"Comparator", 0, DR_IN, {{0, true, 0.1f, 0.5f}, {1, false, 0.3f}}},
};

class SettleAndWake : public testing::TestWithParam<ModuleCase>
{
};

TEST_P(SettleAndWake, StaticInputsSleepStreamingInputsRun)
{
    const ModuleCase& c = GetParam();
    Module_Info* info = ModuleRegistry::Instance().FindById(CString(c.id));
    ASSERT_NE(info, nullptr);
    TestEngine e(kSubBlock);
    ug_base* m = info->CreateDspObject();
    ASSERT_NE(m, nullptr);
    e.adopt(m, c.copyDirection, c.copies);
    for (const Input& in : c.inputs)
    {
        Script s{{0, in.level}};
        if (in.moving) s = {{0, in.level}, {kT1, in.to}, {kT2, in.to, true}, {kT3, in.to}};
        scripted(e, m, in.plug, s);
    }
    std::vector<Recorder*> outs;
    for (UPlug* p : std::vector<UPlug*>(m->plugs))
        if (p->IsOutput()) outs.push_back(e.record(m, p->index));
    ASSERT_FALSE(outs.empty());
    ASSERT_TRUE(e.start());

    e.run(kT1);
    EXPECT_FALSE(e.inRunList(m)) << "asleep with static inputs";
    e.run(kSubBlock);
    EXPECT_TRUE(e.inRunList(m)) << "woken by the change, holding its output for a sub-block";
    e.run(kSettled - kSubBlock);
    EXPECT_FALSE(e.inRunList(m)) << "asleep again after the change";
    for (Recorder* r : outs)
        for (const Recorder::StateChange& s : r->states)
            EXPECT_EQ(s.state, ST_STATIC) << "static inputs, static output; at " << s.time;

    e.run(kT3 - kT2 + kSubBlock);
    EXPECT_TRUE(e.inRunList(m)) << "a streaming input keeps it running";
    e.run(kEnd - kT3 - kSubBlock);
    EXPECT_FALSE(e.inRunList(m)) << "static again, asleep again";

    // The new level takes effect at the sample of the change, and the output then holds one value
    // whether the input was static or streaming.
    const std::vector<float>& first = outs[0]->samples;
    ASSERT_GE(first.size(), size_t(kEnd));
    EXPECT_NE(first[kT1 - 1], first[kT1]);
    for (Recorder* r : outs)
        for (size_t t = size_t(kT1); t < size_t(kEnd); ++t)
            ASSERT_EQ(r->samples[t], r->samples[size_t(kT1)]) << "sample " << t;
}

INSTANTIATE_TEST_SUITE_P(EveryControlModule, SettleAndWake, testing::ValuesIn(kModules),
                         [](const testing::TestParamInfo<ModuleCase>& info)
                         {
                             std::string name = info.param.id;
                             std::replace_if(
                                 name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                             return name;
                         });
} // namespace
} // namespace ks::test
