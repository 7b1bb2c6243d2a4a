#pragma once
// "Fixed Values": any number of outputs, each holding a voltage typed into the design. The values
// reach the output blocks before Open (the engine applies the plugs' value texts); Open announces
// them static once and the module never processes a block. Audio thread only after Open.

#include "engine/ug_base.h"

class ug_fixed_values : public ug_base
{
public:
    ug_fixed_values();
    ~ug_fixed_values() override;
    ug_base* Create() override;
    /// One auto-duplicating template, "Spare Value": the outputs are the design's copies of it.
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
};
