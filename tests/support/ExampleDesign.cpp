/*
 * Writes an example polyphonic synthesizer as design bytes, plays such bytes through the engine
 * and measures the result. The writer builds its node graph from the inside out: the voice, the
 * main container round it, the root, then handles and header. The engine class loads the bytes,
 * adds a MIDI source and an output sink to the root document, and lets the document make the
 * engine modules. Phrase events carry ticks, which become samples on the engine's clock; they are
 * queued before the block in which they fall due, and the sink copies that block into the caller's
 * buffers.
 */
#include "support/ExampleDesign.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/CContainer.h"
#include "document/CDocOb.h"
#include "document/CUG.h"
#include "document/ClassRegistrations.h"
#include "document/DesignLoad.h"
#include "document/IPlug.h"
#include "engine/KsAudioMaster.h"
#include "engine/KsException.h"
#include "engine/UPlug.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "gui/SkinManager.h"
#include "modules/midi/ug_midi_in.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "platform/sys/MidiFile.h"
#include "support/CatalogueDesign.h"
#include "support/DesignBuilder.h"
#include "support/DesignBuilderExtras.h"
#include "support/DesignBuilderPatch.h"
#include "support/EngineHostFake.h"
#include "support/ExampleSkin.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <stdexcept>
#include <typeinfo>

namespace ks::test
{
using N = DesignBuilder::Node;

// The order of the rows matters: a row's index gives the knob's place on the panel and, added to
// the first parameter handle, its parameter's handle. A row put in the middle moves both for the
// rows after it. The last four numbers are the values for patches 0 to 3.
const std::vector<ExampleControl>& exampleControls()
{
    // Volts, as the modules read them; "Init" is the plain saw through a bright filter. The
    // resonance stops at 9 V: the filter's gain at its cutoff is about 1 / (2 - 2 x resonance), so
    // at 9 V a note at the cutoff rings about five times louder than it enters, while the last volt
    // (up to the filter's own limit, a gain of about 600) would take the output far past full scale.
    static const std::vector<ExampleControl> controls{
        {u"Cutoff", u"SV Filter", u"Pitch", 0.0f, 10.0f, {8.0f, 6.5f, 5.0f, 4.0f}},
        {u"Resonance", u"SV Filter", u"Resonance", 0.0f, kExampleResonanceTop, {3.0f, 4.0f, 2.0f, 6.0f}},
        {u"Attack", u"ADSR", u"Attack", 0.0f, 10.0f, {1.0f, 0.0f, 6.0f, 0.0f}},
        {u"Decay", u"ADSR", u"Decay", 0.0f, 10.0f, {5.0f, 3.5f, 6.0f, 4.0f}},
        {u"Sustain", u"ADSR", u"Sustain", 0.0f, 10.0f, {6.0f, 0.0f, 8.0f, 5.0f}},
        {u"Release", u"ADSR", u"Release", 0.0f, 10.0f, {5.0f, 3.0f, 7.0f, 2.0f}},
        {u"Output Level", u"VCA", u"Volume", 0.0f, 10.0f, {10.0f, 10.0f, 9.0f, 10.0f}},
    };
    return controls;
}

// Gives the control's place among the titles sorted by code unit, which differs from the table
// order: Attack 0, Cutoff 1, Decay 2, Output Level 3, Release 4, Resonance 5, Sustain 6. An
// unknown title gives -1.
int32_t exampleHostIndex(const std::u16string& title)
{
    std::vector<std::u16string> names;
    for (const ExampleControl& c : exampleControls())
        names.emplace_back(c.title);
    std::sort(names.begin(), names.end());
    const auto at = std::find(names.begin(), names.end(), title);
    return at == names.end() ? -1 : int32_t(at - names.begin());
}

// Makes text with one "sample param index value" line for every 0.05 s of the phrase, sweeping the
// cutoff, and one "sample program number" line half way through. Sample positions count from the
// start of the phrase at the given rate.
std::string exampleAutomationScript(double sampleRate)
{
    const std::vector<PhraseEvent> phrase = examplePhrase();
    const double seconds = phraseSeconds(phrase.empty() ? 0 : phrase.back().tick);
    const int32_t cutoff = exampleHostIndex(u"Cutoff");
    const int32_t bass = int32_t(
        std::find(kExampleProgramNames.begin(), kExampleProgramNames.end(), std::u16string_view(u"Bass")) -
        kExampleProgramNames.begin());
    std::string script;
    // The cast cuts off a last part step, and the loop includes both ends: 1.02 s gives 20 steps
    // and 21 sweep lines. A phrase of no length still gives one line, at step 0.
    const int steps = int(seconds / 0.05);
    bool programChanged = false;
    for (int step = 0; step <= steps; ++step)
    {
        const double at = step * 0.05;
        const auto sample = int64_t(std::llround(at * sampleRate));
        // The flag lets the change through once, at the first step at or past the middle. It goes
        // before the sweep line of the same sample, so the sweep's value comes after the
        // program's.
        if (!programChanged && at >= seconds / 2)
        {
            script += std::to_string(sample) + " program " + std::to_string(bass) + "\n";
            programChanged = true;
        }
        // From 3.5 V to 8.5 V: normalised over the control's 0..10 V.
        const double value = 0.35 + 0.5 * double(step) / double(steps > 0 ? steps : 1);
        char text[32];
        // to_chars ignores the locale, so the decimal sign is a point, as in 0.3500. It writes no
        // terminator, hence the string made from the two pointers.
        const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4);
        script += std::to_string(sample) + " param " + std::to_string(cutoff) + " " +
                  std::string(text, written.ptr) + "\n";
    }
    return script;
}

// The same sum writeExampleDesign uses when it hands out parameter handles: "Decay" is at index 3
// and gets the first handle plus 3. The two must change together.
int32_t exampleParameterHandle(const std::u16string& title)
{
    const std::vector<ExampleControl>& controls = exampleControls();
    for (size_t i = 0; i < controls.size(); ++i)
        if (title == controls[i].title) return kExampleFirstParameterHandle + int32_t(i);
    return -1;
}

CRect exampleControlRect(size_t index)
{
    // The knobs stand in one row, each a pitch to the right of the one before. The pitch must be
    // at least the width or neighbours overlap; the index is not checked against the table.
    const int x = kExampleControlLeft + int(index) * kExampleControlPitch;
    return CRect(x, kExampleControlTop, x + kExampleControlWidth, kExampleControlTop + kExampleControlHeight);
}

namespace
{
// stof reads the number at the front and leaves the rest, so "5 V" gives 5. Text without a number,
// or one out of float's range, throws, and the fallback stands in.
float exampleVolts(const std::u16string& text, float fallback)
{
    try
    {
        return std::stof(CString(text).ToUtf8());
    }
    catch (const std::exception&)
    {
        return fallback;
    }
}
} // namespace

// Modules and lines are made first and gathered in lists; a container is made once its lists are
// complete. Handles follow when the set of modules is known, then the caller's hook, and the bytes
// are written last, so that they show whatever the hook changed.
std::vector<uint8_t> writeExampleDesign(const ExampleDesignOptions& options)
{
    // The whole-module record of "Container" comes with the document side's registrations.
    ks::registerDocumentSide();
    DesignBuilder b;
    auto [containerInfo, containerSpare, ioInfo, ioSpare] = boundaryInfos(b);
    // The bare saw switches the host controls off too, since the filter and the envelope that most
    // knobs feed are not built then.
    const bool controlled = options.hostControls && !options.sawOnly;

    // The voice: note to control voltages, a saw through a low pass, shaped by the envelope (or the
    // bare saw, gated).
    CatalogueModule cv = catalogueModule(
        b, "Midi to CV", u"Midi to CV",
        {{u"Polyphony", CString::FromUtf8(std::to_string(options.polyphony))},
         {u"Polyphony Reserve", CString::FromUtf8(std::to_string(options.polyphonyReserve))}});
    CatalogueModule osc = catalogueModule(b, "Oscillator", u"Oscillator", {{u"Waveform", u"1"}});
    // These two stay empty for the bare saw; later uses of them are behind the same condition,
    // directly or through `controlled`.
    CatalogueModule filter, envelope;
    if (!options.sawOnly)
    {
        filter = catalogueModule(
            b, "SV Filter", u"SV Filter",
            {{u"Pitch", CString(options.filterPitch)}, {u"Resonance", CString(options.filterResonance)}});
        envelope =
            catalogueModule(b, "ADSR", u"ADSR",
                            {{u"Attack", u"1"}, {u"Decay", u"5"}, {u"Sustain", u"6"}, {u"Release", u"5"}});
    }
    CatalogueModule vca = catalogueModule(b, "VCA", u"VCA", {});

    // A signal crosses a container's edge through a pair of plugs: the inner one sits on the IO
    // module and takes the lines inside, the outer one sits on the container and takes the lines
    // of its surroundings.
    IoPair voiceMidi = ioPair(b, containerSpare, ioSpare, u"MIDI In", 2, 0);
    IoPair voiceAudio = ioPair(b, containerSpare, ioSpare, u"Audio Out", 5, 1);
    std::vector<N*> voiceIoPlugs{voiceMidi.inner, voiceAudio.inner};
    std::vector<N*> voiceOuterPlugs{voiceMidi.outer, voiceAudio.outer};
    std::vector<N*> voiceModules{cv.module, osc.module};
    std::vector<N*> voiceLines{b.line(voiceMidi.inner, cv.plug(u"MIDI In")),
                               b.line(cv.plug(u"Pitch"), osc.plug(u"Pitch"))};
    if (options.sawOnly)
    {
        voiceLines.push_back(b.line(osc.plug(u"Audio Out"), vca.plug(u"Signal")));
        voiceLines.push_back(b.line(cv.plug(u"Gate"), vca.plug(u"Volume")));
    }
    else
    {
        voiceModules.insert(voiceModules.end(), {filter.module, envelope.module});
        voiceLines.push_back(b.line(cv.plug(u"Gate"), envelope.plug(u"Gate")));
        voiceLines.push_back(b.line(cv.plug(u"Velocity"), envelope.plug(u"Overall Level")));
        voiceLines.push_back(b.line(osc.plug(u"Audio Out"), filter.plug(u"Signal")));
        voiceLines.push_back(b.line(filter.plug(u"Low Pass"), vca.plug(u"Signal")));
        voiceLines.push_back(b.line(envelope.plug(u"Signal Out"), vca.plug(u"Volume")));
    }
    // Added after the branch, so the VCA is last in both forms of the voice. This list's order
    // also decides the handles given out below.
    voiceModules.push_back(vca.module);
    voiceLines.push_back(b.line(vca.plug(u"Output"), voiceAudio.inner));

    // The host's controls: each slider's signal enters the voice through a plug of its own (the
    // output level stays outside, on the main container's VCA).
    CatalogueModule level;
    std::vector<N*> sliders, sliderInfos, controlLines;
    PatchManagerSpec patches;
    if (controlled)
    {
        level = catalogueModule(b, "VCA", u"VCA", {});
        const std::vector<ExampleControl>& controls = exampleControls();
        // Each turn makes a slider, its stored parameter and its wiring. The slider's own limits
        // and the parameter's range both come from the same table row, which keeps the stored
        // volts and the knob on one scale.
        for (size_t i = 0; i < controls.size(); ++i)
        {
            const ExampleControl& c = controls[i];
            CatalogueModule slider =
                catalogueModule(b, "Slider", c.title,
                                {{u"Lo Value", CString::FromUtf8(std::to_string(c.minimum))},
                                 {u"Hi Value", CString::FromUtf8(std::to_string(c.maximum))},
                                 {u"Appearance", u"3"}}); // a knob
            writeAsPanelControl(b, slider.module, "Ctl_Slider", exampleControlRect(i));
            sliders.push_back(slider.module);
            sliderInfos.push_back(slider.info);
            // A copy, because the shared table must keep its own values when the options replace
            // the first one.
            std::array<float, 4> values = c.programs;
            // Patch 0 takes the filter settings of the options, so a design with host controls
            // starts from the same settings as one without. Text that is not a number leaves the
            // table's value. The pin "Pitch" occurs in the cutoff's row alone.
            if (CString(c.pin) == CString(u"Pitch"))
                values[0] = exampleVolts(options.filterPitch, values[0]);
            else if (CString(c.title) == CString(u"Resonance"))
                values[0] = exampleVolts(options.filterResonance, values[0]);
            PatchParameterSpec p;
            p.typeId = 6;
            p.handle = kExampleFirstParameterHandle + int32_t(i);
            p.name = c.title;
            p.ownerModule = slider.module;
            p.values = oneVoice(
                {valueBytes(values[0]), valueBytes(values[1]), valueBytes(values[2]), valueBytes(values[3])});
            p.floatMinimum = c.minimum;
            p.floatMaximum = c.maximum;
            patches.parameters.push_back(p);
            // The output level drives the VCA outside the voice, so it needs no way through the
            // voice's edge and skips the pair made below.
            if (CString(c.moduleTitle) == CString(u"VCA"))
            {
                controlLines.push_back(b.line(slider.plug(u"Signal Out"), level.plug(u"Volume")));
                continue;
            }
            IoPair into = ioPair(b, containerSpare, ioSpare, c.title, 5, 0);
            voiceIoPlugs.push_back(into.inner);
            voiceOuterPlugs.push_back(into.outer);
            // With the VCA row gone, the titles left in the table are "ADSR" and "SV Filter". A
            // control for another module needs a choice of its own here, or it would look for its
            // pin on the filter.
            const CatalogueModule& target = CString(c.moduleTitle) == CString(u"ADSR") ? envelope : filter;
            voiceLines.push_back(b.line(into.inner, target.plug(c.pin)));
            controlLines.push_back(b.line(slider.plug(u"Signal Out"), into.outer));
        }
        // Program names are numbered from 0 in their own order, the same numbers by which the
        // parameters' values are stored.
        for (size_t i = 0; i < kExampleProgramNames.size(); ++i)
            patches.programNames[int32_t(i)] = CString(kExampleProgramNames[i]);
    }

    // Made this late because the loop above may still have added inner plugs, one for each control
    // that enters the voice.
    N* voiceIo = b.module(ioInfo, u"IO Mod", voiceIoPlugs);
    std::vector<N*> voiceChildren{voiceIo};
    voiceChildren.insert(voiceChildren.end(), voiceModules.begin(), voiceModules.end());
    voiceChildren.insert(voiceChildren.end(), voiceLines.begin(), voiceLines.end());
    N* voice = b.container(containerInfo, kExampleVoiceTitle, voiceOuterPlugs, voiceChildren);

    // The main container: host MIDI in, the voices summed to both host outputs (through the output
    // level's VCA when the host controls it).
    CatalogueModule combiner = catalogueModule(b, "Voice Combiner", u"Voice Combiner", {});
    // Left comes before Right in the main container's plugs too, and ExampleEngine wires audio
    // outputs in plug order. Left is therefore channel 0, the one that run() collects.
    IoPair left = ioPair(b, containerSpare, ioSpare, u"Left", 5, 1);
    IoPair right = ioPair(b, containerSpare, ioSpare, u"Right", 5, 1);
    IoPair midi = ioPair(b, containerSpare, ioSpare, u"MIDI In", 2, 0);
    N* mainIo = b.module(ioInfo, u"IO Mod", {left.inner, right.inner, midi.inner});
    std::vector<N*> mainChildren{mainIo, voice, combiner.module};
    mainChildren.push_back(b.line(midi.inner, voiceMidi.outer));
    mainChildren.push_back(b.line(voiceAudio.outer, combiner.plug(u"In")));
    // `mixed` is the plug where the signal path ends so far. Each stage takes its input from it
    // and puts its own output there: the combiner, then the level's VCA, then the ceiling. A new
    // stage must do both, or the stages after it would bypass it.
    N* mixed = combiner.plug(u"Out");
    N* automatorInfo = nullptr;
    N* automator = nullptr;
    CatalogueModule ceiling;
    if (controlled)
    {
        // The patch automator takes the host's MIDI through a wire of the design's own: controllers
        // assigned to the knobs (a chunk's, "Assign Controller"'s, learnt ones) and program changes.
        const CatalogueModule patchAutomator = catalogueModule(b, "KS Patch Automator", u"Patch Automator");
        automatorInfo = patchAutomator.info;
        automator = patchAutomator.module;
        mainChildren.push_back(automator);
        mainChildren.push_back(b.line(midi.inner, patchAutomator.plug(u"MIDI In")));
        mainChildren.push_back(level.module);
        mainChildren.insert(mainChildren.end(), sliders.begin(), sliders.end());
        mainChildren.insert(mainChildren.end(), controlLines.begin(), controlLines.end());
        mainChildren.push_back(b.line(mixed, level.plug(u"Signal")));
        mixed = level.plug(u"Output");
        // The ceiling: a level no knob setting and no chord goes above (volts, as the clipper reads them).
        const std::string top = std::to_string(int(kExampleOutputCeiling * 10.0f));
        // The limits are whole volts, as the cast drops the fraction: a ceiling of 0.75 would give
        // "7" and "-7". The minus sign is put before the text, so the constant must not be
        // negative.
        ceiling = catalogueModule(
            b, "Clipper", u"Output Ceiling",
            {{u"Hi Limit", CString::FromUtf8(top)}, {u"Lo Limit", CString::FromUtf8("-" + top)}});
        mainChildren.push_back(ceiling.module);
        mainChildren.push_back(b.line(mixed, ceiling.plug(u"Signal In")));
        mixed = ceiling.plug(u"Signal Out");
    }
    // Both outputs take the same plug, so the two channels carry the same signal.
    mainChildren.push_back(b.line(mixed, left.inner));
    mainChildren.push_back(b.line(mixed, right.inner));
    // Without host controls there is no patch manager: the design is then a plain container, with
    // no parameters and no program names in a manager's record.
    N* main = controlled ? containerWithPatchManager(b, containerInfo, kExampleMainTitle,
                                                     {left.outer, right.outer, midi.outer}, mainChildren,
                                                     patchManager(b, patches))
                         : b.container(containerInfo, kExampleMainTitle,
                                       {left.outer, right.outer, midi.outer}, mainChildren);
    // The main container is the root's single child here; ExampleEngine looks for the first
    // container inside the root.
    N* root = b.container(containerInfo, u"Root", {}, {main});

    int32_t handle = 1001;
    // Handles count up in list order: root 1001, main 1002, its IO module 1003, the voice 1004,
    // its IO module 1005, then "Midi to CV" 1006. Modules that depend on the options shift the
    // handles of those after them. Lines and plugs get none here.
    std::vector<N*> handled{root, main, mainIo, voice, voiceIo};
    handled.insert(handled.end(), voiceModules.begin(), voiceModules.end());
    handled.push_back(combiner.module);
    if (controlled)
    {
        handled.insert(handled.end(), {automator, level.module});
        handled.insert(handled.end(), sliders.begin(), sliders.end());
        handled.push_back(ceiling.module);
    }
    for (N* n : handled)
        n->handle = handle++;

    // The hook sees the finished graph with its handles, before anything is written. The map holds
    // pointers to locals of this function, so the caller must not keep them, and it names just the
    // voice modules that were built.
    if (options.beforeWrite)
    {
        std::map<std::u16string, CatalogueModule*> voice{
            {u"Midi to CV", &cv}, {u"Oscillator", &osc}, {u"VCA", &vca}};
        if (!options.sawOnly)
        {
            voice[u"SV Filter"] = &filter;
            voice[u"ADSR"] = &envelope;
        }
        options.beforeWrite(b, voice);
    }

    DesignHeaderSpec header;
    header.productText = kExampleMainTitle;
    header.vendorName = u"Kestrune";
    header.aboutText = u"Example polyphonic synthesizer";
    header.programCount = int32_t(kExampleProgramNames.size());
    header.panelWidth = kExamplePanelWidth;
    header.panelHeight = kExamplePanelHeight;
    if (options.carriesSkin) header.skinList = exampleSkinListWriter(b);
    // Gathers the infos of the modules that were built, under the same conditions as the modules
    // themselves. A module added to the design needs its info added here too.
    std::vector<N*> infos{containerInfo, ioInfo, cv.info, osc.info};
    if (!options.sawOnly) infos.insert(infos.end(), {filter.info, envelope.info});
    infos.insert(infos.end(), {vca.info, combiner.info});
    if (controlled)
    {
        infos.insert(infos.end(), {automatorInfo, level.info});
        infos.insert(infos.end(), sliderInfos.begin(), sliderInfos.end());
        infos.push_back(ceiling.info);
    }
    return b.writeDesign(root, infos, header);
}

// A phrase of seven beats: a chord on each of the first four, then one note held for three with a
// pitch bend in it. The last event is the note off at seven quarters, which is what callers take
// as the phrase's length.
std::vector<PhraseEvent> examplePhrase()
{
    constexpr uint32_t q = kPhraseTicksPerQuarter;
    std::vector<PhraseEvent> events;
    auto add = [&](uint32_t tick, uint8_t status, uint8_t a, uint8_t v) {
        events.push_back(PhraseEvent{tick, {status, a, v}, 3});
    };
    // Four chords, a beat each, released just before the next.
    const std::vector<std::vector<uint8_t>> chords{
        {60, 64, 67}, {65, 69, 72}, {67, 71, 74}, {60, 64, 67, 72}};
    const uint8_t velocities[] = {84, 76, 80, 92};
    for (size_t c = 0; c < chords.size(); ++c)
    {
        // Chord c starts at c quarters and its keys go up 30 ticks before the next beat, so a key
        // found in two chords running, such as 67, is released before it is struck again. The
        // quarter must be longer than 30 ticks.
        const uint32_t on = uint32_t(c) * q;
        for (uint8_t key : chords[c])
            add(on, 0x90, key, velocities[c]);
        for (uint8_t key : chords[c])
            add(on + q - 30, 0x80, key, 64);
    }
    // A3 held three beats; the bend rises two semitones (of twelve) over half a beat and returns.
    const uint32_t held = 4 * q;
    add(held, 0x90, 57, 88);
    // A bend of 8192 is the centre, and 8192 above it stands for the full twelve semitones, so two
    // semitones are 16384 / 12 = 1365 in whole numbers.
    const int32_t top = 8192 * 2 / 12;
    for (int step = 1; step <= 8; ++step)
    {
        // Multiplying before dividing keeps the steps even: 8362 after the first and 9557 after
        // the eighth. The message takes the low seven bits first, so 9557 goes out as 85, 74.
        const int32_t v = 8192 + top * step / 8;
        add(held + q + uint32_t(step) * q / 16, 0xE0, uint8_t(v & 0x7F), uint8_t(v >> 7));
    }
    for (int step = 1; step <= 8; ++step)
    {
        // The eighth step lands on 8192 exactly, so the bend is back at the centre before the note
        // is released and does not colour what is played next.
        const int32_t v = 8192 + top - top * step / 8;
        add(held + 2 * q + uint32_t(step) * q / 16, 0xE0, uint8_t(v & 0x7F), uint8_t(v >> 7));
    }
    add(held + 3 * q, 0x80, 57, 64);
    // Readers walk the list once from the front, so ticks must not run backwards. On equal ticks a
    // note off goes first, or it would silence the same key struck anew on that tick; the stable
    // sort leaves other ties as they were added.
    std::stable_sort(events.begin(), events.end(),
                     [](const PhraseEvent& a, const PhraseEvent& b)
                     {
                         if (a.tick != b.tick) return a.tick < b.tick;
                         return (a.bytes[0] & 0xF0) == 0x80 && (b.bytes[0] & 0xF0) != 0x80;
                     });
    return events;
}

double phraseSeconds(uint32_t tick)
{
    // Ticks become quarters and quarters become seconds at one fixed tempo. With 480 ticks and
    // 500000 microseconds to the quarter, tick 240 would be 0.25 s.
    return double(tick) * (kPhraseMicrosecondsPerQuarter / 1e6) / double(kPhraseTicksPerQuarter);
}

std::vector<uint8_t> writeExampleMidiFile()
{
    return writePhraseMidiFile(examplePhrase(), "Example phrase");
}

std::vector<uint8_t> writePhraseMidiFile(const std::vector<PhraseEvent>& phrase, const std::string& name)
{
    std::vector<MidiWriteEvent> track;
    // The track-name meta event. Its length is one byte here, which a MIDI file reads as a whole
    // length up to 127, so names must not be longer than that.
    std::vector<uint8_t> nameEvent{0xFF, 0x03, uint8_t(name.size())};
    nameEvent.insert(nameEvent.end(), name.begin(), name.end());
    track.push_back({0, nameEvent});
    track.push_back(midiTempoEvent(0, kPhraseMicrosecondsPerQuarter));
    // The time signature meta event with four bytes of data: 4 over 2 to the power 2, so 4/4, 24
    // MIDI clocks to the metronome click and 8 thirty-second notes to the quarter.
    track.push_back({0, {0xFF, 0x58, 4, 4, 2, 24, 8}});
    uint32_t last = 0;
    for (const PhraseEvent& e : phrase)
    {
        // An event's byte array has a fixed size; `size` tells how much of it belongs to the
        // message.
        track.push_back({e.tick, std::vector<uint8_t>(e.bytes.begin(), e.bytes.begin() + e.size)});
        // Takes the tick of the latest event seen, not the highest, so the phrase must come in
        // tick order for the end of track to lie after its events.
        last = e.tick;
    }
    // A beat of room after the last note off.
    track.push_back({last + uint32_t(kPhraseTicksPerQuarter), {0xFF, 0x2F, 0x00}});
    std::vector<uint8_t> image;
    std::string error;
    // The encoder reports failure by its answer and a text; this turns both into an exception that
    // names the phrase.
    if (!encodeMidiFile(uint16_t(kPhraseTicksPerQuarter), {track}, false, image, error))
        throw std::runtime_error(name + ": " + error);
    return image;
}

/// The host side of the graph's audio outputs: copies its inputs into the host's buffers of the
/// present block, advancing with the sub-blocks, as the plug-in's host-output module does. A hidden
/// catalogue module ("Test Host Output") with a fixed number of inputs, so that the harness can wire
/// the design to it at the document level, as the plug-in wires its host modules.
class HostOutputSink : public ug_base
{
public:
    static constexpr int kInputs = 8;
    static constexpr const char* kModuleId = "Test Host Output";

    ug_base* Create() override { return new HostOutputSink; }
    void ListInterface(InterfaceObjectArray& list) override
    {
        static const char16_t* const names[kInputs] = {u"Audio 1", u"Audio 2", u"Audio 3", u"Audio 4",
                                                       u"Audio 5", u"Audio 6", u"Audio 7", u"Audio 8"};
        // Each pin is given the address of its element of inputs_, through which Copy later finds
        // the samples. The array is a plain member, so these addresses hold as long as the module
        // does.
        for (int i = 0; i < kInputs; ++i)
            list.push_back(new InterfaceObject(nullptr, typeid(float*), names[i], DR_IN, DT_FSAMPLE, u"0",
                                               CString(), PinFlags::LinearInput, CString(),
                                               &inputs_[size_t(i)]));
    }
    int Open() override
    {
        ug_base::Open();
        // The sink has to run in silence too: if it slept, the host's buffers would keep their old
        // samples and the write pointers would stand still.
        flags |= UGF_NEVER_SLEEPS;
        SetProcessFunction(&HostOutputSink::Copy);
        return 0;
    }
    /// The first `count` inputs are the host's channels.
    void SetChannelCount(int count) { channels_ = std::clamp(count, 0, kInputs); }
    int ChannelCount() const { return channels_; }
    /// Before each host block (the audio thread, between blocks).
    void SetHostOutputs(float* const* outputs)
    {
        // Reads one pointer for each channel in use, so `outputs` must have at least that many
        // entries.
        for (int i = 0; i < channels_; ++i)
            outputs_[size_t(i)] = outputs[i];
    }
    // `offset` applies to the engine's buffers alone; the host's pointers keep their own place by
    // moving on. Sub-blocks of 64 and 32 frames land at frames 0 and 64 of the host's buffer.
    // SetHostOutputs must therefore come before every host block, or the writing would run on past
    // the last one.
    void Copy(int offset, int count)
    {
        for (int i = 0; i < channels_; ++i)
        {
            const float* in = inputs_[size_t(i)];
            std::copy(in + offset, in + offset + count, outputs_[size_t(i)]);
            outputs_[size_t(i)] += count;
        }
    }

    /// Enters the module in the process-wide catalogue once.
    static void Register()
    {
        // The initialiser of a local static runs on the first call alone, so several engines in
        // one process enter the module a single time.
        static const bool registered =
            ks::registerBuiltInModule(ModuleRegistry::Instance(), kModuleId, 0, 0, nullptr,
                                      &ks::dspFactory<HostOutputSink>, ModuleFlags::Mark8);
        (void)registered;
    }

protected:
    CString ClassName() const override { return "HostOutputSink"; }

private:
    std::array<float*, kInputs> inputs_{};
    std::array<float*, kInputs> outputs_{};
    int channels_ = 0;
};

ExampleEngine::ExampleEngine(const std::vector<uint8_t>& designBytes, float sampleRate, int hostBlockSize)
    : rate_(sampleRate), hostBlock_(hostBlockSize), host_(std::make_unique<EngineHostFake>()),
      design_(std::make_unique<ks::Design>())
{
    // Rate and sub-block size are set before build(), which creates the engine modules against
    // this master. A failed build does not throw: it leaves a text in error_ and the later members
    // unset.
    host_->rate = sampleRate;
    master_ = std::make_unique<KsAudioMaster>(host_.get());
    master_->SetSampleRate(sampleRate);
    master_->ChooseSubBlockSize(hostBlockSize);
    build(designBytes);
}

// The order counts. The container is closed only if the build got as far as attaching it; the
// document drops its pointers to the engine modules before those are deleted; and the master goes
// last, since the modules were created with it.
ExampleEngine::~ExampleEngine()
{
    if (root_)
    {
        if (attached_) root_->Close();
        if (design_->root) design_->root->ClearDspObject();
        delete root_;
    }
    master_.reset();
}

// Works in stages, each of which needs the one before: load the document, wire the host's side
// into it, make the engine modules, set up the voices, attach to the master. A stage that fails
// sets error_ and returns, and the destructor copes with whatever exists by then.
void ExampleEngine::build(const std::vector<uint8_t>& designBytes)
{
    CMemFile file(designBytes.data(), uint32_t(designBytes.size()));
    CArchive ar(&file, CArchive::load);
    DesignLoadOptions options;
    options.skins = ks::gui::designSkinReader(); // a design that carries its skin
    const DesignLoadOutcome loaded = loadDesign(ar, *design_, options);
    if (!loaded.ok())
    {
        error_ = "the design did not load: " + loaded.message.ToUtf8();
        return;
    }
    CContainer* rootDocument = design_->root.get();
    CContainer* mainDocument = nullptr;
    // The cast gives null for a module that is no container, so the walk goes on until the first
    // container or the end of the list.
    for (POSITION pos = rootDocument->GetFirstModulePosition(); pos && !mainDocument;)
        mainDocument = dynamic_cast<CContainer*>(rootDocument->GetNextModule(pos));
    if (!mainDocument)
    {
        error_ = "the design has no main container";
        return;
    }

    // The host boundary, wired in the document as the plug-in wires it: a MIDI source on every
    // MIDI input of the main container, its audio outputs on the output module's inputs in plug order.
    HostOutputSink::Register();
    const ModuleRegistry& registry = ModuleRegistry::Instance();
    // Makes a catalogue module in the root document. An object of the wrong kind has not been
    // given to the root yet and is deleted here; a null answer takes the same way out, as deleting
    // null does nothing.
    auto make = [&](const char* id) -> CUG*
    {
        CDocOb* made = registry.CreateDocumentObject(CString(id));
        auto* module = dynamic_cast<CUG*>(made);
        if (!module)
        {
            delete made;
            return nullptr;
        }
        rootDocument->AddChild(module);
        module->OnCreate(false);
        return module;
    };
    CUG* sinkDocument = make(HostOutputSink::kModuleId);
    CUG* sourceDocument = make("MIDI In");
    if (!sinkDocument || !sourceDocument)
    {
        error_ = "the catalogue lacks the host boundary modules";
        return;
    }
    int channels = 0;
    const std::vector<IPlug*> mainPlugs = mainDocument->GetPlugs();
    for (IPlug* plug : mainPlugs)
    {
        // Leaves out the spare plug of a self-duplicating row and the GUI pins; neither is a
        // signal of the host's.
        if ((plug->IsAutoDuplicate() && plug->IsSpare()) || plug->IsGuiPin()) continue;
        const bool isInput = plug->GetDirection() == 0;
        // One source feeds all MIDI inputs, while each audio output takes the sink's next input.
        // For the example design Left goes to input 0 and Right to input 1, so `channels` ends at
        // 2. Audio outputs beyond the sink's eight inputs stay unwired.
        if (plug->GetDatatype() == DT_MIDI && isInput)
            rootDocument->AddLine(plug, sourceDocument->GetPlugByName(CString(u"MIDI Data")));
        else if (plug->GetDatatype() == DT_FSAMPLE && !isInput && channels < HostOutputSink::kInputs)
            rootDocument->AddLine(plug, sinkDocument->GetPlugs()[size_t(channels++)]);
    }

    // The engine graph is made from the document as it stands now, which is why the source and the
    // sink had to be added and wired before this.
    root_ = dynamic_cast<ug_container*>(rootDocument->CreateDspObject(master_.get()));
    if (!root_)
    {
        error_ = "the root container made no engine container";
        return;
    }
    // These point into the graph made above and are not deleted on their own. A null here means
    // the document part exists without an engine module of the expected class.
    source_ = dynamic_cast<ug_midi_in*>(sourceDocument->GetDspObject());
    sink_ = dynamic_cast<HostOutputSink*>(sinkDocument->GetDspObject());
    if (!source_ || !sink_)
    {
        error_ = "the host boundary modules made no engine modules";
        return;
    }
    sink_->SetChannelCount(channels);

    // After a failure here root_ is set but attached_ is still false, so the destructor deletes
    // the graph without closing it.
    try
    {
        rootDocument->ResetDspVoices();
    }
    catch (const KsException& e)
    {
        // Prefers the title of the document object, as a person would know the module, and falls
        // back on the C++ type name for a module without one.
        auto name = [](ug_base* m)
        {
            if (!m) return std::string("?");
            if (m->documentObject) return m->documentObject->GetTitle().ToUtf8();
            return std::string(typeid(*m).name());
        };
        error_ = e.kind == KsException::kDamagedPins
                     ? "the plugs of " + name(e.module) + " do not match its pins: " + e.detail.ToUtf8()
                     : "a feedback path between " + name(e.module) + " and " + name(e.other);
        return;
    }
    // Looks for the container that plays the voices: the first one with more than one voice, and
    // the root if no other has. In a design with one voice throughout, voices_ stays null and
    // activeVoices() answers 0.
    std::vector<ug_base*> all;
    root_->CollectModules(all);
    for (ug_base* m : all)
    {
        auto* c = dynamic_cast<ug_container*>(m);
        if (c && !voices_ && c->GetVoiceCount() > 1) voices_ = c;
    }
    if (!voices_ && root_->GetVoiceCount() > 1) voices_ = root_;
    master_->AttachContainer(root_);
    attached_ = true;
    master_->running = true;
    // The engine starts with all notes off on its MIDI input, as the plug-in's resume does.
    const uint8_t allNotesOff[] = {0xB0, 123, 0};
    source_->PushMidi(master_->Clock(), allNotesOff, 3);

    // One buffer holds all channels end to end: two channels of 512 frames make 1024 floats, and
    // channel 1 starts at 512. It gets its full size before pointers into it are taken and must
    // not be resized afterwards.
    scratch_.assign(size_t(std::max(channels, 1)) * size_t(hostBlock_), 0.0f);
    for (int i = 0; i < channels; ++i)
        scratchPointers_.push_back(scratch_.data() + size_t(i) * size_t(hostBlock_));
}

bool ExampleEngine::midi(SampleTime time, const uint8_t* bytes, int32_t length)
{
    // False when the build failed before the source existed, and otherwise whatever the source
    // answers.
    return source_ && source_->PushMidi(time, bytes, length);
}

bool ExampleEngine::midi(SampleTime time, std::initializer_list<uint8_t> bytes)
{
    return midi(time, bytes.begin(), int32_t(bytes.size()));
}

// Needs an engine that was built without an error. `outputs` must hold outputCount() pointers,
// each with room for `frames` samples; they are set anew for each block because the sink moves
// them on while it copies.
void ExampleEngine::process(float* const* outputs, int frames)
{
    sink_->SetHostOutputs(outputs);
    master_->Process(frames);
}

// Cuts the time into host blocks: 1200 frames at a block size of 512 run as 512, 512 and 176. Just
// channel 0 is appended to `into`; with a null `into` the engine runs on and the samples are
// overwritten by the next block.
void ExampleEngine::run(int frames, std::vector<float>* into)
{
    while (frames > 0)
    {
        const int n = std::min(frames, hostBlock_);
        process(scratchPointers_.data(), n);
        if (into && !scratchPointers_.empty())
            into->insert(into->end(), scratchPointers_[0], scratchPointers_[0] + n);
        frames -= n;
    }
}

int ExampleEngine::outputCount() const
{
    return sink_ ? sink_->ChannelCount() : 0;
}

SampleTime ExampleEngine::clock() const
{
    return master_->Clock();
}

int ExampleEngine::activeVoices() const
{
    if (!voices_) return 0;
    int n = 0;
    // A voice counts until it is idle, so notes that have been released but still sound are
    // included.
    for (int i = 0; i < voices_->GetVoiceCount(); ++i)
        if (!voices_->GetVoice(i)->IsIdle()) ++n;
    return n;
}

std::vector<std::vector<float>> renderPhrase(ExampleEngine& engine, const std::vector<PhraseEvent>& phrase,
                                             double tailSeconds)
{
    const int channels = engine.outputCount();
    const int block = engine.hostBlockSize();
    // Event times count from the clock at entry, so the engine may have been running before and
    // several phrases can be rendered one after another.
    const SampleTime start = engine.clock();
    auto timeOf = [&](uint32_t tick)
    { return start + SampleTime(std::floor(phraseSeconds(tick) * double(engine.sampleRate()))); };
    // The end lies a tail after the last event, which leaves room for releases: 0.5 s at 48000 Hz
    // adds 24000 samples. An empty phrase renders the tail alone.
    const SampleTime end = (phrase.empty() ? start : timeOf(phrase.back().tick)) +
                           SampleTime(std::llround(tailSeconds * engine.sampleRate()));
    std::vector<std::vector<float>> out(static_cast<size_t>(channels));
    std::vector<float> buffers(static_cast<size_t>(channels) * static_cast<size_t>(block));
    std::vector<float*> pointers;
    for (int c = 0; c < channels; ++c)
        pointers.push_back(buffers.data() + size_t(c) * size_t(block));
    size_t next = 0;
    while (engine.clock() < end)
    {
        // The last block is shortened, so every channel gets exactly the samples from start to
        // end.
        const int n = int(std::min<SampleTime>(block, end - engine.clock()));
        // The first sample after this block. An event on it belongs to the next block, so no event
        // is sent twice or early by a block.
        const SampleTime blockEnd = engine.clock() + n;
        // Messages due in this block go in before it runs; the ring holds them until their time.
        while (next < phrase.size() && timeOf(phrase[next].tick) < blockEnd)
        {
            const PhraseEvent& e = phrase[next++];
            engine.midi(timeOf(e.tick), e.bytes.data(), e.size);
        }
        engine.process(pointers.data(), n);
        for (int c = 0; c < channels; ++c)
            out[size_t(c)].insert(out[size_t(c)].end(), pointers[size_t(c)], pointers[size_t(c)] + n);
    }
    return out;
}

// Gives the highest absolute sample and the root mean square of a stretch. The samples 1, 0, 0, 0
// have a peak of 1 and an RMS of 0.5.
SignalLevels measureLevels(const std::vector<float>& samples, size_t from, size_t count)
{
    SignalLevels levels;
    // SIZE_MAX means up to the end and is tested on its own, because adding it to `from` would
    // wrap round. Other counts are cut at the end of the samples.
    const size_t end = count == SIZE_MAX ? samples.size() : std::min(samples.size(), from + count);
    // An empty stretch, or a start past the end, gives the default levels; this also keeps the
    // division below from dividing by zero.
    if (from >= end) return levels;
    double sum = 0.0;
    for (size_t i = from; i < end; ++i)
    {
        const double v = samples[i];
        levels.peak = std::max(levels.peak, std::fabs(v));
        sum += v * v;
    }
    levels.rms = std::sqrt(sum / double(end - from));
    return levels;
}
} // namespace ks::test
