#pragma once
// Designs for the plug-in shell tests, written with the design builder: a root holding one main
// container whose pins, title and header the test chooses, or one that keeps programs of its own.
#include "support/DesignBuilder.h"
#include "support/DesignBuilderExtras.h"

#include <cstdint>
#include <vector>

namespace shelltest
{
using namespace ks::test;
}
namespace shelltest
{
struct ShellDesignSpec
{
    CString title{u"Synth One"};
    int32_t audioIns = 0;
    int32_t audioOuts = 2;
    bool midiIn = true;
    std::vector<CString> outNames; // names of the audio outputs (default "Out N")
    DesignHeaderSpec header;
    std::vector<std::pair<CString, std::vector<uint8_t>>> embedded;
};

inline std::vector<uint8_t> writeShellDesign(const ShellDesignSpec& shape, int32_t version = 112700)
{
    using N = DesignBuilder::Node;
    DesignBuilder b(version);
    N* containerInfo = b.moduleInfo(u"Container", 0, {});
    std::vector<N*> plugs;
    // Pin ids past the catalogue's "Container" pins, so the plugs keep these descriptions on load.
    int32_t pinId = 100;
    for (int32_t i = 0; i < shape.audioIns; ++i)
        plugs.push_back(b.plug(b.pin(PinSpec{0, 5, u"In", {}, {}, 0, pinId++})));
    for (int32_t i = 0; i < shape.audioOuts; ++i)
    {
        CString name = i < int32_t(shape.outNames.size()) ? shape.outNames[size_t(i)] : CString(u"Out");
        plugs.push_back(b.plug(b.pin(PinSpec{1, 5, name, {}, {}, 0, pinId++})));
    }
    if (shape.midiIn) plugs.push_back(b.plug(b.pin(PinSpec{0, 2, u"MIDI In", {}, {}, 0, pinId++})));
    N* main = b.container(containerInfo, shape.title, plugs, {});
    N* root = b.container(containerInfo, u"Root", {}, {main});
    std::vector<N*> files;
    for (const auto& [name, bytes] : shape.embedded)
        files.push_back(b.embeddedFile(name, bytes));
    return b.writeDesign(root, {containerInfo}, shape.header, files);
}

/// A root holding the main container "Synth One", which holds a patch automator: the main
/// container keeps its own programs, `programCount` of them.
inline std::vector<uint8_t> writeProgramDesign(int32_t programCount = 16)
{
    using N = DesignBuilder::Node;
    DesignBuilder b;
    N* containerInfo = b.moduleInfo(u"Container", 0, {});
    N* automatorInfo = b.moduleInfo(u"KS Patch Automator", 0x2180, {});
    N* automator = b.module(automatorInfo, u"Patch Automator", {});
    N* out = b.plug(b.pin(PinSpec{1, 5, u"Out"}));
    N* main = b.container(containerInfo, u"Synth One", {out}, {automator});
    N* root = b.container(containerInfo, u"Root", {}, {main});
    DesignHeaderSpec header;
    header.programCount = programCount;
    return b.writeDesign(root, {containerInfo, automatorInfo}, header);
}
} // namespace shelltest
