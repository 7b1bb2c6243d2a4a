// The records that cross the library boundary have the sizes and field offsets every 64-bit Linux
// host expects (the header pins them at compile time; this shows the table in one place).

#include "platform/vst2/Vst2Interface.h"

#include <gtest/gtest.h>

namespace
{
// One row of the table: the value computed from the header next to the number it must have.
struct LayoutCase
{
    const char* name;
    size_t actual;
    size_t expected;
};

TEST(Vst2Layout, RecordSizesAndOffsets)
{
    // Some numbers can be checked by hand. AEffect.numPrograms is at 40: a 4-byte magic, 4 bytes
    // of padding and four 8-byte pointers. Five events need 16 + 5 * 8 = 56 bytes, but none still
    // need 32, because the record itself already has room for two pointers.
    const LayoutCase cases[] = {
        {"AEffect", sizeof(AEffect), 192},
        {"AEffect.numPrograms", offsetof(AEffect, numPrograms), 40},
        {"AEffect.flags", offsetof(AEffect, flags), 56},
        {"AEffect.resvd1", offsetof(AEffect, resvd1), 64},
        {"AEffect.object", offsetof(AEffect, object), 96},
        {"AEffect.uniqueID", offsetof(AEffect, uniqueID), 112},
        {"AEffect.processReplacing", offsetof(AEffect, processReplacing), 120},
        {"VstEvents", sizeof(VstEvents), 32},
        {"VstEvents.events", offsetof(VstEvents, events), 16},
        {"VstEvent", sizeof(VstEvent), 32},
        {"VstMidiEvent", sizeof(VstMidiEvent), 32},
        {"VstMidiEvent.midiData", offsetof(VstMidiEvent, midiData), 24},
        {"VstMidiSysexEvent", sizeof(VstMidiSysexEvent), 48},
        {"VstMidiSysexEvent.sysexDump", offsetof(VstMidiSysexEvent, sysexDump), 32},
        {"VstTimeInfo", sizeof(VstTimeInfo), 88},
        {"VstTimeInfo.flags", offsetof(VstTimeInfo, flags), 84},
        {"VstPinProperties", sizeof(VstPinProperties), 128},
        {"VstPinProperties.shortLabel", offsetof(VstPinProperties, shortLabel), 72},
        {"VstSpeakerProperties", sizeof(VstSpeakerProperties), 112},
        {"VstSpeakerArrangement", sizeof(VstSpeakerArrangement), 904},
        {"VstParameterProperties", sizeof(VstParameterProperties), 152},
        {"ERect", sizeof(ERect), 8},
        {"events bytes for 5", vstEventsBytes(5), 56},
        {"events bytes for 0", vstEventsBytes(0), 32},
    };
    for (const LayoutCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // EXPECT rather than ASSERT lets the loop go on, so one run shows every row that differs.
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(Vst2Layout, MagicAndCodesAreBigEndianCharacterCodes)
{
    EXPECT_EQ(kEffectMagic, 0x56737450);
    // The first character takes the highest byte: K is 4B, S is 53, 1 is 31, and the closing space
    // counts too, as 20.
    EXPECT_EQ(vstFourCharCode('K', 'S', '1', ' '), 0x4B533120);
    // Opcodes that the shell and hosts rely on by number.
    EXPECT_EQ(effGetChunk, 23);
    EXPECT_EQ(effProcessEvents, 25);
    EXPECT_EQ(effCanDo, 51);
    EXPECT_EQ(effGetSpeakerArrangement, 69);
    EXPECT_EQ(effGetNumMidiOutputChannels, 79);
    // These go the other way, from plug-in to host. Either way a code crosses as a plain integer,
    // so a shifted value would compile and silently ask for something else.
    EXPECT_EQ(audioMasterWantMidi, 6);
    EXPECT_EQ(audioMasterProcessEvents, 8);
    EXPECT_EQ(audioMasterIOChanged, 13);
    EXPECT_EQ(audioMasterCanDo, 37);
    EXPECT_EQ(audioMasterUpdateDisplay, 42);
    EXPECT_EQ(audioMasterGetInputSpeakerArrangement, 49);
    EXPECT_EQ(kSpeakerArr102, 28);
    EXPECT_EQ(kPlugSurroundFx, 7);
}
} // namespace
