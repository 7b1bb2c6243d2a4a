/*
 * Translates host-control names to ids and back through one constant table: name to id goes
 * through a table lookup, id to name by direct indexing.
 */
#include "document/HostControl.h"

#include "engine/Helpers.h"

namespace
{
// Row order matters: HostControlName uses the id as the array index, so a row out of place would
// return another control's name. Too many rows fail to compile, but a forgotten one does not.
const NameIdPair kHostControls[HC_NUM_HOST_CONTROLS] = {
    {u"PatchCommands", HC_PATCH_COMMANDS},
    {u"MidiChannelIn", HC_MIDI_CHANNEL},
    {u"ProgramNamesList", HC_PROGRAM_NAMES_LIST},
    {u"Program", HC_PROGRAM},
    {u"ProgramName", HC_PROGRAM_NAME},
    {u"Voice/Trigger", HC_VOICE_TRIGGER},
    {u"Voice/Gate", HC_VOICE_GATE},
    {u"Voice/Pitch", HC_VOICE_PITCH},
    {u"Voice/VelocityKeyOn", HC_VOICE_VELOCITY_KEY_ON},
    {u"Voice/VelocityKeyOff", HC_VOICE_VELOCITY_KEY_OFF},
    {u"Voice/Aftertouch", HC_VOICE_AFTERTOUCH},
    {u"Voice/VirtualVoiceId", HC_VOICE_VIRTUAL_VOICE_ID},
    {u"Voice/Active", HC_VOICE_ACTIVE},
    {u"XXXXXXXXXX", HC_UNUSED},
    {u"VoiceAllocationMode", HC_VOICE_ALLOCATION_MODE},
    {u"Bender", HC_BENDER},
    {u"HoldPedal", HC_HOLD_PEDAL},
};
} // namespace

const NameIdPair* HostControlTable()
{
    return kHostControls;
}

int32_t HostControlIdFromName(const CString& name)
{
    // The name is put in place by hand: a design's text is never used as a format.
    const CString message = CString(u"ERROR. module XML: parameter id '") + name + u"' unknown HOST CONTROL.";
    // HC_NONE is the result for a name without a row; the message is built on each call, even when
    // the name is found.
    return LookupNameInTable(name, kHostControls, HC_NUM_HOST_CONTROLS, HC_NONE, message);
}

CString HostControlName(int32_t id)
{
    // Rejects HC_NONE (-1) and 17, the count itself; 15 passes and gives "Bender".
    if (id < 0 || id >= HC_NUM_HOST_CONTROLS) return {};
    return kHostControls[id].name;
}
