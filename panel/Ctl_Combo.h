#pragma once
// Ctl_Combo ("List Entry"): the panel side of a choice from a list. The list is not its own: it is
// the enumeration list of whatever its "Choice" output is wired to ("<none>" with nothing wired). Its
// value (16 bits) lives in the value variable of its "patchValue" output plug (id 10) and is joined
// to the module's patch parameter 0 while its panel is built.
//
// "Appearance" chooses how the list is shown: a drop list (0), a column of LEDs with a step button
// (1, 2 with labels), a step button and the current entry's text (3), a column of latching buttons
// with labels (4), a rotary switch with labels and tick lines (5) or alone (6), or two arrows and the
// current entry's text (7). Values above 7 build only the empty group. A changed list (plug event 27)
// rebuilds the panel or refills the drop list; a value announced by the wired plug (event 47) is
// taken. GUI thread only.

#include "document/CControl.h"
#include "panel/PanelControlBinding.h"
#include "patch/Variable.h"
#include "platform/afx/CRect.h"

#include <vector>

class Ctl_Combo : public CControl
{
    DECLARE_SERIAL(Ctl_Combo)

public:
    static constexpr int32_t kValuePlugId = 10;
    static constexpr int32_t kCodeListChanged = 27;
    static constexpr int32_t kCodeValueAnnounced = 47;
    enum Appearance : int32_t
    {
        kComboBox = 0,
        kLedStack = 1,
        kLabeledLedStack = 2,
        kSelector = 3,
        kButtonStack = 4,
        kRotarySwitch = 5,
        kRotaryNoText = 6,
        kUpDownSelect = 7,
    };

    Ctl_Combo();
    explicit Ctl_Combo(Module_Info* info);
    ~Ctl_Combo() override;

    void CreatePanelControls(void* parent, void* pinMap) override;
    void GetPinFeature(int32_t pinId, PinFeatureRecord& record) override;
    void OnVariableChanged(generic_feature*) override { NotifyParameterChanged(true); }
    /// 27: rebuild (code 7 to the container) for the appearances other than the drop list, which
    /// refills (code 37); 47: the value text of `plug` becomes the value; other codes nothing.
    void OnPlugEvent(IPlug* source, IPlug* plug, int32_t code) override;

    /// The value, sign-extended from 16 bits.
    int GetIntValue(int voice) override;
    /// Stores the low 16 bits, tells the watchers and hands the value to the parameter.
    void SetIntValue(int voice, int value) override;
    /// The text as a base-10 number.
    void SetValueText(const CString& text) override;
    /// The list of the plug wired to "Choice", or "<none>".
    CString GetEnumList() override;

    /// "Appearance" as a number (0 without the plug).
    int32_t GetAppearance();
    variable_base<int16_t, MetaData_enum>& GetValueVariable() { return value_; }

private:
    void init();

    variable_addin<int16_t, MetaData_enum> value_;
    ks::panel::ControlValueLink<int> link_;
};

namespace ks::panel
{
/// Where the labels of a rotary switch of `count` entries go around a knob of radius 35, with the
/// row spacing `fontSize` (the height of the style "switch_label").
struct RotaryGeometry
{
    int count = 0;
    bool twoColumns = false;
    int rowsPerColumn = 0; // K
    double radius = 35.0;  // R
    double spacing = 0.0;
    double halfSpan = 0.0; // A
    double start = 0.0;    // angle of entry 0, radians, clockwise on screen
    double step = 0.0;     // angle between entries
};
RotaryGeometry rotaryGeometry(int count, int fontSize);

/// The place of entry `index`'s label of size `labelSize` and its tick line, for a knob `knobWidth`
/// pixels wide, in coordinates centred on the knob.
struct RotaryLabelPlace
{
    double row = 0.0;     // y of the label's row
    double anchorX = 0.0; // x where the label meets the circle (negative on the second column)
    CPoint corner;        // top-left of the label
    std::vector<CPoint> tick;
};
RotaryLabelPlace rotaryLabelPlace(const RotaryGeometry& geometry, int index, CSize labelSize, int knobWidth);
} // namespace ks::panel
