#pragma once
// ug_adsr ("ADSR"): attack to 10 V, decay to the sustain level (where it waits while the gate is
// high), release to 0 V, each at its rate input's speed. The envelope engine does the work.

#include "modules/audio/ug_envelope.h"

class ug_adsr : public ug_envelope
{
public:
    enum Pin
    {
        PN_GATE,
        PN_ATTACK,
        PN_DECAY,
        PN_SUSTAIN,
        PN_RELEASE,
        PN_OVERALL,
        PN_OUT,
    };

    ug_adsr();
    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;

protected:
    CString ClassName() const override { return "ug_adsr"; }
};
