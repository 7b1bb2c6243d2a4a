/*
 * Keeps a plug's wires, answers questions about the plug through its description chain, and
 * carries changes from plug to plug. CPlug4 asks the chain headed by wrapped_ for nearly
 * everything, while CPlugIO4 stores its own direction and datatype and hands searches and
 * propagation to its twin across the container boundary. A loaded plug is read by Serialize and
 * then bound to its module's pins by OnCreate(true); a new spare comes from DuplicatePlug, joins
 * its owner and then gets OnCreate(false). Adding a wire can therefore create plugs, and
 * OnLineRemoved can delete the plug it is called on. Lookups and propagations share thread-local
 * counters that keep loops finite.
 */
#include "document/CPlug4.h"

#include "catalogue/Module_Info.h"
#include "document/CContainer.h"
#include "document/CLine2.h"
#include "document/CUG.h"
#include "document/DocIterators.h"
#include "document/InterfaceObject.h"
#include "document/PlugDecorators.h"
#include "engine/Helpers.h"
#include "patch/CPatchManager.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

IMPLEMENT_SERIAL(CPlug4, PlugDescriptionDecorator, 1)
IMPLEMENT_SERIAL(CPlugIO4, CPlug4, 1)

namespace
{
// The SDK2 part of a plug's description chain, or null.
Plug_decorator_sdk2* cplug4Sdk2Part(IPlugDescriptionDecorator* head)
{
    Plug_decorator_sdk2* sdk2 = nullptr;
    // The step limit ends the walk even if the chain leads back into itself; the result is then
    // null, as for a chain without this part.
    for (int steps = 0; head && !sdk2 && steps < ks::kMaxChainLength; ++steps, head = head->GetWrapped())
        sdk2 = dynamic_cast<Plug_decorator_sdk2*>(head);
    return sdk2;
}

constexpr int32_t kDatatypeEnum = 0;
constexpr int32_t kCodeEnumChanged = 27;
constexpr int32_t kCodeGuiLineRemoved = 54;
constexpr int32_t kCodeLinkedValue = 35;
constexpr int32_t kCodeChildChanged = 7;
constexpr int kMaxRouteDepth = 64;

// Lookups that follow wires and container twins (lists, extensions, the real pin) stop after a
// bounded number of steps, so a design whose twins form a loop cannot trap them.
thread_local int tRouteDepth = 0;
// The count covers the object's lifetime, so every return path lowers it again. FindInDirection,
// IsGuiPin, GetEnumListText and GetFileExtension draw on the same count, so a lookup that passes
// from one into another uses up one common budget.
struct RouteStep
{
    RouteStep() { ++tRouteDepth; }
    ~RouteStep() { --tRouteDepth; }
    // Depth 64 still runs; the 65th nested step gives up, and its method returns null, false or an
    // empty string.
    bool tooDeep() const { return tRouteDepth > kMaxRouteDepth; }
};

// One propagation visits each plug once: wires and container twins may lead back to a plug already
// passed (a loop through a container), which would otherwise recurse without end.
thread_local std::unordered_set<const IPlug*> tVisited;
thread_local int tPropagationDepth = 0;
// Lives on the stack for one plug's turn. A propagation started from within another on the same
// thread joins it: it shares the set and passes over plugs already visited.
struct PropagationVisit
{
    explicit PropagationVisit(const IPlug* plug)
    {
        if (tPropagationDepth++ == 0) tVisited.clear();
        // insert reports false for a plug that is already in the set, and the caller then skips
        // its step.
        first = tVisited.insert(plug).second;
    }
    ~PropagationVisit()
    {
        if (--tPropagationDepth == 0) tVisited.clear();
    }
    bool first;
};

// Copies the wires, without null entries, so that a callback may add or remove wires while the
// caller loops. The copy does not own them: a wire must outlive the loop that uses it.
std::vector<CLine2*> linesOf(CLineList& list)
{
    std::vector<CLine2*> lines;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        if (CLine2* line = list.GetNext(pos)) lines.push_back(line);
    return lines;
}

/// The first plug that the destination walk from `start` (it_plug_destinations) meets: the same
/// depth-first order over lines and container twins, but reading each plug's lines only as far as
/// needed, so that a plug with many lines answers at its first ordinary end. Null when none.
IPlug* firstDestinationOf(IPlug* start)
{
    struct Frame
    {
        IPlug* plug;
        // The wire to read next in this plug's list, null once the list is used up. GetNext moves
        // it on, so a frame resumes after the wire that led away from it.
        POSITION next;
    };
    std::vector<Frame> frames;
    if (start) frames.push_back({start, start->GetLines().GetHeadPosition()});
    while (!frames.empty())
    {
        // A reference into the vector, valid until the push_back below; nothing may use it after
        // that.
        Frame& top = frames.back();
        if (!top.next)
        {
            frames.pop_back();
            continue;
        }
        IPlug* from = top.plug;
        CLine2* line = from->GetLines().GetNext(top.next);
        IPlug* end = line ? line->GetOtherEnd(from) : nullptr;
        if (!end) continue;
        auto* io = dynamic_cast<CPlugIO4*>(end);
        if (!io) return end;
        // A container plug: the walk goes on from its twin, unless that is already on the way.
        IPlug* twin = io->GetTwin();
        // Compares with the plugs on the present path, not with those whose frames are already
        // popped. That is enough to stop a loop, though a twin may be walked again along another
        // path.
        const bool onTheWay =
            std::any_of(frames.begin(), frames.end(), [twin](const Frame& f) { return f.plug == twin; });
        if (twin && !onTheWay) frames.push_back({twin, twin->GetLines().GetHeadPosition()});
    }
    return nullptr;
}

/// Where `line` is in `lines`, looking at the last one first: lines go in the reverse of the order
/// they came when a container is taken down.
POSITION findLine(CLineList& lines, CLine2* line)
{
    // The tail is tested first, so removing wires last to first needs no search. The empty check
    // comes before GetTail, which needs an element; a wire that is not in the list gives null.
    if (!lines.IsEmpty() && lines.GetTail() == line) return lines.GetTailPosition();
    return lines.Find(line);
}

// Tells the surrounding container that this module changed. The module is cast to CDocOb* before
// it becomes an integer, so the receiver must cast back to CDocOb*, as a base class may lie at
// another address.
void notifyContainerOf(CUG* module)
{
    if (module && module->GetParent())
        module->GetParent()->Notify(kCodeChildChanged,
                                    reinterpret_cast<intptr_t>(static_cast<CDocOb*>(module)));
}
} // namespace

// ---- CPlug4 -----------------------------------------------------------------------------------------

CPlug4::~CPlug4()
{
    // The wires go while the chain is still attached, because the plug answers for its name, type
    // and direction through wrapped_.
    DeleteAllLines();
    NotifyUntilDetached(Notifier::kDestroying);
    if (IPlugDescriptionDecorator* head = wrapped_)
    {
        // Cleared before the chain is told, so that no pointer to a decorator that deletes itself
        // stays here. keptDescription_ is a member and is destroyed after this body, so a private
        // description outlasts the call.
        wrapped_ = nullptr;
        head->OnPlugDeleted(this);
    }
}

void CPlug4::Serialize(CArchive& ar)
{
    ks::requireLoading(ar);
    wrapped_ = ks::readDescriptionReference(ar);
    // Wires are put straight into the list and not through AddLine, so loading makes no spares,
    // copies no values and sends no propagation.
    for (CLine2* line : ks::readCheckedList<CLine2>(ar))
        lines_.AddTail(line);
}

// Drops the pointers without deleting what they point at. The destructor then finds no wires to
// delete and no chain to notify.
void CPlug4::ForgetLoadedLinks()
{
    wrapped_ = nullptr;
    owner_ = nullptr;
    linkedPlug_ = nullptr;
    lines_.RemoveAll();
}

bool CPlug4::IsConnectedTo(IPlug* other)
{
    for (CLine2* line : linesOf(lines_))
        if (line->GetFrom() == other || line->GetTo() == other) return true;
    return false;
}

IPlug* CPlug4::GetFirstConnectedPlug()
{
    if (lines_.IsEmpty()) return nullptr;
    CLine2* line = lines_.GetHead();
    return line ? line->GetOtherEnd(this) : nullptr;
}

// True as soon as one wire ends at a plug whose module takes part in the DSP; no wires, or far
// ends without an owner, give false.
bool CPlug4::IsConnectedToActiveModule()
{
    for (CLine2* line : linesOf(lines_))
    {
        IPlug* other = line->GetOtherEnd(this);
        if (other && other->GetOwner() && !other->GetOwner()->IsExcludedFromDsp()) return true;
    }
    return false;
}

void CPlug4::GetLinkedValue(IPlug*& plug, CString& text)
{
    plug = linkedPlug_;
    text = linkedText_;
}

CString CPlug4::GetEnumListText()
{
    RouteStep step;
    if (step.tooDeep()) return CString();
    const bool sdk2 = IsSdk2Pin();
    const int32_t direction = GetDirection();
    // The plug that holds the list answers itself: an input (0) that is not SDK2, or an SDK2
    // output (1). Others ask the plug at their first wire. For example, a non-SDK2 output wired to
    // such an input fails this test, moves to the input and gets the input's list.
    if ((direction == 0 && !sdk2) || (direction == 1 && sdk2))
    {
        const CString metadata = wrapped_->GetMetadata(this);
        return owner_ ? owner_->GetPlugListText(this, metadata) : metadata;
    }
    IPlug* first = GetFirstConnectedPlug();
    return first ? first->GetEnumListText() : CString();
}

void CPlug4::SetLinkedValue(IPlug* plug, const CString& text)
{
    // Both fields are set before the wires are notified, so a listener that calls GetLinkedValue
    // sees the new pair.
    linkedPlug_ = plug;
    linkedText_ = text;
    NotifyLines(kCodeLinkedValue, 0);
}

void CPlug4::SetValue(const CString& text)
{
    // Direction 0 is an input. A value for an output is dropped without notice unless it is a GUI
    // pin or keeps its own value.
    if (GetDirection() == 0 || IsGuiPin() || KeepsOwnValue()) wrapped_->SetValue(this, text);
}

void CPlug4::SetDefault(const CString& text)
{
    if (GetDirection() == 0 || IsGuiPin() || KeepsOwnValue()) wrapped_->SetDefault(this, text);
}

void CPlug4::AddLine(CLine2* line)
{
    addLineAsPlug(line);
}

void CPlug4::addLineAsPlug(CLine2* line)
{
    // Read before the wire joins the list: a CPlugIO4 counts as spare by its number of wires and
    // would no longer be one afterwards.
    const bool wasSpare = IsSpare();
    lines_.AddTail(line);
    if (owner_) owner_->OnLineAdded(line);
    // On its first wire, a plug that keeps its own value takes over the value of the plug at the
    // destination; later wires leave it alone.
    if (KeepsOwnValue() && lines_.GetCount() == 1)
        if (IPlug* destination = line->GetTo()) SetValue(destination->GetValueText());
    if (wasSpare)
    {
        if (IsAutoRename())
            if (IPlug* other = line->GetOtherEnd(this)) SetName(other->GetName());
        if (CUG* owner = owner_)
            if (IPlug* spare = DuplicatePlug())
            {
                owner->AddPlugAndNotify(spare);
                spare->OnCreate(false);
            }
    }
    // The news goes towards the plugs that read the list from the far end: upstream to the outputs
    // for DSP pins, downstream to the inputs for SDK2 GUI pins. It must follow AddTail, as the
    // walk uses the list of wires.
    if (GetDatatype() == kDatatypeEnum)
    {
        if (!IsGuiPin())
            PropagateUpstream(this, kCodeEnumChanged);
        else if (IsSdk2Pin())
            PropagateDownstream(this, kCodeEnumChanged);
    }
    wrapped_->OnLineAdded(this, line);
}

void CPlug4::OnCreate(bool loaded)
{
    if (loaded)
    {
        // Bind to the current catalogue's description of the pin; a pin the module type no longer has
        // keeps the loaded description, as a private copy because the design's records go after loading.
        auto* loadedDescription = dynamic_cast<InterfaceObject*>(GetDescription());
        if (loadedDescription)
        {
            Module_Info* info = owner_ ? owner_->GetModuleInfo() : nullptr;
            InterfaceObject* found = nullptr;
            if (info)
            {
                if (IsGuiPin() && !IsSdk2Pin() && loadedDescription->IsGuiPin())
                {
                    // GUI pins are looked up by the description's id first. The fallback among the
                    // DSP pins uses the plug's own id, which comes through the whole chain and may
                    // differ.
                    found = info->FindGuiPin(loadedDescription->GetId());
                    if (!found) found = info->FindDspPin(GetId());
                }
                else
                {
                    found = info->FindDspPin(loadedDescription->GetId());
                }
            }
            if (found)
            {
                if (found != loadedDescription)
                {
                    // The chain is pointed at the catalogue's description before the private copy
                    // is freed, so it does not refer to a deleted object in between.
                    elementAboveDescription()->SetWrapped(found);
                    if (loadedDescription == keptDescription_.get()) keptDescription_.reset();
                }
                // A pin of an older-interface description keeps its value in the SDK2 part's holder: a
                // design that stored the plug without that part gets one, so the value is held.
                if (found->IsSdk2Pin() && !cplug4Sdk2Part(wrapped_)) AddDecorator(new Plug_decorator_sdk2());
            }
            else if (loadedDescription != keptDescription_.get())
            {
                KeepDescription(std::unique_ptr<InterfaceObject>(loadedDescription->Clone()));
            }
        }
    }
    // Runs after the binding above, so that the chain handles the event with its final description
    // and decorators.
    wrapped_->OnPlugCreated(this, loaded);
    // A host-connected pin's parameter is made on first use of its name, so that the panel binds it.
    if (HasHostConnect())
        if (CPatchManager* manager = owner_ ? owner_->GetPatchManager() : nullptr)
        {
            CString name = GetHostConnect();
            if (name.IsEmpty()) name = GetName();
            manager->GetHostControlParameter(name, true);
        }
}

void CPlug4::RemoveLine(CLine2* line)
{
    // Sent while the wire is still in the list, since a container plug works out from its wires
    // whether it is a GUI pin.
    if (line->GetTo() == this && IsGuiPin()) PropagateDownstream(this, kCodeGuiLineRemoved);
    // Takes the wire out of the list without deleting it; a wire that is not there changes
    // nothing.
    if (POSITION pos = findLine(lines_, line)) lines_.RemoveAt(pos);
}

void CPlug4::OnLineRemoved()
{
    // Copied because RemovePlug deletes this plug, after which no member may be read. Callers must
    // likewise not touch the plug after this call.
    CUG* owner = owner_;
    if (!owner) return;
    owner->OnLineRemoved(this);
    if (IsRemovableSpare())
    {
        owner->RemovePlug(this); // deletes this plug
        notifyContainerOf(owner);
    }
}

void CPlug4::DeleteAllLines()
{
    while (!lines_.IsEmpty())
    {
        // An entry that is null or not a CLine2 leaves the list without being deleted. The wire is
        // taken out before DetachPlug and the delete, so calls back into this plug no longer find
        // it, and the head is read afresh on each turn.
        CObject* head = lines_.CObList::GetHead();
        lines_.RemoveHead();
        if (auto* line = dynamic_cast<CLine2*>(head))
        {
            line->DetachPlug(this);
            delete line;
        }
    }
}

void CPlug4::NotifyLines(int32_t code, intptr_t data)
{
    for (CLine2* line : linesOf(lines_))
        line->Notify(code, data);
}

// Walks against the flow until it meets outputs, whose modules receive OnPlugEvent. The origin is
// passed on unchanged, so the receiver knows where the change began.
void CPlug4::PropagateUpstream(IPlug* origin, int32_t code)
{
    PropagationVisit visit(this);
    if (visit.first) propagateUpstreamStep(origin, code);
}

void CPlug4::PropagateDownstream(IPlug* origin, int32_t code)
{
    PropagationVisit visit(this);
    if (visit.first) propagateDownstreamStep(origin, code);
}

void CPlug4::propagateUpstreamStep(IPlug* origin, int32_t code)
{
    if (GetDirection() == 1)
    {
        if (owner_) owner_->OnPlugEvent(this, origin, code);
        return;
    }
    for (CLine2* line : linesOf(lines_))
        if (IPlug* source = line->GetFrom(); source && source != this)
            source->PropagateUpstream(origin, code);
}

// The mirror of the upstream step: an input ends the walk and informs its module, an output passes
// the code to the plugs it feeds.
void CPlug4::propagateDownstreamStep(IPlug* origin, int32_t code)
{
    if (GetDirection() != 1)
    {
        if (owner_) owner_->OnPlugEvent(this, origin, code);
        return;
    }
    for (CLine2* line : linesOf(lines_))
        if (IPlug* destination = line->GetTo(); destination && destination != this)
            destination->PropagateDownstream(origin, code);
}

IPlug* CPlug4::DuplicatePlug()
{
    auto* description = dynamic_cast<InterfaceObject*>(GetDescription());
    if (!description || !owner_) return nullptr;
    IPlug* plug = owner_->CreatePlug(description);
    // A private description dies with the plug that keeps it, so the new plug gets its own clone
    // and does not share the pointer.
    if (description == keptDescription_.get())
        if (auto* copy = dynamic_cast<CPlug4*>(plug))
            copy->KeepDescription(std::unique_ptr<InterfaceObject>(description->Clone()));
    if (description->IsAutoDuplicate())
    {
        Module_Info* info = owner_->GetModuleInfo();
        // The new plug is numbered after the last one: if that has id 4, this one gets 5. This
        // relies on the new plug not yet being in the owner's list, which is why callers add it
        // afterwards.
        if (info && info->GetSdkKind() == 2 && owner_->GetPlugCount() > 0)
            plug->SetId(owner_->GetPlugs().back()->GetId() + 1);
        else if (description->IsParameterPin() && description->GetDirection() == DR_OUT &&
                 description->IsSdk2Pin())
            TakeOwnParameter(info, description->GetParameterId());
    }
    return plug;
}

void CPlug4::TakeOwnParameter(Module_Info* info, int32_t describedId)
{
    // The connected copy of a patch-memory output gets a parameter of its own, made from the pin's
    // record under the next free id; the new spare keeps the pin's id.
    const ParameterRecord* described = info ? info->FindParameter(describedId) : nullptr;
    Plug_decorator_sdk2* sdk2 = cplug4Sdk2Part(wrapped_);
    CPatchManager* manager = owner_->GetPatchManager();
    if (!described || !sdk2 || !manager) return;
    // Starting at -1 makes the first id 0 when no plug reports one; with ids 0, 1 and 4 in use the
    // copy gets 5.
    int32_t highest = -1;
    for (IPlug* p : owner_->GetPlugs())
        highest = std::max(highest, p->GetParameterId());
    ParameterRecord copy = *described;
    copy.id = highest + 1;
    // Set before the manager is called, because the binding below receives just the plug and has
    // to learn the new id from it.
    sdk2->SetOwnParameterId(copy.id);
    manager->GetOrCreateParameter(owner_, copy, info->GetSdkKind() == 1);
    manager->BindSdk2PatchMemoryPin(this);
}

IPlugDescriptionDecorator* CPlug4::AddDecorator(IPlugDescriptionDecorator* decorator)
{
    IPlugDescriptionDecorator* head = wrapped_;
    const int32_t priority = decorator->GetPriority();
    // A lower priority sits nearer the plug and is asked first. Into a chain of 10, 30 and the
    // description, a decorator of 20 goes between 10 and 30. An equal priority goes below the head
    // but above an equal element further down.
    if (!head || priority < head->GetPriority())
    {
        decorator->SetWrapped(head);
        wrapped_ = decorator;
        return decorator;
    }
    IPlugDescriptionDecorator* above = head;
    IPlugDescriptionDecorator* below = head->GetWrapped();
    for (int steps = 0; below && below->GetPriority() < priority && steps < ks::kMaxChainLength; ++steps)
    {
        above = below;
        below = below->GetWrapped();
    }
    decorator->SetWrapped(below);
    above->SetWrapped(decorator);
    return decorator;
}

void CPlug4::RemoveDecorator(IPlugDescriptionDecorator* decorator)
{
    if (!wrapped_ || !wrapped_->GetWrapped()) return; // only the description: nothing to remove
    // The plug itself acts as the element above the head, so removing the topmost decorator needs
    // no special case.
    IPlugDescriptionDecorator* above = static_cast<PlugDescriptionDecorator*>(this);
    IPlugDescriptionDecorator* node = wrapped_;
    for (int steps = 0; node && steps < ks::kMaxChainLength; ++steps)
    {
        if (!node->GetWrapped()) return; // the description itself is never removed
        if (node == decorator)
        {
            // The neighbours are joined before the node is deleted, as its link is needed here and
            // the chain must not pass through a deleted element.
            above->SetWrapped(node->GetWrapped());
            node->Delete();
            return;
        }
        above = node;
        node = node->GetWrapped();
    }
}

// Returns this plug if it already has the wanted direction, otherwise goes on through its first
// wire; further wires are not tried. Null when the route ends or gets too deep.
IPlug* CPlug4::FindInDirection(int32_t direction)
{
    RouteStep step;
    if (step.tooDeep()) return nullptr;
    if (GetDirection() == direction) return this;
    IPlug* first = GetFirstConnectedPlug();
    return first ? first->FindInDirection(direction) : nullptr;
}

IPlugDescriptionDecorator* CPlug4::GetDescription()
{
    return ks::innermostDescription(wrapped_);
}

IPlugDescriptionDecorator* CPlug4::elementAboveDescription()
{
    IPlugDescriptionDecorator* node = static_cast<PlugDescriptionDecorator*>(this);
    for (int steps = 0; steps < ks::kMaxChainLength; ++steps)
    {
        IPlugDescriptionDecorator* below = node->GetWrapped();
        // With nothing, or just the description, below it, the plug itself is the answer, so
        // callers can use SetWrapped without treating an undecorated plug separately.
        if (!below || !below->GetWrapped()) return node;
        node = below;
    }
    return node;
}

void CPlug4::KeepDescription(std::unique_ptr<InterfaceObject> description)
{
    IPlugDescriptionDecorator* above = elementAboveDescription();
    // The chain gets the new description first; the assignment below may free the previous private
    // copy, which the chain must no longer use by then.
    above->SetWrapped(description.get());
    keptDescription_ = std::move(description);
}

// ---- CPlugIO4 ---------------------------------------------------------------------------------------

CPlugIO4::~CPlugIO4()
{
    if (twin_ && twin_->twin_ == this) twin_->twin_ = nullptr;
    twin_ = nullptr;
}

void CPlugIO4::Serialize(CArchive& ar)
{
    CPlug4::Serialize(ar);
    uint16_t direction = 0;
    uint16_t datatype = 0;
    // The record stores both as 16-bit values, so they are read into locals of that size and then
    // widened.
    ar >> direction >> datatype;
    direction_ = direction;
    datatype_ = datatype;
    ar >> twin_;
}

void CPlugIO4::ForgetLoadedLinks()
{
    CPlug4::ForgetLoadedLinks();
    twin_ = nullptr;
}

// A container plug has no kind of its own and takes that of the first ordinary plug reached from
// its own wires, or failing that from its twin's. With no such plug on either side it counts as a
// DSP pin.
bool CPlugIO4::IsGuiPin()
{
    RouteStep step;
    if (step.tooDeep()) return false;
    for (CPlugIO4* from : {this, twin_})
    {
        if (!from) continue;
        if (IPlug* first = firstDestinationOf(from)) return first->IsGuiPin();
    }
    return false;
}

bool CPlugIO4::IsUnroutedIoPlug()
{
    return !twin_ || !twin_->IsConnectedToActiveModule();
}

CString CPlugIO4::GetFileExtension()
{
    RouteStep step;
    if (step.tooDeep()) return CString();
    // The real pin is an output for GUI routes and an input for DSP routes, the same ends that
    // CPlug4 treats as holders of an enum list.
    IPlug* real = FindInDirection(IsGuiPin() ? 1 : 0);
    return real ? real->GetFileExtension() : CString();
}

CString CPlugIO4::GetEnumListText()
{
    RouteStep step;
    if (step.tooDeep()) return CString();
    IPlug* real = FindInDirection(IsGuiPin() ? 1 : 0);
    return real ? real->GetEnumListText() : CString();
}

PinRange CPlugIO4::GetRange()
{
    IPlug* input = FindInDirection(0);
    return input ? PinRange(input->GetEnumListText()) : PinRange(10, 0, 10, 0);
}

void CPlugIO4::SetName(const CString& name)
{
    CPlug4::SetName(name);
    // The comparison ends the exchange: the twin takes the name, finds this plug already has it
    // and does not call back.
    if (twin_ && twin_->GetName() != name) twin_->SetName(name);
}

// A plug on an IO module looks for a partner on the container around it, a plug on a container
// looks inside on its IO module. On false the pairing is left as it was.
bool CPlugIO4::linkTwin()
{
    if (!owner_) return false;
    CUG* otherSide = nullptr;
    if (owner_->GetModuleFlags() & ModuleFlags::IoModule)
        otherSide = owner_->GetParent();
    else if (auto* container = dynamic_cast<CContainer*>(owner_))
        otherSide = container->EnsureIoModule();
    if (!otherSide) return false;
    CPlugIO4* twin = otherSide->FindLastSpareIoPlug();
    if (!twin || twin == this) return false;
    twin_ = twin;
    twin->twin_ = this;
    return true;
}

void CPlugIO4::AddLine(CLine2* line)
{
    // Must be read before pairing and before the wire is added, since both the twin's wires and
    // this plug's count.
    const bool wasFree = isFree();
    if (wasFree)
    {
        IPlug* other = line->GetFrom() != this ? line->GetFrom() : line->GetTo();
        // Without a spare on the other side the plug still takes its type from the wire and stays
        // unpaired; nothing changes over there.
        linkTwin();
        if (other)
        {
            datatype_ = other->GetDatatype();
            if (other->GetDirection() == 0)
            {
                // Wired to an input, this plug must act as an output, and its twin as an input on
                // the other side. For example, other = 0 gives this = 1 and twin = 0; other = 1
                // gives the reverse.
                direction_ = 1;
                if (twin_)
                {
                    twin_->SetTypeAndDirection(datatype_, 0);
                    // Comes after the twin's direction is set to 0, because SetValue accepts a
                    // value for an input.
                    twin_->SetValue(other->GetValueText());
                }
            }
            else
            {
                direction_ = 0;
                if (twin_) twin_->SetTypeAndDirection(datatype_, 1);
            }
            SetName(other->GetName());
        }
    }
    // Runs once type and direction are settled, as it checks for an enum datatype. The wire is not
    // in the list yet, so an unused plug still counts as spare here and gets its successor on this
    // side; the block below makes the one on the twin's side.
    addLineAsPlug(line);
    if (wasFree && twin_)
    {
        if (CUG* twinOwner = twin_->GetOwner())
            if (IPlug* spare = twin_->DuplicatePlug())
            {
                twinOwner->AddPlugAndNotify(spare);
                spare->OnCreate(false);
            }
        twin_->SetName(GetName());
    }
}

void CPlugIO4::Disconnect()
{
    if (!twin_) return;
    CPlugIO4* twin = twin_;
    // Both links are cut before the twin is removed, so nothing set off by the removal can come
    // back through the pair.
    twin_ = nullptr;
    twin->twin_ = nullptr;
    if (CUG* owner = twin->GetOwner())
    {
        owner->RemovePlug(twin);
        notifyContainerOf(owner);
    }
}

IPlug* CPlugIO4::FindInDirection(int32_t direction)
{
    RouteStep step;
    if (step.tooDeep()) return nullptr;
    // A container plug is not an answer itself. If its direction matches, the twin, which has the
    // opposite one, continues along its own wire: asked for 0, a plug of direction 0 passes to its
    // twin of direction 1, which goes on to the input it feeds.
    if (direction_ == direction) return twin_ ? twin_->FindInDirection(direction) : nullptr;
    IPlug* first = GetFirstConnectedPlug();
    return first ? first->FindInDirection(direction) : nullptr;
}

generic_feature* CPlugIO4::GetValueHolder()
{
    if (!IsGuiPin()) return nullptr;
    IPlug* real = FindInDirection(1);
    return real ? real->GetValueHolder() : nullptr;
}

void CPlugIO4::propagateUpstreamStep(IPlug* origin, int32_t code)
{
    if (direction_ == 1)
    {
        // Calls PropagateUpstream and not the step itself, so the twin is recorded as visited and
        // a loop through the container ends.
        if (twin_) twin_->PropagateUpstream(origin, code);
        return;
    }
    CPlug4::propagateUpstreamStep(origin, code);
}

void CPlugIO4::propagateDownstreamStep(IPlug* origin, int32_t code)
{
    if (direction_ != 1)
    {
        if (twin_) twin_->PropagateDownstream(origin, code);
        return;
    }
    CPlug4::propagateDownstreamStep(origin, code);
}

// ---- rules ------------------------------------------------------------------------------------------

bool PlugOrderLess(IPlug* a, IPlug* b)
{
    // IO plugs come last. Among the others, GUI pins precede DSP pins, except on built-in modules,
    // where the id alone decides.
    const bool ioA = a->IsIoPlug();
    if (ioA != b->IsIoPlug()) return !ioA;
    const bool guiA = a->IsGuiPin();
    if (guiA != b->IsGuiPin())
    {
        CUG* owner = a->GetOwner() ? a->GetOwner() : b->GetOwner();
        const bool builtIn = owner && (owner->GetModuleFlags() & ModuleFlags::BuiltIn);
        if (!builtIn) return guiA;
    }
    return a->GetId() < b->GetId();
}

bool CanConnect(IPlug* a, IPlug* b, CString& message)
{
    message.Empty();
    if (a == b) return false;
    // A free IO plug takes its direction, datatype and kind from the wire it is given, so the
    // three comparisons below do not apply to it.
    auto isFreeIo = [](IPlug* p) { return p->IsIoPlug() && p->IsSpare(); };
    if (!isFreeIo(a) && !isFreeIo(b))
    {
        if (a->GetDirection() == b->GetDirection())
        {
            message =
                u"Can't connect. An output must go to an input (plugs on the left = Inputs, right = Outputs";
            return false;
        }
        if (a->GetDatatype() != b->GetDatatype())
        {
            message = u"Can't connect different plug types (eg you can't connect a voltage p_to a filename)";
            return false;
        }
        if (a->IsGuiPin() != b->IsGuiPin())
        {
            message = u"Can't connect different plug types (GUI->DSP)";
            return false;
        }
    }
    if (!a->AcceptsAnotherLine())
    {
        message = u"This type of plug accepts only one output";
        return false;
    }
    if (!b->AcceptsAnotherLine())
    {
        message = u"This type of plug accepts only one input";
        return false;
    }
    if (b->GetDatatype() == kDatatypeEnum)
    {
        // The driving side is the one that takes its list from the far end: the output for DSP
        // pins, the input for GUI pins. Once it has a wire it already shows a list, so a further
        // plug that requires a match must have an equal one; without a wire there is nothing to
        // compare.
        IPlug* driving = a->GetDirection() == 1 ? a : b;
        IPlug* driven = driving == a ? b : a;
        if (a->IsGuiPin()) std::swap(driving, driven);
        if (driving->GetLineCount() > 0 && driven->RequiresMatchingList() &&
            !EnumListsEqual(a->GetEnumListText(), b->GetEnumListText()))
        {
            message = u"These plug's lists are not compatible";
            return false;
        }
    }
    if (a->IsConnectedTo(b))
    {
        message = u"These two plugs are already connected";
        return false;
    }
    return true;
}
