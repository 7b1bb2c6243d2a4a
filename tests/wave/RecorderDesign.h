#pragma once
// The design of the end-to-end recorder tests: the host's two inputs recorded by a "Wave Recorder".

#include "document/ClassRegistrations.h"
#include "support/CatalogueDesign.h"
#include "support/DesignBuilder.h"

#include <cstdint>
#include <vector>

namespace ks::test
{
/// Root, main container "Recorder" with audio inputs "In L" and "In R" wired to a "Wave Recorder"
/// that writes "take" (its time limit the default 4 s).
inline std::vector<uint8_t> writeRecorderDesign(bool playWavefile = false)
{
    registerDocumentSide();
    DesignBuilder b;
    auto [containerInfo, containerSpare, ioInfo, ioSpare] = boundaryInfos(b);
    CatalogueModule recorder =
        catalogueModule(b, "Wave Recorder", u"Wave Recorder",
                        {{u"File Name", u"take"}, {u"Play Wavefile", playWavefile ? u"1" : u"0"}});
    IoPair left = ioPair(b, containerSpare, ioSpare, u"In L", DT_FSAMPLE, 0);
    IoPair right = ioPair(b, containerSpare, ioSpare, u"In R", DT_FSAMPLE, 0);
    DesignBuilder::Node* io = b.module(ioInfo, u"IO Mod", {left.inner, right.inner});
    std::vector<DesignBuilder::Node*> children{io, recorder.module,
                                               b.line(left.inner, recorder.plug(u"Left (Mono)")),
                                               b.line(right.inner, recorder.plug(u"Right"))};
    DesignBuilder::Node* main = b.container(containerInfo, u"Recorder", {left.outer, right.outer}, children);
    DesignBuilder::Node* root = b.container(containerInfo, u"Root", {}, {main});
    int32_t handle = 3001;
    for (DesignBuilder::Node* n : {root, main, io, recorder.module})
        n->handle = handle++;
    DesignHeaderSpec header;
    header.flags = 0;
    return b.writeDesign(root, {containerInfo, ioInfo, recorder.info}, header);
}
} // namespace ks::test
