#pragma once
// The host controls: pins and parameters fed by the system itself (program number and names, the
// voice signals of a note, pitch bender, hold pedal, ...). A pin description names its host control
// by text ("hostConnect" in module XML); this table maps those names to their ids, which equal their
// positions. The patch manager makes one parameter per host control a design uses.
// Lookups may show a message box: GUI side only.

#include "platform/afx/CString.h"

#include <cstdint>

struct NameIdPair;

enum HostControl : int32_t
{
    HC_NONE = -1,
    HC_PATCH_COMMANDS = 0,
    HC_MIDI_CHANNEL = 1,
    HC_PROGRAM_NAMES_LIST = 2,
    HC_PROGRAM = 3,
    HC_PROGRAM_NAME = 4,
    HC_VOICE_TRIGGER = 5,
    HC_VOICE_GATE = 6,
    HC_VOICE_PITCH = 7,
    HC_VOICE_VELOCITY_KEY_ON = 8,
    HC_VOICE_VELOCITY_KEY_OFF = 9,
    HC_VOICE_AFTERTOUCH = 10,
    HC_VOICE_VIRTUAL_VOICE_ID = 11,
    HC_VOICE_ACTIVE = 12,
    HC_UNUSED = 13, // named "XXXXXXXXXX": reserved, never fed
    HC_VOICE_ALLOCATION_MODE = 14,
    HC_BENDER = 15,
    HC_HOLD_PEDAL = 16,
    HC_NUM_HOST_CONTROLS = 17,
};

/// The 17 rows {name, id} in id order.
const NameIdPair* HostControlTable();

/// The id of a host-control name (exact, case-sensitive). An empty name gives -1 quietly; an unknown
/// name shows "ERROR. module XML: parameter id '<name>' unknown HOST CONTROL." in a message box with
/// the error icon and gives -1.
int32_t HostControlIdFromName(const CString& name);

/// The name of a host-control id, or an empty text for an id outside the table.
CString HostControlName(int32_t id);
