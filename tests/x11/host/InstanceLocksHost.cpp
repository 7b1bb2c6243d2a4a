// A small host that keeps one lock per plug-in instance, as hosts and bridges that serialise each
// plug-in do: it holds an instance's lock around its calls into that instance (but processing) and
// takes it in its callback for that instance (but on its audio thread); the lock is recursive, so a
// callback inside the host's own call into the same instance goes on. It carries two instances, A and
// B, of one exported design (one copy of the library) and plays the calls of a user's session:
//
//   - its audio thread plays both, MIDI controller 74 moving a knob in both all the while;
//   - a loader thread (a preset browser) sets A's chunk again and again;
//   - the GUI thread idles B's editor while the user drags a knob in it through XTest (one-editor),
//     or idles both editors (two-editors).
//
//     ks_x11_instance_locks_host one-editor|two-editors LIBRARY CHUNK KNOB_X KNOB_Y
//
// CHUNK is given to both instances before they resume (it gives the knob controller 74) and is the
// chunk the loader sets; KNOB_X KNOB_Y is the point of the knob the user drags in B's editor. Once the
// loader has set the chunk 100 times, each instance has automated 20 times and (one-editor) the user's
// drags have reached the host as 3 edits, the host closes everything and prints, for A and B:
//
//   host A automates N edits N    the automates, and the begin-end frames closed
//   host A frames wrong N         a begin edit inside a frame of its parameter, an end edit outside
//                                 one, or a frame left open at the close
//   host crossed N                the callbacks of one instance inside a call into the other (each is
//                                 also told on standard error as it comes)
//
// A host whose instances' calls cross waits for ever (each of its threads holds one lock and waits
// for the other's): the test kills it. Exit status: 0 done, 2 a wrong command line, 3 a library,
// plug-in or editor that cannot be opened.

#include "tests/x11/host/TestHostKit.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace ks::test;

constexpr int kChunkSets = 100;
constexpr int kAutomates = 20;
constexpr int kUserEdits = 3;

struct Instance
{
    const char* name = "";
    AEffect* effect = nullptr;
    std::recursive_mutex lock;
    Window window = 0;
    bool editing = false;
    std::mutex heardMutex;
    /// What the host saw the instance tell it.
    EditFrames heard;
};

Instance instances[2];
std::atomic<int> crossed{0};

/// The instances whose calls the calling thread is in, innermost last; and whether it is the audio
/// thread, which takes no lock.
thread_local std::vector<const Instance*> callsOfThisThread;
thread_local bool audioThread = false;

Instance* instanceOf(AEffect* effect)
{
    for (Instance& i : instances)
        if (i.effect && i.effect == effect) return &i;
    return nullptr;
}

void hear(Instance& instance, int32_t opcode, int32_t index)
{
    std::lock_guard<std::mutex> guard(instance.heardMutex);
    instance.heard.hear(opcode, index);
}

intptr_t hostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t, void*, float)
{
    if (opcode == audioMasterVersion) return kVstVersion;
    Instance* instance = instanceOf(effect);
    if (!instance) return 0;
    if (!callsOfThisThread.empty() && callsOfThisThread.back() != instance)
    {
        crossed.fetch_add(1);
        std::fprintf(stderr, "host: a call of %s's (opcode %d) inside the host's call into %s\n",
                     instance->name, int(opcode), callsOfThisThread.back()->name);
    }
    std::unique_lock<std::recursive_mutex> guard(instance->lock, std::defer_lock);
    if (!audioThread) guard.lock();
    switch (opcode)
    {
    case audioMasterAutomate:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
        hear(*instance, opcode, index);
        return 1;
    default:
        return plainAnswer(opcode);
    }
}

/// A call into `instance`, under its lock.
intptr_t dispatch(Instance& instance, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                  void* ptr = nullptr, float opt = 0.0f)
{
    const std::lock_guard<std::recursive_mutex> guard(instance.lock);
    callsOfThisThread.push_back(&instance);
    const intptr_t answer = instance.effect->dispatcher(instance.effect, opcode, index, value, ptr, opt);
    callsOfThisThread.pop_back();
    return answer;
}

/// Calls into `instance` as the kit's helpers make them.
auto callsInto(Instance& instance)
{
    return [&instance](auto... arguments) { return dispatch(instance, arguments...); };
}

bool openEditor(Display* display, Instance& instance, int y)
{
    instance.window = ks::test::openEditor(display, y, callsInto(instance));
    instance.editing = instance.window != 0;
    return instance.editing;
}

/// Heard enough of both: the loop's end.
bool heardEnough(bool userDrags, int chunkSets)
{
    if (chunkSets < kChunkSets) return false;
    for (Instance& i : instances)
    {
        std::lock_guard<std::mutex> guard(i.heardMutex);
        if (i.heard.automates < kAutomates) return false;
        if (userDrags && &i == &instances[1] && i.heard.edits < kUserEdits) return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) return 2;
    const std::string scenario = argv[1];
    if (scenario != "one-editor" && scenario != "two-editors") return 2;
    const bool userDrags = scenario == "one-editor";
    const int knobX = std::atoi(argv[4]), knobY = std::atoi(argv[5]);
    std::vector<char> chunk;
    Display* display = nullptr;
    PluginLibrary library;
    if (!openHostParts(argv[2], argv[3], chunk, display, library)) return 3;
    instances[0].name = "A";
    instances[1].name = "B";
    for (Instance& i : instances)
    {
        i.effect = library.entry ? library.entry(hostCallback) : nullptr;
        if (!i.effect || i.effect->magic != kEffectMagic) return 3;
        openAndResume(callsInto(i), chunk);
    }
    // B's editor below A's, where the user finds its knob.
    constexpr int kBTop = 300;
    if ((!userDrags && !openEditor(display, instances[0], 0)) || !openEditor(display, instances[1], kBTop))
    {
        std::fprintf(stderr, "host: an editor did not open\n");
        return 3;
    }

    std::atomic<bool> stop{false};
    std::atomic<int> chunkSets{0};
    std::thread audio(
        [&]
        {
            audioThread = true;
            playWithController74(stop,
                                 [&](VstEvents* events, float** inputs, float** outputs)
                                 {
                                     for (Instance& i : instances)
                                     {
                                         i.effect->dispatcher(i.effect, effProcessEvents, 0, 0, events, 0.0f);
                                         i.effect->processReplacing(i.effect, inputs, outputs, kHostBlock);
                                     }
                                 });
        });
    std::thread loader(
        [&]
        {
            loadUntil(stop, chunkSets,
                      [&](int)
                      { dispatch(instances[0], effSetChunk, 0, intptr_t(chunk.size()), chunk.data()); });
        });

    // The GUI thread: the editors idled, and the user's drags up and down on B's knob.
    DraggingHand hand(display);
    while (!heardEnough(userDrags, chunkSets.load()))
    {
        for (Instance& i : instances)
            if (i.editing) dispatch(i, effEditIdle);
        if (userDrags)
        {
            const int phase = hand.nextPhase(30);
            const int dy = phase < 12 ? -3 * phase : -3 * (24 - phase);
            hand.moveTo(knobX, kBTop + knobY + (phase < 25 ? dy : 0), phase, 25);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    hand.letGo();
    stop.store(true);
    audio.join();
    loader.join();
    for (Instance& i : instances)
    {
        suspendAndClose(callsInto(i), i.editing);
        if (i.window) XDestroyWindow(display, i.window);
    }
    for (Instance& i : instances)
    {
        std::lock_guard<std::mutex> guard(i.heardMutex);
        i.heard.close();
        std::printf("host %s automates %d edits %d\nhost %s frames wrong %d\n", i.name, i.heard.automates,
                    i.heard.edits, i.name, i.heard.wrong);
    }
    std::printf("host crossed %d\n", crossed.load());
    closeHostParts(display, library);
    return 0;
}
