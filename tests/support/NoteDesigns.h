#pragma once
// Plug-in designs that place note-driven modules behind a polyphonic "Midi to CV", as a user builds a
// synthesizer: the main container "Notes" holds the host's MIDI input, a "KS Patch Automator" (so the
// host switches its four programs "One" to "Four"), one knob per host control (a "Slider" panel
// control whose parameter the host sees under the control's title) and the polyphonic container
// "Voice". The voice holds the converter and the modules; its wires join the converter's outputs
// ("Gate", "Pitch", "Velocity", "Aftertouch") and the modules, each control's signal enters it
// through a plug of its own, and each of its outputs is summed over the voices by a "Voice Combiner"
// of its own to one output of the plug-in.

#include "platform/afx/CString.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ks::test
{
/// The converter's title: wires name it as they name the other modules.
inline constexpr const char16_t* kNoteConverter = u"Midi to CV";

struct NotePart
{
    const char* id;
    CString title;
    /// Pin values by pin name.
    std::map<std::u16string, CString> values = {};
    /// Written as this panel control (a string literal) at a place of its own on the panel.
    const char* panelClass = nullptr;
};

/// A wire of the voice, between two modules named by title.
struct NoteWire
{
    CString from;
    const char16_t* fromPin;
    CString to;
    const char16_t* toPin;
};

/// A knob the host controls (0 to 10 V unless said), feeding pin `pin` of the voice's module
/// `module`, with its value in each program.
struct NoteControl
{
    CString title;
    CString module;
    const char16_t* pin;
    std::array<float, 4> programs;
    float minimum = 0.0f;
    float maximum = 10.0f;
};

struct NoteDesignPlan
{
    int32_t polyphony = 4;
    int32_t polyphonyReserve = 1;
    /// Further pin values of the converter ("Mono Mode", "Portamento Time" ...).
    std::map<std::u16string, CString> converter;
    std::vector<NotePart> parts;
    std::vector<NoteWire> wires;
    std::vector<NoteControl> controls;
    /// The voice's signals the plug-in puts out, one output each: module title and pin.
    std::vector<std::pair<CString, const char16_t*>> outputs;
    /// Files the design carries, by name.
    std::map<CString, std::vector<uint8_t>> embedded;
};

inline constexpr std::array<const char16_t*, 4> kNoteProgramNames{u"One", u"Two", u"Three", u"Four"};

/// The whole design archive. Throws std::runtime_error for a module, pin or title the plan names
/// wrongly.
std::vector<uint8_t> writeNoteDesign(const NoteDesignPlan& plan);
} // namespace ks::test

namespace ks::test
{
/// A note design of the random player's, by name.
struct NamedNoteDesign
{
    const char* name;
    NoteDesignPlan plan;
    /// Every output falls silent once every note is let go (no module holds a level for good).
    bool fallsSilent = true;
    /// The output that sounds exactly while a note is held, whatever the host and the musician did
    /// before (-1: none).
    int heldOutput = -1;
};

/// The designs that place every envelope and the note-driven modules behind the converter, with
/// host controls and programs on their inputs: "adsr", "adsr-aftertouch", "8-stage", "8-stage-free",
/// "multistage", "mono-legato", "mono-retrigger", "gate-logic" and "audio-in"; the converter's gate
/// is each one's last output.
const std::vector<NamedNoteDesign>& playedNoteDesigns();
/// The design of that name; throws std::runtime_error for another.
const NamedNoteDesign& playedNoteDesign(const std::string& name);
} // namespace ks::test
