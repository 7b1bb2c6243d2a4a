// "Phase Dist Osc", "WaveShaper", "WaveShaper2" and "Multistage Env" are in the catalogue under their
// ids, with their string ids, flags and pins; the envelope and the two shapers have their editors.

#include "catalogue/ModuleRegistry.h"
#include "engine/UPlug.h"
#include "support/PinCheck.h"

#include <gtest/gtest.h>

namespace
{
using ks::test::ExpectedPin;
using ks::test::expectRegisteredModule;

// Used by the two shapers only. The envelope's pin of the same name has the flags 0x40000 instead
// of 0x40100 and is therefore written out in its own list.
const ExpectedPin kIgnoreProgramChange{u"Ignore Program Change", DR_IN, DT_BOOL, u"0", 0x40100};
// Copies kIgnoreProgramChange while being initialised, so it must stay below it: namespace-scope
// objects in one source file are initialised in the order of their definitions.
const std::vector<ExpectedPin> kShaperPins = {{u"Signal In", DR_IN, DT_FSAMPLE, u"0", 0x1},
                                              {u"Signal Out", DR_OUT, DT_FSAMPLE, u"", 0},
                                              kIgnoreProgramChange,
                                              // The catalogue marks the panel-side pin 0x100000.
                                              {u"shape", DR_OUT, DT_TEXT, u"", 0x108500}};

// Hands each module's id, flags, name and group string ids and its pins in order to
// expectRegisteredModule, then checks the document factories separately.
TEST(SoundModuleRegistration, PhaseDistOscWaveShapersAndMultistageEnvelope)
{
    expectRegisteredModule(u"Phase Dist Osc", 0x1100, 32822, 32820,
                           {{u"Pitch", DR_IN, DT_FSAMPLE, u"5", 0x1},
                            {u"Modulation Depth", DR_IN, DT_FSAMPLE, u"5", 0x1},
                            {u"Audio Out", DR_OUT, DT_FSAMPLE, u"0", 0},
                            {u"Wave1", DR_IN, DT_ENUM, u"0", 0x1},
                            {u"Wave2", DR_IN, DT_ENUM, u"0", 0x1},
                            {u"Freq Scale", DR_IN, DT_ENUM, u"0", 0x40000}});
    // Both shapers are held to the same pin list and differ only in id and name string id, 447 and
    // 476.
    expectRegisteredModule(u"WaveShaper", 0x1180, 447, 303, kShaperPins);
    expectRegisteredModule(u"WaveShaper2", 0x1180, 476, 303, kShaperPins);
    expectRegisteredModule(u"Multistage Env", 0x1180, 496, 32829,
                           {{u"Gate", DR_IN, DT_FSAMPLE, u"1", 0x1},
                            {u"Overall Level", DR_IN, DT_FSAMPLE, u"10", 0x1},
                            {u"Signal Out", DR_OUT, DT_FSAMPLE, u"0", 0},
                            {u"Ignore Program Change", DR_IN, DT_BOOL, u"0", 0x40000}});

    ModuleRegistry& registry = ModuleRegistry::Instance();
    // The oscillator must have a document factory as well, although only the other three are
    // listed with an editor.
    EXPECT_NE(registry.FindById(u"Phase Dist Osc")->GetDocumentFactory(), nullptr);
    EXPECT_NE(registry.FindById(u"Multistage Env")->GetDocumentFactory(), nullptr) << "the envelope editor";
    // The message names the id, since the same check runs for both shapers.
    for (const char16_t* id : {u"WaveShaper", u"WaveShaper2"})
        EXPECT_NE(registry.FindById(id)->GetDocumentFactory(), nullptr)
            << "the curve editor of " << CString(id).ToUtf8();
}
} // namespace
