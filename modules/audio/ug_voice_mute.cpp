#include "modules/audio/ug_voice_mute.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"

#include <typeinfo>

namespace
{
// Serves only while no module library describes the id: a library's record takes its place.
const bool registered = []
{
    ModuleRegistry& registry = ModuleRegistry::Instance();
    if (!ks::registerBuiltInModule(registry, "KS Voice Mute", 0, 32829, nullptr,
                                   &ks::dspFactory<ug_voice_mute>, 0))
        return false;
    registry.FindById(u"KS Voice Mute")->SetLibraryReplaceable(true);
    return true;
}();
} // namespace

ug_voice_mute::ug_voice_mute() = default;

void ug_voice_mute::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal In", DR_IN, DT_FSAMPLE, u"0",
                                       CString(), PinFlags::LinearInput, CString(), &in_));
    list.push_back(new InterfaceObject(&voiceActive_, typeid(float), u"Voice/Active", DR_IN, DT_FLOAT, u"0",
                                       CString(), PinFlags::HostConnect | PinFlags::Private));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal Out", DR_OUT, DT_FSAMPLE, u"0",
                                       CString(), 0, CString(), &out_));
    list.push_back(
        new InterfaceObject(&enable_, typeid(float), u"Mute Enable", DR_IN, DT_FLOAT, u"0", CString(), 0));
}

int ug_voice_mute::Open()
{
    ug_base::Open();
    gain_.Open(master ? master->SampleRate() : 44100.0f);
    gain_.SetVoiceActive(voiceActive_);
    gain_.SetEnable(enable_);
    SetProcessFunction(&ug_voice_mute::Process);
    outputStreaming_ = true; // so that the first report below is made
    ReportOutputState(sampleClock, false);
    return 0;
}

void ug_voice_mute::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    // A held output takes a new value when the input takes one (unless muted) or the gain jumps;
    // its listeners read it again only when told.
    const float gainBefore = gain_.Gain();
    bool valueChanged = false;
    switch (input->index)
    {
    case PN_SIGNAL_IN:
        gain_.SetInputStreaming(state == ST_RUN);
        valueChanged = gainBefore != 0.0f;
        break;
    case PN_VOICE_ACTIVE:
        gain_.SetVoiceActive(voiceActive_);
        valueChanged = gain_.Gain() != gainBefore;
        break;
    case PN_ENABLE:
        gain_.SetEnable(enable_);
        valueChanged = gain_.Gain() != gainBefore;
        break;
    default:
        return;
    }
    ReportOutputState(time, valueChanged);
}

void ug_voice_mute::Process(int bufferOffset, int sampleFrames)
{
    if (!in_ || !out_) return; // placed by hand and left unconnected: nothing to mute
    gain_.Process(in_ + bufferOffset, out_ + bufferOffset, sampleFrames);
    // A fade that ended in this piece: the output holds still from its end.
    ReportOutputState(sampleClock + sampleFrames, false);
}

void ug_voice_mute::ReportOutputState(ks::SampleTime time, bool valueChanged)
{
    if (gain_.TakeOutputReport(outputStreaming_, valueChanged))
        plugs[PN_SIGNAL_OUT]->SetState(time, outputStreaming_ ? ST_RUN : ST_STATIC);
}
