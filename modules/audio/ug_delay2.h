#pragma once
// ug_delay2 ("Delay2"): the delay line of ug_delay with "Modulation" mapping 0 V .. 10 V onto no
// delay .. the full line, and a default maximum delay of one second.

#include "modules/audio/ug_delay.h"

class ug_delay2 : public ug_delay
{
public:
    ug_delay2();

    ug_base* Create() override;

protected:
    CString ClassName() const override { return "ug_delay2"; }
};
