/*
 * Sets up an eight-segment envelope and leaves the running of it to the envelope base classes. The
 * constructor chooses the sustain and end segments, ListInterface publishes the pins, and Open
 * hands each segment's rate and level plug to the base before the base's own Open runs. The order
 * of the pin list and the RatePin and LevelPin formulas describe one layout, so they must change
 * together.
 */
#include "modules/audio/ug_8_stage.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

#include <typeinfo>

namespace
{
ks::ModuleRegistration eightStageRegistration("8 Stage Env", 450, 32829, nullptr, &ks::dspFactory<ug_8_stage>,
                                              ModuleFlags::StructureView);

// The four tables are indexed by segment up to kMaxSegments, so each needs an entry for every
// segment.
constexpr const char16_t* kRateNames[] = {u"Rate 0", u"Rate 1", u"Rate 2", u"Rate 3",
                                          u"Rate 4", u"Rate 5", u"Rate 6", u"Rate 7"};
constexpr const char16_t* kLevelNames[] = {u"Level 0", u"Level 1", u"Level 2", u"Level 3",
                                           u"Level 4", u"Level 5", u"Level 6", u"Level 7"};
// With the default sustain segment 2 and end segment 4, the levels run to 10 V, 6 V and 8 V, wait
// there, then go on to 2 V and 0 V. The entries for segments 5 to 7 matter only once the end
// segment is raised.
constexpr const char16_t* kRateDefaults[] = {u"2", u"5", u"6", u"3", u"6", u"6", u"6", u"6"};
constexpr const char16_t* kLevelDefaults[] = {u"10", u"6", u"8", u"2", u"0", u"0", u"0", u"0"};
} // namespace

ug_8_stage::ug_8_stage()
{
    // The pins' defaults, until their values arrive.
    sustainSegment = 2;
    endSegment = 4;
}

ug_base* ug_8_stage::Create()
{
    return new ug_8_stage;
}

void ug_8_stage::ListInterface(InterfaceObjectArray& list)
{
    auto input = [&](const char16_t* name, const char16_t* def, const char16_t* hint) {
        list.push_back(
            new InterfaceObject(nullptr, typeid(float*), name, DR_IN, DT_FSAMPLE, def, u"", 1, hint));
    };
    input(u"Gate", u"1", u"Triggers the Attack phase when greater then 0 V ");
    // Rate and level alternate, so segment 0 takes pins 1 and 2 and segment 7 takes pins 15 and
    // 16, which puts "Overall Level" at pin 17.
    for (int i = 0; i < kMaxSegments; ++i)
    {
        input(kRateNames[i], kRateDefaults[i], u"Segment rate ( 0 - fastest, 10 - slowest )");
        input(kLevelNames[i], kLevelDefaults[i], u"End level    (0 - 10V)");
    }
    input(u"Overall Level", u"10",
          u"Controls the overall output level.  Handy for adding Velocity sensitivity");
    list.push_back(
        new InterfaceObject(nullptr, typeid(float*), u"Signal Out", DR_OUT, DT_FSAMPLE, u"0", u"", 0));
    // "None" has the value 10, which is above the highest segment number, 7, and so matches no
    // segment.
    list.push_back(new InterfaceObject(&sustainSegment, typeid(int16_t), u"Sus Seg", DR_IN, DT_ENUM, u"2",
                                       u"None=10,0=0,1,2,3,4,5,6,7", 0,
                                       u"Which segment to 'hold' at until key is released"));
    list.push_back(new InterfaceObject(&endSegment, typeid(int16_t), u"End Seg", DR_IN, DT_ENUM, u"4",
                                       u"range 0,7", 0,
                                       u"Which segment to stop at, subsequent segments are ignored."));
}

int ug_8_stage::Open()
{
    for (int i = 0; i < kMaxSegments; ++i)
    {
        ratePlugs[i] = plugs[size_t(RatePin(i))];
        levelPlugs[i] = plugs[size_t(LevelPin(i))];
    }
    return ug_envelope_base::Open();
}
