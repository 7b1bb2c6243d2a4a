/*
 * Turns one comma-separated text into a table of names indexed by controller number, and joins and
 * scales 14-bit values made of two 7-bit halves. The pins' enumeration and the table share that
 * text, so an edit to it changes both. The table is built on first use and only read afterwards.
 */
#include "patch/MidiControllers.h"

#include "engine/Helpers.h"

namespace
{
// An entry without "=" takes the number after its predecessor's, so adding or removing one shifts
// those behind it up to the next "=n". "98/99 - NRPN" becomes 99 by its position, not by its text.
constexpr char kControllerList[] =
    "<none>=-1,0 - Bank Select,1 - Mod Wheel,2 - Breath,3,4 - Foot pedal,5 - Portamento Time,6 - Data Entry "
    "Slider,7 - Volume,8 - Balance,9,10 - Pan,11 - Expression,12 - Effect 1 Control,13 - Effect 2 "
    "Control,14,15,16 - General Purpose Slider,17 - General Purpose Slider,18 - General Purpose Slider,19 - "
    "General Purpose Slider,20,21,22,23,24,25,26,27,28,29,30,31,32,33 - Mod Wheel LSB=33,34 - Breath LSB,35 "
    "- "
    "LSB,36 - Foot LSB,37 - Portamento Time LSB,38 - Data Entry Slider LSB,39 - Volume LSB,40 - Balance "
    "LSB,41,42 - Pan LSB=42,43 - Expression LSB,44 - Effect 1 LSB,45 - Effect 2 LSB,46,47,48 - General "
    "Purpose "
    "LSB=48,49 - General Purpose LSB,50 - General Purpose LSB,51 - General Purpose "
    "LSB,52,53,54,55,56,57,58,59,60,61,62,63,64 - Hold Pedal=64,65 - Portamento,66 - Sustenuto,67 - Soft "
    "pedal,68 - Legato,69 - Hold 2 Pedal,70 - Sound Variation,71 - Sound Timbre,72 - Release Time,73 - "
    "Attack "
    "Time,74 - Sound Brightness,75 - Sound Control,76 - Sound Control,77 - Sound Control,78 - Sound "
    "Control,79 - Sound Control,80 - General Purpose button,81 - General Purpose button,82 - General Purpose "
    "button,83 - General Purpose button,84,85,86,87,88,89,90,91 - Effects Level,92 - Tremelo Level,93 - "
    "Chorus Level,94 - Celeste level,95 - phaser level,96 - Data button Increment,97 - data button "
    "decrement,98,98/99 - NRPN,100,100/101 - RPN,102=102,103,104,105,106,107,108,109,110,111,112,113,114,115,"
    "116,117,118,119,120 - All sound off,121 - All controllers off,122 - local keybord on/off,123 - All "
    "notes "
    "off,124 - Omni Off,125 - Omni on,126 - Monophonic,127 - Polyphonic";

std::vector<CString> buildNames()
{
    std::vector<CString> names(128);
    for (int i = 0; i < 128; ++i)
    {
        CString n = IntToText(i);
        while (n.GetLength() < 3)
            n = u" " + n;
        names[size_t(i)] = n;
    }
    const CString list = MidiControllerListText();
    int32_t number = 0;
    int start = 0;
    while (start <= list.GetLength())
    {
        int comma = list.Find(u',', start);
        if (comma < 0) comma = list.GetLength();
        CString item = list.Mid(start, comma - start);
        const int eq = item.Find(u'=');
        if (eq > 0)
        {
            int32_t v = 0;
            TextToInt(item.Mid(eq + 1).c_str(), v);
            number = v;
            item = item.Left(eq);
        }
        item.Trim();
        if (number >= 0 && number < 128) names[size_t(number)] = item;
        ++number;
        start = comma + 1;
    }
    return names;
}
} // namespace

CString MidiControllerListText()
{
    return CString::FromCp1252(kControllerList);
}

void Set14BitLsb(int16_t& value, int b)
{
    // b must be 0 to 127, as it is added unmasked and a larger one would carry into the high half.
    // 0x2005 with b = 3 gives 0x2003.
    value = int16_t(b + (value & 0x3F80));
}

void Set14BitMsb(int16_t& value, int b)
{
    // 5 with b = 64 gives 8192 + 5 = 8197.
    value = int16_t((b << 7) + (value & 0x7F));
}

float Normalize14BitValue(int v)
{
    // The divisor is 127 << 7, so a full low half goes slightly past 1.0: 16383 gives about 1.008.
    // From 32768 to 65535 the result is negative.
    return float(int16_t(uint16_t(v))) / 16256.0f;
}

bool IsPerNoteKind(int kind)
{
    return kind > 6;
}

const std::vector<CString>& MidiControllerNames()
{
    // Initialised once even when threads arrive together; callers share this one vector by
    // reference.
    static const std::vector<CString> names = buildNames();
    return names;
}

void BuildMidiControllerNames()
{
    (void)MidiControllerNames();
}
