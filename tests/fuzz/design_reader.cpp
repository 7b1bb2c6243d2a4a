// Fuzz target of the design reader: modules, plugs of all three kinds, wires, decorators, pin
// descriptions, module records and sequencer patterns, read through a load session, committed, bound
// and queried.
// The first byte picks the document version; the rest is the archive.

#include "FuzzTarget.h"
#include "catalogue/Module_Info.h"
#include "document/CLine2.h"
#include "document/CPlug4.h"
#include "document/CUG.h"
#include "document/DesignLoad.h"
#include "document/Sequencer.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "support/DesignBuilder.h"
#include "support/DesignBuilderExtras.h"

#include <memory>

namespace
{
constexpr int32_t kVersions[] = {35, 36, 58, 100000, 110001, 111379, 112700};

std::vector<uint8_t> withVersion(uint8_t index, std::vector<uint8_t> bytes)
{
    bytes.insert(bytes.begin(), index);
    return bytes;
}

std::vector<uint8_t> currentDesign()
{
    using ks::test::PinSpec;
    ks::test::DesignBuilder b(112700);
    auto* out = b.pin(PinSpec{1, 0, u"Out", u"0", u"a=0,b=1", 0, 0});
    auto* in = b.pin(PinSpec{0, 0, u"In", u"0", u"{AUTO}", 0x8 | 0x4, 1});
    auto* spare = b.pin(PinSpec{0, 5, u"Spare", {}, {}, 0x80000 | 0x8 | 0x4, 2});
    auto* info = b.moduleInfo(u"M", 0x100, {out, in, spare}, {}, {{0, 6, 0x1000000}});
    auto* pOut = b.plug(b.decorator("Plug_decorator_namable", out, u"Renamed"));
    auto* pIn =
        b.plug(b.decorator("Plug_decorator_sdk2", b.decorator("Plug_decorator_default", in, u"1"), {}, 3));
    auto* x = b.ioPlug(spare, 1, 0);
    auto* y = b.ioPlug(spare, 0, 0);
    b.pairTwins(x, y);
    b.line(pOut, pIn);
    b.line(x, y);
    auto* self = b.plug(b.selfContained(9, u"Gui", 6, 1, false));
    return b.write({b.module(info, u"A", {pOut, x, self}), b.module(info, u"B", {pIn, y})});
}

std::vector<uint8_t> drumSequencerDesign()
{
    ks::test::DesignBuilder b(112700);
    ks::test::DrumSeqSpec shape;
    shape.base.song = {1, 2, -1};
    shape.patterns = {{{0x3, 0x1000, 0x6}, {}}, {{}, -3}, {{0x1FFFE}, {}}};
    return b.write({ks::test::drumSeqModule(b, nullptr, u"Drums", {}, shape)});
}

std::vector<uint8_t> legacyDesign()
{
    ks::test::DesignBuilder b(100000);
    auto* p0 = b.legacyPlug(0, u"1");
    auto* p1 = b.legacyPlug(-1, u"2");
    b.line(p0, p1);
    return b.write({b.module(nullptr, u"A", {p0}), b.module(nullptr, u"B", {p1})});
}

// A module described by module XML: its record carries the module flags and graphics interface.
std::vector<uint8_t> xmlDescribedDesign()
{
    using ks::test::PinSpec;
    ks::test::DesignBuilder b(112700);
    auto* in = b.pin(PinSpec{0, 5, u"In", {}, {}, 0x1, 0});
    auto* gui = b.pin(PinSpec{0, 6, u"Level", {}, {}, 0x400, 0});
    auto* info = b.moduleInfo3(u"X", 0x180, {in}, {gui}, 0x24, 1);
    return b.write({b.module(info, u"A", {b.plug(in)})});
}

// A module of an SDK2 library with a GUI part, and a plug its GUI added at run time.
std::vector<uint8_t> sdk2Design()
{
    using ks::test::PinSpec;
    ks::test::DesignBuilder b(112700);
    auto* in = b.pin(PinSpec{0, 6, u"Gain", u"1", u"a,b", 0, 0});
    auto* info = b.moduleInfo(u"S", 0x100, {in});
    auto* dynamic = ks::test::sdk2DynamicPlug(
        b, b.decorator("Plug_decorator_sdk2", b.selfContained(1, u"Added", 6, 1, true)));
    return b.write(
        {ks::test::plugin2Module(b, info, u"A", {b.plug(in), dynamic}, u"S", CRect(1, 2, 30, 40))});
}
} // namespace

std::vector<ks::fuzz::Seed> ks::fuzz::seeds()
{
    return {{"current", withVersion(6, currentDesign())},
            {"legacy", withVersion(3, legacyDesign())},
            {"drum_sequencer", withVersion(6, drumSequencerDesign())},
            {"xml_described", withVersion(6, xmlDescribedDesign())},
            {"sdk2_module", withVersion(6, sdk2Design())}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int32_t version = kVersions[data[0] % std::size(kVersions)];
    CMemFile file(data + 1, uint32_t(size - 1));
    CArchive ar(&file, CArchive::load);
    ar.SetMaxDepth(64);
    std::vector<std::unique_ptr<Module_Info>> infos;
    std::vector<std::unique_ptr<CDocOb>> roots;
    try
    {
        ks::LoadSession session(ar, version);
        std::vector<CDocOb*> read;
        for (int i = 0; i < 4 && ar.GetBytesLeft() > 0; ++i)
            if (auto* object = dynamic_cast<CDocOb*>(session.Read(nullptr))) read.push_back(object);
        session.Commit(read);
        infos = session.TakeModuleInfos();
        for (CDocOb* object : read)
            roots.emplace_back(object);
        for (CDocOb* object : read)
            object->OnCreate(true);
    }
    catch (const CArchiveException&)
    {
        return 0;
    }
    // Ask every plug the questions the views and the graph build ask.
    std::vector<IPlug*> plugs;
    for (auto& root : roots)
        if (auto* module = dynamic_cast<CUG*>(root.get()))
            for (IPlug* plug : module->GetPlugs())
                plugs.push_back(plug);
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
        plug->PropagateUpstream(plug, 27);
        plug->PropagateDownstream(plug, 27);
        CString message;
        for (IPlug* other : plugs)
            (void)CanConnect(plug, other, message);
    }
    for (auto& root : roots)
        if (auto* module = dynamic_cast<CUG*>(root.get()))
            for (IPlug* plug : module->GetPlugs())
                (void)module->GetDspPlugIndex(plug);
    // Sequencers render every pattern they read, as the audio thread would.
    for (auto& root : roots)
        if (auto* sequencer = dynamic_cast<CPattSeq*>(root.get()))
            for (int32_t p = -1; p <= ks::kSeqPatterns; ++p)
            {
                ks::MidiBar bar;
                sequencer->RenderPattern(p, bar);
                if (bar.GetDropped() != 0) __builtin_trap();
            }
    roots.clear(); // modules first: their plugs point at the records' descriptions
    return 0;
}
