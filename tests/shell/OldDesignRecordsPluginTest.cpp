// Records of the classes old designs store, each beside an oscillator in a design exported and played
// by the command-line host: an old step sequencer under "Step Sequencer" (its pattern plays), an old
// keyboard under "KeyBoard", the old control objects under a panel control's and a plain module's
// description, and a graphic object among the main container's children. Each design exports and
// plays whole: the oscillator is heard and nothing is said of a module that cannot be made. So do
// plugs of pins a module type no longer has (its own description lists them) and a gate's input
// copies, which the graph check tells from plugs named after another module's pin.
#include "KshostPluginKit.h"

#include "platform/afx/CArchive.h"
#include "support/DesignBuilderExtras.h"
#include "support/PluginDesign.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace shelltest;
using ks::test::CatalogueModule;
using ks::test::DesignBuilder;
using ks::test::PluginDesign;

namespace
{
/// Places the old record in `d`, beside `oscillator` (whose "Audio Out" is the host's first output).
using OldRecordPlacer = std::function<void(PluginDesign& d, CatalogueModule& oscillator)>;

struct OldRecordRow
{
    const char* name;
    OldRecordPlacer place;
    bool playsPattern = false; // its notes reach the host's MIDI output
};

/// Pattern 0 of the old step sequencer: C, D, a rest, E; at 60 beats a minute (a step, a quarter of
/// a beat, is 11025 samples at 44.1 kHz).
const std::vector<int32_t> kOldPatternNotes = {60, 62, -1, 64};
constexpr float kOldPatternTempo = 60.0f;
constexpr long kOldPatternStep = 11025;

void placeOldStepSequencer(PluginDesign& d, CatalogueModule&)
{
    CatalogueModule& seq = d.add("Step Sequencer", {}, u"Seq");
    ks::test::OldStepSeqSpec shape;
    std::vector<ks::test::StepSpec> steps;
    for (int32_t note : kOldPatternNotes)
        steps.push_back({note, 100, 0, 1, false});
    shape.patterns = {steps};
    shape.tempo = kOldPatternTempo;
    shape.song = {0, -1};
    ks::test::writeAsOldStepSequencer(d.b, seq.module, shape);
    d.wire(seq.plug(u"MIDI Out"), d.midiOut());
}

OldRecordPlacer controlObjectUnder(const char* id, const char* className)
{
    return [id, className](PluginDesign& d, CatalogueModule& oscillator)
    {
        CatalogueModule& control = d.add(id, {}, u"Control");
        ks::test::writeAsControlObject(d.b, control.module, className, oscillator.module, CRect(5, 6, 70, 80),
                                       {{1, 2, 3}});
    };
}

const OldRecordRow kOldRecordRows[] = {
    {"CStepSeq under Step Sequencer", placeOldStepSequencer, true},
    {"Ctl_Keyboard under KeyBoard",
     [](PluginDesign& d, CatalogueModule&)
     {
         CatalogueModule& keys = d.add("KeyBoard", {}, u"Keys");
         ks::test::writeAsPanelControl(d.b, keys.module, "Ctl_Keyboard", CRect(10, 10, 300, 60));
     }},
    {"control_ob_base under Slider", controlObjectUnder("Slider", "control_ob_base")},
    {"control_ob under Slider", controlObjectUnder("Slider", "control_ob")},
    {"control_ob_base under VCA", controlObjectUnder("VCA", "control_ob_base")},
    {"control_ob under VCA", controlObjectUnder("VCA", "control_ob")},
    {"CGraphicObject among the main container's children",
     [](PluginDesign& d, CatalogueModule&)
     {
         // Old designs keep such window objects among a container's children, with no description.
         d.addChild(d.b.custom("CGraphicObject",
                               [](CArchive& ar)
                               {
                                   ar << int32_t(17);
                                   DesignBuilder::writeReference(ar, nullptr);
                                   ar << int32_t(1) << int32_t(2) << int32_t(30) << int32_t(40);
                               }));
     }},
};

std::vector<uint8_t> oldRecordDesign(const OldRecordRow& row)
{
    PluginDesign d;
    CatalogueModule& oscillator = d.add("Oscillator");
    d.wire(oscillator.plug(u"Audio Out"), d.audioOut(0));
    row.place(d, oscillator);
    return d.write();
}

/// The note-on messages of a run's MIDI output, in order, each with its time ("0 90 3C 64" ...).
std::vector<std::pair<long, std::string>> noteOnsOf(const std::string& output)
{
    std::vector<std::pair<long, std::string>> noteOns;
    for (const std::string& line : linesStarting(output, {"midi "}))
    {
        const size_t time = line.find(' ') + 1;
        const size_t bytes = line.find(' ', time) + 1;
        const std::string message = line.substr(bytes, line.rfind(' ') - bytes);
        if (message.rfind('9', 0) == 0)
            noteOns.emplace_back(std::stol(line.substr(time, bytes - time - 1)), message);
    }
    return noteOns;
}
} // namespace

class KshostOldRecords : public KshostPlugin
{
protected:
    /// Exports `design` as `name` and plays it for `frames` samples: the run succeeds, says nothing
    /// of a module that cannot be made, and the oscillator is heard. The run, for further checks.
    ToolRun playsWhole(const std::string& name, const std::vector<uint8_t>& design, int frames)
    {
        const std::string library = exportDesign(name, design);
        const std::string out = folder.file(name + ".wav");
        const ToolRun run = kshost("run " + quoted(library) + " --frames " + std::to_string(frames) +
                                   " --block 512 --out " + quoted(out));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("cannot"), std::string::npos) << run.output;
        EXPECT_GT(peakOfWav(out), 0.1f) << "the oscillator is heard";
        return run;
    }
};

TEST_F(KshostOldRecords, RecordsOfOldDesignsClassesExportAndPlayBesideAnOscillator)
{
    for (const OldRecordRow& row : kOldRecordRows)
    {
        SCOPED_TRACE(row.name);
        const ToolRun run =
            playsWhole("Old" + std::to_string(&row - kOldRecordRows), oldRecordDesign(row), 40000);
        if (!row.playsPattern) continue;
        // The stored pattern's notes, a step apart at its tempo (the rest plays nothing); MIDI clocks
        // fall on whole samples, so a step may end a sample or two off.
        const std::vector<std::pair<long, std::string>> noteOns = noteOnsOf(run.output);
        ASSERT_GE(noteOns.size(), 3u) << run.output;
        const char* const notes[] = {"90 3C 64", "90 3E 64", "90 40 64"};
        const long steps[] = {0, 1, 3};
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(noteOns[i].second, notes[i]) << run.output;
            EXPECT_NEAR(double(noteOns[i].first), double(steps[i] * kOldPatternStep), 3.0) << run.output;
        }
    }
}

namespace
{
/// A plug of a pin that `m`'s description lists and its module type no longer has (id 9), added last.
void addPinNoLongerThere(PluginDesign& d, CatalogueModule& m, const ks::test::PinSpec& shape)
{
    DesignBuilder::Node* pin = d.b.pin(shape);
    m.info->dspPins.push_back(pin);
    m.module->plugs.push_back(d.b.plug(pin));
}

struct KeptPlugRow
{
    const char* name;
    std::function<void(PluginDesign& d, CatalogueModule& oscillator)> place;
};

const KeptPlugRow kKeptPlugRows[] = {
    {"an AND gate with two input copies on the host's second output",
     [](PluginDesign& d, CatalogueModule& oscillator)
     {
         CatalogueModule& gate = d.add("AND Gate", {}, u"AND");
         d.wire(oscillator.plug(u"Audio Out"), gate.plug(u"Input"));
         d.wire(oscillator.plug(u"Audio Out"), gate.addCopy(d.b, u"Input"));
         d.wire(gate.plug(u"Output"), d.audioOut(1));
     }},
    {"a VCA's plug of a value pin its type no longer has",
     [](PluginDesign& d, CatalogueModule&) {
         addPinNoLongerThere(d, d.add("VCA", {}, u"Gain"), {0, 6, u"Trim", u"0", u"", 0, 9});
     }},
    {"an AND gate's plug of an input its type no longer has, of its copies' type",
     [](PluginDesign& d, CatalogueModule& oscillator)
     {
         CatalogueModule& gate = d.add("AND Gate", {}, u"AND");
         d.wire(oscillator.plug(u"Audio Out"), gate.plug(u"Input"));
         addPinNoLongerThere(d, gate, {0, 5, u"Old Input", u"0", u"", 0, 9});
     }},
};
} // namespace

TEST_F(KshostOldRecords, PlugsOfPinsAModuleNoLongerHasAndGateCopiesExportAndPlay)
{
    for (const KeptPlugRow& row : kKeptPlugRows)
    {
        SCOPED_TRACE(row.name);
        PluginDesign d;
        CatalogueModule& oscillator = d.add("Oscillator");
        d.wire(oscillator.plug(u"Audio Out"), d.audioOut(0));
        row.place(d, oscillator);
        playsWhole("Kept" + std::to_string(&row - kKeptPlugRows), d.write(), 4096);
    }
}
