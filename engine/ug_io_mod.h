#pragma once
// ug_io_mod: a container's IO module. Carries the hidden outputs that give unconnected inputs their
// default values; in its first block it sends every changed output on, then idles.
// Built on the GUI thread while the engine is stopped; runs on the DSP thread.

#include "engine/ug_base.h"

class ug_io_mod : public ug_base
{
public:
    ug_io_mod();

    ug_base* Create() override { return new ug_io_mod; }
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;

protected:
    CString ClassName() const override { return "ug_io_mod"; }
};
