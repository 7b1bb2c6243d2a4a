/*
 * Two designs are written to bytes by the design builder, read back by the loader and turned into
 * DSP graphs for the tests to inspect. The first fixture works in stages: its constructor produces
 * only the bytes, then Load fills the design, Start creates master and graph, and Run pumps
 * messages and audio; each stage relies on the one before. The second does everything in its
 * constructor and stops once the graph is created, without attaching or running it. Both tear down
 * in the same order: the document's DSP pointers, the graph, then the master it was created with.
 */
#include "tests/graph/PatchGraphKit.h"

#include "catalogue/Module_Info.h"
#include "support/SignalModules.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ks::test
{
namespace
{
// The order must match ListInterface: PatchFloatModule reacts to input index 0 and sends from
// plugs[1], so Value comes first and Out second.
const PinDescriptorRecord kPatchFloatPins[] = {
    {u"Value", DR_IN, DT_FLOAT, u"0", nullptr, 0x10000, nullptr},
    {u"Out", DR_OUT, DT_FLOAT, u"0", nullptr, 0, nullptr},
};
// A failed load is returned unchanged and leaves the handles alone; the callers turn the result
// into a bool.
DesignLoadResult loadInto(const std::vector<uint8_t>& bytes, Design& design)
{
    CMemFile file(bytes.data(), uint32_t(bytes.size()));
    CArchive ar(&file, CArchive::load);
    DesignLoadOptions options;
    options.registry = &ModuleRegistry::Instance();
    const DesignLoadResult result = loadDesign(ar, design, options).result;
    // The loader hands over its handle registry by swapping contents; the patch managers still point
    // at the loader's own registry, which is gone. Entering the handles again points them here.
    if (result == DesignLoadResult::Loaded && design.root) design.root->RegisterHandles(design.handles);
    return result;
}

// Searches direct children only and returns the first title match, or null. From "Main" this finds
// "Inner" but not the "B" inside it. GetNextModule moves pos on, so the loop has no step of its
// own.
CUG* childOf(CContainer* c, const char* title)
{
    for (POSITION pos = c->GetFirstModulePosition(); pos;)
    {
        CUG* m = c->GetNextModule(pos);
        if (m->GetTitle() == CString(title)) return m;
    }
    return nullptr;
}

// Pins of the test design's module records (the catalogue's records replace them when loaded).
struct Pins
{
    // A module's info and its plugs must point at the same pin nodes, so the nodes are made once
    // here and shared by both.
    explicit Pins(DesignBuilder& b)
    {
        PinSpec v{0, 6, u"Value", u"0", u"", 0x10000, 0};
        // The patch parameter names its pin by this id: the manager spec below uses 0, and
        // Parameter() looks up 0 on "Source".
        v.parameterId = 0;
        value = b.pin(v);
        out = b.pin(PinSpec{1, 6, u"Out", u"0", u"", 0, 1});
        smoothing = b.pin(PinSpec{0, 0, u"Smoothing", u"2", u"None,Fast (4 samp),Smooth (30ms)", 0, 0});
        floatIn = b.pin(PinSpec{0, 6, u"Float In", u"", u"", 0, 1});
        voltsOut = b.pin(PinSpec{1, 5, u"Volts Out", u"", u"", 0, 2});
        recIn = b.pin(PinSpec{0, 5, u"In", u"0", u"", 1, 0});
        spareValue = b.pin(PinSpec{1, 5, u"Spare Value", u"0", u"", 0x6C, 0});
    }
    BuilderNode *value, *out, *smoothing, *floatIn, *voltsOut, *recIn, *spareValue;
};
} // namespace

void registerPatchGraphModules()
{
    // The lambda runs on the first call only, because a local static is initialised once. Both
    // fixture constructors can therefore call this for every test.
    static const bool done = []
    {
        registerTestDsp<PatchFloatModule>("KS Test Patch Float", kPatchFloatPins);
        registerSignalModules();
        return true;
    }();
    (void)done;
}

bool holds(ug_container* c, ug_base* m)
{
    const auto& v = c->GetVoice(0)->modules;
    return std::find(v.begin(), v.end(), m) != v.end();
}

// ---- PatchedSynth --------------------------------------------------------------------------------------

PatchedSynth::PatchedSynth()
{
    registerPatchGraphModules();
    DesignBuilder b(112700);
    Pins pins(b);
    BuilderNode* containerInfo = b.moduleInfo(u"Container", 0, {});
    BuilderNode* sourceInfo = b.moduleInfo(u"KS Test Patch Float", 0x100, {pins.value, pins.out});
    BuilderNode* f2vInfo =
        b.moduleInfo(u"FloatToVolts", 0x100, {pins.smoothing, pins.floatIn, pins.voltsOut});
    BuilderNode* recorderInfo = b.moduleInfo(u"KS Test Recorder", 0x100, {pins.recIn});
    BuilderNode* fixedInfo = b.moduleInfo(u"Fixed Values", 0x100, {pins.spareValue});

    // Plugs are listed in the order of the module info's pins, here Value then Out, and the later
    // modules do the same.
    BuilderNode* sourceValue = b.plug(pins.value);
    BuilderNode* sourceOut = b.plug(pins.out);
    BuilderNode* source = b.module(sourceInfo, u"Source", {sourceValue, sourceOut});
    source->handle = kSourceHandle;
    // No smoothing: a new value shows from the very sample it arrives at.
    BuilderNode* smoothing = b.plug(b.decorator("Plug_decorator_default", pins.smoothing, u"0"));
    BuilderNode* floatIn = b.plug(pins.floatIn);
    BuilderNode* voltsOut = b.plug(pins.voltsOut);
    BuilderNode* f2v = b.module(f2vInfo, u"F2V", {smoothing, floatIn, voltsOut});
    f2v->handle = 202;
    // The second source: a "Fixed Values" output (the wired copy of its spare) holding the design's
    // value, next to the spare copy the editor keeps.
    BuilderNode* offsetOut = b.plug(b.decorator(
        "Plug_decorator_default", b.decorator("Plug_decorator_autoduplicate", pins.spareValue, {}, 0), u"2"));
    BuilderNode* offsetSpare = b.plug(b.decorator("Plug_decorator_autoduplicate", pins.spareValue, {}, 1));
    BuilderNode* offset = b.module(fixedInfo, u"Offset", {offsetOut, offsetSpare});
    offset->handle = 203;
    BuilderNode* recIn = b.plug(pins.recIn);
    BuilderNode* recorder = b.module(recorderInfo, u"Probe", {recIn});
    recorder->handle = 204;
    // Two wires end at the recorder's input, so it records their sum: a parameter of 3 plus the
    // fixed 2 gives 5, which is 0.5 in samples.
    BuilderNode* w1 = b.line(sourceOut, floatIn);
    BuilderNode* w2 = b.line(voltsOut, recIn);
    BuilderNode* w3 = b.line(offsetOut, recIn);

    PatchManagerSpec pm;
    PatchParameterSpec p;
    p.typeId = 6;
    p.handle = kParameterHandle;
    p.name = u"Level";
    p.ownerModule = source;
    p.parameterId = 0;
    // The top byte holds the kind of controller and the low bits its number: (2 << 24) | 7 is
    // 0x02000007. The learn test expects the same packing for controller 74.
    p.automation = (2 << 24) | kController;
    // All 128 programs start at 3.0 and only program 1 differs with 7.0, so a switch between 0 and
    // 1 is audible in the recording.
    std::vector<std::vector<uint8_t>> patches(128, valueBytes(kPatch0));
    patches[1] = valueBytes(kPatch1);
    p.values = oneVoice(patches);
    pm.parameters.push_back(p);
    pm.programNames[1] = u"Bright";
    BuilderNode* manager = patchManager(b, pm);
    BuilderNode* root = containerWithPatchManager(b, containerInfo, u"Main", {},
                                                  {source, f2v, offset, recorder, w1, w2, w3}, manager);
    root->handle = 100;
    bytes = b.writeDesign(root, {containerInfo, sourceInfo, f2vInfo, recorderInfo, fixedInfo});
}

PatchedSynth::~PatchedSynth()
{
    // Also runs when Load failed or Start was never called, hence the check on root; resetting an
    // empty pointer does nothing.
    if (design.root) design.root->ClearDspObject();
    graph.reset();
    master.reset();
}

bool PatchedSynth::Load()
{
    return loadInto(bytes, design) == DesignLoadResult::Loaded;
}

bool PatchedSynth::Start()
{
    // Load must have succeeded, since Root() is dereferenced below. blockSize is read here and
    // again in Run, so set it before Start and leave it alone afterwards.
    master = std::make_unique<KsAudioMaster>(&host);
    master->ChooseSubBlockSize(blockSize);
    graph.reset(Root()->CreateDspObject(master.get()));
    if (!graph) return false;
    Root()->ResetDspVoices();
    master->AttachContainer(RootDsp());
    master->running = true;
    return true;
}

void PatchedSynth::Run(int blocks)
{
    for (int i = 0; i < blocks; ++i)
    {
        // As the plug-in's output module does once per block: messages in, pending reports out.
        master->ServiceMessageQueues();
        master->Process(blockSize);
    }
}

CUG* PatchedSynth::Child(const char* title) const
{
    return childOf(Root(), title);
}

PatchParameter_base* PatchedSynth::Parameter() const
{
    // Looks the parameter up by owner and id, not by handle. Manager() dereferences the root, so
    // this needs a loaded design; a design without a manager gives null.
    return Manager() ? Manager()->FindParameter(Child("Source"), 0) : nullptr;
}

Recorder* PatchedSynth::Probe() const
{
    CUG* probe = Child("Probe");
    // Null until Start has given the module its DSP object, because the cast of a null pointer
    // stays null.
    return probe ? dynamic_cast<Recorder*>(probe->GetDspObject()) : nullptr;
}

// ---- NestedPatchDesign -----------------------------------------------------------------------------------

NestedPatchDesign::NestedPatchDesign(InnerForm form)
{
    registerPatchGraphModules();
    DesignBuilder b(112700);
    Pins pins(b);
    BuilderNode* containerInfo = b.moduleInfo(u"Container", 0, {});
    BuilderNode* sourceInfo = b.moduleInfo(u"KS Test Patch Float", 0x100, {pins.value, pins.out});
    BuilderNode* ioInfo = b.moduleInfo(u"IO Mod", 0x4, {});

    BuilderNode* aValue = b.plug(pins.value);
    BuilderNode* aOut = b.plug(pins.out);
    BuilderNode* a = b.module(sourceInfo, u"A", {aValue, aOut});
    a->handle = 101;
    // The signal enters the container through a pair of plugs: innerSignal sits on "Inner" and
    // takes the wire from A, ioSignal sits on the IO module and feeds the wire to B. pairTwins
    // ties the two, joining the outer wire to the inner one.
    BuilderNode* innerSignal = b.ioPlug(b.selfContained(0, u"Signal", 6, 0, false), 0, 6);
    BuilderNode* ioSignal = b.ioPlug(b.selfContained(0, u"Signal", 6, 1, false), 1, 6);
    b.pairTwins(innerSignal, ioSignal);
    BuilderNode* io = b.module(ioInfo, u"IO", {ioSignal});
    io->handle = 104;
    BuilderNode* bValue = b.plug(pins.value);
    BuilderNode* bOut = b.plug(pins.out);
    BuilderNode* bModule = b.module(sourceInfo, u"B", {bValue, bOut});
    bModule->handle = 103;
    BuilderNode* innerWire = b.line(ioSignal, bValue);
    BuilderNode* inner = nullptr;
    // Only this form stores a manager, with B as the owner of its one parameter. The flattened and
    // excluded forms write identical bytes and part ways after loading.
    if (form == InnerForm::OwnPatchManager)
    {
        PatchManagerSpec pm;
        PatchParameterSpec p;
        p.handle = 302;
        p.ownerModule = bModule;
        p.values = oneVoice({valueBytes(4.0f)});
        p.ignoreProgramChange = true;
        pm.parameters.push_back(p);
        inner = containerWithPatchManager(b, containerInfo, u"Inner", {innerSignal}, {io, bModule, innerWire},
                                          patchManager(b, pm));
    }
    else
    {
        inner = b.container(containerInfo, u"Inner", {innerSignal}, {io, bModule, innerWire});
    }
    inner->handle = 102;
    BuilderNode* outerWire = b.line(aOut, innerSignal);
    BuilderNode* root = b.container(containerInfo, u"Main", {}, {a, inner, outerWire});
    root->handle = 100;
    loaded = loadInto(b.writeDesign(root, {containerInfo, sourceInfo, ioInfo}), design) ==
             DesignLoadResult::Loaded;
    if (!loaded) return;
    // Exclusion is set on the loaded document and must come before CreateDspObject, which decides
    // what gets built.
    if (form == InnerForm::Excluded)
    {
        if (CUG* c = Child(design.root.get(), "Inner")) c->SetExcluded(true);
    }
    master = std::make_unique<KsAudioMaster>(&host);
    master->ChooseSubBlockSize(32);
    graph.reset(design.root->CreateDspObject(master.get()));
}

NestedPatchDesign::~NestedPatchDesign()
{
    // The explicit order matters here: master is declared after graph, so default member
    // destruction would remove the master first, while the graph still exists.
    if (design.root) design.root->ClearDspObject();
    graph.reset();
    master.reset();
}

CUG* NestedPatchDesign::Child(CContainer* c, const char* title) const
{
    // Accepts a null container, so the result of a failed cast can be passed straight in.
    return c ? childOf(c, title) : nullptr;
}
} // namespace ks::test
