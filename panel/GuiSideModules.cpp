// What the GUI-side value modules share: list stepping, button releases and the look-ups of the
// holders of their Spare plugs.

#include "panel/GuiSideModules.h"

#include "document/CContainer.h"
#include "document/EnumList.h"
#include "document/IPlug.h"

namespace ks::guiside
{
CString ListOf(EnumControl& control)
{
    return control.GetTypedVariable()->GetMetaData().GetEnumListText();
}

int32_t StepListValue(const CString& list, int32_t current, bool up, bool wrap)
{
    it_enum_list it(list);
    it.First();
    if (it.IsDone()) return current;
    int32_t first = it.CurrentItem()->value;
    int32_t last = first;
    int32_t previous = 0;
    bool havePrevious = false;
    bool foundForward = false; // an entry equal to current was met
    bool foundBackward = false;
    int32_t next = first;
    int32_t prev = current;
    bool nextPending = false;
    for (; !it.IsDone(); it.Next())
    {
        const int32_t v = it.CurrentItem()->value;
        last = v;
        if (nextPending)
        {
            next = v;
            nextPending = false;
        }
        if (v == current)
        {
            // The entry after the last equal one; it stays current when that one is the last entry.
            foundForward = true;
            next = current;
            nextPending = true;
            // The entry before the first equal one; current itself when that one is the first entry.
            if (!foundBackward)
            {
                foundBackward = true;
                prev = havePrevious ? previous : current;
            }
        }
        previous = v;
        havePrevious = true;
    }
    if (!foundForward) next = first;
    if (!foundBackward) prev = last;
    if (up) return (current == last && wrap) ? first : next;
    return (current == first && wrap) ? last : prev;
}

void NotifyStructureChanged(CUG& module)
{
    if (CContainer* parent = module.GetParent())
        parent->Notify(CDocOb::kChildChanged, reinterpret_cast<intptr_t>(static_cast<CDocOb*>(&module)));
}

variable_base<bool, MetaData_none>* BoolHolderOf(IPlug* plug)
{
    return plug ? dynamic_cast<variable_base<bool, MetaData_none>*>(plug->GetValueHolder()) : nullptr;
}

control_std<bool, MetaData_none>* BoolControlOf(IPlug* plug)
{
    return plug ? dynamic_cast<control_std<bool, MetaData_none>*>(plug->GetControlHolder()) : nullptr;
}

bool Released(bool& state, bool now)
{
    const bool released = state && !now;
    state = now;
    return released;
}
} // namespace ks::guiside
