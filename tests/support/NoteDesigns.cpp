/*
 * Turns a short plan of parts, wires, knobs and outputs into a complete design, and keeps a fixed
 * list of such plans for tests that play notes. The writer nests a voice container, with the
 * converter and the parts, in a main container with the sliders, combiners and patches. A signal
 * crossing a container's edge uses an IoPair: its inner plug goes to the IO Mod inside and its
 * outer plug to the container itself. Plugs, modules and lines are therefore collected in lists
 * first, and each container is made once its lists are complete. The plans are built on first use
 * and looked up by name.
 */
#include "support/NoteDesigns.h"

#include "document/ClassRegistrations.h"
#include "engine/UPlug.h"
#include "support/CatalogueDesign.h"
#include "support/DesignBuilder.h"
#include "support/DesignBuilderExtras.h"
#include "support/DesignBuilderPatch.h"
#include "support/WavBuilder.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <stdexcept>

namespace ks::test
{
namespace
{
using NoteNode = DesignBuilder::Node;

// Six decimals are written, so 3.5 becomes "3.500000".
CString noteVolts(float v)
{
    return CString::FromUtf8(std::to_string(v));
}

// Places fill rows of eight, 76 apart across and 100 down, which leaves gaps of 6 and 10 between
// the 70 by 90 rectangles. Index 9 is the second place of the second row: left 86, top 110, right
// 156, bottom 200.
CRect notePanelPlace(size_t index)
{
    const int x = 10 + int(index % 8) * 76;
    const int y = 10 + int(index / 8) * 100;
    return CRect(x, y, x + 70, y + 90);
}
} // namespace

std::vector<uint8_t> writeNoteDesign(const NoteDesignPlan& plan)
{
    registerDocumentSide();
    DesignBuilder b;
    auto [containerInfo, containerSpare, ioInfo, ioSpare] = boundaryInfos(b);
    std::vector<NoteNode*> infos{containerInfo, ioInfo};
    // Descriptions are compared by pointer, so one shared by several modules is listed once in the
    // design.
    auto keepInfo = [&](NoteNode* info)
    {
        if (std::find(infos.begin(), infos.end(), info) == infos.end()) infos.push_back(info);
    };
    size_t panelPlaces = 0;

    // The voice: the converter and the parts by title.
    std::map<std::u16string, CString> converterValues = plan.converter;
    // Set after the plan's own converter values are copied, so the plan's polyphony fields win
    // over entries with the same names in `plan.converter`.
    converterValues[u"Polyphony"] = CString::FromUtf8(std::to_string(plan.polyphony));
    converterValues[u"Polyphony Reserve"] = CString::FromUtf8(std::to_string(plan.polyphonyReserve));
    // A deque, because `byTitle` keeps pointers to its elements: push_back on a deque leaves them
    // valid, while a growing vector would move the modules away from under them.
    std::deque<CatalogueModule> modules;
    std::map<std::u16string, CatalogueModule*> byTitle;
    modules.push_back(catalogueModule(b, "Midi to CV", kNoteConverter, converterValues));
    // The converter is entered before the parts, so wires can name it like any part, and a part
    // given its title is refused as a duplicate.
    byTitle[kNoteConverter] = &modules.back();
    for (const NotePart& part : plan.parts)
    {
        modules.push_back(catalogueModule(b, part.id, part.title, part.values));
        // Parts and sliders share one counter. It advances only for parts with a panel class, so
        // parts without one leave no hole and the sliders follow the last part shown.
        if (part.panelClass)
            writeAsPanelControl(b, modules.back().module, part.panelClass, notePanelPlace(panelPlaces++));
        // Wires, knobs and outputs find a module by its title alone, so a second part with the
        // same title would make them ambiguous.
        if (!byTitle.emplace(std::u16string(part.title.c_str()), &modules.back()).second)
            throw std::runtime_error("note design: two parts titled " + part.title.ToUtf8());
    }
    // Throws for a title the plan does not define, so a misspelt wire stops the build instead of
    // leaving a design with a connection missing.
    auto named = [&](const CString& title) -> CatalogueModule&
    {
        const auto at = byTitle.find(std::u16string(title.c_str()));
        if (at == byTitle.end()) throw std::runtime_error("note design: no part titled " + title.ToUtf8());
        return *at->second;
    };

    // This pair is the voice container's own MIDI entrance. Its outer plug is fed further down
    // from a second "MIDI In" pair, the one on the main container.
    IoPair voiceMidi = ioPair(b, containerSpare, ioSpare, u"MIDI In", DT_MIDI, 0);
    std::vector<NoteNode*> voicePlugs{voiceMidi.inner}, voiceOuter{voiceMidi.outer};
    std::vector<NoteNode*> voiceLines{b.line(voiceMidi.inner, named(kNoteConverter).plug(u"MIDI In"))};
    for (const NoteWire& w : plan.wires)
        voiceLines.push_back(b.line(named(w.from).plug(w.fromPin), named(w.to).plug(w.toPin)));

    // The knobs, in the main container; each signal enters the voice through a plug of its own.
    std::vector<NoteNode*> mainChildren, controlLines;
    PatchManagerSpec patches;
    int32_t parameterHandle = 3001;
    for (const NoteControl& c : plan.controls)
    {
        CatalogueModule slider = catalogueModule(b, "Slider", c.title,
                                                 {{u"Lo Value", noteVolts(c.minimum)},
                                                  {u"Hi Value", noteVolts(c.maximum)},
                                                  {u"Appearance", u"3"}});
        writeAsPanelControl(b, slider.module, "Ctl_Slider", notePanelPlace(panelPlaces++));
        keepInfo(slider.info);
        mainChildren.push_back(slider.module);
        PatchParameterSpec p;
        p.typeId = 6;
        // Parameter handles count from 3001, apart from the module handles, which start at 1001.
        p.handle = parameterHandle++;
        p.name = c.title;
        // The owner is given as a node because the slider has no handle from this function yet; it
        // gets one near the end.
        p.ownerModule = slider.module;
        // One value per program, in program order: {1, 0, 6, 0} sets the knob to 1 in the first
        // program and to 6 in the third.
        p.values = oneVoice({valueBytes(c.programs[0]), valueBytes(c.programs[1]), valueBytes(c.programs[2]),
                             valueBytes(c.programs[3])});
        p.floatMinimum = c.minimum;
        p.floatMaximum = c.maximum;
        patches.parameters.push_back(p);
        // The knob's path is slider "Signal Out", outer plug, inner plug, part's pin. Its last
        // step is a line inside the voice and its first a line in the main container, which is why
        // they go to different lists.
        IoPair into = ioPair(b, containerSpare, ioSpare, c.title, DT_FSAMPLE, 0);
        voicePlugs.push_back(into.inner);
        voiceOuter.push_back(into.outer);
        voiceLines.push_back(b.line(into.inner, named(c.module).plug(c.pin)));
        controlLines.push_back(b.line(slider.plug(u"Signal Out"), into.outer));
    }
    for (size_t i = 0; i < kNoteProgramNames.size(); ++i)
        patches.programNames[int32_t(i)] = CString(kNoteProgramNames[i]);

    // The voice's outputs, each summed over the voices to an output of the plug-in.
    IoPair midi = ioPair(b, containerSpare, ioSpare, u"MIDI In", DT_MIDI, 0);
    std::vector<NoteNode*> mainPlugs, mainOuter, mainLines{b.line(midi.inner, voiceMidi.outer)};
    std::vector<NoteNode*> combiners;
    for (size_t i = 0; i < plan.outputs.size(); ++i)
    {
        const auto& [title, pin] = plan.outputs[i];
        const CString name = CString::FromUtf8("Out " + std::to_string(i + 1));
        // Two pairs carry each output: this one leaves the voice and `out` leaves the main
        // container, with the combiner between them. For the first output the path is part pin,
        // "Out 1" of the voice, "Combiner Out 1", "Out 1" of the main container.
        IoPair fromVoice = ioPair(b, containerSpare, ioSpare, name, DT_FSAMPLE, 1);
        voicePlugs.push_back(fromVoice.inner);
        voiceOuter.push_back(fromVoice.outer);
        voiceLines.push_back(b.line(named(title).plug(pin), fromVoice.inner));
        CatalogueModule combiner = catalogueModule(b, "Voice Combiner", CString(u"Combiner ") + name, {});
        keepInfo(combiner.info);
        combiners.push_back(combiner.module);
        IoPair out = ioPair(b, containerSpare, ioSpare, name, DT_FSAMPLE, 1);
        mainPlugs.push_back(out.inner);
        mainOuter.push_back(out.outer);
        mainLines.push_back(b.line(fromVoice.outer, combiner.plug(u"In")));
        mainLines.push_back(b.line(combiner.plug(u"Out"), out.inner));
    }
    // MIDI comes after the outputs here, so the main container's plugs run "Out 1", "Out 2" and so
    // on, then "MIDI In". The inner and outer lists are extended together to stay in the same
    // order.
    mainPlugs.push_back(midi.inner);
    mainOuter.push_back(midi.outer);

    NoteNode* voiceIo = b.module(ioInfo, u"IO Mod", voicePlugs);
    std::vector<NoteNode*> voiceChildren{voiceIo};
    // The converter is the first entry of `modules`, so it directly follows the IO Mod, with the
    // parts after it in plan order and the lines last.
    for (const CatalogueModule& m : modules)
    {
        voiceChildren.push_back(m.module);
        keepInfo(m.info);
    }
    voiceChildren.insert(voiceChildren.end(), voiceLines.begin(), voiceLines.end());
    NoteNode* voice = b.container(containerInfo, u"Voice", voiceOuter, voiceChildren);

    NoteNode* automatorInfo = b.moduleInfo(u"KS Patch Automator", 0x2180, {});
    // Added without keepInfo, since this description was made just above and cannot be in the list
    // yet.
    infos.push_back(automatorInfo);
    NoteNode* automator = b.module(automatorInfo, u"Patch Automator", {});
    NoteNode* mainIo = b.module(ioInfo, u"IO Mod", mainPlugs);
    std::vector<NoteNode*> children{mainIo, voice, automator};
    // Modules go in before the lines that join them, as in the voice.
    children.insert(children.end(), combiners.begin(), combiners.end());
    children.insert(children.end(), mainChildren.begin(), mainChildren.end());
    children.insert(children.end(), controlLines.begin(), controlLines.end());
    children.insert(children.end(), mainLines.begin(), mainLines.end());
    NoteNode* main =
        containerWithPatchManager(b, containerInfo, u"Notes", mainOuter, children, patchManager(b, patches));
    NoteNode* root = b.container(containerInfo, u"Root", {}, {main});

    // Handles depend only on the plan's order, so the same plan gives the same numbers. The six
    // fixed nodes take 1001 (root) to 1006 (automator), the converter 1007, the parts from 1008,
    // then the combiners and the sliders. The "adsr" design, with one part, two outputs and four
    // knobs, ends at 1014.
    int32_t handle = 1001;
    for (NoteNode* n : {root, main, mainIo, voice, voiceIo, automator})
        n->handle = handle++;
    for (const CatalogueModule& m : modules)
        m.module->handle = handle++;
    for (NoteNode* n : combiners)
        n->handle = handle++;
    for (NoteNode* n : mainChildren)
        n->handle = handle++;

    std::vector<NoteNode*> files;
    for (const auto& [name, bytes] : plan.embedded)
        files.push_back(b.embeddedFile(name, bytes));
    DesignHeaderSpec header;
    header.productText = u"Notes";
    header.programCount = int32_t(kNoteProgramNames.size());
    return b.writeDesign(root, infos, header, files);
}
} // namespace ks::test

namespace ks::test
{
namespace
{
constexpr const char16_t* kNoteEnvelope = u"Envelope";

std::vector<NamedNoteDesign> makePlayedNoteDesigns()
{
    const CString cv(kNoteConverter);
    const CString env(kNoteEnvelope);
    std::vector<NamedNoteDesign> designs;

    // The example's envelope: every rate and the sustain level on knobs.
    NoteDesignPlan adsr;
    adsr.parts = {{"ADSR", env}};
    adsr.wires = {{cv, u"Gate", env, u"Gate"}, {cv, u"Velocity", env, u"Overall Level"}};
    adsr.controls = {{u"Attack", env, u"Attack", {1, 0, 6, 0}},
                     {u"Decay", env, u"Decay", {5, 3.5f, 6, 4}},
                     {u"Sustain", env, u"Sustain", {6, 0, 8, 5}},
                     {u"Release", env, u"Release", {5, 3, 7, 2}}};
    adsr.outputs = {{env, u"Signal Out"}};
    designs.push_back({"adsr", adsr});

    // The sustain level follows the key pressure.
    NoteDesignPlan pressed = adsr;
    pressed.wires.push_back({cv, u"Aftertouch", env, u"Sustain"});
    pressed.controls = {{u"Attack", env, u"Attack", {0, 2, 5, 0}},
                        {u"Decay", env, u"Decay", {4, 2, 6, 3}},
                        {u"Release", env, u"Release", {3, 1, 6, 2}}};
    designs.push_back({"adsr-aftertouch", pressed});

    // Eight segments, the first four and the end segment's rate on knobs.
    NoteDesignPlan eight;
    eight.parts = {{"8 Stage Env", env}};
    // The wires can be reused because this part also carries the envelope title and has pins of
    // the same names.
    eight.wires = adsr.wires;
    eight.controls = {
        {u"Rate 0", env, u"Rate 0", {2, 0, 5, 1}}, {u"Level 0", env, u"Level 0", {10, 8, 6, 10}},
        {u"Rate 1", env, u"Rate 1", {5, 2, 6, 3}}, {u"Level 1", env, u"Level 1", {6, 3, 9, 0}},
        {u"Rate 2", env, u"Rate 2", {6, 4, 2, 7}}, {u"Level 2", env, u"Level 2", {8, 5, 2, 6}},
        {u"Rate 3", env, u"Rate 3", {3, 1, 6, 4}}, {u"Level 3", env, u"Level 3", {2, 7, 4, 0}},
        {u"Rate 4", env, u"Rate 4", {6, 2, 8, 3}}};
    eight.outputs = adsr.outputs;
    designs.push_back({"8-stage", eight});

    // No sustain segment, seven segments, levels following the pressure and the pitch.
    NoteDesignPlan free;
    // Segments 0 to 6 make the seven, and the sustain segment 10 lies past the end segment.
    free.parts = {{"8 Stage Env", env, {{u"Sus Seg", u"10"}, {u"End Seg", u"6"}}}};
    free.wires = {{cv, u"Gate", env, u"Gate"},
                  {cv, u"Velocity", env, u"Overall Level"},
                  {cv, u"Aftertouch", env, u"Level 1"},
                  {cv, u"Pitch", env, u"Level 2"},
                  {cv, u"Velocity", env, u"Rate 2"}};
    // Pins that the converter drives (Level 1, Level 2, Rate 2 and Overall Level) get no knob.
    free.controls = {
        {u"Rate 0", env, u"Rate 0", {1, 3, 0, 5}},   {u"Level 0", env, u"Level 0", {10, 4, 7, 9}},
        {u"Rate 1", env, u"Rate 1", {4, 2, 6, 1}},   {u"Rate 3", env, u"Rate 3", {2, 5, 1, 6}},
        {u"Level 3", env, u"Level 3", {5, 2, 8, 1}}, {u"Rate 6", env, u"Rate 6", {3, 6, 2, 4}}};
    free.outputs = adsr.outputs;
    designs.push_back({"8-stage-free", free});

    // The envelope drawn on the panel (its default shape).
    NoteDesignPlan drawn;
    // The panel class has the part itself written as a panel control. It takes the first panel
    // place, so the "Level" slider moves to the second, at left 86.
    drawn.parts = {{"Multistage Env", env, {}, "Ctl_Env_Edit"}};
    drawn.wires = {{cv, u"Gate", env, u"Gate"}};
    drawn.controls = {{u"Level", env, u"Overall Level", {10, 5, 8, 2}}};
    drawn.outputs = adsr.outputs;
    designs.push_back({"multistage", drawn});

    // One voice: legato with a glide, and retriggered with the lowest key first.
    NoteDesignPlan legato;
    legato.polyphony = 1;
    legato.converter = {{u"Mono Mode", u"1"}, {u"Retrigger", u"0"}, {u"Mono Note Priority", u"3"}};
    legato.parts = adsr.parts;
    legato.wires = adsr.wires;
    legato.controls = {{u"Glide", cv, u"Portamento Time", {0, 3, 6, 1}},
                       {u"Sustain", env, u"Sustain", {6, 2, 9, 4}},
                       {u"Release", env, u"Release", {3, 5, 2, 4}}};
    // The pitch is an output too, so that a glide can be observed directly and not only through
    // the envelope.
    legato.outputs = {{env, u"Signal Out"}, {cv, u"Pitch"}};
    designs.push_back({"mono-legato", legato, false});
    // Polyphony, parts, wires and knobs are inherited from `legato`; only the converter's settings
    // and the outputs change.
    NoteDesignPlan retrigger = legato;
    retrigger.converter = {{u"Mono Mode", u"1"}, {u"Retrigger", u"1"}, {u"Mono Note Priority", u"1"}};
    retrigger.outputs = adsr.outputs;
    designs.push_back({"mono-retrigger", retrigger});

    // Modules a gate drives that hold what they made: a pulse, a held pitch, a count, notes.
    NoteDesignPlan logic;
    logic.parts = {{"Monostable", u"Pulse"},      {"Sample and Hold", u"Held"}, {"Binary Counter", u"Counter"},
                   {"Decade Counter", u"Decade"}, {"Shift Register", u"Shift"}, {"Trigger to MIDI", u"To MIDI"}};
    // Each wire starts at the converter, so the parts run side by side and none depends on
    // another's output.
    logic.wires = {{cv, u"Gate", u"Pulse", u"Signal in"},     {cv, u"Pitch", u"Held", u"Audio"},
                   {cv, u"Gate", u"Held", u"Hold"},           {cv, u"Gate", u"Counter", u"Clock"},
                   {cv, u"Aftertouch", u"Counter", u"Reset"}, {cv, u"Gate", u"To MIDI", u"Gate"},
                   {cv, u"Pitch", u"To MIDI", u"Pitch"},      {cv, u"Velocity", u"To MIDI", u"Velocity"},
                   {cv, u"Gate", u"Decade", u"Clock"},        {cv, u"Velocity", u"Decade", u"Reset"},
                   {cv, u"Gate", u"Shift", u"Clock"},         {cv, u"Aftertouch", u"Shift", u"Input"}};
    logic.controls = {{u"Pulse Length", u"Pulse", u"Pulse Length", {0.5f, 2, 0.1f, 5}}};
    logic.outputs = {{u"Pulse", u"Signal Out"}, {u"Held", u"Output"}, {u"Counter", u"B0"},
                     {u"Decade", u"B0"},        {u"Shift", u"B3"}};
    designs.push_back({"gate-logic", logic, false});

    // A wave file the gate plays at the key's pitch, its volume the gate.
    NoteDesignPlan file;
    // The "File Name" text and the key in `file.embedded` below have to stay the same, as the name
    // is what ties the module to the embedded bytes.
    file.parts = {{"Audio In", u"File", {{u"File Name", u"tone.wav"}, {u"Mode", u"0"}}}, {"VCA", u"Volume"}};
    file.wires = {{cv, u"Gate", u"File", u"Gate"},
                  {cv, u"Pitch", u"File", u"Pitch Shift"},
                  {u"File", u"Left Out", u"Volume", u"Signal"},
                  {cv, u"Gate", u"Volume", u"Volume"}};
    file.controls = {{u"Level", u"Volume", u"Volume", {10, 5, 8, 2}}};
    file.outputs = {{u"Volume", u"Output"}};
    // Half a second at 44100 Hz: 330 Hz makes exactly 165 cycles in 22050 samples, so the end
    // meets the start without a jump. The 44100 in the formula has to match the rate in the format
    // chunk.
    std::vector<int16_t> tone(22050);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(12000.0 * std::sin(2.0 * 3.141592653589793 * 330.0 * double(i) / 44100.0));
    file.embedded[u"tone.wav"] = wavImage(wavFormatChunk(1, 1, 44100, 16), pcm16Bytes(tone));
    designs.push_back({"audio-in", file});

    // The converter's gate, last: it sounds exactly while a note is held, whatever the knobs say.
    for (NamedNoteDesign& d : designs)
    {
        // Taken before the push, the size is the index the gate is about to get: 1 for "adsr" with
        // its one output, 2 for "mono-legato" with two.
        d.heldOutput = int(d.plan.outputs.size());
        d.plan.outputs.push_back({cv, u"Gate"});
    }
    return designs;
}
} // namespace

const std::vector<NamedNoteDesign>& playedNoteDesigns()
{
    // Built once, on the first call, and kept until the program ends, so references to the list or
    // its entries stay valid between tests.
    static const std::vector<NamedNoteDesign> designs = makePlayedNoteDesigns();
    return designs;
}

// An unknown name throws instead of returning some default, so a test cannot run on the wrong
// design by mistake. The result refers into the shared list.
const NamedNoteDesign& playedNoteDesign(const std::string& name)
{
    for (const NamedNoteDesign& d : playedNoteDesigns())
        if (name == d.name) return d;
    throw std::runtime_error("no played note design " + name);
}
} // namespace ks::test
