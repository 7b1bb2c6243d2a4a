#include "modules/audio/ug_wave_shaper.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "platform/sys/TouchedMemory.h"
#include "catalogue/NamedDocumentFactory.h"
#include "document/WaveShapeText.h"

#include <charconv>
#include <typeinfo>

namespace
{
// The panel half, the curve editor (panel/Ctl_WaveShape.h), lives with the panel controls; the record
// names its class.
constexpr char kWaveShaperDocumentClass[] = "Ctl_WaveShape";
ks::ModuleRegistration waveShaperRegistration("WaveShaper", 447, 303,
                                              &ks::namedDocumentFactory<kWaveShaperDocumentClass>,
                                              &ks::dspFactory<ug_wave_shaper>,
                                              ModuleFlags::PanelView | ModuleFlags::StructureView);

// Room for the longest text an event can carry, so that a new shape never allocates.
constexpr size_t kShapeTextRoom = 2048;

// An empty "shape" stands for the panel's default (made here, not on the audio thread).
const CString kDefaultPoints(ks::kDefaultPointsShape);
} // namespace

ug_wave_shaper::ug_wave_shaper() = default;
ug_wave_shaper::~ug_wave_shaper() = default;

ug_base* ug_wave_shaper::Create()
{
    return new ug_wave_shaper;
}

void ug_wave_shaper::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal In", DR_IN, DT_FSAMPLE, u"0", u"", 1,
                                       u"", &in_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal Out", DR_OUT, DT_FSAMPLE, u"", u"",
                                       0, u"", &out_));
    list.push_back(new InterfaceObject(
        &ignoreProgramChange_, typeid(bool), u"Ignore Program Change", DR_IN, DT_BOOL, u"0", u"", 0x40100,
        u"Prevents this control responding to patch changes from 'Patch Select' module"));
    list.push_back(
        new InterfaceObject(&shape_, typeid(CString), u"shape", DR_OUT, DT_TEXT, u"", u"", 0x8500));
}

int ug_wave_shaper::Open()
{
    CreateCurveTable();
    shape_.str().reserve(kShapeTextRoom);
    ks::touchReserved(shape_.str()); // the audio thread writes the shape's text there
    ug_base::Open();
    // Voice clones read the curve of the module they were cloned from (the same shared table).
    auto* original = dynamic_cast<ug_wave_shaper*>(prototype);
    if (original && original != this && original->table_)
    {
        table_ = original->table_;
        entries_ = original->entries_;
    }
    return 0;
}

void ug_wave_shaper::CreateCurveTable()
{
    char digits[8];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, uint32_t(handle), 16);
    CString name(u"ug_wave_shaper Curve ");
    name += CString(std::string(digits, end).c_str());
    ULookup* table = nullptr;
    CreateSharedLookup(name, table, -1);
    if (!table) table = static_cast<ULookup*>(OwnLookupTable(std::make_unique<ULookup>()));
    if (!table->IsInitialised())
    {
        table->SetSize(kCurveSize);
        table->SetInitialised();
    }
    table_ = table;
    entries_ = table->GetBlock();
}

void ug_wave_shaper::BuildCurve()
{
    if (!table_) return;
    ks::WaveShapePoints points{};
    ParseWaveShapePoints(points, shape_.IsEmpty() ? kDefaultPoints : shape_);

    // Ten straight pieces between the eleven points (x' and y' in editor units, 0..100, y' downwards),
    // each from its start level towards the next point's level; all in single precision.
    int i = 0;
    float start = 0.0f;
    for (size_t k = 0; k + 1 < points.size(); ++k)
    {
        const float end = points[k + 1].x * 512.0f * 0.01f;
        const int n = end >= 512.0f ? 512 : (end > 0.0f ? int(end) : 0);
        const float slope = 0.01f * (points[k + 1].y - points[k].y) / (float(i) - end);
        const float offset = (0.5f - 0.01f * points[k].y) - slope * start;
        for (; i < n; ++i)
            SetEntry(i, float(i) * slope + offset);
        start = end;
    }
    // Entries no piece reached (points that stop short of +5 V) hold the last level computed.
    const float held = i > 0 ? entries_[i - 1] : 0.5f - 0.01f * points[0].y;
    for (; i < kLastEntry; ++i)
        SetEntry(i, held);
    SetEntry(kLastEntry, 2.0f * entries_[kLastEntry - 1] - entries_[kLastEntry - 2]);
}

float ug_wave_shaper::ShapeSample(const float* curve, float s)
{
    const float x = (s + 0.5f) * 512.0f;
    if (!(x > 0.0f)) return curve[0]; // at or below -5 V, and NaN
    if (x >= 512.0f) return curve[kLastEntry];
    const int i = int(x);
    const float f = x - float(i);
    return curve[i] + (curve[i + 1] - curve[i]) * f;
}

// ---- Process functions ----------------------------------------------------------------------------

void ug_wave_shaper::ProcessStreaming(int bufferOffset, int sampleFrames)
{
    const float* in = in_ + bufferOffset;
    float* out = out_ + bufferOffset;
    const float* curve = entries_;
    for (int i = 0; i < sampleFrames; ++i)
        out[i] = ShapeSample(curve, in[i]);
}

void ug_wave_shaper::ProcessStatic(int bufferOffset, int sampleFrames)
{
    ProcessStreaming(bufferOffset, sampleFrames);
    sleepCount -= sampleFrames;
    if (sleepCount <= 0) SetProcessFunction(&ug_base::ProcessIdle);
}

// ---- Events ---------------------------------------------------------------------------------------

void ug_wave_shaper::ChooseProcessFunction(bool inputStreams)
{
    if (inputStreams)
    {
        SetProcessFunction(&ug_wave_shaper::ProcessStreaming);
        return;
    }
    ResetSleepCountdown();
    SetProcessFunction(&ug_wave_shaper::ProcessStatic);
}

void ug_wave_shaper::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    if (input->index == PN_SHAPE)
    {
        BuildCurve();
        const bool streams = plugs[PN_IN]->state == ST_RUN;
        ChooseProcessFunction(streams);
        if (!streams) plugs[PN_OUT]->SetState(sampleClock, ST_STATIC);
    }
    else if (input->index == PN_IN)
    {
        ChooseProcessFunction(state == ST_RUN);
        plugs[PN_OUT]->SetState(time, state);
    }
}
