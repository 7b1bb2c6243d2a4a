/*
 * Builds design nodes from the module catalogue, so that pin ids, types, defaults and flags come
 * from the registered module instead of being repeated in tests. For each module the nodes are
 * made from the inside out: pins, optional decorators around them, plugs, the module record, then
 * the placed module. A plug reaches its pin through a chain of `wrapped` pointers, which addCopy
 * follows and writeSdk2Plug extends. Unknown modules or names throw std::runtime_error, so a
 * mistyped test fails while its design is being built.
 */
#include "support/CatalogueDesign.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/InterfaceObject.h"

#include <algorithm>
#include <stdexcept>

namespace ks::test
{
using N = DesignBuilder::Node;

N* CatalogueModule::plug(const char16_t* name) const
{
    auto it = plugByName.find(name);
    if (it == plugByName.end()) throw std::runtime_error("test design: no pin " + CString(name).ToUtf8());
    return it->second;
}

N* CatalogueModule::addCopy(DesignBuilder& b, const char16_t* name)
{
    auto pin = pinByName.find(name);
    if (pin == pinByName.end()) throw std::runtime_error("test design: no pin " + CString(name).ToUtf8());
    // A plug may wrap its pin directly or through decorators, so the chain is followed to the
    // first Pin node; it gives null if there is none.
    auto pinOf = [](N* plug)
    {
        N* n = plug->wrapped;
        while (n && n->kind != N::Pin)
            n = n->wrapped;
        return n;
    };
    std::vector<N*>& plugs = module->plugs;
    auto last = std::find_if(plugs.rbegin(), plugs.rend(), [&](N* p) { return pinOf(p) == pin->second; });
    N* copy = b.plug(pin->second);
    // base() of a reverse iterator points one past the element found, so the copy lands right
    // behind the pin's last plug. Only the placed module's list grows: `plugs` and plugByName in
    // this struct keep the original plugs.
    plugs.insert(last.base(), copy);
    return copy;
}

CatalogueModule catalogueModule(DesignBuilder& b, const char* id, const CString& title,
                                const std::map<std::u16string, CString>& values, const char* documentClass)
{
    Module_Info* registered = ModuleRegistry::Instance().FindById(CString(id));
    if (!registered || !registered->GetDspFactory())
        throw std::runtime_error(std::string("test design: the catalogue has no module \"") + id + "\"");
    CatalogueModule m;
    std::vector<N*> pins;
    std::vector<N*> plugs;
    for (const auto& [pinId, description] : registered->GetDspPins())
    {
        PinSpec shape(description->GetDirection(), description->GetDatatype(), description->GetName(),
                      description->GetDefault(), description->GetMetadata(), description->GetFlags(), pinId);
        N* pin = b.pin(shape);
        pins.push_back(pin);
        N* chain = pin;
        auto value = values.find(std::u16string(description->GetName().c_str()));
        // The value text is put between pin and plug, so the pin itself keeps the catalogue's
        // default. Pins without an entry in `values` are wrapped directly.
        if (value != values.end()) chain = b.decorator("Plug_decorator_default", pin, value->second);
        N* plug = b.plug(chain);
        plugs.push_back(plug);
        // emplace keeps the first entry, so when two pins share a name, lookups by name find the
        // earlier one; `plugs` still holds both.
        m.plugByName.emplace(std::u16string(description->GetName().c_str()), plug);
        m.pinByName.emplace(std::u16string(description->GetName().c_str()), pin);
    }
    // The loop above passes over value names that match no pin, so they are caught here; otherwise
    // a misspelt name would leave the default in force unnoticed.
    for (const auto& [name, value] : values)
        if (!m.plugByName.count(name))
            throw std::runtime_error("test design: \"" + std::string(id) + "\" has no pin " +
                                     CString(name.c_str()).ToUtf8());
    m.plugs = plugs;
    m.info = b.moduleInfo(CString(id), registered->GetFlags(), pins);
    m.module = b.module(m.info, title, plugs);
    if (documentClass) b.forceClass(m.module, documentClass, 1);
    return m;
}

void writeSdk2Plug(DesignBuilder& b, const CatalogueModule& m, const char16_t* name)
{
    N* plug = m.plug(name);
    // plug() has already thrown for an unknown name, and both maps are filled with the same names,
    // so at() finds the pin.
    m.pinByName.at(name)->pin.parameterId = 0;
    // The new decorator goes directly under the plug and wraps what was there, including a value
    // decorator set by catalogueModule. Each further call would add another layer.
    plug->wrapped = b.decorator("Plug_decorator_sdk2", plug->wrapped, {}, 0);
}

N* boundaryInfo(DesignBuilder& b, const char* id, N*& spare)
{
    Module_Info* registered = ModuleRegistry::Instance().FindById(CString(id));
    if (!registered)
        throw std::runtime_error(std::string("test design: the catalogue has no module \"") + id + "\"");
    std::vector<N*> pins;
    // Cleared first, so that a node left in the caller's variable cannot pass the check after the
    // loop.
    spare = nullptr;
    for (const auto& [pinId, d] : registered->GetDspPins())
    {
        pins.push_back(b.pin(PinSpec(d->GetDirection(), d->GetDatatype(), d->GetName(), d->GetDefault(),
                                     d->GetMetadata(), d->GetFlags(), pinId)));
        if (pinId == 0 && (d->GetFlags() & PinFlags::ContainerIo)) spare = pins.back();
    }
    if (!spare) throw std::runtime_error(std::string("test design: \"") + id + "\" has no spare IO pin");
    return b.moduleInfo(CString(id), registered->GetFlags(), pins);
}

BoundaryInfos boundaryInfos(DesignBuilder& b)
{
    BoundaryInfos infos;
    infos.containerInfo = boundaryInfo(b, "Container", infos.containerSpare);
    infos.ioInfo = boundaryInfo(b, "IO Mod", infos.ioSpare);
    return infos;
}

IoPair ioPair(DesignBuilder& b, N* containerSpare, N* ioSpare, const CString& name, int32_t datatype,
              int32_t outerDirection)
{
    // The twins face opposite ways: an outer direction of 0 gives an inner 1, and any other value
    // gives 0.
    const int32_t innerDirection = outerDirection == 0 ? 1 : 0;
    IoPair p;
    // Both plugs wrap the shared spare pins through a decorator of their own, so several pairs can
    // be made from the same two spares under different names.
    p.outer = b.ioPlug(b.decorator("Plug_decorator_namable", containerSpare, name), outerDirection, datatype);
    p.inner = b.ioPlug(b.decorator("Plug_decorator_namable", ioSpare, name), innerDirection, datatype);
    b.pairTwins(p.outer, p.inner);
    return p;
}
} // namespace ks::test
