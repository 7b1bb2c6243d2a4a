/*
 * Loads a VST 2 plug-in library, makes instances from its entry point and drives them the way a
 * host does. A library is opened and its entry found first; the entry then returns an effect
 * record, which is checked before an instance wraps it. Calls into the plug-in go through that
 * record, with exceptions caught and answered as a failure. Calls back from the plug-in arrive at
 * one static callback, which finds the handler through the record's resvd1 or, while the entry
 * still runs, through a thread-local. The instance shares ownership of the library, so the
 * plug-in's code stays loaded until its close has returned.
 */
#include "platform/vst2/Vst2Host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace ks
{
namespace
{
// The handler of the instance being made on this thread: the plug-in may call its host from
// inside the entry, before the host knows which record is whose.
thread_local Vst2HostHandler* makingHandler = nullptr;

// Plug-ins write past the documented sizes often enough; their texts land in a buffer this big.
constexpr size_t kTextBufferBytes = 1024;

// Writes at most `size` bytes with the terminator included: a text of 70 characters into a size of
// 64 keeps its first 63 and a zero.
void copyText(const std::string& text, void* ptr, size_t size)
{
    // A size of 0 must stop here, since `size - 1` below would wrap round to a huge count.
    if (!ptr || size == 0) return;
    auto* out = static_cast<char*>(ptr);
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

// The caller names the library once, itself: the reason travels without the library's path.
std::string reasonWithoutPath(std::string error, const std::string& path)
{
    // The order matters, as the text behind the loader's prefix may begin with the path again:
    // "cannot load library /p/a.so: /p/a.so: undefined symbol" first becomes "/p/a.so: undefined
    // symbol", then "undefined symbol".
    const std::string loaderPrefix = "cannot load library " + path + ": ";
    if (error.rfind(loaderPrefix, 0) == 0) error.erase(0, loaderPrefix.size());
    if (error.rfind(path + ": ", 0) == 0) error.erase(0, path.size() + 2);
    // "<path> is not a library for this system: ...", "<path> does not exist".
    if (error.rfind(path + " ", 0) == 0) error.replace(0, path.size(), "it");
    return error;
}
} // namespace

// ---- Library ----------------------------------------------------------------------------------------

std::shared_ptr<Vst2Library> Vst2Library::adopt(LoadedLibraryFile loaded, const std::string& loadedAs,
                                                const std::string& path, std::string& error)
{
    // `error` already holds the loader's text here; it is only shortened. `loadedAs` is the name
    // that text carries, which may differ from the `path` the library keeps.
    if (!loaded.ok())
    {
        error = reasonWithoutPath(error, loadedAs);
        return nullptr;
    }
    std::shared_ptr<Vst2Library> library(new Vst2Library());
    library->loaded_ = std::move(loaded);
    library->path_ = path;
    return library;
}

std::shared_ptr<Vst2Library> Vst2Library::openFile(const std::string& path, std::string& error)
{
    // A host means the file it was given, not a library of that name on the library path.
    const std::string openPath = libraryLoadName(path);
    // The load writes `error` while the arguments are evaluated; adopt takes it by reference, so
    // it sees the text whatever the order of evaluation.
    return adopt(loadLibraryFile(openPath, error), openPath, path, error);
}

std::shared_ptr<Vst2Library> Vst2Library::openHeld(const HeldLibraryBuild& held, const std::string& path,
                                                   std::string& error)
{
    return adopt(loadHeldLibrary(held, error), held.name(), path, error);
}

// Unlike openFile and openHeld, this also looks for the entry point. A library from those two has
// no entry until findEntry succeeds, and make refuses it until then.
std::shared_ptr<Vst2Library> Vst2Library::open(const std::string& path, std::string& error)
{
    auto library = openFile(path, error);
    if (!library)
    {
        error = "cannot open library: " + error;
        return nullptr;
    }
    // The order is the preference: a library that exports both names is entered through
    // VSTPluginMain. When neither is found, returning drops the only reference and closes the
    // library.
    if (!library->findEntry({"VSTPluginMain", "main"}))
    {
        error = "not a VST 2 plug-in: no entry point (VSTPluginMain or main) in " + path;
        return nullptr;
    }
    return library;
}

// Takes the first of `names` that the library exports and remembers which it was, for the message
// make gives when the entry returns nothing. When none is found, an entry set earlier stays as it
// was.
bool Vst2Library::findEntry(std::initializer_list<const char*> names)
{
    for (const char* name : names)
    {
        if (void* symbol = loaded_.handle ? dlsym(loaded_.handle, name) : nullptr)
        {
            entry_ = reinterpret_cast<Vst2EntryProc>(symbol);
            entryName_ = name;
            return true;
        }
    }
    return false;
}

Vst2Library::~Vst2Library()
{
    closeLibraryFile(loaded_);
}

// ---- Handler ----------------------------------------------------------------------------------------

intptr_t Vst2HostHandler::hostCallback(Vst2Plugin* plugin, int32_t opcode, int32_t index, intptr_t value,
                                       void* ptr, float opt)
{
    switch (opcode)
    {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterWantMidi:
        return 1;
    case audioMasterGetTime:
        // The plug-in gets a pointer to the handler's own member, which outlives the call. Only
        // the sample rate is refreshed per query; the other fields stay as last set.
        timeInfo.sampleRate = sampleRate;
        return reinterpret_cast<intptr_t>(&timeInfo);
    case audioMasterGetSampleRate:
        // The fraction is cut off: 44117.6 is answered as 44117. The time info above carries the
        // rate unrounded to an integer.
        return intptr_t(sampleRate);
    case audioMasterGetBlockSize:
        return blockSize;
    case audioMasterGetVendorString:
        copyText(vendor, ptr, kVstMaxVendorStrLen);
        return 1;
    case audioMasterGetProductString:
        copyText(product, ptr, kVstMaxProductStrLen);
        return 1;
    case audioMasterGetVendorVersion:
        return vendorVersion;
    case audioMasterCanDo:
        if (!ptr) return 0;
        // The match is exact, case included; a text not in the list is answered 0, like a null
        // pointer.
        return std::find(canDo.begin(), canDo.end(), std::string(static_cast<const char*>(ptr))) !=
                       canDo.end()
                   ? 1
                   : 0;
    case audioMasterGetLanguage:
        return 1; // English
    case audioMasterGetAutomationState:
        return 1; // automation off
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
    case audioMasterUpdateDisplay:
        return 1;
    default:
        return 0;
    }
}

// ---- Instance ---------------------------------------------------------------------------------------

Vst2Plugin::Vst2Plugin(std::shared_ptr<Vst2Library> library, Vst2HostHandler* handler, AEffect* effect)
    : library_(std::move(library)), handler_(handler), effect_(effect)
{
    // resvd1 is the host's field: it leads the callback back to this object.
    if (handler_) effect_->resvd1 = reinterpret_cast<intptr_t>(this);
}

// The handler is kept by pointer and must outlive the instance, whose destructor still calls into
// the plug-in and so into the handler.
std::unique_ptr<Vst2Plugin> Vst2Plugin::create(std::shared_ptr<Vst2Library> library, Vst2HostHandler& handler,
                                               std::string& error)
{
    return make(std::move(library), &handler, callback, error);
}

// With a callback of the caller's own there is no handler: resvd1 is left alone, no enter and
// leave calls are made, and start sends neither sample rate nor block size.
std::unique_ptr<Vst2Plugin> Vst2Plugin::create(std::shared_ptr<Vst2Library> library,
                                               audioMasterCallback hostCallback, std::string& error)
{
    return make(std::move(library), nullptr, hostCallback, error);
}

std::unique_ptr<Vst2Plugin> Vst2Plugin::make(std::shared_ptr<Vst2Library> library, Vst2HostHandler* handler,
                                             audioMasterCallback hostCallback, std::string& error)
{
    if (!library || !library->entry())
    {
        error = "no plug-in library";
        return nullptr;
    }
    // The previous handler is put back after the entry, on a throw too, so that an entry that
    // itself makes another plug-in on this thread gets its own handler back afterwards.
    Vst2HostHandler* outer = makingHandler;
    makingHandler = handler;
    AEffect* effect = nullptr;
    try
    {
        effect = library->entry()(hostCallback);
    }
    catch (...)
    {
        // A plug-in that lets an exception out of its entry made nothing usable.
        effect = nullptr;
    }
    makingHandler = outer;
    if (!effect)
    {
        error = "the plug-in refused to start (" + library->entryName() + " returned no effect)";
        return nullptr;
    }
    if (effect->magic != kEffectMagic)
    {
        // Not an effect record: nothing of it can be trusted, not even its dispatcher.
        error = "not a VST 2 plug-in: the effect record has no 'VstP' magic";
        return nullptr;
    }
    if (!effect->dispatcher)
    {
        error = "not a VST 2 plug-in: the effect record has no dispatcher";
        return nullptr;
    }
    // From the constructor on, the callback finds the handler through resvd1 and no longer needs
    // the thread-local.
    return std::unique_ptr<Vst2Plugin>(new Vst2Plugin(std::move(library), handler, effect));
}

std::unique_ptr<Vst2Plugin> Vst2Plugin::load(const std::string& path, Vst2HostHandler& handler,
                                             std::string& error)
{
    auto library = Vst2Library::open(path, error);
    if (!library) return nullptr;
    return create(std::move(library), handler, error);
}

// The close runs in the destructor's body, before the members go: library_ must still hold the
// code that answers effClose.
Vst2Plugin::~Vst2Plugin()
{
    close();
}

// Does nothing the second time, so an explicit close followed by the destructor sends effClose
// once.
void Vst2Plugin::close()
{
    if (!effect_) return;
    // The suspend has to come before effClose, after which the plug-in may have freed its record.
    if (resumed_ && suspendBeforeClose_) suspend();
    dispatch(effClose);
    // From here dispatch answers 0 without touching the record.
    effect_ = nullptr;
}

intptr_t Vst2Plugin::callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                              float opt) noexcept
{
    try
    {
        // resvd1 is still 0 while the entry runs, and the plug-in may pass a null record then;
        // both cases fall back to the handler of the instance being made on this thread.
        Vst2Plugin* plugin = effect ? reinterpret_cast<Vst2Plugin*>(effect->resvd1) : nullptr;
        Vst2HostHandler* handler = plugin ? plugin->handler_ : makingHandler;
        // The version is answered even without a handler, because plug-ins commonly ask it inside
        // their entry and refuse to start on 0.
        if (!handler) return opcode == audioMasterVersion ? kVstVersion : 0;
        return handler->hostCallback(plugin, opcode, index, value, ptr, opt);
    }
    catch (...)
    {
        return 0;
    }
}

namespace
{
/// The handler's enter and leave calls around one call into the plug-in.
class PluginCall
{
public:
    explicit PluginCall(Vst2HostHandler* handler) : handler_(handler)
    {
        if (handler_) handler_->enterPluginCall();
    }
    ~PluginCall()
    {
        if (handler_) handler_->leavePluginCall();
    }
    // A copy would make a second leave call for one enter call.
    PluginCall(const PluginCall&) = delete;
    PluginCall& operator=(const PluginCall&) = delete;

private:
    Vst2HostHandler* handler_;
};
} // namespace

intptr_t Vst2Plugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    if (!effect_) return 0;
    // Declared outside the try, so the leave call comes on each way out, after an exception has
    // been caught as well.
    const PluginCall call(handler_);
    // Plug-ins of other makers may let exceptions out; they stop here, answered as a failure.
    try
    {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }
    catch (...)
    {
        // The caller cannot tell this 0 from a 0 the plug-in answered itself.
        return 0;
    }
}

void Vst2Plugin::open()
{
    dispatch(effOpen);
    // Set whatever the plug-in answered; start reads it so as not to send effOpen twice.
    opened_ = true;
}

void Vst2Plugin::setSampleRate(float rate)
{
    dispatch(effSetSampleRate, 0, 0, nullptr, rate);
}

void Vst2Plugin::setBlockSize(int32_t size)
{
    dispatch(effSetBlockSize, 0, size);
}

void Vst2Plugin::resume()
{
    dispatch(effMainsChanged, 0, 1);
    resumed_ = true;
}

void Vst2Plugin::suspend()
{
    dispatch(effMainsChanged, 0, 0);
    resumed_ = false;
}

// Keeps the order plug-ins rely on: open, then rate and block size, then resume, since many size
// their buffers when they are switched on. A later start skips the open but sends the rate and
// block size again.
void Vst2Plugin::start()
{
    if (!opened_) open();
    if (handler_)
    {
        setSampleRate(handler_->sampleRate);
        setBlockSize(handler_->blockSize);
    }
    resume();
}

// The buffer starts zeroed, so a plug-in that writes nothing gives an empty string, whatever it
// answered. The last byte is zeroed again after the call, so that an unterminated text ends there,
// at 1023 characters at most.
std::string Vst2Plugin::getText(int32_t opcode, int32_t index, intptr_t value)
{
    std::vector<char> buffer(kTextBufferBytes, 0);
    dispatch(opcode, index, value, buffer.data());
    buffer.back() = 0;
    return std::string(buffer.data());
}

std::string Vst2Plugin::effectName()
{
    return getText(effGetEffectName);
}

std::string Vst2Plugin::vendorString()
{
    return getText(effGetVendorString);
}

std::string Vst2Plugin::productString()
{
    return getText(effGetProductString);
}

int32_t Vst2Plugin::vendorVersion()
{
    return int32_t(dispatch(effGetVendorVersion));
}

int32_t Vst2Plugin::vstVersion()
{
    return int32_t(dispatch(effGetVstVersion));
}

int32_t Vst2Plugin::category()
{
    return int32_t(dispatch(effGetPlugCategory));
}

int32_t Vst2Plugin::canDo(const std::string& text)
{
    // The dispatcher takes a non-const pointer, so the plug-in gets a terminated copy rather than
    // the caller's string.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    return int32_t(dispatch(effCanDo, 0, 0, buffer.data()));
}

bool Vst2Plugin::pinProperties(bool output, int32_t index, VstPinProperties& properties)
{
    // Reset first, so that fields the plug-in leaves alone read as defaults and not as those of
    // the pin asked before. Both labels are terminated afterwards, even when the answer is false.
    properties = VstPinProperties();
    const bool known =
        dispatch(output ? effGetOutputProperties : effGetInputProperties, index, 0, &properties) != 0;
    properties.label[sizeof properties.label - 1] = 0;
    properties.shortLabel[sizeof properties.shortLabel - 1] = 0;
    return known;
}

std::string Vst2Plugin::parameterName(int32_t index)
{
    return getText(effGetParamName, index);
}

std::string Vst2Plugin::parameterLabel(int32_t index)
{
    return getText(effGetParamLabel, index);
}

std::string Vst2Plugin::parameterDisplay(int32_t index)
{
    return getText(effGetParamDisplay, index);
}

float Vst2Plugin::getParameter(int32_t index)
{
    const PluginCall call(handler_);
    try
    {
        return effect_->getParameter ? effect_->getParameter(effect_, index) : 0.0f;
    }
    catch (...)
    {
        return 0.0f;
    }
}

void Vst2Plugin::setParameter(int32_t index, float value)
{
    const PluginCall call(handler_);
    try
    {
        if (effect_->setParameter) effect_->setParameter(effect_, index, value);
    }
    catch (...)
    {
    }
}

int32_t Vst2Plugin::getProgram()
{
    return int32_t(dispatch(effGetProgram));
}

void Vst2Plugin::setProgram(int32_t program)
{
    dispatch(effSetProgram, 0, program);
}

std::string Vst2Plugin::programName()
{
    return getText(effGetProgramName);
}

std::string Vst2Plugin::programNameIndexed(int32_t index)
{
    return getText(effGetProgramNameIndexed, index, -1);
}

std::vector<uint8_t> Vst2Plugin::getChunk(bool preset)
{
    void* data = nullptr;
    const intptr_t size = dispatch(effGetChunk, preset ? 1 : 0, 0, &data);
    // Both are needed: a positive size without a pointer, or a pointer with size 0, gives an empty
    // chunk. The bytes belong to the plug-in, which may reuse them at a later call, hence the
    // copy.
    if (size <= 0 || !data) return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

bool Vst2Plugin::setChunk(const std::vector<uint8_t>& chunk, bool preset)
{
    // The plug-in reads the chunk through a non-const pointer; it gets a copy of its own.
    std::vector<uint8_t> copy(chunk);
    // An empty chunk goes out as size 0 with a null pointer. The copy lives only until the call
    // returns.
    return dispatch(effSetChunk, preset ? 1 : 0, intptr_t(copy.size()),
                    copy.empty() ? nullptr : copy.data()) != 0;
}

int32_t Vst2Plugin::processEvents(VstEvents* events)
{
    return int32_t(dispatch(effProcessEvents, 0, 0, events));
}

namespace
{
// Makes no enter and leave calls on the handler, unlike dispatch and the parameter calls. False
// means the record has no such function or it threw; after a throw the outputs may be partly
// written.
bool callProcess(AEffectProcessProc function, AEffect* effect, float** inputs, float** outputs,
                 int32_t frames)
{
    if (!function) return false;
    try
    {
        function(effect, inputs, outputs, frames);
    }
    catch (...)
    {
        return false;
    }
    return true;
}
} // namespace

bool Vst2Plugin::processReplacing(float** inputs, float** outputs, int32_t frames)
{
    return callProcess(effect_->processReplacing, effect_, inputs, outputs, frames);
}

// By the VST 2 convention this older call adds to what the outputs hold, where processReplacing
// overwrites them, so the caller clears them first.
bool Vst2Plugin::process(float** inputs, float** outputs, int32_t frames)
{
    return callProcess(effect_->process, effect_, inputs, outputs, frames);
}

// ---- Names ------------------------------------------------------------------------------------------

const char* vst2CategoryName(int32_t category)
{
    // The position is the category number, so the order must not change: 2 gives "synth", and 12
    // or -1 falls outside the twelve names and gives "unknown".
    static const char* const names[] = {"unknown",     "effect",         "synth",  "analysis",
                                        "mastering",   "spacializer",    "roomFx", "surroundFx",
                                        "restoration", "offlineProcess", "shell",  "generator"};
    if (category < 0 || category >= int32_t(std::size(names))) return "unknown";
    return names[category];
}

// Names come in the table's order, separated by one space: the editor and synth flags together
// give "hasEditor isSynth". Bits not in the table are left out, and no known bit gives an empty
// string.
std::string vst2FlagNames(int32_t flags)
{
    static const struct
    {
        int32_t flag;
        const char* name;
    } known[] = {
        {effFlagsHasEditor, "hasEditor"},
        {effFlagsHasClip, "hasClip"},
        {effFlagsHasVu, "hasVu"},
        {effFlagsCanMono, "canMono"},
        {effFlagsCanReplacing, "canReplacing"},
        {effFlagsProgramChunks, "programChunks"},
        {effFlagsIsSynth, "isSynth"},
        {effFlagsNoSoundInStop, "noSoundInStop"},
        {effFlagsExtIsAsync, "extIsAsync"},
        {effFlagsExtHasBuffer, "extHasBuffer"},
        {effFlagsCanDoubleReplacing, "canDoubleReplacing"},
    };
    std::string out;
    for (const auto& k : known)
    {
        if (flags & k.flag)
        {
            if (!out.empty()) out += ' ';
            out += k.name;
        }
    }
    return out;
}
} // namespace ks
