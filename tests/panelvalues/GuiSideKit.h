#pragma once
// Designs of GUI-side value modules for the tests: the modules written as the catalogue describes
// them (every plug with its SDK2 decorator), "GuiSide Probe" modules standing in for the widgets and
// modules at the other end of their wires, loaded by the document loader against the process
// catalogue; and typed access to the values and controls behind plugs.

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/CContainer.h"
#include "document/ClassRegistrations.h"
#include "document/DesignLoad.h"
#include "document/IPlug.h"
#include "document/InterfaceObject.h"
#include "engine/Helpers.h"
#include "engine/UPlug.h"
#include "panel/GuiSideModules.h"
#include "panel/Sdk2PatchMemoryPins.h"
#include "patch/Variable.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "support/DesignBuilder.h"
#include "support/DesignBuilderExtras.h"
#include "support/DesignBuilderPatch.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace gsk
{
using ks::test::DesignBuilder;
using ks::test::PinSpec;
using N = DesignBuilder::Node;

constexpr uint32_t kSdk2Gui = PinFlags::GuiPin | PinFlags::Sdk2Pin;
/// The list every probe's "List Out" carries at first.
inline const char16_t* const kProbeList = u"a=1,b=5,c=9";

/// A module written into the design: its plugs in order and by pin name (the first plug of a name).
struct Placed
{
    N* module = nullptr;
    std::vector<N*> plugs;
    std::map<std::u16string, N*> byName;
    N* plug(const char16_t* name) const
    {
        auto it = byName.find(name);
        if (it == byName.end()) throw std::runtime_error("test design: no pin " + CString(name).ToUtf8());
        return it->second;
    }
};

class GuiSideDesign
{
public:
    /// As the application starts: patch-memory plugs bind to their parameters.
    GuiSideDesign()
    {
        ks::registerDocumentSide();
        ks::panel::installSdk2PatchMemoryBinder();
    }

    /// Module `id` of the process catalogue with every pin the catalogue lists, written under its
    /// document class; `values` sets pin value texts by name; `spares` more plugs of the
    /// auto-duplicated pin "Spare" (after the first).
    Placed add(const char* id, const char* documentClass, const CString& title,
               const std::map<std::u16string, CString>& values = {}, int spares = 0)
    {
        Module_Info* registered = ModuleRegistry::Instance().FindById(CString(id));
        if (!registered) throw std::runtime_error(std::string("test design: no module ") + id);
        auto& type = types_[id];
        if (!type.info)
        {
            for (const auto& [pinId, d] : registered->GetDspPins())
                type.pins.push_back(b.pin(PinSpec(d->GetDirection(), d->GetDatatype(), d->GetName(),
                                                  d->GetDefault(), d->GetMetadata(), d->GetFlags(), pinId)));
            type.info = b.moduleInfo(CString(id), registered->GetFlags(), type.pins);
            infos_.push_back(type.info);
        }
        Placed placed;
        for (N* pin : type.pins)
        {
            const std::u16string name = pin->pin.name.str();
            auto value = values.find(name);
            const int copies = name == u"Spare" ? 1 + spares : 1;
            for (int i = 0; i < copies; ++i)
            {
                N* chain = pin;
                if (value != values.end()) chain = b.decorator("Plug_decorator_default", pin, value->second);
                N* plug = b.plug(b.decorator("Plug_decorator_sdk2", chain));
                placed.plugs.push_back(plug);
                placed.byName.emplace(name, plug);
            }
        }
        placed.module = b.module(type.info, title, placed.plugs);
        b.forceClass(placed.module, documentClass, 1);
        children_.push_back(placed.module);
        return placed;
    }

    /// A plain module whose SDK2 GUI pins get holders made by their decorators: "Float Out", "Float
    /// In", "Bool Out", "Bool In", "List Out" (list kProbeList), "List In", "Text Out", "Text In",
    /// "Int Out", "Int In".
    Placed probe(const CString& title, const std::map<std::u16string, CString>& values = {})
    {
        if (!probeInfo_)
        {
            const struct
            {
                const char16_t* name;
                int32_t direction;
                int32_t datatype;
                const char16_t* metadata;
            } pins[] = {
                {u"Float Out", DR_OUT, DT_FLOAT, u""},      {u"Float In", DR_IN, DT_FLOAT, u""},
                {u"Bool Out", DR_OUT, DT_BOOL, u""},        {u"Bool In", DR_IN, DT_BOOL, u""},
                {u"List Out", DR_OUT, DT_ENUM, kProbeList}, {u"List In", DR_IN, DT_ENUM, u""},
                {u"Text Out", DR_OUT, DT_TEXT, u""},        {u"Text In", DR_IN, DT_TEXT, u""},
                {u"Int Out", DR_OUT, DT_INT, u""},          {u"Int In", DR_IN, DT_INT, u""},
            };
            int32_t id = 0;
            for (const auto& p : pins)
                probePins_.push_back(
                    b.pin(PinSpec(p.direction, p.datatype, p.name, u"", p.metadata, kSdk2Gui, id++)));
            if (probeTitlePlug)
                probePins_.push_back(
                    b.pin(PinSpec(DR_IN, DT_BOOL, u"Show Title On Panel", u"", u"", 0, id++)));
            // The process keeps the first description of an id: other pins or flags need their own id.
            CString probeId = probeFlags == 0x100 ? CString(u"GuiSide Probe")
                                                  : CString(u"GuiSide Probe ") + IntToText(probeFlags);
            if (probeTitlePlug) probeId += u" titled";
            probeInfo_ = b.moduleInfo(probeId, probeFlags, probePins_);
            infos_.push_back(probeInfo_);
        }
        Placed placed;
        for (N* pin : probePins_)
        {
            const std::u16string name = pin->pin.name.str();
            auto value = values.find(name);
            N* chain =
                value == values.end() ? pin : b.decorator("Plug_decorator_default", pin, value->second);
            N* plug = b.plug(b.decorator("Plug_decorator_sdk2", chain));
            placed.plugs.push_back(plug);
            placed.byName.emplace(name, plug);
        }
        placed.module = b.module(probeInfo_, title, placed.plugs);
        children_.push_back(placed.module);
        return placed;
    }

    /// Module `id` of the process catalogue written as a GUI object's document ("CUG2", its panel
    /// rectangle `panelRect`) with every GUI pin the catalogue lists, in pin order.
    Placed guiObject(const char* id, const CString& title, const CRect& panelRect)
    {
        Module_Info* registered = ModuleRegistry::Instance().FindById(CString(id));
        if (!registered) throw std::runtime_error(std::string("test design: no module ") + id);
        std::vector<N*> pins;
        for (const auto& [pinId, d] : registered->GetGuiPins())
            pins.push_back(b.pin(PinSpec(d->GetDirection(), d->GetDatatype(), d->GetName(), d->GetDefault(),
                                         d->GetMetadata(), d->GetFlags(), pinId)));
        N* info = b.moduleInfo(CString(id), registered->GetFlags(), {}, pins);
        infos_.push_back(info);
        Placed placed;
        for (N* pin : pins)
        {
            N* plug = b.plug(pin);
            placed.plugs.push_back(plug);
            placed.byName.emplace(pin->pin.name.str(), plug);
        }
        placed.module = ks::test::cug2Module(b, info, title, placed.plugs, panelRect);
        children_.push_back(placed.module);
        return placed;
    }

    void wire(N* from, N* to) { children_.push_back(b.line(from, to)); }

    /// Parameter `parameterId` of `m`, stored by the root's patch manager as a list value with a value
    /// per program.
    void storeListParameter(const Placed& m, int32_t parameterId, const CString& name,
                            const std::vector<int32_t>& perProgram)
    {
        ks::test::PatchParameterSpec stored;
        stored.typeId = DT_ENUM;
        stored.handle = 900 + int32_t(parameters.size());
        stored.ownerModule = m.module;
        stored.parameterId = parameterId;
        stored.name = name;
        stored.enumList = kProbeList;
        std::vector<std::vector<uint8_t>> values;
        for (int32_t v : perProgram)
            values.push_back(ks::test::valueBytes(v));
        stored.values = ks::test::oneVoice(values);
        parameters.push_back(stored);
    }

    /// Writes and loads the design; the modules are then found by title.
    /// A nested container holding nothing, with the plugs "Controls on Parent" (out), "Controls on
    /// Module" and "Controls on Parent" (in, value `onParent`); `withPlugs` false gives an older
    /// container without them.
    Placed nested(const CString& title, const CString& onParent, bool withPlugs = true)
    {
        Placed placed;
        if (withPlugs)
        {
            const struct
            {
                const char16_t* name;
                int32_t direction;
                uint32_t flags;
            } pins[] = {{u"Controls on Parent", DR_OUT, 0x41000},
                        {u"Controls on Module", DR_IN, 0x2000},
                        {u"Controls on Parent", DR_IN, 0x1000}};
            int32_t id = 0;
            for (const auto& p : pins)
            {
                N* pin = b.pin(PinSpec(p.direction, DT_BOOL, p.name, u"", u"", p.flags, id));
                N* chain = id == 2 ? b.decorator("Plug_decorator_default", pin, onParent) : pin;
                N* plug = b.plug(chain);
                placed.plugs.push_back(plug);
                placed.byName.emplace(std::u16string(p.name) + (id == 0 ? u" Out" : u""), plug);
                ++id;
            }
        }
        placed.module = b.container(containerInfo(), title, placed.plugs, {});
        children_.push_back(placed.module);
        return placed;
    }

    void load()
    {
        std::vector<N*> infos = infos_;
        infos.insert(infos.begin(), containerInfo());
        N* root = programNames.empty() && parameters.empty()
                      ? b.container(containerInfo(), u"Main", {}, children_)
                      : ks::test::containerWithPatchManager(
                            b, containerInfo(), u"Main", {}, children_,
                            ks::test::patchManager(b, {0, -1, 768, programNames, parameters}));
        const std::vector<uint8_t> bytes = b.writeDesign(root, infos);
        CMemFile file(bytes.data(), uint32_t(bytes.size()));
        CArchive ar(&file, CArchive::load);
        const ks::DesignLoadOutcome outcome = ks::loadDesign(ar, design, ks::DesignLoadOptions{});
        if (outcome.result != ks::DesignLoadResult::Loaded)
            throw std::runtime_error("test design did not load: " + outcome.message.ToUtf8());
    }

    CUG* module(const CString& title) const
    {
        for (POSITION pos = design.root->GetFirstModulePosition(); pos;)
        {
            CUG* m = design.root->GetNextModule(pos);
            if (m->GetTitle() == title) return m;
        }
        throw std::runtime_error("test design: no module " + title.ToUtf8());
    }
    template <class T> T* as(const CString& title) const { return dynamic_cast<T*>(module(title)); }
    IPlug* plug(const CString& title, const char16_t* name) const
    {
        IPlug* p = module(title)->GetPlugByName(CString(name));
        if (!p) throw std::runtime_error("test design: no plug " + CString(name).ToUtf8());
        return p;
    }

    DesignBuilder b;
    ks::Design design;
    /// The description flags of the probes (0x100: structure view only; add 0x80 to put them on panels).
    /// Set before the first probe.
    int32_t probeFlags = 0x100;
    /// Probes get an eleventh plug "Show Title On Panel" (not a GUI pin). Set before the first probe.
    bool probeTitlePlug = false;
    /// Program names and parameters the root's patch manager is written with (neither: the root is
    /// written without one).
    std::map<int32_t, CString> programNames;
    std::vector<ks::test::PatchParameterSpec> parameters;

private:
    N* containerInfo()
    {
        if (!containerInfo_) containerInfo_ = b.moduleInfo(u"Container", 0, {});
        return containerInfo_;
    }

    N* containerInfo_ = nullptr;
    struct Type
    {
        N* info = nullptr;
        std::vector<N*> pins;
    };
    std::map<std::string, Type> types_;
    std::vector<N*> infos_;
    std::vector<N*> children_;
    N* probeInfo_ = nullptr;
    std::vector<N*> probePins_;
};

/// The metadata of SDK2 plug values of type T: floats carry a range, the others none.
template <class T> struct Sdk2Meta
{
    using type = MetaData_none;
};
template <> struct Sdk2Meta<float>
{
    using type = MetaData_ranged<float>;
};

/// The value an output plug keeps.
template <class T, class M = typename Sdk2Meta<T>::type> variable_base<T, M>* valueOf(IPlug* plug)
{
    auto* v = dynamic_cast<variable_base<T, M>*>(plug->GetValueHolder());
    if (!v) throw std::runtime_error("plug has no value of that type: " + plug->GetName().ToUtf8());
    return v;
}
/// The control an input plug holds.
template <class T, class M = typename Sdk2Meta<T>::type> control_std<T, M>* controlOf(IPlug* plug)
{
    auto* c = dynamic_cast<control_std<T, M>*>(plug->GetControlHolder());
    if (!c) throw std::runtime_error("plug has no control of that type: " + plug->GetName().ToUtf8());
    return c;
}
using ListMeta = MetaData_enum;
using TextMeta = MetaData_filename;
inline variable_base<int16_t, MetaData_enum>* listValueOf(IPlug* plug)
{
    return valueOf<int16_t, MetaData_enum>(plug);
}
inline control_std<int16_t, MetaData_enum>* listControlOf(IPlug* plug)
{
    return controlOf<int16_t, MetaData_enum>(plug);
}
inline variable_base<CString, MetaData_filename>* textValueOf(IPlug* plug)
{
    return valueOf<CString, MetaData_filename>(plug);
}
inline control_std<CString, MetaData_filename>* textControlOf(IPlug* plug)
{
    return controlOf<CString, MetaData_filename>(plug);
}
} // namespace gsk
