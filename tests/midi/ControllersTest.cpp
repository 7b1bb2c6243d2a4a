// "Controllers": pressure, bend and four chosen controllers (14-bit with their partners) glide to
// their voltages over trunc(rate) / 60 samples from the message's sample, then the module sleeps.

#include "MidiModuleRigs.h"
#include "modules/midi/ug_midi_controllers.h"

#include <gtest/gtest.h>

namespace ks::test
{
namespace
{
using ControllersPin = ug_midi_controllers::Pin;

TEST(Controllers, RampsStartAtTheMessageAndArriveAfterASixtiethOfASecond)
{
    // The ramp is a sixtieth of the rate: 44100 / 60 = 735 and 48000 / 60 = 800 samples.
    for (const auto& [rate, ramp] : {std::pair{44100.0f, 735}, std::pair{48000.0f, 800}})
    {
        SCOPED_TRACE(rate);
        ControllersRig r(rate);
        r.push(100, {0xB0, 1, 64});
        r.runTo(2000);
        const std::vector<float>& c = r.out(ControllersPin::PN_CONTROLLER1);
        // A controller value is the high seven bits of a 14-bit number: 64 x 128 = 8192, out of
        // 127 x 128 = 16256, about 0.504.
        const float target = 64.0f * 128.0f / 16256.0f;
        EXPECT_EQ(c[99], 0.0f);
        // The message's own sample already holds the first step. At 44100 the target is therefore
        // met at 100 + 735 - 1 = 834, and 833 is still below it.
        EXPECT_NEAR(c[100], target / float(ramp), 1e-6);
        EXPECT_LT(c[size_t(100 + ramp - 2)], target);
        EXPECT_EQ(c[size_t(100 + ramp - 1)], target);
        EXPECT_EQ(c[1999], target);
        // The other outputs stay where they were.
        for (int pin :
             {ControllersPin::PN_AFTERTOUCH, ControllersPin::PN_BENDER, ControllersPin::PN_CONTROLLER2})
            EXPECT_EQ(r.out(pin)[1999], 0.0f) << pin;
    }
}

TEST(Controllers, FinalValues)
{
    struct Row
    {
        const char* name;
        std::vector<std::pair<int, int32_t>> pins;
        std::vector<std::vector<uint8_t>> messages;
        int pin;
        float value;
    };
    // Dividing by 16256 makes a high part of 127 alone give exactly 1.0, so a low part of 127 on
    // top goes slightly over: 16383 / 16256. Controller 40 has no partner, so 72 (40 + 32) changes
    // nothing. Bend is (value - 8192) / 8192, low byte first: 00 40 is 64 x 128 = 8192 and gives
    // 0, 7F 7F gives 8191 / 8192, and 00 00 gives -1.
    const Row rows[] = {
        {"CC 1 at 127 then CC 33 at 127",
         {},
         {{0xB0, 1, 127}, {0xB0, 33, 127}},
         ControllersPin::PN_CONTROLLER1,
         16383.0f / 16256.0f},
        {"CC 33 alone moves only the low bits",
         {},
         {{0xB0, 33, 127}},
         ControllersPin::PN_CONTROLLER1,
         127.0f / 16256.0f},
        {"CC 1 at 127 is 10 V", {}, {{0xB0, 1, 127}}, ControllersPin::PN_CONTROLLER1, 1.0f},
        {"type 40 follows CC 40 in 7-bit steps",
         {{ControllersPin::PN_TYPE1, 40}},
         {{0xB0, 40, 64}, {0xB0, 72, 100}},
         ControllersPin::PN_CONTROLLER1,
         8192.0f / 16256.0f},
        {"<none> stays at 0",
         {{ControllersPin::PN_TYPE1, -1}},
         {{0xB0, 0, 127}, {0xB0, 1, 127}, {0xB0, 31, 5}},
         ControllersPin::PN_CONTROLLER1,
         0.0f},
        {"two slots on one controller",
         {{ControllersPin::PN_TYPE3, 1}},
         {{0xB0, 1, 127}},
         ControllersPin::PN_CONTROLLER3,
         1.0f},
        {"slot 4 follows CC 4", {}, {{0xB0, 4, 127}}, ControllersPin::PN_CONTROLLER4, 1.0f},
        {"bend centre", {}, {{0xE0, 0x7F, 0x7F}, {0xE0, 0x00, 0x40}}, ControllersPin::PN_BENDER, 0.0f},
        {"bend 7F 7F", {}, {{0xE0, 0x7F, 0x7F}}, ControllersPin::PN_BENDER, 8191.0f / 8192.0f},
        {"bend 00 00", {}, {{0xE0, 0x00, 0x00}}, ControllersPin::PN_BENDER, -1.0f},
        {"pressure", {}, {{0xD5, 127}}, ControllersPin::PN_AFTERTOUCH, 1.0f},
        {"pressure of another channel",
         {{ControllersPin::PN_CHANNEL, 2}},
         {{0xD0, 127}},
         ControllersPin::PN_AFTERTOUCH,
         0.0f},
        {"pressure of its channel",
         {{ControllersPin::PN_CHANNEL, 2}},
         {{0xD2, 127}},
         ControllersPin::PN_AFTERTOUCH,
         1.0f},
        {"notes are ignored", {}, {{0x90, 1, 127}, {0xA0, 1, 127}}, ControllersPin::PN_CONTROLLER1, 0.0f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A new rig for each row, so no controller value carries over. The pins are set before any
        // message is pushed.
        ControllersRig r;
        for (const auto& [pin, value] : row.pins)
            TestEngine::setPin(r.module, pin, value);
        // Messages are one sample apart, so a second one arrives while the first glide is under
        // way and has to redirect it.
        SampleTime t = 100;
        for (const auto& m : row.messages)
            r.push(t++, m);
        r.runTo(2000);
        // Compared exactly: a glide must land on its target, not near it.
        EXPECT_EQ(r.out(row.pin).back(), row.value);
    }
}

TEST(Controllers, SleepsWhenSettledAndWakesForTheNextMessage)
{
    ControllersRig r;
    r.runTo(1000);
    EXPECT_FALSE(r.e.inRunList(r.module)) << "asleep at rest";
    r.push(1100, {0xD0, 64});
    // Just 100 samples into the glide, so the module must be in the run list; by 3000 the glide is
    // long over.
    r.runTo(1200);
    EXPECT_TRUE(r.e.inRunList(r.module));
    r.runTo(3000);
    EXPECT_FALSE(r.e.inRunList(r.module));
    EXPECT_EQ(r.out(ControllersPin::PN_AFTERTOUCH).back(), 64.0f / 127.0f);
}
} // namespace
} // namespace ks::test
