#pragma once
// KsVst: one instance of the plug-in: the VST 2 effect that a host creates through `main`. It
// holds the application object (which owns the document with the embedded design), answers the
// host's identity and capability queries from the design's main container and document flags, and
// keeps the speaker arrangements. Its editor (ks_vst_editor) shows the design's panel in the host's
// window; a plug-in closed with its editor open closes the editor first.
//
// Threads: constructed and destroyed on a host thread, one construction at a time in the process
// (the construction lock); the queries of this class read only what construction set and may come
// on any host thread. A construction that fails reports it and never throws.
#include "engine/KestruneEvent.h"
#include "platform/vst2/AudioEffectX.h"
#include "platform/vst2/VstEventList.h"
#include "shell/HostEvents.h"
#include "shell/HostParameters.h"
#include "shell/KestruneApp.h"

#include <atomic>
#include <cstdint>
#include <string>

class CContainer;
class TimedMidiBuffer;
class ug_vst_in;
class ug_vst_out;

class KsVst : public AudioEffectX
{
public:
    /// Makes the instance for the design of the library at `libraryPath`; sets `*failed` to 1 when
    /// the instance cannot work (no design, no main container).
    KsVst(audioMasterCallback audioMaster, uint8_t* failed, const std::string& libraryPath);
    ~KsVst() override;
    /// The host's close: the editor closes (committing what it held) and its handlers on other
    /// threads are waited for a bounded time; then what the instance has queued for the host is sent
    /// on the closing thread, and the host is called no more. A handler still running then (it waits
    /// outside a dialog), or a call to the host still out on another thread, keeps the instance (and
    /// the library loaded) until it has returned; the close does not wait for it.
    void deleteWhenDone() override;

    // Identity and capabilities.
    VstPlugCategory getPlugCategory() override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    int32_t getVendorVersion() override { return 1; }
    int32_t canDo(char* text) override;
    int32_t fxIdle() override { return 0; }
    bool getOutputProperties(int32_t index, VstPinProperties* properties) override;
    bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) override;
    bool getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output) override;
    /// Answers the design-state and chunk-state questions (shell/DesignState.h, shell/ChunkState.h),
    /// 'KsEv', the count of event-list steps the blocks processed so far took (a measure of the
    /// work their events took, for hosts that check it grows no faster than the events; it never
    /// goes back, whatever engines came and went), 'KsMg', in the same way the count of steps the
    /// blocks took over what the editor's side sent them (KsAudioMaster::MessageSteps), from any
    /// thread (none of them reads the engine),
    /// and the sound-state questions (shell/SoundState.h) between blocks on the thread that
    /// processes; 0 to anything else.
    intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override;

    /// Calls the host callback with this instance's record.
    intptr_t CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    /// The GUI side's work of one tick (the shared timer calls it), with the reports of MIDI lost
    /// on its way in or out (ReportLostMidi) and of touches not told to the host (ReportUntoldTouches).
    void ServiceGuiIdle();
    /// GUI side: says once what MIDI was lost: host events beyond the lists a block keeps, and
    /// messages for the host that did not fit the output ring or the outgoing list; and once that
    /// host parameter or program changes made off the GUI side found no room on their way to the
    /// engine.
    void ReportLostMidi();
    /// GUI side: says how many of the user's touches a host too slow to hear them was not told, those not
    /// said yet: when the hand rests, at most once a rest (the plug-in's tick), or, `closing`, all that are
    /// left (the close).
    void ReportUntoldTouches(bool closing);

    // Block processing (audio thread), switching on and off (host GUI side). Processing and the
    // GUI side meet only through the running and in-block flags: processing sets in-block first
    // and then tests running; the GUI side clears running first and then waits for in-block to
    // clear before it touches the engine.
    int32_t processEvents(VstEvents* events) override;
    void process(float** inputs, float** outputs, int32_t sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
    void resume() override;
    void suspend() override;
    void setSampleRate(float rate) override;
    /// Block sizes above kMaxBlockSize are refused (with a message): the plug-in keeps its size.
    void setBlockSize(int32_t size) override;
    /// The largest host block (in samples) the engine is built for: every audio plug holds a block.
    static constexpr int32_t kMaxBlockSize = 1 << 20;
    /// Both at once, with the same effect as the two calls (a change rebuilds at the next resume).
    bool setBlockSizeAndSampleRate(int32_t size, float rate) override;

    /// GUI side: clears running and waits (by time; only looks without `waitForBlock`) for a block
    /// in progress; false when it did not end. `wasRunning` is what RestoreProcessing puts back.
    bool PauseProcessing(bool& wasRunning, bool waitForBlock = true);
    void RestoreProcessing(bool wasRunning);
    /// Turns the ring's records that fall into the block into the outgoing events.
    void SendMidiToHost(TimedMidiBuffer& ring, ks::SampleTime blockStart, int32_t frames);
    /// The host modules register themselves while open.
    void SetHostInputModule(ug_vst_in* module) { hostIn_ = module; }
    void SetHostOutputModule(ug_vst_out* module) { hostOut_ = module; }
    ug_vst_in* GetHostInputModule() const { return hostIn_; }
    ug_vst_out* GetHostOutputModule() const { return hostOut_; }
    bool IsRunning() const { return running_.load() != 0; }
    bool IsInBlock() const { return inBlock_.load() != 0; }
    bool IsReplacing() const { return replacing_.load() != 0; }
    /// Host events refused or dropped, and outgoing events dropped.
    uint32_t DroppedHostEvents() const { return hostEvents_.Dropped(); }
    uint32_t DroppedOutgoingEvents() const { return outgoing_.Dropped(); }
    /// Tries of 5 ms that suspend, resume and engine changes wait for a block (400).
    void SetBlockWaitTries(int32_t tries) { blockWaitTries_ = tries; }

    // Host parameters, programs and the chunk (KsVstParameters.cpp). Parameter changes may come on
    // any thread; the program, name and chunk operations act on the GUI side.
    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void getParameterName(int32_t index, char* text) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterLabel(int32_t index, char* text) override;
    bool canParameterBeAutomated(int32_t index) override;
    void setProgram(int32_t program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
    bool copyProgram(int32_t destination) override;
    int32_t getChunk(void** data, bool isPreset = false) override;
    /// 1 when the chunk was applied, wholly or in part; 0 when it was refused or ignored.
    int32_t setChunk(void* data, int32_t byteSize, bool isPreset = false) override;
    /// A patch parameter with that host index (-1: one the host does not see) changed on the GUI
    /// side; the host is told unless the change was its own.
    void NotifyHostParameterChanged(int32_t hostIndex, float normalized);
    /// Lists the host parameters and sets the parameter count; once, during construction.
    void BuildHostParameters();
    /// Called in pairs on the GUI side: after a new engine was built (before it runs), so host
    /// changes reach its ring, changes kept until then included; and before that engine is torn
    /// down (no block running), so nothing holds it afterwards.
    void OnEngineStarted(KsAudioMaster& master);
    void OnEngineStopping();
    ks::HostParameters& GetHostParameters() { return hostParameters_; }

    CKestruneAppVST& GetApp() { return app_; }
    CContainer* GetMainContainer() const { return mainContainer_; }
    /// The speaker arrangement type for a channel count.
    static int32_t ArrangementTypeFor(int32_t channels);

private:
    /// Closes an open editor and leaves the instance registry (once; GUI context held).
    void closeEditorAndUnregister();
    /// The sound-state questions; between blocks on the thread that processes.
    intptr_t soundState(int32_t question, intptr_t value, void* ptr);
    void SetArrangementType(VstSpeakerArrangement* arrangement, int32_t channels);
    CKestruneDocBase* Document() const { return app_.GetDocument(); }

    VstSpeakerArrangement* inputArrangement_ = nullptr;  // owned
    VstSpeakerArrangement* outputArrangement_ = nullptr; // owned
    std::atomic<int8_t> chunkState_{0};                  // the last setChunk's (shell/ChunkState.h)
    // Before the application: it outlives the engine, whose ring may still list its entries.
    ks::HostParameters hostParameters_;
    CKestruneAppVST app_;
    CContainer* mainContainer_ = nullptr; // owned by the document
    void ProcessBlock(float** inputs, float** outputs, int32_t frames, bool replacingCall);
    /// True once no block is in progress; false when one still is after `tries` of 5 ms.
    bool WaitForBlockEnd(int32_t tries);
    bool WaitForBlockEnd() { return WaitForBlockEnd(blockWaitTries_); }
    /// GUI side, no block running: room for the host's events of one block, sized from the block
    /// size, and room in the engine's event store for delivering them.
    void PrepareHostEvents(KsAudioMaster& master);

    // Sequentially consistent: the handshake needs the store-then-load order on both sides.
    std::atomic<uint8_t> running_{0};
    std::atomic<uint8_t> inBlock_{0};
    std::atomic<uint8_t> replacing_{1};
    std::atomic<uint8_t> restartNeeded_{0};
    std::atomic<uint8_t> clearHostEvents_{0}; // resume asks the audio thread to forget old events
    std::atomic<int8_t> designState_{0};      // after the last resume: 1 started, -1 refused
    std::atomic<uint8_t> inEvents_{0};        // processEvents is copying the host's events
    std::atomic<uint8_t> sizingEvents_{0};    // the GUI side is making their room
    std::atomic<uint64_t> eventSteps_{0};     // of the blocks processed; written by the audio thread
    std::atomic<uint64_t> messageSteps_{0};   // the same
    ug_vst_in* hostIn_ = nullptr;             // not owned; audio thread while running
    ug_vst_out* hostOut_ = nullptr;
    ks::HostEventQueue hostEvents_;
    ks::VstEventList outgoing_;
    int32_t blockWaitTries_ = 400;
    bool lostInputReported_ = false;
    bool droppedInputReported_ = false;
    bool lostOutputReported_ = false;
    bool lostChangesReported_ = false;
    uint32_t untoldTouchesTold_ = 0;  // GUI side: the touches untold that a message has said
    uint64_t restOfUntoldNotice_ = 0; // the hand's rests when it said the last (HostParameters::HandRests)
    bool untoldNoticeShown_ = false;
    bool registered_ = false;
};

namespace ks
{
/// The entry's work: asks the host's version (0: no plug-in), then makes an instance for the design
/// of `libraryPath`; null when construction failed. Never throws.
AEffect* createPluginInstance(audioMasterCallback host, const std::string& libraryPath) noexcept;
/// True while some construction holds the process-wide construction lock.
bool constructionLockTaken();
} // namespace ks
