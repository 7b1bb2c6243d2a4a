#pragma once
// Ctl_Slider ("Slider"): the panel side of a slider, knob or button. Its value is a float within the
// range of its "Lo Value" and "Hi Value" pins, kept in the value variable of its "patchValue" output
// plug (id 13) and joined to the module's patch parameter 0 while its panel is built.
//
// On the panel its "Appearance" chooses the widget: the native track bar (0), a skinned bitmap control
// (1-5, 7-9: "vslider_med", "hslider_med", "knob_med", "button", "knob_sm", "button_sm"; 5 and 9
// latch), or a native push button (6); -1 and values above 9 build none. The bitmap widgets are bound
// to the parameter's normalised value, context menu and grab field (a press holds the parameter)
// through the patch automator, the native ones
// watch this control. "Show Readout" (absent or 1) adds an edit box with the value below the widget.
// The button appearances (4, 5, 6, 8, 9) report their value snapped to the nearer end of the range.
// GUI thread only.

#include "document/CControl.h"
#include "panel/PanelControlBinding.h"
#include "patch/Variable.h"

class Ctl_Slider : public CControl
{
    DECLARE_SERIAL(Ctl_Slider)

public:
    static constexpr int32_t kValuePlugId = 13;
    enum Appearance : int32_t
    {
        kPlainSlider = 0,
        kVertSlider = 1,
        kHorizSlider = 2,
        kKnob = 3,
        kButton = 4,
        kButtonToggle = 5,
        kPlainButton = 6,
        kSmallKnob = 7,
        kSmallButton = 8,
        kSmallButtonToggle = 9,
    };

    Ctl_Slider();
    explicit Ctl_Slider(Module_Info* info);
    ~Ctl_Slider() override;

    /// The range from the "Lo Value" and "Hi Value" plugs.
    void OnCreate(bool loaded) override;
    /// The module's handling; a new "Lo Value" or "Hi Value" becomes the range.
    void SendPlugValueToDsp(IPlug* plug) override;
    /// The group with the widget and the readout (the pin map is not used).
    void CreatePanelControls(void* parent, void* pinMap) override;
    void GetPinFeature(int32_t pinId, PinFeatureRecord& record) override;
    /// Whatever changed (the value or the title): code 31 (finished) to the watchers; the title pin
    /// is not updated here.
    void OnVariableChanged(generic_feature*) override { NotifyParameterChanged(true); }
    /// Feature 0: "Short Name", text, the title value, flag word 0; no other feature.
    bool GetFeatureInfo(int index, feature_descriptor& out) override;

    /// The stored value; for the button appearances the nearer end of the range (a tie: the maximum).
    double GetFloatValue(int voice) override;
    /// Stores the value, tells the watchers and hands it to the parameter.
    void SetFloatValue(int voice, double value) override;
    /// The text as a number, whatever the data type, held within the range (a number beyond an end takes
    /// that end).
    void SetValueFromText(int voice, const CString& text) override;

    /// (value - minimum) / (maximum - minimum) within 0..1; 0 for an empty range.
    float GetNormalized() override;
    void SetNormalized(float x) override;
    /// The value at x with three decimals.
    CString NormalizedToText(float x) override;

    /// The "Appearance" value as a 16-bit unsigned number (0 without the plug).
    int32_t GetAppearance();
    variable_base<float, MetaData_ranged<float>>& GetValueVariable() { return value_; }
    ks::panel::ControlValueLink<float>& GetParameterLink() { return link_; }

private:
    void init();
    void readRange();
    void takeValue(float value);

    variable_addin<float, MetaData_ranged<float>> value_;
    ks::panel::ControlValueLink<float> link_;
};
