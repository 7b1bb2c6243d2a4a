#pragma once
// ug_wave_player ("Wave Player"): the visible form of "Audio In" (ug_wave_in), always in file mode,
// with a gate of 10 V by default, so that a player with only its file name set plays the file once
// from the start when the engine starts. Everything else is its base's.

#include "modules/audio/ug_wave_in.h"

class ug_wave_player : public ug_wave_in
{
public:
    ug_wave_player();
    ~ug_wave_player() override;
    ug_base* Create() override;
    /// "Gate", "Pitch Shift", "Left Out", "Right Out", "File Name": no "Mode".
    void ListInterface(InterfaceObjectArray& list) override;

private:
    CString ClassName() const override { return "ug_wave_player"; }
};
