#pragma once
// ug_voltage_to_enum ("Voltage To List"): picks an entry of a list by the voltage on "Signal in"
// (0 V the first entry, 10 V the last, the others evenly between) and sends its value on "List Out".
// The list is the one the design gives the "List Out" plug, read when the module opens; a range list
// is computed, never expanded into stored entries. Hysteresis: the selection changes back only
// once the input has moved a third of a step past the entry's bounds. With an empty list nothing
// is sent. Audio thread only (the list is read while the module opens).

#include "engine/ug_base.h"

#include <cstdint>
#include <vector>

class ug_voltage_to_enum : public ug_base
{
public:
    enum Pin
    {
        PN_SIGNAL_IN,
        PN_LIST_OUT,
    };

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state) override;

    void Process(int bufferOffset, int sampleFrames);
    /// Selects the entry for `x` (1.0 = 10 V) at `time`.
    void Convert(ks::SampleTime time, float x);

    int16_t Current() const { return current_; }
    int32_t EntryCount() const { return entryCount_; }

protected:
    /// The enumeration text of the document's "List Out" plug (empty without a document object).
    virtual CString ListText() const;

private:
    /// The value of entry `i` (0 <= i < entry count).
    int16_t EntryValue(int32_t i) const;

    float* input_ = nullptr;
    float lower_ = 1e8f;
    float upper_ = 1e8f;
    int16_t current_ = 0;
    int32_t entryCount_ = 0;
    bool isRange_ = false;
    int32_t rangeLow_ = 0;
    int32_t rangeStep_ = 1;
    std::vector<int16_t> values_;

    CString ClassName() const override { return "ug_voltage_to_enum"; }
};
