/*
 * Feeds the host's audio into the module graph and gives host MIDI its way in. Opening registers
 * the module with the plug-in object that owns the engine. That object hands over the host's
 * buffer pointers before a block, and the process function copies from them into the output plugs'
 * sample blocks, moving each pointer on as it goes. The pointers thus keep the place in the host's
 * block between sub-blocks; closing or deleting withdraws the registration.
 */
#include "shell/ug_vst_in.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"
#include "shell/AppEngineHost.h"
#include "shell/KsVst.h"

#include <cstring>
#include <typeinfo>

namespace
{
ks::ModuleRegistration vstInRegistration("VST Input", 494, 32829, nullptr, &ks::dspFactory<ug_vst_in>,
                                         ModuleFlags::Mark8);
}

namespace ks
{
KsVst* pluginOfModule(const ug_base& module)
{
    // Null comes back both for a module without a master and for an engine run by another kind of
    // host, so callers test the result.
    KsAudioMaster* master = module.GetMaster();
    auto* host = master ? dynamic_cast<AppEngineHost*>(master->Host()) : nullptr;
    return host ? host->Plugin() : nullptr;
}
} // namespace ks

ug_vst_in::ug_vst_in() = default;

ug_vst_in::~ug_vst_in()
{
    // A graph deleted without being closed must not stay registered.
    if (plugin_ && plugin_->GetHostInputModule() == this) plugin_->SetHostInputModule(nullptr);
}

void ug_vst_in::ListInterface(InterfaceObjectArray& list)
{
    // The order fixes the numbering: MIDI stays first, because Open reaches channel i through plug
    // i + 1.
    list.push_back(new InterfaceObject(&midiOut_, typeid(midi_output), u"MIDI Out", DR_OUT, DT_MIDI, u"0",
                                       CString(), 0));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Audio", DR_OUT, DT_FSAMPLE, CString(),
                                       CString(), PinFlags::AutoDuplicate));
}

int ug_vst_in::Open()
{
    plugin_ = ks::pluginOfModule(*this);
    if (plugin_) plugin_->SetHostInputModule(this);
    ug_base::Open();
    const int32_t audio = AudioPlugCount();
    hostInputs_.assign(size_t(audio), nullptr);
    blocks_.assign(size_t(audio), nullptr);
    for (int32_t i = 0; i < audio; ++i)
    {
        UPlug* plug = GetPlug(i + 1);
        blocks_[size_t(i)] = plug->GetSamplePtr();
        // The host's signal moves every sample: whatever it feeds must not settle. The design's
        // copies of the auto-duplicating pin had their (empty) value applied while the graph was
        // built, which would announce the output static on the first block: that is dropped.
        plug->flags &= ~uint32_t(PF_VALUE_CHANGED);
        plug->SetState(sampleClock, ST_RUN);
    }
    if (audio == 0)
    {
        SetProcessFunction(&ug_base::ProcessIdle);
    }
    else
    {
        flags |= UGF_NEVER_SLEEPS;
        SetProcessFunction(&ug_vst_in::ProcessCopy);
    }
    return 0;
}

int ug_vst_in::Close()
{
    // Another instance may have registered since, and its registration must survive this close.
    if (plugin_ && plugin_->GetHostInputModule() == this) plugin_->SetHostInputModule(nullptr);
    plugin_ = nullptr;
    return ug_base::Close();
}

void ug_vst_in::SetHostInputs(float* const* inputs, int32_t channels)
{
    // Every entry is rewritten, so no pointer advanced during the previous block is carried over.
    const size_t count = hostInputs_.size();
    for (size_t i = 0; i < count; ++i)
        hostInputs_[i] = inputs && int32_t(i) < channels ? inputs[i] : nullptr;
}

void ug_vst_in::ProcessCopy(int bufferOffset, int sampleFrames)
{
    if (sampleFrames <= 0) return;
    const size_t bytes = size_t(sampleFrames) * sizeof(float);
    const size_t count = hostInputs_.size();
    for (size_t i = 0; i < count; ++i)
    {
        float* block = blocks_[i];
        if (!block) continue;
        // A reference, so that the advance lasts into the next call. The offset applies to the
        // engine's block alone: after 64 frames at offset 0, a call at offset 64 reads host sample
        // 64 through the moved pointer.
        const float*& source = hostInputs_[i];
        if (source)
        {
            std::memcpy(block + bufferOffset, source, bytes);
            source += sampleFrames;
        }
        else
        {
            std::memset(block + bufferOffset, 0, bytes);
        }
    }
}
