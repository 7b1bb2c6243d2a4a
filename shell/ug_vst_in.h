#pragma once
// ug_vst_in ("VST Input"): the graph's source of the host's audio and MIDI. Plug 0 ("MIDI Out")
// carries the MIDI the plug-in object receives from the host; plugs 1.. carry the host's input
// channels, one per plug, copied sub-block by sub-block from the host's buffers.
//
// Registered with the plug-in object while open. Runs on the audio thread; the plug-in object hands
// it the host's buffers on that thread just before the engine runs a block.

#include "engine/UPlug.h"
#include "engine/ug_base.h"

#include <cstdint>
#include <vector>

class KsVst;

class ug_vst_in : public ug_base
{
public:
    ug_vst_in();
    ~ug_vst_in() override;

    ug_base* Create() override { return new ug_vst_in; }
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    int Close() override;

    /// The host's input buffers for the coming block; `channels` buffers are read (a missing
    /// channel, or a null pointer, reads as silence). Audio thread.
    void SetHostInputs(float* const* inputs, int32_t channels);
    /// Where host MIDI enters the graph.
    const midi_output& MidiOut() const { return midiOut_; }
    int32_t AudioPlugCount() const { return GetPlugCount() > 0 ? GetPlugCount() - 1 : 0; }

protected:
    CString ClassName() const override { return "ug_vst_in"; }

private:
    void ProcessCopy(int bufferOffset, int sampleFrames);

    midi_output midiOut_;
    std::vector<const float*> hostInputs_; // one per audio plug, advanced sub-block by sub-block
    std::vector<float*> blocks_;           // the audio plugs' sample blocks
    KsVst* plugin_ = nullptr;              // not owned
};

namespace ks
{
/// The plug-in object that owns the engine `module` runs in, or null (an engine without one).
KsVst* pluginOfModule(const ug_base& module);
} // namespace ks
