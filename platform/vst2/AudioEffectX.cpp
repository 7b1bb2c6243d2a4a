/*
 * Turns the extended plug-in opcodes into virtual calls, wraps outgoing host requests in typed
 * helpers and manages speaker records of varying length. Incoming control passes through
 * dispatcher, which unpacks the generic index, value, ptr and opt arguments for each operation and
 * hands opcodes it does not know to the base class. Outgoing requests go through callHost, so its
 * rules for a forgotten host and a held GUI context apply to every helper here. The arrangement
 * functions build on one another: matching allocates, and allocating first frees what the caller's
 * pointer held.
 */
#include "platform/vst2/AudioEffectX.h"

#include <cstdlib>
#include <cstring>

namespace
{
// More channels than any speaker layout has; a count past it comes from a confused host.
constexpr int32_t kMaxArrangementChannels = 1024;

// Keeps a channel count within 0..1024 before it sizes an allocation or bounds a loop: -3 becomes
// 0, 6 stays 6 and 5000 becomes 1024.
int32_t clampChannels(int32_t channels)
{
    return channels < 0 ? 0 : (channels > kMaxArrangementChannels ? kMaxArrangementChannels : channels);
}
} // namespace

AudioEffectX::AudioEffectX(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams)
    : AudioEffect(audioMaster, numPrograms, numParams)
{
}

// An override in a subclass has to pass unhandled opcodes here, or both these cases and the base
// ones, such as open and close, stop being answered.
intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // The same address as ptr, typed for the opcodes that carry text; each of them tests it for
    // null before handing it on.
    char* text = static_cast<char*>(ptr);
    switch (opcode)
    {
    case effProcessEvents:
        // The events pointer goes on unchecked, null included; an override has to allow for that.
        return processEvents(static_cast<VstEvents*>(ptr));
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
        return text && string2parameter(index, text) ? 1 : 0;
    case effGetNumProgramCategories:
        return getNumCategories();
    case effGetProgramNameIndexed:
        // The category travels in value and the program number in index, the reverse of the order
        // the arguments arrive in.
        return text && getProgramNameIndexed(int32_t(value), index, text) ? 1 : 0;
    case effCopyProgram:
        return copyProgram(index) ? 1 : 0;
    case effGetInputProperties:
        return ptr && getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
        return ptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effSetSpeakerArrangement:
        // Here value is itself an address, that of the input arrangement, while ptr holds the
        // output one. Either may be null when it reaches the override.
        return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                     static_cast<VstSpeakerArrangement*>(ptr))
                   ? 1
                   : 0;
    case effGetSpeakerArrangement:
        // Both addresses are written through, even by the default operation, so a request lacking
        // one is refused before the call.
        if (!value || !ptr) return 0;
        return getSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement**>(value),
                                     static_cast<VstSpeakerArrangement**>(ptr))
                   ? 1
                   : 0;
    case effSetBlockSizeAndSampleRate:
        return setBlockSizeAndSampleRate(int32_t(value), opt) ? 1 : 0;
    case effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
        return text && getEffectName(text) ? 1 : 0;
    case effGetVendorString:
        return text && getVendorString(text) ? 1 : 0;
    case effGetProductString:
        return text && getProductString(text) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case effCanDo:
        return text ? canDo(text) : 0;
    case effGetTailSize:
        return getGetTailSize();
    case effIdle:
        return fxIdle();
    case effGetParameterProperties:
        return ptr && getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)) ? 1 : 0;
    case effKeysRequired:
        return 0;
    case effGetVstVersion:
        return getVstVersion();
    case effEditKeyDown:
    case effEditKeyUp:
    {
        if (!editor) return 0;
        // A key event is spread over three arguments: the character in index, the virtual key in
        // value and the modifier bits in the float opt, so an opt of 2.0 gives modifier 2.
        VstKeyCode key;
        key.character = index;
        key.virt = uint8_t(value);
        key.modifier = uint8_t(opt);
        return (opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key)) ? 1 : 0;
    }
    case effSetEditKnobMode:
        return editor && editor->setKnobMode(int32_t(value)) ? 1 : 0;
    case effBeginSetProgram:
        return beginSetProgram() ? 1 : 0;
    case effEndSetProgram:
        return endSetProgram() ? 1 : 0;
    case effStartProcess:
        return startProcess();
    case effStopProcess:
        return stopProcess();
    case effSetProcessPrecision:
        return setProcessPrecision(int32_t(value)) ? 1 : 0;
    case effGetNumMidiInputChannels:
        return getNumMidiInputChannels();
    case effGetNumMidiOutputChannels:
        return getNumMidiOutputChannels();
    default:
        // The base switch handles the remaining opcodes and answers 0 to those it does not know
        // either.
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

VstPlugCategory AudioEffectX::getPlugCategory()
{
    // The flag is the one isSynth() sets; an effect that wants a category other than synth or
    // unknown overrides this.
    return (cEffect.flags & effFlagsIsSynth) ? kPlugCategSynth : kPlugCategUnknown;
}

// ---- Host services --------------------------------------------------------------------------------

bool AudioEffectX::wantEvents(int32_t filter)
{
    return callHost(audioMasterWantMidi, 0, filter) != 0;
}

VstTimeInfo* AudioEffectX::getTimeInfo(int32_t filter)
{
    // The host answers with an address as an integer. Without a host callHost gives 0, which
    // becomes a null pointer, so callers must test the result before reading it.
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

bool AudioEffectX::sendVstEventsToHost(VstEvents* events)
{
    // Only an answer of exactly 1 counts as taken, where the other yes-or-no helpers accept
    // anything but 0.
    return callHost(audioMasterProcessEvents, 0, 0, events) == 1;
}

bool AudioEffectX::ioChanged()
{
    return callHost(audioMasterIOChanged) != 0;
}

bool AudioEffectX::sizeWindow(int32_t width, int32_t height)
{
    // The width travels as index and the height as value.
    return callHost(audioMasterSizeWindow, width, height) != 0;
}

double AudioEffectX::updateSampleRate()
{
    const intptr_t rate = callHost(audioMasterGetSampleRate);
    // An answer of 0, as when there is no host, leaves the stored rate as it was. The field is
    // written directly, so an overridden setSampleRate is not told of the change.
    if (rate > 0) sampleRate = float(rate);
    return sampleRate;
}

int32_t AudioEffectX::updateBlockSize()
{
    const intptr_t size = callHost(audioMasterGetBlockSize);
    // intptr_t can be wider than int32_t, so the upper bound is tested before narrowing. A size
    // outside 1..INT32_MAX keeps the previous block size, and setBlockSize is not called.
    if (size > 0 && size <= INT32_MAX) blockSize = int32_t(size);
    return blockSize;
}

int32_t AudioEffectX::getInputLatency()
{
    return int32_t(callHost(audioMasterGetInputLatency));
}

int32_t AudioEffectX::getOutputLatency()
{
    return int32_t(callHost(audioMasterGetOutputLatency));
}

int32_t AudioEffectX::getCurrentProcessLevel()
{
    return int32_t(callHost(audioMasterGetCurrentProcessLevel));
}

int32_t AudioEffectX::getAutomationState()
{
    return int32_t(callHost(audioMasterGetAutomationState));
}

bool AudioEffectX::getHostVendorString(char* text)
{
    // Ended first, so the caller reads an empty string when the host writes nothing. The text
    // pointer itself must not be null.
    text[0] = 0;
    return callHost(audioMasterGetVendorString, 0, 0, text) != 0;
}

bool AudioEffectX::getHostProductString(char* text)
{
    text[0] = 0;
    return callHost(audioMasterGetProductString, 0, 0, text) != 0;
}

int32_t AudioEffectX::getHostVendorVersion()
{
    return int32_t(callHost(audioMasterGetVendorVersion));
}

intptr_t AudioEffectX::hostVendorSpecific(int32_t index, intptr_t value, void* ptr, float opt)
{
    return callHost(audioMasterVendorSpecific, index, value, ptr, opt);
}

int32_t AudioEffectX::canHostDo(char* text)
{
    return int32_t(callHost(audioMasterCanDo, 0, 0, text));
}

int32_t AudioEffectX::getHostLanguage()
{
    return int32_t(callHost(audioMasterGetLanguage));
}

void* AudioEffectX::getDirectory()
{
    return reinterpret_cast<void*>(callHost(audioMasterGetDirectory));
}

bool AudioEffectX::updateDisplay()
{
    return callHost(audioMasterUpdateDisplay) != 0;
}

bool AudioEffectX::beginEdit(int32_t index)
{
    // Opens a touch that endEdit closes for the same index; the setParameterAutomated calls of one
    // gesture belong between the two.
    return callHost(audioMasterBeginEdit, index) != 0;
}

bool AudioEffectX::endEdit(int32_t index)
{
    return callHost(audioMasterEndEdit, index) != 0;
}

// ---- Speaker arrangements ---------------------------------------------------------------------------

bool AudioEffectX::allocateArrangement(VstSpeakerArrangement** arrangement, int32_t channels)
{
    if (!arrangement) return false;
    // The old record is freed before the new one is made, so the caller's pointer must be null or
    // come from an earlier allocation here, never uninitialised. If the allocation then fails, the
    // pointer is left null.
    deallocateArrangement(arrangement);
    channels = clampChannels(channels);
    // Never smaller than the declared record: hosts may copy the whole of it.
    size_t bytes =
        offsetof(VstSpeakerArrangement, speakers) + size_t(channels) * sizeof(VstSpeakerProperties);
    if (bytes < sizeof(VstSpeakerArrangement)) bytes = sizeof(VstSpeakerArrangement);
    // Zeroed memory leaves the type and all speaker fields at 0 until the caller fills them in.
    auto* made = static_cast<VstSpeakerArrangement*>(std::calloc(1, bytes));
    if (!made) return false;
    // Holds the clamped count, so it never promises more speakers than the block has room for.
    made->numChannels = channels;
    *arrangement = made;
    return true;
}

bool AudioEffectX::deallocateArrangement(VstSpeakerArrangement** arrangement)
{
    if (!arrangement) return false;
    // Freeing null does nothing and the pointer is cleared afterwards, so a second call on it is
    // harmless.
    std::free(*arrangement);
    *arrangement = nullptr;
    return true;
}

bool AudioEffectX::copySpeaker(VstSpeakerProperties* to, const VstSpeakerProperties* from)
{
    if (!to || !from) return false;
    to->azimuth = from->azimuth;
    to->elevation = from->elevation;
    to->radius = from->radius;
    to->reserved = from->reserved;
    std::memcpy(to->name, from->name, sizeof to->name);
    // The source name may fill its array with no terminator; the last byte is given up to
    // guarantee one in the copy.
    to->name[sizeof to->name - 1] = 0;
    to->type = from->type;
    std::memcpy(to->future, from->future, sizeof to->future);
    return true;
}

// The source must not be the record that the destination pointer already holds, because that one
// is freed before anything is copied.
bool AudioEffectX::matchArrangement(VstSpeakerArrangement** to, const VstSpeakerArrangement* from)
{
    if (!to || !from) return false;
    // The same clamped count sizes the copy and bounds the loop: a source claiming 5000 channels
    // yields a copy of 1024 that also says 1024.
    const int32_t channels = clampChannels(from->numChannels);
    if (!allocateArrangement(to, channels)) return false;
    (*to)->type = from->type;
    // Speakers can lie past the array the record declares, so speakerAt works out each address
    // from the start of the block.
    for (int32_t i = 0; i < channels; ++i)
        copySpeaker(ks::speakerAt(*to, i), ks::speakerAt(from, i));
    return true;
}
