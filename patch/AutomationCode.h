#pragma once
// Automation codes: the int32 by which a parameter names the MIDI source that drives it (kind in the
// top byte, number below), shared by the document-side parameters, their DSP twins and the patch
// automator modules.

#include <cstdint>

namespace ks
{
/// Kind of an automation code (its top byte). Kinds above `Bender` are per voice: the low 7 bits
/// of the number are the note whose voice receives the value.
enum class AutomationKind : int32_t
{
    CC = 2,
    RPN = 3,
    NRPN = 4,
    SysEx = 5,
    Bender = 6,
    PolyPitch = 7,
    PolyGate = 20,
    PolyVelocityKeyOn = 21,
    PolyVelocityKeyOff = 22,
    PolyAftertouch = 23,
    PolyTrigger = 24,
    VoiceActive = 25,
    VoiceId = 27,
};

/// `AutomationCode`: kind in the top byte, number in the low 24 bits.
using AutomationCode = int32_t;
constexpr AutomationCode kAutomationNone = -1;
constexpr AutomationCode kAutomationLearn = -2; ///< the next controller to arrive is learnt

constexpr AutomationCode automationCode(AutomationKind kind, int32_t number)
{
    return (int32_t(kind) << 24) | (number & 0xFFFFFF);
}
constexpr int32_t automationKind(AutomationCode code)
{
    return code < 0 ? -1 : (code >> 24) & 0xFF;
}
constexpr int32_t automationNumber(AutomationCode code)
{
    return code & 0xFFFFFF;
}
constexpr bool isPerVoice(AutomationCode code)
{
    return automationKind(code) > int32_t(AutomationKind::Bender);
}
} // namespace ks
