// Fuzz target of the wave-shape texts: the bytes are taken as a formula (through the evaluator
// directly, whatever their length, and through the wave-shape wrapper) and as a points text. The
// error record must stay within its bounds, and points read from a written text must write and read
// again unchanged.

#include "FuzzTarget.h"
#include "document/ExpressionEvaluator.h"
#include "document/WaveShapeText.h"
#include "support/WaveShapeCurve.h"

#include <cmath>
#include <cstring>
#include <string>

namespace
{
std::vector<uint8_t> bytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> bytesOf(const char16_t* text)
{
    return bytesOf(CString(text).ToUtf8());
}

// Points the editor could hold: within a generous range, so that one decimal survives float.
bool inEditorRange(const ks::WaveShapePoints& points)
{
    for (const ks::WaveShapePoint& p : points)
        if (!(std::fabs(p.x) < 1e5f && std::fabs(p.y) < 1e5f)) return false;
    return true;
}
} // namespace

std::vector<ks::fuzz::Seed> ks::fuzz::seeds()
{
    return {
        {"default_formula", bytesOf(ks::kDefaultFormulaShape)},
        {"long_formula", bytesOf(ks::test::kLongWaveShapeFormula)},
        {"default_points", bytesOf(ks::kDefaultPointsShape)},
        {"centre_point", bytesOf("(0,0)")},
        {"faulty_formulas", bytesOf("max(1,2,3) + foo(x) + (2^3^2 + y= + _home")},
        {"assignments", bytesOf("a = b = c = max(x, -x) % 0")},
        {"long_number", bytesOf("(1 " + std::string(300, '7') + ".5.5)")},
        {"nested", bytesOf(std::string(150, '(') + "x" + std::string(150, ')'))},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    Evaluator evaluator;
    double result = 0.0;
    int assigned = 0;
    const int code = evaluator.Evaluate(text.c_str(), &result, &assigned);
    const Evaluator::ErrorRecord& error = evaluator.GetLastError();
    if (code < 0 || code > 9) __builtin_trap();
    if (code != 0 && error.code != code) __builtin_trap();
    if (error.position < -1 || error.position >= Evaluator::kTextLength) __builtin_trap();
    if (std::strlen(error.token) > size_t(Evaluator::kTokenLength)) __builtin_trap();

    const CString formula = CString::FromUtf8(text);
    for (double x : {-5.0, 0.0, 4.75})
        (void)EvaluateWaveShapeFormula(evaluator, formula, x);

    ks::WaveShapePoints points;
    ParseWaveShapePoints(points, formula);
    if (inEditorRange(points))
    {
        ks::WaveShapePoints once;
        ParseWaveShapePoints(once, ks::writeWaveShapePoints(points));
        ks::WaveShapePoints twice;
        ParseWaveShapePoints(twice, ks::writeWaveShapePoints(once));
        for (size_t i = 0; i < once.size(); ++i)
            if (once[i].x != twice[i].x || once[i].y != twice[i].y) __builtin_trap();
    }
    return 0;
}
