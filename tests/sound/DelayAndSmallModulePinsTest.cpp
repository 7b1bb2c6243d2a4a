// The delays, the feedback delay, the clipper, the one-in-one-out modules and the small sources are in
// the catalogue under their ids with their string ids and their pins in pin order (the order designs
// bind to).

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/SmallModules.h"
#include "support/PinCheck.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ks::test
{
namespace
{
TEST(DelayAndSmallModules, RegisteredWithTheirPins)
{
    struct Case
    {
        const char16_t* id;
        int32_t nameId, groupId;
        // The place in this list is the pin index that designs bind to. In Delay the output stands
        // at index 2 between the inputs and Feedback comes last at 5, so a pin inserted or moved
        // would shift the ones after it. Delay and Delay2 share pin names and order but differ in
        // defaults: 0.25 against 1.0 seconds, and a modulation of 5 against 10.
        std::vector<ExpectedPin> pins;
    } cases[] = {
        {u"Inverter", 426, 144, {{u"Signal in", 0, 5, u"0", 0x1}, {u"Signal Out", 1, 5, u"", 0}}},
        {u"Denormal Detector", 505, 324, {{u"Signal in", 0, 5, u"0", 0x1}, {u"Signal Out", 1, 5, u"", 0}}},
        {u"Denormal Cleaner", 504, 324, {{u"Signal in", 0, 5, u"0", 0x1}, {u"Signal Out", 1, 5, u"", 0}}},
        {u"Clipper",
         419,
         317,
         {{u"Signal In", 0, 5, u"0", 0x1},
          {u"Hi Limit", 0, 5, u"5", 0x1},
          {u"Lo Limit", 0, 5, u"-2", 0x1},
          {u"Signal Out", 1, 5, u"", 0}}},
        {u"Delay",
         417,
         32829,
         {{u"Signal In", 0, 5, u"", 0x200},
          {u"Modulation", 0, 5, u"5", 0x1},
          {u"Signal Out", 1, 5, u"", 0},
          {u"Delay Time (secs)", 0, 6, u"0.25", 0x40000},
          {u"Interpolate Output", 0, 4, u"0", 0x40000},
          {u"Feedback", 0, 5, u"0", 0x1}}},
        {u"Delay2",
         517,
         317,
         {{u"Signal In", 0, 5, u"", 0x200},
          {u"Modulation", 0, 5, u"10", 0x1},
          {u"Signal Out", 1, 5, u"", 0},
          {u"Delay Time (secs)", 0, 6, u"1.0", 0x40000},
          {u"Interpolate Output", 0, 4, u"0", 0x40000},
          {u"Feedback", 0, 5, u"0", 0x1}}},
        {u"Feedback Delay",
         524,
         324,
         {{u"Audio In", 0, 5, u"0", 0x200},
          {u"Audio Out", 1, 5, u"5", 0},
          {u"Delay Time Out", 1, 5, u"5", 0}}},
        {u"random", 148, 324, {{u"Trigger in", 0, 4, u"1", 0x1}, {u"Output", 1, 5, u"", 0}}},
        {u"1 KHz Tone", 480, 32829, {{u"Signal Out", 1, 5, u"0", 0}}},
        {u"Thrasher",
         422,
         32829,
         {{u"Signal in", 0, 5, u"0", 0x1},
          {u"Freq", 1, 5, u"", 0x1},
          {u"Resonance", 1, 5, u"", 0x1},
          {u"Number of test points", 0, 3, u"20", 0x40000}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(CString(c.id).ToUtf8());
        // The lookup uses the shared registry, and the test adds nothing to it, so the modules
        // must already be registered when it runs.
        Module_Info* info = ModuleRegistry::Instance().FindById(c.id);
        ASSERT_NE(info, nullptr);
        // The flags are the same for all ten modules, so they are not part of the table.
        EXPECT_EQ(info->GetFlags(), 0x1100);
        EXPECT_EQ(info->GetNameStringId(), c.nameId);
        EXPECT_EQ(info->GetGroupStringId(), c.groupId);
        ASSERT_NE(info->GetDspFactory(), nullptr);
        for (size_t i = 0; i < c.pins.size(); ++i)
        {
            // Nested inside the trace with the module's id, so a failed pin check names both the
            // module and the pin index.
            SCOPED_TRACE(i);
            InterfaceObject* pin = info->GetDspPinByIndex(int32_t(i));
            ASSERT_NE(pin, nullptr);
            expectPin(*pin, c.pins[i]);
        }
        // One index past the list must give null, which catches an extra pin: Inverter has pins 0
        // and 1, so index 2 must be empty.
        EXPECT_EQ(info->GetDspPinByIndex(int32_t(c.pins.size())), nullptr);
    }

    // The range texts panels read, and the feedback delay's own document class.
    EXPECT_EQ(ModuleRegistry::Instance().FindById(u"Clipper")->GetDspPinByIndex(2)->GetMetadata(),
              CString(u"-100, 0, 0, -10"));
    // The texts are compared character by character, so spacing counts: the Clipper text has
    // spaces after its commas and the delay texts have none. Index 1 is Modulation in both delays,
    // and each text begins with that pin's default, 5 or 10.
    EXPECT_EQ(ModuleRegistry::Instance().FindById(u"Delay")->GetDspPinByIndex(1)->GetMetadata(),
              CString(u"5,-5,5,-5"));
    EXPECT_EQ(ModuleRegistry::Instance().FindById(u"Delay2")->GetDspPinByIndex(1)->GetMetadata(),
              CString(u"10,0,10,0"));
    // The factory returns a base class pointer that the test owns; the cast shows that the record
    // makes a CFeedbackDelay and not a general module.
    std::unique_ptr<CDocOb> document(
        ModuleRegistry::Instance().FindById(u"Feedback Delay")->CreateDocumentObject());
    EXPECT_NE(dynamic_cast<CFeedbackDelay*>(document.get()), nullptr);
}
} // namespace
} // namespace ks::test
