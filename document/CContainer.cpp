/*
 * Implements a document node that holds other document objects and, optionally, a patch manager
 * for the programs of what lies inside. A load passes through Serialize, which reads fields and
 * children, RegisterHandles, which enters the tree in a handle registry, and OnCreate, which makes
 * a manager where one is needed and then the children. The order of the child list is shared
 * state: AddChild sets it, and the walks, deletion and module iteration rely on it. Program calls
 * go to the container's own manager and then down through the modules, while document, id and
 * manager lookups climb the parents.
 */
#include "document/CContainer.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/CLine2.h"
#include "document/DocIterators.h"
#include "document/DocumentVersion.h"
#include "document/PanelBuilding.h"
#include "document/ParameterAdapters.h"
#include "engine/Handle.h"
#include "engine/Helpers.h"
#include "patch/CPatchManager.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"

#include <memory>
#include <string>
#include <unordered_set>

// The field gates in Serialize test the document version, not this schema number.
IMPLEMENT_SERIAL(CContainer, CUG, VERSIONABLE_SCHEMA | 95)

namespace ks
{
CDocOb* makeContainer(Module_Info* info)
{
    return new CContainer(info);
}
} // namespace ks

namespace
{
// Reads into a local pointer, so the caller's member is assigned only after the read has returned;
// a read that throws leaves the member as it was.
CPatchManager* readPatchManager(CArchive& ar)
{
    CPatchManager* manager = nullptr;
    ar >> manager;
    return manager;
}

// The children of a container in the order a walk needs, copied so that a step may change the list.
std::vector<CDocOb*> backToFront(const CList<CDocOb*, CDocOb*>& list)
{
    // Only the pointers are copied. A step that deletes another child leaves a dead pointer in the
    // copy, so a walk whose steps can do that needs its own check, as onCreateChildrenLoaded has.
    std::vector<CDocOb*> out;
    for (POSITION pos = list.GetTailPosition(); pos;)
        out.push_back(list.GetPrev(pos));
    return out;
}

std::vector<CDocOb*> frontToBack(const CList<CDocOb*, CDocOb*>& list)
{
    std::vector<CDocOb*> out;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        out.push_back(list.GetNext(pos));
    return out;
}

// Both constructors run this, so a container made by the archive and one made from a description
// have the same parameters in the same order.
void addExtraProperties(CContainer* container)
{
    for (int32_t property :
         {parameter_cug_xtra::kSkin, parameter_cug_xtra::kProgram, parameter_cug_xtra::kProgramName})
        container->AddParameter(new parameter_cug_xtra(container, property));
}

// For n = 2 and the name "Bass" the result is "(Copy 2) Bass".
CString formatCopyName(int32_t n, const CString& name)
{
    return CString(u"(Copy ") + CString(std::to_string(n).c_str()) + u") " + name;
}
} // namespace

CContainer::CContainer()
{
    addExtraProperties(this);
}

CContainer::CContainer(Module_Info* info) : CUG_with_patches(info)
{
    addExtraProperties(this);
}

CContainer::~CContainer()
{
    // Sent before anything is taken apart, so listeners still find the children and the manager in
    // place.
    NotifyUntilDetached(kRemoving);
    // The tail is fetched anew on each pass because RemoveChild notifies listeners that may change
    // the list, and a position held across that call could go stale. The child is unlinked and has
    // no parent by the time it is deleted.
    while (!children_.IsEmpty())
    {
        CDocOb* child = children_.GetTail();
        RemoveChild(child);
        delete child;
    }
    // Comes after the children: while RemoveChild notifies, a child still has this parent and can
    // reach the manager through GetPatchManager.
    delete patchManager_;
}

// Drops the links without deleting what they point to. The destructor then finds an empty list and
// a null manager, so objects of an uncommitted load are not freed a second time from here.
void CContainer::ForgetLoadedLinks()
{
    CUG::ForgetLoadedLinks();
    children_.RemoveAll();
    patchManager_ = nullptr;
}

// Only reads; there is no storing branch. The order of the statements is the layout of the record,
// so moving one shifts every later field. Version 95300, for example, has no panel byte, then a
// manager, a counted child list, the group rectangle, windows, origins, view flags, skin name and
// the controls-on-parent byte, but no legacy names and no group position.
void CContainer::Serialize(CArchive& ar)
{
    CUG_with_patches::Serialize(ar);
    const int32_t v = GetDocumentVersion();
    auto addIfDocOb = [this](CObject* object)
    {
        // A child reference that is no document object is skipped (the load frees it).
        if (auto* child = dynamic_cast<CDocOb*>(object)) AddChild(child);
    };
    // These oldest records hold the children ahead of the other container fields; later ones hold
    // them after the patch manager.
    if (v <= 9)
    {
        const uint32_t count = ar.ReadCount();
        for (uint32_t i = 0; i < count; ++i)
            addIfDocOb(ar.ReadObject(nullptr));
    }
    if (v > 111340) ar >> panelByte_;
    if (v > 95269) patchManager_ = readPatchManager(ar);
    if (v > 9)
    {
        // Files from 95321 on store no count and end the children with a null reference.
        const bool counted = v < 95321;
        const uint32_t count = counted ? ks::readBoundedCount(ar, 2) : 0;
        // Without a count the condition stays true and the null reference below is what ends the
        // loop.
        for (uint32_t i = 0; !counted || i < count; ++i)
        {
            CObject* object = ar.ReadObject(nullptr);
            // Ends a counted list as well, even when fewer children than its count have been read.
            if (!object) break;
            addIfDocOb(object);
        }
    }
    if (v > 94950) ar >> panelGroupRect_;
    ar >> panelWindow_ >> structureWindow_;
    if (v > 27) ar >> panelOrigin_ >> structureOrigin_;
    if (v > 8) ar >> viewFlags_;
    if (v > 47)
        ar >> skinName_;
    else
        skinName_ = u"default";
    // Versions 50 to 95269 hold program names here, and a manager is read from 95270 on, so one
    // record never supplies both. The names wait in legacyNames_ until OnCreate applies them.
    if (v > 49 && v < 95270)
    {
        const uint32_t count = ar.ReadCount();
        legacyNames_.clear();
        for (uint32_t i = 0; i < count; ++i)
        {
            CString name;
            ar >> name;
            legacyNames_.push_back(name);
        }
        ar >> legacyProgram_;
    }
    if (v > 94950)
    {
        uint8_t onParent = 0;
        ar >> onParent;
        controlsOnParent_ = onParent != 0;
    }
    if (v > 110000) ar >> groupPosition_;
    if (v < 94811) SetModuleInfo(ModuleRegistry::Instance().FindById(CString(u"Container")));
}

void CContainer::RegisterHandles(HandleRegistry& registry)
{
    // Kept so that OnCreate can pass the registry to a manager it makes later; a manager that was
    // read gets it right here.
    handles_ = &registry;
    if (patchManager_)
    {
        patchManager_->SetHandleRegistry(&registry);
        patchManager_->RegisterParameterHandles(registry);
    }
    // Names CDocOb's version directly, so an override in a class between the two would not run
    // here.
    CDocOb::RegisterHandles(registry);
    for (CDocOb* child : backToFront(children_))
        child->RegisterHandles(registry);
}

void CContainer::OnCreate(bool loaded)
{
    // A container without a parent gets a manager in any case; a nested one gets it only when a
    // patch automator is among its direct children.
    if (!patchManager_ && (!parent_ || HoldsPatchAutomator(ModuleRegistry::Instance())))
        patchManager_ = new CPatchManager(this);
    // A manager made here takes its parameters' handles from the registry the design is entered in.
    if (patchManager_ && handles_ && !patchManager_->GetHandleRegistry())
        patchManager_->SetHandleRegistry(handles_);
    // Program names of old designs wait for the manager: made while reading, it would outlive a
    // load that fails.
    if (loaded && (!legacyNames_.empty() || legacyProgram_ != 0))
    {
        if (!patchManager_) patchManager_ = new CPatchManager(this);
        // With the names "Init" and "Bass" and legacy program 1, program 0 becomes "Init", program
        // 1 "Bass", and 1 is selected. The manager is called directly because
        // CContainer::SetProgram would also reach modules whose OnCreate has not run yet. Clearing
        // the names and number afterwards keeps a later OnCreate from applying them again.
        for (size_t i = 0; i < legacyNames_.size(); ++i)
            patchManager_->SetProgramName(int32_t(i), legacyNames_[i]);
        patchManager_->SetProgram(legacyProgram_);
        legacyNames_.clear();
        legacyProgram_ = 0;
    }
    // Has to follow every place above that may make a manager, or a new one would be left without
    // a command handler.
    bindPatchCommands();
    CUG_with_patches::OnCreate(loaded);
    if (loaded)
    {
        if (IPlug* spare = GetPlugByName(CString(u"Spare"))) spare->SetSuppressed(controlsOnParent_ ? 1 : 0);
        onCreateChildrenLoaded();
        // Every module inside is made, its parameters with it: each now holds the programs it keeps.
        if (patchManager_) patchManager_->FitPatchCounts();
    }
    else if (parent_)
    {
        // Only a new nested container is given an IO module here; a loaded one keeps what its
        // record held, and a new root gets none.
        EnsureIoModule();
    }
}

void CContainer::onCreateChildrenLoaded()
{
    // A child may remove others while it is made (spares, wires): those are skipped. The ones still
    // to make are kept in a set that RemoveChild updates, not looked up in the list for each child
    // (a walk of the whole list per child made large designs load in the square of their size).
    const std::vector<CDocOb*> order = backToFront(children_);
    std::unordered_set<const CDocOb*> pending(order.begin(), order.end());
    std::unordered_set<const CDocOb*>* outer = creating_;
    creating_ = &pending;
    // erase returns 1 only for a child still waiting. If making A removes B, RemoveChild takes B
    // out of the set, erase gives 0 for it, and its pointer, perhaps already deleted, is never
    // followed. Children added during the walk are not in the copied order and are not made by it.
    for (CDocOb* child : order)
        if (pending.erase(child) > 0) child->OnCreate(true);
    // pending ends with this call, so creating_ must stop pointing at it before RemoveChild can
    // run again.
    creating_ = outer;
}

void CContainer::BroadcastHook(int32_t n)
{
    for (CDocOb* child : frontToBack(children_))
        child->BroadcastHook(n);
}

// The nearest container with a document set answers; the result is null when none up to the root
// has one.
CKestruneDocBase* CContainer::GetDocument()
{
    if (document_) return document_;
    return parent_ ? parent_->GetDocument() : nullptr;
}

CRect CContainer::GetViewWindowRect(int32_t kind)
{
    if (kind == ks::kViewPanel) return panelWindow_;
    if (kind == ks::kViewStructure) return structureWindow_;
    return CRect();
}

void CContainer::SetViewWindowRect(int32_t kind, const RECT& rect)
{
    // An unknown kind returns before SetModified, so it does not mark the design as changed.
    if (kind == ks::kViewPanel)
        panelWindow_ = rect;
    else if (kind == ks::kViewStructure)
        structureWindow_ = rect;
    else
        return;
    SetModified();
}

// Resets the upward links of the whole subtree: each child is given this container as parent and,
// if it is a container, passes the call on. It does not touch the new parent's child list;
// AddChild does that.
void CContainer::SetParentDeep(CContainer* parent)
{
    parent_ = parent;
    if (patchManager_) patchManager_->SetOwnerContainer(this);
    bindPatchCommands();
    for (CDocOb* child : backToFront(children_))
        child->SetParentDeep(this);
}

CRect CContainer::GetRect(int32_t kind)
{
    return kind == ks::kViewPanel ? panelGroupRect_ : CUG::GetRect(kind);
}

void CContainer::SetRect(int32_t kind, const RECT& rect)
{
    if (kind != ks::kViewPanel)
    {
        CUG::SetRect(kind, rect);
        return;
    }
    // An unchanged rectangle sends no notification, which also stops a listener that sets the same
    // value back from looping.
    if (CRect(rect) == panelGroupRect_) return;
    panelGroupRect_ = rect;
    Notify(kRectChanged, ks::kViewPanel);
}

void CContainer::SetSelectionOfOthers(bool selected, CDocOb* except)
{
    for (CDocOb* child : frontToBack(children_))
        if (child != except) child->SetSelected(selected, false);
}

CPoint CContainer::GetViewOrigin(int32_t kind)
{
    if (kind == ks::kViewPanel) return panelOrigin_;
    if (kind == ks::kViewStructure) return structureOrigin_;
    return CPoint(0, 0);
}

void CContainer::SetViewOrigin(int32_t kind, int32_t x, int32_t y)
{
    (kind == ks::kViewPanel ? panelOrigin_ : structureOrigin_) = CPoint(x, y);
}

// Finds the nearest manager going up. The program methods below use patchManager_ itself instead,
// so a nested container without its own manager answers 0 or an empty name.
CPatchManager* CContainer::GetPatchManager()
{
    if (patchManager_) return patchManager_;
    return parent_ ? parent_->GetPatchManager() : nullptr;
}

void CContainer::CollectChildren(std::vector<CDocOb*>& out)
{
    for (POSITION pos = children_.GetHeadPosition(); pos;)
        out.push_back(children_.GetNext(pos));
}

// Reached from the enclosing container's SetProgram. Calling SetProgram here carries the change
// down level by level; a root ignores the call.
void CContainer::OnProgramChange(int32_t program)
{
    if (parent_) SetProgram(program);
}

void CContainer::ClearDspObject()
{
    CUG::ClearDspObject();
    // The graph is going: nothing more goes to its queue, and no stale plug is handed to a twin.
    if (patchManager_)
    {
        patchManager_->SetDspQueue(nullptr, -1);
        patchManager_->ClearDspPlugs();
    }
    for (POSITION pos = GetFirstModulePosition(); pos;)
        GetNextModule(pos)->ClearDspObject();
}

void CContainer::ShowDspOrderInTitle()
{
    for (POSITION pos = GetFirstModulePosition(); pos;)
        GetNextModule(pos)->ShowDspOrderInTitle();
    CUG::ShowDspOrderInTitle();
}

void CContainer::OnPatchesChanged()
{
    Notify(kPatchesChanged, 0);
}

void CContainer::CopyPatches(int32_t first, int32_t last)
{
    // With first = 3, last = 5 and a source named "Lead", programs 3, 4 and 5 become "(Copy 1)
    // Lead", "(Copy 2) Lead" and "(Copy 3) Lead". The source name is fetched before the loop,
    // since the source may lie inside the range being renamed.
    if (!patchManager_) return;
    // The copies are named after the program whose values they hold: the one current in the order
    // of changes when the copy is made, which this side may not play yet.
    const CString copied = patchManager_->GetProgramName(patchManager_->CopyCurrentPatch(first, last));
    int32_t c = 1;
    for (int32_t i = first; i <= last; ++i, ++c)
        patchManager_->SetProgramName(i, formatCopyName(c, copied));
}

int32_t CContainer::GetProgramInOrder()
{
    return patchManager_ ? patchManager_->ProgramInOrder() : 0;
}

int32_t CContainer::GetCurrentProgram()
{
    return patchManager_ ? patchManager_->GetProgram() : 0;
}

// The manager changes first, so listeners to the first notice already read the new program. The
// second notice follows once the modules have taken the change, as their values may differ by
// then.
void CContainer::SetProgram(int32_t program)
{
    if (patchManager_) patchManager_->SetProgram(program);
    Notify(kPatchesChanged, 0);
    for (POSITION pos = GetFirstModulePosition(); pos;)
        GetNextModule(pos)->OnProgramChange(program);
    Notify(kPatchesChanged, 0);
}

void CContainer::SetCurrentProgramName(const CString& name)
{
    if (patchManager_) patchManager_->SetProgramName(-1, name);
    Notify(kPatchesChanged, 0);
}

CString CContainer::GetCurrentProgramName()
{
    return patchManager_ ? patchManager_->GetProgramName(-1) : CString();
}

CString CContainer::GetProgramName(int32_t n)
{
    return patchManager_ ? patchManager_->GetProgramName(n) : CString();
}

int32_t CContainer::GetUniqueId()
{
    return TextToFourCharCode(GetDocumentIdText());
}

// Only the root's text is read, so a nested container gives the same id as the design it belongs
// to, and text set on a nested one has no effect here.
CString CContainer::GetDocumentIdText()
{
    CContainer* root = this;
    while (root->GetParent())
        root = root->GetParent();
    return root->documentIdText_;
}

// The handler captures this container, so it must be bound again whenever a manager is made or
// given an owner; OnCreate and SetParentDeep do so.
void CContainer::bindPatchCommands()
{
    // The manager's "PatchCommands" parameter runs the commands of the container that owns it.
    if (patchManager_)
        patchManager_->SetPatchCommandHandler([this](int32_t command) { RunPatchCommand(command); });
}

// The returned pointer refers to chunk_, so it holds until the next GetChunk on this container or
// its destruction. Without a manager the result is size 0 and a null pointer; out itself may be
// null when only the size is wanted.
int32_t CContainer::GetChunk(const uint8_t** out, bool oneProgram)
{
    chunk_.clear();
    if (out) *out = nullptr;
    if (!patchManager_) return 0;
    CMemFile file(1024);
    {
        CArchive ar(&file, CArchive::store, 4096);
        patchManager_->SaveChunk(ar, oneProgram);
        // The archive buffers its output, so it must be closed before Detach takes the bytes, or
        // the end of the chunk would be missing.
        ar.Close();
    }
    chunk_ = file.Detach();
    if (out) *out = chunk_.data();
    return int32_t(chunk_.size());
}

// Returns 0 whatever happened; a caller that needs the outcome uses RestoreChunk.
int32_t CContainer::SetChunk(const uint8_t* data, int32_t size, bool oneProgram)
{
    RestoreChunk(data, size, oneProgram);
    return 0;
}

ChunkLoad CContainer::RestoreChunk(const uint8_t* data, int32_t size, bool oneProgram)
{
    // A size of 0 with a non-null pointer is let through, and LoadChunk decides what an empty
    // chunk means.
    if (!patchManager_ || !data || size < 0) return ChunkLoad::Ignored;
    CMemFile file(data, uint32_t(size));
    CArchive ar(&file, CArchive::load, 4096);
    const ChunkLoad result = patchManager_->LoadChunk(ar, oneProgram);
    ar.Close();
    file.Detach();
    return result;
}

// Reading modules A and B and then wires w1 and w2 gives the list B, A, w1, w2, so a back-to-front
// walk takes w2, w1, A, B. The child must not be listed already, as nothing checks for it. The
// parent is set before the notice, so listeners see the child fully linked.
void CContainer::AddChild(CDocOb* child)
{
    if (dynamic_cast<CLine2*>(child))
        children_.AddTail(child);
    else
        children_.AddHead(child);
    child->SetParent(this);
    Notify(kChildAdded, reinterpret_cast<intptr_t>(child));
}

void CContainer::RemoveChild(CDocOb* child)
{
    // The container's own teardown removes its last child each time: that one is found at once.
    auto find = [this](CDocOb* c)
    {
        if (!children_.IsEmpty() && children_.GetTail() == c) return children_.GetTailPosition();
        return children_.Find(c);
    };
    POSITION pos = find(child);
    // An object that is not a child is left alone: no notice goes out and its parent stays.
    if (!pos) return;
    // Sent while the child is still listed and has its parent. Listeners may unlink it but must
    // not delete it, since it is used again below. Afterwards the caller is responsible for the
    // child.
    child->NotifyUntilDetached(kRemoving);
    // Listeners may have changed the list: find the node again.
    pos = find(child);
    if (pos) children_.RemoveAt(pos);
    if (creating_) creating_->erase(child);
    child->SetParent(nullptr);
}

CLine2* CContainer::AddLine(IPlug* a, IPlug* b)
{
    auto* line = new CLine2(a, b);
    AddChild(line);
    line->OnCreate(false);
    return line;
}

CUG* CContainer::FindIoModule()
{
    for (POSITION pos = GetFirstModulePosition(); pos;)
    {
        CUG* module = GetNextModule(pos);
        if (module->GetModuleFlags() & ModuleFlags::IoModule) return module;
    }
    return nullptr;
}

CUG* CContainer::EnsureIoModule()
{
    if (CUG* io = FindIoModule()) return io;
    CDocOb* made = ModuleRegistry::Instance().CreateDocumentObject(CString(u"IO Mod"));
    auto* io = dynamic_cast<CUG*>(made);
    if (!io)
    {
        // The cast fails both for null and for an object that is no module; delete accepts either.
        delete made;
        return nullptr;
    }
    AddChild(io);
    io->OnCreate(false);
    // Read after OnCreate, so the shift applies to the position the module has once made: a
    // left-top corner of (0, 0) moves to (20, 20) with the size unchanged.
    CRect r = io->GetRect(ks::kViewStructure);
    r.OffsetRect(20, 20);
    io->SetRect(ks::kViewStructure, r);
    return io;
}

POSITION CContainer::GetFirstModulePosition()
{
    POSITION pos = children_.GetHeadPosition();
    while (pos)
    {
        // GetNext moves pos past the element it returns, so the position is saved first in order
        // to return that of the module itself.
        POSITION here = pos;
        if (dynamic_cast<CUG*>(children_.GetNext(pos))) return here;
    }
    return nullptr;
}

// pos must come from GetFirstModulePosition or an earlier call here; the static_cast relies on a
// module being there. On return pos already stands on the following module, or is null at the end.
// A loop step may therefore remove the module it was given but not the one after it; walks that
// need more freedom use the copied lists.
CUG* CContainer::GetNextModule(POSITION& pos)
{
    auto* module = static_cast<CUG*>(children_.GetNext(pos));
    while (pos)
    {
        POSITION here = pos;
        if (dynamic_cast<CUG*>(children_.GetNext(pos)))
        {
            pos = here;
            break;
        }
    }
    return module;
}

IPlug* CContainer::ignoreProgramChangePlug()
{
    // Old designs may give a container fewer plugs, or only its IO plugs: then plug 3 is another
    // plug, and the container counts as "0".
    const std::vector<IPlug*>& plugs = GetPlugs();
    IPlug* plug = plugs.size() > 3 ? plugs[3] : nullptr;
    if (!plug || !plug->IsGuiPin() || plug->IsIoPlug()) return nullptr;
    return plug->GetName() == CString(u"Ignore Program Change") ? plug : nullptr;
}

bool CContainer::IgnoresProgramChange()
{
    // A "1" on an enclosing container counts for everything nested in it, whatever the inner plugs
    // say.
    for (CContainer* c = this; c; c = c->GetParent())
        if (IPlug* plug = c->ignoreProgramChangePlug(); plug && plug->GetValueText() == CString(u"1"))
            return true;
    return false;
}

void CContainer::SendPlugValueToDsp(IPlug* plug)
{
    CUG_with_patches::SendPlugValueToDsp(plug);
    // The null test matters: ignoreProgramChangePlug may return null too, and a null plug would
    // otherwise count as a match.
    if (!plug || plug != ignoreProgramChangePlug()) return;
    // The manager may belong to an enclosing container, as that is where this container's programs
    // are kept when it has none of its own.
    if (CPatchManager* manager = GetPatchManager()) manager->UpdatePatchCounts();
    // A stack of containers still to visit, because IgnoresProgramChange looks up the parents and
    // the change reaches every depth. If the plug is set in A, which has no manager, inside root
    // R, and A holds B with its own, R's manager is updated above and B's in this loop.
    std::vector<CContainer*> nested{this};
    while (!nested.empty())
    {
        CContainer* c = nested.back();
        nested.pop_back();
        for (POSITION pos = c->GetFirstModulePosition(); pos;)
            if (auto* inner = dynamic_cast<CContainer*>(c->GetNextModule(pos)))
            {
                if (CPatchManager* own = inner->GetOwnPatchManager()) own->UpdatePatchCounts();
                nested.push_back(inner);
            }
    }
}

void CContainer::PopulateView(void* window)
{
    if (ks::IPanelBuilder* builder = ks::panelBuilder()) builder->PopulateView(*this, window);
}

void CContainer::CreateVisual(void* parent, void* pinMap)
{
    if (ks::IPanelBuilder* builder = ks::panelBuilder())
        builder->CreateContainerVisual(*this, parent, pinMap);
}

void CContainer::CreatePanelControls(void* parent, void* pinMap)
{
    ks::IPanelBuilder* builder = ks::panelBuilder();
    if (!builder) return;
    builder->CreateContainerControls(*this, parent, pinMap);
    // Sent after the controls are built, so they can receive it. Without a builder the method has
    // already returned and nothing is sent.
    Notify(kPanelByteChanged, reinterpret_cast<intptr_t>(&panelByte_));
}

bool CContainer::HoldsPatchAutomator(const ModuleRegistry& registry)
{
    const Module_Info* automator = registry.FindById(CString(u"KS Patch Automator"));
    // Needed because an object without a description, such as a wire, would otherwise equal a null
    // automator. The comparison is by pointer, so a child matches only when it holds the
    // registry's own record.
    if (!automator) return false;
    for (POSITION pos = children_.GetHeadPosition(); pos;)
        if (children_.GetNext(pos)->GetModuleInfo() == automator) return true;
    return false;
}

bool CContainer::HasPatchAutomatorInChain(const ModuleRegistry& registry)
{
    for (CContainer* c = this; c; c = c->GetParent())
        if (c->HoldsPatchAutomator(registry)) return true;
    return false;
}

// Dissolving a container with its own manager would lose the owner of its programs. An aggregator
// excluded from the graph does not prevent flattening; only modules directly inside are looked at.
bool CContainer::CanFlatten()
{
    if (patchManager_) return false;
    for (POSITION pos = GetFirstModulePosition(); pos;)
    {
        CUG* module = GetNextModule(pos);
        if ((module->GetModuleFlags() & ModuleFlags::PolyphonicAggregator) && !module->IsExcludedFromDsp())
            return false;
    }
    return true;
}

void CContainer::RebindModuleInfos(const ModuleRegistry& registry)
{
    const CString containerId(u"Container");
    // Gathers the objects before any description changes, with this container first; the test
    // against this keeps it from being listed twice.
    std::vector<CDocOb*> objects{this};
    std::unique_ptr<it_doc_ob_recursive> it(new it_doc_ob_recursive(this));
    for (it->First(); !it->IsDone(); it->Next())
        if (CDocOb* object = it->CurrentItem(); object && object != this) objects.push_back(object);

    for (CDocOb* object : objects)
    {
        Module_Info* info = object->GetModuleInfo();
        const bool isContainer = dynamic_cast<CContainer*>(object) != nullptr;
        auto* module = dynamic_cast<CUG*>(object);
        // Containers go on even when already registered, so that they are looked up again by id.
        if (info && info->IsRegistered() && !isContainer) continue;
        if (!info && !module) continue; // a wire keeps none
        // A container without a description is looked up as "Container"; an object with one uses
        // its own id.
        const CString id = info ? info->GetId() : containerId;
        Module_Info* found = (info || isContainer) ? registry.FindById(id) : nullptr;
        // A registered container whose id is not found keeps the record it has instead of becoming
        // a placeholder.
        if (!found && isContainer && info && info->IsRegistered()) continue;
        if (found)
        {
            object->SetModuleInfo(found);
            continue;
        }
        if (!module)
        {
            object->SetModuleInfo(nullptr);
            continue;
        }
        // Nothing registers this module: the design's own description is not kept past the load,
        // so the module stands in as the external-module placeholder and is left out of the graph.
        object->SetModuleInfo(registry.FindById(CString(u"Plugin")));
        module->SetExcluded(true);
    }
}

void CContainer::SetSkinName(const CString& name)
{
    skinName_ = name;
    Notify(kSkinChanged, 0);
}
