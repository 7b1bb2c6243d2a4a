#include "engine/PlugLayoutCheck.h"

#include "document/InterfaceObject.h"
#include "engine/UPlug.h"
#include "engine/ug_base.h"

#include <set>
#include <string>

namespace
{
// The flags a plug takes from its pin description (later build steps add others).
constexpr uint32_t kLayoutDescriptionFlags = PF_SPREADS_POLYPHONY | PF_ADDER | PF_PARAMETER | PF_HOST_CONTROL;

CString layoutPinText(const InterfaceObject& pin, int32_t id)
{
    CString text(u"pin \"");
    text += pin.GetName();
    text += u"\" (id ";
    text += CString::FromUtf8(std::to_string(id));
    text += u")";
    return text;
}
} // namespace

CString ks::plugLayoutFault(ug_base& module)
{
    InterfaceObjectArray list;
    module.ListInterface(list);
    CString fault;
    // The plugs a module makes from its own list come first, in list order (as
    // CreatePlugsFromListInterface makes them); further plugs (copies of auto-duplicating pins,
    // plugs a library adds) follow and are bare.
    size_t place = 0;
    for (size_t i = 0; i < list.size() && fault.IsEmpty(); ++i)
    {
        const InterfaceObject& d = *list[i];
        const uint32_t f = d.GetFlags();
        if ((f & PinFlags::GuiPin) && (f & PinFlags::DualGuiDsp) == 0)
            continue;
        if (f & (PinFlags::NoDspPin | PinFlags::AutoDuplicate))
            continue;
        const int32_t id = d.GetId() >= 0 ? d.GetId() : int32_t(i);
        const UPlug expected(nullptr, d);
        if (place >= module.plugs.size())
        {
            // A design may leave out a module's last pins (made before the module had them): their
            // values stay the module's own. A sample pointer the module reads or writes may not.
            if (expected.bufferMember)
                fault = layoutPinText(d, id) + u" has no plug";
            continue;
        }
        const UPlug& p = *module.plugs[place++];
        if (p.pinId != id || p.direction != expected.direction || p.datatype != expected.datatype ||
            p.bufferMember != expected.bufferMember ||
            (expected.storage && p.storage != expected.storage) ||
            (p.flags & kLayoutDescriptionFlags) != (expected.flags & kLayoutDescriptionFlags))
        {
            fault = layoutPinText(d, id) + u" is missing or out of place";
        }
    }
    PinDescriptionList::DeleteAll(list);
    if (!fault.IsEmpty())
        return fault;

    std::set<int32_t> ids;
    for (size_t i = 0; i < module.plugs.size(); ++i)
    {
        const UPlug& p = *module.plugs[i];
        if (!p.storage)
            return CString(u"plug ") + CString::FromUtf8(std::to_string(i)) + u" has no storage";
        if (i < place && !ids.insert(p.pinId).second)
            return CString(u"pin id ") + CString::FromUtf8(std::to_string(p.pinId)) + u" is given twice";
    }
    return {};
}

ug_base* ks::findPlugLayoutFault(const std::vector<ug_base*>& modules, CString& fault)
{
    for (ug_base* m : modules)
    {
        fault = plugLayoutFault(*m);
        if (!fault.IsEmpty())
            return m;
    }
    return nullptr;
}
