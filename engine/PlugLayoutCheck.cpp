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
    const std::vector<UPlug*>& plugs = module.plugs;
    CString fault;
    std::set<int32_t> ids;
    // The module's code finds the plug of each pin it lists at the place CreatePlugsFromListInterface
    // gives it. Where the list holds a pin without a DSP plug of its own (an auto-duplicating pin, a
    // module's channels), the design places that pin's bare plugs, any number of them. Plugs after
    // the listed ones (copies, pins a library adds) are bare too.
    size_t place = 0;
    bool bareRun = false;
    // A module whose code takes its bare plugs for copies of its auto-duplicating pin reads each as
    // that pin's type: a plug of another there (a pin of another module, a description the module
    // lacks) would hand it a buffer that is not there.
    const bool copiesTyped = module.TakesLaterPlugsAsCopies();
    struct
    {
        const InterfaceObject* pin = nullptr; // the pin whose copies the bare run holds, when typed
        int32_t id = 0, direction = 0, datatype = 0;
    } copied;
    auto copyFault = [&](const UPlug& p)
    {
        if (!copied.pin || (p.direction == copied.direction && p.datatype == copied.datatype)) return false;
        fault = layoutPinText(*copied.pin, copied.id) + u" has a copy of another direction or type";
        return true;
    };
    for (size_t i = 0; i < list.size() && fault.IsEmpty(); ++i)
    {
        const InterfaceObject& d = *list[i];
        const uint32_t f = d.GetFlags();
        if ((f & PinFlags::GuiPin) && (f & PinFlags::DualGuiDsp) == 0)
            continue;
        if (f & (PinFlags::NoDspPin | PinFlags::AutoDuplicate))
        {
            bareRun = true;
            if (copiesTyped && (f & PinFlags::AutoDuplicate) && !(f & PinFlags::ContainerIo))
            {
                const UPlug copy(nullptr, d);
                copied = {&d, d.GetId() >= 0 ? d.GetId() : int32_t(i), copy.direction, copy.datatype};
            }
            continue;
        }
        const int32_t id = d.GetId() >= 0 ? d.GetId() : int32_t(i);
        const UPlug expected(nullptr, d);
        auto matches = [&](const UPlug& p) {
            return p.pinId == id && p.direction == expected.direction && p.datatype == expected.datatype &&
                   p.bufferMember == expected.bufferMember && (!expected.storage || p.storage == expected.storage) &&
                   (p.flags & kLayoutDescriptionFlags) == (expected.flags & kLayoutDescriptionFlags);
        };
        if (bareRun)
        {
            while (place < plugs.size() && !matches(*plugs[place]) && !plugs[place]->bufferMember &&
                   (plugs[place]->flags & kLayoutDescriptionFlags) == 0 && !copyFault(*plugs[place]))
                ++place;
            bareRun = false;
            copied.pin = nullptr;
            if (!fault.IsEmpty()) break;
        }
        if (place >= plugs.size())
        {
            // A design may leave out a module's last pins (made before the module had them): their
            // values stay the module's own (the engine gives them plugs). A sample pin may not, nor a
            // pin bound to nothing of the module's (its code reaches it through its plug).
            if (expected.bufferMember || !expected.storage || expected.datatype == DT_FSAMPLE)
                fault = layoutPinText(d, id) + u" has no plug";
            continue;
        }
        if (!matches(*plugs[place++]))
            fault = layoutPinText(d, id) + u" is missing or out of place";
        else if (!ids.insert(id).second)
            fault = layoutPinText(d, id) + u" repeats an id";
    }
    // The plugs after the last listed pin's: copies, when that pin's are.
    for (size_t i = place; bareRun && fault.IsEmpty() && i < plugs.size(); ++i)
        copyFault(*plugs[i]);
    PinDescriptionList::DeleteAll(list);
    if (!fault.IsEmpty())
        return fault;
    for (size_t i = 0; i < plugs.size(); ++i)
    {
        if (!plugs[i]->storage)
            return CString(u"plug ") + CString::FromUtf8(std::to_string(i)) + u" has no storage";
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
