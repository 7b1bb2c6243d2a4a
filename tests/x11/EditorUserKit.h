#pragma once
// Exported plug-ins a user meets at the editor in the X11 tests: the example synthesizer, and a design
// with one module of every kind the catalogue shows on a panel, each as the library and what its
// runs need in their environment.

#include "platform/afx/CRect.h"
#include "support/ToolRun.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ks::test
{
struct EditorUserPlugin
{
    std::string library;
    /// Assignments for `env` before the host's command ("" or "NAME=VALUE ...").
    std::string environment;
    /// Whether a chunk goes from instance to instance unchanged whatever was played before it was
    /// taken: not where meters keep what they show in host parameters (the host may set them, and
    /// what they show next comes back from the engine when it does).
    bool chunkSettles = true;
    /// Where its panel shows a slider drawn as a native track bar (empty: nowhere).
    CRect trackBar;
};

/// The example synthesizer, carrying its skin, exported as "Example.so" in `folder`.
EditorUserPlugin exampleEditorPlugin(const TempFolder& folder);

/// Where the user finds the knob of the example's control `index` in its editor (the control's top
/// left quarter holds it), and its value box (under the knob).
CPoint exampleKnobPoint(size_t index);
CPoint exampleValueBoxPoint(size_t index);

/// A chunk of `example` (exampleEditorPlugin) written to `file`, giving the knob `title` controller
/// `controller` (as "Assign Controller" does); false when it could not be made.
bool exampleChunkWithController(const EditorUserPlugin& example, const std::string& file, int32_t controller,
                                const std::u16string& title);

/// `kshost editor OPTIONS --gui SCRIPT LIBRARY` playing two minutes at most, the user's `script`
/// written to `scriptName` in `folder`; a host hung with the plug-in is killed at the deadline that
/// keeps a broken build from hanging the suite (status 124).
ToolRun kshostEditorScript(const TempFolder& folder, const std::string& library, const std::string& options,
                           const std::string& script, const std::string& scriptName = "user.txt");

/// In the main container, one module of each kind the catalogue shows on the panel (panel controls,
/// self-drawn controls among them the envelope editor, the wave shapers and the SoundFont panels
/// playing the font the design carries, the sequencers, GUI objects, and the hosted test plug-in
/// showing its parameter table, found through everyPanelControlPluginPath), each at a place of its own;
/// MIDI inputs on the host's MIDI, the first audio input of each on the host's first input, each audio
/// output on an output of its own. With `copies` above 1 every module is there that many times and the
/// audio outputs share the first output; without `hostedPlugin` the hosted test plug-in is left out. Then,
/// as many times, a "Slider" drawn as a native track bar (its default look is a skinned one), the first
/// of them at `trackBar` on the panel when asked.
std::vector<uint8_t> everyPanelControlDesign(int copies = 1, bool hostedPlugin = true,
                                             CRect* trackBar = nullptr);
/// The folder of the hosted test plug-in, for VST_PATH.
std::string everyPanelControlPluginPath();
/// everyPanelControlDesign exported as "Controls.so" in `folder` (its chunk does not settle).
EditorUserPlugin everyPanelControlPlugin(const TempFolder& folder);
} // namespace ks::test
