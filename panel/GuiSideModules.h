#pragma once
// The GUI-side value modules: small converters between the values of panel widgets, patch memories
// and other GUI-side modules. Each is a document module with GUI pins only (no DSP object), so it works
// on the editor's side whether or not the editor is open or the engine runs.
//
// A pin registered as an output is a value the module keeps (a variable member); a pin registered as
// an input is a control member attached to the value at the other end of its wire. The SDK2 decorator
// of each plug asks the module for these holders by pin id (GetPinFeature); pins the module names
// nothing for (the auto-duplicated "Spare" pins) get holders the decorator makes, owned by the same
// module, so every change reaches the module through has_features: OnControlValueChanged (a value
// behind one of its controls changed), OnControlMetadataChanged (its list changed) and
// OnVariableChanged (something attached wrote one of its own values). Variables that are not the
// module's own go on to CUG. Nothing is stored beyond the CUG record: after loading, the values come
// back from the wires, the holders and the loaded-branch rules of OnCreate.
//
// Values of the holders: enumerations are int16_t with an enumeration list, texts CString with a file
// extension, floats with a range, bools and ints plain: the same (type, metadata) pairs as the decorator-made
// holders, so any two of these pins join along a wire.
//
// ui_control2 is a panel control (CControl) that takes over the character of what its output is
// wired to. GUI thread only; no locks.

#include "document/CControl.h"
#include "document/CUG.h"
#include "patch/MetaData.h"
#include "patch/Variable.h"

#include <cstdint>

namespace ks::guiside
{
using EnumValue = variable_addin<int16_t, MetaData_enum>;
using EnumControl = control_addin<int16_t, MetaData_enum>;
using TextValue = variable_addin<CString, MetaData_filename>;
using TextControl = control_addin<CString, MetaData_filename>;
using BoolValue = variable_addin<bool, MetaData_none>;
using BoolControl = control_addin<bool, MetaData_none>;
using FloatValue = variable_addin<float, MetaData_ranged<float>>;
using FloatControl = control_addin<float, MetaData_ranged<float>>;
using IntValue = variable_addin<int32_t, MetaData_none>;
using IntControl = control_addin<int32_t, MetaData_none>;

/// The enumeration list the control's value carries.
CString ListOf(EnumControl& control);
/// The new value of a list stepper: `up` (Increment) or down (Decrement) from `current` through the
/// entries of `list`, wrapping at the ends when `wrap`; `current` for an empty list.
int32_t StepListValue(const CString& list, int32_t current, bool up, bool wrap);
/// Code 7 (structure changed) to the module's container.
void NotifyStructureChanged(CUG& module);
/// The bool value of a plug's value holder, or null.
variable_base<bool, MetaData_none>* BoolHolderOf(IPlug* plug);
/// The bool control of a plug's control holder, or null.
control_std<bool, MetaData_none>* BoolControlOf(IPlug* plug);
/// A button's release: true when `now` is false and the remembered state was true; remembers `now`.
bool Released(bool& state, bool now);
} // namespace ks::guiside

/// "UiAnimationScaleDb": a level in dB turned into an animation position 0..1.
class ui_animation_scaler_db : public CUG
{
    DECLARE_SERIAL(ui_animation_scaler_db)

public:
    ui_animation_scaler_db() = default;
    explicit ui_animation_scaler_db(Module_Info* info) : CUG(info) {}
    void GetPinFeature(int32_t pinId, PinFeatureRecord& record) override;
    void OnControlValueChanged(generic_control* control) override;
    /// The position of a level: three straight pieces meeting at -20, -8.75, -3 and +3 dB, kept in 0..1.
    static float PositionOf(double db);

private:
    ks::guiside::FloatControl db_{this};
    ks::guiside::FloatValue position_{this};
};

/// "Bool Splitter": one bool ("In") shared with any number of Spare bools, both ways.
class ui_bool_splitter : public CUG
{
    DECLARE_SERIAL(ui_bool_splitter)

public:
    ui_bool_splitter() = default;
    explicit ui_bool_splitter(Module_Info* info) : CUG(info) {}
    /// A new module takes the value behind its first Spare.
    void OnCreate(bool loaded) override;
    void GetPinFeature(int32_t pinId, PinFeatureRecord& record) override;
    void OnControlValueChanged(generic_control* control) override;
    void OnVariableChanged(generic_feature* feature) override;

private:
    ks::guiside::BoolValue in_{this};
};

/// "Bools to List": one bool output per entry of the list behind "Value", named after the entries;
/// exactly the bool of the current entry is true, and a bool switched on chooses its entry.
class ui_bools_to_enum : public CUG
{
    DECLARE_SERIAL(ui_bools_to_enum)

public:
    ui_bools_to_enum() = default;
    explicit ui_bools_to_enum(Module_Info* info) : CUG(info) {}
    void OnCreate(bool loaded) override;
    void GetPinFeature(int32_t pinId, PinFeatureRecord& record) override;
    void OnControlValueChanged(generic_control* control) override;
    /// The list changed: the bool outputs are renamed, added or removed to match it.
    void OnControlMetadataChanged(generic_control* control) override;
    void OnVariableChanged(generic_feature* feature) override;

private:
    void Refresh();
    void RebuildPins();

    ks::guiside::EnumControl value_{this};
    bool busy_ = false;
};

/// "Sdk2 Enum To IntText": a list value as a number and its list as text.
class ui_conv_enum_int_text : public CUG
{
    DECLARE_SERIAL(ui_conv_enum_int_text)

public:
    ui_conv_enum_int_text() = default;
    explicit ui_conv_enum_int_text(Module_Info* info) : CUG(info) {}
    void OnCreate(bool loaded) override;
    void GetPinFeature(int32_t pinId, PinFeatureRecord& record) override;
    void OnControlValueChanged(generic_control* control) override;
    void OnControlMetadataChanged(generic_control* control) override;
    void OnVariableChanged(generic_feature* feature) override;

private:
    ks::guiside::EnumControl value_{this};
    ks::guiside::TextValue itemList_{this};
    ks::guiside::IntValue choice_{this};
};

/// "Sdk2 IntText to Enum": a number and a list text made into a list value.
class ui_conv_int_text_enum : public CUG
{
    DECLARE_SERIAL(ui_conv_int_text_enum)

public:
    ui_conv_int_text_enum() = default;
    explicit ui_conv_int_text_enum(Module_Info* info) : CUG(info) {}
    void OnCreate(bool loaded) override;
    void GetPinFeature(int32_t pinId, PinFeatureRecord& record) override;
    void OnControlValueChanged(generic_control* control) override;
    void OnVariableChanged(generic_feature* feature) override;

private:
    ks::guiside::EnumValue value_{this};
    ks::guiside::TextControl itemList_{this};
    ks::guiside::IntControl choice_{this};
};

/// "List To Bools": a list value switches on the Spare bool of its position, and a Spare switched on
/// sets the list value.
class ui_enum_to_bools : public CUG
{
    DECLARE_SERIAL(ui_enum_to_bools)

public:
    ui_enum_to_bools() = default;
    explicit ui_enum_to_bools(Module_Info* info) : CUG(info) {}
    void OnCreate(bool loaded) override;
    void GetPinFeature(int32_t pinId, PinFeatureRecord& record) override;
    void OnControlValueChanged(generic_control* control) override;
    void OnVariableChanged(generic_feature* feature) override;
    /// Forgets the removed Spare's control, then "Value" goes back to 0 and the container hears code 7.
    void RemovePlug(IPlug* plug) override;

private:
    void ValueFromSpares();

    ks::guiside::EnumValue value_{this};
    generic_control* switchedOn_ = nullptr; // the Spare control switched on last; not owned
};

/// "UiFloatScaler": Value Out = (Value In - Add) / Multiply by, and back.
class ui_float_scaler : public CUG
{
    DECLARE_SERIAL(ui_float_scaler)

public:
    ui_float_scaler() = default;
    explicit ui_float_scaler(Module_Info* info) : CUG(info) {}
    /// A new module multiplies by 0.1.
    void OnCreate(bool loaded) override;
    void GetPinFeature(int32_t pinId, PinFeatureRecord& record) override;
    void OnControlValueChanged(generic_control* control) override;
    void OnVariableChanged(generic_feature* feature) override;

private:
    ks::guiside::FloatControl valueIn_{this};
    ks::guiside::FloatValue valueOut_{this};
    ks::guiside::FloatValue multiply_{this};
    ks::guiside::FloatValue add_{this};
    bool busy_ = false;
};

/// "Increment": steps the list value behind "Value" when a button bool behind "Increment" or
/// "Decrement" is released.
class ui_incrementor : public CUG
{
    DECLARE_SERIAL(ui_incrementor)

public:
    ui_incrementor() = default;
    explicit ui_incrementor(Module_Info* info) : CUG(info) {}
    void GetPinFeature(int32_t pinId, PinFeatureRecord& record) override;
    void OnControlValueChanged(generic_control* control) override;

private:
    ks::guiside::BoolControl increment_{this};
    ks::guiside::BoolControl decrement_{this};
    variable<bool, MetaData_none> wrap_;
    ks::guiside::EnumControl value_{this};
    bool incrementDown_ = false;
    bool decrementDown_ = false;
};

/// "Increment2": as "Increment", with the two button bools its own.
class ui_incrementor2 : public CUG
{
    DECLARE_SERIAL(ui_incrementor2)

public:
    ui_incrementor2() = default;
    explicit ui_incrementor2(Module_Info* info) : CUG(info) {}
    void GetPinFeature(int32_t pinId, PinFeatureRecord& record) override;
    void OnVariableChanged(generic_feature* feature) override;

private:
    ks::guiside::BoolValue increment_{this};
    ks::guiside::BoolValue decrement_{this};
    variable<bool, MetaData_none> wrap_;
    ks::guiside::EnumControl value_{this};
};

/// "PatchMemListIn_B": a list value kept in the patch memory ("Value", named by "Name") and shown on
/// the list control wired to "List Out".
class ui_param_enum_in_B : public CUG
{
    DECLARE_SERIAL(ui_param_enum_in_B)

public:
    ui_param_enum_in_B() = default;
    explicit ui_param_enum_in_B(Module_Info* info) : CUG(info) {}
    /// A loaded module takes the list of "List Out" and shows its value there.
    void OnCreate(bool loaded) override;
    void GetPinFeature(int32_t pinId, PinFeatureRecord& record) override;
    void OnControlValueChanged(generic_control* control) override;
    void OnVariableChanged(generic_feature* feature) override;
    /// Code 27 from another module's plug: its list and value become those of "Value".
    void OnPlugEvent(IPlug* plug, IPlug* other, int32_t code) override;

private:
    void ShowValue();

    ks::guiside::EnumValue value_{this};
    ks::guiside::EnumControl listOut_{this};
    ks::guiside::TextValue name_{this};
    generic_feature* joinedTo_ = nullptr; // the value List Out was last found attached to; not owned
    bool busy_ = false;
};

/// "Spring": when the mouse lets go, the knob value behind "Normalised Value" jumps to "Reset Value".
class ui_spring : public CUG
{
    DECLARE_SERIAL(ui_spring)

public:
    ui_spring() = default;
    explicit ui_spring(Module_Info* info) : CUG(info) {}
    void GetPinFeature(int32_t pinId, PinFeatureRecord& record) override;
    void OnControlValueChanged(generic_control* control) override;

private:
    ks::guiside::BoolControl mouseDown_{this};
    ks::guiside::FloatControl normalised_{this};
    variable<float, MetaData_ranged<float>> reset_;
    bool down_ = false;
};

/// "System Command2": when the button on "Trigger" is released, the file named by "Filename" is
/// opened by the verb "Command" chooses (platform/sys/ShellExecute.h).
class ui_system_command : public CUG
{
    DECLARE_SERIAL(ui_system_command)

public:
    static constexpr const char16_t* kVerbs = u",edit,explore,find,open,print,properties";

    ui_system_command() { command_.SetEnumList(CString(kVerbs)); }
    explicit ui_system_command(Module_Info* info) : CUG(info) { command_.SetEnumList(CString(kVerbs)); }
    void GetPinFeature(int32_t pinId, PinFeatureRecord& record) override;
    void OnVariableChanged(generic_feature* feature) override;

private:
    ks::guiside::TextValue filename_{this};
    ks::guiside::BoolValue trigger_{this};
    ks::guiside::EnumValue command_{this};
};

/// "Text To Float": a number shown as text with a chosen number of decimals, and text typed back.
class ui_text_to_float : public CUG
{
    DECLARE_SERIAL(ui_text_to_float)

public:
    static constexpr const char16_t* kPlaces = u"<auto>=-1,0,1,2,3,4,5,6,7,8,9,10";

    ui_text_to_float() { init(); }
    explicit ui_text_to_float(Module_Info* info) : CUG(info) { init(); }
    void GetPinFeature(int32_t pinId, PinFeatureRecord& record) override;
    void OnControlValueChanged(generic_control* control) override;
    void OnVariableChanged(generic_feature* feature) override;

private:
    void init();
    void ShowValue();

    ks::guiside::TextValue text_{this};
    ks::guiside::FloatControl value_{this};
    ks::guiside::EnumValue places_{this};
    bool busy_ = false;
};

/// A panel control that takes over the character of the plug its output is first wired to: hint,
/// range and list, initial value, and whether it ignores program changes.
class ui_control2 : public CControl
{
    DECLARE_SERIAL(ui_control2)

public:
    ui_control2() = default;
    explicit ui_control2(Module_Info* info) : CControl(info) {}
    void OnCreate(bool loaded) override;
    void OnLineAdded(CLine2* line) override;
    bool GetReservedFlag1() override { return true; }
    int GetReservedNumber2() override { return 0; }

protected:
    /// What a new module does once it exists; nothing here.
    virtual void OnNewControl() {}

private:
    variable<CString, MetaData_none> text_;
};
