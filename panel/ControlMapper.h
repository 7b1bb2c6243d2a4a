#pragma once
// Control mappers of the panel: `control_mapper_bmc_enum` drives the enumeration value of a panel
// control's `generic_parameter`: continuously (a rotary switch), one entry (a lamp per entry) or
// stepping to the next or previous entry with wrap-around (step buttons and arrows). It watches the
// parameter, so the control follows changes made elsewhere. GUI thread only.

#include "gui/ControlMapper.h"
#include "gui/ParamWatcher.h"
#include "platform/afx/CString.h"

#include <cstdint>

class generic_parameter;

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
    /// The parameter's.
    void Grab(bool held) override;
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
