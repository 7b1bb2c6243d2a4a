#pragma once
// Control mappers: what sits between a skinned bitmap control and the value it changes.
//
// The bitmap control knows only a position 0..1: it asks its mapper for the position to show and
// tells it the position the user chose. `control_mapper_bmc_enum` drives the enumeration value of a
// panel control's `generic_parameter`: continuously (a rotary switch), one entry (a lamp per entry) or
// stepping to the next or previous entry with wrap-around (step buttons and arrows). It watches the
// parameter, so the control follows changes made elsewhere. The bitmap control owns its mapper.
// GUI thread only.

#include "gui/ParamWatcher.h"
#include "platform/afx/CString.h"

#include <cstdint>

class generic_parameter;

/// What a mapper sees of its bitmap control: the position it shows.
class IMappedBitmapControl
{
public:
    /// Shows the position x (0..1).
    virtual void SetNormalisedValue(float x) = 0;

protected:
    ~IMappedBitmapControl() = default;
};

class control_mapper
{
public:
    virtual ~control_mapper() = default;
};

/// The mapper interface of bitmap controls.
class control_mapper_bmc : public control_mapper
{
public:
    /// The user moved or pressed the control.
    virtual void SetPosition(float position) {}
    /// The position to show.
    virtual float GetPosition() { return 0.0f; }
    /// A context-menu command of the control; nothing here.
    virtual void OnMenuCommand(int32_t, int32_t) {}
    /// The tool-tip text.
    virtual CString GetHint() { return CString(); }

    /// The control served (not owned); set by the control when it takes the mapper.
    void SetControl(IMappedBitmapControl* control) { control_ = control; }
    IMappedBitmapControl* GetControl() const { return control_; }

protected:
    IMappedBitmapControl* control_ = nullptr;
};

/// Drives an enumeration parameter.
class control_mapper_bmc_enum : public control_mapper_bmc, public ParamWatcher
{
public:
    static constexpr int32_t kContinuous = 3;
    static constexpr int32_t kNext = 1;

    /// Mode 3 continuous; otherwise a non-empty `valueText` selects that entry, and with an empty one
    /// mode 1 steps to the next entry and any other mode to the previous. Watches `parameter` at once.
    control_mapper_bmc_enum(generic_parameter* parameter, int32_t mode, const CString& valueText);
    ~control_mapper_bmc_enum() override;

    void SetPosition(float x) override;
    float GetPosition() override;
    /// The parameter's hint (empty once it is gone).
    CString GetHint() override;

    void OnWatchedValueChanged() override;

private:
    generic_parameter* parameter() const;
    void step();

    int32_t mode_;
    CString valueText_;
    float pendingPosition_ = -1.0f;
};
