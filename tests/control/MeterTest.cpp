// "LED Indicator", "Peak Meter" and "Volt Meter": what they publish through "patchValue" and when,
// and when they stop polling.

#include "ControlTestKit.h"
#include "PanelControlKit.h"
#include "modules/control/ug_led.h"
#include "modules/control/ug_volt_meter.h"

#include <cmath>
#include <numbers>
#include <type_traits>

namespace ks::test
{
namespace
{
constexpr SampleTime kPoll = 7350; // 44100 / 6

struct MeterRun
{
    std::unique_ptr<TestEngine> e = std::make_unique<TestEngine>(128, 44100.0f);
    ug_led* meter = nullptr;
    ValueProbe* published = nullptr;
};

template <class T> MeterRun meter(const Script& input, int16_t response = 0)
{
    MeterRun r;
    r.meter = r.e->add<T>();
    scripted(*r.e, r.meter, ug_led::PN_SIGNAL_IN, input);
    if (std::is_same_v<T, ug_led>)
        r.e->feed(r.meter, ug_led::PN_THRESHOLD, 0.3333f); // the default, 3.333 V
    else
        TestEngine::setPin(r.meter, ug_led::PN_THRESHOLD, response); // "Response"
    r.published = probeValues(*r.e, r.meter, ug_led::PN_PATCH_VALUE, DT_FLOAT);
    EXPECT_TRUE(r.e->start());
    return r;
}

TEST(LedIndicator, LightsWhenTheSignalPassesTheThreshold)
{
    struct Case
    {
        const char* name;
        Script input;
        std::vector<float> published;
    } cases[] = {
        // Lit at sample 0: the first poll's dark value of the same moment is replaced.
        {"0.34 lights it within a poll", streamingForm({{0, 0.34f}}), {1000.0f}},
        {"0.3333 stays dark", streamingForm({{0, 0.3333f}}), {0.0f}},
        {"one sample over lights it for exactly one poll",
         streamingForm({{0, 0.0f}, {kPoll + 100, 0.5f}, {kPoll + 101, 0.0f}}),
         {0.0f, 1000.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MeterRun r = meter<ug_led>(c.input);
        r.e->run(int(6 * kPoll));
        EXPECT_EQ(r.published->numbers(), c.published);
    }
    MeterRun lit = meter<ug_led>(streamingForm({{0, 0.0f}, {100, 0.34f}}));
    lit.e->run(int(kPoll));
    ASSERT_EQ(lit.published->received.size(), 2u);
    EXPECT_EQ(lit.published->received[1].time, 100) << "published at the first sample over";
}

TEST(LedIndicator, SleepsTwoPollsAfterItsInputStopsStreaming)
{
    MeterRun r = meter<ug_led>({{0, 0.0f, true}, {3 * kPoll + 50, 0.0f, false}});
    r.e->run(int(3 * kPoll + 100));
    EXPECT_TRUE(r.meter->PollArmed());
    r.e->run(int(kPoll));
    EXPECT_TRUE(r.meter->PollArmed()) << "one poll after the input went static";
    r.e->run(int(kPoll));
    EXPECT_FALSE(r.meter->PollArmed()) << "the second poll stops";
    EXPECT_TRUE(r.meter->IsProcessFunction(&ug_base::ProcessIdle));
}

TEST(PeakMeter, PublishesItsLevel)
{
    struct Case
    {
        const char* name;
        Script input;
        int16_t response;
        std::vector<float> published;
    } cases[] = {
        {"silence in decibels falls to the floor",
         {{0, 0.0f}},
         0,
         {-210.0f, -410.0f, -610.0f, -810.0f, -1000.0f}},
        // The first poll, at sample 0, comes before any sample was seen.
        {"a constant 0.5 reads 90 dB", {{0, 0.5f}}, 0, {-210.0f, 900.0f}},
        {"a negative-only signal stays at the floor",
         streamingForm({{0, -0.8f}, {100, -0.2f}}),
         0,
         {-210.0f, -410.0f, -610.0f, -810.0f, -1000.0f}},
        {"linear: 0.8, then a drop falls 20 a poll",
         {{0, 0.8f}, {kPoll + 10, 0.0f}},
         1,
         {0.0f, 800.0f, 600.0f, 400.0f, 200.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MeterRun r = meter<ug_peak_meter>(c.input, c.response);
        r.e->run(int(12 * kPoll));
        EXPECT_EQ(r.published->numbers(), c.published);
        if (c.input.back().streaming) continue;
        EXPECT_FALSE(r.meter->PollArmed()) << "polling stops once the level settled";
    }
}

TEST(PeakMeter, DecibelLaw)
{
    EXPECT_FLOAT_EQ(ug_led::PeakLevel(0.5f, ug_led::kDecibel), 90.0f);
    EXPECT_NEAR(ug_led::PeakLevel(1.0f, ug_led::kDecibel), 96.77f, 0.01f);
    EXPECT_EQ(ug_led::PeakLevel(0.0f, ug_led::kDecibel), -100.0f);
    EXPECT_EQ(ug_led::PeakLevel(0.5f, 7), 90.0f) << "a response outside the list reads as decibels";
}

struct VoltRun
{
    std::unique_ptr<TestEngine> e = std::make_unique<TestEngine>(128, 44100.0f);
    ug_volt_meter* meter = nullptr;
    ValueProbe* published = nullptr;
};

VoltRun voltMeter(SignalSource::Function input, int16_t mode, int16_t rate, bool streaming = true)
{
    VoltRun r;
    r.meter = r.e->add<ug_volt_meter>();
    if (streaming)
        r.e->feed(r.meter, ug_volt_meter::PN_SIGNAL_IN, std::move(input));
    else
        r.e->feed(r.meter, ug_volt_meter::PN_SIGNAL_IN, input(0));
    TestEngine::setPin(r.meter, ug_volt_meter::PN_MODE, mode);
    TestEngine::setPin(r.meter, ug_volt_meter::PN_UPDATE_RATE, rate);
    r.published = probeValues(*r.e, r.meter, ug_volt_meter::PN_PATCH_VALUE, DT_FLOAT);
    EXPECT_TRUE(r.e->start());
    return r;
}

TEST(VoltMeter, DcSettlesAndStopsOnceStatic)
{
    VoltRun r = voltMeter([](SampleTime) { return 0.5f; }, 0, 0, false);
    r.e->run(44100 * 2);
    ASSERT_FALSE(r.published->received.empty());
    EXPECT_NEAR(r.published->received.back().number, 5.0f, 1e-3f);
    EXPECT_FALSE(r.meter->TimerRunning()) << "readings stop once the value no longer changes";
    const size_t count = r.published->received.size();
    r.e->run(44100);
    EXPECT_EQ(r.published->received.size(), count);
}

TEST(VoltMeter, AcRmsOfAFullScaleSine)
{
    VoltRun r = voltMeter([](SampleTime t)
                          { return float(std::sin(2 * std::numbers::pi * 440.0 * double(t) / 44100.0)); },
                          1, 2);
    r.e->run(44100 * 2);
    ASSERT_FALSE(r.published->received.empty());
    EXPECT_NEAR(r.published->received.back().number, 5.0f, 0.1f);
}

TEST(VoltMeter, ReadingPeriods)
{
    struct Case
    {
        const char* name;
        int16_t rate;
        SampleTime period;
    } cases[] = {
        {"Fast", 5, 8820},
        {"Regular", 2, 22050},
        {"0 reads as Regular", 0, 22050},
        {"outside the list reads as Regular", -3, 22050},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ug_volt_meter::Period(c.rate, 44100.0f), c.period);
        VoltRun r = voltMeter([](SampleTime t) { return float(t % 100) * 0.001f; }, 0, c.rate);
        r.e->run(44100 * 2);
        const auto& got = r.published->received;
        ASSERT_GT(got.size(), 2u);
        for (size_t i = 1; i < got.size(); ++i)
            EXPECT_GE(got[i].time - got[i - 1].time, c.period);
    }
    EXPECT_EQ(ug_volt_meter::Period(5, 0.5f), 1) << "a period is at least one sample";
}
} // namespace
} // namespace ks::test
