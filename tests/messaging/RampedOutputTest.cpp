// A module with one ramped output, run by a real engine; the samples it writes and the states its
// plug sends are recorded by absolute sample time.

#include "engine/RampedOutput.h"
#include "engine/EngineTestKit.h"

#include <gtest/gtest.h>

#include <map>

namespace ks::test
{
namespace
{
// UGF_NEVER_SLEEPS keeps Process running in every sub-block, so canSleep is recorded rather than
// acted on, and samples after a ramp's end are written down as well. A test calls SetValue on
// `out` directly between blocks, then reads `written` by absolute time.
class RampModule : public ug_base
{
public:
    RampModule(int32_t mode, int32_t ramp) : mode_(mode), ramp_(ramp) { flags |= UGF_NEVER_SLEEPS; }
    ug_base* Create() override { return new RampModule(mode_, ramp_); }
    void ListInterface(InterfaceObjectArray& list) override
    {
        list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Out", DR_OUT, DT_FSAMPLE, u"0",
                                           CString(), 0, CString(), &buffer_));
    }
    int Open() override
    {
        ug_base::Open();
        out.Init(mode_, ramp_);
        out.AttachToPlug(plugs[0]);
        SetProcessFunction(&RampModule::Process);
        return 0;
    }
    void Process(int offset, int count)
    {
        // Starts as true, so a false found in lastCanSleep can have come from nowhere but
        // out.Process.
        bool canSleep = true;
        out.Process(offset, count, canSleep);
        // `offset` counts from the start of the sub-block, so its start time is added to get a key
        // that holds across blocks: in the sub-block at 192, offset 0 and i 9 give 201.
        const SampleTime start = master->SubBlockStart();
        for (int i = 0; i < count; ++i)
            written[start + offset + i] = plugs[0]->GetSamplePtr()[offset + i];
        lastCanSleep = canSleep;
    }

    smart_output out;
    std::map<SampleTime, float> written;
    bool lastCanSleep = true;

private:
    int32_t mode_, ramp_;
    float* buffer_ = nullptr;
};

struct RampRig
{
    // The block length of 64 sets the times used in the tests: run(3) covers samples 0 to 191, so
    // a SetValue at 192 falls on the next block's first sample.
    TestEngine engine{64};
    RampModule* ramp;
    ProbeModule* probe;

    /// `heard`: the probe reads the output.
    RampRig(int32_t mode, int32_t ramp, bool heard = true)
    {
        this->ramp = engine.add<RampModule>(mode, ramp);
        probe = engine.probe({{u"In", DR_IN, DT_FSAMPLE}});
        if (heard) engine.connect(this->ramp, 0, probe, 0);
        EXPECT_TRUE(engine.start());
    }
    void run(int blocks)
    {
        for (int i = 0; i < blocks; ++i)
            engine.master->Process(64);
    }
    // Times at which the probe was told that its input went static, in order of arrival: front()
    // is the first settling, back() the latest.
    std::vector<SampleTime> staticTimes() const
    {
        std::vector<SampleTime> t;
        for (const auto& c : probe->stateChanges)
            if (c.state == ST_STATIC) t.push_back(c.time);
        return t;
    }
};
} // namespace

TEST(RampedOutput, StartsAtExactlyZeroAndSettles)
{
    RampRig rig(smart_output::kLinear, 10);
    // A ramp length of 10 is set, yet nothing glides at the start: the output is static from
    // sample 0.
    rig.run(2);
    EXPECT_EQ(rig.ramp->written.at(0), 0.0f);
    EXPECT_TRUE(rig.ramp->out.IsSettled());
    const auto statics = rig.staticTimes();
    ASSERT_FALSE(statics.empty());
    EXPECT_EQ(statics.front(), 0);
}

TEST(RampedOutput, RampsReachTargetAtTheStatedSample)
{
    struct Case
    {
        const char* name;
        int32_t mode;
        int32_t ramp;
        SampleTime lastSample; // first sample of the ramp is 192
    };
    // The first sample of a ramp has already moved one step, so 100 samples from 192 end at 192 +
    // 100 - 1 = 291. A jump ignores the length, and a length of 0 still takes one sample; both
    // arrive at 192 itself.
    const Case cases[] = {
        {"linear over 100", smart_output::kLinear, 100, 291},
        {"smooth over 100", smart_output::kSmooth, 100, 291},
        {"jump", smart_output::kJump, 100, 192},
        {"ramp below one sample", smart_output::kLinear, 0, 192},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RampRig rig(c.mode, c.ramp);
        rig.run(3); // settled at 0 in the first sub-block, countdown over after the second
        EXPECT_TRUE(rig.ramp->lastCanSleep);
        rig.ramp->out.SetValue(192, 2.0f, c.ramp);
        rig.run(4);
        const auto& w = rig.ramp->written;
        EXPECT_EQ(w.at(c.lastSample), 2.0f);
        // A jump has no earlier sample inside its ramp to compare: 191 still holds the old value.
        if (c.lastSample > 192)
        {
            EXPECT_LT(w.at(c.lastSample - 1), 2.0f);
        }
        for (SampleTime t = c.lastSample; t < 6 * 64; ++t)
            ASSERT_EQ(w.at(t), 2.0f) << "after the end, at " << t;
        // The static state carries the time of the first sample at the final value, not that of
        // the next block.
        const auto statics = rig.staticTimes();
        ASSERT_FALSE(statics.empty());
        EXPECT_EQ(statics.back(), c.lastSample);
        // ST_RUN is expected just for ramps longer than one sample; a jump goes from static to
        // static.
        const bool sawRun = std::any_of(rig.probe->stateChanges.begin(), rig.probe->stateChanges.end(),
                                        [](const auto& s) { return s.state == ST_RUN && s.time == 192; });
        EXPECT_EQ(sawRun, c.lastSample > 192);
    }
}

TEST(RampedOutput, LinearStepsAreEvenAndSmoothStartsAndEndsFlat)
{
    RampRig lin(smart_output::kLinear, 100), smooth(smart_output::kSmooth, 100);
    for (RampRig* r : {&lin, &smooth})
    {
        r->run(2);
        // Two blocks have run, so 128 is the next sample. Step k of the ramp is sample 127 + k,
        // from 128 at k = 1 to 227 at k = 100.
        r->ramp->out.SetValue(128, 1.0f, 100);
        r->run(3);
    }
    const auto& l = lin.ramp->written;
    for (int k = 1; k <= 100; ++k)
        EXPECT_NEAR(l.at(127 + k), k / 100.0f, 1e-5) << k;

    const auto& s = smooth.ramp->written;
    for (int k = 1; k <= 100; ++k)
    {
        // The smooth curve is 3x² - 2x³, whose slope is zero at both ends and steepest in the
        // middle.
        const double x = k / 100.0;
        EXPECT_NEAR(s.at(127 + k), 3 * x * x - 2 * x * x * x, 1e-4) << k;
    }
    // The first and last steps are about 0.0003 and the middle one about 0.015. A twentieth of
    // that is 0.00075, a bound that even steps of 0.01 would miss.
    const float firstStep = s.at(128) - s.at(127);
    const float middleStep = s.at(178) - s.at(177);
    const float lastStep = s.at(227) - s.at(226);
    EXPECT_LT(firstStep, middleStep / 20);
    EXPECT_LT(lastStep, middleStep / 20);
}

TEST(RampedOutput, SameTargetWhileSettledDoesNothing)
{
    RampRig rig(smart_output::kLinear, 50);
    rig.run(3);
    // Counted before SetValue: a repeated target must neither start a ramp nor send another state
    // to the probe.
    const size_t states = rig.probe->stateChanges.size();
    rig.ramp->out.SetValue(192, 0.0f, 50);
    EXPECT_TRUE(rig.ramp->out.IsSettled());
    rig.run(2);
    EXPECT_EQ(rig.probe->stateChanges.size(), states);
    EXPECT_TRUE(rig.ramp->lastCanSleep);
}

TEST(RampedOutput, CountdownKeepsModuleAwakeForOneSubBlockAfterTheEnd)
{
    RampRig rig(smart_output::kLinear, 10);
    rig.run(3);
    EXPECT_TRUE(rig.ramp->lastCanSleep);
    rig.ramp->out.SetValue(192, 1.0f, 10); // ends at 201
    // The ramp ends inside this sub-block, 192 to 255, but the module has to stay awake through
    // 256 to 319 too, and may sleep from 320.
    rig.run(1);
    EXPECT_FALSE(rig.ramp->lastCanSleep);
    rig.run(1); // countdown: one sub-block of the final value
    EXPECT_FALSE(rig.ramp->lastCanSleep);
    rig.run(1);
    EXPECT_TRUE(rig.ramp->lastCanSleep);
}

TEST(RampedOutput, AnOutputNoInputReadsMovesOnAsOneThatIsRead)
{
    // Its samples are left unwritten; its value, when it settles and when its module may sleep are
    // those of an output that is read, block by block, also for a new value in the middle of a ramp.
    for (const int32_t mode : {smart_output::kLinear, smart_output::kSmooth, smart_output::kJump})
    {
        SCOPED_TRACE(mode);
        RampRig heard(mode, 100), unheard(mode, 100, false);
        // Block 2 starts at 128 and its ramp would run to 227. The new value at 200 lies 8 samples
        // inside block 3, so it cuts that ramp short and ends at 299, in block 4. The rest of the
        // ten blocks let both outputs settle.
        for (int block = 0; block < 10; ++block)
        {
            for (RampRig* r : {&heard, &unheard})
            {
                if (block == 2) r->ramp->out.SetValue(128, 2.0f, 100);
                if (block == 3) r->ramp->out.SetValue(200, -1.0f, 100);
                r->run(1);
            }
            ASSERT_EQ(unheard.ramp->out.GetValue(), heard.ramp->out.GetValue()) << "block " << block;
            ASSERT_EQ(unheard.ramp->out.IsSettled(), heard.ramp->out.IsSettled()) << "block " << block;
            ASSERT_EQ(unheard.ramp->lastCanSleep, heard.ramp->lastCanSleep) << "block " << block;
        }
        // Equal outputs could both be wrong, so the end value is checked on its own.
        EXPECT_EQ(heard.ramp->out.GetValue(), -1.0f);
    }
}
} // namespace ks::test
