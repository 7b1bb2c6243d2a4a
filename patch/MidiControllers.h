#pragma once
// MIDI controller helpers: 14-bit controller values from two 7-bit halves, an on/off switch with
// hysteresis for control voltages, the test that tells per-note automation kinds from controller
// kinds, and the process-wide list of the 128 MIDI controller names that menus show.
// Pure functions except the name list, which is built once (thread-safe) and then only read.

#include "platform/afx/CString.h"

#include <cstdint>
#include <vector>

/// The switching levels of logic inputs: a low input turns high above 1/3 (3.333 V), a high input
/// turns low below 1/6 (1.667 V); between the two (both included) it keeps its state.
inline constexpr float kLogicOnAbove = 1.0f / 3.0f;
inline constexpr float kLogicOffBelow = 1.0f / 6.0f;

/// Hysteresis: on turns off below 1/6, off turns on above 1/3. True when the state changed. A NaN
/// changes nothing.
inline bool ApplyOnOffHysteresis(float x, bool& state)
{
    if (state && x < kLogicOffBelow)
    {
        state = false;
        return true;
    }
    if (!state && x > kLogicOnAbove)
    {
        state = true;
        return true;
    }
    return false;
}
/// Replaces the low 7 bits.
void Set14BitLsb(int16_t& value, int b);
/// Replaces the high 7 bits.
void Set14BitMsb(int16_t& value, int b);
inline void Set14BitValueLsb(int16_t& value, int b)
{
    Set14BitLsb(value, b);
}
inline void Set14BitValueMsb(int16_t& value, int b)
{
    Set14BitMsb(value, b);
}
/// The low 16 bits of v as signed, / 16256 (0x3F80 gives 1.0).
float Normalize14BitValue(int v);
/// True for the per-note kinds (above 6) of an automation code's top byte.
bool IsPerNoteKind(int kind);
/// The enumeration text of the pins that choose a MIDI controller ("<none>=-1,0 - Bank Select,...").
CString MidiControllerListText();
/// Builds the controller-name list once.
void BuildMidiControllerNames();
/// The 128 controller names (built on first use).
const std::vector<CString>& MidiControllerNames();
