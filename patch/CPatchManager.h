#pragma once
// CPatchManager: the program (patch) memory of a container that keeps patches. It owns the patch
// parameters of every module inside the container, knows the current program (0..127), the
// program names, the MIDI input channel and the voice-allocation mode, and fans every parameter
// change out to the registered listeners and the host. It reads its record from the design and
// writes and reads the host's chunk. GUI thread only; the DSP side learns of changes only through
// the GUI-to-DSP queue.
//
// Programs, values and controllers are changed from both sides; every change takes a stamp of the
// manager's order (patch/ChangeOrder.h) shared with its DSP twin, and each side takes only what is
// newer than what it holds, so both end with the last change. A change goes into the program current
// in that order when it is made, which this side plays once it has heard of the change that made it
// current (ProgramInOrder, GetProgram).
//
// Order: the manager's order of parameters (program-change notification, the chunk, the host's
// parameter list) is the document order of their owner modules, then the order in which each
// module's parameters were added; parameters whose module is not in the container come last, in
// the order they were added. It never depends on pointer values, so host indices are stable.

#include "engine/MessageBatch.h"
#include "patch/ChangeOrder.h"
#include "patch/DspPatchManager.h"
#include "patch/GuiHost.h"
#include "platform/afx/CObject.h"
#include "platform/afx/CString.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class CArchive;
class CContainer;
class CUG;
class HandleRegistry;
class InterThreadQueBase;
class PatchParameter_base;
class dsp_patch_manager;
class generic_feature;
class IPlug;
class ug_container;
struct ParameterRecord;

/// What binds a patch-memory plug's value to a field of a parameter (the panel's control mappers and
/// its patch automator on the manager's `IGuiHost`). One per manager, made on the first binding.
class IPatchMemoryBinder
{
public:
    virtual ~IPatchMemoryBinder() = default;
    /// False, and nothing bound, for a datatype or value the binder cannot take.
    virtual bool Bind(generic_feature* value, int32_t datatype, int32_t handle, int32_t field) = 0;
};
/// Makes a manager's binder on its `IGuiHost`; installed by the panel when the application starts.
using PatchMemoryBinderMaker = std::unique_ptr<IPatchMemoryBinder> (*)(IGuiHost* host);
void installPatchMemoryBinderMaker(PatchMemoryBinderMaker maker);

/// What became of a chunk given to a patch manager.
enum class ChunkLoad
{
    Ignored,       // a version of no known layout: nothing read, nothing said
    Refused,       // cut short or damaged: nothing changed, said once
    Applied,       // read to its end, every entry matched
    AppliedInPart, // names and the entries read applied; what was not is said
};

class CPatchManager : public CObject, public IGuiHost
{
    DECLARE_SERIAL(CPatchManager)

public:
    static constexpr int32_t kPatchCount = 128;
    static constexpr int32_t kDefaultVoiceAllocationMode = 768;
    /// The chunk version the writer produces.
    static constexpr int32_t kChunkVersion = 852174;

    /// The archive's form: no owner container until `SetOwnerContainer`.
    CPatchManager();
    explicit CPatchManager(CContainer* owner);
    /// Unregisters and deletes every parameter; listeners are not told.
    ~CPatchManager() override;

    /// Reads the design's record; a storing archive raises the archive exception (write-only).
    void Serialize(CArchive& ar) override;

    CContainer* GetOwnerContainer() const { return owner_; }
    void SetOwnerContainer(CContainer* owner) { owner_ = owner; }

    // ---- Where changes go --------------------------------------------------------------------------
    /// The GUI-to-DSP queue of the engine running the container, and the container's handle by which
    /// "setp", "setc" and "mono" are addressed. Null while there is no DSP graph: nothing is sent.
    void SetDspQueue(InterThreadQueBase* queue, int32_t containerHandle);
    /// Where this side's messages to the engine go now: the open batch, else the queue.
    InterThreadQueBase* GetDspQueue() const { return batch_ ? batch_.get() : dspQueue_; }
    /// A batch is open: what is sent now reaches the engine with the batch, and a message may hold a
    /// block that goes back with it (ks::registerBatchHeld).
    bool IsBatchOpen() const { return batch_ != nullptr; }
    /// While one lives, what this side sends the engine is collected and handed over as one message
    /// when the outermost ends (engine/MessageBatch.h): a burst (a chunk, a copy) reaches the engine
    /// whole at its next block, whatever room the queue has. GUI side.
    class Batch
    {
    public:
        explicit Batch(CPatchManager& manager);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        CPatchManager& manager_;
    };
    /// The plug-in shell's side of the host (not owned; null = no host).
    void SetHost(IPatchHost* host) { host_ = host; }
    IPatchHost* GetHost() const { return host_; }
    /// The document's handle registry (not owned).
    void SetHandleRegistry(HandleRegistry* registry) { registry_ = registry; }
    HandleRegistry* GetHandleRegistry() const { return registry_; }
    /// The container's patch commands (1 copy patches, 2 load program, 3 save program, 4 load bank,
    /// 5 save bank), run by the "PatchCommands" parameter; none by default.
    void SetPatchCommandHandler(std::function<void(int32_t command)> handler)
    {
        commandHandler_ = std::move(handler);
    }
    void RunPatchCommand(int32_t command)
    {
        if (commandHandler_) commandHandler_(command);
    }

    // ---- Programs ------------------------------------------------------------------------------------
    /// The program this side plays: the one its values are shown and told from.
    int32_t GetProgram() const { return program_; }
    /// The program current in the order of changes: the one a change made now goes into. This side
    /// follows it once it has heard of the change that made it current (on its way from the engine:
    /// a MIDI program change, the host's off this side).
    int32_t ProgramInOrder() const;
    /// The stamp of the change that chose the current program.
    ks::ChangeStamp GetProgramStamp() const { return programStamp_; }
    /// Switches program (clamped to 0..127) as a change made now: "setp" to the DSP side, every
    /// parameter told, the host asked to refresh its display. The current program is switched again
    /// when asked.
    void SetProgram(int32_t program);
    /// "pat2": the DSP side plays `program`, chosen by the change `stamp` (MIDI program change, host),
    /// and has taken the host's program changes up to `hostHandled`. Followed as SetProgram without
    /// "setp" (which would switch the DSP side a second time and send its program change out again)
    /// unless a later change was made here.
    void OnProgramChangedInDsp(int32_t program, ks::ChangeStamp stamp, ks::ChangeStamp hostHandled);
    /// The order every change of this patch memory takes its stamp from, on either side.
    ks::ChangeOrder& Order() { return order_; }
    /// The twin of `parameter` reported (a value, or that it took a change of the host's): the
    /// host's view follows.
    void OnTwinReported(PatchParameter_base* parameter);
    /// This side is about to change the current value of `parameter`, before the change takes its
    /// stamp: the host learns it first (IPatchHost::BeforeChange).
    void BeforeChange(PatchParameter_base* parameter);
    /// The user pressed a control of `parameter` (its grab field set): the host learns it
    /// (IPatchHost::Pressed).
    void Pressed(PatchParameter_base* parameter);
    int32_t GetMidiChannel() const { return midiChannel_; }
    void SetMidiChannel(int32_t channel);
    int32_t GetVoiceAllocationMode() const { return voiceAllocationMode_; }
    void SetVoiceAllocationMode(int32_t mode);
    /// The stored name, or "Patch %3d" of program + 1. -1 = the program this side plays.
    CString GetProgramName(int32_t program = -1) const;
    /// Inserts or replaces the name (-1 = the program current in the order) and refreshes
    /// "ProgramNamesList" and, for the program this side plays, "ProgramName", when they exist.
    void SetProgramName(int32_t program, const CString& name);
    /// A copy made now of the program current in the order into patches first..last: every parameter
    /// copies its value there as it is, whichever side made it last (CopyCurrentValueToPatches).
    /// Returns the program copied.
    int32_t CopyCurrentPatch(int32_t first, int32_t last);

    // ---- Parameters ----------------------------------------------------------------------------------
    /// Takes ownership; gives the parameter a new handle when another object holds its handle.
    void AddParameter(PatchParameter_base* parameter);
    /// Unregisters and deletes the module's parameters with that id (-1 = all).
    void RemoveParameters(CUG* module, int32_t parameterId);
    PatchParameter_base* FindParameter(CUG* module, int32_t parameterId) const;
    PatchParameter_base* FindParameterByStoredId(int32_t storedId, bool legacyText) const;
    /// The module's parameter with the record's id, made when it does not exist yet.
    PatchParameter_base* GetOrCreateParameter(CUG* module, const ParameterRecord& record,
                                              bool olderInterface = false);
    /// The first parameter with that host-control name; made from the host-control table when
    /// there is none and `create` is set. Null for an unknown name.
    PatchParameter_base* GetHostControlParameter(const CString& name, bool create);
    /// Binds an older-interface module's patch-memory plug (its value holder) to the field of its
    /// owner's parameter with the plug's parameter id. False without a value, a parameter or an
    /// installed binder.
    bool BindSdk2PatchMemoryPin(IPlug* plug);
    /// The same for a value, datatype, module, parameter id and field given directly.
    bool BindSdk2PatchMemoryPin(generic_feature* value, int32_t datatype, CUG* module, int32_t parameterId,
                                int32_t field);
    /// Listeners in registration order, then the host.
    void OnParameterChanged(PatchParameter_base* parameter, int32_t field, int32_t voice, const void* data,
                            int32_t size);
    void RegisterParameterHandles(HandleRegistry& registry);
    /// The parameters the host may see (not private), in the manager's order; their host indices
    /// are set to their positions from `firstIndex` on. Returns them.
    std::vector<PatchParameter_base*> CollectHostParameters(int32_t firstIndex = 0);
    void ClearDspPlugs();
    /// Every parameter whose single-patch state changed (a container's "Ignore Program Change")
    /// gets the patch count it now wants, editor side and twin.
    void UpdatePatchCounts();
    /// The same, quietly, once the design has loaded: a parameter the design stores with fewer
    /// programs than it keeps (or more) holds every program it keeps from then on, so that a chunk
    /// set before the engine is built keeps all of them and gives them back.
    void FitPatchCounts();
    /// Builds the container's DSP patch manager on `dsp` (the container's engine container, which
    /// owns it from then on): program, MIDI channel and voice-allocation mode copied, one twin per
    /// parameter that has one, filled by the parameter. Messages to the DSP side go to the engine's
    /// GUI-to-DSP queue from now on. GUI thread, while the graph is built.
    dsp_patch_manager* BuildDspPatchManager(ug_container* dsp);
    /// The plug-in's program count and current-program field, handed to every DSP patch manager
    /// built afterwards (audio-side program changes write the field and are checked against the
    /// count).
    void SetProgramLink(const ks::ProgramLink& link) { programLink_ = link; }
    /// Every parameter in the manager's order.
    std::vector<PatchParameter_base*> GetParameters() const;
    int32_t GetParameterCount() const { return int32_t(parameters_.size()); }

    // ---- Host chunk ----------------------------------------------------------------------------------
    /// Writes the chunk (every program, or only the one current in the order).
    void SaveChunk(CArchive& ar, bool oneProgram);
    /// Reads a chunk of any accepted version (the rest of `ar`); one program's goes into the program
    /// current in the order when it is read. Its bytes are checked whole first:
    /// one cut short or damaged is refused and changes nothing (one message per refusal: a chunk
    /// refused again, one of the last 16 said since a chunk was applied, is refused quietly).
    /// Damaged: it does not read as its layout says (an entry running past its end, bytes left after
    /// its last entry, a count past the bytes left or below zero, a datatype no parameter type has,
    /// an automation code below -2, an 8-bit text holding a NUL). Else
    /// the program names are set and every entry that matches a parameter is applied; entries that
    /// match none are counted and said, and an entry of an old layout that cannot be passed over ends
    /// the reading, keeping what was read before it (both: AppliedInPart). Errors in the chunk's
    /// bytes never leave as exceptions; only a storing archive (a caller's mistake) raises one.
    ChunkLoad LoadChunk(CArchive& ar, bool oneProgram);

    // ---- IGuiHost ------------------------------------------------------------------------------------
    int32_t RegisterClient(IPluginGui* client) override;
    int32_t UnregisterClient(IPluginGui* client) override;
    int32_t GetParameter(int32_t handle, IGuiHostParameter*& parameter) override;
    int32_t CreateParameterIterator(int32_t moduleHandle, IGuiHostParameterIterator*& iterator) override;

private:
    void sendInt(const char* id, int32_t value);
    void updateHostDisplay();
    /// Every parameter told of the new program, and the host (its current-program field, its display).
    void tellProgramChanged();
    /// The host's current-program field takes the program, unless a program change of the host's
    /// made off this side is still on its way.
    void publishHostProgram();
    /// One reading of a chunk: the check (nothing applied) or the load.
    struct ChunkPass
    {
        bool apply = true;
        int32_t failures = 0;
        int32_t total = 0;
        bool oldLayout = false; // an entry of an old layout that cannot be passed over
        bool unchecked = false; // the check stopped at an entry it cannot read ahead
    };
    bool loadChunk(CArchive& ar, bool oneProgram, ChunkPass& pass);
    void reportChunk(const std::vector<uint8_t>& bytes, const CString& text);
    static constexpr size_t kReportedChunks = 16;
    std::vector<size_t> reportedChunks_; // refusals said since a chunk was last applied (hashes)
    struct Entry;
    void fileParameter(Entry entry);

    struct Entry
    {
        CUG* module = nullptr;
        std::unique_ptr<PatchParameter_base> parameter;
    };

    int32_t program_ = 0;
    ks::ChangeOrder order_;
    ks::ChangeStamp programStamp_ = 0;
    ks::ChangeStamp hostProgramHandled_ = 0; ///< the latest host program change the DSP side took
    int32_t midiChannel_ = -1;
    std::map<int32_t, CString> programNames_;
    std::vector<Entry> parameters_;
    /// Each module's parameters in the order they were added (finding one is not a walk of all).
    std::unordered_map<const CUG*, std::vector<PatchParameter_base*>> byModule_;
    CContainer* owner_ = nullptr;
    std::vector<IPluginGui*> listeners_;
    int32_t voiceAllocationMode_ = kDefaultVoiceAllocationMode;
    InterThreadQueBase* dspQueue_ = nullptr;
    std::unique_ptr<ks::MessageBatch> batch_;
    int32_t batchDepth_ = 0;
    int32_t containerHandle_ = -1;
    IPatchHost* host_ = nullptr;
    HandleRegistry* registry_ = nullptr;
    std::function<void(int32_t)> commandHandler_;
    ks::ProgramLink programLink_;
    // Last: goes first, while the parameters its pins are connected to still exist.
    std::unique_ptr<IPatchMemoryBinder> patchMemoryBinder_;
};
