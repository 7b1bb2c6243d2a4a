// Pan, cross-fade, switches, the small signal modules and the placeholders of retired modules in the
// catalogue and in a builder-made design: their registrations and pins, a design naming every one
// of them loads, builds and runs, and each placeholder warns with its own name at the engine start.

#include "ControlDesignKit.h"
#include "ControlTestKit.h"
#include "modules/control/ug_cross_fade.h"
#include "modules/control/ug_monostable.h"
#include "modules/control/ug_obsolete.h"
#include "modules/control/ug_pan.h"
#include "modules/control/ug_peak_det.h"
#include "modules/control/ug_rectifier.h"
#include "modules/control/ug_sample_hold.h"
#include "modules/control/ug_switch.h"
#include "modules/control/ug_switch2.h"
#include "modules/control/ug_system_command.h"
#include "patch/MidiControllers.h"
#include "platform/sys/CommandLauncher.h"
#include "support/EngineHostFake.h"
#include "support/PinCheck.h"

#include <algorithm>
#include <typeinfo>

namespace ks::test
{
namespace
{
// Walks one table of expected registrations through expectRegisteredModule, so a changed flag,
// string id, pin order or default in the catalogue shows up against the row of the module
// concerned. Nothing is built or run here; the second test does that.
TEST(SignalModules, RegisteredWithTheirPins)
{
    // Pan and X-Mix both end with this same pin, so one definition serves both rows; the choice
    // pin below is likewise the first pin of both retired switches.
    const ExpectedPin fadeLaw{u"Fade Law", 0, 0, u"1", 0x40000};
    const ExpectedPin choice{u"Choice", 0, 0, u"0", 0x1};
    // Kept apart from the table because a braced row cannot splice a list into its pins; these
    // four are appended to the Switch_obs row once the table exists.
    const std::vector<ExpectedPin> obsoleteOutputs = {{u"Output 1", 1, 5, u"", 0},
                                                      {u"Output 2", 1, 5, u"", 0},
                                                      {u"Output 3", 1, 5, u"", 0},
                                                      {u"Output 4", 1, 5, u"", 0}};
    // One row per module. The pins are listed in plug order, since position is what the pin lookup
    // further down relies on. The retired modules differ from the live ones in the extra 0x8 flag,
    // a name id of 0 and a group of their own.
    struct Case
    {
        const char16_t* id;
        int32_t flags, nameId, groupId;
        std::vector<ExpectedPin> pins;
    } cases[] = {
        {u"Pan",
         0x1100,
         437,
         303,
         {{u"Input", 0, 5, u"0", 0x200},
          {u"Pan", 0, 5, u"0", 0x1},
          {u"Left Out", 1, 5, u"5", 0},
          {u"Right Out", 1, 5, u"5", 0},
          {u"Volume", 0, 5, u"8", 0x1},
          fadeLaw}},
        {u"X-Mix",
         0x1100,
         442,
         303,
         {{u"Input A", 0, 5, u"0", 0x200},
          {u"Input B", 0, 5, u"0", 0x200},
          {u"Mix", 0, 5, u"0", 0x1},
          {u"Signal Out", 1, 5, u"5", 0},
          fadeLaw}},
        {u"Switch (1->Many)",
         0x1100,
         438,
         239,
         {{u"Choice", 0, 0, u"0", 0}, {u"Input", 0, 5, u"0", 0x200}, {u"Spare Output", 1, 5, u"", 0x4C}}},
        {u"Switch (Many->1)",
         0x1100,
         439,
         239,
         {{u"Choice", 0, 0, u"0", 0}, {u"Output", 1, 5, u"", 0}, {u"Spare Input", 0, 5, u"", 0x24C}}},
        {u"Monostable",
         0x1100,
         489,
         325,
         {{u"Signal in", 0, 5, u"0", 0x1},
          {u"Pulse Length", 0, 5, u"0.1", 0x1},
          {u"Signal Out", 1, 5, u"", 0}}},
        {u"Peak Follower",
         0x1100,
         441,
         303,
         {{u"Signal in", 0, 5, u"0", 0x1},
          {u"Attack", 0, 5, u"8", 0x1},
          {u"Decay", 0, 5, u"7", 0x1},
          {u"Signal Out", 1, 5, u"0", 0}}},
        {u"Rectifier", 0x1100, 451, 303, {{u"Signal in", 0, 5, u"0", 0x1}, {u"Signal Out", 1, 5, u"", 0}}},
        {u"Sample and Hold",
         0x1100,
         465,
         303,
         {{u"Audio", 0, 5, u"8", 0x200}, {u"Hold", 0, 5, u"8", 0x1}, {u"Output", 1, 5, u"0", 0}}},
        {u"OS Command", 0x1100, 510, 324, {{u"Trigger in", 0, 5, u"0", 0x1}, {u"Command", 0, 1, u"", 0}}},
        {u"Switch_obs", 0x1108, 0, 32829, {choice, {u"Input", 0, 5, u"", 0x200}}},
        {u"Switch2_obs",
         0x1108,
         0,
         32829,
         {choice,
          {u"Input 1", 0, 5, u"", 0x200},
          {u"Input 2", 0, 5, u"", 0x200},
          {u"Input 3", 0, 5, u"", 0x200},
          {u"Input 4", 0, 5, u"", 0x200},
          {u"Output", 1, 5, u"", 0}}},
        {u"Button",
         0x1108,
         0,
         32829,
         {{u"Channel", 0, 0, u"-1", 0x3},
          {u"MIDI In", 0, 2, u"0", 0},
          {u"MIDI Out", 1, 2, u"", 0},
          {u"MIDI Controller ID", 0, 0, u"11", 0x1},
          {u"Ignore Program Change", 0, 4, u"0", 0},
          {u"MIDI NRPN", 0, 0, u"0", 0},
          {u"Signal Out", 1, 5, u"", 0},
          {u"Inverse Out", 1, 5, u"", 0},
          // Audio inputs that are not linear carry flag 1.
          {u"Lo Value", 0, 5, u"0", 0x1},
          {u"Hi Value", 0, 5, u"10", 0x1},
          {u"Toggle", 0, 4, u"0", 0}}},
    };
    // Index 9 is Switch_obs, counting Pan as 0. Inserting or removing a row above it moves the
    // four outputs onto another module, so this index must be changed with the table. The row then
    // holds six pins: Choice, Input and Output 1 to 4.
    cases[9].pins.insert(cases[9].pins.end(), obsoleteOutputs.begin(), obsoleteOutputs.end());
    for (const Case& c : cases)
    {
        // Names the module in any failure reported from inside the shared helper, which otherwise
        // would not show which row was being checked.
        SCOPED_TRACE(CString(c.id).ToUtf8());
        expectRegisteredModule(c.id, c.flags, c.nameId, c.groupId, c.pins);
    }
    // Pin 3 of Button is "MIDI Controller ID", counting Channel as 0. Its metadata is compared
    // with the text the controller list generates, so the two cannot drift apart.
    const InterfaceObject* controllers = ModuleRegistry::Instance().FindById(u"Button")->FindDspPin(3);
    ASSERT_NE(controllers, nullptr);
    EXPECT_EQ(controllers->GetMetadata(), MidiControllerListText());
}

// Places all the modules in one design, checks the class built for each, then the start warnings,
// and only then runs audio and compares single samples. The warnings are read before the run, so
// they have to come from loading and starting alone.
TEST(SignalModulesDesign, EveryModuleLoadsBuildsAndRunsAndEachPlaceholderWarns)
{
    // Commands are recorded, never started.
    CommandLauncher launcher("/nowhere", [](const std::vector<std::string>&, const std::string&, std::string&)
                             { return pid_t(0); });
    // Must be in place before the engine runs, because the OS Command module fires during the run.
    // Being declared after the launcher, it is destroyed before it, so the installed launcher
    // outlives its installation.
    ScopedCommandLauncher installed(launcher);

    DesignBuilder b;
    MainContainer main(b);
    // The scripts are pairs of sample time and value. Both sources change at sample 64, so a spot
    // before it and one after it see the two states of every module.
    N* level = main.add(b, ScriptedSource::kModuleId, u"Level", {{u"Script", u"0:-0.3 64:0.4"}}).plug(u"Out");
    N* pulse = main.add(b, ScriptedSource::kModuleId, u"Pulse", {{u"Script", u"0:0 64:0.5"}}).plug(u"Out");
    struct Placed
    {
        // What to place and what to expect of it: the title is the key for finding the built
        // module later, and the type is the exact class expected. A null output means no recorder
        // is attached.
        const char* id;
        const char16_t* title;
        const std::type_info& type;
        std::vector<std::pair<const char16_t*, N*>> inputs;
        const char16_t* output;
        std::map<std::u16string, CString> values = {};
    };
    // Pan's volume is raised from its default of 8 to 10 so that its spot value shows the pan law
    // alone. Switch_obs appears twice, once wired and once not, to show that each placed copy
    // gives its own warning under its own title.
    const std::vector<Placed> placed = {
        {"Pan", u"Pan", typeid(ug_pan), {{u"Input", level}}, u"Left Out", {{u"Volume", u"10"}}},
        {"X-Mix", u"X-Mix", typeid(ug_cross_fade), {{u"Input A", level}, {u"Mix", pulse}}, u"Signal Out"},
        {"Monostable", u"Monostable", typeid(ug_monostable), {{u"Signal in", pulse}}, u"Signal Out"},
        {"Peak Follower", u"Peak Follower", typeid(ug_peak_det), {{u"Signal in", level}}, u"Signal Out"},
        {"Rectifier", u"Rectifier", typeid(ug_rectifier), {{u"Signal in", level}}, u"Signal Out"},
        {"Sample and Hold",
         u"Sample and Hold",
         typeid(ug_sample_hold),
         {{u"Audio", level}, {u"Hold", pulse}},
         u"Output"},
        {"OS Command",
         u"OS Command",
         typeid(ug_system_command),
         {{u"Trigger in", pulse}},
         nullptr,
         {{u"Command", u"true"}}},
        {"Switch_obs", u"Old switch A", typeid(ug_obs_USwitch_v1), {{u"Input", level}}, nullptr},
        {"Switch_obs", u"Old switch B", typeid(ug_obs_USwitch_v1), {}, nullptr},
        {"Switch2_obs", u"Old switch 2", typeid(ug_obs_USwitch2_v1), {}, nullptr},
        {"Button", u"Old button", typeid(ug_obs_UPushButton), {}, nullptr},
    };
    for (const Placed& p : placed)
    {
        CatalogueModule m = main.add(b, p.id, p.title, p.values);
        for (const auto& [pin, from] : p.inputs)
            main.wire(b, from, m.plug(pin));
        // The recorder's title is the module's title plus " out"; the spot table below finds it by
        // that text.
        if (p.output) main.record(b, m.plug(p.output), CString(p.title) + u" out");
    }
    // With choice 1 the signal must leave by the second output, so the first is recorded too and
    // expected to stay at 0.
    CatalogueModule one = main.add(b, "Switch (1->Many)", u"Switch (1->Many)", {{u"Choice", u"1"}});
    main.wire(b, level, one.plug(u"Input"));
    main.record(b, one.plug(u"Spare Output"), u"Switch (1->Many) out 0");
    main.record(b, one.addCopy(b, u"Spare Output"), u"Switch (1->Many) out");
    // A third pin left unwired: the module has three output pins but is expected to count two, as
    // the trailing spare is not an output to switch to.
    one.addCopy(b, u"Spare Output");
    // The pulse feeds input 0 and the level input 1. At sample 100 they are 0.5 and 0.4, so the
    // expected 0.4 proves that choice 1 picked the second input.
    CatalogueModule many = main.add(b, "Switch (Many->1)", u"Switch (Many->1)", {{u"Choice", u"1"}});
    main.wire(b, pulse, many.plug(u"Spare Input"));
    main.wire(b, level, many.addCopy(b, u"Spare Input"));
    many.addCopy(b, u"Spare Input");
    main.record(b, many.plug(u"Output"), u"Switch (Many->1) out");

    IoPair out = ioPair(b, main.containerSpare, main.ioSpare, u"Out", 5, 1);
    main.wire(b, level, out.inner);
    ExampleEngine engine(main.write(b, {out.outer}, {out.inner}), 44100.0f, 32);
    ASSERT_TRUE(engine.ok()) << engine.error();
    for (const Placed& p : placed)
    {
        SCOPED_TRACE(CString(p.title).ToUtf8());
        ug_base* dsp = dspOf<ug_base>(engine, p.title);
        // Has to stop the test on null, since typeid of a dereferenced null pointer throws. On a
        // valid object it gives the dynamic class, so a base or sibling class would fail.
        ASSERT_NE(dsp, nullptr);
        EXPECT_EQ(typeid(*dsp), p.type);
    }
    EXPECT_EQ(dspOf<ug_switch>(engine, u"Switch (1->Many)")->OutputCount(), 2);
    EXPECT_EQ(dspOf<ug_switch2>(engine, u"Switch (Many->1)")->InputCount(), 2);

    std::vector<CString> warnings;
    for (const EngineHostFake::PostedMessage& m : engine.host().messages)
        warnings.push_back(m.text);
    // Sorting makes the comparison independent of the order in which the modules were started. The
    // expected list is in sorted order as well, with "2" before "A". Comparing whole lists also
    // fails on a surplus message from any other module.
    std::sort(warnings.begin(), warnings.end());
    const CString warning = u" :  This patch contains an obsolete module, it will be disabled";
    EXPECT_EQ(warnings, (std::vector<CString>{u"Old button" + warning, u"Old switch 2" + warning,
                                              u"Old switch A" + warning, u"Old switch B" + warning}));

    // Records samples 0 to 255, so the Peak Follower's spot at 255 is the last one available; a
    // later spot needs a longer run.
    engine.run(256);
    // Level: -3 V, then 4 V from sample 64; Pulse: 0 V, then 5 V from sample 64.
    struct Spot
    {
        const char16_t* recorder;
        size_t time;
        float value;
    } spots[] = {
        {u"Pan out", 10, -0.3f * 0.70710678f},   // 10 V, equal power, centre
        {u"X-Mix out", 10, -0.3f * 0.70710678f}, // mix 0 V, equal power; input B is 0 V
        {u"Monostable out", 63, 0.0f},
        {u"Monostable out", 64, 0.5f},
        // Attack 8 V: 64 samples towards 3 V, then 192 towards 4 V.
        {u"Peak Follower out", 255, 0.1968f},
        {u"Rectifier out", 10, 0.3f},
        {u"Rectifier out", 100, 0.4f},
        {u"Sample and Hold out", 10, 0.0f},
        {u"Sample and Hold out", 100, 0.4f},
        {u"Switch (1->Many) out", 10, -0.3f},
        {u"Switch (1->Many) out 0", 10, 0.0f},
        {u"Switch (Many->1) out", 100, 0.4f},
    };
    // Values are on the scale where 1.0 is 10 V, so the tolerance of 0.002 is 0.02 V. For example
    // Pan at sample 10 should read -0.3 times 0.7071, about -0.212.
    for (const Spot& s : spots)
    {
        SCOPED_TRACE(CString(s.recorder).ToUtf8() + " at " + std::to_string(s.time));
        Recorder* r = dspOf<Recorder>(engine, s.recorder);
        ASSERT_NE(r, nullptr);
        ASSERT_GT(r->samples.size(), s.time);
        EXPECT_NEAR(r->samples[s.time], s.value, 2e-3f);
    }
    // The count is read only after the launcher has finished its pending work; read earlier, it
    // could miss the command triggered at sample 64.
    launcher.WaitUntilIdle();
    EXPECT_EQ(launcher.Started(), 1u) << "the pulse's one rising edge";
}
} // namespace
} // namespace ks::test
