#pragma once
// CContainer: a sub-patch of the design: a module that holds other document objects (modules,
// sub-containers and the wires between them), the window rectangles and scroll origins of its views,
// its skin name, and optionally a patch manager that holds the programs of everything inside it. The
// root of every design is a container.
//
// Ownership: the container owns its children (once a load commits) and its patch manager. Children
// are kept front to back: an added object goes to the front, a wire to the back, so a container read
// from a file lists its modules in reverse reading order followed by its wires in reading order.
// Module iteration, VisitAll, selection, graph and panel builds walk front to back; OnCreate,
// RegisterHandles, SetParentDeep and deletion walk back to front. GUI side only.

#include "document/CUG_with_patches.h"
#include "platform/afx/Collections.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

class CKestruneDocBase;
class CPatchManager;
enum class ChunkLoad;
class ModuleRegistry;

class ug_container;
class KsAudioMaster;

class CContainer : public CUG_with_patches
{
    DECLARE_SERIAL(CContainer)

public:
    /// View flags remembered in the record.
    static constexpr int32_t kPanelViewOpen = 0x80;
    static constexpr int32_t kStructureViewOpen = 0x100;
    static constexpr int32_t kUnplaced = -99999;

    /// Both forms append the parameters "Skin", "Program" and "Program Name" after "Title".
    CContainer();
    explicit CContainer(Module_Info* info);
    /// Code 8 until listeners detach; children deleted from the back (their handles leave the
    /// document's registry when there is one); then the patch manager.
    ~CContainer() override;

    /// Loads the module record, then the container's own fields by their version gates; children are
    /// added as they are read. Before 94811 the description is the registry's "Container".
    void Serialize(CArchive& ar) override;
    void ForgetLoadedLinks() override;

    // Document-object operations.
    void RegisterHandles(HandleRegistry& registry) override;
    void OnCreate(bool loaded) override;
    void BroadcastHook(int32_t n) override;
    CKestruneDocBase* GetDocument() override;
    void OnMenuCommand(int32_t, int32_t) override {}
    CRect GetViewWindowRect(int32_t kind) override;
    void SetViewWindowRect(int32_t kind, const RECT& rect) override;
    void SetParentDeep(CContainer* parent) override;
    CRect GetRect(int32_t kind) override;
    void SetRect(int32_t kind, const RECT& rect) override;
    void SetSelectionOfOthers(bool selected, CDocOb* except) override;
    CPoint GetViewOrigin(int32_t kind) override;
    CPatchManager* GetPatchManager() override;
    void CollectChildren(std::vector<CDocOb*>& out) override;

    // Module operations.
    void OnProgramChange(int32_t program) override;
    void ClearDspObject() override;
    /// Every module inside first, then the container's own label.
    void ShowDspOrderInTitle() override;

    // Building the DSP graph (engine start, GUI side, before the engine runs).
    /// The container's engine container with everything inside built and wired; null when excluded.
    /// Without a master the modules get no handles and no patch twins reach an engine.
    ug_base* CreateDspObject() override;
    /// The application's entry on the root: the graph is built for `master` (the root engine
    /// container and every document module answer to their document handles; patch twins are
    /// entered in its handle map and report through its host's DSP-to-GUI queue). Then call
    /// ResetDspVoices, then the master's AttachContainer.
    ug_base* CreateDspObject(KsAudioMaster* master);
    /// Builds the children into `target` (this container's engine container or, when flattened,
    /// the enclosing one); `owner` is the nearest engine container that owns a patch manager.
    void BuildChildren(ug_container* target, ug_container* owner);
    /// After the build, on the root: every module's plugs checked against its pins (throws
    /// KsException kDamagedPins on the first that does not match), IO plugs bypassed, modules
    /// sorted (throws KsException on a feedback loop), voices made.
    void ResetDspVoices();
    bool ShowsControlsOnParent() override { return controlsOnParent_; }
    /// Panel building through the installed panel builder: the window's panel, the container's visual
    /// on its parent, its controls (then code 44 with a pointer to the panel byte).
    void PopulateView(void* window) override;
    void CreateVisual(void* parent, void* pinMap) override;
    void CreatePanelControls(void* parent, void* pinMap) override;

    // Patch operations (through the patch manager when there is one).
    void OnPatchesChanged() override;
    void CopyPatches(int32_t first, int32_t last) override;
    int32_t GetCurrentProgram() override;
    int32_t GetProgramInOrder() override;
    void SetProgram(int32_t program) override;
    void SetCurrentProgramName(const CString& name) override;
    CString GetCurrentProgramName() override;
    CString GetProgramName(int32_t n) override;
    /// The document's id text as a four-character code (blank padded, first character on top).
    int32_t GetUniqueId() override;
    int32_t GetChunk(const uint8_t** out, bool oneProgram) override;
    int32_t SetChunk(const uint8_t* data, int32_t size, bool oneProgram) override;
    /// As SetChunk, with what became of the chunk (Ignored without a patch manager).
    ChunkLoad RestoreChunk(const uint8_t* data, int32_t size, bool oneProgram);

    // Children.
    /// Front of the list; a wire goes to the end. Sets the parent and sends code 17.
    void AddChild(CDocOb* child);
    /// The child sends code 8 until its listeners detach, then leaves the list (not deleted).
    void RemoveChild(CDocOb* child);
    /// A new wire between the plugs, added as a child.
    CLine2* AddLine(IPlug* a, IPlug* b);
    /// The child module with the IO-module flag; one "IO Mod" from the catalogue is made when none
    /// exists (null when the catalogue has none).
    CUG* EnsureIoModule();
    CUG* FindIoModule();
    const CList<CDocOb*, CDocOb*>& GetChildren() const { return children_; }
    POSITION GetFirstModulePosition();
    /// The module at `pos` (wires skipped); advances `pos` to the next module.
    CUG* GetNextModule(POSITION& pos);

    // Queries.
    /// True when plug 3 ("Ignore Program Change") of this or an enclosing container holds "1". A
    /// container with fewer plugs (old designs), or whose plug 3 is another plug (only IO plugs
    /// written), counts as "0".
    bool IgnoresProgramChange();
    /// A value set on plug 3 ("Ignore Program Change") re-sizes the patch storage of every
    /// parameter inside, in this container's patch memory and in any nested one.
    void SendPlugValueToDsp(IPlug* plug) override;
    /// True when a child has the same description as the registry's "KS Patch Automator".
    bool HoldsPatchAutomator(const ModuleRegistry& registry);
    bool HasPatchAutomatorInChain(const ModuleRegistry& registry);
    /// Whether the graph build may dissolve this container into its parent.
    bool CanFlatten();
    /// Points every object inside at the registry's record of its id (descriptions the design
    /// carried are replaced); a module whose id nothing registers gets the "Plugin" record, is
    /// excluded from the DSP graph, and never keeps a description that is about to be freed.
    void RebindModuleInfos(const ModuleRegistry& registry);

    // Fields.
    void SetDocument(CKestruneDocBase* document) { document_ = document; }
    /// The document's id text, kept by the root container (set when the design is loaded).
    void SetDocumentIdText(const CString& text) { documentIdText_ = text; }
    /// The root container's document id text.
    CString GetDocumentIdText();
    const CString& GetSkinName() const { return skinName_; }
    void SetSkinName(const CString& name);
    void SetViewOrigin(int32_t kind, int32_t x, int32_t y);
    void SetPanelFlag(uint8_t value) { panelByte_ = value; }
    uint8_t GetPanelFlag() const { return panelByte_; }
    void SetControlsOnParent(bool on) { controlsOnParent_ = on; }
    int32_t GetViewFlags() const { return viewFlags_; }
    /// Marks the view of that kind (kPanelViewOpen, kStructureViewOpen) open or closed.
    void SetViewOpen(int32_t kind, bool open) { viewFlags_ = open ? viewFlags_ | kind : viewFlags_ & ~kind; }
    CPoint GetGroupPosition() const { return groupPosition_; }
    bool HasPatchManager() const { return patchManager_ != nullptr; }
    /// The container's own patch manager (not the parent's), or null.
    CPatchManager* GetOwnPatchManager() const { return patchManager_; }
    /// Program names of designs from before patch managers were stored (applied when one exists).
    const std::vector<CString>& GetLegacyProgramNames() const { return legacyNames_; }
    int32_t GetLegacyProgram() const { return legacyProgram_; }

private:
    void onCreateChildrenLoaded();
    void bindPatchCommands();

    int32_t viewFlags_ = 0;
    CKestruneDocBase* document_ = nullptr; // not owned
    CString documentIdText_;
    CRect panelWindow_{30, 30, 530, 330};
    CRect structureWindow_{0, 0, 500, 400};
    CRect panelGroupRect_;
    CPoint groupPosition_{kUnplaced, kUnplaced};
    CPoint panelOrigin_{0, 0};
    CPoint structureOrigin_{0, 0};
    CString skinName_{u"default"};
    CList<CDocOb*, CDocOb*> children_;
    /// Plug 3 when it is the "Ignore Program Change" plug, else null.
    IPlug* ignoreProgramChangePlug();
    /// While loaded children are made: those not made yet (RemoveChild takes removed ones out).
    std::unordered_set<const CDocOb*>* creating_ = nullptr;
    bool controlsOnParent_ = false;
    uint8_t panelByte_ = 0;
    CPatchManager* patchManager_ = nullptr; // owned
    HandleRegistry* handles_ = nullptr;     // the registry the container was last entered in; not owned
    std::vector<CString> legacyNames_;
    int32_t legacyProgram_ = 0;
};

namespace ks
{
/// The document factory of the "Container" record.
CDocOb* makeContainer(Module_Info* info);
} // namespace ks
