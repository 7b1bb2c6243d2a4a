/*
 * Delivers per-voice control values to the modules wired to its outputs. The voice list calls
 * SendVoiceActive, SendVoiceId and SendGate, which all end in SendToVoice; that walks one output's
 * connections and queues a pin event on the modules of the wanted voice. Open sends starting
 * values to all connections, whatever their voice, through the ordinary output path.
 */
#include "modules/midi/ug_patch_param_setter.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/InterfaceObject.h"
#include "engine/KestruneEvent.h"
#include "engine/TimedMidiOutput.h"
#include "engine/UPlug.h"
#include "engine/ug_container.h"

#include <typeinfo>

namespace
{
ks::ModuleRegistration patchParamSetterRegistration("KS Patch Parameter Setter", 146, 32829, nullptr,
                                                    &ks::dspFactory<ug_patch_param_setter>, 0x100);
}

ug_patch_param_setter::ug_patch_param_setter()
{
    flags |= UGF_NEVER_SLEEPS | UGF_PARAMETER_SETTER;
    SetProcessFunction(&ug_base::ProcessIdle);
}

void ug_patch_param_setter::ListInterface(InterfaceObjectArray& list)
{
    // The order fixes the plug indexes: VoiceActive, VoiceId and Gate must stay at 2, 3 and 4 to
    // match the constants that the send methods use.
    list.push_back(new InterfaceObject(&midiIn, typeid(int32_t), u"MIDI In", DR_IN, DT_MIDI, u"0", CString(), 0));
    list.push_back(new InterfaceObject(&midiOut, typeid(midi_output), u"MIDI Out", DR_OUT, DT_MIDI, CString(), CString(), 0));
    list.push_back(new InterfaceObject(&voiceActive, typeid(float), u"VoiceActive", DR_OUT, DT_FLOAT, CString(), CString(), 0));
    list.push_back(new InterfaceObject(&voiceId, typeid(int32_t), u"VoiceId", DR_OUT, DT_INT, CString(), CString(), 0));
    list.push_back(new InterfaceObject(&gate, typeid(float), u"Gate", DR_OUT, DT_FLOAT, CString(), CString(), 0));
}

int ug_patch_param_setter::Open()
{
    for (int32_t i : {kVoiceActivePlug, kVoiceIdPlug, kGatePlug})
    {
        // Marked as changed so that TransmitChangedOutputs below has them to send, although
        // nothing has altered their values yet.
        if (i < GetPlugCount())
            GetPlug(i)->flags |= PF_VALUE_CHANGED;
    }
    const int result = ug_base::Open();
    TransmitChangedOutputs();
    return result;
}

void ug_patch_param_setter::HandleEvent(KestruneEvent* e)
{
    if (e->eventType == ks::kEventReplayPendingKeys && container)
    {
        // The replay is handled by the container's voice list; with no container the event falls
        // through to the base class.
        container->RetriggerPendingKeys(e->timeStamp);
        return;
    }
    ug_base::HandleEvent(e);
}

void ug_patch_param_setter::SendToVoice(ks::SampleTime time, int32_t plugIndex, int32_t voice, int32_t datatype,
                                        int32_t size, const void* data)
{
    if (plugIndex < 0 || plugIndex >= GetPlugCount())
        return;
    for (connector* c : GetPlug(plugIndex)->connectors)
    {
        UPlug* dest = c->to;
        // One output is wired to modules of many voices, so the filter is on the receiving module;
        // if none is in `voice`, nothing is queued.
        if (dest->UG()->voiceNumber == voice)
            dest->UG()->QueuePinEvent(time, dest->index, datatype, data, size);
    }
}

void ug_patch_param_setter::SendVoiceActive(ks::SampleTime time, int32_t voice, float value)
{
    // The cache covers voices 0..127; a voice number outside it is sent without caching rather
    // than written past the cache.
    if (voice >= 0 && voice < int32_t(voiceActiveCache.size()))
    {
        // The cache starts at 0.0, so a first 0.0 for a voice is dropped, and a first 1.0 is
        // stored and sent.
        if (voiceActiveCache[size_t(voice)] == value)
            return;
        voiceActiveCache[size_t(voice)] = value;
    }
    SendToVoice(time, kVoiceActivePlug, voice, DT_FLOAT, 4, &value);
}

void ug_patch_param_setter::SendVoiceId(ks::SampleTime time, int32_t voice, int32_t key)
{
    SendToVoice(time, kVoiceIdPlug, voice, DT_INT, 4, &key);
}

void ug_patch_param_setter::SendGate(ks::SampleTime time, int32_t voice, float value)
{
    // Not cached, unlike VoiceActive: a gate of 1.0 sent twice is queued twice.
    SendToVoice(time, kGatePlug, voice, DT_FLOAT, 4, &value);
}

UPlug* ug_patch_param_setter::VoiceSignalOutput(const CString& hostControl)
{
    const int32_t plug = hostControl == u"Voice/Active"           ? kVoiceActivePlug
                         : hostControl == u"Voice/Gate"           ? kGatePlug
                         : hostControl == u"Voice/VirtualVoiceId" ? kVoiceIdPlug
                                                                  : -1;
    // Null for an unknown name, or when the plug does not exist.
    return plug >= 0 && plug < GetPlugCount() ? GetPlug(plug) : nullptr;
}
