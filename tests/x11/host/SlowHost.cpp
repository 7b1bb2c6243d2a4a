// A small host slow to answer its plug-in while the user spins the wheel over a knob that a MIDI
// controller moves too, as hosts are whose GUI thread redraws what each call changes. It carries one
// instance of an exported design:
//
//   - its audio thread plays it in real time, MIDI controller 74 moving the knob a step every few blocks;
//   - a hand (a thread of its own, on a display connection of its own) turns the wheel up over the knob
//     through XTest, a notch every NOTCH_MS ms for SECONDS s, at the user's pace whatever the host does;
//   - its GUI thread idles the editor every 20 ms, and takes ANSWER_MS ms to answer each automate, begin
//     edit, end edit and display update (on whatever thread they come, but the audio thread's).
//
//     ks_x11_slow_host LIBRARY CHUNK KNOB_INDEX KNOB_X KNOB_Y ANSWER_MS SECONDS NOTCH_MS
//
// CHUNK gives the knob (the host's parameter KNOB_INDEX, at KNOB_X KNOB_Y of the editor) controller 74.
// Once the hand has stopped, the controller stops too; the host waits until it has heard the end of
// every frame and then nothing for two seconds (a minute at most), reads the knob, closes everything and
// prints:
//
//   host notches N, controller moves N
//   host calls N, slow answers in one call at most N, the longest call N ms
//                               the host's calls into the plug-in on its GUI thread, how many slow
//                               answers the most of any of them held, and the longest one's time
//   host automates N edits N frames wrong N
//                               as EditFrames counts them (TestHostKit.h)
//   host automates going down in a frame N
//                               an automate inside a frame of the knob below the one before it in the
//                               frame (or the value read inside its begin edit): the wheel only turns it
//                               up, so such a value is the controller's, told as the hand's
//   host last end edit after N slow answers since the hand's last notch, N ms
//                               the slow answers the host gave from the hand's last notch until the
//                               knob's last end edit, and the time between
//   host last automate V reads V
//                               the knob's last value the host heard, and what it reads at the end
//   host slow answers outside its calls N, the longest call while the hand turned N ms
//                               the slow answers given on the plug-in's own threads (its tick sends only
//                               when the GUI thread has been in no call into it for a while), and the
//                               longest of the GUI thread's calls from the hand's start until the host
//                               heard all (what the plug-in sent in any of them took no longer)
//
// Exit status: 0 done, 2 a wrong command line, 3 a library, plug-in or editor that cannot be opened.

#include "tests/x11/host/TestHostKit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace ks::test;
using Clock = std::chrono::steady_clock;

/// Blocks between the controller's steps (about 46 ms of sound).
constexpr int kBlocksPerStep = 4;
/// How long the host hears nothing before it ends, once every frame has ended.
constexpr auto kQuietAtTheEnd = std::chrono::seconds(2);
/// The longest it waits for that.
constexpr auto kLongestEnd = std::chrono::seconds(60);

AEffect* effect = nullptr;
int32_t knob = 1;
int answerMilliseconds = 200;
thread_local bool audioThread = false;
/// How deep the calling thread is in the host's calls into the plug-in, and the slow answers it gave
/// inside the outermost.
thread_local int depth = 0;
thread_local int slowInCall = 0;

// What the host heard, guarded by heardMutex.
std::mutex heardMutex;
EditFrames heard;
int goingDown = 0;
float frameValue = -1;    ///< the knob's last automate in its open frame (-1: none yet)
float lastAutomate = NAN; ///< the knob's last automate
int slowAnswers = 0;
int slowOutsideCalls = 0;
// When the hand made its last notch, and the host heard the knob's last end edit: the slow answers so far,
// and the time.
int slowAtLastNotch = 0, slowAtLastEnd = 0;
Clock::time_point lastNotch, lastEnd, lastHeard;

void hear(int32_t opcode, int32_t index, float value)
{
    std::lock_guard<std::mutex> guard(heardMutex);
    lastHeard = Clock::now();
    heard.hear(opcode, index);
    if (index != knob) return;
    const bool open = heard.frames[index];
    if (opcode == audioMasterBeginEdit)
        frameValue = -1;
    else if (opcode == audioMasterAutomate)
    {
        if (open && frameValue >= 0 && value < frameValue) ++goingDown;
        frameValue = value;
        lastAutomate = value;
    }
    else if (opcode == audioMasterEndEdit)
    {
        slowAtLastEnd = slowAnswers;
        lastEnd = lastHeard;
    }
}

intptr_t hostCallback(AEffect* from, int32_t opcode, int32_t index, intptr_t, void*, float opt)
{
    if (opcode == audioMasterVersion) return kVstVersion;
    if (!from || from != effect) return 0;
    switch (opcode)
    {
    case audioMasterAutomate:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
    case audioMasterUpdateDisplay:
        if (!audioThread)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(answerMilliseconds));
            std::lock_guard<std::mutex> guard(heardMutex);
            ++slowAnswers;
            slowInCall += depth > 0 ? 1 : 0;
            slowOutsideCalls += depth > 0 ? 0 : 1;
        }
        if (opcode != audioMasterUpdateDisplay) hear(opcode, index, opt);
        return 1;
    default:
        return plainAnswer(opcode);
    }
}

// The GUI thread's calls into the plug-in.
int calls = 0;
int mostSlowInCall = 0;
Clock::duration longestCall{};
/// The GUI thread idles the editor while the hand turns and until the host has heard all, and the longest
/// of those calls.
bool idling = false;
Clock::duration longestIdle{};

intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                  float opt = 0.0f)
{
    if (depth++ == 0) slowInCall = 0;
    const Clock::time_point start = Clock::now();
    const intptr_t result = effect->dispatcher(effect, opcode, index, value, ptr, opt);
    if (--depth == 0)
    {
        ++calls;
        mostSlowInCall = std::max(mostSlowInCall, slowInCall);
        longestCall = std::max(longestCall, Clock::now() - start);
        if (idling) longestIdle = std::max(longestIdle, Clock::now() - start);
    }
    return result;
}

/// Whether the host has heard the end of every frame and nothing since for a while.
bool quietAtTheEnd()
{
    std::lock_guard<std::mutex> guard(heardMutex);
    for (const auto& [index, open] : heard.frames)
        if (open) return false;
    return Clock::now() - lastHeard >= kQuietAtTheEnd;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 9) return 2;
    knob = std::atoi(argv[3]);
    const int knobX = std::atoi(argv[4]), knobY = std::atoi(argv[5]);
    answerMilliseconds = std::atoi(argv[6]);
    const int seconds = std::atoi(argv[7]), notchMilliseconds = std::atoi(argv[8]);
    if (answerMilliseconds < 0 || seconds <= 0 || notchMilliseconds <= 0) return 2;
    std::vector<char> chunk;
    Display* display = nullptr;
    PluginLibrary library;
    if (!openHostParts(argv[1], argv[2], chunk, display, library)) return 3;
    Display* handDisplay = XOpenDisplay(nullptr);
    if (!handDisplay) return 3;
    const auto call = [](auto... arguments) { return dispatch(arguments...); };
    const Window window = openInstanceWithEditor(library, hostCallback, effect, display, chunk, call);
    if (!window) return 3;

    std::atomic<bool> handTurns{true}, stop{false};
    std::atomic<int> controllerMoves{0};
    std::thread audio(
        [&]
        {
            audioThread = true;
            static float left[kHostBlock], right[kHostBlock];
            float* channels[] = {left, right};
            Controller74Events controller;
            const auto block = std::chrono::microseconds(1000000 * kHostBlock / 44100);
            Clock::time_point due = Clock::now();
            for (int i = 0; !stop.load(); ++i)
            {
                if (handTurns.load() && i % kBlocksPerStep == 0)
                    effect->dispatcher(effect, effProcessEvents, 0, 0,
                                       controller.at(controllerMoves.fetch_add(1)), 0.0f);
                effect->processReplacing(effect, channels, channels, kHostBlock);
                due += block;
                std::this_thread::sleep_until(due);
            }
        });
    std::atomic<int> notches{0};
    std::thread hand(
        [&]
        {
            XTestFakeMotionEvent(handDisplay, -1, knobX, knobY, CurrentTime);
            XSync(handDisplay, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
            while (Clock::now() < end)
            {
                XTestFakeButtonEvent(handDisplay, 4, True, CurrentTime);
                XTestFakeButtonEvent(handDisplay, 4, False, CurrentTime);
                XSync(handDisplay, False);
                notches.fetch_add(1);
                {
                    std::lock_guard<std::mutex> guard(heardMutex);
                    lastNotch = Clock::now();
                    slowAtLastNotch = slowAnswers;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(notchMilliseconds));
            }
            handTurns.store(false);
        });

    // The GUI thread: the editor idled until the hand has stopped and the host has heard all.
    const Clock::time_point began = Clock::now();
    idling = true;
    while (handTurns.load() || !quietAtTheEnd())
    {
        if (!handTurns.load() && Clock::now() - began > kLongestEnd + std::chrono::seconds(seconds)) break;
        dispatch(effEditIdle);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    idling = false;
    hand.join();
    stop.store(true);
    audio.join();
    const float reads = effect->getParameter(effect, knob);
    suspendAndClose(call, true);
    XDestroyWindow(display, window);
    {
        std::lock_guard<std::mutex> guard(heardMutex);
        heard.close();
        const auto ms = [](Clock::duration d)
        { return int(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); };
        std::printf("host notches %d, controller moves %d\n"
                    "host calls %d, slow answers in one call at most %d, the longest call %d ms\n"
                    "host automates %d edits %d frames wrong %d\nhost automates going down in a frame %d\n"
                    "host last end edit after %d slow answers since the hand's last notch, %d ms\n"
                    "host last automate %.9g reads %.9g\nhost slow answers outside its calls %d, the longest "
                    "call while the hand turned %d ms\n",
                    notches.load(), controllerMoves.load(), calls, mostSlowInCall, ms(longestCall),
                    heard.automates, heard.edits, heard.wrong, goingDown, slowAtLastEnd - slowAtLastNotch,
                    ms(lastEnd - lastNotch), double(lastAutomate), double(reads), slowOutsideCalls,
                    ms(longestIdle));
    }
    XCloseDisplay(handDisplay);
    closeHostParts(display, library);
    return 0;
}
