#pragma once
// AudioEffect and AEffEditor: the plug-in side's base classes over the VST 2 effect record.
//
// An AudioEffect owns the AEffect record that its host sees; the record's function pointers are
// static trampolines that find the object through `AEffect::object` and call its virtual
// operations. The trampolines are the C entry points of the plug-in: no exception ever leaves
// them. A failed dispatcher call answers 0, a failed getParameter 0, a failed processReplacing
// leaves silence in the outputs and a failed accumulating process adds nothing; each failure is
// counted. Threads are the host's: the dispatcher runs on whatever thread the host calls it, the
// process calls run on the audio thread. A call from the host's GUI thread sends, before it returns,
// what the plug-in has queued for the host (HostCallQueue.h); the process calls mark their thread as
// one that never does. The host's close request deletes the object (deleteWhenDone).

#include "platform/sys/GuiContext.h"
#include "platform/sys/LibraryStatic.h"
#include "platform/vst2/Vst2Interface.h"

#include <atomic>
#include <cstdint>
#include <memory>

class AudioEffect;

/// The host's GUI thread's calls into one instance, as the queue of host calls counts them
/// (HostCallQueue.h): how many are in progress, and when the last began or ended (milliseconds of the
/// steady clock). Any thread.
struct HostGuiCalls
{
    std::atomic<int> inProgress{0};
    std::atomic<int64_t> last{0};
};

/// The plug-in's editor: the part of an instance that draws into a window the host gives it.
/// Made and owned by its AudioEffect; called on the host's GUI thread.
class AEffEditor
{
public:
    explicit AEffEditor(AudioEffect* effect = nullptr) : effect(effect) {}
    virtual ~AEffEditor() = default;

    /// Stores the address of the editor's rectangle in `*rect` (owned by the editor).
    virtual bool getRect(ERect** rect)
    {
        *rect = nullptr;
        return false;
    }
    /// `parent` is the host's window (an X11 window id).
    virtual bool open(void* parent)
    {
        systemWindow = parent;
        return false;
    }
    virtual void close() { systemWindow = nullptr; }
    virtual void idle() {}
    virtual void update() { updateFlag = 1; }
    virtual void postUpdate() { updateFlag = 1; }
    virtual bool onKeyDown(VstKeyCode& key) { return false; }
    virtual bool onKeyUp(VstKeyCode& key) { return false; }
    virtual bool setKnobMode(int32_t mode) { return false; }
    virtual bool onWheel(float distance) { return false; }

    AudioEffect* getEffect() const { return effect; }
    void* getSystemWindow() const { return systemWindow; }
    bool isOpen() const { return systemWindow != nullptr; }

protected:
    AudioEffect* effect = nullptr;
    void* systemWindow = nullptr;
    int32_t updateFlag = 0;
};

/// Base of a plug-in instance: the effect record, the host callback and the state every instance
/// keeps (sample rate, block size, program and parameter counts, current program, editor).
class AudioEffect
{
public:
    AudioEffect(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams);
    virtual ~AudioEffect();
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    /// Answers one host request. Overrides handle their opcodes and pass the others on.
    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    virtual void open() {}
    /// Called by the host's close request just before the object is deleted.
    virtual void close() {}
    /// Called by the host's close request after close(): deletes the object. An effect whose parts a
    /// thread of its own still runs in may keep itself until that thread is done, and must then call
    /// the host no more.
    virtual void deleteWhenDone() { delete this; }

    virtual void setProgram(int32_t program) { curProgram.store(program, std::memory_order_relaxed); }
    virtual int32_t getProgram() { return curProgram.load(std::memory_order_relaxed); }
    virtual void setProgramName(char* name) {}
    /// Writes at most kVstMaxProgNameLen bytes, terminator included.
    virtual void getProgramName(char* name) { *name = 0; }
    /// Each writes at most kVstMaxParamStrLen bytes, terminator included (hosts give more).
    virtual void getParameterLabel(int32_t index, char* label) { *label = 0; }
    virtual void getParameterDisplay(int32_t index, char* text) { *text = 0; }
    virtual void getParameterName(int32_t index, char* text) { *text = 0; }
    virtual float getVu() { return 0; }
    /// Stores the address of the chunk (owned by the object) in `*data`; returns its size in bytes.
    virtual int32_t getChunk(void** data, bool isPreset = false) { return 0; }
    virtual int32_t setChunk(void* data, int32_t byteSize, bool isPreset = false) { return 0; }
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(int32_t size) { blockSize = size; }
    virtual void suspend() {}
    virtual void resume() {}

    /// Parameter values are 0..1. Called on any thread, the audio thread included.
    virtual void setParameter(int32_t index, float value) {}
    virtual float getParameter(int32_t index) { return 0; }
    /// Sets the parameter and tells the host, as if the user had moved it.
    virtual void setParameterAutomated(int32_t index, float value);

    /// Adds into `outputs` (older hosts).
    virtual void process(float** inputs, float** outputs, int32_t sampleFrames) {}
    /// Replaces `outputs`. Audio thread.
    virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {}

    // The host's answers.
    /// The host's interface version; 1 for the oldest hosts, 0 when there is no host.
    virtual int32_t getMasterVersion();
    virtual int32_t getCurrentUniqueId();
    virtual void masterIdle();

    /// From now on callHost calls the host no more (it closed the instance; the object stays a while),
    /// and calls still queued for it are dropped.
    void forgetHost();
    /// Calls the host callback with this instance's record; 0 when there is no callback. On the GUI
    /// side (the calling thread holds the GUI context) the host is not called: a call that only tells
    /// it something is queued and sent once the context is let go, a question is answered from what
    /// the plug-in knows (HostCallQueue.h). A begin edit, automate or end edit made at once, off the
    /// audio thread, asks the host the time first (HostCallQueue::callNow).
    intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0) const;
    /// The host's callback; null once the host is forgotten.
    audioMasterCallback hostCallback() const { return audioMaster.load(); }
    /// How the host's GUI thread calls this instance (HostCallQueue.h).
    HostGuiCalls& hostGuiCalls() const { return hostGuiCalls_; }
    /// The user's touches the host was not told, being too slow to hear them (frames that waited whole while
    /// the host was behind: HostCallQueue.h), so far. Any thread.
    uint32_t untoldTouches() const { return untoldTouches_.load(std::memory_order_relaxed); }
    void countUntoldTouches(uint32_t count) const
    {
        untoldTouches_.fetch_add(count, std::memory_order_relaxed);
    }
    /// The host's version as it gave it when the instance was made (outside any lock of ours); 0 unknown.
    int32_t hostVersion() const { return hostVersion_.load(std::memory_order_relaxed); }
    void setHostVersion(int32_t version) { hostVersion_.store(version, std::memory_order_relaxed); }

    AEffect* getAeffect() { return &cEffect; }
    float getSampleRate() const { return sampleRate; }
    int32_t getBlockSize() const { return blockSize; }
    AEffEditor* getEditor() const { return editor; }
    /// Makes `newEditor` (owned) the editor and sets or clears the has-editor flag.
    void setEditor(AEffEditor* newEditor);

    // The effect record's setup.
    void setUniqueID(int32_t id) { cEffect.uniqueID = id; }
    void setNumInputs(int32_t count) { cEffect.numInputs = count; }
    void setNumOutputs(int32_t count) { cEffect.numOutputs = count; }
    void setNumPrograms(int32_t count);
    void setNumParams(int32_t count);
    void setInitialDelay(int32_t samples) { cEffect.initialDelay = samples; }
    void setEffectVersion(int32_t version) { cEffect.version = version; }
    void hasVu(bool state = true) { setFlag(effFlagsHasVu, state); }
    void hasClip(bool state = true) { setFlag(effFlagsHasClip, state); }
    void canMono(bool state = true) { setFlag(effFlagsCanMono, state); }
    void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }

    /// Whether the calling thread is in a host's call to a plug-in of this library (a trampoline below,
    /// the processing calls aside): such a call never waits on the user.
    static bool inHostCall();

    /// Calls of the trampolines that ended in an exception and were answered with a failure.
    uint32_t failedCallCount() const { return failedCalls_.load(std::memory_order_relaxed); }

    // The trampolines the effect record points to. Never throw.
    static intptr_t dispatchEffClass(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                     float opt) noexcept;
    static float getParameterClass(AEffect* e, int32_t index) noexcept;
    static void setParameterClass(AEffect* e, int32_t index, float value) noexcept;
    static void processClass(AEffect* e, float** inputs, float** outputs, int32_t sampleFrames) noexcept;
    static void processClassReplacing(AEffect* e, float** inputs, float** outputs,
                                      int32_t sampleFrames) noexcept;

protected:
    void setFlag(int32_t flag, bool state)
    {
        if (state)
            cEffect.flags |= flag;
        else
            cEffect.flags &= ~flag;
    }

    float sampleRate = 44100.0f;
    AEffEditor* editor = nullptr;
    /// Cleared once the host is done with the instance (forgetHost): read by any thread that calls the host.
    std::atomic<audioMasterCallback> audioMaster{nullptr};
    int32_t numPrograms = 0;
    int32_t numParams = 0;
    /// Read by the host from any thread while a program change may be under way.
    std::atomic<int32_t> curProgram{0};
    int32_t blockSize = 1024;
    AEffect cEffect;

private:
    static AudioEffect* fromRecord(AEffect* e);
    void noteFailure() { failedCalls_.fetch_add(1, std::memory_order_relaxed); }

    std::atomic<uint32_t> failedCalls_{0};
    std::atomic<int32_t> hostVersion_{0};
    mutable HostGuiCalls hostGuiCalls_;
    mutable std::atomic<uint32_t> untoldTouches_{0};
    /// The host may call into the library while the instance lives: what the library keeps for its life
    /// stays until the instance is gone (LibraryStatic), its destructors' bodies done.
    ks::LibraryUse libraryUse_;
};
