// "Pan" and "X-Mix": the fade laws and the volume law through static and streaming controls, the
// shared curve tables, settling and sleeping, and a law change under static controls.

#include "ControlTestKit.h"
#include "modules/control/ug_cross_fade.h"
#include "modules/control/ug_pan.h"
#include "modules/control/ug_vca.h"

#include <cmath>
#include <functional>

namespace ks::test
{
namespace
{
constexpr int kPanRun = 4 * kSubBlock;
constexpr float kInput = 0.5f;

struct Outputs
{
    std::vector<float> first, second; // pan: left, right; cross-fade: the output alone
};

/// A pan with a constant input, pan and volume, every control static or every control streaming.
Outputs runPan(int law, float pan, float volume, bool streaming)
{
    TestEngine e(kSubBlock);
    auto* m = e.add<ug_pan>();
    scripted(e, m, ug_pan::PN_INPUT, {{0, kInput}});
    scripted(e, m, ug_pan::PN_PAN, {{0, pan, streaming}});
    scripted(e, m, ug_pan::PN_VOLUME, {{0, volume, streaming}});
    TestEngine::setPin(m, ug_pan::PN_FADE_LAW, law);
    Recorder* left = e.record(m, ug_pan::PN_LEFT_OUT);
    Recorder* right = e.record(m, ug_pan::PN_RIGHT_OUT);
    EXPECT_TRUE(e.start());
    e.run(kPanRun);
    return {left->samples, right->samples};
}

Outputs runCrossFade(int law, float a, float b, float mix, bool streaming)
{
    TestEngine e(kSubBlock);
    auto* m = e.add<ug_cross_fade>();
    scripted(e, m, ug_cross_fade::PN_INPUT_A, {{0, a}});
    scripted(e, m, ug_cross_fade::PN_INPUT_B, {{0, b}});
    scripted(e, m, ug_cross_fade::PN_MIX, {{0, mix, streaming}});
    TestEngine::setPin(m, ug_cross_fade::PN_FADE_LAW, law);
    Recorder* out = e.record(m, ug_cross_fade::PN_SIGNAL_OUT);
    EXPECT_TRUE(e.start());
    e.run(kPanRun);
    return {out->samples, {}};
}

void expectAll(const std::vector<float>& samples, float want, float tolerance)
{
    ASSERT_EQ(samples.size(), size_t(kPanRun));
    for (size_t t = 0; t < samples.size(); ++t)
        ASSERT_NEAR(samples[t], want, tolerance) << "sample " << t;
}

TEST(Pan, LawsAndVolumeGiveTheGains)
{
    constexpr float k3dB = 0.70710678f;
    struct Case
    {
        const char* name;
        std::vector<int> laws;
        float pan, volume; // in units of 10 V
        float left, right; // gains
    } cases[] = {
        {"-5 V: the left side alone", {0, 1, 2}, -0.5f, 1.0f, 1.0f, 0.0f},
        {"+5 V: the right side alone", {0, 1, 2}, 0.5f, 1.0f, 0.0f, 1.0f},
        {"beyond 5 V stays at the end", {0, 1, 2}, -0.7f, 1.0f, 1.0f, 0.0f},
        {"0 V, equal intensity", {0}, 0.0f, 1.0f, 0.5f, 0.5f},
        {"0 V, equal power and square root", {1, 2}, 0.0f, 1.0f, k3dB, k3dB},
        {"volume 8 V", {0}, -0.5f, 0.8f, 0.408f, 0.0f},
        {"volume 12 V", {1}, 0.5f, 1.2f, 0.0f, 2.448f},
        {"volume 0 V is silence", {0, 1, 2}, 0.2f, 0.0f, 0.0f, 0.0f},
        {"2 V to the right, square root", {2}, 0.2f, 1.0f, std::sqrt(0.3f), std::sqrt(0.7f)},
        {"2 V to the right, equal power",
         {1},
         0.2f,
         1.0f,
         std::sin(0.3f * 1.5707964f),
         std::sin(0.7f * 1.5707964f)},
    };
    for (const Case& c : cases)
        for (int law : c.laws)
        {
            SCOPED_TRACE(std::string(c.name) + ", law " + std::to_string(law));
            const Outputs still = runPan(law, c.pan, c.volume, false);
            expectAll(still.first, kInput * c.left, 2e-3f * kInput);
            expectAll(still.second, kInput * c.right, 2e-3f * kInput);
            // At a constant control the streaming path writes what the static path wrote.
            const Outputs moving = runPan(law, c.pan, c.volume, true);
            EXPECT_EQ(moving.first, still.first);
            EXPECT_EQ(moving.second, still.second);
        }
}

TEST(CrossFade, LawsGiveTheMix)
{
    constexpr float kA = 0.3f;
    constexpr float kB = -0.2f;
    struct Case
    {
        const char* name;
        std::vector<int> laws;
        float mix;
        float out;
    } cases[] = {
        {"+5 V: input A alone", {0, 1, 2}, 0.5f, kA},
        {"-5 V: input B alone", {0, 1, 2}, -0.5f, kB},
        {"beyond -5 V stays at B", {0, 1, 2}, -0.9f, kB},
        {"0 V, equal intensity", {0}, 0.0f, 0.5f * (kA + kB)},
        {"0 V, equal power and square root", {1, 2}, 0.0f, 0.70710678f * (kA + kB)},
    };
    for (const Case& c : cases)
        for (int law : c.laws)
        {
            SCOPED_TRACE(std::string(c.name) + ", law " + std::to_string(law));
            const Outputs still = runCrossFade(law, kA, kB, c.mix, false);
            expectAll(still.first, c.out, 1e-3f);
            EXPECT_EQ(runCrossFade(law, kA, kB, c.mix, true).first, still.first);
        }
}

TEST(PanAndCrossFade, ShareTheCurveTablesOfTheEngine)
{
    TestEngine e(kSubBlock);
    auto* pan = e.add<ug_pan>();
    auto* fade = e.add<ug_cross_fade>();
    const ULookup *sine = nullptr, *root = nullptr, *sine2 = nullptr, *root2 = nullptr;
    ug_pan::CreateCurveTables(*pan, sine, root);
    ug_pan::CreateCurveTables(*fade, sine2, root2);
    EXPECT_EQ(sine, sine2);
    EXPECT_EQ(root, root2);
    EXPECT_EQ(e.host.tables.GetFloatTable(CString(u"Sin Equal Power Curve"), -1), sine);
    EXPECT_EQ(e.host.tables.GetFloatTable(CString(u"Equal Power Curve"), -1), root);
    EXPECT_EQ(ug_vca::CreateDecibelTable(*fade), e.host.tables.GetFloatTable(CString(u"db Curve"), -1));
    ASSERT_EQ(sine->GetSize(), 514);
    ASSERT_EQ(root->GetSize(), 514);
    for (int i : {0, 1, 100, 256, 511, 512, 513})
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(root->GetValue(i), float(std::sqrt(i / 512.0)));
        EXPECT_EQ(sine->GetValue(i), float(std::sin(i * double(1.5707964f) / 512.0)));
    }
}

TEST(Pan, SilenceSettlesAndSleeps)
{
    auto ramp = [](SampleTime t) { return float(t % 9) * 0.1f - 0.4f; };
    struct Case
    {
        const char* name;
        bool silentInput; // else the volume is 0 V
    } cases[] = {{"input static at 0.0 while pan and volume stream", true},
                 {"volume at 0 V while the input streams", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestEngine e(kSubBlock);
        auto* m = e.add<ug_pan>();
        if (c.silentInput)
        {
            e.feed(m, ug_pan::PN_INPUT, 0.0f);
            e.feed(m, ug_pan::PN_VOLUME, ramp);
        }
        else
        {
            e.feed(m, ug_pan::PN_INPUT, ramp);
            e.feed(m, ug_pan::PN_VOLUME, 0.0f);
        }
        e.feed(m, ug_pan::PN_PAN, ramp);
        Recorder* left = e.record(m, ug_pan::PN_LEFT_OUT);
        Recorder* right = e.record(m, ug_pan::PN_RIGHT_OUT);
        ASSERT_TRUE(e.start());
        e.run(2 * kSubBlock);
        EXPECT_FALSE(e.inRunList(m)) << "asleep a sub-block after the start";
        for (Recorder* r : {left, right})
        {
            EXPECT_EQ(announcements(*r), std::vector<SampleTime>{0});
            for (size_t t = 0; t < r->samples.size(); ++t)
                ASSERT_EQ(r->samples[t], 0.0f) << "sample " << t; // -0.0 for a negative input
        }
    }
}

TEST(PanAndCrossFade, ALawChangeUnderStaticControlsAppliesAtOnce)
{
    constexpr SampleTime kChange = 3 * kSubBlock + 5;
    // At 0 V the equal-power law reads the middle of the sine table; equal intensity halves.
    const float equalPower = kInput * float(std::sin(256 * double(1.5707964f) / 512.0));
    struct Case
    {
        const char* name;
        std::function<ug_base*(TestEngine&)> make;
        std::vector<std::pair<int, float>> levels; // static input levels by plug
        int lawPin, outPin;
    } cases[] = {
        {"pan",
         [](TestEngine& e) { return e.add<ug_pan>(); },
         {{ug_pan::PN_INPUT, kInput}, {ug_pan::PN_PAN, 0.0f}, {ug_pan::PN_VOLUME, 1.0f}},
         ug_pan::PN_FADE_LAW,
         ug_pan::PN_LEFT_OUT},
        {"cross-fade",
         [](TestEngine& e) { return e.add<ug_cross_fade>(); },
         {{ug_cross_fade::PN_INPUT_A, kInput},
          {ug_cross_fade::PN_INPUT_B, 0.0f},
          {ug_cross_fade::PN_MIX, 0.0f}},
         ug_cross_fade::PN_FADE_LAW,
         ug_cross_fade::PN_SIGNAL_OUT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestEngine e(kSubBlock);
        ug_base* m = c.make(e);
        for (const auto& [pin, level] : c.levels)
            scripted(e, m, pin, {{0, level}});
        Recorder* out = e.record(m, c.outPin);
        ASSERT_TRUE(e.start());
        e.run(3 * kSubBlock);
        const int32_t law = ug_pan::LAW_EQUAL_INTENSITY;
        m->QueuePinEvent(kChange, c.lawPin, DT_ENUM, &law, 4);
        e.run(4 * kSubBlock);
        expectLevels(out->samples, {{0, equalPower}, {kChange, kInput * 0.5f}});
        EXPECT_EQ(announcements(*out), (std::vector<SampleTime>{0, kChange}));
        EXPECT_FALSE(e.inRunList(m)) << "asleep again after the change";
    }
}
} // namespace
} // namespace ks::test
