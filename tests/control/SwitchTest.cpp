// "Switch (1->Many)" and "Switch (Many->1)" in builder-made designs whose spare pins are wired: the
// choice picks an output or input (limited to those there are), a switch leaves the old output at
// 0.0 from the switching sample, and a switch with nothing to switch sleeps.

#include "ControlDesignKit.h"
#include "ControlTestKit.h"
#include "modules/control/ug_switch.h"
#include "modules/control/ug_switch2.h"

#include <memory>
#include <optional>

namespace ks::test
{
namespace
{
constexpr int kBlock = 32;
constexpr SampleTime kSwitch = 100;
constexpr int kSwitchRun = 8 * kBlock;

/// A design with one switch: `wired` copies of its spare pin wired (and the unwired spare), the
/// choice `choice`; a later choice `then` arrives at kSwitch. One to many: one source "In" playing
/// `script`, a recorder "out N" on each output. Many to one: a source "in N" playing level 0.1 (N + 1)
/// (streaming or static) on each input, a recorder "out 0" on the output.
struct SwitchDesign
{
    bool oneToMany = true;
    int wired = 3;
    int choice = 0;
    std::optional<int> then = std::nullopt;
    bool streaming = false;
};

struct SwitchRun
{
    std::unique_ptr<ExampleEngine> engine;
    ug_base* dsp = nullptr;
    std::vector<Recorder*> outs;
};

SwitchRun play(const SwitchDesign& d)
{
    DesignBuilder b;
    MainContainer main(b);
    const char* id = d.oneToMany ? "Switch (1->Many)" : "Switch (Many->1)";
    CatalogueModule sw = main.add(b, id, u"Switch", {{u"Choice", CString(std::to_string(d.choice))}});
    const char16_t* spare = d.oneToMany ? u"Spare Output" : u"Spare Input";
    std::vector<N*> copies;
    for (int i = 0; i < d.wired; ++i)
        copies.push_back(i == 0 ? sw.plug(spare) : sw.addCopy(b, spare));
    if (d.wired > 0)
        sw.addCopy(b, spare); // the spare the editor keeps
    else
        copies.clear();
    N* lastSource = nullptr;
    int recorders = 0;
    auto source = [&](const CString& title, float level)
    {
        const CString script = u"0:" + CString(std::to_string(level)) + (d.streaming ? u"~" : u"");
        lastSource = main.add(b, ScriptedSource::kModuleId, title, {{u"Script", script}}).plug(u"Out");
        return lastSource;
    };
    auto record = [&](N* from) { main.record(b, from, u"out " + CString(std::to_string(recorders++))); };
    if (d.oneToMany)
    {
        main.wire(b, source(u"In", 0.3f), sw.plug(u"Input"));
        for (N* out : copies)
            record(out);
    }
    else
    {
        for (size_t i = 0; i < copies.size(); ++i)
            main.wire(b, source(u"in " + CString(std::to_string(i)), 0.1f * float(i + 1)), copies[i]);
        record(sw.plug(u"Output"));
    }
    if (!lastSource) lastSource = source(u"Filler", 0.0f);
    IoPair out = ioPair(b, main.containerSpare, main.ioSpare, u"Out", 5, 1);
    main.wire(b, lastSource, out.inner);

    SwitchRun run;
    run.engine = std::make_unique<ExampleEngine>(main.write(b, {out.outer}, {out.inner}), 44100.0f, kBlock);
    if (!run.engine->ok()) return run;
    run.dsp = dspOf<ug_base>(*run.engine, u"Switch");
    for (int i = 0; i < recorders; ++i)
        run.outs.push_back(dspOf<Recorder>(*run.engine, u"out " + CString(std::to_string(i))));
    if (d.then)
    {
        run.engine->run(int(kSwitch / kBlock) * kBlock);
        const int32_t value = *d.then;
        run.dsp->QueuePinEvent(kSwitch, 0, DT_ENUM, &value, 4);
    }
    run.engine->run(kSwitchRun - int(run.engine->clock()));
    return run;
}

struct SwitchCase
{
    const char* name;
    SwitchDesign design;
    std::vector<Levels> outputs; // per recorder
    // Per recorder: its ST_STATIC announcements (an output streaming from the start announces only that).
    std::vector<std::vector<SampleTime>> staticAt;
};

TEST(Switches, ChoiceRoutesThroughWiredSparePins)
{
    const SwitchCase cases[] = {
        {"1->Many: choice 5 selects the third output",
         {.oneToMany = true, .choice = 5},
         {{{0, 0.0f}}, {{0, 0.0f}}, {{0, 0.3f}}},
         {{0}, {0}, {0}}},
        {"1->Many: choice -1 selects the first output",
         {.oneToMany = true, .choice = -1},
         {{{0, 0.3f}}, {{0, 0.0f}}, {{0, 0.0f}}},
         {{0}, {0}, {0}}},
        {"1->Many: switching while the input streams clears the old output from that sample",
         {.oneToMany = true, .then = 1, .streaming = true},
         {{{0, 0.3f}, {kSwitch, 0.0f}}, {{0, 0.0f}, {kSwitch, 0.3f}}, {{0, 0.0f}}},
         {{kSwitch}, {0}, {0}}},
        {"Many->1: choice 5 selects the third input",
         {.oneToMany = false, .choice = 5},
         {{{0, 0.3f}}},
         {{0}}},
        {"Many->1: choice -1 selects the first input",
         {.oneToMany = false, .choice = -1},
         {{{0, 0.1f}}},
         {{0}}},
        {"Many->1: switching while the inputs stream",
         {.oneToMany = false, .then = 1, .streaming = true},
         {{{0, 0.1f}, {kSwitch, 0.2f}}},
         {{}}},
        {"Many->1: no inputs gives 0.0", {.oneToMany = false, .wired = 0}, {{{0, 0.0f}}}, {{0}}},
    };
    for (const SwitchCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SwitchRun run = play(c.design);
        ASSERT_TRUE(run.engine->ok()) << run.engine->error();
        ASSERT_NE(run.dsp, nullptr);
        ASSERT_EQ(run.outs.size(), c.outputs.size());
        for (size_t i = 0; i < run.outs.size(); ++i)
        {
            SCOPED_TRACE("recorder " + std::to_string(i));
            ASSERT_NE(run.outs[i], nullptr);
            expectLevels(run.outs[i]->samples, c.outputs[i]);
            std::vector<SampleTime> statics;
            for (const Recorder::StateChange& s : run.outs[i]->states)
                if (s.state == ST_STATIC) statics.push_back(s.time);
            EXPECT_EQ(statics, c.staticAt[i]);
        }
        // Static inputs, or nothing to switch: asleep by the end.
        EXPECT_EQ(run.dsp->inRunList, c.design.streaming) << "in the run list";
    }
}

TEST(Switches, CountTheirWiredCopiesAndSleepWithoutThem)
{
    for (int wired : {0, 3})
    {
        SCOPED_TRACE(wired);
        SwitchRun one = play({.oneToMany = true, .wired = wired});
        ASSERT_TRUE(one.engine->ok()) << one.engine->error();
        EXPECT_EQ(dynamic_cast<ug_switch&>(*one.dsp).OutputCount(), wired);
        SwitchRun many = play({.oneToMany = false, .wired = wired});
        ASSERT_TRUE(many.engine->ok()) << many.engine->error();
        EXPECT_EQ(dynamic_cast<ug_switch2&>(*many.dsp).InputCount(), wired);
        EXPECT_FALSE(one.dsp->inRunList);
        EXPECT_FALSE(many.dsp->inRunList);
    }
}

TEST(Switches, AnUnconnectedSelectedInputGivesAStaticZero)
{
    TestEngine e(kBlock);
    auto* sw = e.addWithCopies<ug_switch2>(DR_IN, 2);
    scripted(e, sw, ug_switch2::PN_FIRST_INPUT, {{0, 0.4f, true}});
    TestEngine::setPin(sw, ug_switch2::PN_CHOICE, 1);
    Recorder* out = e.record(sw, ug_switch2::PN_OUTPUT);
    ASSERT_TRUE(e.start());
    e.run(4 * kBlock);
    expectLevels(out->samples, {{0, 0.0f}});
    EXPECT_EQ(announcements(*out), std::vector<SampleTime>{0});
    EXPECT_FALSE(e.inRunList(sw));
}
} // namespace
} // namespace ks::test
