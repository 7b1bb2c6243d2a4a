#pragma once
// ug_switch2 ("Switch (Many->1)"): routes one of its inputs, chosen by "Choice" (limited to the
// inputs there are), to "Output". The inputs are the wired copies of the auto-duplicating pin
// "Spare Input", counted when the module opens. The output carries the selected input and its state
// (at least ST_STATIC: an input that never announced anything still gives a static output). With no
// inputs the output is 0.0 and the module sleeps; with the selected input static it settles for a
// sub-block and sleeps. Audio thread only; the state list is made when the module opens.

#include "engine/ug_base.h"

#include <vector>

class ug_switch2 : public ug_base
{
public:
    enum Pin
    {
        PN_CHOICE,
        PN_OUTPUT,
        PN_FIRST_INPUT, // the inputs follow
    };

    ug_switch2();

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    bool TakesLaterPlugsAsCopies() const override { return true; }
    void OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state) override;

    void Copy(int bufferOffset, int sampleFrames);
    void CopyThenSleep(int bufferOffset, int sampleFrames);
    void ClearThenSleep(int bufferOffset, int sampleFrames);

    int InputCount() const { return inputCount_; }
    /// 0-based position of the selected input.
    int Selected() const { return selected_; }

private:
    void Select();
    void ChooseProcess();

    const float* selectedInput_ = nullptr;
    float* output_ = nullptr;
    std::vector<state_type> inputStates_;
    int16_t selected_ = 0;
    int16_t choice_ = 0;
    int32_t inputCount_ = 0;

    CString ClassName() const override { return "ug_switch2"; }
};
