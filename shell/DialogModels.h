#pragma once
// What the shell's dialogs decide, kept apart from their windows so it can be checked without one:
// the controller kinds of "Assign Controller" with the controls each shows and the code it makes,
// the system-exclusive text as stored and as shown, and the ranges "Patch Copy" copies into.

#include "platform/afx/CString.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace ks
{
/// One entry of the "Assign Controller" kind list: its name and its automation kind.
struct ControllerKindEntry
{
    const char16_t* name;
    int kind;
};
inline constexpr std::array<ControllerKindEntry, 13> kControllerKinds{{
    {u"<none>", -1},
    {u"CC", 2},
    {u"RPN", 3},
    {u"NRPN", 4},
    {u"SYSEX", 5},
    {u"Poly Trigger", 24},
    {u"Poly Gate", 20},
    {u"Poly Pitch", 7},
    {u"Poly Velocity Key On", 21},
    {u"Poly Velocity Key Off", 22},
    {u"Poly Aftertouch", 23},
    {u"Voice ID", 27},
    {u"Bender", 6},
}};

/// Which controls "Assign Controller" shows for a kind, the spin's upper limit, and whether the
/// number is reset to 0.
struct ControllerKindLayout
{
    bool numberShown = false;
    int spinMax = 16383;
    bool namesShown = false;
    bool textShown = false;
    bool numberZeroed = false;
};
ControllerKindLayout controllerKindLayout(int kindIndex);

/// The state of "Assign Controller": the kind chosen (list index), the number, the controller chosen
/// in the name list, and the system-exclusive text as shown.
struct AssignControllerModel
{
    int kindIndex = 0;
    int number = 0;
    int controllerIndex = -1;
    CString sysexShown;

    /// Loads from a parameter's code and text; a kind not in the list keeps the kind chosen.
    void Load(int32_t code, const CString& storedSysex);
    /// The kind-change reaction on the number.
    void KindChanged();
    /// The code the current choice makes; negative for "<none>".
    int32_t Code() const;
    /// The system-exclusive text as the parameter stores it.
    CString StoredSysex() const { return storedSysexText(sysexShown); }

    /// Capitals for a to f, blanks removed.
    static CString storedSysexText(const CString& typed);
    /// A blank after every second character.
    static CString shownSysexText(const CString& stored);
};

/// The "Patch Copy" range check: 1..128.
inline constexpr int kFirstPatchNumber = 1, kLastPatchNumber = 128;
/// The ranges (counted from 0, inclusive) the current patch is copied into for the range
/// `first`..`last` counted from 1 (either order); never the current patch itself.
std::vector<std::pair<int, int>> patchCopyRanges(int currentProgram, int first, int last);
} // namespace ks
