/*
 * Builds two small designs around one shared delay loop and returns their bytes. Both writers work
 * from the inside out: boundary plugs first, then the modules and lines of the inner container,
 * then the containers around them up to an empty-fronted root. Along the way they gather each
 * module description used in `infos`, which goes to the builder together with the root. Handles
 * are given last, once the child lists are complete.
 */
#include "support/DelayLoopDesigns.h"

#include "document/ClassRegistrations.h"
#include "platform/afx/Number.h"
#include "support/CatalogueDesign.h"

namespace ks::test
{
namespace
{
using N = DesignBuilder::Node;

// Pin values are stored as text, so the number is formatted before it goes to the catalogue
// module.
CString secondsText(float seconds)
{
    return CString(ks::formatFixedWide(double(seconds), 6));
}

/// The delay and its loop: `input` feeds "Signal In", the output goes to `output` and back;
/// `modulation` (when given) feeds "Modulation".
std::vector<N*> loopAround(DesignBuilder& b, N* input, N* output, N* modulation, float seconds,
                           bool throughFeedbackDelay, std::vector<N*>& infos)
{
    // Each module created here adds its description to the caller's `infos`; the returned nodes
    // must become children of the container that holds `input` and `output`.
    CatalogueModule delay =
        catalogueModule(b, "Delay", u"Delay", {{u"Delay Time (secs)", secondsText(seconds)}});
    infos.push_back(delay.info);
    std::vector<N*> children{delay.module};
    children.push_back(b.line(input, delay.plug(u"Signal In")));
    children.push_back(b.line(delay.plug(u"Signal Out"), output));
    if (modulation) children.push_back(b.line(modulation, delay.plug(u"Modulation")));
    if (throughFeedbackDelay)
    {
        CatalogueModule back = catalogueModule(b, "Feedback Delay", u"Feedback Delay", {}, "CFeedbackDelay");
        infos.push_back(back.info);
        children.push_back(back.module);
        children.push_back(b.line(delay.plug(u"Signal Out"), back.plug(u"Audio In")));
        children.push_back(b.line(back.plug(u"Audio Out"), delay.plug(u"Signal In")));
    }
    else
    {
        // The delay's output is wired directly to its own input, with no other module in the loop.
        children.push_back(b.line(delay.plug(u"Signal Out"), delay.plug(u"Signal In")));
    }
    return children;
}

// Gives out no handles itself: the callers have set them on the nodes before this runs.
std::vector<uint8_t> writeWithHandles(DesignBuilder& b, N* root, const std::vector<N*>& infos)
{
    DesignHeaderSpec header;
    header.flags = 0;
    return b.writeDesign(root, infos, header);
}
} // namespace

std::vector<uint8_t> writeEchoLoopDesign(const EchoLoopOptions& options)
{
    ks::registerDocumentSide();
    DesignBuilder b;
    N* containerSpare = nullptr;
    N* ioSpare = nullptr;
    // The order matters: infos[0] is used below for containers and infos[1] for IO modules, while
    // loopAround only appends behind them.
    std::vector<N*> infos{boundaryInfo(b, "Container", containerSpare), boundaryInfo(b, "IO Mod", ioSpare)};
    // Datatype 5 is audio and 2 is MIDI; the last argument is 0 for an input and 1 for an output.
    // The inner plug goes on the IO module, the outer one on the container.
    IoPair in = ioPair(b, containerSpare, ioSpare, u"In", 5, 0);
    IoPair out = ioPair(b, containerSpare, ioSpare, u"Out", 5, 1);
    N* io = b.module(infos[1], u"IO Mod", {in.inner, out.inner});
    std::vector<N*> children{io};
    for (N* n : loopAround(b, in.inner, out.inner, nullptr, options.delaySeconds,
                           options.throughFeedbackDelay, infos))
        children.push_back(n);
    N* main = b.container(infos[0], u"Echo", {in.outer, out.outer}, children);
    N* root = b.container(infos[0], u"Root", {}, {main});
    int32_t handle = 2001;
    // Replaces the builder's own handles with a consecutive run. With the feedback delay there are
    // seven children, 2001 to 2007, so `main` gets 2008 and `root` 2009.
    for (N* n : children)
        n->handle = handle++;
    main->handle = handle++;
    root->handle = handle++;
    return writeWithHandles(b, root, infos);
}

std::vector<uint8_t> writePolyphonicLoopDesign(float delaySeconds, int32_t polyphony)
{
    ks::registerDocumentSide();
    DesignBuilder b;
    N* containerSpare = nullptr;
    N* ioSpare = nullptr;
    std::vector<N*> infos{boundaryInfo(b, "Container", containerSpare), boundaryInfo(b, "IO Mod", ioSpare)};

    CatalogueModule cv = catalogueModule(
        b, "Midi to CV", u"Midi to CV",
        {{u"Polyphony", CString(ks::formatIntWide(polyphony))}, {u"Polyphony Reserve", u"0"}});
    infos.push_back(cv.info);
    IoPair voiceMidi = ioPair(b, containerSpare, ioSpare, u"MIDI In", 2, 0);
    IoPair voiceAudio = ioPair(b, containerSpare, ioSpare, u"Audio Out", 5, 1);
    N* voiceIo = b.module(infos[1], u"IO Mod", {voiceMidi.inner, voiceAudio.inner});
    std::vector<N*> voiceChildren{voiceIo, cv.module, b.line(voiceMidi.inner, cv.plug(u"MIDI In"))};
    // The gate is the loop's input and the pitch its modulation, both taken from the same "Midi to
    // CV" inside the voice.
    for (N* n :
         loopAround(b, cv.plug(u"Gate"), voiceAudio.inner, cv.plug(u"Pitch"), delaySeconds, true, infos))
        voiceChildren.push_back(n);
    N* voice = b.container(infos[0], u"Voice", {voiceMidi.outer, voiceAudio.outer}, voiceChildren);

    CatalogueModule combiner = catalogueModule(b, "Voice Combiner", u"Voice Combiner");
    infos.push_back(combiner.info);
    IoPair out = ioPair(b, containerSpare, ioSpare, u"Out", 5, 1);
    IoPair midi = ioPair(b, containerSpare, ioSpare, u"MIDI In", 2, 0);
    N* mainIo = b.module(infos[1], u"IO Mod", {out.inner, midi.inner});
    std::vector<N*> mainChildren{mainIo, voice, combiner.module};
    // Lines at this level join the voice's outer plugs; the lines within the voice used their
    // inner twins.
    mainChildren.push_back(b.line(midi.inner, voiceMidi.outer));
    mainChildren.push_back(b.line(voiceAudio.outer, combiner.plug(u"In")));
    mainChildren.push_back(b.line(combiner.plug(u"Out"), out.inner));
    N* main = b.container(infos[0], u"Voices", {out.outer, midi.outer}, mainChildren);
    N* root = b.container(infos[0], u"Root", {}, {main});
    int32_t handle = 3001;
    // The voice container is itself one of `mainChildren`, so it is numbered there. The ten voice
    // children get 3001 to 3010, the six main ones 3011 to 3016 (the voice 3012), then `main` 3017
    // and `root` 3018.
    for (const std::vector<N*>* list : {&voiceChildren, &mainChildren})
        for (N* n : *list)
            n->handle = handle++;
    main->handle = handle++;
    root->handle = handle++;
    return writeWithHandles(b, root, infos);
}
} // namespace ks::test
