// A SoundFont 2 file that no one in the project wrote: the General MIDI font Debian ships, loaded and
// played by the "Soundfont Player".

#include "PlaybackKit.h"
#include "modules/audio/SoundFontData.h"
#include "platform/sys/FileImage.h"
#include "support/AllocationCounter.h"
#include "support/SoundFontBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <unistd.h>

// Checks how a large third-party font is loaded, looked up and played. The first test queries the
// loaded data directly: it selects a preset on slot 0, asks for the zone of one key and velocity,
// and follows that zone to its sample header. The second sends MIDI through the player block by
// block, records what each voice started with, and afterwards compares the recorded output with
// values worked out from the font's own generators and headers. Both need the font file installed
// and fail at once with the package to install when it is absent.
TEST(SoundFontRealFile, TheGeneralMidiFontLoadsWithEveryMelodicPreset)
{
    const char* path = ks::test::kTimGm6mbPath;
    ASSERT_EQ(::access(path, R_OK), 0) << path << " is missing: install the Debian package "
                                       << ks::test::kTimGm6mbPackage << " (scripts/deps.sh does)";
    CFile file;
    ASSERT_TRUE(file.Open(CString(path), CFile::modeRead));
    SoundFontData font;
    ASSERT_EQ(font.Load(file), 0) << font.GetLoadError();

    // The bank is set once; the loop then changes only the preset of slot 0, and FindZone answers
    // for whatever that slot has selected.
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
        // The end is exclusive: a sample needs at least one point, and the last one may end
        // exactly at the sample count.
        EXPECT_LT(sample->start, sample->end);
        EXPECT_LE(sample->end, font.GetSampleCount());
    }
    EXPECT_FALSE(font.IsBankRomOnly(128));
    EXPECT_FALSE(font.IsBankRomOnly(0));
    for (const SfPresetHeader& h : font.GetPresetHeaders())
        EXPECT_FALSE(font.GetPresetName(h.bank, h.preset).IsEmpty())
            << "bank " << h.bank << " preset " << h.preset;
}

TEST(SoundFontRealFile, ThePlayerPlaysItsPianoAndOrganWithoutAllocating)
{
    using namespace ks::test;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ks::readWholeFile(kTimGm6mbPath, bytes))
        << kTimGm6mbPath << " is missing: install the Debian package " << kTimGm6mbPackage;
    PlayerRig r(bytes, 4);
    ASSERT_TRUE(r.ok()) << r.loadError;
    SoundFontData* font = r.panel.Font();
    constexpr int kRate = 44100;
    // In samples: the piano keys are held from 1000 to 23050, the organ key from 70000 to 81025,
    // and the run ends at 132300. The long gap leaves room for the piano's release.
    constexpr ks::SampleTime kOn = 1000, kOff = kOn + kRate / 2, kOrgan = 70000, kEnd = 3 * kRate;
    // Room is reserved before counting starts, since a buffer growing during playback would be
    // counted as an allocation.
    r.reserve(kEnd + 2 * PlayerRig::kBlock);

    // Bank 0 preset 0 (the piano) at three keys, then preset 19 (an organ) for the next note.
    struct Note
    {
        int key;
        ks::SampleTime on, off;
    } notes[] = {{48, kOn, kOff}, {60, kOn, kOff}, {72, kOn, kOff}, {60, kOrgan, kOrgan + kRate / 4}};
    // Each note's voice as it starts: its number, what it plays, and the zone its font chooses now.
    struct Started
    {
        int voice;
        const SfSampleHeader* sample;
        uint32_t increment;
        // A copy, because the checks run after the program change, when slot 0 no longer leads to
        // the piano's zones.
        Jzone zone;
    };
    std::vector<Started> started;
    uint64_t allocations = 0, firstSize = 0;
    const bool counting = AllocationScope::countingAvailable();
    // The loop ends only because runTo(t) carries the clock beyond t.
    while (r.e.master->Clock() < kEnd)
    {
        const ks::SampleTime t = r.e.master->Clock();
        {
            AllocationScope scope;
            for (const Note& n : notes)
            {
                // The half-open window puts an event in the block that contains its time, so one
                // on a block boundary is not sent twice. Events are queued before that block is
                // run.
                if (n.on >= t && n.on < t + PlayerRig::kBlock) r.midi(n.on, {0x90, uint8_t(n.key), 100});
                if (n.off >= t && n.off < t + PlayerRig::kBlock) r.midi(n.off, {0x80, uint8_t(n.key), 0});
            }
            // Program change to 19 at sample 24050, after the piano keys are released and well
            // before the organ note.
            if (kOff + 1000 >= t && kOff + 1000 < t + PlayerRig::kBlock) r.midi(kOff + 1000, {0xC0, 19});
            r.runTo(t);
            if (scope.allocations() && !firstSize) firstSize = scope.firstSize();
            allocations += scope.allocations();
        }
        // Done outside the counting scope, since push_back allocates. The notes are listed in
        // order of their start, so started[i] belongs to notes[i].
        for (const Note& n : notes)
            if (n.on >= t && n.on < r.e.master->Clock())
            {
                const ug_sample_player2* p = r.playerOfKey(n.key);
                const Jzone* zone = font->FindZone(0, int16_t(n.key), 100);
                ASSERT_TRUE(p && zone) << n.key;
                started.push_back({p->voiceNumber, p->sample, p->increment, *zone});
            }
    }
    if (counting)
    {
        EXPECT_EQ(allocations, 0u) << "first allocation: " << firstSize << " bytes";
    }
    ASSERT_EQ(started.size(), std::size(notes));

    for (size_t i = 0; i < std::size(notes); ++i)
    {
        const Note& n = notes[i];
        SCOPED_TRACE("note " + std::to_string(i) + ", key " + std::to_string(n.key));
        const Started& v = started[i];
        const Jzone& zone = v.zone;
        const SfSampleHeader* header = font->GetSampleHeader(uint32_t(zone.GetGenerator(kSfGenSampleId)));
        ASSERT_NE(header, nullptr);
        // For a stereo pair the voice's main sample is the right one: a zone naming the left
        // sample is followed through its link.
        if (!(header->type & kSfSampleMono))
            header = font->GetSampleHeader(
                (header->type & kSfSampleLeft) ? header->link : uint32_t(zone.GetGenerator(kSfGenSampleId)));
        EXPECT_EQ(v.sample, header);

        // The rate its zone and sample header give: tuning in semitones, the root key, the rates.
        const int root = zone.GetGenerator(kSfGenOverridingRootKey) >= 0
                             ? zone.GetGenerator(kSfGenOverridingRootKey)
                             : header->rootKey;
        // Generator 52 and the header's correction count hundredths of a semitone, generator 51
        // whole ones. With no tuning, a scale of 100 and root 60, key 72 gives 12 semitones, which
        // doubles the rate.
        const double semitones = (zone.GetGenerator(52) + header->correction) / 100.0 +
                                 zone.GetGenerator(51) +
                                 (n.key - root) * zone.GetGenerator(kSfGenScaleTuning) / 100.0;
        // The increment has 24 fraction bits, so 16777216 is one point per output sample. A 22050
        // Hz sample played at its root key gives 8388608.
        const double increment = std::exp2(semitones / 12.0) * header->sampleRate / kRate * 16777216.0;
        EXPECT_NEAR(double(v.increment) / increment, 1.0, 1e-6);

        // Loud enough and finite while held; silent once its release time is over.
        const std::vector<float>& out = PlayerRig::ofVoice(r.left, v.voice)->samples;
        // Generator 38 is an exponent in 1200ths of an octave of seconds: 0 is one second or 44100
        // samples, -1200 half of that.
        const double releaseSamples = std::exp2(zone.GetGenerator(38) / 1200.0) * kRate;
        const auto silentFrom = size_t(n.off + ks::SampleTime(releaseSamples) + 2);
        ASSERT_LT(silentFrom, out.size());
        float peak = 0.0f;
        bool finite = true;
        for (size_t s = size_t(n.on); s < silentFrom; ++s)
        {
            // Needs its own flag: std::max keeps the old peak when the new value is NaN, so the
            // peak alone would hide it.
            finite = finite && std::isfinite(out[s]);
            peak = std::max(peak, std::fabs(out[s]));
        }
        EXPECT_TRUE(finite);
        EXPECT_GT(peak, 0.01f) << "above -40 dBFS";
        // A voice may be reused, so its silence is checked only up to the next note it starts.
        size_t until = out.size(); // or the next note the voice plays
        for (size_t j = i + 1; j < std::size(notes); ++j)
            if (started[j].voice == v.voice) until = std::min(until, size_t(notes[j].on));
        // Exact zero is required, not just a low level. ASSERT stops at the first wrong sample
        // instead of reporting thousands.
        for (size_t s = silentFrom; s < until; ++s)
            ASSERT_EQ(out[s], 0.0f) << "sample " << s;
    }
    // Notes 1 and 3 use the same key, so a different sample shows that the program change reached
    // the player.
    EXPECT_NE(started[3].sample, started[1].sample) << "the organ plays another sample than the piano";
}
