#pragma once
// A probe for the value outputs of the panel-control and meter modules: one input of a given data
// type that records every value it receives, with its time.

#include "support/TestEngine.h"

#include <typeinfo>
#include <vector>

namespace ks::test
{
class ValueProbe : public ug_base
{
public:
    struct Received
    {
        SampleTime time;
        float number; // float, or an enumeration's value
        CString text;
    };

    explicit ValueProbe(int32_t datatype) : datatype_(datatype) {}

    ug_base* Create() override { return new ValueProbe(datatype_); }
    void ListInterface(InterfaceObjectArray& list) override
    {
        list.push_back(
            new InterfaceObject(nullptr, typeid(void), u"In", DR_IN, datatype_, u"0", CString(), 0));
    }
    int Open() override
    {
        ug_base::Open();
        SetProcessFunction(&ug_base::ProcessIdle);
        return 0;
    }
    void OnPlugStateChange(SampleTime time, UPlug* input, state_type) override
    {
        Received r{time, 0.0f, {}};
        if (datatype_ == DT_FLOAT)
            r.number = *input->Storage<float>();
        else if (datatype_ == DT_ENUM)
            r.number = float(*input->Storage<int16_t>());
        else if (datatype_ == DT_TEXT)
            r.text = *input->Storage<CString>();
        received.push_back(r);
    }
    std::vector<float> numbers() const
    {
        std::vector<float> v;
        for (const Received& r : received)
            v.push_back(r.number);
        return v;
    }

    std::vector<Received> received;

private:
    int32_t datatype_;
};

/// A probe of `datatype` on output `pin` of `from`.
inline ValueProbe* probeValues(TestEngine& e, ug_base* from, int pin, int32_t datatype)
{
    auto* p = e.add<ValueProbe>(datatype);
    e.connect(from, pin, p, 0);
    return p;
}

inline void setFloatPin(ug_base* m, int pin, float value, SampleTime at = -1)
{
    m->QueuePinEvent(at < 0 ? m->GetMaster()->Clock() : at, pin, DT_FLOAT, &value, 4);
}

inline void setDoublePin(ug_base* m, int pin, double value)
{
    m->QueuePinEvent(m->GetMaster()->Clock(), pin, DT_DOUBLE, &value, 8);
}
} // namespace ks::test
