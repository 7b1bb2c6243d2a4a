#pragma once
// A plug-in driven the way a host drives it: loaded, opened, given its rate and block size, resumed,
// fed audio and MIDI block by block on an audio thread of its own while scripted parameter and
// program changes come from the control thread (the one that made the instance), then suspended and
// closed. Everything the plug-in sends back (automation, MIDI, display and edit notices) and the
// host's scripted reads go into a transcript, one line each.
//
// A call of the plug-in's that comes inside the host's call into another instance (of this library or
// another, played beside it) gets a line of its own, "host: a call of the plug-in's came inside the
// host's call into another instance: opcode N THREAD": a host that locks each instance on its own
// would wait there for the other's lock.
//
// Runs are repeatable: a change scripted at sample S is made before the block that holds S, while
// the audio thread waits for it; the plug-in's own threads (its GUI tick) may add lines at any time.
// The changes keep their script's order whichever thread makes each: the audio thread makes its own
// and hands the others to the control thread one after the other, waiting for each. With `settle`
// the audio thread plays on, unrecorded, after the last block until the plug-in says that its two
// sides agree, and then reads what the engine plays (shell/SoundState.h).

#include "platform/sys/WavFile.h"
#include "platform/vst2/Vst2Host.h"
#include "tools/kshost/HostScripts.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace kshost
{
/// The lines of a run in the order they happened. Any thread may add; the audio thread adds without
/// waiting for the others (its lines are kept apart and merged by a shared sequence number).
class Transcript
{
public:
    void add(std::string line);
    /// Every line so far, in order, each followed by a newline; the prefix goes before each.
    void write(std::ostream& out, const std::string& prefix = "") const;
    /// How many lines the threads other than the audio thread added so far.
    size_t lines() const;
    /// How many of those from the `from`th on start with `prefix`.
    size_t linesStarting(const std::string& prefix, size_t from = 0) const;

private:
    struct Line
    {
        uint64_t sequence;
        std::string text;
    };
    std::atomic<uint64_t> sequence_{0};
    mutable std::mutex mutex_;
    std::vector<Line> shared_; ///< lines of every thread but the audio thread, under the mutex
    std::vector<Line> audio_;  ///< lines of the audio thread, read only after it has ended
};

/// "control", "audio" or "other": the role of the calling thread in a run.
const char* threadRole();
void setThreadRole(const char* role);

/// How the host takes the plug-in's calls that come on a thread of the plug-in's own (neither the
/// control thread, the host's GUI thread, nor the audio thread, whose calls are always answered there).
enum class CallbackThreads
{
    any,       ///< answered at once on the calling thread
    guiThread, ///< handed to the control thread, which answers them between its own calls into the
               ///< plug-in (its loop, its waits) while the caller waits, as hosts that answer on their
               ///< GUI thread do
    locked,    ///< one lock of the host's for each instance, around its calls into it (but processing)
               ///< and in its callback for it (but on the audio thread), and 10 ms of the host's work
               ///< under it before each effEditIdle
};

/// The user's frames of each parameter as the host hears them (begin edit, automates, end edit), watched
/// across the program changes the host makes: an automate inside a frame that was open when a program
/// change moved the parameter, carrying the program's value, is said ("host: automate INDEX VALUE in the
/// user's frame is program N's value THREAD"): the program's jump told as the user's move. Any thread.
class FrameWatch
{
public:
    /// The host heard begin edit, automate (`value`) or end edit of parameter `index` on thread `from`.
    void heard(int32_t opcode, int32_t index, float value, const std::string& from, Transcript& transcript);
    /// Control thread, around its program change: before it, then with the parameters it moved and their
    /// values after it.
    void programBegins();
    void programEnds(int32_t program, const std::vector<std::pair<int32_t, float>>& moved,
                     Transcript& transcript);
    /// Whether a frame of parameter `index` is open: its begin edit heard, its end edit not yet.
    bool isOpen(int32_t index);

private:
    struct Frame
    {
        bool open = false;
        uint64_t number = 0; ///< counts the begin edits heard
    };
    struct Value
    {
        int32_t index = 0;
        uint64_t frame = 0;
        float value = 0;
        int32_t program = -1;
        std::string from;
    };
    std::mutex mutex_;
    std::map<int32_t, Frame> frames_;
    bool inProgram_ = false;
    std::map<int32_t, uint64_t> openAtProgram_; ///< the frames open when the program change began
    std::vector<Value> heardInProgram_;         ///< automates of those heard while it was made
    std::vector<Value> programs_;               ///< the program's values, still in their frames
};

/// The host's answers, with the plug-in's reports written to a transcript.
class RecordingHandler : public ks::Vst2HostHandler
{
public:
    explicit RecordingHandler(Transcript& transcript) : transcript_(transcript) {}
    ~RecordingHandler() override;
    intptr_t hostCallback(ks::Vst2Plugin* plugin, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                          float opt) override;
    void enterPluginCall() override;
    void leavePluginCall() override;

    /// How calls of the plug-in's own threads are taken; the control thread is the one that made the
    /// handler.
    CallbackThreads callbacks = CallbackThreads::any;
    /// Called when a call waits for the control thread (it wakes the control thread's loop).
    std::function<void()> onCallWaiting;
    /// Called inside the host's answer to an end edit of parameter `index`, on the thread that answers it,
    /// after its line: the host's own work there (not once the plug-in is closing). It answers the line
    /// that says a write it made there was dropped while the user held the parameter, or "": the line is
    /// added when the plug-in's next call off its audio thread after that end edit has returned finds the
    /// parameter held no more (shell/HoldState.h), since the hold that kept the write out was then the
    /// frame's own, which ends with its end edit; a hold the hand took again after the frame lasts longer.
    std::function<std::string(int32_t index)> onEndEdit;
    /// Control thread: answers the calls that wait for it, unless held.
    void serveCallbacks();
    /// Control thread: calls that come meanwhile wait, unanswered, until `hold(false)` (which answers
    /// them) or until the plug-in is closed: a GUI thread busy elsewhere, or (locked) the host busy
    /// under its lock, which the control thread holds meanwhile.
    void holdCallbacks(bool hold);
    /// Calls that wait for the control thread (or, locked, for the host's lock).
    size_t callbacksWaiting() const;
    /// Control thread, the plug-in closed: answers every call that waits, and every later one at once,
    /// and waits until every call that entered the handler has left it.
    void stopHandingOver();
    /// Waits until no call of the plug-in is inside the handler.
    void awaitCallsReturned();
    /// The host's lock for its own work (locked: taken; otherwise empty). Each handler (each instance)
    /// has a lock of its own: the host locks each instance on its own.
    std::unique_lock<std::recursive_mutex> hostWork();
    /// First sample of the block being processed.
    std::atomic<int64_t> blockStart{0};
    /// The audio thread's process level is "offline" rather than "real time".
    bool offline = false;
    /// The plug-in's requests to update its display so far (a scripted wait counts them).
    std::atomic<int32_t> updateDisplays{0};
    /// The user's frames across the host's program changes, when set (a user at the editor).
    FrameWatch* frames = nullptr;
    /// How long the host takes to answer automate, begin and end edit and update display (a host that
    /// redraws what they change), in milliseconds, on whatever thread they come; each such answer begins
    /// with a line "host answering NAME [INDEX] THREAD". A call of the host's into the plug-in (but its
    /// close) inside which the plug-in's news took more such answers than a second holds and one more is
    /// said: "host: N slow answers inside one call into the plug-in: THREAD".
    int32_t answerMilliseconds = 0;
    /// How long the host takes to answer an end edit, when not negative (a host that stores an undo step
    /// at the end of a touch); otherwise answerMilliseconds. Its answer begins with the same line.
    int32_t endEditMilliseconds = -1;
    /// Control thread, before the plug-in is closed: a begin edit answered from now on reads nothing of it.
    void pluginClosing();
    /// Like Ardour 7, which takes an edit only on a thread that has asked the time: a begin edit,
    /// automate or end edit that comes on a thread other than the audio thread without that thread
    /// having asked audioMasterGetTime since, inside the same call of the host's into a plug-in (or,
    /// on the plug-in's own threads, since its last such call), gets a line "host: NAME INDEX without
    /// asking the time first: THREAD".
    bool timeBeforeEdits = false;
    /// As Qtractor 0.9.31 with a parameter's curve armed to play and to record while it plays: the value of
    /// each automate it takes is the value it keeps of that parameter, but an automate made inside its own
    /// setParameter (HostWrite) it takes for the echo of that write and keeps nothing of ("host: automate
    /// INDEX VALUE inside its setParameter taken as its echo THREAD"); at the plug-in's audioMasterIdle and
    /// audioMasterUpdateDisplay it reads every parameter and keeps any other value it reads. Its GUI
    /// thread plays back what it keeps just before each editor idle (writeBackTick).
    bool writeBack = false;
    /// Control thread, just before an editor idle (writeBack): writes each value kept back with
    /// setParameter ("host write back INDEX VALUE THREAD"), unless the parameter took a value since the
    /// tick before (a curve recording it), or was written back since it last took one and no echo came.
    void writeBackTick(ks::Vst2Plugin* plugin);
    /// The values kept (writeBack): "host kept param INDEX VALUE" lines.
    void reportKept();
    /// The calling thread is in the host's own setParameter call for the object's lifetime.
    class HostWrite
    {
    public:
        HostWrite();
        ~HostWrite();
        HostWrite(const HostWrite&) = delete;
        HostWrite& operator=(const HostWrite&) = delete;
    };

private:
    struct WaitingCall;
    /// What the host keeps of a parameter (writeBack).
    struct Kept
    {
        float value = 0;
        bool tookSinceTick = false; ///< a value taken since the last writeBackTick
        bool written = false;       ///< written back since the last value taken
        bool echo = false;          ///< an echo of a write back came since it
    };
    /// writeBack: an automate (or, `read`, a value read) of parameter `index`.
    void keep(int32_t index, float value, bool read, const std::string& from);
    std::mutex keptMutex_;
    std::map<int32_t, Kept> kept_; // guarded by keptMutex_
    /// A write dropped inside an end edit (onEndEdit), until the plug-in's next call after that end edit
    /// returned tells whose hold kept it out.
    struct DroppedWrite
    {
        int32_t index = -1;
        std::string line;
        bool returned = false; ///< the end edit has returned
    };
    /// How the host takes the call: at once, under its lock or on its GUI thread.
    intptr_t take(ks::Vst2Plugin* plugin, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                  float opt);
    void judgeDroppedWrite(ks::Vst2Plugin* plugin);
    intptr_t answer(ks::Vst2Plugin* plugin, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    void recordEvents(const VstEvents* events);
    bool onPluginThread() const;
    Transcript& transcript_;
    const std::thread::id controlThread_ = std::this_thread::get_id();
    std::recursive_mutex hostLock_;
    std::unique_lock<std::recursive_mutex> heldLock_; ///< the control thread's hold (locked)
    std::atomic<int> lockWaiters_{0};                 ///< plug-in threads waiting for the host's lock
    std::atomic<int> callsInside_{0};                 ///< calls of the plug-in inside hostCallback
    mutable std::mutex callsMutex_;
    std::condition_variable callsAnswered_;
    std::deque<WaitingCall*> waiting_; // guarded by callsMutex_
    std::recursive_mutex readMutex_;   ///< held while a begin edit reads the plug-in's parameter
    bool pluginClosed_ = false;        // guarded by readMutex_
    std::atomic<bool> closing_{false}; // pluginClosing was called
    std::mutex droppedMutex_;
    DroppedWrite dropped_;             // guarded by droppedMutex_
    bool held_ = false;                // guarded by callsMutex_
    bool handingOver_ = true;          // guarded by callsMutex_
};

struct RunSettings
{
    float sampleRate = 44100.0f;
    /// The rate given to the plug-in when it is not sampleRate (any number, NaN included): a host's
    /// bad rate; the run keeps sampleRate.
    std::optional<float> pluginRate;
    /// The block size the plug-in is given (default: the host's block size), any number.
    std::optional<int32_t> pluginBlock;
    int32_t blockSize = 512;
    /// Frames of each processReplacing call, taken in turn and cut to the block size; empty: every
    /// call takes a whole block.
    std::vector<int32_t> callFrames;
    int64_t frames = -1; ///< -1: from the input file, else from the last scripted time, else one second
    InputSpec input;
    std::string midiFile;
    std::string eventFile;
    std::string changeFile;
    /// Added to the name of each file the change script's `signal` creates (the second library of
    /// --also: "-2"), so that a test tells which plug-in's run has reached the step.
    std::string signalSuffix;
    bool changesOnAudioThread = false;
    std::string outputFile;
    ks::WavEncoding outputEncoding = ks::WavEncoding::float32;
    std::string loadChunk; ///< file set as the chunk before resume
    std::string saveChunk; ///< file the chunk is written to after the last block
    std::string savePreset; ///< file the program's chunk (a preset) is written to after the last block
    bool presetChunk = false;
    bool offline = false;           ///< the audio thread renders offline (process level 4)
    bool suspendBeforeClose = true; ///< false: the instance is closed while it runs
    /// Times the instance is suspended and resumed after the last block, before it is closed (a
    /// host's scan or transport switching it off and on).
    int32_t suspendCycles = 0;
    /// The audio thread starts each block when its first sample falls due (the editor's runs), not
    /// as soon as it can.
    bool realTime = false;
    /// A user may hold the plug-in's parameters at its editor (the editor's runs): a parameter change is
    /// checked against the plug-in's hold (shell/HoldState.h), and one that came while the user held
    /// the parameter all along and changed what the host reads is said ("host: the write to parameter
    /// ..., which the user held, changed what the host reads").
    bool userAtEditor = false;
    /// Each block's event list is a fresh copy on the heap, wiped and freed as soon as
    /// processEvents returns (hosts that do not keep their lists).
    bool freeEvents = false;
    /// A block that a scripted suspend with a smaller block size cuts into several calls hands all its
    /// events to its first call, at their frames from the block's start, past that call's end too:
    /// a host that lays out a block's events before it cuts the block to the size it told the plug-in.
    bool blockEvents = false;
    /// After each block, the plug-in's count of event-list steps for it ("steps" lines).
    bool eventSteps = false;
    /// After each block, the plug-in's count of steps it took over what its editor's side sent
    /// ("messages" lines).
    bool messageSteps = false;
    /// Every block brings `sysexCount` system-exclusive messages of `sysexBytes` bytes each (F0, then
    /// data bytes, F7) at its first sample, in place of scripted events.
    int32_t sysexCount = 0;
    int32_t sysexBytes = 0;
    /// The process's peak memory at the end of the run ("host peak memory" line).
    bool reportMemory = false;
    /// The minor page faults the audio thread takes inside the plug-in's processing calls of each block
    /// (getrusage of the thread around processEvents and processReplacing), told after the blocks: the
    /// first block's and the most of any later block's ("host audio faults" line).
    bool reportFaults = false;
    /// After the last block and the changes past the end, blocks of silence (not recorded) until the
    /// plug-in answers that it has settled, then "sound" lines of what its engine plays; a plug-in that
    /// does not say which program its engine plays, or has not settled within kSettleSeconds, fails
    /// the run.
    bool settle = false;
    /// How the host takes the calls of the plug-in's own threads.
    CallbackThreads callbacks = CallbackThreads::any;
    /// How long the host takes to answer the plug-in's reports (RecordingHandler::answerMilliseconds).
    int32_t answerMilliseconds = 0;
    /// How long the host takes to answer an end edit (RecordingHandler::endEditMilliseconds).
    int32_t endEditMilliseconds = -1;
    /// Edits need a time query first on their thread (RecordingHandler::timeBeforeEdits).
    bool timeBeforeEdits = false;
    /// The host keeps the values it takes and writes them back (RecordingHandler::writeBack).
    bool writeBack = false;
    /// After the close, the process's thread count before the load and after the unload ("host
    /// threads" line), the latter once it is back (30 s at most): one library at a time.
    bool reportThreads = false;
    /// Called on the control thread about every 25 ms while the blocks run, and after them for as
    /// long as it answers true (an open editor's work).
    std::function<bool()> controlWork;
};

/// How long a run with `settle` waits for the plug-in to settle.
inline constexpr int kSettleSeconds = 60;

/// What a plug-in did with a chunk it was given.
enum class ChunkAnswer
{
    Refused,       // effSetChunk answered 0: refused or ignored
    Applied,       // answered 1
    AppliedInPart, // answered 1, and a plug-in of this system says some of it was not applied
};

/// One plug-in instance and its run.
class HostSession
{
public:
    HostSession(const RunSettings& settings, Transcript& transcript);
    ~HostSession();

    /// Reads the inputs and scripts; false with `error`.
    bool prepare(std::string& error);
    /// Loads the library and makes, opens and configures the instance; false with `error`.
    bool load(const std::string& library, std::string& error);
    /// Sets a chunk before resume; the plug-in's answer (shell/ChunkState.h tells a part applied).
    ChunkAnswer setChunk(const std::vector<uint8_t>& chunk);
    void resume();
    /// Processes every block; false with `error` when the output cannot be written.
    bool run(std::string& error);
    /// Reads of every parameter and the program, as "final" lines.
    void readFinalState();
    /// The chunk of the run's kind (a bank's, or with --preset a program's); `other`: of the other kind.
    std::vector<uint8_t> getChunk(bool other = false);
    /// Suspends and closes the instance (with a callbacks mode, says how long that took: "host closed
    /// the plug-in in N ms"), then unloads its library when nothing else holds it. Nothing more is
    /// asked of the plug-in afterwards.
    void close();

    ks::Vst2Plugin* plugin() const { return plugin_.get(); }
    /// Makes or reads what `change` says now, with its line in the transcript (its sample as given).
    void applyChange(const ScriptedChange& change);
    /// Control thread, while the blocks play: the audio thread makes `change` before its next block (at
    /// that block's sample), and this returns once it has, answering the plug-in's waiting calls
    /// meanwhile; false when the blocks ended first (nothing was made).
    bool makeOnAudio(const ScriptedChange& change);
    /// Control thread: sets the file's bytes as the chunk (the run's kind) now, with its line in the
    /// transcript; false when the file cannot be read.
    bool setChunkFile(const std::string& file);
    /// Control thread: `change` (a parameter's, made by the audio thread when its thread is `audio`, or a
    /// program change) is made inside the host's answer to the plug-in's next end edit of parameter `index`,
    /// as a host whose Touch lane takes over again at the release writes there. A write the plug-in drops
    /// there while no hold of the user's is on, or the hold of the frame that ends (it reads otherwise and
    /// says it took none; RecordingHandler::onEndEdit), is said: "host: the write to parameter INDEX inside
    /// its end edit was dropped (reads VALUE) THREAD"; a hold the hand has taken again since may keep the
    /// write out. Before, "host made inside endEdit INDEX THREAD" (the answering thread's).
    void makeAtEndEdit(int32_t index, const ScriptedChange& change);
    /// The first sample of the block being processed.
    int64_t currentSample() const { return handler_.blockStart.load(); }
    float sampleRate() const { return settings_.sampleRate; }
    /// Every block has been played (or the blocks were stopped).
    bool blocksEnded() const { return blocksEnded_.load(); }
    /// Any thread: the blocks end after the one being played; the run is then as long as what was
    /// played.
    void stopBlocks() { stopBlocks_.store(true); }
    /// Any thread, for a host that removes the plug-in once the blocks end: the audio thread ends with
    /// its blocks (no change past the end is made, nothing settles), as soon as they have ended.
    void endWithTheBlocks();
    /// The audio thread has ended (it asks nothing of the plug-in any more).
    bool audioEnded() const { return audioEnded_.load(); }
    Transcript& transcript() { return transcript_; }
    RecordingHandler& handler() { return handler_; }
    /// Whether a frame of the user's of parameter `index` is open (a user at the editor).
    bool frameOpen(int32_t index) { return frameWatch_.isOpen(index); }
    /// The frames of the run (those played, once the blocks were stopped).
    int64_t frames() const { return frames_; }

private:
    struct BlockEvents;
    /// Whether the audio thread makes `change` (by its line, else by the run's default).
    bool madeOnAudio(const ScriptedChange& change) const;
    /// Control thread: makes the changes before `until` that are its own, up to the first that is not.
    void applyChanges(int64_t until);
    /// Audio thread: makes the changes before `until` in order, its own itself, the others through
    /// the control thread.
    void makeChangesFromAudio(int64_t until);
    /// Audio thread: hands the control thread the changes before `until` that are its own and waits.
    void handChangesOver(int64_t until);
    /// Audio thread: silent blocks until the plug-in has settled, then the sound lines; why it did not
    /// settle (no engine, other plug-ins, or not within kSettleSeconds), empty when it did.
    std::string settle(float** in, float** out);
    /// Whether the audio thread ends with its blocks (takes the hand-over's mutex).
    bool noTailLocked();
    /// Control thread, `lock` held on handMutex_: answers the audio thread's hand-overs and the plug-in's
    /// waiting calls until the flag `done` (guarded by handMutex_) is set; with `work`, the control work
    /// runs between about every 25 ms for as long as it answers true.
    void serveAudioThread(std::unique_lock<std::mutex>& lock, const bool& done, bool work);
    /// Opens another instance of the library, plays one block of silence, suspends and closes it.
    bool playAnotherInstance(std::string& error);
    void audioThread();
    void fillInputs(int64_t start, int32_t frames);

    RunSettings settings_;
    Transcript& transcript_;
    RecordingHandler handler_;
    std::unique_ptr<ks::Vst2Plugin> plugin_;
    ks::WavAudio inputFile_;
    std::vector<TimedMessage> messages_;
    std::vector<ScriptedChange> changes_;
    std::vector<std::vector<uint8_t>> chunks_; ///< the chunks the change script sets, by number
    size_t nextChange_ = 0;
    int64_t frames_ = 0;
    /// The processing calls: first sample and length of each.
    std::vector<std::pair<int64_t, int32_t>> calls_;
    /// For each call, the first call of the block it is part of.
    std::vector<size_t> blockFirstCall_;
    std::vector<std::unique_ptr<BlockEvents>> blockEvents_;
    std::unique_ptr<BlockEvents> sysexEachBlock_; // the same list for every block; its bytes shared
    std::vector<std::vector<float>> inputs_, outputs_;
    std::vector<float> rendered_; ///< interleaved output of the whole run

    // The audio thread's hand-over of scripted changes to the control thread.
    std::mutex handMutex_;
    std::condition_variable handCondition_;
    int64_t changesUntil_ = -1; ///< a request: make the changes before this sample (-1: none)
    bool blocksDone_ = false;   ///< the audio thread has played its blocks and waits for tailGo_
    bool tailGo_ = false;       ///< the control thread's work is over: the audio thread goes on
    bool noTail_ = false;       ///< the audio thread ends with its blocks (the plug-in is removed)
    bool pastEnd_ = false;      ///< the changes being made are past the end (the control thread's by default)
    bool audioFinished_ = false;
    bool callWaiting_ = false; ///< a call of the plug-in's threads waits for the control thread
    // Changes the control thread hands the audio thread to make before its next block (makeOnAudio).
    std::mutex audioMadeMutex_;
    std::condition_variable audioMade_;
    std::vector<ScriptedChange> forAudio_; ///< guarded by audioMadeMutex_
    uint64_t handedToAudio_ = 0;           ///< guarded by audioMadeMutex_: changes handed so far
    uint64_t madeOnAudio_ = 0;             ///< guarded by audioMadeMutex_: of those, made so far
    bool audioTakesNoMore_ = false;        ///< guarded by audioMadeMutex_: the blocks have ended
    std::atomic<bool> forAudioWaiting_{false};
    /// Audio thread: makes the changes handed to it.
    void makeHandedChanges(int64_t sample);
    /// Audio thread: the MIDI messages handed to it for its next block (midi changes), and that block's
    /// list with them first, at its first frame, then its own events.
    std::vector<std::vector<uint8_t>> handedMidi_;
    std::unique_ptr<BlockEvents> withHandedMidi_;
    VstEvents* eventsWithHandedMidi(const VstEvents* own);
    std::atomic<bool> blocksEnded_{false};
    std::atomic<bool> audioEnded_{false};
    std::atomic<bool> stopBlocks_{false};
    int64_t playedFrames_ = 0; ///< the audio thread's, read after it has ended
    // The audio thread's minor page faults in the plug-in's calls (reportFaults), read after it has ended.
    int64_t firstBlockFaults_ = 0;
    int64_t laterBlockFaults_ = 0;  ///< the most of any block after the first
    int64_t laterFaultsSample_ = -1; ///< where that block began
    int32_t settleFrames_ = 0; ///< frames of each silent block while settling: the last block size told
    std::string unsettled_;    ///< the audio thread's, read after it has ended: why the plug-in did not settle
    size_t threadsBeforeLoad_ = 0;
    FrameWatch frameWatch_;
    /// The changes put off until an end edit (makeAtEndEdit), with the parameter whose end edit they wait
    /// for.
    std::mutex atEndEditMutex_;
    std::vector<std::pair<int32_t, ScriptedChange>> atEndEdit_; // guarded by atEndEditMutex_
    /// Inside the host's answer to an end edit of parameter `index`: the change that waited for it
    /// (RecordingHandler::onEndEdit).
    std::string answerEndEdit(int32_t index);
};
} // namespace kshost
