// A small host that carries two exported designs (two copies of the plug-in library) in one process
// and drives their editors the way hosts do: each editor in a top-level window of the host's own X
// connection, editors closed in any order, a plug-in closed and its library unloaded when its last
// instance goes, a window destroyed before the editor is closed. Its own X errors go to its own handler
// (or to Xlib's, which ends the process), as in any host.
//
//     ks_x11_two_designs_host unload FIRST SECOND    the host's handler installed; both editors open;
//                                                    the first's editor closed, the first closed and
//                                                    unloaded; the second's editor closed; an error of
//                                                    the host's; the second closed and unloaded; an error
//     ks_x11_two_designs_host unload-open FIRST SECOND   the same with the second's editor kept open at
//                                                    the first error (closed before the second closes)
//     ks_x11_two_designs_host destroyed FIRST SECOND no handler of the host's (Xlib's ends the
//                                                    process); both editors open; the first's closed and
//                                                    opened again; the host destroys the second's window
//                                                    and only then closes its editor; both closed and
//                                                    unloaded
//     ks_x11_two_designs_host cycles COUNT LIBRARY   COUNT times: the library loaded, its plug-in made,
//                                                    its editor shown, closed, the plug-in closed and
//                                                    the library unloaded, as hosts do when the last
//                                                    instance of a plug-in goes; prints "cycle N rss
//                                                    KIB" (the process's resident memory) after each
//     ks_x11_two_designs_host exit FIRST SECOND      both playing on an audio thread of the host's, the
//                                                    first's editor open and idled from a GUI thread of
//                                                    the host's, the second's shown and closed: the host
//                                                    ends (exit) with both still open while its threads
//                                                    go on
//
// Prints "host errors N" after each error it makes. Exit status: 0 done, 2 a wrong command line, 3 a
// library, plug-in or editor that cannot be opened, 4 the host's handler did not get exactly its own errors.

#include "platform/vst2/Vst2Interface.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

#include <X11/Xlib.h>

namespace
{
int hostErrors = 0;

int hostErrorHandler(Display*, XErrorEvent*)
{
    ++hostErrors;
    return 0;
}

int hostIoErrorHandler(Display*)
{
    return 0;
}

intptr_t hostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    if (opcode == audioMasterVersion) return kVstVersion;
    return 0;
}

struct HostedDesign
{
    void* library = nullptr;
    AEffect* effect = nullptr;
    Window window = 0;
    bool editing = false;

    intptr_t dispatch(int32_t opcode, intptr_t value = 0, void* ptr = nullptr)
    {
        return effect->dispatcher(effect, opcode, 0, value, ptr, 0.0f);
    }
};

bool load(HostedDesign& design, const char* path)
{
    design.library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!design.library)
    {
        std::fprintf(stderr, "host: %s\n", dlerror());
        return false;
    }
    using Entry = AEffect* (*)(audioMasterCallback);
    const auto entry = reinterpret_cast<Entry>(dlsym(design.library, "VSTPluginMain"));
    design.effect = entry ? entry(hostCallback) : nullptr;
    if (!design.effect || design.effect->magic != kEffectMagic)
    {
        std::fprintf(stderr, "host: %s made no plug-in\n", path);
        return false;
    }
    design.dispatch(effOpen);
    design.effect->dispatcher(design.effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    design.dispatch(effSetBlockSize, 512);
    design.dispatch(effMainsChanged, 1);
    return true;
}

bool openEditor(Display* display, HostedDesign& design)
{
    if (!design.window)
    {
        design.window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0, 0);
        XMapWindow(display, design.window);
        XSync(display, False);
    }
    if (design.dispatch(effEditOpen, 0, reinterpret_cast<void*>(uintptr_t(design.window))) != 1)
    {
        std::fprintf(stderr, "host: the editor did not open\n");
        return false;
    }
    design.editing = true;
    for (int round = 0; round < 3; ++round)
        design.dispatch(effEditIdle);
    XSync(display, False);
    return true;
}

void closeEditor(HostedDesign& design)
{
    design.dispatch(effEditClose);
    design.editing = false;
}

/// effClose, then the library goes: the host's last instance of that plug-in is gone.
void unload(HostedDesign& design)
{
    if (design.editing) closeEditor(design);
    design.dispatch(effMainsChanged, 0);
    design.dispatch(effClose);
    design.effect = nullptr;
    dlclose(design.library);
    design.library = nullptr;
}

/// An error of the host's own connection (a window that is not there); false when the host's handler
/// did not get it.
bool hostError(Display* display)
{
    const int before = hostErrors;
    XMapWindow(display, 0x1234);
    XSync(display, False);
    std::printf("host errors %d\n", hostErrors);
    std::fflush(stdout);
    return hostErrors == before + 1;
}
/// The process's resident memory in KiB (/proc/self/statm).
long residentKiB()
{
    long size = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return -1;
    const bool read = std::fscanf(statm, "%ld %ld", &size, &resident) == 2;
    std::fclose(statm);
    return read ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

int cycles(Display* display, int count, const char* path)
{
    for (int cycle = 1; cycle <= count; ++cycle)
    {
        HostedDesign design;
        if (!load(design, path) || !openEditor(display, design)) return 3;
        closeEditor(design);
        unload(design);
        XDestroyWindow(display, design.window);
        XSync(display, False);
        std::printf("cycle %d rss %ld\n", cycle, residentKiB());
        std::fflush(stdout);
    }
    XCloseDisplay(display);
    return 0;
}

/// Kept where the leak checker finds them: the host never closes them.
HostedDesign exitingFirst, exitingSecond;
Display* exitingDisplay = nullptr;
std::atomic<int> blocksPlayed{0}, idlesMade{0};

int exitWithPlugInsOpen(Display* display, const char* first, const char* second)
{
    exitingDisplay = display;
    if (!load(exitingFirst, first) || !load(exitingSecond, second)) return 3;
    if (!openEditor(display, exitingFirst) || !openEditor(display, exitingSecond)) return 3;
    closeEditor(exitingSecond);
    // The host's threads run on through its exit: the process ends under them.
    std::thread(
        []
        {
            static float left[512], right[512];
            float* outputs[] = {left, right};
            float* inputs[] = {left, right};
            for (;;)
                for (AEffect* effect : {exitingFirst.effect, exitingSecond.effect})
                {
                    effect->processReplacing(effect, inputs, outputs, 512);
                    blocksPlayed.fetch_add(1);
                }
        })
        .detach();
    // The host's GUI thread idles the open editor.
    std::thread(
        []
        {
            for (;;)
            {
                exitingFirst.dispatch(effEditIdle);
                idlesMade.fetch_add(1);
                usleep(2000);
            }
        })
        .detach();
    while (blocksPlayed.load() < 20 || idlesMade.load() < 5)
        usleep(1000);
    std::printf("host exits\n");
    std::fflush(stdout);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return 2;
    const std::string scenario = argv[1];
    if (scenario != "unload" && scenario != "unload-open" && scenario != "destroyed" &&
        scenario != "cycles" && scenario != "exit")
        return 2;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 3;
    if (scenario == "cycles") return cycles(display, std::atoi(argv[2]), argv[3]);
    if (scenario == "exit") return exitWithPlugInsOpen(display, argv[2], argv[3]);
    HostedDesign first, second;
    if (scenario != "destroyed") XSetErrorHandler(hostErrorHandler), XSetIOErrorHandler(hostIoErrorHandler);
    if (!load(first, argv[2]) || !load(second, argv[3])) return 3;
    if (!openEditor(display, first) || !openEditor(display, second)) return 3;
    if (scenario == "destroyed")
    {
        closeEditor(first);
        if (!openEditor(display, first)) return 3;
        XDestroyWindow(display, second.window);
        XSync(display, False);
        closeEditor(second);
        unload(first);
        unload(second);
        XCloseDisplay(display);
        return 0;
    }
    closeEditor(first);
    unload(first);
    if (scenario == "unload") closeEditor(second);
    if (!hostError(display)) return 4;
    unload(second);
    if (!hostError(display)) return 4;
    // The process's handlers are still the host's own.
    if (XSetErrorHandler(nullptr) != hostErrorHandler || XSetIOErrorHandler(nullptr) != hostIoErrorHandler)
        return 4;
    XCloseDisplay(display);
    return 0;
}
