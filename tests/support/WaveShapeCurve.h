#pragma once
// A wave shaper's transfer curve built from a formula, as the formula wave shaper fills its table:
// 513 entries over -5 V to +5 V, each the formula's value at that input in volts, x 0.1. Shared by
// the evaluator's tests and benchmark.

#include "document/ExpressionEvaluator.h"
#include "modules/audio/ug_wave_shaper.h"

#include <array>

namespace ks::test
{
using FormulaCurve = std::array<float, 513>;

/// A formula near the 199 characters the wrapper reads, touching most of the evaluator's paths.
inline constexpr const char16_t* kLongWaveShapeFormula =
    u"5*tanh(1.5*x/5) + 0.3*sin(3*x) - 0.1*cos(x*x/4) + min(max(x,-4.5),4.5)*0.05 + "
    u"sgn(x)*sqrt(abs(x))*0.2 + hypot(x,1)*0.01 - floor(x)%2*0.001 + exp(-x^2/8)*0.5 - pi/e*0.01";

inline void fillFormulaCurve(Evaluator& evaluator, const CString& formula, FormulaCurve& curve)
{
    for (size_t i = 0; i < curve.size(); ++i)
        curve[i] = ug_wave_shaper2::FormulaEntry(evaluator, formula, int(i));
}
} // namespace ks::test
