#pragma once
// The texts that describe a wave-shape curve, shared by the panel's wave-shape editors and the DSP
// wave shapers, so that the curve drawn is the curve played.
//
// A points text is eleven groups "(x,y)" in a row, x and y in volts from -5 to +5, written to one
// decimal; a formula text is an expression of x (document/ExpressionEvaluator.h). An empty "shape" pin
// stands for the default text of its editor.
//
// Points are held in editor units: x_e = (x + 5) x 10 and y_e = (5 - y) x 10, both 0..100, y_e
// growing downwards. Pure code, nothing of the GUI. ParseWaveShapePoints allocates nothing (the DSP
// side reads the text on the audio thread); the writer builds a new text (GUI side).

#include "platform/afx/CString.h"

#include <array>

namespace ks
{
struct WaveShapePoint
{
    float x = 0.0f; // editor units, 0..100
    float y = 0.0f; // editor units, 0..100, downwards
};

using WaveShapePoints = std::array<WaveShapePoint, 11>;

/// The identity line, -5 to +5.
inline constexpr const char16_t* kDefaultPointsShape =
    u"(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)(1.0,1.0)(2.0,2.0)(3.0,3.0)(4.0,4.0)"
    u"(5.0,5.0)";
inline constexpr const char16_t* kDefaultFormulaShape = u"5 * sin(x/PI)";

/// The points as a text: "(%3.1f,%3.1f)" of (x_e / 10 - 5, 5 - y_e / 10) for each, in order, whatever
/// the process locale.
CString writeWaveShapePoints(const WaveShapePoints& points);
} // namespace ks

/// Fills consecutive points from the groups of the text: each "(" "," ")" (the first of each in what
/// is left of the text) gives x between "(" and "," and y between "," and ")", read as numbers (0 when
/// there is none), stored in editor units; the rest of the text after that ")" is read next. Reading
/// stops at a text without ")" or beginning with one, and after the eleventh group. Points the text
/// does not reach keep their values.
void ParseWaveShapePoints(ks::WaveShapePoints& points, const CString& text);
