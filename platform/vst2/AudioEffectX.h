#pragma once
// AudioEffectX: the extended plug-in base (events, pin and speaker properties, names, capability
// queries, the host's time and window services).
//
// The dispatcher answers the extended opcodes through the virtual operations below; the defaults
// answer "not supported". The host-service helpers call the host callback from the calling thread:
// getTimeInfo and sendVstEventsToHost are meant for the audio thread, the window and edit calls for
// the GUI side. Speaker arrangements made by allocateArrangement belong to the caller, who frees
// them with deallocateArrangement.

#include "platform/vst2/AudioEffect.h"

class AudioEffectX : public AudioEffect
{
public:
    AudioEffectX(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams);

    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

    /// Events for the next processReplacing; valid until that call returns.
    virtual int32_t processEvents(VstEvents* events) { return 0; }
    virtual bool canParameterBeAutomated(int32_t index) { return true; }
    virtual bool string2parameter(int32_t index, char* text) { return false; }
    virtual int32_t getNumCategories() { return 1; }
    /// Writes at most kVstMaxProgNameLen bytes, terminator included.
    virtual bool getProgramNameIndexed(int32_t category, int32_t index, char* text) { return false; }
    virtual bool copyProgram(int32_t destination) { return false; }
    virtual bool getInputProperties(int32_t index, VstPinProperties* properties) { return false; }
    virtual bool getOutputProperties(int32_t index, VstPinProperties* properties) { return false; }
    virtual VstPlugCategory getPlugCategory();
    /// The host proposes arrangements (its own records); true when both are taken.
    virtual bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output)
    {
        return false;
    }
    /// Stores the addresses of the instance's own arrangements.
    virtual bool getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output)
    {
        *input = nullptr;
        *output = nullptr;
        return false;
    }
    virtual bool setBypass(bool onOff) { return false; }
    virtual bool setBlockSizeAndSampleRate(int32_t size, float rate)
    {
        blockSize = size;
        sampleRate = rate;
        return true;
    }
    /// Each writes at most kVstMaxEffectNameLen / kVstMaxVendorStrLen / kVstMaxProductStrLen bytes.
    virtual bool getEffectName(char* name) { return false; }
    virtual bool getVendorString(char* text) { return false; }
    virtual bool getProductString(char* text) { return false; }
    virtual int32_t getVendorVersion() { return 0; }
    virtual intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) { return 0; }
    /// 1: can do, -1: cannot, 0: does not know.
    virtual int32_t canDo(char* text) { return 0; }
    virtual int32_t getGetTailSize() { return 0; }
    virtual int32_t fxIdle() { return 0; }
    virtual bool getParameterProperties(int32_t index, VstParameterProperties* properties) { return false; }
    virtual int32_t getVstVersion() { return kVstVersion; }
    virtual bool beginSetProgram() { return false; }
    virtual bool endSetProgram() { return false; }
    virtual int32_t startProcess() { return 0; }
    virtual int32_t stopProcess() { return 0; }
    virtual bool setProcessPrecision(int32_t precision) { return false; }
    virtual int32_t getNumMidiInputChannels() { return 0; }
    virtual int32_t getNumMidiOutputChannels() { return 0; }

    // Host services.
    /// Asks the host for MIDI (older hosts need it).
    bool wantEvents(int32_t filter = 1);
    /// The host's transport, owned by the host; null when it has none. `filter` is VstTimeInfoFlags.
    VstTimeInfo* getTimeInfo(int32_t filter);
    /// Hands events to the host; true when it took them.
    bool sendVstEventsToHost(VstEvents* events);
    /// Tells the host that counts, latency or flags changed.
    bool ioChanged();
    bool sizeWindow(int32_t width, int32_t height);
    /// Asks the host for its rate / block size and takes the answer when it gives one.
    double updateSampleRate();
    int32_t updateBlockSize();
    int32_t getInputLatency();
    int32_t getOutputLatency();
    int32_t getCurrentProcessLevel();
    int32_t getAutomationState();
    /// `text` must hold kVstMaxVendorStrLen / kVstMaxProductStrLen bytes.
    bool getHostVendorString(char* text);
    bool getHostProductString(char* text);
    int32_t getHostVendorVersion();
    intptr_t hostVendorSpecific(int32_t index, intptr_t value, void* ptr, float opt);
    /// 1: the host can, -1: cannot, 0: does not know.
    int32_t canHostDo(char* text);
    int32_t getHostLanguage();
    void* getDirectory();
    bool updateDisplay();
    bool beginEdit(int32_t index);
    bool endEdit(int32_t index);

    // The effect record's setup.
    void isSynth(bool state = true) { setFlag(effFlagsIsSynth, state); }
    void noTail(bool state = true) { setFlag(effFlagsNoSoundInStop, state); }

    // Speaker arrangements.
    /// Replaces `*arrangement` (freed first) with a cleared one for `channels` channels.
    bool allocateArrangement(VstSpeakerArrangement** arrangement, int32_t channels);
    bool deallocateArrangement(VstSpeakerArrangement** arrangement);
    bool copySpeaker(VstSpeakerProperties* to, const VstSpeakerProperties* from);
    /// Makes `*to` a copy of `from`, allocating it for `from`'s channel count.
    bool matchArrangement(VstSpeakerArrangement** to, const VstSpeakerArrangement* from);
};

namespace ks
{
/// The speaker `index` of an arrangement made for at least index + 1 channels.
inline VstSpeakerProperties* speakerAt(VstSpeakerArrangement* arrangement, int32_t index)
{
    auto* base = reinterpret_cast<unsigned char*>(arrangement) + offsetof(VstSpeakerArrangement, speakers);
    return reinterpret_cast<VstSpeakerProperties*>(base + size_t(index) * sizeof(VstSpeakerProperties));
}
inline const VstSpeakerProperties* speakerAt(const VstSpeakerArrangement* arrangement, int32_t index)
{
    auto* base =
        reinterpret_cast<const unsigned char*>(arrangement) + offsetof(VstSpeakerArrangement, speakers);
    return reinterpret_cast<const VstSpeakerProperties*>(base + size_t(index) * sizeof(VstSpeakerProperties));
}
} // namespace ks
