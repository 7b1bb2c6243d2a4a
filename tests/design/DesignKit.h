#pragma once
// A nested design made by the builder, and loading helpers shared by the design tests.

#include "catalogue/ModuleRegistry.h"
#include "document/CContainer.h"
#include "document/ClassRegistrations.h"
#include "document/DesignLoad.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "support/DesignBuilder.h"
#include "support/DesignBuilderExtras.h"

#include <vector>

namespace ks::test
{
/// Root "Main" holding module "A", container "Inner" and a wire A.Out -> Inner.Signal; "Inner"
/// holds an "IO Mod" module whose IO plug is the twin of Inner's, module "B" and a wire
/// IO.Signal -> B.In. Plugs carry default and namable decorators.
struct NestedDesign
{
    /// With `extras`, the root also holds a step sequencer and the header an embedded file.
    explicit NestedDesign(int32_t version = 112700, bool extras = false) : b(version)
    {
        using N = DesignBuilder::Node;
        N* out = b.pin(PinSpec{1, 6, u"Out", u"0", u"", 0, 0});
        N* in = b.pin(PinSpec{0, 6, u"In", u"0", u"", 0, 1});
        containerInfo = b.moduleInfo(u"Container", 0, {});
        oscInfo = b.moduleInfo(u"Osc", 0x100, {out, in});
        ioInfo = b.moduleInfo(u"IO Mod", 0x4, {});
        aOut = b.plug(out);
        aIn = b.plug(b.decorator("Plug_decorator_default", in, u"5"));
        a = b.module(oscInfo, u"A", {aOut, aIn});
        innerSignal = b.ioPlug(b.selfContained(0, u"Signal", 6, 0, false), 0, 6);
        ioSignal = b.ioPlug(b.selfContained(0, u"Signal", 6, 1, false), 1, 6);
        b.pairTwins(innerSignal, ioSignal);
        io = b.module(ioInfo, u"IO", {ioSignal});
        bOut = b.plug(out);
        bIn = b.plug(
            b.decorator("Plug_decorator_namable", b.decorator("Plug_decorator_default", in, u"7"), u"Freq"));
        bModule = b.module(oscInfo, u"B", {bOut, bIn});
        innerWire = b.line(ioSignal, bIn);
        inner = b.container(containerInfo, u"Inner", {innerSignal}, {io, bModule, innerWire});
        outerWire = b.line(aOut, innerSignal);
        root = b.container(containerInfo, u"Main", {}, {a, inner, outerWire});
        if (extras)
        {
            seqInfo = b.moduleInfo(u"Step Seq", 0x100, {});
            StepSeq2Spec shape;
            shape.patterns = {{StepSpec{}, StepSpec{60, 90, 0, 1, true}}};
            sequencer = stepSeq2Module(b, seqInfo, u"Seq", {}, shape);
            root->children.insert(root->children.begin(), sequencer);
            files.push_back(embeddedFile(b, u"loop.wav", {1, 2, 3, 4}));
        }
        a->handle = 101;
        inner->handle = 102;
        bModule->handle = 103;
    }

    std::vector<uint8_t> bytes(const DesignHeaderSpec& header = {}) const
    {
        std::vector<DesignBuilder::Node*> infos{containerInfo, oscInfo, ioInfo};
        if (seqInfo) infos.push_back(seqInfo);
        return b.writeDesign(root, infos, header, files);
    }

    DesignBuilder b;
    DesignBuilder::Node *containerInfo, *oscInfo, *ioInfo, *aOut, *aIn, *a, *innerSignal, *ioSignal, *io,
        *bOut, *bIn, *bModule, *innerWire, *inner, *outerWire, *root;
    DesignBuilder::Node* seqInfo = nullptr;
    DesignBuilder::Node* sequencer = nullptr;
    std::vector<DesignBuilder::Node*> files;
};

/// A registry holding the document side's registrations, for one test.
struct TestRegistry
{
    TestRegistry() { ks::registerDocumentModules(registry); }
    ModuleRegistry registry;
};

/// Loads `bytes` into `design`; `bytesLeft` receives what the reader left unread.
inline DesignLoadOutcome loadBytes(const std::vector<uint8_t>& bytes, Design& design,
                                   ModuleRegistry& registry, uint64_t* bytesLeft = nullptr)
{
    CMemFile file(bytes.data(), uint32_t(bytes.size()));
    CArchive ar(&file, CArchive::load);
    DesignLoadOptions options;
    options.registry = &registry;
    DesignLoadOutcome outcome = loadDesign(ar, design, options);
    if (bytesLeft) *bytesLeft = ar.GetBytesLeft();
    return outcome;
}
} // namespace ks::test
