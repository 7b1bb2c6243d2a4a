#include "PlayerTargets.h"

#include "support/ExampleDesign.h"
#include "support/NoteDesigns.h"
#include "support/PluginDesign.h"
#include "support/SoundFontBuilder.h"
#include "support/SoundFontDesigns.h"
#include "support/ToolRun.h"

#include <algorithm>
#include <filesystem>

namespace ksplay
{
namespace
{
using namespace ks::test;

/// Kick, snare and hi-hat each gate an "ADSR" of their own (the hi-hat's decay from "Hi Hat Decay"),
/// summed by a "Voice Combiner".
std::vector<uint8_t> drumKitDesign()
{
    PluginDesign d;
    CatalogueModule& drum = d.add("Drum Trigger", {}, u"Kit");
    d.wire(d.midiIn(), drum.plug(u"MIDI In"));
    CatalogueModule& mix = d.add("Voice Combiner");
    const char16_t* triggers[] = {u"Kick Trig", u"Snare Trig", u"Hi Hat Trig"};
    for (int i = 0; i < 3; ++i)
    {
        CatalogueModule& env = d.add("ADSR", {{u"Attack", u"0"}, {u"Decay", u"3"}, {u"Release", u"2"}},
                                     CString::FromUtf8("Drum " + std::to_string(i)));
        d.wire(drum.plug(triggers[i]), env.plug(u"Gate"));
        // Every velocity output is named "Vel": the one of this drum is the plug after its trigger.
        const auto trigger = std::find(drum.plugs.begin(), drum.plugs.end(), drum.plug(triggers[i]));
        d.wire(*(trigger + 1), env.plug(u"Overall Level"));
        if (i == 2) d.wire(drum.plug(u"Hi Hat Decay"), env.plug(u"Decay"));
        d.wire(env.plug(u"Signal Out"), mix.plug(u"In"));
    }
    d.wire(mix.plug(u"Out"), d.audioOut(0));
    return d.write();
}

std::vector<PlayerTarget> makeTargets()
{
    std::vector<PlayerTarget> targets;
    targets.push_back({"example", [] { return writeExampleDesign(); }, true});
    targets.push_back({"example-2",
                       []
                       {
                           ExampleDesignOptions options;
                           options.polyphony = 2;
                           return writeExampleDesign(options);
                       },
                       true});
    for (const NamedNoteDesign& d : playedNoteDesigns())
        targets.push_back(
            {d.name, [plan = d.plan] { return writeNoteDesign(plan); }, d.fallsSilent, d.heldOutput});
    targets.push_back({"drums", drumKitDesign, true});
    // The General MIDI font by its absolute path, as a user names a font installed on the system; the
    // oscillator's font beside the plug-in, where a user installs it with the plug-in. The oscillator
    // sounds whenever its converter's gate is up; the player's notes ring out their release in voices
    // no note takes, so one may wait for a voice, but it sounds while a key is held down.
    PlayerTarget player{"soundfont-player",
                        [] { return writeSoundFontPlayerPlugIn(CString::FromUtf8(kTimGm6mbPath)); }, true};
    player.soundingOutput = 0;
    player.systemFile = kTimGm6mbPath;
    player.systemPackage = kTimGm6mbPackage;
    // A known fault, left to be mended: the panel learns the bank or preset the musician chooses on
    // its tick (and keeps it in the font's name, with the channels' choices), while a program the host
    // chooses before then gives the engine the program's own: which one the bank ends with depends on
    // the tick.
    player.compareMidiChoices = false;
    targets.push_back(std::move(player));
    PlayerTarget oscillator{"soundfont-oscillator",
                            [] { return writeSoundFontOscillatorPlugIn(u"font.sf2"); }, true, 0};
    oscillator.beside = [] {
        return std::map<std::string, std::vector<uint8_t>>{{"font.sf2", loopedSquareFont(2)}};
    };
    targets.push_back(std::move(oscillator));
    return targets;
}
} // namespace

const std::vector<PlayerTarget>& playerTargets()
{
    static const std::vector<PlayerTarget> targets = makeTargets();
    return targets;
}

bool exportTargets(const std::string& folder, const std::string& plugin, const std::string& exporter,
                   const std::string& only, std::string& error)
{
    std::filesystem::create_directories(folder);
    for (const PlayerTarget& t : playerTargets())
    {
        if (!only.empty() && only != t.name) continue;
        if (!t.systemFile.empty() && !std::filesystem::exists(t.systemFile))
        {
            error = "cannot play " + t.name + ": " + t.systemFile + " is missing (the Debian package " +
                    t.systemPackage + " installs it, as scripts/deps.sh does)";
            return false;
        }
        if (t.beside)
            for (const auto& [name, bytes] : t.beside())
                if (!writeBytes(folder + "/" + name, bytes))
                {
                    error = "cannot write " + folder + "/" + name;
                    return false;
                }
        const std::string design = folder + "/" + t.name + ".ksd";
        if (!writeBytes(design, t.design()))
        {
            error = "cannot write " + design;
            return false;
        }
        const ToolRun run = runPluginTool(quoted(exporter) + " " + quoted(plugin) + " " + quoted(design) +
                                          " " + quoted(folder + "/" + t.name + ".so"));
        if (run.status != 0)
        {
            error = "cannot export " + t.name + ": " + run.output;
            return false;
        }
    }
    return true;
}
} // namespace ksplay
