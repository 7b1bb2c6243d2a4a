#pragma once
// Stand-ins for the modules the voice list works with (patch-parameter setter, voice monitor,
// voice mute, note-driven trigger, drum trigger) and a source that makes them by catalogue id.

#include "engine/EngineTestKit.h"
#include "engine/DspModuleFactory.h"
#include "engine/VoiceList.h"

#include <cstring>
#include <string>
#include <typeinfo>

namespace ks::test
{
/// Records the per-voice values as "<voice><A|I|G><value>", e.g. "3A1", "3I60".
class SetterStandIn : public ug_base, public VoiceParameterSetter
{
public:
    SetterStandIn() { flags |= UGF_NEVER_SLEEPS | UGF_PARAMETER_SETTER; }
    ug_base* Create() override { return new SetterStandIn; }
    void SendVoiceActive(SampleTime, int32_t voice, float value) override { note(voice, 'A', int(value)); }
    void SendVoiceId(SampleTime, int32_t voice, int32_t key) override { note(voice, 'I', key); }
    void SendGate(SampleTime, int32_t voice, float value) override { note(voice, 'G', int(value)); }
    void HandleEvent(KestruneEvent* e) override
    {
        if (e->eventType == kEventReplayPendingKeys && container)
            container->RetriggerPendingKeys(e->timeStamp);
        else
            ug_base::HandleEvent(e);
    }

    std::string calls;

private:
    void note(int32_t voice, char what, int value)
    {
        if (!calls.empty())
            calls += ' ';
        calls += std::to_string(voice) + what + std::to_string(value);
    }
};

/// A voice monitor: an "In" that sums any number of sources.
class MonitorStandIn : public ug_base, public VoiceMonitorModule, public SummingModule
{
public:
    ug_base* Create() override { return new MonitorStandIn; }
    void ListInterface(InterfaceObjectArray& list) override
    {
        list.push_back(new InterfaceObject(nullptr, typeid(void), u"Out", DR_OUT, DT_FSAMPLE, u"0", CString(), 0));
        list.push_back(new InterfaceObject(nullptr, typeid(void), u"In", DR_IN, DT_FSAMPLE, u"0", CString(),
                                           PinFlags::SumsSources | PinFlags::LinearInput));
    }
    void SetVoice(Voice* v) override { voice = v; }
    void AddInput(UPlug* source) override
    {
        auto* p = new UPlug(this, DR_IN, DT_FSAMPLE);
        AddPlug(p);
        new connector(source, p);
    }
    Voice* voice = nullptr;
};

/// The voice-mute pins the voice list relies on: 0 in, 1 (untouched), 2 out, 3 default "1".
class VoiceMuteStandIn : public ug_base
{
public:
    ug_base* Create() override { return new VoiceMuteStandIn; }
    void ListInterface(InterfaceObjectArray& list) override
    {
        list.push_back(new InterfaceObject(nullptr, typeid(void), u"Signal", DR_IN, DT_FSAMPLE, u"0", CString(), 0));
        list.push_back(new InterfaceObject(nullptr, typeid(void), u"Spare", DR_IN, DT_FLOAT, u"0", CString(), 0));
        list.push_back(new InterfaceObject(nullptr, typeid(void), u"Out", DR_OUT, DT_FSAMPLE, u"0", CString(), 0));
        list.push_back(new InterfaceObject(nullptr, typeid(void), u"On", DR_IN, DT_FLOAT, u"0", CString(), 0));
    }
};

/// Makes the stand-ins by catalogue id while it is alive; which ones is chosen per test.
class StandInSource : public DspModuleSource
{
public:
    explicit StandInSource(bool monitors = false, bool mutes = false) : monitors(monitors), mutes(mutes)
    {
        previous_ = setDspModuleSource(this);
    }
    ~StandInSource() { setDspModuleSource(previous_); }
    ug_base* createDspModule(const char* id) override
    {
        if (std::strcmp(id, "KS Patch Parameter Setter") == 0)
            return new SetterStandIn;
        // Without monitors, a stand-in with no pins: the voice list then inserts none (the
        // catalogue's own "VoiceMonitor" would be made otherwise).
        if (std::strcmp(id, "VoiceMonitor") == 0)
            return monitors ? static_cast<ug_base*>(new MonitorStandIn) : new ProbeModule;
        // Without mutes, likewise a stand-in with no pins (the catalogue's built-in mute otherwise).
        if (std::strcmp(id, "KS Voice Mute") == 0)
            return mutes ? static_cast<ug_base*>(new VoiceMuteStandIn) : new ProbeModule;
        return nullptr;
    }
    bool monitors;
    bool mutes;

private:
    DspModuleSource* previous_;
};

/// Every voice of `c` idle and released, as its voice monitor would have found it before the first
/// note.
inline void markVoicesSilent(ug_container* c)
{
    for (int n = 0; n < c->GetVoiceCount(); ++n)
    {
        c->GetVoice(n)->state = 0;
        c->GetVoice(n)->releaseTime = 0;
    }
}

/// A note-driven module with one audio output and one audio input.
inline ProbeModule* addTrigger(TestEngine& e, uint32_t extraFlags = UGF_TRIGGERS_VOICES)
{
    auto* t = new ProbeModule({{u"Out", DR_OUT, DT_FSAMPLE}, {u"In", DR_IN, DT_FSAMPLE}});
    t->flags |= UGF_NOTE_SOURCE | extraFlags;
    e.master->RegisterUgWithNewHandle(t);
    t->CreatePlugsFromListInterface();
    t->CreateAudioBuffers();
    e.root->AddUg(t);
    return t;
}

/// A module that passes every downstream id to its outputs: the drum trigger's voice numbering.
class DrumStandIn : public ProbeModule, public DrumTrigger
{
public:
    DrumStandIn() : ProbeModule({{u"Out1", DR_OUT, DT_FSAMPLE}, {u"Out2", DR_OUT, DT_FSAMPLE}}) {}
    void AssignOutputVoices() override
    {
        for (size_t i = 0; i < plugs.size(); ++i)
        {
            const auto id = int32_t(i + 1);
            for (connector* c : plugs[i]->connectors)
            {
                ug_base* d = c->to->owner;
                if (d->voiceNumber < 0)
                {
                    d->voiceNumber = id;
                    d->PropagateVoiceDownstream(id);
                }
            }
        }
    }
};
} // namespace ks::test
