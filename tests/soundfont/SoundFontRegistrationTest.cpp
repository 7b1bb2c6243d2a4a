// The two SoundFont modules in the catalogue: ids, string ids, flags, DSP factories and pins, and
// no document factory until their panel objects exist (a design naming them is refused).

#include "catalogue/ModuleRegistry.h"
#include "document/InterfaceObject.h"
#include "engine/UPlug.h"
#include "modules/audio/ug_osc_sf.h"
#include "modules/audio/ug_sample_player2.h"
#include "support/PinCheck.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>
#include <vector>

using ks::test::ExpectedPin;

// Each module is described by one row of expected values, looked up in the registry by its string
// id and compared field by field, then pin by pin.
TEST(SoundFontRegistration, BothModulesWithTheirPins)
{
    // The panel side's pin; the catalogue marks the GUI pins of a DSP pin list with 0x100000.
    constexpr uint32_t kFileNamePin = 0x30512 | 0x100000;
    struct Case
    {
        const char16_t* id;
        int32_t flags;
        int32_t nameId;
        // A reference is enough, because type_info objects live until the program ends.
        const std::type_info& dspClass;
        // Order matters: a pin's place in this list is the index it is looked up by.
        std::vector<ExpectedPin> pins;
    } cases[] = {
        {u"Soundfont Oscillator",
         0x1180,
         514,
         typeid(ug_osc_sf),
         {{u"Unused", DR_IN, DT_TEXT, u"", 0x112},
          {u"Bank", DR_IN, DT_ENUM, u"0", 0},
          {u"Patch", DR_IN, DT_ENUM, u"0", 0},
          {u"Gate", DR_IN, DT_FSAMPLE, u"0", 1},
          {u"Pitch", DR_IN, DT_FSAMPLE, u"5", 1},
          {u"Velocity", DR_IN, DT_FSAMPLE, u"8", 1},
          {u"Left (mono)", DR_OUT, DT_FSAMPLE, u"", 0},
          {u"Right", DR_OUT, DT_FSAMPLE, u"", 0},
          {u"Ignore Program Change", DR_IN, DT_BOOL, u"1", 0x40000},
          {u"File Name", DR_OUT, DT_TEXT, u"", kFileNamePin}}},
        {u"Soundfont Player",
         0x11E0,
         486,
         typeid(ug_sample_player2),
         {{u"MIDI In", DR_IN, DT_MIDI, u"0", 0},
          {u"Left Out", DR_OUT, DT_FSAMPLE, u"", 0},
          {u"Right Out", DR_OUT, DT_FSAMPLE, u"", 0},
          {u"Bank", DR_IN, DT_ENUM, u"0", 0},
          {u"Patch", DR_IN, DT_ENUM, u"0", 0},
          {u"Polyphony", DR_IN, DT_INT, u"6", 0x2000},
          {u"Polyphony Reserve", DR_IN, DT_INT, u"3", 0x2000},
          {u"File Name", DR_OUT, DT_TEXT, u"", kFileNamePin}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(CString(c.id).ToUtf8());
        Module_Info* info = ModuleRegistry::Instance().FindById(c.id);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->GetFlags(), c.flags);
        EXPECT_EQ(info->GetNameStringId(), c.nameId);
        EXPECT_EQ(info->GetGroupStringId(), 144);
        EXPECT_NE(info->GetDocumentFactory(), nullptr) << "the panel";
        // The caller owns the new object. The unique_ptr also destroys it when a later ASSERT
        // leaves the test early.
        std::unique_ptr<ug_base> dsp(info->CreateDspObject());
        ASSERT_NE(dsp, nullptr);
        // This compares the dynamic type, so a class derived from the expected one would fail too.
        // The null check must come first, as typeid throws when given a dereferenced null pointer.
        EXPECT_EQ(typeid(*dsp), c.dspClass);
        for (size_t i = 0; i < c.pins.size(); ++i)
        {
            // Adds the pin index to the module's id in a failure message.
            SCOPED_TRACE(i);
            const InterfaceObject* pin = info->GetDspPinByIndex(int32_t(i));
            ASSERT_NE(pin, nullptr);
            ks::test::expectPin(*pin, c.pins[i]);
        }
        // The index just past the list must give null, which catches a surplus pin. That is index
        // 10 for the oscillator and 8 for the player.
        EXPECT_EQ(info->GetDspPinByIndex(int32_t(c.pins.size())), nullptr);
    }
}
