/*
 * Builds whole plug-in designs in memory, as byte vectors, in which sliders drive the audio
 * outputs. Each writer registers the document classes, makes modules, plugs and lines as nodes of
 * one local DesignBuilder, and puts the sliders' parameters into the patch manager of a container
 * "Synth" inside "Root". The nodes then get their handles, and writeDesign turns the tree, the
 * module records it uses and the header into bytes. A module takes part only if it is a child of a
 * container and its record is in the list given to writeDesign.
 */
#include "support/SliderPluginDesign.h"

#include "support/CatalogueDesign.h"
#include "support/DesignBuilderExtras.h"
#include "support/DesignBuilderPatch.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/ClassRegistrations.h"
#include "engine/UPlug.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace ks::test
{
// The smallest of the designs: one slider wired to one output. The slider's value is held by a
// parameter in the patch manager of "Synth", tied to the slider's node, while the texts in
// `values` go into the slider module itself.
std::vector<uint8_t> writeSliderPluginDesign(const SliderPluginSpec& shape)
{
    registerDocumentSide();
    DesignBuilder b(112700);
    auto [containerInfo, containerSpare, ioInfo, ioSpare] = boundaryInfos(b);
    CatalogueModule slider = catalogueModule(b, "Slider", u"Level", shape.values);
    if (shape.panelRect) writeAsPanelControl(b, slider.module, "Ctl_Slider", *shape.panelRect);
    // A pair is one crossing of the container's wall: the outer plug belongs to the container and
    // the inner one to the IO Mod within it. Both have to be placed on their modules, and lines
    // inside the container end at the inner plug.
    IoPair out = ioPair(b, containerSpare, ioSpare, u"Out", DT_FSAMPLE, 1);
    DesignBuilder::Node* io = b.module(ioInfo, u"IO Mod", {out.inner});
    PatchManagerSpec patches;
    patches.parameters.push_back(voltsParameter(slider.module, u"Level", shape.volts, 3001));
    DesignBuilder::Node* main = containerWithPatchManager(
        b, containerInfo, u"Synth", {out.outer},
        {io, slider.module, b.line(slider.plug(u"Signal Out"), out.inner)}, patchManager(b, patches));
    DesignBuilder::Node* root = b.container(containerInfo, u"Root", {}, {main});
    // Handles follow the order of this list: root 2001, "Synth" 2002, the IO Mod 2003 and the
    // slider 2004.
    int32_t handle = 2001;
    for (DesignBuilder::Node* n : {root, main, io, slider.module})
        n->handle = handle++;
    DesignHeaderSpec header;
    header.flags = 0;
    // A size of zero or less leaves the header's own default in place, separately for width and
    // height.
    if (shape.panelWidth > 0) header.panelWidth = shape.panelWidth;
    if (shape.panelHeight > 0) header.panelHeight = shape.panelHeight;
    return b.writeDesign(root, {containerInfo, ioInfo, slider.info}, header);
}

namespace
{
/// The container's record as the catalogue lists it, its panel pins included (in `panelPins`, in pin
/// order: "Ignore Program Change" is the fourth).
DesignBuilder::Node* containerInfoWithPanelPins(DesignBuilder& b, DesignBuilder::Node*& spare,
                                                std::vector<DesignBuilder::Node*>& panelPins)
{
    Module_Info* registered = ModuleRegistry::Instance().FindById(CString(u"Container"));
    if (!registered) throw std::runtime_error("test design: the catalogue has no container");
    std::vector<DesignBuilder::Node*> pins;
    spare = nullptr;
    // The pins are copied from the registry with their ids, so the record agrees with the
    // catalogue. The pin with id 0 is handed back as `spare`, from which the callers make the
    // container's own inputs and outputs.
    for (const auto& [pinId, d] : registered->GetDspPins())
    {
        pins.push_back(b.pin(PinSpec(d->GetDirection(), d->GetDatatype(), d->GetName(), d->GetDefault(),
                                     d->GetMetadata(), d->GetFlags(), pinId)));
        if (pinId == 0) spare = pins.back();
    }
    // These pins are appended in the registry's order and the vector is not cleared first, so the
    // caller passes an empty one; it later picks a pin by its index.
    for (const auto& [pinId, d] : registered->GetGuiPins())
        panelPins.push_back(b.pin(PinSpec(d->GetDirection(), d->GetDatatype(), d->GetName(), d->GetDefault(),
                                          d->GetMetadata(), d->GetFlags(), pinId)));
    return b.moduleInfo(CString(u"Container"), registered->GetFlags(), pins, panelPins);
}

// Makes a parameter of 0 to 10 V that belongs to the module `owner` and holds the same value in
// each of its programs.
PatchParameterSpec sliderParameter(int32_t handle, const char16_t* name, DesignBuilder::Node* owner,
                                   float volts)
{
    PatchParameterSpec p;
    p.typeId = 6;
    p.handle = handle;
    p.name = name;
    p.ownerModule = owner;
    // One voice with 128 equal values, the same number as the programCount that
    // writeKeptSliderDesign puts in the header. Change the two together.
    p.values = oneVoice(std::vector<std::vector<uint8_t>>(128, valueBytes(volts)));
    p.floatMinimum = 0.0f;
    p.floatMaximum = 10.0f;
    return p;
}
} // namespace

// Nests one slider in a container of its own, so that a program change can be tested against a
// container that ignores it or follows it. The signal of the inner slider crosses two walls: out
// of "Kept" by `keptOut`, then out of "Synth" by `right`.
std::vector<uint8_t> writeKeptSliderDesign(const KeptSliderSpec& shape)
{
    registerDocumentSide();
    DesignBuilder b(112700);
    DesignBuilder::Node* containerSpare = nullptr;
    DesignBuilder::Node* ioSpare = nullptr;
    std::vector<DesignBuilder::Node*> panelPins;
    DesignBuilder::Node* containerInfo = containerInfoWithPanelPins(b, containerSpare, panelPins);
    DesignBuilder::Node* ioInfo = boundaryInfo(b, "IO Mod", ioSpare);
    CatalogueModule level = catalogueModule(b, "Slider", u"Level");
    // A second slider of the same record: plugs of its own over the first one's pins.
    std::vector<DesignBuilder::Node*> heldPlugs;
    DesignBuilder::Node* heldOut = nullptr;
    // `plugs` gives the order and `plugByName` the names, so each plug is matched by its node to
    // find its name, and through the name its pin. The new plugs therefore stand in the same order
    // as those of the first slider.
    for (DesignBuilder::Node* plug : level.plugs)
        for (const auto& [name, candidate] : level.plugByName)
            if (candidate == plug)
            {
                heldPlugs.push_back(b.plug(level.pinByName.at(name)));
                // The output plug is remembered here because the line inside "Kept" must start at
                // this module's own plug, not at the one of `level`.
                if (name == u"Signal Out") heldOut = heldPlugs.back();
            }
    DesignBuilder::Node* heldModule = b.module(level.info, u"Held", heldPlugs);

    // "Kept": the held slider to its own output, its panel plugs first.
    std::vector<DesignBuilder::Node*> keptPlugs;
    for (DesignBuilder::Node* pin : panelPins)
    {
        DesignBuilder::Node* chain = pin;
        // Only the fourth panel pin gets a value of its own: its plug sits on a decorator holding
        // "1" or "0", which sits on the pin. The other plugs sit on their pins directly. With
        // fewer than four panel pins, at() throws.
        if (pin == panelPins.at(3))
            chain = b.decorator("Plug_decorator_default", pin, shape.keptIgnoresProgramChange ? u"1" : u"0");
        keptPlugs.push_back(b.plug(chain));
    }
    IoPair keptOut = ioPair(b, containerSpare, ioSpare, u"Held Out", DT_FSAMPLE, 1);
    // The audio output is added after the panel plugs, so the panel plugs keep their indices from
    // 0.
    keptPlugs.push_back(keptOut.outer);
    DesignBuilder::Node* keptIo = b.module(ioInfo, u"IO Mod", {keptOut.inner});
    DesignBuilder::Node* kept =
        b.container(containerInfo, u"Kept", keptPlugs, {keptIo, heldModule, b.line(heldOut, keptOut.inner)});

    IoPair left = ioPair(b, containerSpare, ioSpare, u"Left", DT_FSAMPLE, 1);
    IoPair right = ioPair(b, containerSpare, ioSpare, u"Right", DT_FSAMPLE, 1);
    DesignBuilder::Node* io = b.module(ioInfo, u"IO Mod", {left.inner, right.inner});
    // The patch automator makes "Synth" the container whose programs the host switches.
    DesignBuilder::Node* automatorInfo = b.moduleInfo(u"KS Patch Automator", 0x2180, {});
    DesignBuilder::Node* automator = b.module(automatorInfo, u"Patch Automator", {});
    PatchManagerSpec patches;
    patches.parameters.push_back(sliderParameter(3001, u"Level", level.module, shape.levelVolts));
    patches.parameters.push_back(sliderParameter(3002, u"Held", heldModule, shape.heldVolts));
    // Seen from "Synth", "Kept" is a module like the others, so the line to the right output
    // starts at its outer plug. The held slider is not listed here, being a child of "Kept", yet
    // its parameter is in the patch manager of "Synth".
    DesignBuilder::Node* main = containerWithPatchManager(
        b, containerInfo, u"Synth", {left.outer, right.outer},
        {io, automator, level.module, kept, b.line(level.plug(u"Signal Out"), left.inner),
         b.line(keptOut.outer, right.inner)},
        patchManager(b, patches));
    DesignBuilder::Node* root = b.container(containerInfo, u"Root", {}, {main});
    // The eight handles run from 2001 for the root to 2008 for the held slider; "Kept" is 2006.
    // Inserting a node in the middle of the list shifts all those after it.
    int32_t handle = 2001;
    for (DesignBuilder::Node* n : {root, main, io, automator, level.module, kept, keptIo, heldModule})
        n->handle = handle++;
    DesignHeaderSpec header;
    header.flags = 0;
    header.programCount = 128;
    return b.writeDesign(root, {containerInfo, ioInfo, automatorInfo, level.info}, header);
}

// The first slider comes from the catalogue and sets the pattern for the others, which reuse its
// record and pins. This is why an empty list is refused before anything is built.
std::vector<uint8_t> writeSliderRowDesign(const std::vector<SliderRowEntry>& sliders, bool allWired,
                                          const std::map<int32_t, CString>& programNames, bool hostPrograms,
                                          bool onPanel)
{
    registerDocumentSide();
    if (sliders.empty()) throw std::runtime_error("test design: a slider row needs a slider");
    DesignBuilder b(112700);
    auto [containerInfo, containerSpare, ioInfo, ioSpare] = boundaryInfos(b);
    CatalogueModule first = catalogueModule(b, "Slider", sliders[0].name);
    IoPair out = ioPair(b, containerSpare, ioSpare, u"Out", DT_FSAMPLE, 1);
    // The MIDI input exists only if the host switches programs and at least one slider has a
    // controller of 0 or more. Without `hostPrograms` a controller is still stored in its
    // parameter, but the design has no MIDI input.
    const bool midiIn =
        hostPrograms && std::any_of(sliders.begin(), sliders.end(),
                                    [](const SliderRowEntry& s) { return s.controller >= 0; });
    std::optional<IoPair> midi;
    if (midiIn) midi = ioPair(b, containerSpare, ioSpare, u"MIDI In", DT_MIDI, 0);
    DesignBuilder::Node* io = midi ? b.module(ioInfo, u"IO Mod", {out.inner, midi->inner})
                                   : b.module(ioInfo, u"IO Mod", {out.inner});
    std::vector<DesignBuilder::Node*> children{io, first.module,
                                               b.line(first.plug(u"Signal Out"), out.inner)};
    std::vector<DesignBuilder::Node*> modules{first.module};
    // The place of "Signal Out" among the plugs is kept as an index, since the later sliders have
    // other plug nodes in the same order; the same index then finds the output of each.
    const size_t signalOut = size_t(
        std::find(first.plugs.begin(), first.plugs.end(), first.plug(u"Signal Out")) - first.plugs.begin());
    // Every further slider is a module of the first one's record, with plugs of its own.
    for (size_t i = 1; i < sliders.size(); ++i)
    {
        std::vector<DesignBuilder::Node*> plugs;
        for (DesignBuilder::Node* plug : first.plugs)
            for (const auto& [name, candidate] : first.plugByName)
                if (candidate == plug) plugs.push_back(b.plug(first.pinByName.at(name)));
        modules.push_back(b.module(first.info, sliders[i].name, plugs));
        children.push_back(modules.back());
        // With `allWired` several lines end at the same inner plug. Otherwise the further sliders
        // stand unconnected but still have their parameters.
        if (allWired) children.push_back(b.line(plugs.at(signalOut), out.inner));
    }
    if (onPanel)
        for (size_t i = 0; i < modules.size(); ++i)
        {
            // Cells are 60 apart and controls 50 wide and high, which leaves gaps of 10. Slider
            // 12, counted from 0, has x = 120 and y = 60 and so takes the rectangle (130, 70, 180,
            // 120).
            const auto x = int32_t(i % 10) * 60, y = int32_t(i / 10) * 60;
            writeAsPanelControl(b, modules[i], "Ctl_Slider", CRect(10 + x, 10 + y, 60 + x, 60 + y));
        }
    std::vector<DesignBuilder::Node*> infos{containerInfo, ioInfo, first.info};
    DesignBuilder::Node* automator = nullptr;
    // The automator comes in two forms: the catalogue's module when there is MIDI to connect to
    // its "MIDI In" plug, or a record without pins when its presence is enough. Either way it is
    // added after the sliders and so is the last module.
    if (midiIn)
    {
        CatalogueModule midiAutomator = catalogueModule(b, "KS Patch Automator", u"Patch Automator");
        infos.push_back(midiAutomator.info);
        automator = midiAutomator.module;
        children.push_back(automator);
        children.push_back(b.line(midi->inner, midiAutomator.plug(u"MIDI In")));
    }
    else if (hostPrograms)
    {
        infos.push_back(b.moduleInfo(u"KS Patch Automator", 0x2180, {}));
        automator = b.module(infos.back(), u"Patch Automator", {});
        children.push_back(automator);
    }
    PatchManagerSpec patches;
    patches.programNames = programNames;
    for (size_t i = 0; i < sliders.size(); ++i)
    {
        patches.parameters.push_back(
            voltsParameter(modules[i], sliders[i].name, sliders[i].volts, sliders[i].handle));
        // back() is the parameter added just above, so these two fields have to be set before the
        // next one is pushed.
        patches.parameters.back().storedId = sliders[i].storedId;
        patches.parameters.back().automation = sliders[i].controller;
    }
    std::vector<DesignBuilder::Node*> outerPlugs{out.outer};
    if (midi) outerPlugs.push_back(midi->outer);
    DesignBuilder::Node* main =
        containerWithPatchManager(b, containerInfo, u"Synth", outerPlugs, children, patchManager(b, patches));
    DesignBuilder::Node* root = b.container(containerInfo, u"Root", {}, {main});
    // Sliders are numbered apart from the other modules, so a slider's handle depends on its place
    // alone: the third is 10003 with or without an automator.
    root->handle = 2001;
    main->handle = 2002;
    io->handle = 2003;
    for (size_t i = 0; i < modules.size(); ++i)
        modules[i]->handle = int32_t(10001 + i);
    if (automator) automator->handle = 2004;
    DesignHeaderSpec header;
    header.flags = 0;
    // Without `hostPrograms` the header keeps its default program count.
    if (hostPrograms) header.programCount = 128;
    return b.writeDesign(root, infos, header);
}

namespace
{
/// The node of the first MIDI pin of `m` facing `direction` (a module that passes MIDI on has one
/// each way).
DesignBuilder::Node* midiSliderPlug(const char* id, const CatalogueModule& m, int32_t direction)
{
    const Module_Info* registered = ModuleRegistry::Instance().FindById(CString(id));
    // The registry's pin tells the datatype and direction, and its name then finds the plug of
    // `m`. The first match wins; at() throws if `m` has no plug of that name.
    for (const auto& [pinId, d] : registered->GetDspPins())
        if (d->GetDatatype() == DT_MIDI && d->GetDirection() == direction)
            return m.plugByName.at(std::u16string(d->GetName().c_str()));
    throw std::runtime_error(std::string("test design: \"") + id + "\" has no such MIDI pin");
}
} // namespace

// Tests controllers and program changes from the MIDI input down to the slider. MIDI reaches only
// the automator, and no line joins it to the slider: the link between them is the parameter in the
// patch manager, with its controller code and its four stored values.
std::vector<uint8_t> writeMidiSliderDesign(const MidiSliderSpec& shape)
{
    registerDocumentSide();
    DesignBuilder b(112700);
    auto [containerInfo, containerSpare, ioInfo, ioSpare] = boundaryInfos(b);
    CatalogueModule slider = catalogueModule(b, "Slider", u"Level");
    CatalogueModule automator = catalogueModule(b, "KS Patch Automator", u"Patch Automator");
    IoPair out = ioPair(b, containerSpare, ioSpare, u"Out", DT_FSAMPLE, 1);
    IoPair midi = ioPair(b, containerSpare, ioSpare, u"MIDI In", DT_MIDI, 0);
    DesignBuilder::Node* io = b.module(ioInfo, u"IO Mod", {out.inner, midi.inner});
    std::vector<DesignBuilder::Node*> children{io, slider.module, automator.module,
                                               b.line(slider.plug(u"Signal Out"), out.inner)};
    std::vector<DesignBuilder::Node*> infos{containerInfo, ioInfo, slider.info, automator.info};
    // Collects the modules to be numbered in a row. The slider is left out, because it gets the
    // fixed handle 10001, whether or not a module stands in the MIDI path.
    std::vector<DesignBuilder::Node*> handled{io, automator.module};
    DesignBuilder::Node* automatorIn = automator.plug(u"MIDI In");
    // A null `midiThrough` wires the input straight to the automator. Otherwise the named module
    // is put between them, entered at its MIDI input and left at its MIDI output, and its record
    // joins the list to be written.
    if (shape.midiThrough)
    {
        CatalogueModule through = catalogueModule(b, shape.midiThrough, CString(shape.midiThrough));
        children.push_back(through.module);
        children.push_back(b.line(midi.inner, midiSliderPlug(shape.midiThrough, through, DR_IN)));
        children.push_back(b.line(midiSliderPlug(shape.midiThrough, through, DR_OUT), automatorIn));
        infos.push_back(through.info);
        handled.push_back(through.module);
    }
    else
    {
        children.push_back(b.line(midi.inner, automatorIn));
    }
    PatchManagerSpec patches;
    patches.midiChannel = shape.midiChannel;
    PatchParameterSpec level = voltsParameter(slider.module, u"Level", shape.programVolts[0], 3001);
    level.automation = shape.levelController;
    // voltsParameter fills the list from a single value, so the list is emptied and given one
    // value per program: by default programs 0 to 3 store 2, 4, 6 and 8 V. The parameter is
    // completed before it is added to the patch manager.
    level.values.front().clear();
    for (const float volts : shape.programVolts)
        level.values.front().push_back(valueBytes(volts));
    patches.parameters.push_back(level);
    const char16_t* const names[] = {u"One", u"Two", u"Three", u"Four"};
    // Four names go with the four values of `programVolts` and the programCount of 4 below; all
    // three have to change together.
    for (int32_t i = 0; i < 4; ++i)
        patches.programNames[i] = names[i];
    DesignBuilder::Node* main = containerWithPatchManager(b, containerInfo, u"Synth", {out.outer, midi.outer},
                                                          children, patchManager(b, patches));
    DesignBuilder::Node* root = b.container(containerInfo, u"Root", {}, {main});
    // Root and "Synth" are made last but go to the front, giving 2001 and 2002, then the IO Mod
    // 2003, the automator 2004 and a module in the MIDI path 2005.
    handled.insert(handled.begin(), {root, main});
    int32_t handle = 2001;
    for (DesignBuilder::Node* n : handled)
        n->handle = handle++;
    slider.module->handle = 10001;
    DesignHeaderSpec header;
    header.programCount = 4;
    return b.writeDesign(root, infos, header);
}
} // namespace ks::test
