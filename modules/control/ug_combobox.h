#pragma once
// ug_combobox ("List Entry"): the DSP side of a list control. The list choice held in the patch
// memory arrives on "patchValue" and is sent on "Choice" every time it arrives, also when it did not
// change. No sample processing; never suspended. Audio thread only.

#include "modules/control/ug_control.h"

class ug_combobox : public ug_control
{
public:
    enum Pin
    {
        PN_CHOICE = PN_FIRST_OWN,
        PN_APPEARANCE,
        PN_SHOW_TITLE,
        PN_PATCH_VALUE,
    };

    ug_combobox();

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state) override;

    int16_t Choice() const { return choice_; }

private:
    int16_t patchValue_ = 0;
    int16_t choice_ = 0;

    CString ClassName() const override { return "ug_combobox"; }
};
