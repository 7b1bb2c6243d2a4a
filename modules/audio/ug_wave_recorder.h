#pragma once
// ug_wave_recorder ("Wave Recorder"): the visible form of "Audio Out" (ug_wave_out), always in File
// mode, with "Format" third and "Sample Time" named "Time Limit". Everything else is its base's.

#include "modules/audio/ug_wave_out.h"

class ug_wave_recorder : public ug_wave_out
{
public:
    ug_wave_recorder();
    ~ug_wave_recorder() override;
    ug_base* Create() override;
    /// "Left (Mono)", "Right", "File Name", "Format", "Time Limit", "Play Wavefile", "Report Stats".
    void ListInterface(InterfaceObjectArray& list) override;

private:
    CString ClassName() const override { return "ug_wave_recorder"; }
};
