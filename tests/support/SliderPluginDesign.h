#pragma once
// A plug-in design driven by one slider: root, main container "Synth" keeping programs, with the audio
// output "Out"; inside it a "Slider" whose parameter "Level" (0 to 10 V, the host's parameter 0) drives
// "Out". Optionally drawn on the panel as a control of its own.
#include "support/DesignBuilder.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ks::test
{
struct SliderPluginSpec
{
    /// The stored value of "Level", in volts.
    float volts = 0.0f;
    /// The slider's pin value texts by pin name ("Appearance", "Show Readout" ...).
    std::map<std::u16string, CString> values;
    /// Set: the slider is written as its panel control at this rectangle.
    std::optional<CRect> panelRect;
    /// The design's panel size (0: the header's default).
    int32_t panelWidth = 0;
    int32_t panelHeight = 0;
};

std::vector<uint8_t> writeSliderPluginDesign(const SliderPluginSpec& shape = {});

/// Two sliders in "Synth" (keeping 128 programs): "Level" (handle 3001) to the left output, and
/// "Held" (handle 3002; the host's parameter 0, as "Kept" comes first) inside the container "Kept" to
/// the right one,
/// both 0 to 10 V, stored with the values given in every program. "Kept" is written with its four
/// panel plugs first, "Ignore Program Change" (plug 3) holding `keptIgnoresProgramChange`.
struct KeptSliderSpec
{
    float levelVolts = 1.0f;
    float heldVolts = 2.0f;
    bool keptIgnoresProgramChange = true;
};
std::vector<uint8_t> writeKeptSliderDesign(const KeptSliderSpec& shape = {});

/// One slider of writeSliderRowDesign: the name of its parameter "Level" (0 to 10 V), the value
/// stored in the design's one program, the parameter's handle, the id older chunks know it by and the
/// controller (an automation code) the design gives it.
struct SliderRowEntry
{
    CString name;
    float volts = 0.0f;
    int32_t handle = 0;
    int32_t storedId = -1;
    int32_t controller = -1;
};

/// "Synth" (with the audio output "Out") holding one "Slider" per entry, placed in the order given
/// (module handles 10001, 10002, ...), their parameters in the patch memory in the same order. The
/// first slider drives "Out"; the others feed nothing, or, with `allWired`, "Out" too. The programs
/// named in `programNames` (by number) carry those names. With `hostPrograms`, "Synth" holds a patch
/// automator (its last module, handle 2004): the host switches its 128 programs; else the host sees one.
/// With `hostPrograms` and a slider given a controller, the automator takes the MIDI input "MIDI In".
/// With `onPanel`, each slider is also a control on the panel, ten a row in the order given.
std::vector<uint8_t> writeSliderRowDesign(const std::vector<SliderRowEntry>& sliders, bool allWired = false,
                                          const std::map<int32_t, CString>& programNames = {},
                                          bool hostPrograms = false, bool onPanel = false);

/// "Synth" with the audio output "Out" and the MIDI input "MIDI In": a "Slider" "Level" (0 to 10 V,
/// handle 3001, the host's parameter 0) drives "Out", and a "KS Patch Automator" takes "MIDI In"
/// (directly, or through `midiThrough`: a module of the catalogue that passes MIDI on, "MIDI Filter"
/// or "MIDI Adder2"), so that a controller given to "Level" moves it and a program change switches
/// the four programs, which store `programVolts`. Its patch manager takes MIDI on `midiChannel` (-1
/// all, else 0..15 for channels 1 to 16); "Level" follows `levelController` (an automation code).
struct MidiSliderSpec
{
    std::array<float, 4> programVolts{2.0f, 4.0f, 6.0f, 8.0f};
    int32_t midiChannel = -1;
    int32_t levelController = -1;
    const char* midiThrough = nullptr;
};
std::vector<uint8_t> writeMidiSliderDesign(const MidiSliderSpec& shape = {});
} // namespace ks::test
