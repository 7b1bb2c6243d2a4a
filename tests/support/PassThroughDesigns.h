#pragma once
// Designs whose main container passes the host's signals straight through: each audio input is
// wired inside the container (through its IO module) to the audio output of the same number, and
// the MIDI input to the MIDI output. A feedback design holds two "VCA" modules wired in a loop.
#include "support/DesignBuilder.h"

#include <cstdint>
#include <vector>

namespace ks::test
{
struct PassThroughSpec
{
    int32_t channels = 2;
    bool midi = true;
    CString title{u"Pass"};
    /// Non-empty: the main container also holds a module "Stranger" of this id, whose description
    /// the design carries but nothing registers.
    CString unknownModuleId;
};

inline std::vector<uint8_t> writePassThroughDesign(const PassThroughSpec& shape = {})
{
    using ks::test::DesignBuilder;
    using ks::test::PinSpec;
    using N = DesignBuilder::Node;
    DesignBuilder b;
    N* containerInfo = b.moduleInfo(u"Container", 0, {});
    N* ioInfo = b.moduleInfo(u"IO Mod", 0x4, {});
    std::vector<N*> mainPlugs, ioPlugs, wires;
    int32_t id = 0;
    // One pair of twins across the container's boundary: the main container's plug and the IO
    // module's plug facing inside.
    // Container IO plugs are named copies of the "Spare" pin of the container and its IO module.
    N* spare = b.pin(PinSpec{0, 5, u"Spare", u"0", u"", 0x8004C, 0});
    auto twins = [&](const CString& name, int32_t datatype, int32_t direction)
    {
        N* outer = b.ioPlug(b.decorator("Plug_decorator_namable", spare, name), direction, datatype);
        N* inner = b.ioPlug(b.decorator("Plug_decorator_namable", spare, name), 1 - direction, datatype);
        ++id;
        b.pairTwins(outer, inner);
        mainPlugs.push_back(outer);
        ioPlugs.push_back(inner);
        return inner;
    };
    std::vector<N*> ins, outs;
    for (int32_t i = 0; i < shape.channels; ++i)
        ins.push_back(twins(u"In", 5, 0));
    for (int32_t i = 0; i < shape.channels; ++i)
        outs.push_back(twins(u"Out", 5, 1));
    N* midiIn = shape.midi ? twins(u"MIDI In", 2, 0) : nullptr;
    N* midiOut = shape.midi ? twins(u"MIDI Out", 2, 1) : nullptr;
    for (int32_t i = 0; i < shape.channels; ++i)
        wires.push_back(b.line(ins[size_t(i)], outs[size_t(i)]));
    if (shape.midi) wires.push_back(b.line(midiIn, midiOut));
    N* io = b.module(ioInfo, u"IO", ioPlugs);
    std::vector<N*> children{io};
    children.insert(children.end(), wires.begin(), wires.end());
    std::vector<N*> infos{containerInfo, ioInfo};
    if (!shape.unknownModuleId.IsEmpty())
    {
        infos.push_back(b.moduleInfo(shape.unknownModuleId, 0x100, {}));
        children.push_back(b.module(infos.back(), u"Stranger", {}));
    }
    N* main = b.container(containerInfo, shape.title, mainPlugs, children);
    N* root = b.container(containerInfo, u"Root", {}, {main});
    ks::test::DesignHeaderSpec header;
    header.flags = 0;
    return b.writeDesign(root, infos, header);
}

/// Main container "Loop" with "VCA" modules "A" and "B": A's output feeds both inputs of B and
/// B's output both inputs of A; A's output also goes to the host.
inline std::vector<uint8_t> writeFeedbackDesign()
{
    using ks::test::DesignBuilder;
    using ks::test::PinSpec;
    using N = DesignBuilder::Node;
    DesignBuilder b;
    N* containerInfo = b.moduleInfo(u"Container", 0, {});
    N* ioInfo = b.moduleInfo(u"IO Mod", 0x4, {});
    N* signal = b.pin(PinSpec{0, 5, u"Signal", u"0", u"", 0x200, 0});
    N* volume = b.pin(PinSpec{0, 5, u"Volume", u"8", u"", 1, 1});
    N* output = b.pin(PinSpec{1, 5, u"Output", u"0", u"", 0, 2});
    N* vcaInfo = b.moduleInfo(u"VCA", 0x100, {signal, volume, output});
    N* aSignal = b.plug(signal);
    N* aVolume = b.plug(volume);
    N* aOut = b.plug(output);
    N* bSignal = b.plug(signal);
    N* bVolume = b.plug(volume);
    N* bOut = b.plug(output);
    N* a = b.module(vcaInfo, u"A", {aSignal, aVolume, aOut});
    N* bModule = b.module(vcaInfo, u"B", {bSignal, bVolume, bOut});
    a->handle = 301;
    bModule->handle = 302;
    N* ab = b.line(aOut, bSignal);
    N* ba = b.line(bOut, aSignal);
    // Every input wired: no default source of the IO module takes part in the loop.
    N* aa = b.line(bOut, aVolume);
    N* bb = b.line(aOut, bVolume);
    N* outer = b.ioPlug(b.selfContained(0, u"Out", 5, 1, false), 1, 5);
    N* inner = b.ioPlug(b.selfContained(0, u"Out", 5, 0, false), 0, 5);
    b.pairTwins(outer, inner);
    N* io = b.module(ioInfo, u"IO", {inner});
    N* toHost = b.line(aOut, inner);
    N* main = b.container(containerInfo, u"Loop", {outer}, {io, a, bModule, ab, ba, aa, bb, toHost});
    N* root = b.container(containerInfo, u"Root", {}, {main});
    ks::test::DesignHeaderSpec header;
    header.flags = 0;
    return b.writeDesign(root, {containerInfo, ioInfo, vcaInfo}, header);
}
} // namespace ks::test
