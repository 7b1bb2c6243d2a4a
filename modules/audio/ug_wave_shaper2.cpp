#include "modules/audio/ug_wave_shaper.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "catalogue/NamedDocumentFactory.h"
#include "document/ExpressionEvaluator.h"
#include "document/WaveShapeText.h"

namespace
{
// The panel half, the curve editor (panel/Ctl_WaveShape.h), lives with the panel controls; the record
// names its class.
constexpr char kWaveShaper2DocumentClass[] = "Ctl_WaveShape2";
ks::ModuleRegistration waveShaper2Registration("WaveShaper2", 476, 303,
                                               &ks::namedDocumentFactory<kWaveShaper2DocumentClass>,
                                               &ks::dspFactory<ug_wave_shaper2>,
                                               ModuleFlags::PanelView | ModuleFlags::StructureView);

// The evaluator of one engine's formula wave shapers, kept by the engine under this name.
struct EngineEvaluator : ks::EngineObject
{
    Evaluator evaluator;
};
const std::string kEvaluatorName = "ug_wave_shaper2 Evaluator";

// An empty "shape" stands for the panel's default (made here, not on the audio thread).
const CString kDefaultFormula(ks::kDefaultFormulaShape);
} // namespace

ug_wave_shaper2::ug_wave_shaper2() = default;
ug_wave_shaper2::~ug_wave_shaper2() = default;

ug_base* ug_wave_shaper2::Create()
{
    return new ug_wave_shaper2;
}

int ug_wave_shaper2::Open()
{
    EngineEvaluator* shared = master ? master->NamedObject<EngineEvaluator>(kEvaluatorName) : nullptr;
    if (!shared)
    {
        auto own = std::make_unique<EngineEvaluator>();
        shared = own.get();
        ownEvaluator_ = std::move(own);
    }
    evaluator_ = &shared->evaluator;
    return ug_wave_shaper::Open();
}

float ug_wave_shaper2::FormulaEntry(Evaluator& evaluator, const CString& formula, int i)
{
    const float x = (float(i) * (1.0f / 512.0f) - 0.5f) * 10.0f;
    return EvaluateWaveShapeFormula(evaluator, formula, x) * 0.1f;
}

void ug_wave_shaper2::BuildCurve()
{
    if (!evaluator_ || !Curve()) return;
    const CString& formula = shape_.IsEmpty() ? kDefaultFormula : shape_;
    for (int i = 0; i <= kLastEntry; ++i)
        SetEntry(i, FormulaEntry(*evaluator_, formula, i));
}
