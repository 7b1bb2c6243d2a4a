#pragma once
// ug_text_entry ("Text Entry"): the DSP side of a text control. Every text that arrives on
// "patchValue", the empty one included, is copied to "Text Out" and sent. No sample processing.
// Audio thread only.

#include "modules/control/ug_control.h"

class ug_text_entry : public ug_control
{
public:
    enum Pin
    {
        PN_TEXT_OUT = PN_FIRST_OWN,
        PN_SHOW_TITLE,
        PN_PATCH_VALUE,
    };

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state) override;

    const CString& TextOut() const { return textOut_; }

private:
    CString patchValue_;
    CString textOut_;

    CString ClassName() const override { return "ug_text_entry"; }
};
