// The hosting test plug-in (see HostingTestControl.h): one source, built as several library files
// that differ in their entries (KS_HOSTING_VARIANT: 0 both entries, 1 none, 2 null, 3 bad magic,
// 4 only "VSTPluginMain") or in their level (KS_HOSTING_GAIN: output c is input times c plus it), so
// that what is heard tells which build plays. Two builds find their level where plug-ins find what
// they ship beside them: KS_HOSTING_ORIGIN in a library it links, found through its run path
// ($ORIGIN), KS_HOSTING_DATA in the file "hosting-level.txt" beside its own library, found through
// dladdr (no file, or no number in it: level 0).
//
// A test in another process steers the build KS_HOSTING_STEERED through files beside its library:
// "hosting-steer.txt", read as each instance is made, holds words and numbers ("inputs 2 outputs 1
// level 3 stallAt 20480"): its channels, its level (output c is input c % inputs times it; without
// inputs the level itself; 2 without the file) and the frame at which one block stalls; that block
// (the call whose frames reach it, in the first instance to reach it) writes "hosting-stalled" beside
// the library and holds, as a plug-in loading its data in a block does, until "hosting-stall" is no
// longer there.
//
// A test in another process follows, and holds, what a host does with any build through the folder
// that the environment variable KS_HOSTING_TEST_HOLDS names (outside the library's folder, which the
// test may move away meanwhile): each of the build's moments "load" (its image is loaded), "make"
// (an instance is made), "resume", "suspend" (effMainsChanged) and "close" (effClose) appends the
// moment and the build's gain ("close 2") as a line to "events" there; when a file named after the
// moment is there, the moment first writes "<moment>-reached" and holds until that file is gone.

#include "HostingTestControl.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

// Xlib's macros clash with other headers: it comes last.
#include <X11/Xlib.h>

#ifndef KS_HOSTING_VARIANT
#define KS_HOSTING_VARIANT 0
#endif
#ifndef KS_HOSTING_GAIN
#define KS_HOSTING_GAIN 2
#endif

using namespace hostingtest;

#if KS_HOSTING_ORIGIN
// Defined by the library beside this one (ks_hosting_origin_gain).
extern "C" float ksHostingOriginGain();
#endif

namespace
{
Control control;

#if KS_HOSTING_DATA || KS_HOSTING_STEERED
// The file `name` beside this library.
std::string besideThisLibrary(const char* name)
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&besideThisLibrary), &info) == 0 || !info.dli_fname) return name;
    std::string path = info.dli_fname;
    path.erase(path.find_last_of('/') + 1);
    return path + name;
}

std::string textBesideThisLibrary(const char* name)
{
    std::ifstream in(besideThisLibrary(name));
    return std::string((std::istreambuf_iterator<char>(in)), {});
}
#endif

#if KS_HOSTING_DATA
// The level in "hosting-level.txt" beside this library; 0 without one.
float levelBesideThisLibrary()
{
    const std::string text = textBesideThisLibrary("hosting-level.txt");
    float level = 0;
    std::from_chars(text.data(), text.data() + text.size(), level);
    return level;
}
#endif

// What output c plays of its input, for this build.
float gainOf(int32_t c, [[maybe_unused]] float level)
{
#if KS_HOSTING_ORIGIN
    return float(c) + ksHostingOriginGain();
#elif KS_HOSTING_DATA || KS_HOSTING_STEERED
    return level;
#else
    return float(c + KS_HOSTING_GAIN);
#endif
}

void copyText(char* out, const char* text, size_t size)
{
    if (!out || size == 0) return;
    const size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
}

// Appends an entry to a log written from any thread: `fill(slot)` writes the slot this writer took,
// then the entry is published. Entries are published in the order their slots were taken, so a writer
// that took a later slot waits for one still copying an earlier entry (a few bytes).
template <class Fill>
void append(std::atomic<int32_t>& taken, std::atomic<int32_t>& count, std::atomic<int32_t>& lost,
            int32_t size, Fill fill)
{
    const int32_t slot = taken.fetch_add(1, std::memory_order_relaxed);
    if (slot >= size)
    {
        lost.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    fill(slot);
    for (int32_t before = slot;
         !count.compare_exchange_weak(before, slot + 1, std::memory_order_release, std::memory_order_relaxed);
         before = slot)
    {
    }
}

void log(CallKind kind, int32_t opcode = 0, int32_t index = 0, intptr_t value = 0, float opt = 0,
         int32_t frames = 0, const char* text = nullptr)
{
    append(control.callsTaken, control.callCount, control.callsLost, kMaxCalls,
           [&](int32_t slot)
           {
               Call& c = control.calls[slot];
               c = Call{};
               c.kind = kind;
               c.opcode = opcode;
               c.index = index;
               c.value = value;
               c.opt = opt;
               c.frames = frames;
               if (text) copyText(c.text, text, sizeof c.text);
           });
}

struct Instance
{
    AEffect effect;
    audioMasterCallback host = nullptr;
    Behaviour behaviour;
    float parameters[kMaxNames] = {};
    float programParameters[kMaxNames][kMaxNames] = {};
    int32_t program = 0;
    uint8_t chunk[kMaxChunk] = {};
    int32_t chunkSize = 0;
    char programNames[kMaxNames][32] = {};
    // Events to echo from the next process call.
    VstMidiEvent echoMidi[64];
    VstMidiSysexEvent echoSysex[16];
    uint8_t echoBytes[16][kMaxEventBytes] = {};
    VstEvent* echoList[80] = {};
    alignas(VstEvents) std::byte echoBlock[offsetof(VstEvents, events) + sizeof(VstEvent*) * 80] = {};
    int32_t echoCount = 0;
    int32_t echoMidiUsed = 0;
    int32_t echoSysexUsed = 0;
    // The level found beside the library (KS_HOSTING_DATA, KS_HOSTING_STEERED), read when the
    // instance is made.
    float level = 0;
    // KS_HOSTING_STEERED: the frames processed so far, the frame at which a block stalls (-1: none),
    // and the files of the stall.
    int64_t framesDone = 0;
    int64_t stallAt = -1;
    char stallFile[1024] = {};
    char stalledFile[1024] = {};
    // The editor's X11 window (KS_HOSTING_TEST_EDITOR=x11), on a connection of its own.
    ERect givenRect;
    Display* display = nullptr;
    Window window = 0;
    bool windowGone = false;
    // The thread that asks the host while the instance is open (asksFromOwnThread).
    std::thread asker;
    std::atomic<bool> stopAsking{false};
    std::atomic<int64_t> askRounds{0};
    std::atomic<int64_t> oddAnswers{0}; // the asker's and the process calls'
};

bool x11Editor()
{
    const char* mode = std::getenv("KS_HOSTING_TEST_EDITOR");
    return mode && std::strcmp(mode, "x11") == 0;
}

// Reads what the editor's connection received; a destroyed window is noted (it is not destroyed again).
void readEditorEvents(Instance& in)
{
    if (!in.display) return;
    XSync(in.display, False);
    while (XPending(in.display) > 0)
    {
        XEvent event;
        XNextEvent(in.display, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == in.window) in.windowGone = true;
    }
}

void openEditor(Instance& in, intptr_t parent)
{
    control.editorParent = parent;
    if (!x11Editor() || parent == 0) return;
    in.display = XOpenDisplay(nullptr);
    if (!in.display)
    {
        std::fprintf(stderr, "hosting-test editor: no display\n");
        return;
    }
    Window root = 0, parentsParent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XWindowAttributes attributes{};
    XGetWindowAttributes(in.display, Window(parent), &attributes);
    XQueryTree(in.display, Window(parent), &root, &parentsParent, &children, &count);
    if (children) XFree(children);
    const ERect& r = in.behaviour.editorRect;
    const unsigned long colour = in.behaviour.editorColour;
    in.window = XCreateSimpleWindow(in.display, Window(parent), 0, 0, unsigned(std::max(1, r.right - r.left)),
                                    unsigned(std::max(1, r.bottom - r.top)), 0, colour, colour);
    XSelectInput(in.display, in.window, StructureNotifyMask);
    XMapWindow(in.display, in.window);
    XSync(in.display, False);
    std::fprintf(stderr, "hosting-test editor open in %d x %d%s\n", attributes.width, attributes.height,
                 parentsParent != root ? " (a child window)" : " (a top-level window)");
}

void closeEditor(Instance& in)
{
    if (control.editorParent && control.onEditorClose)
        control.onEditorClose(control.editorParent, control.onEditorCloseContext);
    if (in.display)
    {
        readEditorEvents(in);
        if (!in.windowGone) XDestroyWindow(in.display, in.window);
        std::fprintf(stderr, "hosting-test editor close after %d idle calls, %s\n", control.editorIdleCalls,
                     in.windowGone ? "its window already gone" : "its window there");
        XCloseDisplay(in.display);
        in.display = nullptr;
        in.window = 0;
        in.windowGone = false;
    }
    control.editorParent = 0;
}

Instance* instanceOf(AEffect* e)
{
    return static_cast<Instance*>(e->object);
}

[[maybe_unused]] bool askerWanted()
{
    const char* mode = std::getenv("KS_HOSTING_TEST_ASKER");
    return mode && std::strcmp(mode, "1") == 0;
}

// The time info as the plug-in gets it: null, or a record it reads whole at once.
bool timeAnswerIsSane(const VstTimeInfo* time)
{
    if (!time) return false;
    const VstTimeInfo seen = *time;
    return seen.sampleRate > 0 && seen.tempo > 0;
}

// One round of what plug-ins ask their host from threads of their own; true when every answer is sane.
bool askHostOnce(Instance& in, int64_t round)
{
    AEffect* e = &in.effect;
    const intptr_t rate = in.host(e, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f);
    const intptr_t block = in.host(e, audioMasterGetBlockSize, 0, 0, nullptr, 0.0f);
    const auto* time = reinterpret_cast<const VstTimeInfo*>(
        in.host(e, audioMasterGetTime, 0, kVstPpqPosValid | kVstTempoValid | kVstBarsValid, nullptr, 0.0f));
    const bool sane = rate > 0 && block > 0 && timeAnswerIsSane(time);
    in.host(e, audioMasterAutomate, 1, 0, nullptr, float(round % 100) / 100.0f);
    in.host(e, audioMasterIdle, 0, 0, nullptr, 0.0f);
    if (round % 16 == 0) in.host(e, audioMasterNeedIdle, 0, 0, nullptr, 0.0f);
    return sane;
}

void startAsking(Instance& in)
{
    if (!in.behaviour.asksFromOwnThread || in.asker.joinable()) return;
    in.stopAsking.store(false);
    in.asker = std::thread(
        [&in]
        {
            for (int64_t round = 0;; ++round)
            {
                if (!askHostOnce(in, round)) in.oddAnswers.fetch_add(1);
                in.askRounds.store(round + 1);
                if (in.stopAsking.load()) break;
                std::this_thread::yield();
            }
        });
}

// Ends the asker after at least one round and tells what it saw.
void stopAsking(Instance& in)
{
    if (!in.asker.joinable()) return;
    while (in.askRounds.load() == 0)
        std::this_thread::yield();
    in.stopAsking.store(true);
    in.asker.join();
    std::fprintf(stderr, "hosting-test asker: %lld rounds, %lld odd answers\n",
                 static_cast<long long>(in.askRounds.load()), static_cast<long long>(in.oddAnswers.load()));
}

// The parameter values in force: the current program's, or the one shared set.
float* parametersOf(Instance& in)
{
    if (in.behaviour.parametersPerProgram && in.program >= 0 && in.program < kMaxNames)
        return in.programParameters[in.program];
    return in.parameters;
}

// Logs the event; one that is logged is echoed too when the behaviour asks for it.
void keepEvent(Instance& in, const VstEvent* e)
{
    bool kept = false;
    append(control.eventsTaken, control.eventCount, control.eventsLost, kMaxEvents,
           [&](int32_t slot)
           {
               ReceivedEvent& r = control.events[slot];
               r = ReceivedEvent{};
               r.type = e->type;
               r.deltaFrames = e->deltaFrames;
               r.callIndex = control.callCount.load(std::memory_order_acquire);
               if (e->type == kVstMidiType)
               {
                   r.size = 4;
                   std::memcpy(r.bytes, reinterpret_cast<const VstMidiEvent*>(e)->midiData, 4);
               }
               else if (e->type == kVstSysExType)
               {
                   const auto* s = reinterpret_cast<const VstMidiSysexEvent*>(e);
                   r.size = s->dumpBytes;
                   if (s->sysexDump && s->dumpBytes > 0)
                       std::memcpy(r.bytes, s->sysexDump, size_t(std::min(s->dumpBytes, kMaxEventBytes)));
               }
               kept = true;
           });
    if (!kept) return;
    if (e->type == kVstMidiType)
    {
        const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
        if (in.behaviour.echoMidi && in.echoMidiUsed < 64 && in.echoCount < 80)
        {
            VstMidiEvent& echo = in.echoMidi[in.echoMidiUsed++];
            echo = *m;
            echo.deltaFrames = m->deltaFrames + in.behaviour.echoOffset;
            in.echoList[in.echoCount++] = reinterpret_cast<VstEvent*>(&echo);
        }
    }
    else if (e->type == kVstSysExType)
    {
        const auto* s = reinterpret_cast<const VstMidiSysexEvent*>(e);
        if (in.behaviour.echoMidi && in.echoSysexUsed < 16 && in.echoCount < 80 &&
            s->dumpBytes <= kMaxEventBytes)
        {
            const int32_t k = in.echoSysexUsed++;
            VstMidiSysexEvent& echo = in.echoSysex[k];
            echo = *s;
            std::memcpy(in.echoBytes[k], s->sysexDump, size_t(s->dumpBytes));
            echo.sysexDump = reinterpret_cast<char*>(in.echoBytes[k]);
            echo.deltaFrames = s->deltaFrames + in.behaviour.echoOffset;
            in.echoList[in.echoCount++] = reinterpret_cast<VstEvent*>(&echo);
        }
    }
}

// Requests of the plug-in, made from its process calls.
void requestsFromProcess(Instance& in)
{
    if (in.echoCount > 0)
    {
        auto* block = reinterpret_cast<VstEvents*>(in.echoBlock);
        block->numEvents = in.echoCount;
        std::memcpy(in.echoBlock + offsetof(VstEvents, events), in.echoList,
                    sizeof(VstEvent*) * size_t(in.echoCount));
        in.host(&in.effect, audioMasterProcessEvents, 0, 0, block, 0.0f);
        in.echoCount = in.echoMidiUsed = in.echoSysexUsed = 0;
    }
    if (in.behaviour.automateIndex >= 0)
        in.host(&in.effect, audioMasterAutomate, in.behaviour.automateIndex, 0, nullptr,
                in.behaviour.automateValue);
}

// What a test in another process follows and holds (KS_HOSTING_TEST_HOLDS): `moment` is logged, and
// held while a file of its name is there.
void holdAt(const char* moment)
{
    const char* folder = std::getenv("KS_HOSTING_TEST_HOLDS");
    if (!folder || !*folder) return;
    const std::string base = std::string(folder) + "/";
    const std::string line = std::string(moment) + " " + std::to_string(KS_HOSTING_GAIN) + "\n";
    const int events = ::open((base + "events").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (events >= 0)
    {
        [[maybe_unused]] const ssize_t written = ::write(events, line.data(), line.size());
        ::close(events);
    }
    const std::string hold = base + moment;
    if (::access(hold.c_str(), F_OK) != 0) return;
    const int marker = ::open((hold + "-reached").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (marker >= 0) ::close(marker);
    const timespec pause{0, 2000000};
    while (::access(hold.c_str(), F_OK) == 0)
        ::nanosleep(&pause, nullptr);
}

__attribute__((constructor)) void holdAtLoad()
{
    holdAt("load");
}

#if KS_HOSTING_STEERED
// One block of the library stalls: the first to reach the frame, of any instance.
std::atomic<bool> stalledOnce{false};

// Holds the block that reaches the frame to stall at while the stall file is there.
void stallIfAsked(Instance& in, int32_t frames)
{
    const bool reached =
        in.stallAt >= 0 && in.framesDone <= in.stallAt && in.stallAt < in.framesDone + frames;
    in.framesDone += frames;
    if (!reached || stalledOnce.exchange(true)) return;
    const int marker = ::open(in.stalledFile, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (marker >= 0) ::close(marker);
    const timespec pause{0, 2000000};
    while (::access(in.stallFile, F_OK) == 0)
        ::nanosleep(&pause, nullptr);
}
#endif

template <bool Add> [[maybe_unused]] void render(AEffect* e, float** inputs, float** outputs, int32_t frames)
{
    Instance& in = *instanceOf(e);
    log(Add ? CallKind::process : CallKind::processReplacing, 0, 0, 0, 0, frames);
#if KS_HOSTING_STEERED
    stallIfAsked(in, frames);
    // Without inputs the level itself plays.
    constexpr float kWithoutInput = 1.0f;
#else
    constexpr float kWithoutInput = 0.0f;
#endif
    const float bias = parametersOf(in)[0];
    for (int32_t c = 0; c < in.effect.numOutputs; ++c)
    {
        const float* source = in.effect.numInputs > 0 ? inputs[c % in.effect.numInputs] : nullptr;
        const float gain = gainOf(c, in.level);
        for (int32_t i = 0; i < frames; ++i)
        {
            const float v = (source ? source[i] : kWithoutInput) * gain + bias;
            outputs[c][i] = Add ? outputs[c][i] + v : v;
        }
    }
    // The audio thread's own question, beside the asker's.
    if (in.behaviour.asksFromOwnThread &&
        !timeAnswerIsSane(reinterpret_cast<const VstTimeInfo*>(
            in.host(e, audioMasterGetTime, 0, kVstPpqPosValid | kVstTempoValid, nullptr, 0.0f))))
        in.oddAnswers.fetch_add(1, std::memory_order_relaxed);
    requestsFromProcess(in);
}

[[maybe_unused]] void setParameter(AEffect* e, int32_t index, float value)
{
    log(CallKind::setParameter, 0, index, 0, value);
    if (index >= 0 && index < kMaxNames) parametersOf(*instanceOf(e))[index] = value;
}

[[maybe_unused]] float getParameter(AEffect* e, int32_t index)
{
    log(CallKind::getParameter, 0, index);
    return index >= 0 && index < kMaxNames ? parametersOf(*instanceOf(e))[index] : 0.0f;
}

[[maybe_unused]] intptr_t dispatcher(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                     float opt)
{
    Instance& in = *instanceOf(e);
    auto* text = static_cast<char*>(ptr);
    // The texts the host passes in: a program's new name, a capability asked.
    const bool passesText = opcode == effSetProgramName || opcode == effCanDo;
    log(CallKind::dispatch, opcode, index, value, opt, 0, passesText ? text : nullptr);
    const Behaviour& b = in.behaviour;
    switch (opcode)
    {
    case effOpen:
        startAsking(in);
        return 0;
    case effMainsChanged:
        holdAt(value ? "resume" : "suspend");
        return 0;
    case effClose:
        holdAt("close");
        stopAsking(in);
        closeEditor(in);
        --control.liveInstances;
        delete &in;
        return 1;
    case effEditGetRect:
        if (!(in.effect.flags & effFlagsHasEditor) || !b.givesEditorRect || !ptr) return 0;
        in.givenRect = b.editorRect;
        *static_cast<ERect**>(ptr) = &in.givenRect;
        return 1;
    case effEditOpen:
        if (!(in.effect.flags & effFlagsHasEditor)) return 0;
        openEditor(in, reinterpret_cast<intptr_t>(ptr));
        return 1;
    case effEditIdle:
        ++control.editorIdleCalls;
        readEditorEvents(in);
        return 0;
    case effEditClose:
        closeEditor(in);
        return 1;
    case effSetProgram:
        in.program = int32_t(value);
        return 1;
    case effGetProgram:
        return in.program;
    case effSetProgramName:
        if (text && in.program >= 0 && in.program < kMaxNames)
            copyText(in.programNames[in.program], text, sizeof in.programNames[0]);
        return 1;
    case effGetProgramName:
        copyText(text, in.program >= 0 && in.program < kMaxNames ? in.programNames[in.program] : "", 24);
        return 1;
    case effGetProgramNameIndexed:
        if (!b.answersIndexedNames || index < 0 || index >= kMaxNames) return 0;
        copyText(text, in.programNames[index], 24);
        return 1;
    case effGetParamLabel:
        copyText(text, "dB", 8);
        return 1;
    case effGetParamDisplay:
    {
        char digits[32] = {};
        const float v = index >= 0 && index < kMaxNames ? parametersOf(in)[index] : 0.0f;
        std::to_chars(digits, digits + sizeof digits - 1, v, std::chars_format::fixed, 2);
        copyText(text, digits, 32);
        return 1;
    }
    case effGetParamName:
        if (text && b.namedParameters >= 0)
        {
            text[0] = 0;
            if (index >= std::max(b.namedFrom, 0) && index < b.namedParameters)
            {
                text[0] = 'P';
                *std::to_chars(text + 1, text + 8, index).ptr = 0;
            }
            return 1;
        }
        // Written whole: names longer than the interface's 8 bytes are what the cut is for.
        if (text && index >= 0 && index < kMaxNames) std::strcpy(text, b.parameterNames[index]);
        return 1;
    case effSetChunk:
        in.chunkSize = int32_t(std::clamp<intptr_t>(value, 0, kMaxChunk));
        if (ptr && in.chunkSize > 0) std::memcpy(in.chunk, ptr, size_t(in.chunkSize));
        return 1;
    case effGetChunk:
        if (in.chunkSize == 0)
        {
            std::memcpy(in.chunk, "KsHt", 4);
            in.chunk[4] = uint8_t(in.program);
            in.chunkSize = 5;
        }
        if (ptr) *static_cast<void**>(ptr) = in.chunk;
        return in.chunkSize;
    case effGetEffectName:
        copyText(text, b.effectName, 64);
        return 1;
    case effGetVstVersion:
        return b.vstVersion;
    case effCanDo:
        return b.canDoAnswer;
    case effCanBeAutomated:
        return b.canBeAutomatedAnswer;
    case effIdle:
        return b.idleAnswer;
    case effProcessEvents:
    {
        auto* events = static_cast<VstEvents*>(ptr);
        if (!events) return 0;
        auto* const* list = reinterpret_cast<VstEvent* const*>(reinterpret_cast<std::byte*>(events) +
                                                               offsetof(VstEvents, events));
        for (int32_t i = 0; i < events->numEvents; ++i)
            if (list[i]) keepEvent(in, list[i]);
        return 1;
    }
    default:
        return 0;
    }
}

#if KS_HOSTING_STEERED
// The instance as "hosting-steer.txt" beside the library asks: channels, level, a block that stalls.
void steerInstance(Instance& in)
{
    in.level = 2.0f;
    std::istringstream words(textBesideThisLibrary("hosting-steer.txt"));
    std::string word;
    double value = 0;
    while (words >> word >> value)
    {
        if (word == "inputs") in.behaviour.numInputs = int32_t(value);
        if (word == "outputs") in.behaviour.numOutputs = int32_t(value);
        if (word == "level") in.level = float(value);
        if (word == "stallAt") in.stallAt = int64_t(value);
    }
    copyText(in.stallFile, besideThisLibrary("hosting-stall").c_str(), sizeof in.stallFile);
    copyText(in.stalledFile, besideThisLibrary("hosting-stalled").c_str(), sizeof in.stalledFile);
}
#endif

[[maybe_unused]] AEffect* makeInstance(audioMasterCallback host, const char* entryName)
{
    log(CallKind::entry, 0, 0, 0, 0, 0, entryName);
    holdAt("make");
    control.versionAnswerInEntry = host ? host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) : -1;
    if (control.onEntry) control.onEntry(control.onEntryContext);
#if KS_HOSTING_VARIANT == 2
    return nullptr;
#elif KS_HOSTING_VARIANT == 3
    static AEffect notAPlugin;
    notAPlugin.magic = vstFourCharCode('N', 'o', 'p', 'e');
    return &notAPlugin;
#else
    auto* in = new Instance;
    in->host = host;
#if KS_HOSTING_DATA
    in->level = levelBesideThisLibrary();
#endif
    in->behaviour = control.behaviour;
    // A test in another process asks for the asker through the environment.
    if (askerWanted()) in->behaviour.asksFromOwnThread = true;
#if KS_HOSTING_STEERED
    steerInstance(*in);
#endif
    const Behaviour& b = in->behaviour;
    for (int i = 0; i < kMaxNames; ++i)
        copyText(in->programNames[i], b.programNames[i], sizeof in->programNames[i]);
    in->program = b.initialProgram;
    AEffect& e = in->effect;
    e.magic = kEffectMagic;
    e.dispatcher = dispatcher;
    e.process = render<true>;
    e.processReplacing = render<false>;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.numPrograms = b.numPrograms;
    e.numParams = b.numParams;
    e.numInputs = b.numInputs;
    e.numOutputs = b.numOutputs;
    e.flags = b.flags;
    // A test in another process asks for the editor through the environment.
    if (x11Editor()) e.flags |= effFlagsHasEditor;
    e.uniqueID = b.uniqueId;
    e.object = in;
    ++control.liveInstances;
    return &e;
#endif
}
} // namespace

extern "C" __attribute__((visibility("default"))) Control* ksHostingTestControl()
{
    return &control;
}

#if KS_HOSTING_VARIANT != 1
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host)
{
    return makeInstance(host, "VSTPluginMain");
}
#endif

#if KS_HOSTING_VARIANT != 1 && KS_HOSTING_VARIANT != 4
extern "C" __attribute__((visibility("default"))) AEffect*
ksHostingMainEntry(audioMasterCallback host) __asm__("main");
extern "C" AEffect* ksHostingMainEntry(audioMasterCallback host)
{
    return makeInstance(host, "main");
}
#endif
