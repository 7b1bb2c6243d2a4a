#pragma once
// Ctl_VST_Plugin: the document module of "VST Plugin", which hosts another VST 2 plug-in in a
// design. It owns the plug-in (its VST_Wrapper) and answers the plug-in's requests; reads its
// settings from the design, finds and loads the library, shapes its audio plugs after the plug-in's
// channels, offers the plug-in's programs as the module's patches (chunk files through the base,
// the parameter form of bank and program files here), publishes the plug-in's parameters and five
// host parameters (program, name, names list, MIDI channel, patch commands) to panels as an
// IGuiHost, and reloads the plug-in when its library file changes on disk.
//
// Its panel (Ctl_VST_PluginPanel.cpp) stacks the program selector bound to the host parameters over
// the plug-in's area: its editor in a child window (CControlClient_vst2) or, for a plug-in without
// one, the table of its parameters (CControlClient_vst1), in a scrolling window. On the container's
// panel it shows only when "Controls On Panel" is "1". On other views, and on the panel without a
// plug-in, the module's face shows the patch selector, or "LOAD ERROR" without a plug-in, and
// "CREATED h:mm" once the library changed.
// Editor calls reach the plug-in only while its editor is open in a real window.
//
// Libraries: the design stores a file name. The library is the registry's listed file of that name
// (any letter case; the copy the design carried, where the loader wrote it); when there is none, or
// it does not load, the first library of the same file stem (any letter case) in the folders of
// VST_PATH, then ~/.vst, ~/.lxvst, /usr/lib/vst, /usr/lib/lxvst, /usr/local/lib/vst,
// /usr/local/lib/lxvst. A path the design or a plug-in gives is never opened as it stands.
//
// GUI side, except the VST_HostApp answers the plug-in calls from its audio thread or threads of its
// own (ProcessEvents, GetTime, SetTime, GetBlockSize, GetSampleRate; Automate when a plug-in calls it
// on the GUI side). Those answer from what the calling thread may read: only inside the plug-in's
// processing call (the audio thread, VST_Wrapper::IsProcessingThread) from the engine that runs it;
// on any other thread from values published for it (the rate and block size the plug-in was last
// told, the time info the audio thread last published, in a record of the calling thread's own),
// never from an engine another thread may be building or tearing down.

#include "document/CUG_with_patches.h"
#include "patch/GuiHost.h"
#include "platform/sys/SeqLock.h"
#include "platform/vst2/Vst2Interface.h"
#include "vsthost/VST_Wrapper.h"
#include "vsthost/VstListedParameter.h"
#include "vsthost/VstPatchFiles.h"
#include "vsthost/parameter_vst.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Ctl_VST_Plugin;
class hasOwnerDrawn;

namespace ks
{
class HeldLibraryBuild;

/// The folders searched for a hosted plug-in library by stem, in order: VST_PATH's folders, then
/// the user's and the system's VST folders.
std::vector<std::string> hostedPluginFolders();
/// The first library ("so", any letter case) in `folders` whose file stem equals the stem of
/// `fileName` (which may be a Windows path) ignoring case; empty when none.
std::string findHostedPluginByStem(const CString& fileName, const std::vector<std::string>& folders);

/// The engine's time info as the audio thread last published it for a hosted plug-in's other
/// threads, with the resume it belongs to (VST_Wrapper::ResumeCount; 0: none yet).
struct PublishedVstTime
{
    VstTimeInfo info;
    uint32_t resume = 0;
};
} // namespace ks

/// One of the five fixed parameters (ids 10000-10004) through which the module's program selector
/// reads and sets the program, its name, the list of names, a MIDI channel and patch commands.
class VstHostParameter : public IGuiHostParameter
{
public:
    static constexpr int32_t kFirstId = 10000;
    static constexpr int32_t kCount = 5;
    /// The field 7 text: the patch commands.
    static constexpr char16_t kCommandList[] = u"Load Bank=1,Save Bank,Load Inst,Save Inst";

    VstHostParameter() = default;
    void Init(Ctl_VST_Plugin* owner, int32_t id)
    {
        owner_ = owner;
        id_ = id;
    }
    int32_t Id() const { return id_; }
    /// The id of the parameter named `name` ("Program", "ProgramName", "ProgramNamesList",
    /// "MidiChannelIn", "PatchCommands"); -1 for other names.
    static int32_t IdOfName(const CString& name);

    int32_t Reserved() override { return 0; }
    int32_t QueryAutomatable(bool& result) override;
    int32_t QueryPolyphonic(bool& result) override;
    int32_t QueryReportsHostEchoes(bool& result) override;
    int32_t QueryPrivate(bool& result) override;
    int32_t QueryHandle(int32_t& handle) override;
    int32_t QueryFieldDatatype(int32_t field, int32_t& datatype) override;
    /// 10000 the program, 10001 the current program's name (UTF-16), 10004 a patch command; the
    /// field is not looked at.
    int32_t SetField(int32_t field, int32_t voice, const void* data, int32_t size) override;
    int32_t QueryFieldSize(int32_t field, int32_t voice, int32_t& size) override;
    int32_t QueryFieldData(int32_t field, int32_t voice, std::vector<uint8_t>& data) override;

private:
    Ctl_VST_Plugin* owner_ = nullptr;
    int32_t id_ = kFirstId;
};

class Ctl_VST_Plugin : public CUG_with_patches,
                       public VST_HostApp,
                       public IGuiHost,
                       public HostedPluginPanel,
                       private ks::ParameterPrograms
{
    DECLARE_SERIAL(Ctl_VST_Plugin)

public:
    /// Menu command: the module's panel view.
    static constexpr int32_t kMenuPanelEdit = 34922;
    /// Menu command without an action.
    static constexpr int32_t kMenuAutomation = 34926;
    /// The message when a panel asks for an editor that is open already.
    static constexpr char16_t kPanelTwiceMessage[] = u"Can't open VST Panel twice";
    /// The block size answered when no engine runs the plug-in.
    static constexpr int32_t kDefaultBlockSize = 96;
    /// Parameters of the plug-in that get a parameter object (panel, table, MIDI controllers): those
    /// below the host parameters' first id, so the two id ranges never meet. More are said once.
    static constexpr int32_t kPanelParameters = VstHostParameter::kFirstId;

    Ctl_VST_Plugin();
    explicit Ctl_VST_Plugin(Module_Info* info);
    /// Unloads the plug-in (its idle registration dropped), then the parameters.
    ~Ctl_VST_Plugin() override;

    // ---- Document ------------------------------------------------------------------------------
    /// Reads the record (see the .cpp for its fields by version), finding and loading the plug-in
    /// on the way and giving it the stored state when the state fits it. Counts that claim more
    /// than the archive holds raise "end of file".
    void Serialize(CArchive& ar) override;
    /// The CUG part; with a plug-in, its audio plugs made to number its channels and "MIDI Out"
    /// hidden unless it sends MIDI.
    void OnCreate(bool loaded) override;
    /// 34922 the panel view; others as the base (banks, programs, program selection).
    void OnMenuCommand(int32_t n, int32_t command) override;
    CRect GetRect(int32_t kind) override;
    void SetRect(int32_t kind, const RECT& rect) override;
    /// The plug-in's idle calls; always true.
    bool OnIdle() override;
    /// Out of the DSP build without a plug-in; else as every module.
    bool IsExcludedFromDsp() override;
    /// The base's DSP module, handed the wrapper and this module.
    ug_base* CreateDspObject() override;
    /// Parameters whose controllers moved since publish their value and text.
    void Refresh() override;

    // ---- Panels (Ctl_VST_PluginPanel.cpp) ---------------------------------------------------------
    /// Into `window` (a visual object), unless its view mode is 512, 2048 or 0x8000: the patch
    /// automation decorator on this module's host parameters, holding a stack of the program selector
    /// (bound to 10000-10004) over the plug-in's area in a scrolling window. While the plug-in's editor
    /// is open: "Can't open VST Panel twice", nothing built.
    void PopulateView(void* window) override;
    /// On a panel view only when "Controls On Panel" holds "1"; on other views always.
    void CreateVisual(void* parent, void* pinMap) override;
    /// The panel on a panel view while a plug-in is loaded; the module's face elsewhere.
    void CreatePanelControls(void* parent, void* pinMap) override;
    /// `builder` is an IContextMenuBuilder; with a plug-in, the entries 34922 "Panel Edit...", 34909
    /// "Load Bank", 34910 "Save Bank", 34911 "Load Inst", 34912 "Save Inst", 34926 "Automation...",
    /// their commands going to `target` (a visual object; 0: the menu target).
    void BuildContextMenu(void* builder, int32_t x, int32_t y, intptr_t target) override;
    /// The plug-in's parameters as listed parameters, then the module's plugs and own parameters.
    GenericIterator<generic_parameter>* CreateParameterIterator() override;
    /// The listed parameters' texts read again.
    void RefreshListedParameters();

    // ---- Library ---------------------------------------------------------------------------------
    /// Finds the library for `fileName` (the listed file, then by stem in the plug-in folders) and
    /// loads it; false when none loads (the module then has no plug-in), after one message naming the
    /// library, why (not found, or each refusal) and the folders looked in (with `unsaid`, the
    /// message is left there instead). With `held`, the library is the module's own, the build held
    /// in memory (a reload's new build, read before the old one was let go).
    bool LoadPluginByName(const CString& fileName, int32_t uniqueId, CString* unsaid = nullptr,
                          const ks::HeldLibraryBuild* held = nullptr);
    /// When the library's last-write time changed since it was loaded, or another file was put in
    /// its place (or refused: a good build after a damaged one loads): stops a running engine,
    /// reloads the plug-in with its programs and values (or bank chunk) where they still fit,
    /// reshapes the plugs and restarts the engine. The new build is read and held in memory first,
    /// beside the build that plays (ks::holdLibraryBuild), before anything is stopped or let go:
    /// whatever becomes of the file or its folder meanwhile, it is what the modules load. Every
    /// module of the process that holds the same library image is reloaded with it; a module
    /// reloaded so answers true at its own next call. A module whose engine is in a block that
    /// outlasts the stop keeps its plug-in (the block may be in its code) until the block has ended;
    /// the stopped engines wait for it, silent, at most 10 s. A build that cannot be held beside the
    /// old one is loaded once every holder of the old image let it go (the engines also wait, so,
    /// for another plug-in of this system holding the replaced build); an old image that something
    /// outside this system still holds is what loading the path gives: it plays on, and the user is
    /// told. True when it reloaded (or tried to: a refused file leaves the module without a plug-in).
    /// A library that cannot be found or read at its path is not reloaded: the plug-in plays on, the
    /// user is told once, and the module awaits the library (AwaitsLibrary) until it can be read; so
    /// does a module whose library went out of reach between the look and its load.
    bool ReloadIfPluginFileChanged();
    /// True while its library could not be read at the last reload's look: the walks look again.
    bool AwaitsLibrary() const { return awaitsLibrary_; }
    /// Any thread: the hosted plug-ins of this library that hold the build of `path` (any link to the
    /// same file) that they loaded, replaced since (another file is at the path now): each lets it
    /// go at its next reload. Other plug-ins of this system in the process ask through the exported
    /// kReplacedHoldersEntry, which adds the images this library holds for a moment to look at them
    /// (ks::briefImageHolds: the replaced build may be one), so that a reload there waits for these
    /// before it loads.
    static int32_t HoldersOfReplacedLibrary(const std::string& path);
    /// The name each plug-in library of this system exports HoldersOfReplacedLibrary under.
    static constexpr char kReplacedHoldersEntry[] = "KestruneHoldersOfReplacedLibrary";
    using ReplacedHoldersEntry = int32_t (*)(const char* path);
    /// The name each plug-in library of this system exports ks::briefImageLooksBegun under: read
    /// before and after a moment, it tells whether that library may have held an image meanwhile.
    static constexpr char kLooksBegunEntry[] = "KestruneImageLooksBegun";
    using LooksBegunEntry = uint64_t (*)();
    bool IsPluginLoaded() const { return wrapper_.IsLoaded(); }
    VST_Wrapper& Wrapper() { return wrapper_; }
    const CString& GetFileName() const { return fileName_; }
    const CString& GetFullPath() const { return fullPath_; }
    int32_t GetStoredUniqueId() const { return uniqueId_; }
    /// Minute and hour of the library's last change at the last reload; -1 before.
    int32_t GetFileMinute() const { return fileMinute_; }
    int32_t GetFileHour() const { return fileHour_; }
    /// The title the module takes from the plug-in.
    void UpdateTitle();
    /// The editor to the front (EditTop) or asleep (EditSleep); nothing while it is not open.
    void ActivateEditor(bool active);

    // ---- Patches -----------------------------------------------------------------------------------
    void OnPatchesChanged() override;
    /// True when the plug-in keeps its programs as chunks: then the base's chunk files serve.
    bool UsesOwnPatchFiles() override;
    void OpenPanelView() override;
    /// Copies the current program onto programs first .. last, through memory, naming each copy
    /// "(Copy n) " and the source's name.
    void CopyPatches(int32_t first, int32_t last) override;
    void SaveFileNative(bool program, const CString& path) override;
    void LoadFileNative(bool program, const CString& path) override;
    int32_t GetUniqueId() override;
    int32_t GetVersion() override;
    int32_t GetCurrentProgram() override;
    void SetProgram(int32_t program) override;
    void SetCurrentProgramName(const CString& name) override;
    CString GetCurrentProgramName() override;
    CString GetProgramName(int32_t n) override;
    int32_t GetProgramCount() override;
    int32_t GetChunk(const uint8_t** out, bool oneProgram) override;
    int32_t SetChunk(const uint8_t* data, int32_t size, bool oneProgram) override;
    int32_t PanelViewArgument() override { return 140; }

    // ---- VST_HostApp -------------------------------------------------------------------------------
    void WantIdle() override;
    void CancelIdle() override;
    /// Inside the processing call: MIDI out of the DSP module; elsewhere dropped (and counted).
    void ProcessEvents(VstEvents* events) override;
    /// Inside the processing call: the record to the outer host; elsewhere 0.
    int32_t SetTime(VstTimeInfo* time) override;
    /// While the engine runs the plug-in, the outer host's time info: inside the processing call as
    /// the engine gives it for the sub-block, elsewhere the one the audio thread last published (from
    /// the plug-in's processing calls once another thread asked); else, and until one is published,
    /// the cleared record with a rate of 44100 and a tempo of 120. The record is the calling
    /// thread's own (the audio thread's for the processing call).
    VstTimeInfo* GetTime(int32_t filter) override;
    /// The sample rate the plug-in was last told (the engine's); 44100 before it was told one.
    int32_t GetSampleRate() override;
    /// The block size the plug-in was last told (the engine's sub-block size: its calls are at most
    /// that long); kDefaultBlockSize before it was told one.
    int32_t GetBlockSize() override;
    int32_t OpenFileSelector(int32_t mode, const CString& initial, CString& chosen) override;
    /// Field 15 (the value) and field 0 (its text) of parameter `index` to the clients; other
    /// indexes are ignored.
    void Automate(int32_t index, float value) override;
    void UpdateDisplay() override;

    // ---- IGuiHost ------------------------------------------------------------------------------------
    int32_t RegisterClient(IPluginGui* client) override;
    int32_t UnregisterClient(IPluginGui* client) override;
    /// 0 .. count - 1 the plug-in's parameters (null where none was made; count at most
    /// kPanelParameters), 10000-10004 the host parameters, null otherwise.
    int32_t GetParameter(int32_t handle, IGuiHostParameter*& parameter) override;
    /// The plug-in's parameters in index order, then 10000 .. 10004, ended by count; the handle is
    /// not used.
    int32_t CreateParameterIterator(int32_t moduleHandle, IGuiHostParameterIterator*& iterator) override;
    /// A host parameter's field to every client (voice given).
    void NotifyHostParameter(int32_t id, int32_t field, int32_t voice);
    const std::vector<IPluginGui*>& Clients() const { return clients_; }

    // ---- HostedPluginPanel ---------------------------------------------------------------------------
    VST_Wrapper* GetWrapper() override { return &wrapper_; }
    void NotifyParameterListeners(int32_t index, int32_t field, const void* data, int32_t size) override;
    void NotifyGuiOfParameterChange() override;
    int32_t GetParameterCount() override { return int32_t(parameters_.size()); }
    parameter_vst* GetParameterAt(int32_t position) override;
    IGuiHost* GetGuiHost() override { return this; }
    /// Publishes the engine's time info for other threads once one of them asked for it.
    void OnProcessingCall() override;

private:
    /// `failure`, when given, collects the wrapper's refusal instead of its message box; `held`, when
    /// given, is the build of `path` to load (held in memory, not read again).
    void SetPluginFile(const CString& path, CString* failure = nullptr,
                       const ks::HeldLibraryBuild* held = nullptr);
    bool LoadPlugin(const CString& fullPath, CString* failure = nullptr,
                    const ks::HeldLibraryBuild* held = nullptr);
    /// Its library cannot be read now (`why`): the walks look again until it can; said once.
    void AwaitLibrary(const std::string& why);
    void SetAudioPlugCount(int32_t direction, int32_t count);
    void ReadRecord(CArchive& ar, int32_t version);
    void ForgetPlugin();

    /// The library file as a reload compares it: its last-write time and which file it is.
    struct FileStamp
    {
        int64_t time = 0;
        uint64_t device = 0;
        uint64_t inode = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp StampOf(const CString& path);
    /// The programs, values or bank chunk a reload carries over to the new library.
    struct CarriedState
    {
        bool chunks = false;
        int32_t program = -1;
        std::vector<uint8_t> state;
    };
    CarriedState TakeState();
    /// The face's "CREATED" time: the library's time `now`.
    void NoteFileTime(const FileStamp& now);
    /// Loads the plug-in again after a reload let it go: `held`, when given, else as the design names
    /// it; a library that went out of reach meanwhile is awaited.
    void LoadAfterReload(const CarriedState& carried, const ks::HeldLibraryBuild* held);
    /// What the other plug-ins of this system in the process read of this module
    /// (HoldersOfReplacedLibrary): the file it holds and the file's stamp when it was loaded.
    void PublishHeldBuild();

    // ks::ParameterPrograms: the parameter form's view of the plug-in.
    int32_t UniqueId() override { return GetUniqueId(); }
    int32_t PluginVersion() override { return GetVersion(); }
    int32_t ProgramCount() override { return GetProgramCount(); }
    int32_t ParameterCount() override;
    int32_t CurrentProgram() override { return GetCurrentProgram(); }
    void SelectProgram(int32_t program) override;
    std::string CurrentProgramName() override;
    void SetCurrentProgramName(const std::string& name) override;
    float GetParameter(int32_t index) override;
    void SetParameter(int32_t index, float value) override;

    int32_t fileMinute_ = -1;
    int32_t fileHour_ = -1;
    FileStamp fileStamp_;
    // Published for other threads (under the registry's lock): the real path of the library held
    // (empty when none) and its stamp when it was loaded.
    std::string heldFile_;
    FileStamp heldStamp_;
    bool reloadedWithOthers_ = false;
    bool awaitsLibrary_ = false; // its library could not be read when last looked at
    VST_Wrapper wrapper_{this};
    CString fileName_;
    int32_t uniqueId_ = 0;
    CString fullPath_;
    std::vector<std::unique_ptr<parameter_vst>> parameters_;
    std::vector<std::unique_ptr<VstListedParameter>> listedParameters_; // one per parameter object
    std::unique_ptr<hasOwnerDrawn> face_;                               // made at its first view
    /// The time info answered inside the processing call (written by the audio thread only).
    bool EngineTime(int32_t filter, VstTimeInfo& out);
    VstTimeInfo dspTimeInfo_; // answered inside the processing call (audio thread)
    ks::SeqLocked<ks::PublishedVstTime> publishedTime_;
    std::atomic<bool> timeAskedElsewhere_{false};
    std::vector<IPluginGui*> clients_;
    std::array<VstHostParameter, VstHostParameter::kCount> hostParameters_;
    CRect panelRect_;
    bool idleRequested_ = false;
};
