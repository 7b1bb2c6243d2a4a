/*
 * Builds test designs around one hosted plug-in, from the bytes of its record up to the finished
 * design. The record writer is handed to the builder as a callback carrying the design's version,
 * which decides the fields it writes. The module's plug list is settled before the module is
 * rebuilt around that callback. The design writer then joins those plugs to the boundary plugs of
 * a main container and numbers the handles last.
 */
#include "support/HostedPluginDesign.h"

#include "support/DesignBuilderExtras.h"

#include "document/ClassRegistrations.h"

#include "platform/afx/CArchive.h"

namespace ks::test
{
using N = DesignBuilder::Node;

void writeHostedPluginRecord(CArchive& ar, int32_t v, const HostedPluginRecord& r)
{
    // A block is its size as an int32 followed by the bytes; an empty one is just the size 0.
    auto chunk = [&ar](const std::vector<uint8_t>& bytes)
    {
        ar << int32_t(bytes.size());
        if (!bytes.empty()) ar.Write(bytes.data(), uint32_t(bytes.size()));
    };
    ar << r.fileName;
    // Nothing in the record marks which fields are present, so a reader relies on the same version
    // tests and the same field order.
    if (v > 54) ar << r.uniqueId;
    ar << r.chunkFlag << r.parameterCount << r.programCount << r.currentProgram;
    // This test and the `v < 39` below exclude each other: with the chunk flag a record holds
    // either one bank chunk or one chunk per program.
    if (v > 38 && r.chunkFlag) chunk(r.bankChunk);
    for (int32_t p = 0; p < r.programCount; ++p)
    {
        ar << (size_t(p) < r.programNames.size() ? r.programNames[size_t(p)] : CString());
        if (r.chunkFlag && v < 39)
            chunk(size_t(p) < r.programChunks.size() ? r.programChunks[size_t(p)] : std::vector<uint8_t>());
        if (!r.chunkFlag)
            for (int32_t j = 0; j < r.parameterCount; ++j)
            {
                // Missing values become 0, so the number of floats depends on the counts alone: 2
                // programs of 3 parameters give 6.
                const bool given = size_t(p) < r.values.size() && size_t(j) < r.values[size_t(p)].size();
                ar << (given ? r.values[size_t(p)][size_t(j)] : 0.0f);
            }
    }
    if (v > 41)
    {
        ar << int32_t(r.assignments.size());
        for (int32_t a : r.assignments)
            ar << a;
    }
    if (v >= 111000) ar << static_cast<const RECT&>(r.panelRect);
}

CatalogueModule hostedPluginModule(DesignBuilder& b, const CString& title, const HostedPluginRecord& record,
                                   int32_t inputs, int32_t outputs,
                                   const std::map<std::u16string, CString>& values)
{
    const int32_t version = b.version();
    if (version < 50)
    {
        CatalogueModule m;
        // The callback holds copies of the version and the record, so it does not need the
        // caller's record to outlive this call.
        m.module = b.raw("Ctl_VST_Plugin", 1,
                         [version, record](CArchive& ar) { writeHostedPluginRecord(ar, version, record); });
        return m;
    }
    CatalogueModule m = catalogueModule(b, "VST Plugin", title, values);
    // One plug of each kind is there already: inputs = 3 adds two copies, and 0 adds none and has
    // the single plug erased below.
    for (int32_t i = 1; i < inputs; ++i)
        m.addCopy(b, u"Signal in");
    for (int32_t i = 1; i < outputs; ++i)
        m.addCopy(b, u"Signal Out");
    if (inputs == 0) std::erase(m.module->plugs, m.plug(u"Signal in"));
    if (outputs == 0) std::erase(m.module->plugs, m.plug(u"Signal Out"));
    // Records before 110001 keep plugs of an older form: such a module is written without plugs.
    if (version < 110001) m.module->plugs.clear();
    // The new module takes over the plug list, so changes to the plugs have to come before this.
    m.module =
        moduleOfClass(b, "Ctl_VST_Plugin", m.info, title, m.module->plugs,
                      [version, record](CArchive& ar) { writeHostedPluginRecord(ar, version, record); });
    return m;
}

std::vector<uint8_t> writeHostedPluginDesign(const HostedPluginDesignSpec& plan)
{
    registerDocumentSide();
    DesignBuilder b;
    N* spare = nullptr;
    N* ioSpare = nullptr;
    N* containerInfo = boundaryInfo(b, "Container", spare);
    N* ioInfo = boundaryInfo(b, "IO Mod", ioSpare);
    CatalogueModule hosted =
        hostedPluginModule(b, u"Hosted", plan.record, plan.inputs, plan.outputs, plan.values);
    std::vector<N*> mainPlugs, ioPlugs, children;
    auto pair = [&](const CString& name, int32_t datatype, int32_t direction)
    {
        IoPair p = ioPair(b, spare, ioSpare, name, datatype, direction);
        mainPlugs.push_back(p.outer);
        ioPlugs.push_back(p.inner);
        return p.inner;
    };
    N* in = pair(u"In", 5, 0);
    N* in2 = pair(u"In 2", 5, 0);
    N* out = pair(u"Out", 5, 1);
    N* out2 = pair(u"Out 2", 5, 1);
    N* midi = pair(u"MIDI In", 2, 0);
    children.push_back(b.module(ioInfo, u"IO Mod", ioPlugs));
    children.push_back(hosted.module);
    // The module's audio plugs in order: its inputs, then its outputs.
    std::vector<N*> ins, outs;
    N* inPin = hosted.pinByName.at(u"Signal in");
    N* outPin = hosted.pinByName.at(u"Signal Out");
    for (N* plug : hosted.module->plugs)
    {
        // Added copies are recognised by wrapping the same pin as the first plug.
        N* pin = plug->wrapped;
        if (pin == inPin) ins.push_back(plug);
        if (pin == outPin) outs.push_back(plug);
    }
    if (!ins.empty()) children.push_back(b.line(in, ins[0]));
    if (plan.wireSecondInput && ins.size() > 1) children.push_back(b.line(in2, ins[1]));
    if (!outs.empty()) children.push_back(b.line(outs[0], out));
    // Without a second plug-in output the second channel passes straight through.
    children.push_back(outs.size() > 1 ? b.line(outs[1], out2) : b.line(in2, out2));
    children.push_back(b.line(midi, hosted.plug(u"MIDI In")));
    N* main = b.container(containerInfo, u"Main", mainPlugs, children);
    N* root = b.container(containerInfo, u"Root", {}, {main});
    int32_t handle = 7001;
    for (N* n : children)
        n->handle = handle++;
    main->handle = handle++;
    root->handle = handle++;
    std::vector<N*> files;
    for (const auto& [name, bytes] : plan.embedded)
        files.push_back(b.embeddedFile(name, bytes));
    DesignHeaderSpec header;
    header.flags = 0;
    header.panelWidth = plan.panelWidth;
    header.panelHeight = plan.panelHeight;
    return b.writeDesign(root, {containerInfo, ioInfo, hosted.info}, header, files);
}
} // namespace ks::test
