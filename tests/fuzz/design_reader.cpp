// Fuzz target of the design reader: the bytes are a whole design archive (header, root container,
// module descriptions), loaded the way the plug-in loads its design: read, linked, validated and
// committed by ks::loadDesign into a registry of the document side's modules. A design that loads
// is then walked as the views and the graph build walk it: its tree described, and every plug
// asked its questions and tried against every other plug of its container. Last it is played as a
// host plays the plug-in: its graph built, resumed and a few blocks processed with notes.

#include "FuzzTarget.h"
#include "PluginFuzzing.h"
#include "catalogue/ModuleRegistry.h"
#include "document/CContainer.h"
#include "document/CControl.h"
#include "document/CLine2.h"
#include "document/CUG.h"
#include "document/ClassRegistrations.h"
#include "document/DesignLoad.h"
#include "document/Sequencer.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "platform/afx/MessageService.h"
#include "support/CatalogueDesign.h"
#include "support/DamagedDesigns.h"
#include "support/DesignBuilder.h"
#include "support/DesignBuilderExtras.h"
#include "support/ExampleDesign.h"
#include "support/HostedPluginDesign.h"

#include <vector>

namespace
{
using ks::test::DesignBuilder;
using ks::test::PinSpec;
using N = DesignBuilder::Node;

/// Modules, plugs of all three kinds, wires, decorators and pin descriptions at `version`.
std::vector<uint8_t> plugsDesign(int32_t version)
{
    DesignBuilder b(version);
    N* out = b.pin(PinSpec{1, 0, u"Out", u"0", u"a=0,b=1", 0, 0});
    N* in = b.pin(PinSpec{0, 0, u"In", u"0", u"{AUTO}", 0x8 | 0x4, 1});
    N* spare = b.pin(PinSpec{0, 5, u"Spare", {}, {}, 0x80000 | 0x8 | 0x4, 2});
    N* info = b.moduleInfo(u"M", 0x100, {out, in, spare}, {}, {{0, 6, 0x1000000}});
    N* pOut = b.plug(b.decorator("Plug_decorator_namable", out, u"Renamed"));
    N* pIn =
        b.plug(b.decorator("Plug_decorator_sdk2", b.decorator("Plug_decorator_default", in, u"1"), {}, 3));
    N* self = b.plug(b.selfContained(9, u"Gui", 6, 1, false));
    N* containerInfo = b.moduleInfo(u"Container", 0, {});
    N* ioInfo = b.moduleInfo(u"IO Mod", 0x4, {});
    N* outer = b.ioPlug(b.decorator("Plug_decorator_namable", spare, u"Side"), 1, 5);
    N* inner = b.ioPlug(b.decorator("Plug_decorator_namable", spare, u"Side"), 0, 5);
    b.pairTwins(outer, inner);
    N* io = b.module(ioInfo, u"IO", {inner});
    N* a = b.module(info, u"A", {pOut, self});
    N* m = b.module(info, u"B", {pIn});
    N* inside = b.container(containerInfo, u"Inside", {outer}, {io, b.line(pOut, pIn)});
    N* root = b.container(containerInfo, u"Root", {}, {a, m, inside});
    return b.writeDesign(root, {info, containerInfo, ioInfo});
}

/// A design from before module descriptions were stored: legacy plugs and a wire.
std::vector<uint8_t> legacyDesign()
{
    DesignBuilder b(100000);
    N* p0 = b.legacyPlug(0, u"1");
    N* p1 = b.legacyPlug(-1, u"2");
    N* wire = b.line(p0, p1);
    N* root = b.container(nullptr, u"Root", {},
                          {b.module(nullptr, u"A", {p0}), b.module(nullptr, u"B", {p1}), wire});
    return b.writeDesign(root, {});
}

/// A drum sequencer with patterns of every shape, in a root container.
std::vector<uint8_t> drumSequencerDesign()
{
    DesignBuilder b(112700);
    ks::test::DrumSeqSpec shape;
    shape.base.song = {1, 2, -1};
    shape.patterns = {{{0x3, 0x1000, 0x6}, {}}, {{}, -3}, {{0x1FFFE}, {}}};
    N* containerInfo = b.moduleInfo(u"Container", 0, {});
    N* root =
        b.container(containerInfo, u"Root", {}, {ks::test::drumSeqModule(b, nullptr, u"Drums", {}, shape)});
    return b.writeDesign(root, {containerInfo});
}

/// A module described by module XML: its record carries the module flags and graphics interface.
std::vector<uint8_t> xmlDescribedDesign()
{
    DesignBuilder b(112700);
    N* in = b.pin(PinSpec{0, 5, u"In", {}, {}, 0x1, 0});
    N* gui = b.pin(PinSpec{0, 6, u"Level", {}, {}, 0x400, 0});
    N* info = b.moduleInfo3(u"X", 0x180, {in}, {gui}, 0x24, 1);
    N* containerInfo = b.moduleInfo(u"Container", 0, {});
    N* root = b.container(containerInfo, u"Root", {}, {b.module(info, u"A", {b.plug(in)})});
    return b.writeDesign(root, {info, containerInfo});
}

/// A module of the older interface with its panel rectangle and a plug added at run time.
std::vector<uint8_t> sdk2Design()
{
    DesignBuilder b(112700);
    N* in = b.pin(PinSpec{0, 6, u"Gain", u"1", u"a,b", 0, 0});
    N* info = b.moduleInfo(u"S", 0x100, {in});
    N* dynamic = ks::test::sdk2DynamicPlug(
        b, b.decorator("Plug_decorator_sdk2", b.selfContained(1, u"Added", 6, 1, true)));
    N* containerInfo = b.moduleInfo(u"Container", 0, {});
    N* root = b.container(
        containerInfo, u"Root", {},
        {ks::test::plugin2Module(b, info, u"A", {b.plug(in), dynamic}, u"S", CRect(1, 2, 30, 40))});
    return b.writeDesign(root, {info, containerInfo});
}

/// A hosted plug-in whose library is nowhere, with stored programs, values and assignments.
std::vector<uint8_t> hostedPluginDesign()
{
    ks::test::HostedPluginDesignSpec plan;
    plan.record.fileName = u"C:\\VST\\NotInstalled.dll";
    plan.record.parameterCount = 2;
    plan.record.programCount = 2;
    plan.record.programNames = {u"One", u"Two"};
    plan.record.values = {{0.25f, 0.5f}, {0.75f, 1.0f}};
    plan.record.assignments = {3, 4};
    plan.outputs = 2;
    return ks::test::writeHostedPluginDesign(plan);
}

/// One record of each panel control class (slider, list entry, LED, peak and volt meters, text
/// entry, the old push button), the list wired to the slider's appearance and the text to nothing.
std::vector<uint8_t> panelControlsDesign()
{
    DesignBuilder b;
    std::vector<N*> children;
    std::vector<N*> infos;
    std::vector<ks::test::CatalogueModule> placed;
    int32_t side = 10;
    for (const auto& c : ks::test::kPanelControlClasses)
    {
        ks::test::CatalogueModule m = ks::test::catalogueModule(b, c.id, CString(c.documentClass));
        ks::test::writeAsPanelControl(b, m.module, c.documentClass, CRect(side, side, side + 40, side + 60));
        side += 50;
        children.push_back(m.module);
        infos.push_back(m.info);
        placed.push_back(m);
    }
    children.push_back(b.line(placed[1].plug(u"Choice"), placed[0].plug(u"Appearance")));
    N* buttonInfo = b.moduleInfo(u"Button", 0x180, {});
    N* button = b.module(buttonInfo, u"Old Button", {});
    ks::test::writeAsPanelControl(b, button, "Ctl_PushButton", CRect(1, 2, 3, 4));
    children.push_back(button);
    infos.push_back(buttonInfo);
    N* containerInfo = b.moduleInfo(u"Container", 0, {});
    infos.push_back(containerInfo);
    return b.writeDesign(b.container(containerInfo, u"Main", {}, children), infos);
}

void collectModules(CContainer* container, std::vector<CUG*>& into, int depth)
{
    if (depth > 64) return;
    for (POSITION pos = container->GetFirstModulePosition(); pos;)
    {
        CUG* module = container->GetNextModule(pos);
        if (!module) continue;
        into.push_back(module);
        if (auto* inner = dynamic_cast<CContainer*>(module)) collectModules(inner, into, depth + 1);
    }
}
} // namespace

std::vector<ks::fuzz::Seed> ks::fuzz::seeds()
{
    ks::test::ExampleDesignOptions saw;
    saw.sawOnly = true;
    std::vector<ks::fuzz::Seed> seeds{{"plugs", plugsDesign(112700)},
            {"plugs-110001", plugsDesign(110001)},
            {"legacy", legacyDesign()},
            {"parameters", ks::fuzz::parameterDesign()},
            {"example", ks::test::writeExampleDesign()},
            {"saw", ks::test::writeExampleDesign(saw)},
            {"drum_sequencer", drumSequencerDesign()},
            {"xml_described", xmlDescribedDesign()},
            {"sdk2_module", sdk2Design()},
            {"hosted_plugin", hostedPluginDesign()},
            {"panel_controls", panelControlsDesign()}};
    for (ks::test::DamagedDesign& damaged : ks::test::damagedExampleDesigns())
        seeds.push_back({damaged.name, std::move(damaged.bytes)});
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ks::MessageCapture messages; // a refused design says why in a message box
    ModuleRegistry registry;
    ks::registerDocumentModules(registry);
    ks::DesignLoadOptions options;
    options.registry = &registry;
    ks::Design design;
    {
        CMemFile file(data, uint32_t(size));
        CArchive ar(&file, CArchive::load);
        if (!ks::loadDesign(ar, design, options).ok()) return 0;
    }
    (void)ks::describeTree(design.root.get());

    std::vector<CUG*> modules;
    collectModules(design.root.get(), modules, 0);
    for (CUG* module : modules)
    {
        const std::vector<IPlug*> plugs = module->GetPlugs();
        for (IPlug* plug : plugs)
        {
            (void)plug->GetName();
            (void)plug->GetEnumListText();
            (void)plug->GetFileExtension();
            (void)plug->IsGuiPin();
            (void)plug->GetRange();
            (void)plug->FindInDirection(0);
            (void)plug->IsShownOnModule();
            (void)plug->HasEditableValue();
            (void)plug->GetValueText();
            (void)module->GetDspPlugIndex(plug);
            plug->PropagateUpstream(plug, 27);
            plug->PropagateDownstream(plug, 27);
        }
        // Panel controls answer their value, list and position from what they read.
        if (auto* control = dynamic_cast<CControl*>(module))
        {
            (void)control->GetValueText();
            (void)control->GetEnumList();
            (void)control->GetNormalized();
            (void)control->GetDisplayText();
        }
    }
    // Wires are tried between the plugs of one container, as the editor offers them.
    std::vector<CContainer*> containers{design.root.get()};
    for (CUG* module : modules)
        if (auto* c = dynamic_cast<CContainer*>(module)) containers.push_back(c);
    for (CContainer* container : containers)
    {
        std::vector<IPlug*> plugs;
        for (POSITION pos = container->GetFirstModulePosition(); pos;)
            if (CUG* module = container->GetNextModule(pos))
                for (IPlug* plug : module->GetPlugs())
                    plugs.push_back(plug);
        if (plugs.size() > 256) plugs.resize(256);
        CString message;
        for (IPlug* from : plugs)
            for (IPlug* to : plugs)
                (void)CanConnect(from, to, message);
    }
    // Sequencers render every pattern they read, as the audio thread would.
    for (CUG* module : modules)
        if (auto* sequencer = dynamic_cast<CPattSeq*>(module))
            for (int32_t p = -1; p <= ks::kSeqPatterns; ++p)
            {
                ks::MidiBar bar;
                sequencer->RenderPattern(p, bar);
                if (bar.GetDropped() != 0) __builtin_trap();
            }
    ks::fuzz::playDesignAsHost(data, size);
    return 0;
}
