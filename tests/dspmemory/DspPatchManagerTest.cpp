// The DSP patch manager: controller routing, MIDI learn and program changes.

#include "patch/DspPatchManager.h"
#include "engine/MessageIds.h"
#include "engine/MessageStream.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{
using ks::automationCode;
using ks::AutomationKind;

struct Received
{
    int32_t parameter;
    int32_t voice;
    float value;
    bool operator==(const Received&) const = default;
};

struct Log
{
    std::vector<Received> values;
    std::vector<int32_t> updates; // handles that sent their value for a program change
};

class ProbeParameter : public dsp_patch_parameter_base
{
public:
    explicit ProbeParameter(Log& log) : log_(log) {}
    void SetFromNormalized(ks::SampleTime, int32_t voice, float x) override
    {
        log_.values.push_back({handle, voice, x});
    }
    int32_t GetFixedSize() const override { return 4; }
    void UpdateOutputs(bool patchChange, int32_t, ks::SampleTime) override
    {
        if (patchChange) log_.updates.push_back(handle);
    }

private:
    Log& log_;
};

struct Reporter : ks::PatchManagerReporter
{
    int32_t count = 128;
    std::vector<int32_t> programs;
    std::vector<std::pair<int32_t, int32_t>> learnt;
    struct Told
    {
        int32_t program;
        ks::ChangeStamp stamp, hostHandled;
        bool decided;
        bool operator==(const Told&) const = default;
    };
    std::vector<Told> told;
    int32_t ProgramCount() const override { return count; }
    void ProgramChangedFromDsp(int32_t, int32_t program, ks::ChangeStamp stamp, ks::ChangeStamp hostHandled,
                               bool decided) override
    {
        programs.push_back(program);
        told.push_back({program, stamp, hostHandled, decided});
    }
    void ControllerLearnt(int32_t handle, ks::AutomationCode code, ks::ChangeStamp) override
    {
        learnt.emplace_back(handle, code);
    }
};

/// A manager with its parameters' logs and the controllers the editor's side gives them.
struct ManagerRig
{
    ManagerRig() { manager.reporter = &reporter; }
    ProbeParameter* Add(int32_t handle, ks::AutomationCode code, bool polyphonic = false)
    {
        auto p = std::make_unique<ProbeParameter>(log);
        p->handle = handle;
        p->polyphonic = polyphonic;
        ProbeParameter* raw = p.get();
        raw->given = &given[size_t(handle) % std::size(given)];
        manager.AddParameter(std::move(p));
        raw->SetAutomationCode(code);
        return raw;
    }
    /// A message of the editor's side with an int32 and a stamp later than every one before.
    void Send(int32_t id, int32_t value)
    {
        ks::MemoryOutputStream body;
        body.WriteInt32(value);
        body.WriteUInt64(manager.Order().Take());
        ks::MemoryInputStream in(body.bytes().data(), int32_t(body.bytes().size()));
        manager.OnGuiMessage(id, &in);
    }
    /// A controller the editor twin gives, as a chunk or the controller dialog gives it: the code,
    /// then a stamp later than the twin's; the engine takes it before the next MIDI it routes.
    void Give(dsp_patch_parameter_base* p, int32_t code)
    {
        const ks::ChangeStamp stamp = manager.Order().Take();
        ks::GivenController& g = given[size_t(p->handle) % std::size(given)];
        g.code.store(code);
        g.stamp.store(stamp);
        if (code == ks::kAutomationLearn) manager.Order().LearnGiven(stamp);
        manager.Order().ControllerGiven(stamp);
    }

    ks::GivenController given[8];
    Log log;
    Reporter reporter;
    dsp_patch_manager manager{nullptr};
};

class DspPatchManagerTest : public ::testing::Test, protected ManagerRig
{
};

TEST_F(DspPatchManagerTest, ControllerValuesReachAssignedParametersInOrder)
{
    const auto cc7 = automationCode(AutomationKind::CC, 7);
    Add(1, cc7);
    Add(2, automationCode(AutomationKind::CC, 8));
    Add(3, cc7);
    Add(4, automationCode(AutomationKind::PolyPitch, 0), true);
    Add(5, automationCode(AutomationKind::PolyPitch, 60)); // not polyphonic: that exact note only

    manager.OnMidiController(0, cc7, 0.25f);
    EXPECT_EQ(log.values, (std::vector<Received>{{1, 0, 0.25f}, {3, 0, 0.25f}}));

    log.values.clear();
    manager.OnMidiController(0, automationCode(AutomationKind::PolyPitch, 61), 0.5f);
    manager.OnMidiController(0, automationCode(AutomationKind::PolyPitch, 60), 0.4f);
    EXPECT_EQ(log.values, (std::vector<Received>{{4, 61, 0.5f}, {4, 60, 0.4f}, {5, 0, 0.4f}}));

    log.values.clear();
    manager.OnMidiController(0, automationCode(AutomationKind::CC, 9), 1.0f);
    EXPECT_TRUE(log.values.empty());
}

TEST_F(DspPatchManagerTest, LearnFilesBeforeTheTeachingValueAndCanBeCancelled)
{
    ProbeParameter* p = Add(7, ks::kAutomationNone);
    p->SetAutomationCode(ks::kAutomationLearn);
    EXPECT_EQ(manager.LearnTarget(), p);
    const auto cc74 = automationCode(AutomationKind::CC, 74);
    manager.OnMidiController(0, cc74, 0.75f);
    EXPECT_EQ(manager.LearnTarget(), nullptr);
    EXPECT_EQ(p->automationCode, cc74);
    EXPECT_EQ(reporter.learnt, (std::vector<std::pair<int32_t, int32_t>>{{7, cc74}}));
    EXPECT_EQ(log.values, (std::vector<Received>{{7, 0, 0.75f}}));

    // Re-learning moves it: the old code no longer reaches it.
    p->SetAutomationCode(ks::kAutomationLearn);
    manager.OnMidiController(0, automationCode(AutomationKind::CC, 1), 0.1f);
    log.values.clear();
    manager.OnMidiController(0, cc74, 0.2f);
    EXPECT_TRUE(log.values.empty());

    // -1 on the learn target cancels learning.
    manager.AssignController(p, ks::kAutomationLearn);
    manager.AssignController(p, ks::kAutomationNone);
    manager.OnMidiController(0, cc74, 0.2f);
    EXPECT_TRUE(log.values.empty());
    EXPECT_EQ(reporter.learnt.size(), 2u);
}

namespace
{
/// What the editor's side does to the parameters "a" and "b" (in the manager's list in that order),
/// and when the engine looks at what it gave.
struct LearnStep
{
    enum Kind
    {
        give, ///< `which` given `code`
        look, ///< the engine takes what was given (a queue message, a block's start)
    };
    Kind kind;
    char which = 'a';
    int32_t code = ks::kAutomationNone;
};

struct LearnRow
{
    const char* name;
    std::vector<LearnStep> steps;
    /// The parameter that learns the next controller (0: none).
    char learner;
};
} // namespace

TEST(DspPatchManagerLearn, TheParameterSetToLearnLastLearnsHoweverTheEngineSawTheGivesArrive)
{
    constexpr int32_t learn = ks::kAutomationLearn, none = ks::kAutomationNone;
    const int32_t cc5 = automationCode(AutomationKind::CC, 5);
    using S = LearnStep;
    const LearnRow rows[] = {
        // Two banks, each giving every parameter its controller: the engine looks half way through
        // the second, after it gave "a" learn again and before it took "b"'s learn away.
        {"a bank's learns seen half way through the next bank",
         {{S::give, 'a', learn},
          {S::give, 'b', learn},
          {S::give, 'a', learn},
          {S::look},
          {S::give, 'b', none},
          {S::look}},
         'a'},
        {"a bank setting two parameters to learn, seen whole",
         {{S::give, 'b', learn}, {S::give, 'a', learn}},
         'a'},
        {"a learn set and taken away before the engine looked cancels the one before it",
         {{S::give, 'a', learn}, {S::look}, {S::give, 'b', learn}, {S::give, 'b', none}},
         0},
        {"a learn whose parameter was given a controller after it",
         {{S::give, 'a', learn}, {S::give, 'a', cc5}},
         0},
        {"one parameter set to learn", {{S::give, 'b', none}, {S::give, 'a', learn}, {S::look}}, 'a'},
    };
    for (const LearnRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        ManagerRig rig;
        std::map<char, ProbeParameter*> parameters{{'a', rig.Add(1, none)}, {'b', rig.Add(2, none)}};
        for (const LearnStep& step : row.steps)
        {
            switch (step.kind)
            {
            case S::give:
                rig.Give(parameters[step.which], step.code);
                break;
            case S::look:
                rig.manager.TakeGivenControllers();
                break;
            }
        }
        // The next controller (taking what is left first, as MIDI does) is learnt by one at most.
        const auto cc9 = automationCode(AutomationKind::CC, 9);
        rig.manager.OnMidiController(0, cc9, 0.5f);
        if (row.learner == 0)
            EXPECT_TRUE(rig.reporter.learnt.empty());
        else
            EXPECT_EQ(rig.reporter.learnt,
                      (std::vector<std::pair<int32_t, int32_t>>{{parameters[row.learner]->handle, cc9}}));
        // Once one has learnt, none waits: the controller after teaches nobody.
        rig.reporter.learnt.clear();
        rig.manager.OnMidiController(0, automationCode(AutomationKind::CC, 10), 0.5f);
        EXPECT_TRUE(rig.reporter.learnt.empty());
    }
}

TEST_F(DspPatchManagerTest, AProgramChangeThatCrossedALaterOneOnItsWayIsNotApplied)
{
    // The editor's side chose program 5 after the host's audio thread asked for 7: the host's change
    // arrives second and is not applied, but the editor's side hears it was taken.
    Add(1, ks::kAutomationNone);
    const ks::ChangeStamp hosts = manager.Order().Take();
    Send(ks::msgid::setp, 5);
    const ks::ChangeStamp editors = manager.Order().Latest();
    manager.SetProgramFromHost(7, hosts);
    EXPECT_EQ(manager.Program(), 5);
    manager.SetProgramFromHost(9, manager.Order().Take());
    EXPECT_EQ(manager.Program(), 9);
    // A "setp" older than what plays: the same.
    const ks::ChangeStamp old = editors;
    ks::MemoryOutputStream body;
    body.WriteInt32(3);
    body.WriteUInt64(old);
    ks::MemoryInputStream in(body.bytes().data(), int32_t(body.bytes().size()));
    manager.OnGuiMessage(ks::msgid::setp, &in);
    EXPECT_EQ(manager.Program(), 9);
    ASSERT_EQ(reporter.told.size(), 2u);
    EXPECT_EQ(reporter.told[0], (Reporter::Told{5, editors, hosts, false}));
    EXPECT_EQ(reporter.told[1],
              (Reporter::Told{9, manager.Order().Latest(), manager.Order().Latest(), true}));
}

TEST_F(DspPatchManagerTest, ProgramChanges)
{
    Add(1, ks::kAutomationNone);
    Add(2, ks::kAutomationNone, true);
    manager.SetProgram(5);

    // Program 0 by MIDI is applied like any other, and so is the current program again.
    ks::AutomationDecoder decoder;
    decoder.Decode(0, 0xC0, 0, 0, manager);
    EXPECT_EQ(manager.Program(), 0);
    decoder.Decode(0, 0xC0, 0, 0, manager);
    EXPECT_EQ(reporter.programs, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(log.updates, (std::vector<int32_t>{1, 1})); // polyphonic parameters are not resent

    // Not below the program count: ignored.
    reporter.count = 10;
    manager.SetProgramFromDsp(0, 10);
    EXPECT_EQ(manager.Program(), 0);

    // "setp" clamps to 0..127 and applies even the current program.
    Send(ks::msgid::setp, 300);
    EXPECT_EQ(manager.Program(), 127);
    Send(ks::msgid::setp, -4);
    EXPECT_EQ(manager.Program(), 0);
    EXPECT_EQ(log.updates.size(), 4u);
    Send(ks::msgid::mono, 4);
    EXPECT_EQ(manager.voiceAllocationMode, 4);
    Send(ks::msgid::ppc, 9); // not the manager's
    EXPECT_EQ(manager.Program(), 0);
}
} // namespace

TEST_F(DspPatchManagerTest, CodesGivenTakenAwayAndLearntOnTheAudioThreadAllocateNothing)
{
    if (!ks::test::AllocationScope::countingAvailable())
        GTEST_SKIP() << "sanitizer build: the sanitizer's allocator stays in place, nothing is counted";
    const auto cc1 = automationCode(AutomationKind::CC, 1);
    const auto cc74 = automationCode(AutomationKind::CC, 74);
    ProbeParameter* cutoff = Add(1, ks::kAutomationNone);
    ProbeParameter* level = Add(2, automationCode(AutomationKind::CC, 7));
    ProbeParameter* pitch = Add(3, ks::kAutomationNone, true);
    log.values.reserve(16);
    reporter.learnt.reserve(16);
    {
        ks::test::AllocationScope scope;
        // What a chunk or the controller dialog gives while the host plays, and MIDI learn: each
        // taken before the next MIDI, no message needed.
        Give(cutoff, cc74);
        Give(level, ks::kAutomationNone);
        Give(pitch, automationCode(AutomationKind::PolyPitch, 0));
        Give(level, ks::kAutomationLearn);
        manager.OnMidiController(0, cc1, 0.5f);
        Give(cutoff, ks::kAutomationNone);
        Give(cutoff, ks::kAutomationLearn);
        manager.OnMidiController(0, cc74, 0.25f);
        Give(pitch, ks::kAutomationNone);
        EXPECT_EQ(scope.allocations(), 0u) << "first size " << scope.firstSize();
    }
    EXPECT_EQ(reporter.learnt, (std::vector<std::pair<int32_t, int32_t>>{{2, cc1}, {1, cc74}}));
    log.values.clear();
    manager.OnMidiController(0, cc1, 0.1f);
    manager.OnMidiController(0, cc74, 0.2f);
    manager.OnMidiController(0, automationCode(AutomationKind::CC, 7), 0.3f);
    manager.OnMidiController(0, automationCode(AutomationKind::PolyPitch, 60), 0.4f);
    EXPECT_EQ(log.values, (std::vector<Received>{{2, 0, 0.1f}, {1, 0, 0.2f}}));
}
