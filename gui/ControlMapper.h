#pragma once
// The mapper interface of bitmap controls: what sits between a skinned bitmap control and the value it
// changes. The bitmap control knows only a position 0..1: it asks its mapper for the position to show
// and tells it the position the user chose. The bitmap control owns its mapper; the panel makes the
// mappers that drive parameters and pins. GUI thread only.

#include "platform/afx/CString.h"

#include <cstdint>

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
    /// The hand presses the control (true: it holds the value from now on, still or moving) or lets go
    /// of it (false); nothing here.
    virtual void Grab(bool held) {}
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
