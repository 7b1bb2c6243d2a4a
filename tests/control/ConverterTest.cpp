// "VoltsToFloat" and "Voltage To List": readings by response law and update rate, and the list entry
// a voltage selects, with its hysteresis.

#include "ControlTestKit.h"
#include "PanelControlKit.h"
#include "modules/control/ug_voltage_to_enum.h"
#include "modules/control/ug_volts_to_float.h"

#include <cmath>

namespace ks::test
{
namespace
{
// The engine lives on the heap, so the raw pointers beside it stay valid when the struct is
// returned or moved. They must not be used once e is gone.
struct ToFloatRun
{
    std::unique_ptr<TestEngine> e;
    ug_volts_to_float* m = nullptr;
    ValueProbe* out = nullptr;
};

// Scripts the input, sets both control pins and attaches the probe before starting the engine; the
// caller then runs it for as long as it needs. EXPECT is used for the start because ASSERT works
// only in functions returning void.
ToFloatRun toFloat(Script input, int16_t response, int16_t rate = 10, float sampleRate = 44100.0f)
{
    ToFloatRun r;
    r.e = std::make_unique<TestEngine>(128, sampleRate);
    r.m = r.e->add<ug_volts_to_float>();
    scripted(*r.e, r.m, ug_volts_to_float::PN_VOLTS_IN, std::move(input));
    TestEngine::setPin(r.m, ug_volts_to_float::PN_RESPONSE, response);
    TestEngine::setPin(r.m, ug_volts_to_float::PN_UPDATE_RATE, rate);
    r.out = probeValues(*r.e, r.m, ug_volts_to_float::PN_FLOAT_OUT, DT_FLOAT);
    EXPECT_TRUE(r.e->start());
    return r;
}

TEST(VoltsToFloat, ReadingsByResponse)
{
    struct Case
    {
        const char* name;
        Script input;
        int16_t response;
        float reading;           // the settled reading
        float tolerance = 2e-3f; // the followers settle within float rounding
    } cases[] = {
        {"dB Peak of 10 V", streamingForm({{0, 1.0f}}), 2, 10.0f},
        {"dB Peak of silence", streamingForm({{0, 0.0f}}), 2, -150.0f},
        {"dB HeadRoom of 10 V", streamingForm({{0, 1.0f}}), 3, -10.0f},
        {"dB HeadRoom of silence", streamingForm({{0, 0.0f}}), 3, 150.0f},
        {"dB VU of 10 V DC", streamingForm({{0, 1.0f}}), 0, 10.0f},
        {"Volts DC Average", streamingForm({{0, -0.25f}}), 5, -2.5f},
        {"Volts RMS of DC", streamingForm({{0, 0.5f}}), 6, 5.0f},
        {"a response outside the list reads as Volts DC (Fast)", {{0, 0.3f}}, 9, 3.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ToFloatRun r = toFloat(c.input, c.response);
        // Three seconds is thirty times the 0.1 s time constant of the VU and average responses,
        // so the last reading is the settled one. Silence reads as the floor of -150 dB, and head
        // room is the peak reading with its sign reversed.
        r.e->run(44100 * 3);
        ASSERT_FALSE(r.out->received.empty());
        EXPECT_NEAR(r.out->received.back().number, c.reading, c.tolerance);
    }
}

TEST(VoltsToFloat, VoltsDcFastReportsTheSampleAtTheReading)
{
    // The reading at 4396 must be 2 V, the level set at 4000. An average since the first reading
    // would give about 0.86 V, so this tells a sampled value from a mean. The next reading, at
    // 8792, finds the 7 V set at 4500.
    ToFloatRun r = toFloat(streamingForm({{0, 0.0f}, {1000, 0.1f}, {4000, 0.2f}, {4500, 0.7f}}), 4);
    r.e->run(10000);
    const auto& got = r.out->received;
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0].time, 0);
    EXPECT_EQ(got[1].time, 4396) << "period 44100 / 10.03 at 10 Hz";
    EXPECT_FLOAT_EQ(got[1].number, 2.0f);
    EXPECT_EQ(got[2].time, 2 * 4396);
    EXPECT_FLOAT_EQ(got[2].number, 7.0f);
}

TEST(VoltsToFloat, PeriodsAndTimeConstants)
{
    EXPECT_EQ(ug_volts_to_float::Period(10, 44100.0f), 4396);
    for (int16_t bad : {0, -5})
        EXPECT_EQ(ug_volts_to_float::Period(bad, 44100.0f), 4396) << "rate " << bad << " reads as 10 Hz";
    // 10 samples a second at 40 Hz would be a quarter of a sample, which is raised to 1.
    EXPECT_EQ(ug_volts_to_float::Period(40, 10.0f), 1) << "a period is at least one sample";

    // The level of a step input reaches 1 - 1/e after the attack time constant.
    struct Case
    {
        const char* name;
        int16_t response;
        double seconds;
    } cases[] = {
        {"VU", 0, 0.1},
        {"PPM attack", 1, 0.017},
        {"Volts DC Average", 5, 0.1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ToFloatRun r = toFloat(streamingForm({{0, 1.0f}}), c.response, 40);
        r.e->run(128);
        // The average response is measured through Release(), the others through Attack(). A
        // one-pole coefficient is k = exp(-1 / (rate x tau)), which the next line solves for tau:
        // 0.1 s at 44100 Hz corresponds to k of about 0.99977.
        const float k = c.response == 5 ? r.m->Release() : r.m->Attack();
        const double tau = -1.0 / (44100.0 * std::log(double(k)));
        EXPECT_NEAR(tau, c.seconds, c.seconds * 0.01);
    }
    // PPM falls far more slowly than it rises: 0.65 s against 0.017 s. The tolerance is again 1 %.
    ToFloatRun ppm = toFloat(streamingForm({{0, 1.0f}}), 1);
    ppm.e->run(128);
    EXPECT_NEAR(-1.0 / (44100.0 * std::log(double(ppm.m->Release()))), 0.65, 0.0065);
}

TEST(VoltsToFloat, StopsReadingOnceTheInputIsStaticAndSettled)
{
    ToFloatRun r = toFloat({{0, 0.5f}}, 4);
    r.e->run(44100);
    // One second at 10 Hz would allow about ten readings, but an input that never changes is
    // reported once, after which the module goes idle.
    ASSERT_EQ(r.out->received.size(), 1u);
    EXPECT_FLOAT_EQ(r.out->received[0].number, 5.0f);
    EXPECT_TRUE(r.m->IsProcessFunction(&ug_base::ProcessIdle));
}

/// "Voltage To List" with the list given here in place of the design's "List Out" plug.
class ListedVoltageToEnum : public ug_voltage_to_enum
{
public:
    explicit ListedVoltageToEnum(CString list) : list_(std::move(list)) {}

protected:
    CString ListText() const override { return list_; }

private:
    CString list_;
};

TEST(VoltageToList, SelectsByVoltageWithHysteresis)
{
    struct Case
    {
        const char* name;
        CString list;
        Script input;
        std::vector<float> sent;
    } cases[] = {
        {"0 V, 3.4 V and 10 V of four entries",
         u"a,b,c,d",
         {{0, 0.0f}, {100, 0.34f}, {200, 1.0f}},
         {0.0f, 1.0f, 3.0f}},
        {"beyond the ends stay at the first or last", u"a,b,c,d", {{0, -0.5f}, {100, 2.0f}}, {0.0f, 3.0f}},
        {"entry values, not positions", u"a=10,b=20,c=30,d=40", {{0, 0.0f}, {100, 0.7f}}, {10.0f, 30.0f}},
        {"going back needs the margin of a third step",
         u"a,b,c,d",
         streamingForm({{0, 0.34f}, {100, 0.6f}, {200, 0.45f}, {300, 0.40f}}),
         {1.0f, 2.0f, 1.0f}},
        {"a range list is computed", u"range 5,2000000000", {{0, 0.0f}}, {5.0f}},
        {"an empty list sends nothing", u"", {{0, 0.5f}, {100, 1.0f}}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The entry selected last affects the next choice, so each case starts with a new engine
        // and module.
        TestEngine e(128, 44100.0f);
        auto* m = e.add<ListedVoltageToEnum>(c.list);
        scripted(e, m, ug_voltage_to_enum::PN_SIGNAL_IN, c.input);
        ValueProbe* out = probeValues(e, m, ug_voltage_to_enum::PN_LIST_OUT, DT_ENUM);
        ASSERT_TRUE(e.start());
        e.run(512);
        // Values are sent only when the selected entry changes. In the hysteresis row, taking four
        // bands of 2.5 V, 6 V selects entry 2, which starts at 5 V. Going back takes a third of a
        // band more, to about 4.17 V: 4.5 V sends nothing and 4 V returns to entry 1, so four
        // steps send three values.
        std::vector<float> sent = out->numbers();
        // The probe's own default arrives first when nothing was sent at time 0.
        EXPECT_EQ(sent, c.sent);
    }
}
} // namespace
} // namespace ks::test
