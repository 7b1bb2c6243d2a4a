#pragma once
// The example synthesizer's skin, drawn here: the panel's background (the title in a blocky
// lettering of its own and a well under each control) and the knob the controls show (32 frames,
// a disc with a pointer turning from seven to five o'clock), with the text styles of the control
// titles and readouts. The example design carries it as its skin "default" when asked to
// (ExampleDesignOptions::carriesSkin, as ksexample writes it), so that the exported
// plug-in shows its panel wherever it is copied; it can also be written as the skin folder "default"
// beside the plug-in library.

#include "gui/SkinPng.h"

#include <cstdint>
#include <functional>
#include <string>

class CArchive;

namespace ks::test
{
/// Colours of the skin (0x00RRGGBB).
inline constexpr uint32_t kExampleSkinBackground = 0x1E2430;
inline constexpr uint32_t kExampleSkinWell = 0x2C3444;
inline constexpr uint32_t kExampleSkinTitle = 0xE8E8F0;
inline constexpr int kExampleKnobSize = 40;
inline constexpr int kExampleKnobFrames = 32;
/// The title's top-left corner and the size of its blocks.
inline constexpr int kExampleTitleLeft = 25;
inline constexpr int kExampleTitleTop = 14;
inline constexpr int kExampleTitleScale = 3;

/// The panel's background, the size of the example's panel.
ks::gui::SkinPixels exampleBackground();
/// Frame `frame` of the knob (colour words 0xTTRRGGBB, T 255 where transparent).
ks::gui::SkinPixels exampleKnobFrame(int frame);

/// Writes `skinsFolder`/default: "background.png", "knob_med.png" with its description, and
/// "global.txt". False, with `error` saying which file, when one cannot be written.
bool writeExampleSkin(const std::string& skinsFolder, std::string& error);

class DesignBuilder;
/// The skin list of the example design's header (DesignHeaderSpec::skinList): the skin "default"
/// with the same images, descriptions and text styles, written through `builder`.
std::function<void(CArchive&)> exampleSkinListWriter(DesignBuilder& builder);
} // namespace ks::test
