#pragma once
// The fixture kit of test module libraries of the gmpi kind (built by ks_add_module_library, see
// cmake/ModuleLibrary.cmake). A fixture library is the kit plus a source file that registers its
// modules:
//
//     class Gain : public ks::fixture::Object<gmpi::IMpAudioPlugin, gmpi::kIidAudioPlugin> { ... };
//     const ks::fixture::ModuleRegistration gain(u"Test Gain", gmpi::kSubTypeAudio,
//                                                [](gmpi::IMpUnknown* host) -> gmpi::IMpUnknown*
//                                                { return new Gain(host); });
//
// The kit defines the library's "MP_GetFactory" (a new factory object per call, reference counted)
// and the test-only export "ksFixtureProbe": the library's Probe, through which a test reads what the
// library's objects saw (`note`) and how many of them are alive, and sets how "MP_GetFactory"
// answers. `processInPieces` hands an audio module its events sample-accurately. Nothing here
// allocates after an object is made, so modules may note from the audio thread. The kit is compiled into each
// library and is never part of a test program.

#include "platform/gmpi/GmpiAudio.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace ks::fixture
{
/// How the library's "MP_GetFactory" answers (set by a test through the probe).
enum class EntryMode : int32_t
{
    factory,           ///< a new factory, kResultOk
    failure,           ///< kResultFail and nothing
    failureWithObject, ///< kResultFail, yet an object handed out
    nothing,           ///< kResultOk and null
    noFactory,         ///< kResultOk and an object that answers no factory id
};

/// Counters and a log of one fixture library, read by tests through "ksFixtureProbe".
struct Probe
{
    std::atomic<int32_t> liveObjects{0}; ///< kit objects not yet destroyed (factories included)
    std::atomic<int32_t> created{0};     ///< objects the factory made
    std::atomic<EntryMode> entryMode{EntryMode::factory};
    char log[8192] = {}; ///< lines, each ending in '\n'; cut when full
    int32_t logLength = 0;
};

using ProbeFunction = Probe* (*)();

/// For tests: the probe's log from `mark` on (empty without a probe); `mark` moves to its end.
inline std::string probeLogSince(const Probe* probe, size_t& mark)
{
    const std::string all = probe ? std::string(probe->log, size_t(probe->logLength)) : std::string();
    const std::string added = mark < all.size() ? all.substr(mark) : std::string();
    mark = all.size();
    return added;
}
inline constexpr const char* kProbeEntryName = "ksFixtureProbe";

/// Appends `line` and a line end to the probe's log (dropped when it does not fit).
void note(const char* line);
/// As note, formatted as by snprintf (at most 255 characters).
void notef(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Reference counting and queries for an object offering `Interface` (id `iid`) and IMpUnknown.
/// Created with one reference; the last release deletes it.
template <class Interface, const gmpi::MpGuid& iid> class Object : public Interface
{
public:
    Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    int32_t queryInterface(const gmpi::MpGuid& id, void** returnInterface) override
    {
        if (!returnInterface) return gmpi::kResultFail;
        if (id == gmpi::kIidUnknown || id == iid)
        {
            *returnInterface = static_cast<Interface*>(this);
            addRef();
            return gmpi::kResultOk;
        }
        *returnInterface = nullptr;
        return gmpi::kResultNotSupported;
    }
    int32_t addRef() override { return ++references_; }
    int32_t release() override
    {
        const int32_t left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    // Slots after the interface's own: the kit deletes its objects, no library host does.
    virtual ~Object();

private:
    std::atomic<int32_t> references_{1};
};

/// Sample-accurate events for an audio module: `run(from, to)` over the samples before each event
/// time, `handle(event)` at it, then `run` to the end of the `count` samples.
template <class Run, class Handle>
void processInPieces(int32_t count, const gmpi::MpEvent* events, Run&& run, Handle&& handle)
{
    int32_t done = 0;
    for (const gmpi::MpEvent* e = events; e; e = e->next)
    {
        if (e->timeDelta > done)
        {
            run(done, e->timeDelta);
            done = e->timeDelta;
        }
        handle(*e);
    }
    if (count > done) run(done, count);
}

/// Makes a module's object for `host` (one reference), or null.
using ModuleMaker = gmpi::IMpUnknown* (*)(gmpi::IMpUnknown* host);

/// Enters one module object kind into the library's factory, at load (a namespace-scope object).
class ModuleRegistration
{
public:
    ModuleRegistration(const char16_t* moduleId, int32_t subType, ModuleMaker maker);
};

/// The SDK version and compiler text every kit factory reports.
inline constexpr int32_t kSdkVersion = 1234;
inline constexpr const char16_t* kCompilerText = u"kestrune fixture kit";

Probe& probe();

template <class Interface, const gmpi::MpGuid& iid> Object<Interface, iid>::Object()
{
    ++probe().liveObjects;
}

template <class Interface, const gmpi::MpGuid& iid> Object<Interface, iid>::~Object()
{
    --probe().liveObjects;
}
} // namespace ks::fixture
