// The MIDI modules are in the catalogue under their ids, with their string ids, flags and pins.

#include "engine/UPlug.h"
#include "support/PinCheck.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using ks::test::ExpectedPin;
using ks::test::expectRegisteredModule;

TEST(MidiModuleRegistration, EachModuleIsRegisteredWithItsPins)
{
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
    for (const Case& c : cases)
        expectRegisteredModule(c.id, c.flags, c.nameId, 292, c.pins);
}
} // namespace
