// The sound modules are in the catalogue under their ids, with their string ids, flags and pins.

#include "catalogue/ModuleRegistry.h"
#include "document/InterfaceObject.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Looks up each module by id and compares its entry with a row of literal values, so a changed id,
// string id or pin fails here.
TEST(SoundModuleRegistration, EachModuleIsRegisteredWithItsPins)
{
    struct Case
    {
        const char16_t* id;
        int32_t nameId;
        int32_t groupId;
        // In index order: a pin's place in this list is the index it must have in the catalogue.
        std::vector<const char16_t*> pins;
    } cases[] = {
        {u"Oscillator",
         32819,
         32820,
         {u"Pitch", u"Pulse Width", u"Waveform", u"Audio Out", u"Sync", u"Phase Mod", u"Freq Scale",
          u"PM Depth", u"Smooth Peaks (Gibbs Effect)", u"Sync X-Fade (Anti Alias)"}},
        {u"SV Filter",
         412,
         301,
         {u"Signal", u"Pitch", u"Resonance", u"Low Pass", u"Hi Pass", u"Band Pass", u"Band Reject",
          u"Freq Scale"}},
        {u"ADSR",
         402,
         144,
         {u"Gate", u"Attack", u"Decay", u"Sustain", u"Release", u"Overall Level", u"Signal Out"}},
        {u"8 Stage Env", 450, 32829, {u"Gate",    u"Rate 0",  u"Level 0",       u"Rate 1",     u"Level 1",
                                      u"Rate 2",  u"Level 2", u"Rate 3",        u"Level 3",    u"Rate 4",
                                      u"Level 4", u"Rate 5",  u"Level 5",       u"Rate 6",     u"Level 6",
                                      u"Rate 7",  u"Level 7", u"Overall Level", u"Signal Out", u"Sus Seg",
                                      u"End Seg"}},
        {u"VCA", 413, 303, {u"Signal", u"Volume", u"Output", u"Response Curve"}},
    };
    for (const Case& c : cases)
    {
        // Names the module in a failure message, converted to UTF-8 because the ids are UTF-16
        // literals.
        SCOPED_TRACE(CString(c.id).ToUtf8());
        Module_Info* info = ModuleRegistry::Instance().FindById(c.id);
        // Ends the whole test at the first id not found, as the lines below read through the
        // pointer.
        ASSERT_NE(info, nullptr);
        // The five modules share the same flags, hence no column for them in the table.
        EXPECT_EQ(info->GetFlags(), 0x1100);
        EXPECT_EQ(info->GetNameStringId(), c.nameId);
        EXPECT_EQ(info->GetGroupStringId(), c.groupId);
        ASSERT_NE(info->GetDspFactory(), nullptr);
        for (size_t i = 0; i < c.pins.size(); ++i)
        {
            InterfaceObject* pin = info->GetDspPinByIndex(int32_t(i));
            ASSERT_NE(pin, nullptr) << i;
            EXPECT_EQ(pin->GetName(), CString(c.pins[i])) << i;
        }
        // The index just past the list must give null, so an additional pin fails too: "VCA" has
        // pins 0 to 3, and 4 must find nothing.
        EXPECT_EQ(info->GetDspPinByIndex(int32_t(c.pins.size())), nullptr);
    }
}
} // namespace
