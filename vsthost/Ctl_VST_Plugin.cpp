#include "vsthost/Ctl_VST_Plugin.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/ApplicationServices.h"
#include "document/DocumentVersion.h"
#include "document/InterfaceObject.h"
#include "document/Iterators.h"
#include "engine/DocumentFiles.h"
#include "engine/EngineHost.h"
#include "engine/Helpers.h"
#include "engine/KsAudioMaster.h"
#include "gui/OwnerDrawn.h"
#include "patch/PatchParameter.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/DynamicLibrary.h"
#include "platform/sys/KsResources.h"
#include "platform/sys/LibraryFile.h"
#include "platform/sys/UniqueFd.h"
#include "vsthost/ug_vst_plugin.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>

IMPLEMENT_SERIAL(Ctl_VST_Plugin, CUG_with_patches, 1)

namespace
{
constexpr const char16_t* kHostParameterNames[VstHostParameter::kCount] = {
    u"Program", u"ProgramName", u"ProgramNamesList", u"MidiChannelIn", u"PatchCommands",
};
constexpr int32_t kProgramId = 10000;
constexpr int32_t kProgramNameId = 10001;
constexpr int32_t kNamesListId = 10002;
constexpr int32_t kPatchCommandsId = 10004;
// Bank and program files read whole up to this size; a parameter bank of the largest plug-in the
// wrapper accepts stays far below it.
constexpr uint64_t kLargestPatchFile = uint64_t(1) << 30;
// The parameters that get an object even without a name.
constexpr int32_t kAlwaysNamedParameters = 33;

std::vector<uint8_t> rawInt(int32_t value)
{
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

int32_t readInt(CArchive& ar)
{
    int32_t v = 0;
    ar >> v;
    return v;
}

// Counts from the design are checked before they drive reads: a claim of more bytes than the archive
// holds is its end.
void needBytes(CArchive& ar, uint64_t count)
{
    if (count > ar.GetBytesLeft()) AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
}

// The bytes of a stored chunk (none for a size of 0 or less).
std::vector<uint8_t> readChunk(CArchive& ar)
{
    const int32_t size = readInt(ar);
    if (size <= 0) return {};
    needBytes(ar, uint64_t(size));
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    ar.ReadExactly(bytes.data(), uint32_t(size));
    return bytes;
}

// Every hosted plug-in module of the process: a reload covers all of those that hold one image.
std::mutex hostedModulesMutex;
std::vector<Ctl_VST_Plugin*>& hostedModules()
{
    static std::vector<Ctl_VST_Plugin*> modules;
    return modules;
}

std::vector<Ctl_VST_Plugin*> hostedModulesNow()
{
    std::lock_guard<std::mutex> lock(hostedModulesMutex);
    return hostedModules();
}

// A reload waits at most this long for the other holders of the replaced image to let it go (an
// engine whose block has not ended, another plug-in of this system in the process), the engines it
// stopped silent meanwhile; then it loads what it can.
constexpr auto kReloadWait = std::chrono::seconds(10);
constexpr auto kReloadPoll = std::chrono::milliseconds(10);

// The file a path names, links resolved; the path itself when it cannot be resolved.
std::string hostedRealPath(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string resolved = real;
    std::free(real);
    return resolved;
}

// The hosted plug-ins of the other plug-ins of this system in the process that still hold the build
// of `path` they loaded, which has been replaced since: each lets it go at its own next reload. The
// images those plug-ins hold for a moment to look at them count too: a reload there may be looking
// at the old build just as its last holder lets it go, which it then outlives by that moment.
int32_t otherPluginsHoldingReplaced(const std::string& path)
{
    int32_t holders = 0;
    ks::forEachOtherDefinition(Ctl_VST_Plugin::kReplacedHoldersEntry,
                               [&](void* entry)
                               {
                                   const int32_t n = reinterpret_cast<Ctl_VST_Plugin::ReplacedHoldersEntry>(
                                       entry)(path.c_str());
                                   holders += std::max(n, 0);
                               });
    return holders;
}

// The looks at images each other plug-in of this system in the process has begun, by the address
// of its answer; `all` turns false when one of them (an older build) does not tell.
std::vector<std::pair<void*, uint64_t>> otherPluginsLooksBegun(bool& all)
{
    std::vector<std::pair<void*, uint64_t>> looks;
    size_t plugins = 0;
    ks::forEachOtherDefinition(Ctl_VST_Plugin::kReplacedHoldersEntry, [&](void*) { ++plugins; });
    ks::forEachOtherDefinition(
        Ctl_VST_Plugin::kLooksBegunEntry, [&](void* entry)
        { looks.emplace_back(entry, reinterpret_cast<Ctl_VST_Plugin::LooksBegunEntry>(entry)()); });
    all = looks.size() == plugins;
    return looks;
}

// True when the image `old` of `path` is still loaded though no plug-in of this system holds it or
// looks at it: something else holds it (the host, a plug-in of another program), or it cannot be
// unloaded. What the others began is read before and after the loader's list is: a look of theirs
// that held the image just then (their reload comparing builds, their walk over the libraries)
// would have changed it. Nothing is held here.
bool heldOutsideThisSystem(const std::string& path, const ks::LoadedImageMark& old)
{
    if (!old.ok()) return false;
    bool allTell = false;
    const auto before = otherPluginsLooksBegun(allTell);
    if (!allTell || otherPluginsHoldingReplaced(path) > 0 || !ks::isImageLoaded(old)) return false;
    return otherPluginsLooksBegun(allTell) == before && allTell;
}

// An ELF file: only such a library is offered to the wrapper (a design made on Windows carries DLLs).
bool isElfFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, 4) && std::memcmp(magic,
                                            "\x7F"
                                            "ELF",
                                            4) == 0;
}

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// The file stem of a stored name: after the last separator of either kind, without the extension.
std::string stemOf(const CString& fileName)
{
    std::string name = fileName.ToUtf8();
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    return name;
}
} // namespace

// ---- Finding libraries -------------------------------------------------------------------------------

namespace ks
{
std::vector<std::string> hostedPluginFolders()
{
    std::vector<std::string> folders;
    if (const char* path = std::getenv("VST_PATH"))
    {
        std::string list = path;
        size_t start = 0;
        while (start <= list.size())
        {
            const size_t end = std::min(list.find(':', start), list.size());
            if (end > start) folders.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    if (const char* home = std::getenv("HOME"); home && *home)
    {
        folders.push_back(std::string(home) + "/.vst");
        folders.push_back(std::string(home) + "/.lxvst");
    }
    for (const char* f : {"/usr/lib/vst", "/usr/lib/lxvst", "/usr/local/lib/vst", "/usr/local/lib/lxvst"})
        folders.emplace_back(f);
    return folders;
}

std::string findHostedPluginByStem(const CString& fileName, const std::vector<std::string>& folders)
{
    const std::string stem = lowerAscii(stemOf(fileName));
    if (stem.empty()) return {};
    for (const std::string& folder : folders)
    {
        std::error_code error;
        std::vector<std::string> matches;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error))
        {
            const std::filesystem::path& p = it->path();
            if (lowerAscii(p.extension().string()) != ".so" || lowerAscii(p.stem().string()) != stem)
                continue;
            std::error_code typeError;
            if (it->is_regular_file(typeError)) matches.push_back(p.string());
        }
        // Several spellings of one stem: the first by name, so the choice does not hang on the
        // folder's listing order.
        if (!matches.empty()) return *std::min_element(matches.begin(), matches.end());
    }
    return {};
}
} // namespace ks

// ---- The iterator over a module's parameters ---------------------------------------------------------

namespace
{
class VstParameterIterator : public IGuiHostParameterIterator
{
public:
    explicit VstParameterIterator(Ctl_VST_Plugin* owner) : owner_(owner) {}
    int32_t First() override
    {
        step_ = -1;
        return Next();
    }
    // Counted steps: the plug-in's parameters, then the host parameters, then done, whatever the
    // plug-in's count.
    int32_t Next() override
    {
        const int32_t parameters = owner_->GetParameterCount();
        ++step_;
        if (step_ < parameters)
            position_ = step_;
        else if (step_ < parameters + VstHostParameter::kCount)
            position_ = VstHostParameter::kFirstId + (step_ - parameters);
        else
            position_ = kDone;
        return 0;
    }
    int32_t IsDone(bool& done) override
    {
        done = position_ == kDone;
        return 0;
    }
    int32_t Current(IGuiHostParameter*& parameter) override
    {
        parameter = nullptr;
        if (position_ != kDone) owner_->GetParameter(position_, parameter);
        return 0;
    }
    int32_t Release() override
    {
        delete this;
        return 0;
    }

private:
    static constexpr int32_t kDone = -1;
    Ctl_VST_Plugin* owner_;
    int32_t step_ = -1;
    int32_t position_ = kDone;
};
} // namespace

// ---- Construction -------------------------------------------------------------------------------------

Ctl_VST_Plugin::Ctl_VST_Plugin() : Ctl_VST_Plugin(nullptr) {}

Ctl_VST_Plugin::Ctl_VST_Plugin(Module_Info* info) : CUG_with_patches(info)
{
    for (int32_t i = 0; i < VstHostParameter::kCount; ++i)
        hostParameters_[size_t(i)].Init(this, VstHostParameter::kFirstId + i);
    std::lock_guard<std::mutex> lock(hostedModulesMutex);
    hostedModules().push_back(this);
}

Ctl_VST_Plugin::~Ctl_VST_Plugin()
{
    // The visuals showing the module go first, while the plug-in lives: an editor open in one of them
    // closes before the plug-in does.
    NotifyUntilDetached(kRemoving);
    CancelIdle();
    wrapper_.Unload();
    listedParameters_.clear();
    parameters_.clear();
    clients_.clear();
    std::lock_guard<std::mutex> lock(hostedModulesMutex);
    std::erase(hostedModules(), this);
}

// ---- The design's record ------------------------------------------------------------------------------

// By version v: (v > 49) the module record; the library's file name; (v > 54) the plug-in's unique
// id; the chunk flag F, parameter count P, program count N and current program C; (v > 38, F) the
// bank chunk; per program its name, then (F, v < 39) its chunk or (no F) P values; (v > 41) a count
// and that many controller assignments (used from 64 to 110999); (v >= 111000) the panel
// rectangle.
void Ctl_VST_Plugin::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) AfxThrowArchiveException(CArchiveException::writeOnly, ar.m_strFileName);
    ReadRecord(ar, GetDocumentVersion());
}

void Ctl_VST_Plugin::ReadRecord(CArchive& ar, int32_t v)
{
    if (v > 49) CUG::Serialize(ar);
    CString name;
    ar >> name;
    fileName_ = name;
    uniqueId_ = v > 54 ? readInt(ar) : 0;
    LoadPluginByName(name, uniqueId_);
    const bool loaded = IsPluginLoaded();

    const int32_t chunkFlag = readInt(ar);
    const int32_t parameterCount = readInt(ar);
    const int32_t programCount = readInt(ar);
    const int32_t currentProgram = readInt(ar);
    const bool chunks = chunkFlag != 0;
    const bool stateFits = loaded && std::max(wrapper_.GetNumPrograms(), 1) == programCount &&
                           wrapper_.ProgramsAreChunks() == chunks &&
                           wrapper_.GetNumParams() == parameterCount;

    if (v > 38 && chunks)
    {
        std::vector<uint8_t> bank = readChunk(ar);
        if (stateFits && !bank.empty()) wrapper_.SetChunk(bank.data(), int32_t(bank.size()), false);
    }

    const bool chunkPerProgram = chunks && v < 39;
    const int32_t values = chunks ? 0 : std::max(parameterCount, 0);
    if (programCount > 0)
    {
        // At least a name's length byte and the values (or a chunk size) per program.
        const uint64_t leastEach = 1 + 4 * uint64_t(values) + (chunkPerProgram ? 4 : 0);
        needBytes(ar, uint64_t(programCount) * leastEach);
    }
    const int32_t pluginPrograms = loaded ? wrapper_.GetNumPrograms() : 0;
    // Sized only once the stored programs are known to hold their values: a record with no programs may
    // still claim any parameter count.
    std::vector<float> programValues(programCount > 0 ? static_cast<size_t>(values) : 0);
    for (int32_t p = 0; p < programCount; ++p)
    {
        CString programName;
        ar >> programName;
        // Only programs the plug-in has are selected: a stored count from an older plug-in must not
        // reach it as a program index.
        const bool selectable = loaded && p < pluginPrograms;
        if (selectable)
        {
            wrapper_.SetProgram(p);
            wrapper_.SetProgramName(programName);
        }
        if (chunkPerProgram)
        {
            std::vector<uint8_t> chunk = readChunk(ar);
            if (stateFits && selectable && !chunk.empty())
                wrapper_.SetChunk(chunk.data(), int32_t(chunk.size()), false);
        }
        else if (!chunks)
        {
            for (float& value : programValues)
                ar >> value;
            if (stateFits && selectable)
                for (int32_t j = 0; j < values; ++j)
                    wrapper_.SetParameter(j, programValues[size_t(j)]);
        }
    }

    if (v > 41)
    {
        const int32_t assignments = readInt(ar);
        if (assignments > 0)
        {
            needBytes(ar, 4 * uint64_t(assignments));
            for (int32_t i = 0; i < assignments; ++i)
            {
                const int32_t code = readInt(ar);
                if (v > 63 && v < 111000 && i < GetParameterCount() && parameters_[size_t(i)])
                    parameters_[size_t(i)]->SetAutomationCode(ks::AutomationCode(code));
            }
        }
    }
    if (v >= 111000) ar >> panelRect_;
    if (loaded && currentProgram >= 0 && currentProgram < std::max(pluginPrograms, 1))
        wrapper_.SetProgram(currentProgram);
}

void Ctl_VST_Plugin::OnCreate(bool loaded)
{
    CUG_with_patches::OnCreate(loaded);
    if (!IsPluginLoaded()) return;
    SetAudioPlugCount(DR_IN, wrapper_.GetNumInputs());
    SetAudioPlugCount(DR_OUT, wrapper_.GetNumOutputs());
    if (IPlug* midiOut = GetPlugByName(u"MIDI Out"))
        midiOut->SetSuppressed(wrapper_.CanDo(u"sendVstMidiEvent") ? 0 : 1);
    // The plug-in's requests made on the audio thread reach the GUI side on the idle ticks.
    WantIdle();
}

void Ctl_VST_Plugin::SetAudioPlugCount(int32_t direction, int32_t count)
{
    Module_Info* info = GetModuleInfo();
    if (!info) return;
    InterfaceObject* description = nullptr;
    int32_t pinId = -1;
    for (const auto& [id, pin] : info->GetDspPins())
    {
        if (pin->GetDirection() == direction && (pin->GetFlags() & PinFlags::NoDspPin))
        {
            description = pin.get();
            pinId = id;
            break;
        }
    }
    if (!description) return;
    for (bool removed = true; removed;)
    {
        removed = false;
        int32_t seen = 0;
        for (IPlug* p : plugs_)
        {
            if (p->GetId() != pinId || ++seen <= count) continue;
            RemovePlug(p);
            removed = true;
            break;
        }
    }
    int32_t have = 0;
    for (IPlug* p : plugs_)
        have += p->GetId() == pinId ? 1 : 0;
    for (; have < count; ++have)
        if (IPlug* plug = CreatePlug(description)) AddPlugAndNotify(plug);
}

void Ctl_VST_Plugin::OnMenuCommand(int32_t n, int32_t command)
{
    if (command == kMenuPanelEdit)
    {
        OpenPanelView();
        return;
    }
    // Banks and programs are the plug-in's: nothing to load into or save without one.
    if (command >= kMenuLoadBank && command <= kMenuSaveProgram && !IsPluginLoaded()) return;
    CUG_with_patches::OnMenuCommand(n, command);
}

CRect Ctl_VST_Plugin::GetRect(int32_t kind)
{
    return RectWithPanel(panelRect_, kind);
}

void Ctl_VST_Plugin::SetRect(int32_t kind, const RECT& rect)
{
    SetRectWithPanel(panelRect_, kind, rect);
}

bool Ctl_VST_Plugin::OnIdle()
{
    wrapper_.RunQueuedHostRequests();
    return wrapper_.Idle();
}

bool Ctl_VST_Plugin::IsExcludedFromDsp()
{
    return !IsPluginLoaded() || CUG::IsExcludedFromDsp();
}

ug_base* Ctl_VST_Plugin::CreateDspObject()
{
    ug_base* made = CUG::CreateDspObject();
    if (auto* module = dynamic_cast<ug_vst_plugin*>(made))
    {
        module->SetWrapper(&wrapper_);
        module->SetPanel(this);
    }
    return made;
}

void Ctl_VST_Plugin::Refresh()
{
    for (auto& p : parameters_)
        if (p && p->TakeChanged()) p->PublishToGui();
}

// ---- The library -------------------------------------------------------------------------------------

bool Ctl_VST_Plugin::LoadPluginByName(const CString& fileName, int32_t /*uniqueId*/, CString* unsaid,
                                      const ks::HeldLibraryBuild* held)
{
    const CString wanted = FileNameFromPath(fileName);
    // What was tried, for the one message when nothing loads.
    CString refused;
    CString carried;
    // A reload's new build, read from the module's own library before the old one went, is what the
    // search would find there, whatever became of the path since.
    if (held)
    {
        SetPluginFile(CString(fullPath_), &refused, held);
    }
    else
    {
        for (const ListedFile& listed : ModuleRegistry::Instance().GetListedFiles())
        {
            if (wanted.IsEmpty() || FileNameFromPath(listed.name).CompareNoCase(wanted) != 0) continue;
            carried = listed.path;
            // A library made for another system (a design made on Windows) is looked for by stem below.
            if (isElfFile(listed.path.ToUtf8()))
                SetPluginFile(listed.path, &refused);
            else
                refused = u"the copy the design carries is no library for this system.";
            break;
        }
    }
    const std::vector<std::string> folders = ks::hostedPluginFolders();
    if (!IsPluginLoaded() && !held)
    {
        const std::string found = ks::findHostedPluginByStem(fileName, folders);
        if (!found.empty()) SetPluginFile(CString::FromUtf8(found), &refused);
    }
    if (!IsPluginLoaded() && !wanted.IsEmpty())
    {
        CString text = u"VST Plugin \"" + wanted + u"\" is not loaded: ";
        text += refused.IsEmpty() ? CString(u"no library of that name was found.") : refused;
        text += u"\nLooked in: ";
        if (!carried.IsEmpty()) text += carried + u" (the copy the design carries), ";
        CString folderList;
        for (const std::string& folder : folders)
            folderList += (folderList.IsEmpty() ? u"" : u", ") + CString::FromUtf8(folder);
        text += folderList + u" (any letter case, any extension \".so\").";
        if (unsaid)
            *unsaid = text;
        else
            AfxMessageBox(text, MB_ICONEXCLAMATION);
    }
    return IsPluginLoaded();
}

void Ctl_VST_Plugin::SetPluginFile(const CString& path, CString* failure, const ks::HeldLibraryBuild* held)
{
    CancelIdle();
    ForgetPlugin();
    fullPath_ = path;
    if (!path.IsEmpty()) LoadPlugin(path, failure, held);
}

void Ctl_VST_Plugin::ForgetPlugin()
{
    wrapper_.Unload();
    PublishHeldBuild();
    listedParameters_.clear();
    parameters_.clear();
}

void Ctl_VST_Plugin::PublishHeldBuild()
{
    const std::string file = IsPluginLoaded() ? hostedRealPath(fullPath_.ToUtf8()) : std::string();
    std::lock_guard<std::mutex> lock(hostedModulesMutex);
    heldFile_ = file;
    heldStamp_ = fileStamp_;
}

int32_t Ctl_VST_Plugin::HoldersOfReplacedLibrary(const std::string& path)
{
    const FileStamp now = StampOf(CString::FromUtf8(path));
    const std::string file = hostedRealPath(path);
    std::lock_guard<std::mutex> lock(hostedModulesMutex);
    int32_t holders = 0;
    for (const Ctl_VST_Plugin* m : hostedModules())
        if (!m->heldFile_.empty() && m->heldFile_ == file && !(m->heldStamp_ == now)) ++holders;
    return holders;
}

bool Ctl_VST_Plugin::LoadPlugin(const CString& fullPath, CString* failure, const ks::HeldLibraryBuild* held)
{
    // A build held since it was read is the file it was read from, wherever the path leads now.
    fileStamp_ = held && held->fileTime() != 0
                     ? FileStamp{held->fileTime(), held->fileDevice(), held->fileInode()}
                     : StampOf(fullPath);
    CString refusal;
    if (wrapper_.Load(fullPath, failure ? &refusal : nullptr, held) != 0)
    {
        // Each refusal of one search is kept for its message.
        if (failure) *failure += (failure->IsEmpty() ? u"" : u" ") + refusal;
        return false;
    }
    PublishHeldBuild();
    uniqueId_ = wrapper_.GetUniqueId();
    listedParameters_.clear();
    parameters_.clear();
    // The host parameters' ids follow the plug-in's parameters: those from that id on stay off the panel.
    const int32_t all = wrapper_.GetNumParams();
    const int32_t n = std::clamp(all, 0, kPanelParameters);
    if (all > n)
        AfxMessageBox(
            u"VST Plugin \"" + wrapper_.GetEffectName() + u"\" has " + IntToText(all) +
                u" parameters: its panel, parameter table and MIDI controllers reach only the first " +
                IntToText(n) + u".",
            MB_ICONINFORMATION);
    parameters_.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i)
    {
        const CString name = wrapper_.GetParameterName(i);
        if (name != u"invalid index" && (!name.IsEmpty() || i < kAlwaysNamedParameters))
            parameters_[size_t(i)] = std::make_unique<parameter_vst>(this, i);
    }
    for (auto& p : parameters_)
        if (p) listedParameters_.push_back(std::make_unique<VstListedParameter>(*p, wrapper_));
    return true;
}

Ctl_VST_Plugin::FileStamp Ctl_VST_Plugin::StampOf(const CString& path)
{
    struct stat s
    {
    };
    if (path.IsEmpty() || ::stat(path.ToUtf8().c_str(), &s) != 0) return FileStamp();
    return {int64_t(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec, uint64_t(s.st_dev),
            uint64_t(s.st_ino)};
}

namespace
{
/// Why the file at `path` cannot be read now; empty when it can.
std::string unreadableLibrary(const std::string& path)
{
    ks::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.ok()) return std::strerror(errno);
    return std::string();
}
} // namespace

void Ctl_VST_Plugin::AwaitLibrary(const std::string& why)
{
    if (!std::exchange(awaitsLibrary_, true))
        AfxMessageBox(u"VST Plugin \"" + FileNameFromPath(fileName_) + u"\": its library " + fullPath_ +
                          u" cannot be read now (" + CString::FromUtf8(why) + u"): " +
                          (IsPluginLoaded() ? CString(u"the build loaded before plays on, and a new build "
                                                      u"there is loaded once it can be read.")
                                            : CString(u"it is loaded once it can be read.")),
                      MB_ICONINFORMATION);
}

bool Ctl_VST_Plugin::ReloadIfPluginFileChanged()
{
    // A library refused before (cut short, damaged) is still watched: a good build put there later loads.
    if (fullPath_.IsEmpty()) return false;
    const FileStamp now = StampOf(fullPath_);
    if (now == fileStamp_)
    {
        // A module left without its library while it could not be read looks again until it can.
        if (IsPluginLoaded() || now != FileStamp()) awaitsLibrary_ = false;
        return std::exchange(reloadedWithOthers_, false);
    }
    const std::string path = fullPath_.ToUtf8();
    // The modules holding the image loaded for this library now reload together.
    void* image = IsPluginLoaded() ? wrapper_.LibraryImage() : ks::loadedLibraryImage(path);
    const ks::LoadedImageMark oldImage =
        IsPluginLoaded() ? ks::markOfLoadedImage(image) : ks::markOfLoadedLibrary(path);
    // The new build is read and held in memory before anything is stopped or let go, beside the
    // build that plays: whatever becomes of the file or its folder from here on, the modules load it,
    // and the build in memory is let go only for it. A library that cannot be read now (deleted, its
    // folder moved away or closed to us, a share gone for a moment) is one deleted: the build in
    // memory plays on, the user is told once, and the walks that follow look again until it can be
    // read. A build that cannot be held beside the old one (holdLibraryBuild) is loaded the usual
    // way, once the old one is let go.
    std::string why = unreadableLibrary(path);
    ks::HeldLibraryBuild held;
    if (why.empty() && !ks::isThisLibrary(path)) held = ks::holdLibraryBuild(path, why);
    if (!why.empty())
    {
        AwaitLibrary(why);
        return std::exchange(reloadedWithOthers_, false);
    }
    awaitsLibrary_ = false;
    // The path may have led nowhere for a moment just as its time was taken (its folder away and back
    // since): the file read now may be the very build that plays, which is not reloaded (its engine
    // would stop for nothing).
    const FileStamp reading =
        held.ok() ? FileStamp{held.fileTime(), held.fileDevice(), held.fileInode()} : StampOf(fullPath_);
    if (IsPluginLoaded() && reading == fileStamp_) return std::exchange(reloadedWithOthers_, false);
    // Every module of the process that holds this library's image reloads with it, each engine
    // stopped once: the loader gives a path it holds from memory, so the usual way lets the old image
    // go before any loads the file again. Those reaching this very file load the build held.
    const std::string file = hostedRealPath(path);
    std::vector<Ctl_VST_Plugin*> group{this};
    if (image)
        for (Ctl_VST_Plugin* other : hostedModulesNow())
            if (other != this && other->IsPluginLoaded() && other->wrapper_.LibraryImage() == image)
                group.push_back(other);
    std::vector<bool> sameFile(group.size(), false);
    for (size_t i = 0; i < group.size(); ++i)
        sameFile[i] = held.ok() && (group[i] == this || hostedRealPath(group[i]->fullPath_.ToUtf8()) == file);

    // Each engine stops once, before any of its modules lets the plug-in go. An engine whose block
    // did not end may still be running the plug-in's code: its modules keep the plug-in until it
    // has ended.
    struct StoppedEngine
    {
        CKestruneDocBase* document;
        Ctl_VST_Plugin* module;
        ks::EngineStop stop;
    };
    std::vector<StoppedEngine> engines;
    std::vector<size_t> engineOf;
    for (Ctl_VST_Plugin* m : group)
    {
        CKestruneDocBase* document = m->GetDocument();
        auto same = std::find_if(engines.begin(), engines.end(),
                                 [&](const StoppedEngine& e) { return document && e.document == document; });
        if (same == engines.end())
            same = engines.insert(engines.end(), StoppedEngine{document, m, ks::stopEngineOf(*m)});
        engineOf.push_back(size_t(same - engines.begin()));
    }
    std::vector<CarriedState> carried(group.size());
    std::vector<bool> letGo(group.size(), false);
    const auto letGoWhereStopped = [&]
    {
        for (size_t i = 0; i < group.size(); ++i)
        {
            if (letGo[i] || engines[engineOf[i]].stop == ks::EngineStop::busy) continue;
            carried[i] = group[i]->TakeState();
            // The time of the file read, when the path no longer leads to it.
            const FileStamp stamp = StampOf(group[i]->fullPath_);
            group[i]->NoteFileTime(stamp == FileStamp() ? now : stamp);
            group[i]->CancelIdle();
            group[i]->ForgetPlugin();
            letGo[i] = true;
        }
    };
    const auto anyBusy = [&]
    {
        return std::any_of(engines.begin(), engines.end(),
                           [](const StoppedEngine& e) { return e.stop == ks::EngineStop::busy; });
    };
    letGoWhereStopped();

    // The old image goes once its last holder has let it go. While an engine of ours still runs a
    // block of it the stopped engines stay silent, for a bounded time; the usual way waits so too
    // while another plug-in of this system still holds it (it lets go at its own reload). With the
    // new build held, nothing else is waited for: it loads beside an old image still held. An image
    // held by anything else (the host, a plug-in of another program) never goes, and is not waited
    // for.
    for (const auto until = std::chrono::steady_clock::now() + kReloadWait;;)
    {
        if (held.ok())
        {
            if (!anyBusy()) break;
        }
        else
        {
            if (ks::loadedLibraryBuild(path) != ks::LoadedLibraryBuild::otherBuild) break;
            if (!anyBusy() && otherPluginsHoldingReplaced(path) == 0) break;
        }
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(kReloadPoll);
        for (StoppedEngine& e : engines)
            if (e.stop == ks::EngineStop::busy) e.stop = ks::stopEngineBetweenBlocksOf(*e.module);
        letGoWhereStopped();
    }

    // An old image still loaded although nothing of this system holds it (the host, a plug-in of
    // another program, or it cannot be unloaded) is what loading its path gives: the modules take it,
    // as they would without the new build held, and the user is told. One that a plug-in of this
    // system still holds (it lets it go at its own reload, perhaps once its library can be read
    // again) or a block of it that outlasted the wait leaves the new build beside it.
    ks::HeldLibraryBuild heldElsewhere;
    if (held.ok() && !anyBusy() && !(oldImage == ks::markOfLoadedImage(held.handle())) &&
        heldOutsideThisSystem(path, oldImage))
    {
        heldElsewhere = ks::holdLoadedLibrary(path);
        if (heldElsewhere.handle() == held.handle()) heldElsewhere = ks::HeldLibraryBuild();
    }
    const ks::HeldLibraryBuild* source = heldElsewhere.ok() ? &heldElsewhere : held.ok() ? &held : nullptr;

    bool blockNotEnded = false;
    bool playsOld = false;
    const bool readable = unreadableLibrary(path).empty();
    for (size_t i = 0; i < group.size(); ++i)
    {
        Ctl_VST_Plugin* m = group[i];
        if (letGo[i])
        {
            m->LoadAfterReload(carried[i], sameFile[i] ? source : nullptr);
        }
        else
        {
            // Its engine still runs the build it has: it keeps it, and tries no more.
            blockNotEnded = true;
            m->NoteFileTime(now);
            m->fileStamp_ = StampOf(m->fullPath_);
            m->PublishHeldBuild();
        }
        if (m != this) m->reloadedWithOthers_ = true;
        if (!m->IsPluginLoaded()) continue;
        // What each plays is told from the build held (both images are held now: their handles tell
        // them apart); without one, from the file, when it can be read.
        if (sameFile[i])
            playsOld = playsOld || m->wrapper_.LibraryImage() != held.handle();
        else
            playsOld =
                playsOld || (readable && ks::loadedLibraryBuild(path) == ks::LoadedLibraryBuild::otherBuild);
    }
    if (playsOld)
        AfxMessageBox(u"VST Plugin \"" + FileNameFromPath(fileName_) + u"\": the new build of " + fullPath_ +
                          u" is not loaded: the build loaded before stays in memory (" +
                          (blockNotEnded ? CString(u"a block of it had not ended when it was replaced")
                                         : CString(u"something else in this process holds it, or it cannot "
                                                   u"be unloaded")) +
                          u") and plays until the host starts again.",
                      MB_ICONINFORMATION);
    for (const StoppedEngine& e : engines)
        if (e.stop == ks::EngineStop::stopped) ks::restartEngineOf(*e.module);
    return true;
}

Ctl_VST_Plugin::CarriedState Ctl_VST_Plugin::TakeState()
{
    // The plug-in's state goes over to the new library where it still fits: a bank chunk to a
    // plug-in that keeps chunks, else every program's name and values to a plug-in of the same id
    // (the bank's reader refuses another plug-in's and takes only the values it has parameters for).
    CarriedState carried;
    // Nothing to carry over from a library that was refused.
    if (!IsPluginLoaded()) return carried;
    carried.chunks = wrapper_.ProgramsAreChunks();
    carried.program = wrapper_.GetProgram();
    if (carried.chunks)
    {
        const uint8_t* data = nullptr;
        const int32_t size = GetChunk(&data, false);
        if (data && size > 0) carried.state.assign(data, data + size);
    }
    else
    {
        carried.state = ks::saveParameterForm(*this, false);
    }
    return carried;
}

void Ctl_VST_Plugin::NoteFileTime(const FileStamp& now)
{
    const time_t seconds = time_t(now.time / 1000000000);
    struct tm local
    {
    };
    if (localtime_r(&seconds, &local))
    {
        fileMinute_ = local.tm_min;
        fileHour_ = local.tm_hour;
    }
}

void Ctl_VST_Plugin::LoadAfterReload(const CarriedState& carried, const ks::HeldLibraryBuild* held)
{
    CString unsaid;
    LoadPluginByName(fileName_, uniqueId_, &unsaid, held);
    if (!IsPluginLoaded() && !unsaid.IsEmpty())
    {
        // Its library went out of reach after the walk had read it: it is loaded once it can be read.
        const std::string why = held ? std::string() : unreadableLibrary(fullPath_.ToUtf8());
        if (why.empty())
        {
            AfxMessageBox(unsaid, MB_ICONEXCLAMATION);
        }
        else
        {
            fileStamp_ = FileStamp();
            AwaitLibrary(why);
        }
    }
    if (IsPluginLoaded() && !carried.state.empty() && wrapper_.ProgramsAreChunks() == carried.chunks)
    {
        if (carried.chunks)
            SetChunk(carried.state.data(), int32_t(carried.state.size()), false);
        else
            ks::loadParameterForm(*this, false, carried.state.data(), carried.state.size());
    }
    if (IsPluginLoaded() && carried.program >= 0 && carried.program < wrapper_.GetNumPrograms())
        wrapper_.SetProgram(carried.program);
    OnCreate(true);
}

void Ctl_VST_Plugin::UpdateTitle()
{
    if (IsPluginLoaded()) SetTitle(wrapper_.GetEffectName());
}

void Ctl_VST_Plugin::ActivateEditor(bool active)
{
    if (!wrapper_.IsEditorOpen()) return;
    if (active)
        wrapper_.EditTop();
    else
        wrapper_.EditSleep();
}

// ---- Patches ----------------------------------------------------------------------------------------

void Ctl_VST_Plugin::OnPatchesChanged()
{
    NotifyPatchesChanged();
    NotifyHostParameter(kProgramNameId, kFieldValue, 0);
    for (auto it = parameters_.rbegin(); it != parameters_.rend(); ++it)
        if (*it) (*it)->PublishToGui();
    RefreshListedParameters();
}

void Ctl_VST_Plugin::RefreshListedParameters()
{
    for (auto& p : listedParameters_)
        p->Refresh();
}

namespace
{
// The listed parameters of a hosted plug-in in index order.
class VstListedParameterIterator : public GenericIterator<generic_parameter>
{
public:
    explicit VstListedParameterIterator(const std::vector<std::unique_ptr<VstListedParameter>>& list)
        : list_(list)
    {
    }
    void First() override { position_ = 0; }
    void Next() override { ++position_; }
    bool IsDone() override { return position_ >= list_.size(); }
    generic_parameter* CurrentItem() override { return IsDone() ? nullptr : list_[position_].get(); }

private:
    const std::vector<std::unique_ptr<VstListedParameter>>& list_;
    size_t position_ = 0;
};
} // namespace

GenericIterator<generic_parameter>* Ctl_VST_Plugin::CreateParameterIterator()
{
    return new DualIterator<generic_parameter>(new VstListedParameterIterator(listedParameters_),
                                               CUG::CreateParameterIterator());
}

bool Ctl_VST_Plugin::UsesOwnPatchFiles()
{
    return IsPluginLoaded() && wrapper_.ProgramsAreChunks();
}

void Ctl_VST_Plugin::OpenPanelView()
{
    // The panel shows on the container's panel; the run-time opens no windows of its own.
}

void Ctl_VST_Plugin::CopyPatches(int32_t first, int32_t last)
{
    if (!IsPluginLoaded()) return;
    const CString source = GetCurrentProgramName();
    const bool chunks = wrapper_.ProgramsAreChunks();
    int32_t copies = 1;
    for (int32_t target = first; target <= last; ++target)
    {
        const int32_t current = wrapper_.GetProgram();
        const bool copiedByPlugin =
            wrapper_.GetVstVersion() > 1 && wrapper_.Dispatch(effCopyProgram, target, 0, nullptr, 0.0f) != 0;
        // The program is copied through memory, in the form a program file would hold it.
        std::vector<uint8_t> program;
        if (!copiedByPlugin)
        {
            if (chunks)
            {
                const uint8_t* data = nullptr;
                const int32_t size = GetChunk(&data, true);
                if (data && size > 0) program.assign(data, data + size);
            }
            else
            {
                program = ks::saveParameterForm(*this, true);
            }
        }
        wrapper_.SetProgram(target);
        if (wrapper_.GetProgram() == target)
        {
            if (!copiedByPlugin && !program.empty())
            {
                if (chunks)
                    SetChunk(program.data(), int32_t(program.size()), true);
                else
                    ks::loadParameterForm(*this, true, program.data(), program.size());
            }
            wrapper_.SetProgramName(u"(Copy " + CString::FromUtf8(std::to_string(copies)) + u") " + source);
            ++copies;
        }
        SetProgram(current);
    }
}

void Ctl_VST_Plugin::SaveFileNative(bool program, const CString& path)
{
    if (!IsPluginLoaded()) return;
    std::unique_ptr<CFile> file = OpenPatchFile(program ? u"fxp" : u"fxb", false, path);
    if (!file) return;
    const std::vector<uint8_t> bytes = ks::saveParameterForm(*this, program);
    auto& out = static_cast<CReplacingFile&>(*file);
    if (!out.Write(bytes.data(), uint32_t(bytes.size())) || !out.Commit())
    {
        const CFileException error(CFileException::genericException, out.GetLastOsError(), out.GetFilePath());
        AfxMessageBox(CString(u"Couldn't write file: ") + error.Describe(), MB_ICONEXCLAMATION);
    }
}

void Ctl_VST_Plugin::LoadFileNative(bool program, const CString& path)
{
    if (!IsPluginLoaded()) return;
    std::unique_ptr<CFile> file = OpenPatchFile(program ? u"fxp" : u"fxb", true, path);
    if (!file) return;
    std::vector<uint8_t> bytes(size_t(std::min(file->GetLength(), kLargestPatchFile)));
    bytes.resize(file->Read(bytes.data(), uint32_t(bytes.size())));
    file->Close();
    if (ks::loadParameterForm(*this, program, bytes.data(), bytes.size()) ==
        ks::ParameterFormResult::notThisPlugin)
        AfxMessageBox(CString(u"This file not compatible\n"), MB_OK);
}

int32_t Ctl_VST_Plugin::GetUniqueId()
{
    return IsPluginLoaded() ? wrapper_.GetUniqueId() : 0;
}

int32_t Ctl_VST_Plugin::GetVersion()
{
    AEffect* effect = wrapper_.GetEffect();
    return effect ? effect->version : 0;
}

int32_t Ctl_VST_Plugin::GetCurrentProgram()
{
    return IsPluginLoaded() ? wrapper_.GetProgram() : 0;
}

void Ctl_VST_Plugin::SetProgram(int32_t program)
{
    if (!IsPluginLoaded()) return;
    wrapper_.SetProgram(program);
    NotifyPatchesChanged();
    OnPatchesChanged();
}

void Ctl_VST_Plugin::SetCurrentProgramName(const CString& name)
{
    if (!IsPluginLoaded() || name == GetCurrentProgramName()) return;
    wrapper_.SetProgramName(name);
    NotifyPatchesChanged();
    NotifyHostParameter(kProgramNameId, kFieldValue, 0);
    NotifyHostParameter(kNamesListId, kFieldValue, 0);
}

CString Ctl_VST_Plugin::GetCurrentProgramName()
{
    return IsPluginLoaded() ? wrapper_.GetProgramName() : CString();
}

CString Ctl_VST_Plugin::GetProgramName(int32_t n)
{
    return wrapper_.GetCachedProgramName(n);
}

int32_t Ctl_VST_Plugin::GetProgramCount()
{
    return IsPluginLoaded() ? wrapper_.GetNumPrograms() : 0;
}

int32_t Ctl_VST_Plugin::GetChunk(const uint8_t** out, bool oneProgram)
{
    chunk_.clear();
    if (out) *out = nullptr;
    if (!IsPluginLoaded()) return 0;
    void* data = nullptr;
    const intptr_t size = wrapper_.Dispatch(effGetChunk, oneProgram ? 1 : 0, 0, &data, 0.0f);
    if (!data || size <= 0 || size > INT32_MAX) return 0;
    // Kept until the next call: the plug-in's own buffer may change with its next call.
    chunk_.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    if (out) *out = chunk_.data();
    return int32_t(size);
}

int32_t Ctl_VST_Plugin::SetChunk(const uint8_t* data, int32_t size, bool oneProgram)
{
    if (IsPluginLoaded()) wrapper_.SetChunk(const_cast<uint8_t*>(data), size, oneProgram);
    return 0;
}

// ---- ks::ParameterPrograms ---------------------------------------------------------------------------

int32_t Ctl_VST_Plugin::ParameterCount()
{
    return IsPluginLoaded() ? wrapper_.GetNumParams() : 0;
}

void Ctl_VST_Plugin::SelectProgram(int32_t program)
{
    wrapper_.SetProgram(program);
}

std::string Ctl_VST_Plugin::CurrentProgramName()
{
    return wrapper_.GetProgramName().ToUtf8();
}

void Ctl_VST_Plugin::SetCurrentProgramName(const std::string& name)
{
    wrapper_.SetProgramName(CString::FromUtf8OrCp1252(name));
}

float Ctl_VST_Plugin::GetParameter(int32_t index)
{
    return wrapper_.IsLoaded() ? wrapper_.GetParameter(index) : 0.0f;
}

void Ctl_VST_Plugin::SetParameter(int32_t index, float value)
{
    if (wrapper_.IsLoaded()) wrapper_.SetParameter(index, value);
}

// ---- VST_HostApp -------------------------------------------------------------------------------------

void Ctl_VST_Plugin::WantIdle()
{
    idleRequested_ = true;
    CDocOb::WantIdle();
}

void Ctl_VST_Plugin::CancelIdle()
{
    if (!idleRequested_) return;
    idleRequested_ = false;
    CDocOb::CancelIdle();
}

void Ctl_VST_Plugin::ProcessEvents(VstEvents* events)
{
    // Only the processing call has a DSP module that stands still and a time to place MIDI at.
    if (!wrapper_.IsProcessingThread())
    {
        wrapper_.CountDroppedRequest();
        return;
    }
    if (auto* module = static_cast<ug_vst_plugin*>(GetDspObject())) module->SendPluginMidi(events);
}

int32_t Ctl_VST_Plugin::SetTime(VstTimeInfo* time)
{
    if (!wrapper_.IsProcessingThread()) return 0;
    ug_base* module = GetDspObject();
    KsAudioMaster* master = module ? module->GetMaster() : nullptr;
    return master ? int32_t(master->CallHost(audioMasterSetTime, 0, 0, time, 0.0f)) : 0;
}

bool Ctl_VST_Plugin::EngineTime(int32_t filter, VstTimeInfo& out)
{
    ug_base* module = GetDspObject();
    KsAudioMaster* master = module ? module->GetMaster() : nullptr;
    const ks::HostTimeInfo* t = master ? master->GetTimeInfo(filter) : nullptr;
    if (!t) return false;
    out = VstTimeInfo{};
    out.samplePos = t->samplePos;
    out.sampleRate = t->sampleRate;
    out.nanoSeconds = t->nanoSeconds;
    out.ppqPos = t->ppqPos;
    out.tempo = t->tempo;
    out.barStartPos = t->barStartPos;
    out.cycleStartPos = t->cycleStartPos;
    out.cycleEndPos = t->cycleEndPos;
    out.timeSigNumerator = t->timeSigNumerator;
    out.timeSigDenominator = t->timeSigDenominator;
    out.smpteOffset = t->smpteOffset;
    out.smpteFrameRate = t->smpteFrameRate;
    out.samplesToNextClock = t->samplesToNextClock;
    out.flags = t->flags;
    return true;
}

void Ctl_VST_Plugin::OnProcessingCall()
{
    if (!timeAskedElsewhere_.load(std::memory_order_relaxed)) return;
    ks::PublishedVstTime published;
    // Everything the outer host may give: each reader takes what its own filter asks for.
    if (!EngineTime(kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstCyclePosValid |
                        kVstTimeSigValid | kVstSmpteValid | kVstClockValid,
                    published.info))
        return;
    published.resume = wrapper_.ResumeCount();
    publishedTime_.write(published);
}

VstTimeInfo* Ctl_VST_Plugin::GetTime(int32_t filter)
{
    if (wrapper_.IsProcessingThread()) return EngineTime(filter, dspTimeInfo_) ? &dspTimeInfo_ : nullptr;
    // Any other thread: a record of its own, from what the audio thread published for this run of the
    // engine.
    timeAskedElsewhere_.store(true, std::memory_order_relaxed);
    thread_local VstTimeInfo answer;
    const ks::PublishedVstTime published = publishedTime_.read();
    if (wrapper_.IsResumed() && published.resume != 0 && published.resume == wrapper_.ResumeCount())
    {
        answer = published.info;
    }
    else
    {
        answer = VstTimeInfo{};
        answer.sampleRate = 44100.0;
        answer.tempo = 120.0;
    }
    return &answer;
}

int32_t Ctl_VST_Plugin::GetSampleRate()
{
    const float rate = wrapper_.ToldSampleRate();
    return rate >= 1.0f ? int32_t(rate) : 44100;
}

int32_t Ctl_VST_Plugin::GetBlockSize()
{
    const int32_t block = wrapper_.ToldBlockSize();
    return block > 0 ? block : kDefaultBlockSize;
}

int32_t Ctl_VST_Plugin::OpenFileSelector(int32_t mode, const CString& initial, CString& chosen)
{
    CString path = initial;
    const int32_t answer = ks::showOpenSaveFileDialog(mode == 1, CString(), path);
    if (answer == 1) chosen = ks::ResolveDocumentFilePath(path, CString(), ks::documentReadFolder());
    return answer;
}

void Ctl_VST_Plugin::Automate(int32_t index, float value)
{
    if (index < 0 || index >= GetParameterCount()) return;
    NotifyParameterListeners(index, kFieldNormalized, &value, 4);
    if (parameter_vst* p = parameters_[size_t(index)].get())
    {
        const std::vector<uint8_t> text = ks::fieldText(p->GetDisplayText());
        NotifyParameterListeners(index, kFieldValue, text.data(), int32_t(text.size()));
    }
    for (auto& listed : listedParameters_)
        if (listed->Index() == index) listed->Refresh();
}

void Ctl_VST_Plugin::UpdateDisplay()
{
    OnPatchesChanged();
    if (!IsPluginLoaded()) return;
    wrapper_.ReadProgramNames();
    NotifyHostParameter(kNamesListId, kFieldValue, 0);
}

// ---- IGuiHost -----------------------------------------------------------------------------------------

int32_t Ctl_VST_Plugin::RegisterClient(IPluginGui* client)
{
    clients_.push_back(client);
    return 0;
}

int32_t Ctl_VST_Plugin::UnregisterClient(IPluginGui* client)
{
    auto it = std::find(clients_.begin(), clients_.end(), client);
    if (it != clients_.end()) clients_.erase(it);
    return 0;
}

int32_t Ctl_VST_Plugin::GetParameter(int32_t handle, IGuiHostParameter*& parameter)
{
    parameter = nullptr;
    if (handle >= 0 && handle < GetParameterCount())
        parameter = parameters_[size_t(handle)].get();
    else if (handle >= VstHostParameter::kFirstId &&
             handle < VstHostParameter::kFirstId + VstHostParameter::kCount)
        parameter = &hostParameters_[size_t(handle - VstHostParameter::kFirstId)];
    return 0;
}

int32_t Ctl_VST_Plugin::CreateParameterIterator(int32_t /*moduleHandle*/,
                                                IGuiHostParameterIterator*& iterator)
{
    iterator = new VstParameterIterator(this);
    return 0;
}

void Ctl_VST_Plugin::NotifyHostParameter(int32_t id, int32_t field, int32_t voice)
{
    IGuiHostParameter* parameter = nullptr;
    GetParameter(id, parameter);
    if (!parameter || clients_.empty()) return;
    int32_t size = 0;
    std::vector<uint8_t> data;
    parameter->QueryFieldSize(field, voice, size);
    parameter->QueryFieldData(field, voice, data);
    // A client may leave the list while it is told.
    const std::vector<IPluginGui*> clients = clients_;
    for (IPluginGui* client : clients)
        client->OnParameterUpdate(id, field, voice, data.empty() ? nullptr : data.data(), std::max(size, 0));
}

void Ctl_VST_Plugin::NotifyParameterListeners(int32_t index, int32_t field, const void* data, int32_t size)
{
    const std::vector<IPluginGui*> clients = clients_;
    for (IPluginGui* client : clients)
        client->OnParameterUpdate(index, field, -1, data, size);
}

void Ctl_VST_Plugin::NotifyGuiOfParameterChange()
{
    ForEachDspClone(ug_vst_plugin::kNotifyControllerMap, 0);
}

parameter_vst* Ctl_VST_Plugin::GetParameterAt(int32_t position)
{
    return position >= 0 && position < GetParameterCount() ? parameters_[size_t(position)].get() : nullptr;
}

// ---- The host parameters ------------------------------------------------------------------------------

int32_t VstHostParameter::IdOfName(const CString& name)
{
    for (int32_t i = 0; i < kCount; ++i)
        if (name == CString(kHostParameterNames[i])) return kFirstId + i;
    return -1;
}

int32_t VstHostParameter::QueryAutomatable(bool& result)
{
    result = false;
    return 0;
}

int32_t VstHostParameter::QueryPolyphonic(bool& result)
{
    result = false;
    return 0;
}

int32_t VstHostParameter::QueryReportsHostEchoes(bool& result)
{
    result = false;
    return 0;
}

int32_t VstHostParameter::QueryPrivate(bool& result)
{
    result = true;
    return 0;
}

int32_t VstHostParameter::QueryHandle(int32_t& handle)
{
    handle = id_;
    return 0;
}

int32_t VstHostParameter::QueryFieldDatatype(int32_t field, int32_t& datatype)
{
    if (field == kFieldValue)
        datatype = id_ == kProgramNameId || id_ == kNamesListId ? 1 : 8;
    else
        datatype = FieldTypeToDatatype(field);
    return 0;
}

int32_t VstHostParameter::SetField(int32_t /*field*/, int32_t /*voice*/, const void* data, int32_t size)
{
    if (!owner_ || !data) return 0;
    switch (id_)
    {
    case kProgramId:
    case kPatchCommandsId:
    {
        if (size < 4) return 0;
        int32_t value = 0;
        std::memcpy(&value, data, 4);
        if (id_ == kProgramId)
            owner_->SetProgram(value);
        else
            owner_->RunPatchCommand(value);
        break;
    }
    case kProgramNameId:
        owner_->SetCurrentProgramName(
            CString(std::u16string(static_cast<const char16_t*>(data), size_t(std::max(size, 0)) / 2)));
        break;
    default:
        break;
    }
    return 0;
}

int32_t VstHostParameter::QueryFieldSize(int32_t field, int32_t voice, int32_t& size)
{
    std::vector<uint8_t> data;
    switch (field)
    {
    case kFieldValue:
    case kFieldShortName:
    case kFieldLongName:
    case 7:
    case kFieldNormalized:
        QueryFieldData(field, voice, data);
        size = int32_t(data.size());
        break;
    case 8:
        size = 0;
        break;
    case kFieldIsHostControl:
        size = 1;
        break;
    default:
        size = FieldTypeToValueSize(field);
        break;
    }
    return 0;
}

int32_t VstHostParameter::QueryFieldData(int32_t field, int32_t /*voice*/, std::vector<uint8_t>& data)
{
    data.clear();
    if (!owner_) return 0;
    switch (field)
    {
    case kFieldValue:
        switch (id_)
        {
        case kProgramId:
            data = rawInt(owner_->GetCurrentProgram());
            break;
        case kProgramNameId:
            data = ks::fieldText(owner_->GetCurrentProgramName());
            break;
        case kNamesListId:
            data = ks::fieldText(owner_->GetPatchNamesList());
            break;
        default:
            data = rawInt(0);
            break;
        }
        break;
    case kFieldShortName:
    case kFieldLongName:
        data = ks::fieldText(kHostParameterNames[id_ - kFirstId]);
        break;
    case 7:
        data = ks::fieldText(kCommandList);
        break;
    case 8:
        data.assign(2, 0);
        break;
    case kFieldNormalized:
        data.assign(4, 0); // 0.0f
        break;
    case kFieldIsHostControl:
        data.assign(1, 1);
        break;
    default:
        break;
    }
    return 0;
}
