/*
 * Turns a voltage into an entry of the "List Out" list. Open reads the list once, keeping a range
 * as low value, step and count and any other list as stored values. A streaming input is then
 * watched by Process, which calls Convert only for samples outside the window lower_..upper_; a
 * static input is converted once and the module idles. Convert picks the entry, sends it if it is
 * new and moves the window.
 */
#include "modules/control/ug_voltage_to_enum.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/CUG.h"
#include "document/EnumList.h"
#include "document/IPlug.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace
{
ks::ModuleRegistration voltageToEnumRegistration("Voltage To List", 499, 299, nullptr,
                                                 &ks::dspFactory<ug_voltage_to_enum>,
                                                 ModuleFlags::StructureView);

constexpr float kFar = 1e8f;
} // namespace

ug_base* ug_voltage_to_enum::Create()
{
    return new ug_voltage_to_enum;
}

void ug_voltage_to_enum::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal in", DR_IN, DT_FSAMPLE, u"0", u"",
                                       PinFlags::LinearInput, u"Input signal", &input_));
    list.push_back(
        new InterfaceObject(&current_, typeid(int16_t), u"List Out", DR_OUT, DT_ENUM, u"0", u"", 0));
}

CString ug_voltage_to_enum::ListText() const
{
    // The plug is found by its name, so this text must stay the same as the one in ListInterface.
    if (!documentObject) return CString();
    IPlug* plug = documentObject->GetPlugByName(CString(u"List Out"));
    return plug ? plug->GetEnumListText() : CString();
}

int ug_voltage_to_enum::Open()
{
    ug_base::Open();
    // With both bounds at kFar an ordinary sample lies below the window, so the first one streamed
    // reaches Convert.
    lower_ = upper_ = kFar;
    current_ = -32768;
    it_enum_list it(ListText());
    isRange_ = it.IsRange();
    values_.clear();
    if (isRange_)
    {
        // A range may hold billions of entries: its values are computed, not stored.
        entryCount_ = int32_t(std::min<int64_t>(it.GetCount64(), INT32_MAX));
        rangeLow_ = it.RangeLow();
        rangeStep_ = it.RangeHigh() < it.RangeLow() ? -1 : 1;
    }
    else
    {
        for (it.First(); !it.IsDone(); it.Next())
            values_.push_back(int16_t(it.CurrentItem()->value));
        entryCount_ = int32_t(values_.size());
    }
    SetProcessFunction(&ug_base::ProcessIdle);
    return 0;
}

int16_t ug_voltage_to_enum::EntryValue(int32_t i) const
{
    if (!isRange_) return values_[size_t(i)];
    // Added in 64 bits, since the low end plus a large index can pass 32 bits. A range from 5 down
    // to 1 has step -1, so entry 2 is 3.
    return int16_t(int64_t(rangeLow_) + int64_t(rangeStep_) * i);
}

void ug_voltage_to_enum::Convert(ks::SampleTime time, float x)
{
    // No entry to select: keep the current value and send nothing.
    if (entryCount_ < 1) return;
    const double n = double(entryCount_);
    const double kd = std::floor((n - 1.0) * double(x) + 0.5);
    // Clamping before the cast keeps huge or infinite inputs within int32_t, and NaN selects the
    // first entry. With 5 entries, x = 0.5 gives floor(4 * 0.5 + 0.5) = 2.
    const int32_t k = std::isnan(kd) ? 0 : int32_t(std::clamp(kd, -1.0, n));
    const int32_t index = std::clamp(k, int32_t(0), entryCount_ - 1);
    const int16_t value = EntryValue(index);
    if (value == current_) return;
    current_ = value;
    SendPinValue(time, plugs[PN_LIST_OUT]);
    const float step = 1.0f / float(std::max(entryCount_, int32_t(1)));
    const float margin = step / 3.0f;
    // The end entries have no outer bound, so overshoot there causes no further conversions. For k
    // = 2 of 5 the window is 0.4 - 0.067 to 0.6 + 0.067.
    lower_ = k <= 0 ? -kFar : step * float(k) - margin;
    upper_ = k >= entryCount_ - 1 ? kFar : step * float(k + 1) + margin;
}

void ug_voltage_to_enum::Process(int bufferOffset, int sampleFrames)
{
    const float* in = input_ + bufferOffset;
    for (int i = 0; i < sampleFrames; ++i)
        if (in[i] < lower_ || in[i] > upper_) Convert(sampleClock + i, in[i]);
}

void ug_voltage_to_enum::OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state)
{
    if (plug->index != PN_SIGNAL_IN) return;
    if (state == ST_RUN)
    {
        SetProcessFunction(&ug_voltage_to_enum::Process);
        return;
    }
    // A static value is converted directly, without the window test.
    Convert(time, plug->GetValueAtPosition());
    SetProcessFunction(&ug_base::ProcessIdle);
}
