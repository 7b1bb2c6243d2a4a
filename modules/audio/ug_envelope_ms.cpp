/*
 * Runs the envelope engine from a table of segment records that the document object supplies in
 * versions. Open looks up that source and loads the newest version, and a UI notification later
 * swaps in another, possibly in the middle of a note. The version taken stays held until the next
 * load or the destructor, because segments_ points straight into its records. Rates and levels
 * come from the records and not from plugs, so a ramp needs only the two static-rate functions of
 * the base. Without a version the envelope rests at 0.
 */
#include "modules/audio/ug_envelope_ms.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "catalogue/NamedDocumentFactory.h"
#include "document/CUG.h"

#include <typeinfo>

namespace
{
// The panel half, the envelope editor (panel/Ctl_Env_Edit.h), lives with the panel controls; the record names
// its class.
constexpr char kEnvelopeMsDocumentClass[] = "Ctl_Env_Edit";
ks::ModuleRegistration envelopeMsRegistration("Multistage Env", 496, 32829,
                                              &ks::namedDocumentFactory<kEnvelopeMsDocumentClass>,
                                              &ks::dspFactory<ug_envelope_ms>,
                                              ModuleFlags::PanelView | ModuleFlags::StructureView);

using Record = ks::EnvelopeSegmentRecord;

// What the envelope runs while it has no version: only the end segment, at 0.
constexpr Record kRestTable[] = {{0.0f, 10.0f, Record::kLast}};
} // namespace

ug_envelope_ms::ug_envelope_ms() : segments_(kRestTable) {}

ug_envelope_ms::~ug_envelope_ms()
{
    ks::EnvelopeSegmentArrays::Release(held_);
}

ug_base* ug_envelope_ms::Create()
{
    return new ug_envelope_ms;
}

void ug_envelope_ms::ListInterface(InterfaceObjectArray& list)
{
    auto input = [&](const char16_t* name, const char16_t* def, const char16_t* hint) {
        list.push_back(
            new InterfaceObject(nullptr, typeid(float*), name, DR_IN, DT_FSAMPLE, def, u"", 1, hint));
    };
    input(u"Gate", u"1", u"Triggers the Attack phase when greater then 0 V ");
    input(u"Overall Level", u"10",
          u"Controls the overall output level.  Handy for adding Velocity sensitivity");
    list.push_back(
        new InterfaceObject(nullptr, typeid(float*), u"Signal Out", DR_OUT, DT_FSAMPLE, u"0", u"", 0));
    list.push_back(new InterfaceObject(
        &ignoreProgramChange_, typeid(bool), u"Ignore Program Change", DR_IN, DT_BOOL, u"0", u"", 0x40000,
        u"Prevents this control responding to patch changes from 'Patch Select' module"));
}

int ug_envelope_ms::Open()
{
    // A voice clone runs just before the modules of its original's order.
    if (prototype != this) --sortOrder;
    // A document object of another kind, or none, gives null, and the envelope then stays on the
    // rest table.
    auto* source = dynamic_cast<ks::EnvelopeSegmentSource*>(documentObject);
    arrays_ = source ? &source->SegmentArrays() : nullptr;
    // The base already calls this class's SetupSegment, before a table is loaded; with an
    // increment of 0 that reads no record.
    ug_envelope_base::Open();
    increment = 0.0f;
    currentSegment = -1;
    LoadSegments();
    // The largest table has its end at 32,766, so this number still fits in 16 bits.
    currentSegment = int16_t(endSegment + 1); // at rest beyond the end
    SetupSegment();
    return 0;
}

// ---- Segment tables -------------------------------------------------------------------------------

void ug_envelope_ms::LoadSegments()
{
    // From here until segments_ is set again it may point into the version just given back, so
    // nothing in between may read it.
    ks::EnvelopeSegmentArrays::Release(held_);
    held_ = arrays_ ? arrays_->TakeNewest() : nullptr;
    const Record* records = kRestTable;
    size_t count = std::size(kRestTable);
    if (held_)
    {
        records = held_->records.data();
        count = held_->records.size();
    }
    segments_ = records;

    // Every version ends with a record of kind 2 and has at most 32,767 records.
    int sustain = -1;
    // Kinds plain, sustain, plain, last give sustain 1 and end 3. The last sustain record before
    // the end wins, and records after the first end record are ignored. Without a sustain record
    // both numbers are the end, so a held note runs straight through.
    int end = int(count) - 1;
    for (size_t i = 0; i < count; ++i)
    {
        if (records[i].kind == Record::kSustain) sustain = int(i);
        if (records[i].kind == Record::kLast)
        {
            end = int(i);
            break;
        }
    }
    endSegment = int16_t(end);
    sustainSegment = int16_t(sustain < 0 ? end : sustain);
}

void ug_envelope_ms::ReloadSegments()
{
    LoadSegments();
    // A segment the new table does not have ends: a ramp in it is set up again for the end segment.
    const bool cutShort = currentSegment > endSegment && increment != 0.0f;
    // This must follow the cutShort test, which needs the old segment number.
    if (currentSegment > endSegment) currentSegment = endSegment;
    // A note held at sustain glides to the edited level at the segment's rate: the 1 asks
    // SetupSegment for a ramp, and the process function is installed again because the finished
    // hold may have gone idle.
    if (currentSegment == sustainSegment && segments_[currentSegment].level != target)
    {
        increment = 1.0f;
        if (plugs[size_t(gatePlug)]->state == ST_RUN)
            SetProcessFunction(&ug_envelope_base::ProcessSegmentsWithGate);
        else
            SetProcessFunction(&ug_envelope_base::ProcessSegments);
    }
    // An envelope that has ended at level 0 is not set up again, so an edit does not disturb its
    // rest.
    if (cutShort || currentSegment < endSegment || level != 0.0f) SetupSegment();
}

// ---- Segments -------------------------------------------------------------------------------------

void ug_envelope_ms::NextSegment()
{
    StepSegment(currentSegment != endSegment);
}

void ug_envelope_ms::SetupSegment()
{
    UPlug* overall = plugs[size_t(overallPlug)];
    const bool overallStreams = overall->state == ST_RUN;
    state_type outState = ST_RUN;
    // Clearing the increment also keeps the ramp branch, and with it the record lookup, from
    // running without a version.
    if (!held_)
    {
        // No version: at rest at 0, the output stopped.
        level = 0.0f;
        increment = 0.0f;
    }

    if (increment == 0.0f)
    {
        if (overallStreams && held_)
        {
            segmentFunction = &ug_envelope_ms::SegmentHoldScaled;
        }
        else
        {
            segmentFunction = &ug_envelope_ms::SegmentHold;
            ResetSleepCountdown();
            outState = ST_STOP;
        }
    }
    else
    {
        if (overallStreams)
        {
            segmentFunction = &ug_envelope_ms::SegmentRampScaled;
        }
        else
        {
            segmentFunction = &ug_envelope_ms::SegmentRamp;
            overallValue = overall->GetValueAtPosition();
            outputValue = overallValue * level;
        }
        const Record& r = segments_[currentSegment];
        // The record's rate is in full scales per second: 10 at 48,000 Hz is about 0.000208 per
        // sample, so 0 to 1.0 takes about 4,800 samples.
        float step = r.rate / sampleRate;
        target = r.level;
        const float delta = target - level;
        if (delta < 0.0f) step = -step;
        increment = step;
        stepsLeft = RampSteps(delta, step);
        outputStep = increment * overallValue;
    }
    plugs[size_t(outputPlug)]->SetState(sampleClock, outState);
}

// ---- Events ---------------------------------------------------------------------------------------

void ug_envelope_ms::OnUiNotify(int32_t code, int32_t value)
{
    if (code == kNotifyNewSegments)
        ReloadSegments();
    else
        ug_base::OnUiNotify(code, value);
}

void ug_envelope_ms::OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state)
{
    if (plug->index == gatePlug)
    {
        if (state == ST_RUN)
        {
            SetProcessFunction(&ug_envelope_base::ProcessSegmentsWithGate);
        }
        else
        {
            SetProcessFunction(&ug_envelope_base::ProcessSegments);
            GateChange(plug->GetValueAtPosition());
        }
    }
    // After a gate edge this repeats the setup at the same sample; level and segment are
    // unchanged, so the same ramp results. For the other inputs it picks up the new overall level
    // and goes on from the present level.
    SetupSegment();
}
