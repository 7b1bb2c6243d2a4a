/*
 * Collects modules, wires, boundary plugs and embedded files, and writes them as a design whose
 * root holds one main container. Modules are described from the process registry, so the records
 * follow what is registered there. Boundary plugs come into being when a test first asks for them,
 * each as a pair: the outer one belongs to the main container, the inner one to its IO module, and
 * wires inside the container use the inner one. Nothing is serialized until write(), which also
 * gives modules their handles and adds a patch manager if some value needs one.
 */
#include "support/PluginDesign.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/CDocOb.h"
#include "document/ClassRegistrations.h"
#include "document/InterfaceObject.h"
#include "engine/UPlug.h"
#include "patch/PatchParameter.h"
#include "support/DesignBuilderExtras.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace ks::test
{
PluginDesign::PluginDesign()
{
    // Registration comes first, as every later call looks modules up in the registry.
    registerDocumentSide();
    containerInfo_ = boundaryInfo(b, "Container", containerSpare_);
    ioInfo_ = boundaryInfo(b, "IO Mod", ioSpare_);
}

CatalogueModule& PluginDesign::add(const char* id, const std::map<std::u16string, CString>& values,
                                   const CString& title, const char* documentClass)
{
    modules_.push_back(
        catalogueModule(b, id, title.IsEmpty() ? CString::FromUtf8(id) : title, values, documentClass));
    CatalogueModule& m = modules_.back();
    // A value given for a pin that is a parameter's value field also becomes a patch parameter, so
    // that the patch manager holds it. Other pins get no parameter here.
    for (const auto& [pinId, pin] : ModuleRegistry::Instance().FindById(CString(id))->GetDspPins())
    {
        const auto value = values.find(std::u16string(pin->GetName().c_str()));
        if (value == values.end() || !pin->IsParameterPin() || pin->GetParameterField() != kFieldValue) continue;
        // The value is stored as text bytes with type 1, which suits text pins only, so another
        // datatype is refused.
        if (pin->GetDatatype() != DT_TEXT)
            throw std::runtime_error("test design: the value of patch-memory pin " + pin->GetName().ToUtf8() +
                                     " is not a text");
        PatchParameterSpec p;
        p.typeId = 1;
        // Parameter handles count up from 3001 and write() numbers modules from 4001, so the two
        // ranges stay apart for up to 1000 parameters.
        p.handle = 3001 + int32_t(parameters_.size());
        p.name = pin->GetName();
        p.isPrivate = (pin->GetFlags() & PinFlags::PrivateParameter) != 0;
        p.ownerModule = m.module;
        p.parameterId = pin->GetParameterId();
        p.fileExtension = pin->GetMetadata();
        p.values = oneVoice({valueBytes(value->second)});
        parameters_.push_back(p);
    }
    return m;
}

CRect PluginDesign::placeOf(size_t n)
{
    // Eight places to a row, 70 apart across and 60 down, each 60 by 50, so neighbours keep a gap
    // of 10. Place 9 is column 1 of row 1: left 80, top 70, right 140, bottom 120.
    const auto i = int32_t(n);
    return CRect(10 + (i % 8) * 70, 10 + (i / 8) * 60, 70 + (i % 8) * 70, 60 + (i / 8) * 60);
}

CatalogueModule& PluginDesign::addControl(const char* id, const char* panelClass,
                                          const std::map<std::u16string, CString>& values, const CString& title)
{
    CatalogueModule& m = add(id, values, title);
    // The module is already counted here, so the first one added takes place 1. Modules without a
    // panel use up a number too, which leaves gaps but no overlaps.
    writeAsPanelControl(b, m.module, panelClass, placeOf(modules_.size()));
    return m;
}

CatalogueModule& PluginDesign::addUnderItsClass(const char* id,
                                                const std::map<std::u16string, CString>& values,
                                                const CString& title, const HostedPluginRecord& hosted)
{
    Module_Info* info = ModuleRegistry::Instance().FindById(CString(id));
    if (!info) throw std::runtime_error(std::string("test design: no module ") + id);
    // A document object is made only to learn its class name, and that name decides how the module
    // must be written. No object counts as the plain "CUG", so past the next return the object is
    // known to exist.
    std::unique_ptr<CDocOb> made(info->CreateDocumentObject());
    const std::string_view name(made ? made->GetRuntimeClass()->m_lpszClassName : "CUG");
    if (name == "CUG") return add(id, values, title);
    // Classes that store the module record alone.
    if (name == "CControlPlugs" || name == "CFeedbackDelay" || name == "CMidiAutomator")
        return add(id, values, title, made->GetRuntimeClass()->m_lpszClassName);
    if (name == "CStepSeq2" || name == "CDrumSeq" || name == "Ctl_VST_Plugin")
    {
        // These classes store data after the module record, so a node with that extra part takes
        // the place of the plain one. It reuses the same plugs, and wires to them still end at
        // this module.
        const CString shown = title.IsEmpty() ? CString::FromUtf8(id) : title;
        CatalogueModule& m = add(id, values, title);
        if (name == "CStepSeq2")
            m.module = stepSeq2Module(b, m.info, shown, m.module->plugs, {});
        else if (name == "CDrumSeq")
            m.module = drumSeqModule(b, m.info, shown, m.module->plugs, {});
        else
            m.module = moduleOfClass(b, "Ctl_VST_Plugin", m.info, shown, m.module->plugs,
                                     [version = b.version(), hosted](CArchive& ar)
                                     { writeHostedPluginRecord(ar, version, hosted); });
        return m;
    }
    // Panel controls: the module record and the place on the panel.
    return addControl(id, made->GetRuntimeClass()->m_lpszClassName, values, title);
}

CatalogueModule& PluginDesign::addGuiObject(const char* id, const CString& title)
{
    Module_Info* registered = ModuleRegistry::Instance().FindById(CString(id));
    if (!registered) throw std::runtime_error(std::string("test design: no module ") + id);
    std::vector<Node*> pins;
    // GUI pins keep the ids they are registered under, and the module info lists them apart from
    // the DSP pins, which stay empty here.
    for (const auto& [pinId, d] : registered->GetGuiPins())
        pins.push_back(b.pin(PinSpec(d->GetDirection(), d->GetDatatype(), d->GetName(), d->GetDefault(),
                                     d->GetMetadata(), d->GetFlags(), pinId)));
    CatalogueModule m;
    m.info = b.moduleInfo(CString(id), registered->GetFlags(), {}, pins);
    for (Node* pin : pins)
    {
        Node* plug = b.plug(pin);
        m.plugs.push_back(plug);
        m.plugByName.emplace(pin->pin.name.str(), plug);
        m.pinByName.emplace(pin->pin.name.str(), pin);
    }
    // The module is not in the list yet, hence the 1 added to the size: the place follows the same
    // numbering as in addControl.
    m.module = cug2Module(b, m.info, title.IsEmpty() ? CString::FromUtf8(id) : title, m.plugs,
                          placeOf(modules_.size() + 1));
    modules_.push_back(std::move(m));
    return modules_.back();
}

IoPair PluginDesign::boundary(const CString& name, int32_t datatype, int32_t outerDirection)
{
    return ioPair(b, containerSpare_, ioSpare_, name, datatype, outerDirection);
}

PluginDesign::Node* PluginDesign::midiIn()
{
    // The plug pair is made on the first request and shared by later ones, so a design has at most
    // one MIDI input.
    if (midi_.empty()) midi_.push_back(boundary(u"MIDI In", DT_MIDI, 0));
    return midi_[0].inner;
}

PluginDesign::Node* PluginDesign::midiOut()
{
    if (midiOut_.empty()) midiOut_.push_back(boundary(u"MIDI Out", DT_MIDI, 1));
    return midiOut_[0].inner;
}

PluginDesign::Node* PluginDesign::audioIn(int channel)
{
    // Channels count from 0 but titles from 1, and missing lower channels are made as well:
    // audioIn(2) on a new design creates "In 1" to "In 3" and answers the inner plug of "In 3".
    // The channel must not be negative.
    while (int(ins_.size()) <= channel)
        ins_.push_back(boundary(CString::FromUtf8("In " + std::to_string(ins_.size() + 1)), DT_FSAMPLE, 0));
    return ins_[size_t(channel)].inner;
}

PluginDesign::Node* PluginDesign::audioOut(int channel)
{
    while (int(outs_.size()) <= channel)
        outs_.push_back(boundary(CString::FromUtf8("Out " + std::to_string(outs_.size() + 1)), DT_FSAMPLE, 1));
    return outs_[size_t(channel)].inner;
}

void PluginDesign::wire(Node* from, Node* to)
{
    lines_.push_back(b.line(from, to));
}

void PluginDesign::embed(const CString& name, std::vector<uint8_t> bytes)
{
    embedded_.push_back(b.embeddedFile(name, std::move(bytes)));
}

std::vector<uint8_t> PluginDesign::write()
{
    std::vector<Node*> outer, inner;
    // Plugs are always listed as MIDI in, MIDI out, audio in, audio out, whatever order the test
    // asked in. Both lists grow together, so an outer plug and its inner twin share an index.
    for (const std::vector<IoPair>* pairs : {&midi_, &midiOut_, &ins_, &outs_})
        for (const IoPair& p : *pairs)
        {
            outer.push_back(p.outer);
            inner.push_back(p.inner);
        }
    Node* io = b.module(ioInfo_, u"IO Mod", inner);
    std::vector<Node*> children{io};
    std::vector<Node*> infos{containerInfo_, ioInfo_};
    for (const CatalogueModule& m : modules_)
    {
        children.push_back(m.module);
        // Modules may share one info node, which must be listed only once; the comparison is by
        // node, not by id.
        if (std::find(infos.begin(), infos.end(), m.info) == infos.end()) infos.push_back(m.info);
    }
    children.insert(children.end(), children_.begin(), children_.end());
    children.insert(children.end(), lines_.begin(), lines_.end());
    PatchManagerSpec programs;
    programs.parameters = parameters_;
    // Without parameters the main container is written without a patch manager.
    Node* main = parameters_.empty() ? b.container(containerInfo_, u"Main", outer, children)
                                     : containerWithPatchManager(b, containerInfo_, u"Main", outer, children,
                                                                 patchManager(b, programs));
    Node* root = b.container(containerInfo_, u"Root", {}, {main});
    int32_t handle = 4001;
    // The root gets 4001, the main container 4002 and the IO module 4003, so the first added
    // module has 4004 and the rest follow in the order they were added.
    for (Node* n : {root, main, io})
        n->handle = handle++;
    for (const CatalogueModule& m : modules_)
        m.module->handle = handle++;
    DesignHeaderSpec header;
    header.flags = 0;
    header.idText = idText;
    return b.writeDesign(root, infos, header, embedded_);
}
} // namespace ks::test
