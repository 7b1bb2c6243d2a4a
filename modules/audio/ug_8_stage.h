#pragma once
// ug_8_stage ("8 Stage Env"): eight segments, each with its own rate and level input, a selectable
// sustain segment ("None" = never wait) and end segment. The envelope engine does the work.

#include "modules/audio/ug_envelope.h"

class ug_8_stage : public ug_envelope
{
public:
    static constexpr int PN_GATE = 0;
    static constexpr int PN_OVERALL = 17;
    static constexpr int PN_OUT = 18;
    static constexpr int PN_SUSTAIN_SEGMENT = 19;
    static constexpr int PN_END_SEGMENT = 20;
    static constexpr int RatePin(int segment) { return 2 * segment + 1; }
    static constexpr int LevelPin(int segment) { return 2 * segment + 2; }

    ug_8_stage();
    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;

protected:
    CString ClassName() const override { return "ug_8_stage"; }
};
