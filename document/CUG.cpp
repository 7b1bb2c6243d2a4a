/*
 * Keeps a document module's plugs, parameters, title, rectangle and excluded state, and ties them
 * to the module's object in the engine. Plugs come either from the description's pins in the
 * constructor or from a stored design in Serialize, and OnCreate then completes them. The order of
 * the plug vector carries meaning, since GetDspPlugIndex derives the engine's pin numbers from it.
 * dspObject_ is set by CreateDspObject and may be null, so code that uses it has to check. Changes
 * go to observers through Notify, and those to the title or the set of plugs also reach the parent
 * as kChildChanged.
 */
#include "document/CUG.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/ApplicationServices.h"
#include "document/CContainer.h"
#include "document/CLine2.h"
#include "document/CPlug2.h"
#include "document/CPlug4.h"
#include "document/DocIterators.h"
#include "document/DocumentVersion.h"
#include "document/PanelBuilding.h"
#include "document/ParameterAdapters.h"
#include "document/PlugDecorators.h"
#include "engine/Helpers.h"
#include "engine/MessageIds.h"
#include "engine/MessageStream.h"
#include "engine/UPlug.h"
#include "engine/ug_base.h"
#include "patch/CPatchManager.h"
#include "patch/PatchParameter.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>

IMPLEMENT_SERIAL(CUG, CDocOb, 1)

namespace
{
constexpr int32_t kUgDatatypeEnum = 0;
constexpr int32_t kDatatypeText = 1;
constexpr int32_t kDatatypeMidi = 2;
constexpr int32_t kShortNameFlags = 256;
constexpr int32_t kDatatypeAudio = 5;

// The lambdas hold the bare module pointer. That works because the parameter goes into the
// module's own list and ~CUG deletes it with the module.
std::unique_ptr<parameter_cug_xtra2> makeTitleParameter(CUG* module)
{
    return parameter_cug_xtra2::MakeText(
        module, CString(u"Title"), [module](const CString& title) { module->SetTitle(title); },
        [module] { return module->GetTitle(); });
}

// The plain module factory goes into the catalogue as soon as this file initialises.
const bool kFactoryInstalled = []
{
    // Runs during static initialisation, whose order across source files the language leaves open,
    // so the function called must not count on other globals being ready.
    ks::setDefaultDocumentFactory(&ks::makeCUG);
    return true;
}();
} // namespace

namespace ks
{
CDocOb* makeCUG(Module_Info* info)
{
    return new CUG(info);
}
} // namespace ks

// Used when a design is loaded: plugs and title come later from Serialize. The title parameter is
// added here as well, since CUG::Serialize reads the title text but no parameters.
CUG::CUG()
{
    AddParameter(makeTitleParameter(this).release());
}

CUG::CUG(Module_Info* info) : CDocOb(info)
{
    (void)kFactoryInstalled;
    AddParameter(makeTitleParameter(this).release());
    if (!info) return;
    // Stored directly, because SetTitle would mark the new module as modified and notify.
    title_.Store(info->GetName());
    titlePin_.Store(info->GetName());
    // DSP and GUI pins come from two separate collections; InsertPlug merges them into one sorted
    // vector.
    for (const auto& [id, pin] : info->GetDspPins())
        InsertPlug(CreatePlug(pin.get()));
    for (const auto& [id, pin] : info->GetGuiPins())
        InsertPlug(CreatePlug(pin.get()));
}

CUG::~CUG()
{
    // The engine's object may outlive this one, so its way back is cut. The comparison leaves it
    // alone if it has since been given another document object.
    if (dspObject_ && dspObject_->documentObject == this) dspObject_->documentObject = nullptr;
    // Observers hear of the removal while parameters and plugs still exist.
    NotifyUntilDetached(kRemoving);
    while (!parameters_.IsEmpty())
        delete parameters_.RemoveHead();
    destroying_ = true;
    // Removing one plug can take others with it, so the loop tests the vector afresh each time
    // instead of counting. destroying_ must be set by then, as each RemovePlug also refreshes the
    // automatic lists.
    while (!plugs_.empty())
        RemovePlug(plugs_.back());
}

// Drops the plugs without disconnecting or deleting them, so that ~CUG, which frees whatever is
// still in the vector, no longer touches them.
void CUG::ForgetLoadedLinks()
{
    CDocOb::ForgetLoadedLinks();
    plugs_.clear();
    dspObject_ = nullptr;
}

void CUG::Serialize(CArchive& ar)
{
    ks::requireLoading(ar);
    // The version decides the layout. From 37 on, the record begins with the base part and ends
    // with a rectangle; up to 36 it has neither. Above 110000 the plugs are a count followed by
    // references, up to and including that number a checked list of CPlug2.
    const int32_t v = GetDocumentVersion();
    if (v > 36) CDocOb::Serialize(ar);
    if (v > 110000)
    {
        const uint32_t count = ks::readBoundedCount(ar, 2);
        for (uint32_t i = 0; i < count; ++i)
        {
            // A reference of another class (or null) stands for no plug: it is skipped.
            if (IPlug* plug = ks::readObjectCast<IPlug>(ar)) plugs_.push_back(plug);
        }
    }
    else
    {
        for (CPlug2* plug : ks::readCheckedList<CPlug2>(ar))
            plugs_.push_back(plug);
    }
    CString title;
    ar >> title;
    title_.Store(title);
    titlePin_.Set(title);
    int16_t excluded = 0;
    ar >> excluded;
    excluded_ = excluded != 0;
    if (v > 36)
    {
        CRect rect;
        ar >> rect;
        SetRect(ks::kViewStructure, rect);
    }
    // Plugs were appended in stored order without InsertPlug, which would have set their owner, so
    // it is set for all of them here.
    for (IPlug* plug : plugs_)
        plug->SetOwner(this);
}

void CUG::CreateVisual(void* parent, void* pinMap)
{
    if (ks::IPanelBuilder* builder = ks::panelBuilder()) builder->CreateModuleVisual(*this, parent, pinMap);
}

void CUG::OnCreate(bool loaded)
{
    CDocOb::OnCreate(loaded);
    // The patch parameters of the module's description belong to the patch manager, which makes
    // them (or finds those the design stored) before the plugs bind themselves to them.
    if (Module_Info* info = GetModuleInfo())
        if (CPatchManager* manager = info->GetParameterByIndex(0) ? GetPatchManager() : nullptr)
            for (int32_t i = 0; const ParameterRecord* record = info->GetParameterByIndex(i); ++i)
                manager->GetOrCreateParameter(this, *record, info->GetSdkKind() == 1);
    // Plugs may remove or add plugs while they are created (spares): walk a copy.
    const std::vector<IPlug*> plugs = plugs_;
    // The copy may name plugs deleted in the meantime; looking each one up in plugs_ first
    // compares addresses only and skips those. Plugs added during the walk are not in the copy, so
    // whoever adds them must call their OnCreate.
    for (IPlug* plug : plugs)
        if (std::find(plugs_.begin(), plugs_.end(), plug) != plugs_.end()) plug->OnCreate(loaded);
}

void CUG::Delete()
{
    // Wires go before the base's Delete, while the plugs at this end still exist.
    DeleteAllWires();
    CDocOb::Delete();
}

// The caller owns the iterator returned. It joins the parameters found through the plugs with
// those in the module's own list.
GenericIterator<generic_parameter>* CUG::CreateParameterIterator()
{
    return new DualIterator<generic_parameter>(new it_parameter_cug_plugs(this),
                                               new it_parameter_list(parameters_));
}

// The clones form a linked list that begins with dspObject_ itself, so nothing is posted when the
// module has no DSP object.
void CUG::ForEachDspClone(int32_t code, int32_t value)
{
    for (ug_base* m = dspObject_; m; m = m->nextClone)
        m->PostNotify(code, value);
}

void CUG::OnDspMessage(int32_t msg_id, my_input_stream* stream)
{
    if (msg_id == ks::msgid::refr)
    {
        Refresh();
        // Cleared after the refresh and with release order, so a thread that reads false with
        // acquire order also sees what Refresh wrote.
        pendingRefresh_.store(false, std::memory_order_release);
    }
    else if (msg_id == ks::msgid::pat2 && stream)
    {
        // The body is an int32 followed by two 64-bit stamps, and the reads must keep that order.
        const int32_t program = stream->ReadInt32();
        const ks::ChangeStamp stamp = stream->ReadUInt64();
        const ks::ChangeStamp hostHandled = stream->ReadUInt64();
        if (CPatchManager* manager = GetPatchManager())
            manager->OnProgramChangedInDsp(program, stamp, hostHandled);
    }
}

CRect CUG::GetRect(int32_t kind)
{
    return kind == ks::kViewStructure ? rect_ : CRect();
}

// Handles the structure view alone; other kinds are ignored. Modules with a panel rectangle of
// their own go through SetRectWithPanel or an override.
void CUG::SetRect(int32_t kind, const RECT& rect)
{
    if (kind != ks::kViewStructure || CRect(rect) == rect_) return;
    rect_ = rect;
    Notify(kRectChanged, ks::kViewStructure);
}

CRect CUG::RectWithPanel(const CRect& panelRect, int32_t kind)
{
    // The qualified name avoids the virtual call. A plain GetRect would land in the derived
    // override, and if that override uses this helper the two would call each other without end.
    // SetRectWithPanel does the same.
    return kind == ks::kViewPanel ? panelRect : CUG::GetRect(kind);
}

void CUG::SetRectWithPanel(CRect& panelRect, int32_t kind, const RECT& rect)
{
    if (kind != ks::kViewPanel)
    {
        CUG::SetRect(kind, rect);
        return;
    }
    if (CRect(rect) == panelRect) return;
    panelRect = rect;
    Notify(kRectChanged, ks::kViewPanel);
}

void CUG::SetTitle(const CString& title)
{
    // Also ends the echo when a control bound to the title writes the same text back.
    if (title == title_.Get()) return;
    // The value's hook tells the module (OnVariableChanged); then every bound control hears of it.
    title_.SetFrom(title, nullptr);
    // Takes the title as it stands now, not the argument, because a listener told by SetFrom may
    // already have changed it.
    titlePin_.Set(title_.Get());
    SetModified();
}

bool CUG::GetFeatureInfo(int index, feature_descriptor& out)
{
    // Index 0 is the only feature here, so a caller counting upwards stops at 1.
    if (index != 0) return false;
    out.name = u"Short Name";
    out.datatype = kDatatypeText;
    out.metadata = CString();
    out.control = nullptr;
    // Points into this module, so the descriptor must not be used after the module is gone.
    out.variable = &title_;
    out.flagByte = 0;
    out.flags = kShortNameFlags;
    return true;
}

void CUG::OnVariableChanged(generic_feature* feature)
{
    if (feature == &title_) OnTitleChanged();
}

void CUG::OnTitleChanged()
{
    SetModified();
    // A copy: a listener may set the title again while it is told.
    const CString title = title_.Get();
    titlePin_.Set(title);
    // The pointer is good only during the notification, since it reaches into the local copy; an
    // observer that keeps the text must copy it.
    Notify(kTitleChanged, reinterpret_cast<intptr_t>(title.c_str()));
    // The cast to CDocOb comes first so that the number holds the address of that base. A receiver
    // casting back to CDocOb* then gets the right pointer even for a class with several bases,
    // such as CPlugin2.
    if (parent_) parent_->Notify(kChildChanged, reinterpret_cast<intptr_t>(static_cast<CDocOb*>(this)));
}

// For a plug with an automatic list the given text is ignored and the list is built from the other
// plugs: with wired duplicating plugs Kick and Snare and an unwired third, it is "Kick,Snare".
// With none wired, a single placeholder entry keeps the list from being empty.
CString CUG::GetPlugListText(IPlug* plug, const CString& text)
{
    if (!plug->IsAutoEnumList()) return text;
    CString names;
    for (IPlug* p : plugs_)
    {
        if (!p->IsAutoDuplicate() || p->GetLineCount() == 0) continue;
        if (!names.IsEmpty()) names += u',';
        names += p->GetName();
    }
    return names.IsEmpty() ? CString(u"<none>") : names;
}

ug_base* CUG::CreateDspObject()
{
    pendingRefresh_.store(false, std::memory_order_release);
    if (IsExcludedFromDsp()) return nullptr;
    dspObject_ = moduleInfo_ ? moduleInfo_->CreateDspObject() : nullptr;
    // dspObject_ is already set at this point, so calls back into the module while its pins are
    // being made find the new object.
    if (dspObject_) dspObject_->CreatePlugsFromDocument(this);
    return dspObject_;
}

void CUG::RemovePlug(IPlug* plug)
{
    auto it = std::find(plugs_.begin(), plugs_.end(), plug);
    // A plug that is not in the vector is left alone, so a nested request for one already being
    // removed does not delete it twice.
    if (it == plugs_.end()) return;
    // Out of the vector first: disconnecting a container IO plug removes its twin, whose wires may
    // lead back here and ask this module to remove the same plug again.
    plugs_.erase(it);
    plug->Disconnect();
    delete plug;
    // Automatic lists consist of the names of wired plugs, so a plug that goes can change them.
    RefreshAutoEnumPlugs();
}

void CUG::OnStructureChanged()
{
    if (parent_) parent_->Notify(kChildChanged, reinterpret_cast<intptr_t>(static_cast<CDocOb*>(this)));
    RefreshAutoEnumPlugs();
}

void CUG::SendPlugValueToDsp(IPlug* plug)
{
    if (!dspObject_ || plug->IsGuiPin()) return;
    // A plug that keeps its own value is sent in either case. Otherwise outputs are skipped, and
    // so are inputs fed by an active module, where the wire supplies the value and not the
    // default.
    if (!plug->KeepsOwnValue())
    {
        if (plug->GetDirection() == 1) return;
        if (plug->IsConnectedToActiveModule()) return;
    }
    const int index = GetDspPlugIndex(plug);
    // -1 means the plug has no DSP pin. The upper bound covers a document that has gained plugs
    // since the engine's object was built.
    if (index < 0 || index >= dspObject_->GetPlugCount()) return;
    if (UPlug* pin = dspObject_->GetPlug(index)) pin->SetDefaultFromText(plug->GetValueText());
}

void CUG::OnPlugEvent(IPlug* plug, IPlug* other, int32_t code)
{
    if (!plug) return;
    if (code == kCodeGuiLineRemoved && plug->IsGuiPin()) plug->ForwardNotification();
    // An enumeration changed where the plug leads: a plug that configures the module's parameter gives
    // that parameter the other plug's list (a list control wired to a choice takes its entries).
    if (code != kCodeEnumChanged || !other || !plug->IsAutoConfigureParameter()) return;
    CPatchManager* manager = GetPatchManager();
    if (!manager) return;
    for (IPlug* p : plugs_)
    {
        // The first parameter plug decides: the loop returns there even if its parameter is
        // missing or is no enumeration.
        if (!p->IsParameterPin()) continue;
        PatchParameter_base* parameter = manager->FindParameter(this, p->GetParameterId());
        if (parameter && dynamic_cast<MetaData_enum*>(parameter))
        {
            // Through the field: a list that differs also goes to the running twin ("meta"), so
            // that host automation and MIDI controllers map the value with the new list.
            const CString list = other->GetEnumListText();
            // The length is given in bytes, two per UTF-16 unit: "a,b,c" has 5 characters and is
            // sent as 10.
            parameter->SetFieldRaw(kFieldEnumList, list.c_str(), int32_t(list.GetLength()) * 2, 0, -1);
            // The stored number may stand for another entry of the new list, so listeners to the
            // value are told too.
            parameter->NotifyFieldChanged(kFieldValue, 0);
        }
        return;
    }
}

// Changes what observers show, not title_ itself. A polyphonic object with sort order 12 and voice
// 0, titled Osc, appears as "+12v0 Osc"; a negative sort order, meaning none yet, shows as a
// question mark.
void CUG::ShowDspOrderInTitle()
{
    if (!dspObject_) return;
    CString label;
    if (dspObject_->flags & UGF_POLYPHONIC) label += u"+";
    label += dspObject_->sortOrder < 0 ? CString(u"?") : IntToText(dspObject_->sortOrder);
    if (dspObject_->voiceNumber >= 0) label += CString(u"v") + IntToText(dspObject_->voiceNumber) + u" ";
    label += title_.Get();
    Notify(kTitleChanged, reinterpret_cast<intptr_t>(label.c_str()));
}

// Asks upwards through the parents, so excluding a container also excludes what lies inside it at
// any depth.
bool CUG::IsExcludedFromDsp()
{
    if (excluded_) return true;
    return parent_ && static_cast<CUG*>(parent_)->IsExcludedFromDsp();
}

namespace
{
// The class of document module a description makes, learnt once per description by making one.
const CRuntimeClass* describedModuleClass(Module_Info& info)
{
    static std::mutex lock;
    static std::map<std::pair<const Module_Info*, std::u16string>, const CRuntimeClass*> classes;
    // Held while the trial module is made, so creating a document object must not lead back here
    // on the same thread: std::mutex cannot be locked twice by one thread.
    const std::scoped_lock held(lock);
    // The id belongs to the key along with the address, so another description that later occupies
    // the same address gets an entry of its own, provided its id differs.
    const auto key =
        std::make_pair(static_cast<const Module_Info*>(&info), std::u16string(info.GetId().view()));
    if (const auto found = classes.find(key); found != classes.end()) return found->second;
    const std::unique_ptr<CDocOb> made(info.CreateDocumentObject());
    const CRuntimeClass* madeClass = made ? made->GetRuntimeClass() : nullptr;
    // A description that makes no object is remembered as null too, and IsOfItsDescriptionsKind
    // accepts the module in that case.
    classes.emplace(key, madeClass);
    return madeClass;
}
} // namespace

bool CUG::IsOfItsDescriptionsKind()
{
    if (!moduleInfo_ || TakesAnyDescription()) return true;
    const CRuntimeClass* described = describedModuleClass(*moduleInfo_);
    const CRuntimeClass* own = GetRuntimeClass();
    // Derivation counts both ways, so a more general or a more special class passes; only classes
    // on separate branches are refused.
    return !described || !own || own->IsDerivedFrom(described) || described->IsDerivedFrom(own);
}

IPlug* CUG::GetPlug(int index) const
{
    if (index < 0 || index >= int(plugs_.size()))
        throw std::invalid_argument("CUG::GetPlug: index out of range");
    return plugs_[size_t(index)];
}

// n counts matches from 0, because n-- runs only when direction and datatype both fit: with n = 1
// the first match is passed over and the second returned.
IPlug* CUG::FindPlug(int32_t direction, int32_t datatype, int n)
{
    for (IPlug* p : plugs_)
        if (p->GetDirection() == direction && p->GetDatatype() == datatype && n-- == 0) return p;
    return nullptr;
}

IPlug* CUG::GetPlugById(int32_t id)
{
    for (IPlug* p : plugs_)
        if (p->GetId() == id) return p;
    return nullptr;
}

// Names need not be unique; the first match in plug order is returned.
IPlug* CUG::GetPlugByName(const CString& name)
{
    for (IPlug* p : plugs_)
        if (p->GetName() == name) return p;
    return nullptr;
}

// The container IO flag is tested first, so such a pin gets no SDK2 decorator even if both flags
// are set. The new plug is not in the vector yet: the caller hands it over with InsertPlug.
IPlug* CUG::CreatePlug(InterfaceObject* description)
{
    if (description->GetFlags() & PinFlags::ContainerIo) return new CPlugIO4(this, description);
    auto* plug = new CPlug4(this, description);
    if (description->GetFlags() & PinFlags::Sdk2Pin) plug->AddDecorator(new Plug_decorator_sdk2(description));
    return plug;
}

void CUG::InsertPlug(IPlug* plug)
{
    if (!plug) return;
    plug->SetOwner(this);
    // Finds the first plug that must come after the new one, so plugs of equal rank stay in order
    // of insertion: a second 2 put into 1, 2, 3 lands just before the 3.
    auto it = std::find_if(plugs_.begin(), plugs_.end(), [plug](IPlug* p) { return PlugOrderLess(plug, p); });
    plugs_.insert(it, plug);
}

void CUG::AddPlugAndNotify(IPlug* plug)
{
    InsertPlug(plug);
    if (parent_) parent_->Notify(kChildChanged, reinterpret_cast<intptr_t>(static_cast<CDocOb*>(this)));
}

// Numbers only the plugs that have a pin in the engine. For an input, a pure GUI pin, an output
// and a spare, in that order, the results are 0, -1, 1 and -1. CreatePlugsFromDocument has to
// count the same way for these numbers to match.
int CUG::GetDspPlugIndex(IPlug* plug)
{
    auto hasDspPin = [](IPlug* p) { return !p->IsSpare() && (!p->IsGuiPin() || p->IsDualGuiDspPin()); };
    int index = 0;
    for (IPlug* p : plugs_)
    {
        if (p == plug) return hasDspPin(p) ? index : -1;
        if (hasDspPin(p)) ++index;
    }
    return -1;
}

UPlug* CUG::GetDspPlug(IPlug* plug)
{
    const int index = GetDspPlugIndex(plug);
    if (!dspObject_ || index < 0 || index >= dspObject_->GetPlugCount()) return nullptr;
    return dspObject_->GetPlug(index);
}

int CUG::IndexOfPlug(IPlug* plug) const
{
    auto it = std::find(plugs_.begin(), plugs_.end(), plug);
    return it == plugs_.end() ? -1 : int(it - plugs_.begin());
}

CPlugIO4* CUG::FindLastSpareIoPlug()
{
    for (auto it = plugs_.rbegin(); it != plugs_.rend(); ++it)
    {
        if (!(*it)->IsSpare()) continue;
        // A spare of another kind is passed over: only an IO plug can pair.
        if (auto* io = dynamic_cast<CPlugIO4*>(*it)) return io;
    }
    return nullptr;
}

void CUG::RefreshAutoEnumPlugs()
{
    // Walks a copy, since passing the change along a wire can reach code that adds or removes
    // plugs here.
    for (IPlug* p : std::vector<IPlug*>(plugs_))
    {
        if (!p->IsAutoEnumList()) continue;
        // A DSP plug reports the change to what feeds it, while an SDK2 GUI plug has the new list
        // written into its value holder.
        if (!p->IsGuiPin()) p->PropagateUpstream(p, kCodeEnumChanged);
        // A module going away puts no list into its own values: a derived module's are gone already.
        else if (p->IsSdk2Pin() && !destroying_)
            if (auto* value = dynamic_cast<variable_base<int16_t, MetaData_enum>*>(p->GetValueHolder()))
                value->GetMetaData().SetEnumList(p->GetEnumListText());
    }
}

void CUG::DeleteAllWires()
{
    size_t i = plugs_.size();
    while (i > 0)
    {
        const size_t before = plugs_.size();
        plugs_[i - 1]->DeleteAllLines();
        // Spares may have gone: start again from the new last plug.
        i = plugs_.size() != before ? plugs_.size() : i - 1;
    }
}

// Looks only at outputs, so wires running from the other module into this one are not marked.
// Parallel wires are all highlighted, as the search goes on after the first hit.
bool CUG::HighlightLinesTo(CUG* module)
{
    bool any = false;
    for (IPlug* p : plugs_)
    {
        if (p->GetDirection() != 1) continue;
        CLineList& lines = p->GetLines();
        for (POSITION pos = lines.GetHeadPosition(); pos;)
        {
            CLine2* line = lines.GetNext(pos);
            IPlug* other = line ? line->GetOtherEnd(p) : nullptr;
            if (other && other->GetOwner() == module)
            {
                line->HighlightRed();
                any = true;
            }
        }
    }
    return any;
}

CString CUG::GetPath()
{
    CString path;
    // The outermost container has no parent and is left out: Osc inside Synth inside the root
    // gives "/Synth/Osc", and Osc directly in the root gives "/Osc".
    for (CContainer* c = parent_; c && c->GetParent(); c = c->GetParent())
        path = CString(u"/") + c->GetTitle() + path;
    return path + u"/" + title_.Get();
}

void CUG::ToggleExcluded()
{
    excluded_ = !excluded_;
    // Observers receive the address of the flag, not its value, and have to read the new state
    // through it.
    Notify(kExcludedToggled, reinterpret_cast<intptr_t>(&excluded_));
    // A running engine is built again without (or with) the module; a stopped one is left as it
    // is (its next start builds the graph anew).
    if (ks::engineRunningOf(*this)) ks::restartEngineOf(*this);
    SetModified();
}

// Spare plugs are left out, as they are only placeholders for further connections.
int CUG::CountAudioPlugs(int32_t direction)
{
    int n = 0;
    for (IPlug* p : plugs_)
        if (p->GetDirection() == direction && p->GetDatatype() == kDatatypeAudio && !p->IsSpare()) ++n;
    return n;
}

// Gives the first match in plug order, or null. GUI pins of the same datatype are passed over,
// here and in FindMidiOutputPlug.
IPlug* CUG::FindMidiInputPlug()
{
    for (IPlug* p : plugs_)
        if (p->GetDirection() == 0 && p->GetDatatype() == kDatatypeMidi && !p->IsGuiPin()) return p;
    return nullptr;
}

IPlug* CUG::FindMidiOutputPlug()
{
    for (IPlug* p : plugs_)
        if (p->GetDirection() == 1 && p->GetDatatype() == kDatatypeMidi && !p->IsGuiPin()) return p;
    return nullptr;
}
