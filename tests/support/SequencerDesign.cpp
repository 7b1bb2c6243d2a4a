/*
 * Writes a design in which a step sequencer feeds the host's MIDI output. The sequencer's pins
 * come from the catalogue entry, its tempo and patterns from the arguments. An IO module inside
 * the main container carries the inner end of the MIDI pair and the container the outer end, so
 * the line from the sequencer stops at the inner plug.
 */
#include "support/SequencerDesign.h"

#include "document/ClassRegistrations.h"
#include "support/CatalogueDesign.h"
#include "support/DesignBuilderExtras.h"

namespace ks::test
{
std::vector<uint8_t> writeStepSequencerDesign(const std::vector<int32_t>& notes, float tempo)
{
    using N = DesignBuilder::Node;
    registerDocumentSide(); // the catalogue's containers
    DesignBuilder b;
    auto [containerInfo, containerSpare, ioInfo, ioSpare] = boundaryInfos(b);
    const IoPair midiOut = ioPair(b, containerSpare, ioSpare, u"MIDI Out", 2, 1);

    const CatalogueModule listed = catalogueModule(b, "Step Sequencer", u"Steps");
    StepSeq2Spec shape;
    shape.base.tempo = tempo;
    shape.base.currentPattern = 1;
    shape.base.song = {1, -1};
    std::vector<StepSpec> steps;
    for (int32_t note : notes)
        steps.push_back(StepSpec{note, 100, 0, 1, false});
    // Both patterns hold the same steps, so the notes are the same whichever of the two is
    // selected.
    shape.patterns = {steps, steps};
    N* seq = stepSeq2Module(b, listed.info, u"Steps", listed.plugs, shape);
    seq->handle = 5001;

    N* io = b.module(ioInfo, u"IO Mod", {midiOut.inner});
    io->handle = 5002;
    N* wire = b.line(listed.plug(u"MIDI Out"), midiOut.inner);
    N* main = b.container(containerInfo, u"Seq", {midiOut.outer}, {io, seq, wire});
    N* root = b.container(containerInfo, u"Root", {}, {main});
    main->handle = 5003;
    root->handle = 5004;
    DesignHeaderSpec header;
    header.flags = 0;
    return b.writeDesign(root, {containerInfo, ioInfo, listed.info}, header);
}
} // namespace ks::test
