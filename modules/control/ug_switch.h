#pragma once
// ug_switch ("Switch (1->Many)"): routes "Input" to one of its outputs, chosen by "Choice" (limited
// to the outputs there are). The outputs are the wired copies of the auto-duplicating pin "Spare
// Output", counted when the module opens. The selected output carries the input and its state; a
// deselected output is written with 0.0 for one sub-block from the sample of the switch and
// announced ST_STATIC, so it holds 0.0, never the last value it carried. With no outputs the module
// does nothing and sleeps; with a static input it settles for a sub-block and sleeps. Audio thread
// only; the countdowns are made when the module opens.

#include "engine/ug_base.h"

#include <vector>

class ug_switch : public ug_base
{
public:
    enum Pin
    {
        PN_CHOICE,
        PN_INPUT,
        PN_FIRST_OUTPUT, // the outputs follow
    };

    ug_switch();

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    bool TakesLaterPlugsAsCopies() const override { return true; }
    void OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state) override;
    void Wake() override;

    void Copy(int bufferOffset, int sampleFrames);
    void CopyAndClear(int bufferOffset, int sampleFrames);
    void CopyAndClearThenSleep(int bufferOffset, int sampleFrames);

    int OutputCount() const { return outputCount_; }
    /// Plug index of the selected output; -1 before the first selection.
    int SelectedIndex() const { return selectedIndex_; }

private:
    /// Moves the input to the output the choice names; the one it leaves is cleared.
    void Select();

    // Per output: samples it must still be written with 0; -1 for the selected output.
    std::vector<int32_t> clearCountdowns_;
    UPlug* selectedPlug_ = nullptr;
    float* input_ = nullptr;
    float* selectedBuffer_ = nullptr;
    state_type inputState_ = ST_STOP;
    int16_t choice_ = 0;
    int32_t selectedIndex_ = -1;
    int32_t outputCount_ = 0;

    CString ClassName() const override { return "ug_switch"; }
};
