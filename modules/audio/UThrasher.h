#pragma once
// UThrasher ("Thrasher"): a module with four pins that produces nothing. Its outputs are never
// written nor set streaming, so they hold 0; its input is not read.

#include "engine/ug_base.h"

class UThrasher : public ug_base
{
public:
    enum Pin
    {
        PN_SIGNAL_IN,
        PN_FREQ,
        PN_RESONANCE,
        PN_TEST_POINTS,
    };

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;

protected:
    CString ClassName() const override { return "UThrasher"; }

private:
    double testPoints_ = 20.0; // "Number of test points"
};
