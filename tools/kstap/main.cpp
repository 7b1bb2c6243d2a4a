// kstap: a pass-through VST 2 plug-in for trials with real hosts. Placed where a host looks for plug-ins,
// it loads the plug-in library KSTAP_PLUGIN names, hands the host that plug-in's record (its functions
// wrapped) and writes to KSTAP_LOG ("%p" in it: the process id) every call between the two, with the
// milliseconds since the load and the thread: what the host does, not what it says it does.
//
// The lines ("gui": the thread that made the instance, "audio": the one that processes, "tN" another):
//   MS THREAD call OPCODE INDEX VALUE = RESULT          the host's dispatcher calls (not its idle calls,
//                                                       event lists and parameter texts but Cutoff's)
//   MS THREAD set INDEX VALUE                           setParameter
//   MS THREAD get INDEX VALUE                           getParameter of the watched parameter
//   MS THREAD host OPCODE INDEX VALUE OPT = RESULT [in OPCODE|set]   the plug-in's calls of the host but the
//                                                       time (and which of the host's calls it came in)
//   MS THREAD time SAMPLE PPQ                           the time the plug-in asked off the audio thread: the
//                                                       transport's position (samples, quarter notes)
//   MS gui loaded PATH at EPOCH                         the wrapped plug-in made (EPOCH: the wall clock's
//                                                       seconds when the milliseconds were 0)
//   MS audio sound VALUE                                the value the engine plays for the watched
//                                                       parameter, when it changes (asked after each block)
// KSTAP_PARAM: the index of the watched parameter (1 when not set).

#include "platform/vst2/Vst2Interface.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
/// The plug-in's question "KsSp": the value the engine plays for a parameter (other plug-ins answer 0).
constexpr int32_t kTapSoundQuery = 0x4B735370;

struct Tap
{
    AEffect outer;
    AEffect* inner = nullptr;
    audioMasterCallback host = nullptr;
    float sound = -1;
};

std::mutex tapMutex;
std::vector<Tap*> taps;
void* library = nullptr;
FILE* logFile = nullptr;
const auto started = std::chrono::steady_clock::now();
std::atomic<std::thread::id> guiThread, audioThread;
std::vector<std::thread::id> otherThreads;
int watched = 1;
thread_local int insideCall = -1; // the host's dispatcher call the thread is in (-1: none)
thread_local bool insideSet = false;
/// KSTAP_DEFER: the plug-in's edits made inside the host's setParameter are held and made at the start of
/// the host's next effEditIdle instead (an experiment: does where an edit comes matter to the host?).
bool deferInSet = false;
struct HeldEdit
{
    Tap* tap;
    int32_t opcode, index;
    float opt;
};
std::vector<HeldEdit> held;

void tapLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void tapLog(const char* format, ...)
{
    if (!logFile) return;
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(tapMutex);
    const std::thread::id self = std::this_thread::get_id();
    std::string thread;
    if (self == guiThread)
        thread = "gui";
    else if (self == audioThread)
        thread = "audio";
    else
    {
        size_t n = 0;
        while (n < otherThreads.size() && otherThreads[n] != self)
            ++n;
        if (n == otherThreads.size()) otherThreads.push_back(self);
        thread = "t" + std::to_string(n + 1);
    }
    fprintf(logFile, "%.3f %s %s\n", ms, thread.c_str(), text);
    fflush(logFile);
}

Tap* tapOf(AEffect* effect)
{
    return effect ? static_cast<Tap*>(effect->object) : nullptr;
}

Tap* tapOfInner(AEffect* inner)
{
    std::lock_guard<std::mutex> lock(tapMutex);
    for (Tap* t : taps)
        if (t->inner == inner) return t;
    return nullptr;
}

/// The fields of the plug-in's record the host reads, as the plug-in has them now.
void follow(Tap& tap)
{
    const AEffect& in = *tap.inner;
    tap.outer.numPrograms = in.numPrograms;
    tap.outer.numParams = in.numParams;
    tap.outer.numInputs = in.numInputs;
    tap.outer.numOutputs = in.numOutputs;
    tap.outer.flags = in.flags;
    tap.outer.initialDelay = in.initialDelay;
    tap.outer.uniqueID = in.uniqueID;
    tap.outer.version = in.version;
}

bool quietOpcode(int32_t opcode, int32_t index)
{
    switch (opcode)
    {
    case effEditIdle:
    case effIdle:
    case effProcessEvents:
    case effGetProgram:
    case effGetChunk:
    case effGetParamName:
    case effGetParamLabel:
    case effCanBeAutomated:
    case effGetParameterProperties:
        return true;
    case effGetParamDisplay:
        return index != watched;
    default:
        return false;
    }
}

intptr_t hostCallback(AEffect* inner, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    Tap* tap = inner ? tapOfInner(inner) : nullptr;
    audioMasterCallback host = tap ? tap->host : nullptr;
    if (!host)
    {
        std::lock_guard<std::mutex> lock(tapMutex);
        if (!taps.empty()) host = taps.back()->host;
    }
    if (!host) return 0;
    if (deferInSet && insideSet && tap &&
        (opcode == audioMasterAutomate || opcode == audioMasterBeginEdit || opcode == audioMasterEndEdit))
    {
        {
            std::lock_guard<std::mutex> lock(tapMutex);
            held.push_back(HeldEdit{tap, opcode, index, opt});
        }
        tapLog("held %d %d %.6f", opcode, index, double(opt));
        return 0;
    }
    const intptr_t result = host(tap ? &tap->outer : nullptr, opcode, index, value, ptr, opt);
    const bool audio = std::this_thread::get_id() == audioThread;
    if (opcode == audioMasterGetTime)
    {
        // Where the transport is when the plug-in tells an edit: what the host records it at.
        const auto* time = reinterpret_cast<const VstTimeInfo*>(result);
        if (!audio && time) tapLog("time %.0f %.4f", time->samplePos, time->ppqPos);
    }
    else if (opcode != audioMasterGetCurrentProcessLevel)
    {
        char in[32] = "";
        if (insideSet)
            snprintf(in, sizeof in, " in set");
        else if (insideCall >= 0)
            snprintf(in, sizeof in, " in %d", insideCall);
        tapLog("host %d %d %ld %.6f = %ld%s", opcode, index, long(value), double(opt), long(result), in);
    }
    return result;
}

intptr_t tapDispatcher(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    Tap* tap = tapOf(effect);
    if (!tap) return 0;
    if (opcode == effOpen) guiThread = std::this_thread::get_id();
    if (opcode == effEditIdle && deferInSet)
    {
        std::vector<HeldEdit> now;
        {
            std::lock_guard<std::mutex> lock(tapMutex);
            now.swap(held);
        }
        for (const HeldEdit& h : now)
        {
            h.tap->host(&h.tap->outer, h.opcode, h.index, 0, nullptr, h.opt);
            tapLog("host %d %d 0 %.6f = 0 in %d held", h.opcode, h.index, double(h.opt), int(effEditIdle));
        }
    }
    const int outer = insideCall;
    insideCall = opcode;
    const intptr_t result = tap->inner->dispatcher(tap->inner, opcode, index, value, ptr, opt);
    insideCall = outer;
    follow(*tap);
    if (!quietOpcode(opcode, index))
    {
        if (opcode == effGetParamDisplay && ptr)
            tapLog("call %d %d %ld = %ld \"%s\"", opcode, index, long(value), long(result),
                   static_cast<const char*>(ptr));
        else
            tapLog("call %d %d %ld = %ld", opcode, index, long(value), long(result));
    }
    if (opcode == effClose)
    {
        {
            std::lock_guard<std::mutex> lock(tapMutex);
            std::erase(taps, tap);
        }
        delete tap;
    }
    return result;
}

void tapProcessReplacing(AEffect* effect, float** inputs, float** outputs, int32_t frames)
{
    Tap* tap = tapOf(effect);
    audioThread = std::this_thread::get_id();
    tap->inner->processReplacing(tap->inner, inputs, outputs, frames);
    float sound = 0;
    if (tap->inner->dispatcher(tap->inner, effVendorSpecific, kTapSoundQuery, watched, &sound, 0) == 1 &&
        sound != tap->sound)
    {
        tap->sound = sound;
        tapLog("sound %.6f", double(sound));
    }
}

void tapProcess(AEffect* effect, float** inputs, float** outputs, int32_t frames)
{
    Tap* tap = tapOf(effect);
    audioThread = std::this_thread::get_id();
    tap->inner->process(tap->inner, inputs, outputs, frames);
}

void tapProcessDouble(AEffect* effect, double** inputs, double** outputs, int32_t frames)
{
    Tap* tap = tapOf(effect);
    audioThread = std::this_thread::get_id();
    tap->inner->processDoubleReplacing(tap->inner, inputs, outputs, frames);
}

void tapSetParameter(AEffect* effect, int32_t index, float value)
{
    Tap* tap = tapOf(effect);
    tapLog("set %d %.6f", index, double(value));
    insideSet = true;
    tap->inner->setParameter(tap->inner, index, value);
    insideSet = false;
}

float tapGetParameter(AEffect* effect, int32_t index)
{
    Tap* tap = tapOf(effect);
    const float value = tap->inner->getParameter(tap->inner, index);
    if (index == watched) tapLog("get %d %.6f", index, double(value));
    return value;
}

void openLog()
{
    if (logFile) return;
    const char* path = std::getenv("KSTAP_LOG");
    if (!path) return;
    std::string name = path;
    if (const size_t at = name.find("%p"); at != std::string::npos)
        name.replace(at, 2, std::to_string(getpid()));
    logFile = fopen(name.c_str(), "a");
    if (const char* param = std::getenv("KSTAP_PARAM")) watched = std::atoi(param);
    deferInSet = std::getenv("KSTAP_DEFER") != nullptr;
}
} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host)
{
    openLog();
    const char* path = std::getenv("KSTAP_PLUGIN");
    if (!path) return nullptr;
    if (!library) library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library)
    {
        tapLog("cannot load %s: %s", path, dlerror());
        return nullptr;
    }
    using Entry = AEffect* (*)(audioMasterCallback);
    auto entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
    if (!entry) return nullptr;
    guiThread = std::this_thread::get_id();
    Tap* tap = new Tap;
    tap->host = host;
    {
        std::lock_guard<std::mutex> lock(tapMutex);
        taps.push_back(tap);
    }
    tap->inner = entry(&hostCallback);
    if (!tap->inner)
    {
        std::lock_guard<std::mutex> lock(tapMutex);
        std::erase(taps, tap);
        delete tap;
        return nullptr;
    }
    tap->outer = *tap->inner;
    tap->outer.object = tap;
    tap->outer.user = nullptr;
    tap->outer.resvd1 = tap->outer.resvd2 = 0;
    tap->outer.dispatcher = tapDispatcher;
    tap->outer.setParameter = tapSetParameter;
    tap->outer.getParameter = tapGetParameter;
    tap->outer.process = tap->inner->process ? tapProcess : nullptr;
    tap->outer.processReplacing = tap->inner->processReplacing ? tapProcessReplacing : nullptr;
    tap->outer.processDoubleReplacing = tap->inner->processDoubleReplacing ? tapProcessDouble : nullptr;
    tapLog("loaded %s at %.3f", path,
           std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
               std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return &tap->outer;
}

extern "C" __attribute__((visibility("default"))) AEffect*
main_plugin(audioMasterCallback host) __asm__("main");
extern "C" AEffect* main_plugin(audioMasterCallback host)
{
    return VSTPluginMain(host);
}
