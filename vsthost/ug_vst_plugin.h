#pragma once
// ug_vst_plugin ("VST Plugin"): runs a hosted VST 2 plug-in in the engine.
//
// The module's audio inputs are the plug-in's input channels and its audio outputs the plug-in's
// output channels, one plug each; MIDI on "MIDI In" reaches the plug-in at its sample positions
// through the "Channel" filter; MIDI the plug-in sends comes out of "MIDI Out"; with "MIDI
// Automation", controllers drive the plug-in's parameters through the controller assignments of the
// document module's parameters. Two options work around plug-ins that misbehave: "ProcessReplacing
// Fix" processes through the accumulating `process` (outputs cleared first), "Data Alignment Fix"
// always calls the plug-in with 32 samples in the module's own buffers (the re-blocked routines);
// either switches the routine at once.
//
// Plug order on the DSP side: "MIDI In", "Channel", "MIDI Out", the audio inputs, the audio outputs,
// then the four options. The document module makes the audio plugs (one per channel) and hands
// the module its wrapper and itself before Open; a module without a wrapper (a voice clone)
// outputs silence and calls nothing.
//
// Audio thread, except construction, the hand-over and Open/Close (engine start and stop). Storage
// (pointer tables, staging buffers, the MIDI ring, the event list, the controller map) is sized at
// Open; processing allocates nothing. MIDI that finds the ring or the event list full is dropped
// and counted.

#include "engine/TimedMidiBuffer.h"
#include "engine/UPlug.h"
#include "engine/ug_base.h"
#include "engine/ug_midi_device.h"
#include "platform/vst2/VstEventList.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class HostedPluginPanel;
class VST_Wrapper;
class parameter_vst;

class ug_vst_plugin : public ug_base
{
public:
    /// Samples per plug-in call of the re-blocked routines.
    static constexpr int kAlignedBlock = 32;
    /// Bytes of the MIDI ring towards the plug-in.
    static constexpr int32_t kRingBytes = 1024;
    /// The module's private event: a controller (pin field) and its value (size field).
    static constexpr int32_t kControllerEvent = 15;
    /// GUI notification: a controller assignment changed.
    static constexpr int32_t kNotifyControllerMap = 8;

    /// The catalogue's form: one description of each audio pin, repeated by the document per channel.
    ug_vst_plugin();
    /// A module shaped for that many channels without a document: its pin list holds one audio pin
    /// per channel (voice clones repeat their prototype's plugs this way; tests build it directly).
    ug_vst_plugin(int32_t inputs, int32_t outputs);
    ~ug_vst_plugin() override;

    void RunBlock(int bufferOffset, int sampleFrames) override;
    void OnUiNotify(int32_t code, int32_t value) override;
    void HandleEvent(KestruneEvent* e) override;
    /// A module with this one's channels (a voice clone), or the catalogue's form before plugs exist.
    ug_base* Create() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    int Close() override;

    /// Set by the document module after it made the module, before Open. Neither is owned.
    void SetWrapper(VST_Wrapper* wrapper) { wrapper_ = wrapper; }
    void SetPanel(HostedPluginPanel* panel) { panel_ = panel; }
    VST_Wrapper* GetWrapper() const { return wrapper_; }

    /// MIDI the plug-in sends while the module calls it (the owner's ProcessEvents): out of "MIDI
    /// Out" at the time of the call's first output sample plus each event's delta. Events sent from
    /// another thread, or outside a call (the wrapper's processing call), are dropped and counted.
    void SendPluginMidi(VstEvents* events);

    int32_t InputCount() const { return int32_t(inputBuffers_.size()); }
    int32_t OutputCount() const { return int32_t(outputBuffers_.size()); }
    /// Messages that found the ring or the plug-in's event list full, or came from the wrong thread.
    uint32_t DroppedMidi() const;

protected:
    CString ClassName() const override { return "ug_vst_plugin"; }

private:
    void CountAudioPlugs(int32_t& inputs, int32_t& outputs) const;
    void StartPlugin();
    void ChooseProcessRoutine();
    void BuildControllerMap();
    void MoveMidiToPlugin(ks::SampleTime end, ks::SampleTime shift);
    void ConvertControllers(ks::SampleTime end, ks::SampleTime shift);
    void ApplyController(int32_t controller, int32_t value);
    void BuildVstEvents(ks::SampleTime start, int32_t frames);
    /// Hands the built events and then the audio to the plug-in.
    template <bool Accumulate>
    void CallPlugin(float** inputs, float** outputs, int32_t frames, ks::SampleTime firstOutput);
    template <bool Accumulate> void ProcessDirect(int bufferOffset, int sampleFrames);
    template <bool Accumulate> void ProcessReblocked(int bufferOffset, int sampleFrames);
    void ProcessSilence(int bufferOffset, int sampleFrames);

    // Pins.
    midi_input midiIn_ = 0;
    int16_t channel_ = -1;
    midi_output midiOut_;
    bool processReplacingFix_ = false;
    bool dataAlignmentFix_ = false;
    bool midiAutomation_ = false;
    bool controlsOnPanel_ = false;
    const int32_t shapedInputs_ = -1; // -1: the catalogue's form
    const int32_t shapedOutputs_ = -1;

    VST_Wrapper* wrapper_ = nullptr;
    HostedPluginPanel* panel_ = nullptr;
    int processReplacingPlug_ = -1;
    int dataAlignmentPlug_ = -1;

    // Channels, sized at Open.
    std::vector<float*> inputBuffers_;
    std::vector<float*> outputBuffers_;
    std::vector<float*> inputPointers_;
    std::vector<float*> outputPointers_;
    std::vector<float> inputStaging_;  // 64 samples per input
    std::vector<float> outputStaging_; // 64 samples per output
    std::vector<float> silence_;       // read by inputs without a source
    int stagedInput_ = 0;
    int outputReadPosition_ = kAlignedBlock;

    // MIDI.
    TimedMidiBuffer midiToPlugin_;
    ks::VstEventList events_;
    int16_t rpnNumber_ = -1;
    int16_t nrpnNumber_ = -1;
    // The parameters each controller drives: entries [mapStart_[c], mapStart_[c + 1]).
    std::vector<parameter_vst*> mapEntries_;
    std::array<int32_t, 129> mapStart_{};
    ks::SampleTime callOutputTime_ = 0;
    std::atomic<uint32_t> droppedMidi_{0};
};
