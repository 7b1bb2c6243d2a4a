// The MIDI modules allocate nothing on the audio thread while they run, whatever they are sent.

#include "MidiModuleRigs.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace ks::test
{
namespace
{
TEST(MidiModules, NoAllocationWhileTheyRun)
{
    if (!AllocationScope::countingAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    // Built here, like the rigs and the traffic below, so that the setup's own allocations stay
    // outside the count.
    BuildMidiControllerNames();
    FilterRig filter;
    AdderRig adder;
    ControllersRig controllers;
    // The gate's steps from 1000 on fall inside the counted run.
    TriggerRig trigger({{0, 0.0f, true}, {1000, 0.5f, true}, {2000, 0.0f, true}, {3000, 0.5f, false}});
    DrumRig drums;
    KeyboardRig keyboard;
    MonitorLinesRig monitor;
    MidiRig* rigs[] = {&filter, &adder, &controllers, &trigger, &drums, &keyboard, &monitor};
    for (MidiRig* r : rigs)
    {
        // The first blocks run uncounted. They leave the clock at 320, before the first message at
        // 549.
        r->runTo(256);
        // A recorder that keeps its samples grows a vector, and that would be counted as an
        // allocation.
        for (ug_base* m : r->e.root->GetVoice(0)->modules)
            if (auto* rec = dynamic_cast<Recorder*>(m)) rec->keep = false;
    }
    for (const auto& [pin, rec] : drums.recorded)
        rec->keep = false;
    // Takes the lines printed so far off the queue, so that the count at the end covers only this
    // traffic.
    printedTexts(monitor.e, monitor.monitor->handle);

    const std::vector<std::vector<uint8_t>> traffic = {
        {0x90, 36, 100},
        {0x90, 42, 90},
        {0xB0, 1, 64},
        {0xB0, 33, 5},
        {0xE0, 0, 0x50},
        {0xD0, 70},
        {0x80, 36, 0},
        {0x90, 42, 0},
        {0xC0, 3},
        {0xF8},
        {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xF7},
    };
    uint64_t allocations = 0;
    uint64_t firstSize = 0;
    {
        AllocationScope scope;
        for (int round = 0; round < 4; ++round)
        {
            // Rounds start 2048 samples apart, and the eleven messages take up the first 407 of
            // them. Running to start + 2047 leaves the clock exactly at the next round's start, so
            // no message is late.
            const SampleTime start = 512 + SampleTime(round) * 2048;
            for (MidiRig* r : rigs)
            {
                SampleTime t = start;
                // Passing the vector itself picks the push that takes a reference; the one for
                // braced lists would allocate a copy.
                for (const auto& m : traffic)
                    r->push(t += 37, m);
            }
            keyboard.e.master->DeliverNotify(keyboard.keys, 3, 60 + round);
            keyboard.e.master->DeliverNotify(keyboard.keys, 4, 60 + round);
            for (MidiRig* r : rigs)
                r->runTo(start + 2047);
            monitor.e.master->ServiceMessageQueues();
        }
        // Read before the scope ends, since the checks below allocate.
        allocations = scope.allocations();
        firstSize = scope.firstSize();
    }
    EXPECT_EQ(allocations, 0u) << "first size " << firstSize;
    // These minimums prove that the modules really worked: an idle module would pass the
    // allocation check too. The filter, for example, gets 44 messages and drops the 4 system
    // exclusives.
    EXPECT_GT(printedTexts(monitor.e, monitor.monitor->handle).size(), 10u);
    EXPECT_GT(keyboard.got().size(), 4u);
    EXPECT_GT(filter.got().size(), 20u);
}
} // namespace
} // namespace ks::test
