#pragma once
// The display-only panel controls that show what their DSP sides measure: Ctl_LED ("LED
// Indicator", skin image "led"), Ctl_PeakMeter ("Peak Meter", skin image "bar_graph1") and
// Ctl_VoltMeter ("Volt Meter", a numeric label). Each keeps one float value (not one per program) in
// the value variable of its "patchValue" output plug (id 6), which the DSP side's measurements reach
// through the module's patch parameter 0. The LED and the peak meter show the parameter's normalised
// value as their frame and ignore the mouse; the volt meter shows the value as text ("%.3f" below 1,
// "%.2f" below 100, else "%.1f"). GUI thread only.

#include "document/CControl.h"
#include "panel/PanelControlBinding.h"
#include "patch/Variable.h"

/// What the three share: the value, its link to the parameter, and the bitmap widget's build.
class IndicatorControl : public CControl
{
public:
    static constexpr int32_t kValuePlugId = 6;

    void GetPinFeature(int32_t pinId, PinFeatureRecord& record) override;
    void OnVariableChanged(generic_feature*) override { NotifyParameterChanged(true); }
    double GetFloatValue(int voice) override { return value_.Get(); }
    void SetFloatValue(int voice, double value) override;

    variable_base<float, MetaData_ranged<float>>& GetValueVariable() { return value_; }

protected:
    IndicatorControl();
    explicit IndicatorControl(Module_Info* info);
    /// A display-only bitmap control of `image` in `parent`, its frame bound to the parameter's
    /// normalised value.
    void buildBitmapIndicator(CVisualOb* parent, const char16_t* image);
    void linkToParameter(CVisualOb* from) { link_.Connect(*this, from); }

private:
    void init();

    variable_addin<float, MetaData_ranged<float>> value_;
    ks::panel::ControlValueLink<float> link_;
};

class Ctl_LED : public IndicatorControl
{
    DECLARE_SERIAL(Ctl_LED)

public:
    Ctl_LED() = default;
    explicit Ctl_LED(Module_Info* info) : IndicatorControl(info) {}
    void CreatePanelControls(void* parent, void* pinMap) override;
};

class Ctl_PeakMeter : public IndicatorControl
{
    DECLARE_SERIAL(Ctl_PeakMeter)

public:
    Ctl_PeakMeter() = default;
    explicit Ctl_PeakMeter(Module_Info* info) : IndicatorControl(info) {}
    /// The value x 0.01 (a meter of 0..100).
    double GetFloatValue(int voice) override;
    void CreatePanelControls(void* parent, void* pinMap) override;
};

class Ctl_VoltMeter : public IndicatorControl
{
    DECLARE_SERIAL(Ctl_VoltMeter)

public:
    Ctl_VoltMeter() = default;
    explicit Ctl_VoltMeter(Module_Info* info) : IndicatorControl(info) {}
    /// A black label watching this control.
    void CreatePanelControls(void* parent, void* pinMap) override;
};
