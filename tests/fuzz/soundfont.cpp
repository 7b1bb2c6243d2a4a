// Fuzz target of the SoundFont 2 loader: the bytes are taken as a SoundFont file. A refused file
// gives a reason; a loaded one plays every preset on a channel slot and looks up zones for every key
// at a few velocities, and whatever it finds lies inside the loaded records. Some of the zones are
// chosen for playback and stepped through, at a slow and at the largest increment, held and
// released: every position stays inside the sample data and every output is a number.

#include "FuzzTarget.h"
#include "engine/LookupTable.h"
#include "modules/audio/SoundFontData.h"
#include "modules/audio/ug_soundfont_user.h"
#include "support/SoundFontBuilder.h"

#include <cmath>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
const float* interpolationTable()
{
    static const ULookup* table = []
    {
        auto* t = new ULookup;
        ks::fillSincInterpolationTable(*t);
        return t;
    }();
    return table->GetBlock();
}

void play(SoundFontData& font, int16_t slot, int16_t key)
{
    ug_soundfont_user user;
    user.font = &font;
    user.interpolationTable = interpolationTable();
    const int64_t count = font.GetSampleCount();
    for (uint32_t increment : {uint32_t(key + 1) << 20, 0xFFFFFFFFu})
    {
        if (!user.ChooseZone(slot, key, 100) || user.IsRomSample()) return;
        user.increment = increment;
        user.phase = 0u - increment;
        for (int step = 0; step < 64 && user.Step(step < 32); ++step)
        {
            if (user.position < 0 || user.position > count || user.end > count || user.limit > count)
                __builtin_trap();
            if (!std::isfinite(user.Interpolate(user.position)) ||
                !std::isfinite(user.Interpolate(user.partnerPosition)))
                __builtin_trap();
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CMemFile file(data, uint32_t(size));
    SoundFontData font;
    if (font.Load(file) != 0)
    {
        if (font.GetLoadError().empty()) __builtin_trap();
        return 0;
    }
    int16_t slot = 0;
    for (const SfPresetHeader& h : font.GetPresetHeaders())
    {
        const int status = font.GetPresetStatus(h.bank, h.preset);
        if (status < 0 || status > 2) __builtin_trap();
        font.GetPresetName(h.bank, h.preset);
        font.IsBankRomOnly(h.bank);
        font.SetChannelBank(slot, int16_t(h.bank));
        font.SetChannelPreset(slot, int16_t(h.preset));
        if (font.GetZones(slot).size() > SoundFontData::kMaxZonesPerPreset) __builtin_trap();
        for (int16_t key = 0; key < 128; ++key)
            for (int16_t velocity : {0, 1, 64, 127})
            {
                const Jzone* zone = font.FindZone(slot, key, velocity);
                if (!zone) continue;
                if (zone->channel != slot || key < zone->RangeLow(kSfGenKeyRange) ||
                    key > zone->RangeHigh(kSfGenKeyRange))
                    __builtin_trap();
                if (!font.GetSampleHeader(uint32_t(zone->GetGenerator(kSfGenSampleId)))) __builtin_trap();
                if (velocity == 64 && key % 16 == 0) play(font, slot, key);
            }
        slot = int16_t((slot + 1) % SoundFontData::kChannelSlots);
    }
    return 0;
}

std::vector<ks::fuzz::Seed> ks::fuzz::seeds()
{
    using namespace ks::test;
    SoundFontBuilder small;
    small.addSample({"S", {1, 2, 3, 4}});
    small.addInstrument("I", {{sampleId(0)}});
    small.addPreset("P", 0, 0, {{instrumentId(0)}});

    // Global zones, ranges at both levels, a ROM sample, a stereo pair and a percussion bank.
    SoundFontBuilder rich;
    rich.addSample({"Low", {100, 200, 300}, 44100, 48, 0, 0, 2});
    rich.addRomSample("Rom", 0, 100);
    rich.addStereoPair({"L", {1, 2}}, {"R", {3, 4}});
    rich.addInstrument(
        "Split", {{generator(34, -500)}, {keyRange(0, 63), sampleId(0)}, {keyRange(64, 127), sampleId(1)}});
    rich.addInstrument("Stereo", {{velocityRange(0, 80), sampleId(2)}, {sampleId(3)}});
    rich.addPreset("Piano", 0, 0, {{keyRange(30, 90), instrumentId(0)}, {instrumentId(1)}});
    rich.addPreset("Global", 0, 1, {{velocityRange(10, 20)}, {velocityRange(0, 100), instrumentId(1)}});
    rich.addPreset("Drums", 128, 0, {{instrumentId(0)}});

    // Zones that push their positions outside the data, and loops that end before they start.
    SoundFontBuilder edges;
    edges.addSample({"Edge", {1000, -1000, 32767, -32768}, 44100, 60, 0, 3, 1});
    edges.addInstrument(
        "Offsets", {{generator(4, 2), generator(12, -2), sampleId(0)},
                    {keyRange(0, 31), generator(54, 1), sampleId(0)},
                    {keyRange(32, 47), generator(0, -50), generator(50, 3), generator(54, 3), sampleId(0)}});
    edges.addPreset("Edges", 0, 0, {{instrumentId(0)}});
    return {{"small", small.bytes()}, {"rich", rich.bytes()}, {"edges", edges.bytes()}};
}
