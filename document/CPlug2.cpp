/*
 * Answers questions about a legacy plug by looking its description up again at each call, so a new
 * owner or pin id takes effect at once. Yes-or-no answers mostly test bits from flags(), while
 * name, type, direction and range come straight from the description. Wires enter lines_ in
 * Serialize and are destroyed with the plug, unless ForgetLoadedLinks has emptied the list first.
 */
#include "document/CPlug2.h"

#include "catalogue/Module_Info.h"
#include "document/CLine2.h"
#include "document/CUG.h"
#include "document/DocumentVersion.h"
#include "document/InterfaceObject.h"

#include <typeinfo>

IMPLEMENT_SERIAL(CPlug2, CObject, VERSIONABLE_SCHEMA | 2)

namespace
{
// Made before any design can be read, so every legacy plug shares it.
const InterfaceObject* const kFallbackMade = CPlug2::FallbackDescription();
} // namespace

InterfaceObject* CPlug2::FallbackDescription()
{
    // Built on the first call and shared from then on, so callers must neither delete it nor keep
    // per-plug state in it.
    static InterfaceObject fallback(nullptr, typeid(void), u"?", 0, 5, u"", u"-1", 0);
    return &fallback;
}

CPlug2::~CPlug2()
{
    DeleteAllLines();
}

void CPlug2::Serialize(CArchive& ar)
{
    ks::requireLoading(ar);
    (void)kFallbackMade;
    ar >> pinId_ >> value_;
    // Before version 36 no list is read. Archive order is kept, which decides the wire
    // GetFirstConnectedPlug follows.
    if (GetDocumentVersion() >= 36)
        for (CLine2* line : ks::readCheckedList<CLine2>(ar))
            lines_.AddTail(line);
}

void CPlug2::ForgetLoadedLinks()
{
    // Empties the list without deleting the wires, so the destructor finds none to touch. With no
    // owner, GetDescription answers with the fallback.
    lines_.RemoveAll();
    owner_ = nullptr;
    linkedPlug_ = nullptr;
}

// Never returns null, which is why the accessors below use the result unchecked.
InterfaceObject* CPlug2::GetDescription()
{
    // A negative pin id, a plug without a module or a module without a record answer as the fallback.
    Module_Info* info = owner_ ? owner_->GetModuleInfo() : nullptr;
    InterfaceObject* description = (info && pinId_ >= 0) ? info->GetDspPinByIndex(pinId_) : nullptr;
    return description ? description : FallbackDescription();
}

uint32_t CPlug2::flags()
{
    return GetDescription()->GetFlags();
}

bool CPlug2::IgnoresPatchChange()
{
    return flags() & PinFlags::IgnorePatchChange;
}
bool CPlug2::HasNoDspPin()
{
    return flags() & PinFlags::NoDspPin;
}
bool CPlug2::IsAutoRename()
{
    return flags() & PinFlags::AutoRename;
}
bool CPlug2::IsParameterPin()
{
    return flags() & (PinFlags::DualGuiDsp | PinFlags::ParameterPin);
}
bool CPlug2::IsGuiPin()
{
    return flags() & PinFlags::GuiPin;
}
bool CPlug2::IsSdk2Pin()
{
    return GetDescription()->IsSdk2Pin(this);
}
bool CPlug2::IsDualGuiDspPin()
{
    // Both bits must be set, hence the comparison; in IsParameterPin either bit is enough.
    return (flags() & (PinFlags::GuiPin | PinFlags::DualGuiDsp)) == (PinFlags::GuiPin | PinFlags::DualGuiDsp);
}
bool CPlug2::IsMinimised()
{
    return flags() & PinFlags::Minimised;
}
bool CPlug2::KeepsOwnValue()
{
    return flags() & PinFlags::OwnValue;
}
bool CPlug2::IsAutoDuplicate()
{
    return flags() & PinFlags::AutoDuplicate;
}
bool CPlug2::RequiresMatchingList()
{
    return !(flags() & PinFlags::AnyList);
}
bool CPlug2::IsPrivate()
{
    return flags() & PinFlags::Private;
}
CString CPlug2::GetName()
{
    return GetDescription()->GetName();
}
int32_t CPlug2::GetDatatype()
{
    return GetDescription()->GetDatatype();
}
CString CPlug2::GetHint()
{
    return GetDescription()->GetHint();
}
int32_t CPlug2::GetDirection()
{
    return GetDescription()->GetDirection();
}
PinRange CPlug2::GetRange()
{
    return GetDescription()->GetRange(this);
}

IPlug* CPlug2::GetFirstConnectedPlug()
{
    if (lines_.IsEmpty()) return nullptr;
    CLine2* line = lines_.GetHead();
    return line ? line->GetOtherEnd(this) : nullptr;
}

void CPlug2::RemoveLine(CLine2* line)
{
    // A container's teardown takes lines in the reverse of the order they came: the last one first.
    POSITION pos =
        !lines_.IsEmpty() && lines_.GetTail() == line ? lines_.GetTailPosition() : lines_.Find(line);
    // A wire not in the list is ignored. The wire is only unlisted here, not deleted.
    if (pos) lines_.RemoveAt(pos);
}

void CPlug2::DeleteAllLines()
{
    while (!lines_.IsEmpty())
    {
        CObject* head = lines_.CObList::GetHead();
        // Unlisted before the delete, so the list never holds a freed wire and each round shortens
        // it.
        lines_.RemoveHead();
        if (auto* line = dynamic_cast<CLine2*>(head))
        {
            // Clears the wire's pointer to this plug first, so that its destructor calls
            // RemoveLine and OnLineRemoved on the other end only.
            line->DetachPlug(this);
            delete line;
        }
    }
}

IPlug* CPlug2::FindInDirection(int32_t direction)
{
    // The plug itself wins over its neighbour; beyond that only the first wire is tried, and null
    // means neither matched.
    if (GetDirection() == direction) return this;
    IPlug* first = GetFirstConnectedPlug();
    // A legacy plug's wire ends at another legacy plug; one step is enough and cannot loop.
    return first && first != this && first->GetDirection() == direction ? first : nullptr;
}
