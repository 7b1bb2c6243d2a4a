#pragma once
// What the small test hosts of this folder share: the plug-in library loaded, an instance opened,
// resumed and closed, the begin edit, automate and end edit frames they count, the audio thread that
// plays with controller 74 moving, the loader thread, and the user's hand dragging through XTest on
// the GUI thread. Header only: each host is a program of its own. Nothing here locks or counts calls:
// each host calls its plug-in through its own `call(opcode, index, value, ptr, opt)`, which does.

#include "platform/vst2/Vst2Interface.h"

#include <dlfcn.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace ks::test
{
/// The block size the hosts tell their plug-ins and play.
constexpr int kHostBlock = 512;

/// Reads the file at `path` whole into `bytes`; false where it cannot be opened.
inline bool readFile(const char* path, std::vector<char>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

/// A plug-in library opened, and its entry (null where it has none). Stays loaded until the host
/// closes it with dlclose.
struct PluginLibrary
{
    using Entry = AEffect* (*)(audioMasterCallback);
    void* handle = nullptr;
    Entry entry = nullptr;
};

/// Opens the library at `path` and finds its entry; where it cannot be opened the handle is null and
/// the loader's reason is told on standard error.
inline PluginLibrary openPluginLibrary(const char* path)
{
    PluginLibrary library;
    library.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library.handle)
    {
        std::fprintf(stderr, "host: %s\n", dlerror());
        return library;
    }
    library.entry = reinterpret_cast<PluginLibrary::Entry>(dlsym(library.handle, "VSTPluginMain"));
    return library;
}

/// What a host opens first: the chunk read from `chunkPath` (not empty), the X display and the
/// plug-in library at `libraryPath`, in that order. False where one of them cannot be had (the host
/// then ends with status 3).
inline bool openHostParts(const char* libraryPath, const char* chunkPath, std::vector<char>& chunk,
                          Display*& display, PluginLibrary& library)
{
    if (!readFile(chunkPath, chunk) || chunk.empty()) return false;
    display = XOpenDisplay(nullptr);
    if (!display) return false;
    library = openPluginLibrary(libraryPath);
    return library.handle != nullptr;
}

/// A host's last steps, once all it says is printed: its output sent, its display closed and the
/// library unloaded.
inline void closeHostParts(Display* display, const PluginLibrary& library)
{
    std::fflush(stdout);
    XCloseDisplay(display);
    dlclose(library.handle);
}

/// The host's answers that never change: its sample rate, its block size, MIDI wanted and the display
/// updated; 0 to anything else.
inline intptr_t plainAnswer(int32_t opcode)
{
    switch (opcode)
    {
    case audioMasterGetSampleRate:
        return 44100;
    case audioMasterGetBlockSize:
        return kHostBlock;
    case audioMasterWantMidi:
    case audioMasterUpdateDisplay:
        return 1;
    default:
        return 0;
    }
}

/// The begin edit, automate and end edit calls one plug-in made, in frames by parameter index. Not
/// guarded: the host holds its own lock around it.
struct EditFrames
{
    int automates = 0;
    /// The begin-end frames closed.
    int edits = 0;
    /// A begin edit inside a frame of its parameter, an end edit outside one, and (once closed) a frame
    /// left open. A frame may hold no automate: a press held still, or a program change ending it first.
    int wrong = 0;
    /// By index: whether a frame is open.
    std::map<int32_t, bool> frames;

    void hear(int32_t opcode, int32_t index)
    {
        bool& open = frames[index];
        switch (opcode)
        {
        case audioMasterAutomate:
            ++automates;
            break;
        case audioMasterBeginEdit:
            wrong += open ? 1 : 0;
            open = true;
            break;
        case audioMasterEndEdit:
            wrong += !open ? 1 : 0;
            edits += open ? 1 : 0;
            open = false;
            break;
        default:
            break;
        }
    }

    /// At the close: each frame still open counts as wrong.
    void close()
    {
        for (const auto& [index, open] : frames)
            wrong += open ? 1 : 0;
    }
};

/// Opens an instance and resumes it with `chunk` (sample rate and block size told first).
template <class Call> void openAndResume(Call&& call, std::vector<char>& chunk)
{
    call(effOpen, 0, 0, nullptr, 0.0f);
    call(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    call(effSetBlockSize, 0, kHostBlock, nullptr, 0.0f);
    call(effSetChunk, 0, intptr_t(chunk.size()), chunk.data(), 0.0f);
    call(effMainsChanged, 0, 1, nullptr, 0.0f);
}

/// Closes the editor (where `editing`), suspends the instance and closes it.
template <class Call> void suspendAndClose(Call&& call, bool editing)
{
    if (editing) call(effEditClose, 0, 0, nullptr, 0.0f);
    call(effMainsChanged, 0, 0, nullptr, 0.0f);
    call(effClose, 0, 0, nullptr, 0.0f);
}

/// Maps a top-level window of the host's at (0, `y`) and opens the instance's editor in it. The
/// window, or 0 where the editor did not open.
template <class Call> Window openEditor(Display* display, int y, Call&& call)
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, y, 640, 240, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    return call(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(window)), 0.0f) == 1 ? window : 0;
}

/// The instance `library` makes for `callback`, opened and resumed with `chunk` through `call`, and its
/// editor opened in a window at the top of `display`: the window, or 0 (told on standard error) where the
/// instance or its editor cannot be had (the host then ends with status 3).
template <class Call>
Window openInstanceWithEditor(const PluginLibrary& library, audioMasterCallback callback, AEffect*& effect,
                              Display* display, std::vector<char>& chunk, Call&& call)
{
    effect = library.entry ? library.entry(callback) : nullptr;
    if (!effect || effect->magic != kEffectMagic)
    {
        std::fprintf(stderr, "host: no plug-in\n");
        return 0;
    }
    openAndResume(call, chunk);
    const Window window = openEditor(display, 0, call);
    if (!window) std::fprintf(stderr, "host: the editor did not open\n");
    return window;
}

/// A block's events: MIDI controller 74 at its `step`th move up and down a step at a time (0 to 127 and
/// back).
class Controller74Events
{
public:
    Controller74Events()
    {
        controller_.type = kVstMidiType;
        controller_.byteSize = sizeof controller_;
        events_.numEvents = 1;
        events_.events[0] = reinterpret_cast<VstEvent*>(&controller_);
    }
    Controller74Events(const Controller74Events&) = delete;
    Controller74Events& operator=(const Controller74Events&) = delete;

    VstEvents* at(int step)
    {
        const int value = step % 254 < 127 ? step % 254 : 253 - step % 254;
        controller_.midiData[0] = char(0xB0);
        controller_.midiData[1] = 74;
        controller_.midiData[2] = char(value);
        return &events_;
    }

private:
    VstMidiEvent controller_{};
    VstEvents events_{};
};

/// The audio thread's loop: a block every 5 ms until `stop`, each `play(events, inputs, outputs)`
/// with the events of MIDI controller 74 moving up and down a step a block.
template <class Play> void playWithController74(const std::atomic<bool>& stop, Play&& play)
{
    static float left[kHostBlock], right[kHostBlock];
    float* outputs[] = {left, right};
    float* inputs[] = {left, right};
    Controller74Events controller;
    for (int block = 0; !stop.load(); ++block)
    {
        play(controller.at(block), inputs, outputs);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

/// The loader thread's loop (a preset browser): `load(i)` every 5 ms until `stop`, each counted in
/// `loads` once done.
template <class Load> void loadUntil(const std::atomic<bool>& stop, std::atomic<int>& loads, Load&& load)
{
    for (int i = 0; !stop.load(); ++i)
    {
        load(i);
        loads.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

/// The user's hand on the GUI thread: drags up and down through XTest, a cycle of steps at a time,
/// the button pressed at a cycle's first step.
class DraggingHand
{
public:
    explicit DraggingHand(Display* display) : display_(display) {}

    /// The next step's phase in a cycle of `steps`.
    int nextPhase(int steps) { return step_++ % steps; }

    /// The pointer to (`x`, `y`); the button pressed at phase 0 and let go at `releaseAt`.
    void moveTo(int x, int y, int phase, int releaseAt)
    {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        if (phase == 0 || phase == releaseAt)
        {
            pressed_ = phase == 0;
            XTestFakeButtonEvent(display_, 1, pressed_, CurrentTime);
        }
        XFlush(display_);
    }

    /// Lets go where the button is still pressed: the session ends.
    void letGo()
    {
        if (!pressed_) return;
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }

private:
    Display* display_;
    int step_ = 0;
    bool pressed_ = false;
};
} // namespace ks::test
