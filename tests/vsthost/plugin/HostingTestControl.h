#pragma once
// The hosting test plug-in: a VST 2 plug-in written directly on the interface's records, whose
// behaviour a test sets and whose calls it reads back, for the tests of the hosting side (the
// plug-in wrapper and the hosted plug-in module, and the hosted plug-in's document module, panel
// and editor after them).
//
// The library (target ks_hosting_testplugin, tests/vsthost/extra.cmake) exports "main",
// "VSTPluginMain" and the control function kControlSymbol, which returns the one Control of the
// loaded library. A test opens the same file (so the library stays loaded and keeps its Control),
// sets `behaviour` before the host makes an instance, and reads the log afterwards. Variants, each
// its own library file: ks_hosting_testplugin_noentry (neither entry), _null (the entries return
// null), _badmagic (a record without the magic), _pluginmain (only "VSTPluginMain").
//
// Behaviour of an instance:
// - identity, counts, flags and texts from `behaviour`; programs named by `programNames`, the
//   current one `initialProgram` at first; parameters start at 0;
// - processReplacing writes out[c][i] = in[c % inputs][i] * (c + 2) + parameter 0 (0 for the input
//   term without inputs); process adds the same to the outputs;
// - every dispatcher, process and parameter call is logged (texts the host passes in `text`), and
//   every event received through effProcessEvents with its bytes;
// - with `echoMidi`, events received are sent back to the host (audioMasterProcessEvents) from the
//   next process call, `echoOffset` frames later; with `automateIndex` >= 0 each process call
//   sends audioMasterAutomate(automateIndex, automateValue);
// - effSetChunk keeps the chunk's first kMaxChunk bytes, effGetChunk hands back what was kept
//   ("KsHt" and the current program before any was set); the log's value is the size;
// - the entry asks the host's version (effect null) and keeps the answer, then calls `onEntry`
//   when set (while the host is still making the instance);
// - with effFlagsHasEditor in `flags`: effEditGetRect gives `editorRect` (nothing without
//   `givesEditorRect`); effEditOpen keeps the parent window, effEditIdle is counted, effEditClose
//   forgets the parent. With the environment variable KS_HOSTING_TEST_EDITOR set to "x11", every
//   instance has an editor, which is an X11 window of the rectangle's size and the one colour
//   `editorColour`, made as a child of the parent on a connection of its own; it reports on standard
//   error ("hosting-test editor open in W x H (a child window)", "hosting-test editor close after N
//   idle calls, its window there" or "... already gone") for a test running the host in another
//   process.
// - with `asksFromOwnThread` (or the environment variable KS_HOSTING_TEST_ASKER set to "1"), each
//   instance, as plug-ins with editor or worker threads do, asks its host from a thread of its own
//   from effOpen to effClose, round after round: the sample rate, the block size, the time info
//   (read whole), automation of parameter 1 and idle calls (audioMasterIdle, audioMasterNeedIdle);
//   each process call asks for the time info too. At effClose the thread ends after at least one
//   round, and standard error gets "hosting-test asker: N rounds, M odd answers" (the asker's and
//   the process calls'; odd: a rate or block size of 0 or less, no time info, or one whose rate or
//   tempo is not above 0).
// - with the environment variable KS_HOSTING_TEST_HOLDS naming a folder, every build logs its moments
//   (its image loaded, an instance made, resumed, suspended, closed) there and holds at one while a
//   file of its name is there, for a test that runs the host in another process (HostingTestPlugin.cpp).
// Nothing in the processing path allocates; logs stop (and count) when full. The logs are written
// from any thread (the audio thread's process and event calls beside the GUI thread's editor calls)
// without a lock: an entry is written whole before the count that covers it, so a reader on any
// thread may read `calls` below `callCount` (and `events` below `eventCount`) while the host runs.

#include "platform/vst2/Vst2Interface.h"

#include <atomic>
#include <cstdint>

namespace hostingtest
{
constexpr int kMaxCalls = 8192;
constexpr int kMaxEvents = 1024;
constexpr int kMaxEventBytes = 128;
constexpr int kMaxNames = 8;
constexpr const char* kControlSymbol = "ksHostingTestControl";

enum class CallKind : int32_t
{
    entry = 1, // text: the entry's name
    dispatch,
    process,
    processReplacing,
    setParameter,
    getParameter,
};

struct Call
{
    CallKind kind = CallKind::dispatch;
    int32_t opcode = 0;
    int32_t index = 0;
    intptr_t value = 0;
    float opt = 0;
    int32_t frames = 0;
    char text[64] = {};
};

struct ReceivedEvent
{
    int32_t type = 0;
    int32_t deltaFrames = 0;
    int32_t size = 0; // message bytes (3 or 4 for MIDI events: all of midiData is kept)
    uint8_t bytes[kMaxEventBytes] = {};
    int32_t callIndex = 0; // the log's length when the event arrived
};

struct Behaviour
{
    int32_t numInputs = 1;
    int32_t numOutputs = 1;
    int32_t numPrograms = 3;
    int32_t numParams = 4;
    int32_t flags = effFlagsCanReplacing;
    int32_t uniqueId = vstFourCharCode('K', 's', 'H', 't');
    int32_t vstVersion = 2400;
    bool answersIndexedNames = true;
    char effectName[64] = "Hosting Test";
    char parameterNames[kMaxNames][48] = {"Gain", "Bias", "Mix", "Tone"};
    char programNames[kMaxNames][32] = {"First", "Second", "Third"};
    int32_t initialProgram = 1;
    int32_t canDoAnswer = 0;
    int32_t canBeAutomatedAnswer = 1;
    int32_t idleAnswer = 0;
    bool echoMidi = false;
    int32_t echoOffset = 0;
    int32_t automateIndex = -1;
    float automateValue = 0;
    /// >= 0: parameters from `namedFrom` to below this index are named "P<index>", the others have
    /// empty names (in place of `parameterNames`).
    int32_t namedParameters = -1;
    int32_t namedFrom = 0;
    /// Each program keeps its own parameter values (else one set serves every program).
    bool parametersPerProgram = false;
    /// The editor (with effFlagsHasEditor).
    bool givesEditorRect = true;
    ERect editorRect{10, 0, 210, 300};
    uint32_t editorColour = 0x20C040; // 0xRRGGBB
    /// Asks the host from a thread of its own while open.
    bool asksFromOwnThread = false;
};

/// Bytes of the chunk an instance keeps (effSetChunk stores at most this many; effGetChunk hands
/// them back).
constexpr int kMaxChunk = 256;

struct Control
{
    Behaviour behaviour;
    Call calls[kMaxCalls];
    /// The entries written whole, and the calls a full log lost.
    std::atomic<int32_t> callCount{0};
    std::atomic<int32_t> callsLost{0};
    /// The slots writers took (beyond callCount while an entry is being written).
    std::atomic<int32_t> callsTaken{0};
    ReceivedEvent events[kMaxEvents];
    std::atomic<int32_t> eventCount{0};
    std::atomic<int32_t> eventsLost{0};
    std::atomic<int32_t> eventsTaken{0};
    intptr_t versionAnswerInEntry = -1;
    int32_t liveInstances = 0;
    /// The editor: the parent effEditOpen was given (0 while closed), and the idle calls it had.
    intptr_t editorParent = 0;
    int32_t editorIdleCalls = 0;
    /// Called at effEditClose with the parent window, while the editor is open (a test looks whether
    /// that window still exists).
    void (*onEditorClose)(intptr_t parent, void* context) = nullptr;
    void* onEditorCloseContext = nullptr;
    /// Called inside the entry, after its question of the host's version.
    void (*onEntry)(void* context) = nullptr;
    void* onEntryContext = nullptr;

    /// Default behaviour, empty logs.
    void reset()
    {
        behaviour = Behaviour{};
        clearLog();
        versionAnswerInEntry = -1;
        editorParent = 0;
        editorIdleCalls = 0;
        onEditorClose = nullptr;
        onEditorCloseContext = nullptr;
        onEntry = nullptr;
        onEntryContext = nullptr;
    }
    /// Empty logs (while the host makes no call).
    void clearLog()
    {
        for (std::atomic<int32_t>* n :
             {&callCount, &callsLost, &callsTaken, &eventCount, &eventsLost, &eventsTaken})
            n->store(0);
    }
};

using ControlFunction = Control* (*)();
} // namespace hostingtest
