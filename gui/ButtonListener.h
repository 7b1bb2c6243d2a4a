#pragma once
// IButtonListener: the object a push button owns and tells of its value (1.0 pressed, 0.0 released)
// and, for drawn text buttons, of the menu commands that reach the button. GUI side only.

class CVisualOb;

class IButtonListener
{
public:
    virtual ~IButtonListener() = default;
    /// The button that owns the listener (set when the button takes it).
    virtual void SetOwner(CVisualOb* button) {}
    virtual void OnValueChanged(float value) = 0;
    virtual void OnMenuCommand(int viewMode, int id) {}
};
