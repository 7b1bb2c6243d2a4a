// A small host that is slow to answer a plug-in while knobs move every block, as hosts are whose GUI
// thread is busy drawing. It carries one instance of an exported design and plays the calls of a
// user's session:
//
//   - its audio thread plays it, MIDI controller 74 moving a knob every block;
//   - a loader thread (a preset browser) sets the chunk, a program and a parameter again and again;
//   - its GUI thread idles the editor (and, locked, the user drags another knob in it through XTest).
//
//     ks_x11_busy_host gui-thread|locked LIBRARY CHUNK KNOB_INDEX DRAG_X DRAG_Y
//
// gui-thread: the host answers the plug-in's calls that come on other threads on its GUI thread (the
// caller waits for it), as hosts with a message thread do. locked: one lock of the host's for the
// instance, around its calls into it (but processing) and in its callback (but on the audio thread).
// Either way the host is slow with a call that comes inside one of its own calls into the plug-in (but,
// gui-thread, with those its GUI thread answers inside its own calls): it answers only once the knob
// the controller moves (the host's parameter KNOB_INDEX, which the loader leaves alone) has moved
// twice since the call came, that is once the plug-in has taken in at least one more move of it, and
// has more to tell. CHUNK gives the knob controller 74 and is the chunk the
// loader sets; DRAG_X DRAG_Y is the point of the knob the user drags (locked).
//
// Each call into the plug-in counts the plug-in's calls that come on its thread inside it. A call
// that has seen kBound of them stands for a hang (the plug-in sending what it adds while it sends):
// the host then answers at once and stops the controller, so that such a plug-in comes back, and
// ends. Once the loader has set the chunk kChunkSets times, the knob has been automated kAutomates
// times and (locked) the user's drags have reached the host as kUserEdits edits, the host closes
// everything and prints:
//
//   host calls N, callbacks in one call at most N   every call into the plug-in, and the most
//                                                   callbacks any of them saw
//   host bound passed: yes|no                        a call saw kBound callbacks
//   host automates N edits N frames wrong N          as EditFrames counts them (TestHostKit.h)
//   host edits without asking the time N             a begin edit, automate or end edit on a thread
//                                                   other than the audio thread that had not asked
//                                                   audioMasterGetTime since (inside the same call of
//                                                   the host's), which Ardour 7 does not survive
//
// Exit status: 0 done, 2 a wrong command line, 3 a library, plug-in or editor that cannot be opened.

#include "tests/x11/host/TestHostKit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace ks::test;

constexpr int kChunkSets = 5;
constexpr int kAutomates = 10;
constexpr int kUserEdits = 2;
/// Callbacks inside one call into the plug-in that stand for a hang: many times what the plug-in has
/// to tell at any time, however slow the host.
constexpr int kBound = 100;

bool locked = false;
AEffect* effect = nullptr;
int32_t knob = 1;
std::recursive_mutex instanceLock;
std::thread::id guiThread;
std::atomic<bool> boundPassed{false};
/// The host answers at once: before the knob moves, once the bound was passed, and as the session ends.
std::atomic<bool> hurry{true};
std::atomic<bool> stop{false};

// What the host heard.
std::mutex heardMutex;
EditFrames heard;
int knobAutomates = 0, withoutTime = 0;
std::atomic<int> calls{0};
std::atomic<int> mostCallbacks{0};

/// The calling thread: how deep in calls into the plug-in, the callbacks in the outermost so far,
/// whether it processes, and whether it asked the time since its last call began or ended.
thread_local int depth = 0;
thread_local int callbacksInCall = 0;
thread_local bool audioThread = false;
thread_local bool askedTime = false;

void hear(int32_t opcode, int32_t index)
{
    std::lock_guard<std::mutex> guard(heardMutex);
    heard.hear(opcode, index);
    knobAutomates += opcode == audioMasterAutomate && index == knob ? 1 : 0;
}

/// Waits until the knob the controller moves has moved twice (or the host hurries).
void awaitKnobMoves()
{
    float last = effect->getParameter(effect, knob);
    for (int moves = 0; moves < 2 && !hurry.load();)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const float now = effect->getParameter(effect, knob);
        if (now != last) ++moves;
        last = now;
    }
}

intptr_t answer(int32_t opcode, int32_t index)
{
    switch (opcode)
    {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterGetTime:
    {
        thread_local VstTimeInfo info;
        info = VstTimeInfo();
        info.sampleRate = 44100;
        info.tempo = 120;
        info.timeSigNumerator = info.timeSigDenominator = 4;
        info.flags = kVstTempoValid | kVstPpqPosValid | kVstTimeSigValid;
        return reinterpret_cast<intptr_t>(&info);
    }
    case audioMasterAutomate:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
        hear(opcode, index);
        return 1;
    default:
        return plainAnswer(opcode);
    }
}

// The GUI thread's hand-off (gui-thread): calls of other threads wait here until it answers them.
struct HandedOff
{
    std::function<void()> answer;
    bool slow = false;
    bool answered = false;
};
std::mutex handMutex;
std::condition_variable handAnswered;
std::deque<HandedOff*> handedOff;
bool handingOff = true; // guarded by handMutex: false once the session ends

/// GUI thread: answers what waits; a slow call once the knob has moved twice since it came.
void serveHandOff()
{
    for (;;)
    {
        HandedOff* call = nullptr;
        {
            std::lock_guard<std::mutex> guard(handMutex);
            if (handedOff.empty()) return;
            call = handedOff.front();
            handedOff.pop_front();
        }
        if (call->slow) awaitKnobMoves();
        call->answer();
        std::lock_guard<std::mutex> guard(handMutex);
        call->answered = true;
        handAnswered.notify_all();
    }
}

intptr_t hostCallback(AEffect* from, int32_t opcode, int32_t index, intptr_t, void*, float)
{
    if (opcode == audioMasterVersion) return kVstVersion;
    if (!from || from != effect) return 0;
    if (!audioThread)
    {
        const bool edit =
            opcode == audioMasterBeginEdit || opcode == audioMasterAutomate || opcode == audioMasterEndEdit;
        if (edit && !askedTime)
        {
            std::lock_guard<std::mutex> guard(heardMutex);
            ++withoutTime;
        }
        askedTime = opcode == audioMasterGetTime || (askedTime && !edit);
    }
    // A call inside one of the host's calls into the plug-in: counted, and answered slowly but on the
    // GUI thread that answers calls handed to it.
    const bool inCall = depth > 0 && !audioThread;
    const bool slow = inCall && (locked || std::this_thread::get_id() != guiThread);
    if (inCall && ++callbacksInCall >= kBound)
    {
        boundPassed.store(true);
        hurry.store(true);
    }
    if (locked)
    {
        std::unique_lock<std::recursive_mutex> guard(instanceLock, std::defer_lock);
        if (!audioThread) guard.lock();
        if (slow) awaitKnobMoves();
        return answer(opcode, index);
    }
    if (audioThread || std::this_thread::get_id() == guiThread) return answer(opcode, index);
    intptr_t result = 0;
    HandedOff call{[&] { result = answer(opcode, index); }, slow};
    {
        std::unique_lock<std::mutex> guard(handMutex);
        if (handingOff)
        {
            handedOff.push_back(&call);
            handAnswered.wait(guard, [&] { return call.answered; });
            return result;
        }
    }
    return answer(opcode, index);
}

/// Around each call into the plug-in (but processing): the instance's lock (locked), and the count of
/// callbacks inside the outermost.
class HostCall
{
public:
    HostCall() : guard_(instanceLock, std::defer_lock)
    {
        if (locked) guard_.lock();
        if (depth++ == 0) callbacksInCall = 0;
        askedTime = false;
    }
    ~HostCall()
    {
        askedTime = false;
        if (--depth > 0) return;
        calls.fetch_add(1);
        int most = mostCallbacks.load();
        while (callbacksInCall > most && !mostCallbacks.compare_exchange_weak(most, callbacksInCall))
        {
        }
    }

private:
    std::unique_lock<std::recursive_mutex> guard_;
};

intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                  float opt = 0.0f)
{
    const HostCall call;
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

void setParameter(int32_t index, float value)
{
    const HostCall call;
    effect->setParameter(effect, index, value);
}

bool heardEnough(int chunkSets)
{
    if (boundPassed.load()) return true;
    if (chunkSets < kChunkSets) return false;
    std::lock_guard<std::mutex> guard(heardMutex);
    return knobAutomates >= kAutomates && (!locked || heard.edits >= kUserEdits);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 7) return 2;
    const std::string scenario = argv[1];
    if (scenario != "gui-thread" && scenario != "locked") return 2;
    locked = scenario == "locked";
    knob = std::atoi(argv[4]);
    const int dragX = std::atoi(argv[5]), dragY = std::atoi(argv[6]);
    std::vector<char> chunk;
    Display* display = nullptr;
    PluginLibrary library;
    if (!openHostParts(argv[2], argv[3], chunk, display, library)) return 3;
    guiThread = std::this_thread::get_id();
    const auto call = [](auto... arguments) { return dispatch(arguments...); };
    const Window window = openInstanceWithEditor(library, hostCallback, effect, display, chunk, call);
    if (!window) return 3;

    std::atomic<int> chunkSets{0};
    std::thread audio(
        [&]
        {
            audioThread = true;
            playWithController74(stop,
                                 [&](VstEvents* events, float** inputs, float** outputs)
                                 {
                                     // Once the bound is passed the knob stays: a plug-in that sent what
                                     // it added comes back.
                                     if (!boundPassed.load())
                                         effect->dispatcher(effect, effProcessEvents, 0, 0, events, 0.0f);
                                     effect->processReplacing(effect, inputs, outputs, kHostBlock);
                                 });
        });
    std::thread loader(
        [&]
        {
            loadUntil(stop, chunkSets,
                      [&](int i)
                      {
                          dispatch(effSetChunk, 0, intptr_t(chunk.size()), chunk.data());
                          dispatch(effSetProgram, 0, i % 2);
                          // A parameter other than the knob the controller moves.
                          setParameter(knob == 0 ? 2 : 0, float(i % 10) / 10.0f);
                      });
        });

    // The GUI thread: the editor idled, the hand-off served, and (locked) the user's drags up and down.
    hurry.store(false);
    DraggingHand hand(display);
    while (!heardEnough(chunkSets.load()))
    {
        dispatch(effEditIdle);
        if (!locked) serveHandOff();
        if (locked)
        {
            const int phase = hand.nextPhase(6);
            hand.moveTo(dragX, dragY - 4 * std::min(phase, 3), phase, 4);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    hand.letGo();
    // The session ends: every call is answered at once from now on, those waiting first.
    hurry.store(true);
    stop.store(true);
    {
        std::lock_guard<std::mutex> guard(handMutex);
        handingOff = false;
    }
    serveHandOff();
    audio.join();
    loader.join();
    suspendAndClose(call, true);
    XDestroyWindow(display, window);
    {
        std::lock_guard<std::mutex> guard(heardMutex);
        heard.close();
        std::printf("host calls %d, callbacks in one call at most %d\nhost bound passed: %s\n"
                    "host automates %d edits %d frames wrong %d\nhost edits without asking the time %d\n",
                    calls.load(), mostCallbacks.load(), boundPassed.load() ? "yes" : "no", heard.automates,
                    heard.edits, heard.wrong, withoutTime);
    }
    closeHostParts(display, library);
    return 0;
}
