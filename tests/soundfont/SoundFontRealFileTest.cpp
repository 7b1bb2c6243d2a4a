// A SoundFont 2 file that no one in the project wrote: the General MIDI font Debian ships.

#include "modules/audio/SoundFontData.h"
#include "support/SoundFontBuilder.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST(SoundFontRealFile, TheGeneralMidiFontLoadsWithEveryMelodicPreset)
{
    const char* path = ks::test::kTimGm6mbPath;
    ASSERT_EQ(::access(path, R_OK), 0) << path << " is missing: install the Debian package "
                                       << ks::test::kTimGm6mbPackage << " (scripts/deps.sh does)";
    CFile file;
    ASSERT_TRUE(file.Open(CString(path), CFile::modeRead));
    SoundFontData font;
    ASSERT_EQ(font.Load(file), 0) << font.GetLoadError();

    font.SetChannelBank(0, 0);
    for (int16_t preset = 0; preset < 128; ++preset)
    {
        SCOPED_TRACE("preset " + std::to_string(preset));
        ASSERT_NE(font.FindPreset(0, uint16_t(preset)), nullptr);
        EXPECT_EQ(font.GetPresetStatus(0, uint16_t(preset)), 0);
        font.SetChannelPreset(0, preset);
        const Jzone* zone = font.FindZone(0, 60, 100);
        ASSERT_NE(zone, nullptr);
        const SfSampleHeader* sample = font.GetSampleHeader(uint32_t(zone->GetGenerator(kSfGenSampleId)));
        ASSERT_NE(sample, nullptr);
        EXPECT_LT(sample->start, sample->end);
        EXPECT_LE(sample->end, font.GetSampleCount());
    }
    EXPECT_FALSE(font.IsBankRomOnly(128));
    EXPECT_FALSE(font.IsBankRomOnly(0));
    for (const SfPresetHeader& h : font.GetPresetHeaders())
        EXPECT_FALSE(font.GetPresetName(h.bank, h.preset).IsEmpty())
            << "bank " << h.bank << " preset " << h.preset;
}
