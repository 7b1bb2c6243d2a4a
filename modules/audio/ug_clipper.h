#pragma once
// ug_clipper ("Clipper"): limits an audio signal between a hi and a lo limit given by two further
// audio inputs, sample by sample. The hi limit is tested first, so with the lo limit above the hi
// limit a signal above hi gives hi and one below hi but under lo gives lo; a NaN passes (every
// comparison with it is false). With all three inputs static it computes one result, fills one
// sub-block with it and sleeps. Audio thread only.

#include "engine/ug_base.h"

class ug_clipper : public ug_base
{
public:
    enum Pin
    {
        PN_SIGNAL_IN,
        PN_HI_LIMIT,
        PN_LO_LIMIT,
        PN_SIGNAL_OUT,
    };

    ug_base* Create() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;

    /// One sample s clipped to hi limit h and lo limit l.
    static float Clip(float s, float h, float l)
    {
        if (h < s) return h;
        if (l > s) return l;
        return s;
    }

    void ProcessStreaming(int bufferOffset, int sampleFrames);
    /// One clip of the inputs at the first position, written to the whole stretch; idle once the
    /// sleep countdown has run out.
    void ProcessStatic(int bufferOffset, int sampleFrames);

private:
    float* signal_ = nullptr;
    float* hiLimit_ = nullptr;
    float* loLimit_ = nullptr;
    float* output_ = nullptr;

    CString ClassName() const override { return "ug_clipper"; }
};
