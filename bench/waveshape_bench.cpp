// Building a formula wave shaper's 513-entry curve: the default formula and a long one.
#include "document/ExpressionEvaluator.h"
#include "document/WaveShapeText.h"
#include "support/WaveShapeCurve.h"

#include <benchmark/benchmark.h>

namespace
{
void buildCurve(benchmark::State& state, const CString& formula)
{
    // Made once, outside the timed loop, so constructing them is not measured and every iteration
    // reuses the same two objects.
    Evaluator evaluator;
    ks::test::FormulaCurve curve{};
    for (auto _ : state)
    {
        ks::test::fillFormulaCurve(evaluator, formula, curve);
        benchmark::DoNotOptimize(curve.data());
    }
    // Items are curve entries, not whole curves: 10 iterations over 513 entries count as 5130.
    state.SetItemsProcessed(state.iterations() * int64_t(curve.size()));
}

void FormulaCurveDefault(benchmark::State& state)
{
    buildCurve(state, CString(ks::kDefaultFormulaShape));
}
BENCHMARK(FormulaCurveDefault);

void FormulaCurveLong(benchmark::State& state)
{
    // The CString is built before the timed loop starts, so its conversion costs nothing in the
    // result.
    buildCurve(state, CString(ks::test::kLongWaveShapeFormula));
}
BENCHMARK(FormulaCurveLong);
} // namespace
