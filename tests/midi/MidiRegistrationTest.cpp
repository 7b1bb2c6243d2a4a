// The MIDI modules are in the catalogue under their ids, with their string ids, flags and pins.

#include "engine/UPlug.h"
#include "support/PinCheck.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
using ks::test::ExpectedPin;
using ks::test::expectRegisteredModule;

TEST(MidiModuleRegistration, EachModuleIsRegisteredWithItsPins)
{
    // Each pin is given as name, direction, type, default text and a final number, in the order of
    // the module's pins.
    struct Case
    {
        const char16_t* id;
        int32_t nameId;
        int32_t flags;
        std::vector<ExpectedPin> pins;
    } cases[] = {
        {u"MIDI In", 416, 0x1100, {{u"MIDI Data", DR_OUT, DT_MIDI, u"", 0}}},
        {u"MIDI Out", 430, 0x1100, {{u"MIDI In", DR_IN, DT_MIDI, u"0", 0}}},
        {u"Midi to CV",
         409,
         0x1160,
         {{u"MIDI In", DR_IN, DT_MIDI, u"0", 0},
          {u"Channel", DR_IN, DT_ENUM, u"-1", 0x3},
          {u"Bend Range", DR_IN, DT_ENUM, u"12", 0},
          {u"Gate", DR_OUT, DT_FSAMPLE, u"0", 0},
          {u"Pitch", DR_OUT, DT_FSAMPLE, u"0", 0},
          {u"Velocity", DR_OUT, DT_FSAMPLE, u"0", 0},
          {u"Aftertouch", DR_OUT, DT_FSAMPLE, u"0", 0},
          {u"Mono Mode", DR_IN, DT_ENUM, u"0", 0x2},
          {u"Retrigger", DR_IN, DT_ENUM, u"1", 0x2},
          {u"Portamento Time", DR_IN, DT_FSAMPLE, u"0", 0x202},
          {u"Mono Note Priority", DR_IN, DT_ENUM, u"3", 0x2},
          {u"Polyphony", DR_IN, DT_INT, u"6", 0x2000},
          {u"Polyphony Reserve", DR_IN, DT_INT, u"3", 0x2000}}},
    };
    // The flags go before the name id here, the reverse of their order in the struct. Both are
    // int32_t, so swapping them would still compile. 292 is the group id these three modules
    // share.
    for (const Case& c : cases)
        expectRegisteredModule(c.id, c.flags, c.nameId, 292, c.pins);
}

// The same check for the remaining modules, whose group ids differ and so are part of each case.
TEST(MidiModuleRegistration, TheTransformingAndPanelModules)
{
    struct Case
    {
        const char16_t* id;
        int32_t nameId;
        int32_t groupId;
        int32_t flags;
        std::vector<ExpectedPin> pins;
    };
    // Shared by the modules whose channel defaults to "-1". "Trigger to MIDI" and "KeyBoard"
    // default to "0" and spell the pin out.
    const ExpectedPin channelAll = {u"Channel", DR_IN, DT_ENUM, u"-1", 0x3};
    // An enumeration input whose last number is 1; it also serves for the "Type" pins of
    // "Controllers".
    auto range = [](const char16_t* name, const char16_t* def) {
        return ExpectedPin{name, DR_IN, DT_ENUM, def, 1};
    };
    // A voltage output with the default "0". The outputs of "Controllers" have an empty default,
    // so they are written out there instead.
    auto out = [](const char16_t* name) { return ExpectedPin{name, DR_OUT, DT_FSAMPLE, u"0", 0}; };
    // Built up in pin order, because "Vel" occurs many times and only the position tells those
    // pins apart. The decay defaults are texts at ten times the signal level: "3.5" here is the
    // 0.35 that DrumRig feeds to the same input.
    std::vector<ExpectedPin> drum = {{u"MIDI In", DR_IN, DT_MIDI, u"", 0},
                                     channelAll,
                                     {u"Open HH Decay", DR_IN, DT_FSAMPLE, u"5", 1},
                                     {u"Pedal HH Decay", DR_IN, DT_FSAMPLE, u"3.5", 1},
                                     {u"Close HH Decay", DR_IN, DT_FSAMPLE, u"2.5", 1}};
    // These 27 outputs follow the five inputs and so take indices 5 to 31. "Snare Trig" lands on 7
    // and the "Vel" of Tom1 on 15, the numbers DrumRig uses as constants. The hi hat has a third
    // output for its decay, which shifts every later pair by one.
    for (const char16_t* name :
         {u"Kick Trig",    u"Vel",           u"Snare Trig", u"Vel",       u"Hi Hat Trig", u"Vel",
          u"Hi Hat Decay", u"Cow Bell Trig", u"Vel",        u"Tom1 Trig", u"Vel",         u"Tom2 Trig",
          u"Vel",          u"Tom3 Trig",     u"Vel",        u"Clap Trig", u"Vel",         u"Crash Trig",
          u"Vel",          u"Tamb Trig",     u"Vel",        u"Ride Trig", u"Vel",         u"User1 Trig",
          u"Vel",          u"User2 Trig",    u"Vel"})
        drum.push_back(out(name));
    // The four note inputs take indices 32 to 35, between the outputs of User2 and User3. Moving
    // them to the other inputs would renumber every pin after them.
    for (const auto& [name, def] : {std::pair{u"User1 Note #", u"62"}, std::pair{u"User2 Note #", u"64"},
                                    std::pair{u"User3 Note #", u"70"}, std::pair{u"User4 Note #", u"37"}})
        drum.push_back({name, DR_IN, DT_ENUM, def, 0x40000});
    // The last two pairs take indices 36 to 39, which makes 40 pins in all.
    for (const char16_t* name : {u"User3 Trig", u"Vel", u"User4 Trig", u"Vel"})
        drum.push_back(out(name));

    // Pin order follows each module and not a common pattern: "MIDI Adder2" has its output first,
    // and "Trigger to MIDI" has an input after its output.
    const Case cases[] = {
        {u"Drum Trigger", 414, 292, 0x1160, drum},
        {u"MIDI Filter",
         492,
         292,
         0x1100,
         {{u"MIDI In", DR_IN, DT_MIDI, u"", 0},
          {u"MIDI Out", DR_OUT, DT_MIDI, u"", 0},
          range(u"Channel Lo", u"1"),
          range(u"Channel Hi", u"16"),
          range(u"Note Lo", u"0"),
          range(u"Note Hi", u"127"),
          range(u"Velocity Lo", u"0"),
          range(u"Velocity Hi", u"127")}},
        {u"MIDI Adder2",
         474,
         32829,
         0x1008,
         {{u"Out", DR_OUT, DT_MIDI, u"", 0}, {u"In", DR_IN, DT_MIDI, u"", 0x80}}},
        {u"Controllers",
         431,
         292,
         0x1100,
         {{u"MIDI In", DR_IN, DT_MIDI, u"0", 0},
          channelAll,
          range(u"Type", u"1"),
          range(u"Type", u"2"),
          range(u"Type", u"3"),
          range(u"Type", u"4"),
          {u"Aftertouch", DR_OUT, DT_FSAMPLE, u"", 0},
          {u"Bender", DR_OUT, DT_FSAMPLE, u"", 0},
          {u"Controller", DR_OUT, DT_FSAMPLE, u"", 0},
          {u"Controller", DR_OUT, DT_FSAMPLE, u"", 0},
          {u"Controller", DR_OUT, DT_FSAMPLE, u"", 0},
          {u"Controller", DR_OUT, DT_FSAMPLE, u"", 0}}},
        {u"Trigger to MIDI",
         484,
         292,
         0x1100,
         {{u"Gate", DR_IN, DT_FSAMPLE, u"0", 1},
          {u"Pitch", DR_IN, DT_FSAMPLE, u"5", 1},
          {u"Velocity", DR_IN, DT_FSAMPLE, u"5", 1},
          {u"Channel", DR_IN, DT_ENUM, u"0", 0x3},
          {u"MIDI Out", DR_OUT, DT_MIDI, u"", 0},
          {u"Freq Scale", DR_IN, DT_ENUM, u"0", 0x40000}}},
        {u"KeyBoard",
         464,
         32828,
         0x1180,
         {{u"Channel", DR_IN, DT_ENUM, u"0", 0x3}, {u"MIDI Out", DR_OUT, DT_MIDI, u"", 0}}},
        {u"MIDI Monitor", 477, 292, 0x1180, {{u"MIDI In", DR_IN, DT_MIDI, u"", 0}, channelAll}},
        {u"Midi to CV mono",
         156,
         32829,
         0x1100,
         {{u"MIDI In", DR_IN, DT_MIDI, u"0", 0},
          channelAll,
          {u"Bend Range", DR_IN, DT_ENUM, u"12", 0},
          out(u"Gate"),
          out(u"Pitch"),
          out(u"Velocity"),
          out(u"Aftertouch"),
          {u"Retrigger", DR_IN, DT_ENUM, u"1", 0x2},
          {u"Portamento Time", DR_IN, DT_FSAMPLE, u"0", 0x202},
          {u"Mono Note Priority", DR_IN, DT_ENUM, u"3", 0x2}}},
    };
    // The arguments are again flags, name id, group id, unlike the order of the fields, so a new
    // case must be filled in by the struct's order.
    for (const Case& c : cases)
        expectRegisteredModule(c.id, c.flags, c.nameId, c.groupId, c.pins);
}
} // namespace
