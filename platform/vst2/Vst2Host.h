#pragma once
// The hosting side of the VST 2 interface: opening a plug-in library, making an instance through
// its entry point and calling it through its effect record.
//
// Vst2Library is a library opened with dlopen after its file is checked (platform/sys/LibraryFile.h),
// closed when the last instance made from it is gone.
// Vst2Plugin is one instance: made the way Linux hosts make one (`VSTPluginMain`, else `main`, then
// the record's magic), closed (the plug-in deletes itself) when the object is destroyed. What the
// host answers to the plug-in's requests is a Vst2HostHandler's business (the handler outlives its
// instances), or, for a host with a callback of its own, that callback's. Calls into the plug-in run on the
// caller's thread: the owner keeps the host's rule of one dispatcher call at a time and processing only
// between resume and suspend. Texts the plug-in writes are read from oversized zeroed buffers and always come
// back terminated. An exception that a plug-in lets out is stopped at the call and answered as a failure (0,
// false, silence left as is).

#include "platform/sys/LibraryFile.h"
#include "platform/vst2/Vst2Interface.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace ks
{
using Vst2EntryProc = AEffect* (*)(audioMasterCallback host);

class Vst2Plugin;

/// A plug-in library opened for hosting. Thread-compatible; the handle is closed on destruction.
class Vst2Library
{
public:
    /// Opens `path` (a bare name is taken from the current folder, not the library search path)
    /// and finds its entry; null with `error` set when either fails. The file is checked before it
    /// is loaded, and loaded by its own path (platform/sys/LibraryFile.h).
    static std::shared_ptr<Vst2Library> open(const std::string& path, std::string& error);
    /// Opens `path` as `open` does, without looking for an entry; null with `error` set to the
    /// reason.
    static std::shared_ptr<Vst2Library> openFile(const std::string& path, std::string& error);
    /// The library `path` as the build `held` holds it in memory (loadHeldLibrary: the file is not read
    /// again); null with `error` set when the loader no longer gives it.
    static std::shared_ptr<Vst2Library> openHeld(const HeldLibraryBuild& held, const std::string& path,
                                                 std::string& error);
    ~Vst2Library();
    Vst2Library(const Vst2Library&) = delete;
    Vst2Library& operator=(const Vst2Library&) = delete;

    const std::string& path() const { return path_; }
    /// The loader's handle: libraries opened from one path in a process share it (one image).
    void* handle() const { return loaded_.handle; }
    Vst2EntryProc entry() const { return entry_; }
    /// "VSTPluginMain" or "main".
    const std::string& entryName() const { return entryName_; }
    /// Looks the entry up under each name in turn; false when the library exports none of them.
    bool findEntry(std::initializer_list<const char*> names);

private:
    Vst2Library() = default;
    /// The library `path` as `loaded` (loaded as `loadedAs`), or null with `error` told without that
    /// path where it did not load.
    static std::shared_ptr<Vst2Library> adopt(LoadedLibraryFile loaded, const std::string& loadedAs,
                                              const std::string& path, std::string& error);
    LoadedLibraryFile loaded_;
    Vst2EntryProc entry_ = nullptr;
    std::string path_;
    std::string entryName_;
};

/// What a host answers to its plug-ins' requests. The defaults suit an offline host: version 2.4,
/// the rate and block size below, a stopped transport, MIDI wanted, events from the plug-in refused.
/// Called on whatever thread the plug-in calls from, the audio thread included: overrides must
/// not block there.
class Vst2HostHandler
{
public:
    virtual ~Vst2HostHandler() = default;

    /// One request; `plugin` is null while the plug-in is still being made.
    virtual intptr_t hostCallback(Vst2Plugin* plugin, int32_t opcode, int32_t index, intptr_t value,
                                  void* ptr, float opt);
    /// Around each call into the plug-in through its instance's dispatcher and parameter functions
    /// (not the processing calls): where a host that keeps its calls apart takes its lock.
    virtual void enterPluginCall() {}
    virtual void leavePluginCall() {}

    float sampleRate = 44100.0f;
    int32_t blockSize = 512;
    std::string vendor = "Kestrune";
    std::string product = "kshost";
    int32_t vendorVersion = 1;
    /// Answered to audioMasterGetTime; its sampleRate is kept equal to `sampleRate`.
    VstTimeInfo timeInfo;
    /// The host's answers of 1 to audioMasterCanDo; every other text gets 0.
    std::vector<std::string> canDo = {"sendVstEvents",    "sendVstMidiEvent",    "sendVstTimeInfo",
                                      "receiveVstEvents", "receiveVstMidiEvent", "sizeWindow",
                                      "startStopProcess"};
};

/// One plug-in instance as a host holds it.
class Vst2Plugin
{
public:
    /// Makes an instance from an open library; null with `error` set when the entry refuses or
    /// gives something that is not an effect record.
    static std::unique_ptr<Vst2Plugin> create(std::shared_ptr<Vst2Library> library, Vst2HostHandler& handler,
                                              std::string& error);
    /// The same for a host that answers through its own callback, handed to the entry as it is
    /// (the instance has no handler then).
    static std::unique_ptr<Vst2Plugin> create(std::shared_ptr<Vst2Library> library,
                                              audioMasterCallback hostCallback, std::string& error);
    /// Opens the library and makes an instance.
    static std::unique_ptr<Vst2Plugin> load(const std::string& path, Vst2HostHandler& handler,
                                            std::string& error);
    /// Closes the instance when it is not closed yet.
    ~Vst2Plugin();
    Vst2Plugin(const Vst2Plugin&) = delete;
    Vst2Plugin& operator=(const Vst2Plugin&) = delete;

    AEffect* effect() const { return effect_; }
    /// Null for an instance made with a callback of its own.
    Vst2HostHandler* handler() const { return handler_; }
    const Vst2Library& library() const { return *library_; }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0);

    // Start-up, in the order hosts use: open, sample rate, block size, resume.
    void open();
    void setSampleRate(float rate);
    void setBlockSize(int32_t size);
    void resume();
    void suspend();
    bool isResumed() const { return resumed_; }
    /// Whether the instance is suspended before it is closed (the default); a host that closes a
    /// running instance abruptly turns it off.
    void setSuspendBeforeClose(bool suspend) { suspendBeforeClose_ = suspend; }
    /// Suspends when resumed (unless told not to), then sends the close request: the plug-in deletes
    /// itself, and every later call answers 0. The library stays open until the object goes.
    void close();
    /// open, the handler's sample rate and block size, resume.
    void start();

    // Identity.
    std::string effectName();
    std::string vendorString();
    std::string productString();
    int32_t vendorVersion();
    int32_t vstVersion();
    int32_t category();
    /// 1, -1 or 0 as the plug-in answers.
    int32_t canDo(const std::string& text);
    bool pinProperties(bool output, int32_t index, VstPinProperties& properties);

    // Parameters and programs.
    std::string parameterName(int32_t index);
    std::string parameterLabel(int32_t index);
    std::string parameterDisplay(int32_t index);
    float getParameter(int32_t index);
    void setParameter(int32_t index, float value);
    int32_t getProgram();
    void setProgram(int32_t program);
    std::string programName();
    /// Through the indexed query, which does not change the current program.
    std::string programNameIndexed(int32_t index);

    // Chunks.
    std::vector<uint8_t> getChunk(bool preset);
    bool setChunk(const std::vector<uint8_t>& chunk, bool preset);

    // Audio and events.
    int32_t processEvents(VstEvents* events);
    /// Through processReplacing; false when the plug-in has none or failed.
    bool processReplacing(float** inputs, float** outputs, int32_t frames);
    /// Through the accumulating process function (adds to the outputs); false when the plug-in has
    /// none or failed.
    bool process(float** inputs, float** outputs, int32_t frames);

    /// A text the plug-in writes for `opcode`, read from a zeroed oversized buffer.
    std::string getText(int32_t opcode, int32_t index = 0, intptr_t value = 0);

private:
    Vst2Plugin(std::shared_ptr<Vst2Library> library, Vst2HostHandler* handler, AEffect* effect);
    static std::unique_ptr<Vst2Plugin> make(std::shared_ptr<Vst2Library> library, Vst2HostHandler* handler,
                                            audioMasterCallback hostCallback, std::string& error);
    static intptr_t callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                             float opt) noexcept;

    std::shared_ptr<Vst2Library> library_;
    Vst2HostHandler* handler_;
    AEffect* effect_ = nullptr;
    bool opened_ = false;
    bool resumed_ = false;
    bool suspendBeforeClose_ = true;
};

/// The name of a plug-in category ("effect", "synth", ...), "unknown" for others.
const char* vst2CategoryName(int32_t category);
/// The names of the effect flags set in `flags`, separated by blanks.
std::string vst2FlagNames(int32_t flags);
} // namespace ks
