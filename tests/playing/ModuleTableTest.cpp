// Every built-in module with a DSP class, placed in a stored design (under its panel class where it
// has one) with its inputs fed by the host and its audio outputs on outputs of the plug-in of its own,
// exported into the plug-in library and played by the command-line host for a second at 44.1 and
// 96 kHz: the design loads without a word, the output is finite, and each row hears what it says.
// The rows are played in groups, one design a group, each module on outputs of its own.

#include "PlayingKit.h"
#include "support/SoundFontBuilder.h"
#include "support/WavBuilder.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/InterfaceObject.h"
#include "engine/UPlug.h"
#include "platform/sys/MidiFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ks::test
{
namespace
{
enum class Hear
{
    silence, // every output sample 0 (or no audio output at all)
    level,   // some output sample not 0
    tone,    // an output swings about its mean through the second half
};

constexpr const char* kObsolete = "This patch contains an obsolete module, it will be disabled";

struct ModuleRow
{
    const char* id;
    Hear hear;
    /// Pin values by pin name.
    std::map<std::u16string, CString> values = {};
    /// Audio inputs wired to the host's input (a sine); by default the module's first audio input.
    std::vector<const char16_t*> fed = {};
    bool feedFirst = true;
    /// The one message the module gives by design, if any.
    const char* message = nullptr;
};

// clang-format off
const ModuleRow kModuleRows[] = {
    {"1 KHz Tone", Hear::tone},
    {"1 Pole HP", Hear::tone},
    {"1 Pole LP", Hear::tone},
    {"8 Stage Env", Hear::level},
    {"ADSR", Hear::level},
    {"AND Gate", Hear::level},
    {"All Pass", Hear::tone},
    {"Audio In", Hear::tone, {{u"File Name", u"tone.wav"}, {u"Gate", u"10"}, {u"Mode", u"0"}}, {}, false},
    {"Audio Out", Hear::silence},                       // no audio output; no file named: writes nothing
    {"Binary Counter", Hear::level},
    {"Button", Hear::silence, {}, {}, true, kObsolete},
    {"Ceil", Hear::tone},
    {"Clipper", Hear::tone},
    {"Comparator", Hear::tone, {{u"Input B", u"0"}}},
    {"Control Plugs", Hear::silence},                   // no audio output
    {"Controllers", Hear::level},                       // controller 1 at 64
    {"Decade Counter", Hear::level},
    {"Delay", Hear::tone},
    {"Delay2", Hear::tone, {{u"Delay Time (secs)", u"0.1"}}},
    {"Denormal Cleaner", Hear::tone},
    {"Denormal Detector", Hear::silence},               // a sine holds no denormal
    {"Divide", Hear::tone},
    {"Drum Sequencer", Hear::silence},                  // MIDI out only
    // Its outputs straight on the host's: no module of a drum's voice, so it says so and plays nothing.
    {"Drum Trigger", Hear::silence, {}, {}, true, "are wired straight into"},
    {"Feedback Delay", Hear::tone},
    {"Fixed Values", Hear::silence},                    // its one plug is the spare
    {"Float Adder2", Hear::tone},
    {"FloatToVolts", Hear::silence},                    // its float input holds 0
    {"Floor", Hear::tone},
    {"Freq Analyser", Hear::silence},                   // no audio output
    {"Inverter", Hear::tone},
    {"KS Patch Automator", Hear::silence},              // MIDI only
    {"KS Patch Parameter Setter", Hear::silence},
    {"KS Patch Parameter Watcher", Hear::silence},
    {"KS Voice Mute", Hear::tone},
    {"KeyBoard", Hear::silence},
    {"LED Indicator", Hear::silence},
    {"Level Adj", Hear::tone},
    {"List Entry", Hear::silence},
    {"MIDI Adder2", Hear::silence},
    {"MIDI Automator", Hear::silence},
    {"MIDI Automator Output", Hear::silence},
    {"MIDI Filter", Hear::silence},
    {"MIDI In", Hear::silence},
    {"MIDI Monitor", Hear::silence},
    {"MIDI Out", Hear::silence},
    {"MIDI Player", Hear::silence, {{u"File Name", u"song.mid"}}}, // MIDI out only
    {"MIDI Recorder", Hear::silence},                   // no file named
    {"Midi to CV", Hear::level},                        // the host's note
    {"Midi to CV mono", Hear::silence},                 // keeps its pins, converts nothing
    {"Monitor", Hear::tone},
    {"Monostable", Hear::level},
    {"Moog Filter", Hear::tone},
    {"Multiply", Hear::tone},
    {"Multistage Env", Hear::level},
    {"NAND Gate", Hear::level},
    {"NOR Gate", Hear::level},
    {"NOT Gate", Hear::level},
    {"OR Gate", Hear::level},
    {"OS Command", Hear::silence, {}, {}, false},       // no command, never triggered
    {"Oscillator", Hear::tone},
    {"Pan", Hear::tone},
    {"Parametric EQ", Hear::tone},
    {"Peak Follower", Hear::level},
    {"Peak Meter", Hear::silence},
    {"Phase Dist Osc", Hear::tone},
    {"Quantiser", Hear::tone},
    {"Rectifier", Hear::tone},
    {"Ring Modulator", Hear::tone},
    {"SV Filter", Hear::tone},
    {"Sample and Hold", Hear::level, {{u"Audio", u"5"}}, {u"Hold"}},
    {"Shift Register", Hear::level, {{u"Input", u"10"}}, {u"Clock"}},
    {"Slider", Hear::silence},                          // at its default 0
    {"Sound In", Hear::silence},                        // the host's audio enters through the IO module
    {"Sound Out", Hear::silence},
    // The font the design carries; the gate held high from the start.
    {"Soundfont Oscillator", Hear::tone,
     {{u"File Name", u"font.sf2"}, {u"Gate", u"10"}, {u"Pitch", u"5"}, {u"Velocity", u"8"}}, {}, false},
    {"Soundfont Player", Hear::tone, {{u"File Name", u"font.sf2"}}}, // the host's notes
    {"Step Counter", Hear::level},
    {"Step Counter2", Hear::level},
    {"Step Sequencer", Hear::silence},                  // MIDI out only
    {"Subtract", Hear::tone},
    {"Switch (1->Many)", Hear::tone},
    {"Switch (Many->1)", Hear::tone},
    {"Switch2_obs", Hear::silence, {}, {}, true, kObsolete},
    {"Switch_obs", Hear::silence, {}, {}, true, kObsolete},
    {"Text Entry", Hear::silence},
    {"Thrasher", Hear::silence},                        // produces nothing
    {"Trigger to MIDI", Hear::silence},                 // MIDI out only
    {"VCA", Hear::tone},
    {"VST Input", Hear::silence},                       // the IO module's class, placed as a module
    {"VST Output", Hear::silence},
    {"VST Plugin", Hear::silence},                      // no library named
    {"Voice Combiner", Hear::tone},
    {"VoiceMonitor", Hear::silence},                    // writes nothing on its output
    {"Volt Meter", Hear::silence},
    {"Voltage To List", Hear::silence},
    {"VoltsToFloat", Hear::silence},
    {"Wave Player", Hear::tone, {{u"File Name", u"tone.wav"}}, {}, false},
    {"Wave Recorder", Hear::silence},                   // no audio output; no file named
    {"WaveShaper", Hear::tone},
    {"WaveShaper2", Hear::tone},
    {"X-Mix", Hear::tone},
    {"XOR Gate", Hear::level},
    {"random", Hear::level},
};
// clang-format on

/// The ids the container of every design and its IO module stand for: each design places them.
const std::set<std::string> kBoundaryIds = {"Container", "IO Mod"};

constexpr size_t kRowsPerDesign = 12;
/// Played in designs of their own: the host's IO modules placed as modules of a design take part in
/// the plug-in's own audio routing and would disturb the other rows' outputs.
const std::set<std::string> kAloneIds = {"VST Input", "VST Output"};
/// A tone crosses its mean at least this often in the second half of the second (20 Hz).
constexpr int kToneCrossings = 20;

/// One row placed in a group's design: its title and its outputs.
struct PlacedRow
{
    const ModuleRow* row = nullptr;
    std::string title;
    std::vector<int> outputs;
};

/// What one row gave at one rate.
struct RowResult
{
    bool finite = true;
    float peak = 0.0f;
    int crossings = 0; // sign changes about the mean through the second half, the most of any output
};

RowResult measure(const Played& p, const PlacedRow& placed)
{
    RowResult r;
    for (int c : placed.outputs)
    {
        const std::vector<float> s = p.channel(uint32_t(c));
        if (s.empty()) continue;
        double mean = 0.0;
        const size_t half = s.size() / 2;
        for (size_t i = half; i < s.size(); ++i)
            mean += s[i];
        mean /= double(s.size() - half);
        int crossings = 0;
        bool above = s[half] > mean;
        for (size_t i = 0; i < s.size(); ++i)
        {
            if (!std::isfinite(s[i])) r.finite = false;
            r.peak = std::max(r.peak, std::fabs(s[i]));
            if (i <= half) continue;
            const bool now = s[i] > mean;
            crossings += now != above;
            above = now;
        }
        r.crossings = std::max(r.crossings, crossings);
    }
    return r;
}

/// Places `row` as "M<n>" in `d`: its MIDI inputs on the host's MIDI, the fed audio inputs on the
/// host's first input, its audio outputs on outputs of its own.
PlacedRow placeRow(PluginDesign& d, const ModuleRow& row, int n)
{
    PlacedRow placed;
    placed.row = &row;
    placed.title = "M" + std::to_string(n) + " " + row.id;
    Module_Info* info = ModuleRegistry::Instance().FindById(CString(row.id));
    const CatalogueModule& m = d.addUnderItsClass(row.id, row.values, CString::FromUtf8(placed.title));
    size_t index = 0;
    bool firstFed = false;
    for (const auto& [pinId, pin] : info->GetDspPins())
    {
        DesignBuilder::Node* plug = m.plugs[index++];
        const std::u16string name(pin->GetName().c_str());
        if (row.values.count(name)) continue;
        const bool input = pin->GetDirection() == DR_IN;
        if (pin->GetDatatype() == DT_MIDI && input)
        {
            d.wire(d.midiIn(), plug);
        }
        else if (pin->GetDatatype() == DT_FSAMPLE && !input)
        {
            placed.outputs.push_back(d.outputs());
            d.wire(plug, d.audioOut(d.outputs()));
        }
        else if (pin->GetDatatype() == DT_FSAMPLE && input)
        {
            const bool named = std::any_of(row.fed.begin(), row.fed.end(),
                                           [&](const char16_t* f) { return name == f; });
            if (named || (row.fed.empty() && row.feedFirst && !firstFed))
            {
                d.wire(d.audioIn(0), plug);
                firstFed = true;
            }
        }
    }
    return placed;
}

/// Two seconds of a 16-bit mono 220 Hz sine at half scale, for the file players.
std::vector<uint8_t> toneWav()
{
    std::vector<int16_t> samples(88200);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(16000.0 * std::sin(2.0 * 3.141592653589793 * 220.0 * double(i) / 44100.0));
    return wavImage(wavFormatChunk(1, 1, 44100, 16), pcm16Bytes(samples));
}

/// A few notes for the "MIDI Player".
std::vector<uint8_t> songMidi()
{
    std::vector<MidiWriteEvent> track;
    for (uint64_t i = 0; i < 4; ++i)
    {
        track.push_back({i * 48, {0x90, uint8_t(60 + i), 100}});
        track.push_back({i * 48 + 24, {0x80, uint8_t(60 + i), 0}});
    }
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_TRUE(encodeMidiFile(96, {track}, true, file, error)) << error;
    return file;
}

std::string hearName(Hear h)
{
    return h == Hear::silence ? "silence" : h == Hear::level ? "a level" : "a tone";
}

/// The transcript's lines that are not the host's own.
std::vector<std::string> foreignLines(const std::string& transcript)
{
    static const char* const kHostLines[] = {"wantMidi", "host start", "host end", "final program",
                                             "final param", "midi ", "sysex ", "updateDisplay", "automate "};
    std::vector<std::string> out;
    for (const std::string& line : linesOf(transcript))
    {
        if (line.empty()) continue;
        if (std::none_of(std::begin(kHostLines), std::end(kHostLines),
                         [&](const char* head) { return line.rfind(head, 0) == 0; }))
            out.push_back(line);
    }
    return out;
}

TEST(ModuleTable, EveryBuiltInModuleWithADspClassHasARow)
{
    std::set<std::string> rows;
    for (const ModuleRow& row : kModuleRows)
        EXPECT_TRUE(rows.insert(row.id).second) << row.id << " twice";
    std::set<std::string> catalogue;
    for (const auto& [id, info] : ModuleRegistry::Instance().GetModules())
        if (info->GetDspFactory() && !kBoundaryIds.count(id)) catalogue.insert(id);
    EXPECT_EQ(rows, catalogue);
}

TEST(ModuleTable, EachModulePlaysFromAStoredDesignThroughThePlugin)
{
    TempFolder folder;
    // A note played and released, a drum note, a controller, a program change, and a second note
    // held from before the middle of the run to its end, so that note players sound through the
    // half a tone is heard in.
    writeText(folder.file("events.txt"), "100 90 3C 64\n100 99 24 64\n120 B0 01 40\n200 C0 01\n"
                                         "20000 80 3C 00\n20000 89 24 00\n21000 90 40 64\n");
    // The groups: rows in order, the ones that must be alone each in a design of their own.
    std::vector<std::vector<size_t>> groups(1);
    for (size_t i = 0; i < std::size(kModuleRows); ++i)
    {
        if (kAloneIds.count(kModuleRows[i].id))
        {
            groups.insert(groups.end() - 1, {i});
            continue;
        }
        if (groups.back().size() == kRowsPerDesign) groups.emplace_back();
        groups.back().push_back(i);
    }
    for (const std::vector<size_t>& group : groups)
    {
        const size_t first = group.front();
        PluginDesign d;
        std::vector<PlacedRow> placed;
        for (size_t i : group)
            placed.push_back(placeRow(d, kModuleRows[i], int(i)));
        // The host writes the outputs of a plug-in that has some: a design without a module output
        // passes its input through.
        if (d.outputs() == 0) d.wire(d.audioIn(0), d.audioOut(0));
        d.embed(u"tone.wav", toneWav());
        d.embed(u"song.mid", songMidi());
        d.embed(u"font.sf2", loopedSquareFont(2)); // preset 1: the host's program change
        const int outputs = d.outputs();
        const std::string library = exportPlaying(folder, d.write(), "group" + std::to_string(first));
        for (int rate : {44100, 96000})
        {
            const Played p = playLibrary(folder, library,
                                         "--rate " + std::to_string(rate) + " --frames " + std::to_string(rate) +
                                             " --in sine:440:0.5 --events " + quoted(folder.file("events.txt")));
            const std::vector<std::string> foreign = foreignLines(p.run.output);
            EXPECT_EQ(int(p.audio.channels), outputs) << "group from " << first;
            for (const PlacedRow& row : placed)
            {
                SCOPED_TRACE(row.title + " at " + std::to_string(rate) + " Hz");
                EXPECT_EQ(p.run.status, 0) << p.run.output;
                int expected = 0;
                for (const std::string& line : foreign)
                {
                    if (line.find(row.title) == std::string::npos) continue;
                    if (row.row->message && line.find(row.row->message) != std::string::npos)
                        ++expected;
                    else
                        ADD_FAILURE() << line;
                }
                EXPECT_EQ(expected, row.row->message ? 1 : 0) << "its own message, once";
                const RowResult r = measure(p, row);
                EXPECT_TRUE(r.finite);
                const Hear heard = r.peak == 0.0f             ? Hear::silence
                                   : r.crossings >= kToneCrossings ? Hear::tone
                                                                   : Hear::level;
                if (row.row->hear == Hear::level)
                    EXPECT_NE(heard, Hear::silence) << "peak " << r.peak;
                else
                    EXPECT_EQ(hearName(heard), hearName(row.row->hear))
                        << "peak " << r.peak << ", " << r.crossings << " crossings";
            }
            for (const std::string& line : foreign)
                if (std::none_of(placed.begin(), placed.end(),
                                 [&](const PlacedRow& row) { return line.find(row.title) != std::string::npos; }))
                    ADD_FAILURE() << "group from " << first << " at " << rate << ": " << line;
        }
    }
}
} // namespace
} // namespace ks::test
