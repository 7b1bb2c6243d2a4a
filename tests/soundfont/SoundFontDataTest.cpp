// SoundFontData: loading SoundFont 2 files made by the project's builder, presets and their status,
// zone building and lookup per channel slot, generator defaults, the files it refuses and why, and
// sharing by reference count.

#include "modules/audio/SoundFontData.h"
#include "support/AllocationCounter.h"
#include "support/Hex.h"
#include "support/RiffBuilder.h"
#include "support/SoundFontBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace ks::test;

namespace
{
// Builds SoundFont files in memory, loads them into a SoundFontData, and checks the zones, names,
// statuses and error texts that come back. Most tests use one fixture font, loaded afresh each
// time so that slot changes in one test do not reach another. A lookup needs a slot's bank and
// preset set first, since setting them builds the zones that FindZone then searches. This helper
// expects a clean load and reports a failure without stopping the test, so the tests of refused
// files call Load themselves.
std::unique_ptr<SoundFontData> load(const std::vector<uint8_t>& bytes)
{
    auto font = std::make_unique<SoundFontData>();
    CMemFile file(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(font->Load(file), 0) << font->GetLoadError();
    EXPECT_EQ(font->GetLoadError(), "");
    return font;
}

// The fixture font's samples and instruments, in the order the builder numbers them.
enum : uint16_t
{
    // The numbers are positions, so this order must follow the add calls in fixtureBuilder. A
    // stereo pair takes two places: after Low 0, High 1 and Rom 2 it becomes 3 and 4.
    sLow,
    sHigh,
    sRom,
    sLeft,
    sRight,
};
enum : uint16_t
{
    // Same rule as for the samples: a new instrument goes in at the same place here and in
    // fixtureBuilder, or presets will name the wrong one.
    iLayered,
    iRom,
    iHighKeys,
    iStereo,
    iNoSamples,
};
constexpr uint16_t kAttack = 34; // volume envelope attack

// Builds a font in which each preset shows one rule of zone building. Tests count zones and name
// presets by number, so changing an instrument or preset here changes results in several tests.
// The arguments of addPreset are name, bank, preset number and zones.
SoundFontBuilder fixtureBuilder()
{
    SoundFontBuilder b;
    b.addSample({"Low", {100, 200, 300, 400}, 44100, 60});
    b.addSample({"High", {500, 600}, 22050, 72});
    b.addRomSample("Rom", 0, 1000);
    b.addStereoPair({"L", {1, 2}}, {"R", {3, 4}});

    // A global zone first: its attack is where the zones after it start.
    b.addInstrument("Layered", {{generator(kAttack, -500)},
                                {keyRange(0, 63), sampleId(sLow)},
                                {generator(kAttack, -100), generator(kAttack, -200), keyRange(64, 127),
                                 sampleId(sHigh)}});
    // No key range is given, so the zone keeps the default and covers keys 0 to 127.
    b.addInstrument("Rom", {{sampleId(sRom)}});
    b.addInstrument("High keys", {{keyRange(80, 90), sampleId(sLow)}});
    // Both zones cover every key and velocity, so a lookup has to choose between them.
    b.addInstrument("Stereo", {{sampleId(sLeft)}, {sampleId(sRight)}});
    // The only zone names no sample, so it counts as a global zone and leaves nothing to play.
    b.addInstrument("No samples", {{generator(kAttack, 0)}});

    b.addPreset("Piano", 0, 0, {{instrumentId(iLayered)}});
    // The range 60-72 cuts 0-63 to 60-63 and 64-127 to 64-72. Over 80-90 it gives 80-72, an empty
    // range. That zone is still built, so this preset makes three zones, of which two can play.
    b.addPreset("Ranged", 0, 1,
                {{keyRange(60, 72), instrumentId(iLayered)}, {keyRange(60, 72), instrumentId(iHighKeys)}});
    b.addPreset("Rom", 0, 2, {{instrumentId(iRom)}});
    b.addPreset("Ram first", 0, 3, {{instrumentId(iLayered)}, {instrumentId(iRom)}});
    // The first zone names no instrument, which makes it the preset's global zone. Its range 0-10
    // must not limit the zone after it, which plays keys 80 to 90.
    b.addPreset("Global zone", 0, 4, {{keyRange(0, 10)}, {instrumentId(iHighKeys)}});
    b.addPreset("Overlap", 0, 5, {{instrumentId(iLayered)}, {instrumentId(iHighKeys)}});
    b.addPreset("Stereo", 0, 6, {{instrumentId(iStereo)}});
    b.addPreset("Silent", 0, 7, {{instrumentId(iNoSamples)}});
    // Splits by velocity between a RAM and a ROM instrument, so it serves both the velocity
    // lookups and the status of a mixed preset.
    b.addPreset(
        "Velocity", 0, 8,
        {{velocityRange(0, 63), instrumentId(iLayered)}, {velocityRange(64, 127), instrumentId(iRom)}});
    // The only preset of bank 1, and it has only a ROM sample. A RAM preset added to this bank
    // would break the ROM-only check.
    b.addPreset("Rom bank", 1, 0, {{instrumentId(iRom)}});
    b.addPreset("Drums", 128, 0, {{instrumentId(iLayered)}});
    return b;
}

std::unique_ptr<SoundFontData> fixtureFont()
{
    return load(fixtureBuilder().bytes());
}

// Hex text for a run of zero bytes. It pads the 20-byte name fields, for example one letter and
// zeros(19).
std::string zeros(int bytes)
{
    std::string hex;
    for (int i = 0; i < bytes; ++i)
        hex += "00 ";
    return hex;
}
} // namespace

// Ties the builder to a file written out by hand. The other tests take their files from the
// builder, so without this check a mistake shared by builder and loader could go unseen.
TEST(SoundFontData, HandWrittenFileEqualsTheBuildersAndLoads)
{
    // One preset "P" over one instrument "I" over one sample "S" of 4 points (loop 1 to 3, 22050 Hz,
    // root key 60), with the format's 46 zero points after it.
    // clang-format off
    const std::string hex =
        "52494646 0a020000 7366626b"
        "4c495354 2a000000 494e464f"
        "  6966696c 04000000 02000100"
        "  69736e67 08000000 454d5538 30303000"
        "  494e414d 02000000 5400"
        "4c495354 70000000 73647461"
        "  736d706c 64000000 0100 0200 ffff 0080" + zeros(92) +
        "4c495354 54010000 70647461"
        "  70686472 4c000000"
        "    50"     + zeros(19) + "0000 0000 0000" + zeros(12) +
        "    454f50" + zeros(17) + "0000 0000 0100" + zeros(12) +
        "  70626167 08000000 0000 0000 0100 0000"
        "  706d6f64 0a000000" + zeros(10) +
        "  7067656e 08000000 2900 0000 0000 0000"
        "  696e7374 2c000000"
        "    49"     + zeros(19) + "0000"
        "    454f49" + zeros(17) + "0100"
        "  69626167 08000000 0000 0000 0100 0000"
        "  696d6f64 0a000000" + zeros(10) +
        "  6967656e 08000000 3500 0000 0000 0000"
        "  73686472 5c000000"
        "    53"     + zeros(19) + "00000000 04000000 01000000 03000000 22560000 3c 00 0000 0100"
        "    454f53" + zeros(17) + zeros(20) + "00 00 0000 0000";
    // clang-format on
    const std::vector<uint8_t> file = bytesFromHex(hex);

    SoundFontBuilder b;
    b.addSample({"S", {1, 2, -1, -32768}, 22050, 60, 0, 1, 3});
    b.addInstrument("I", {{sampleId(0)}});
    b.addPreset("P", 0, 0, {{instrumentId(0)}});
    SoundFontWriteOptions options;
    // The name is stored in the file and so is part of the comparison; it must match the one in
    // the hand-written bytes.
    options.name = "T";
    // Compared as hex text, so a mismatch prints as readable bytes.
    EXPECT_EQ(hexFromBytes(b.bytes(options)), hexFromBytes(file));

    auto font = load(file);
    EXPECT_EQ(font->GetPresetName(0, 0), u"P");
    EXPECT_EQ(font->GetPresetStatus(0, 0), 0);
    // The bank is only stored here, because the slot has no preset yet. The next call has both and
    // builds the zones.
    font->SetChannelBank(0, 0);
    font->SetChannelPreset(0, 0);
    const Jzone* zone = font->FindZone(0, 60, 100);
    ASSERT_NE(zone, nullptr);
    // The generator holds an index into the sample headers, which is why header 0 is read next.
    EXPECT_EQ(zone->GetGenerator(kSfGenSampleId), 0);
    const SfSampleHeader* s = font->GetSampleHeader(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s->name), "S");
    EXPECT_EQ(s->start, 0u);
    EXPECT_EQ(s->end, 4u);
    EXPECT_EQ(s->loopStart, 1u);
    EXPECT_EQ(s->loopEnd, 3u);
    EXPECT_EQ(s->sampleRate, 22050u);
    EXPECT_EQ(s->rootKey, 60);
    EXPECT_EQ(s->type, kSfSampleMono);
    // 4 points and 46 zero points make 50. This must stop the test if it fails, because the next
    // check reads five points from the pointer.
    ASSERT_EQ(font->GetSampleCount(), 50u);
    // The fifth value is the first of the zero points after the sample.
    EXPECT_EQ(std::vector<int16_t>(font->GetSampleData(), font->GetSampleData() + 5),
              (std::vector<int16_t>{1, 2, -1, -32768, 0}));
}

TEST(SoundFontData, ANewObjectHasEmptySlotsAndFindsNothing)
{
    SoundFontData font;
    EXPECT_EQ(font.GetRefCount(), 0);
    for (int16_t c = 0; c < SoundFontData::kChannelSlots; ++c)
    {
        // 255 marks an empty slot. Preset numbers end at 127, so it cannot match one.
        EXPECT_EQ(font.GetChannelPreset(c), 255);
        EXPECT_EQ(font.GetChannelBank(c), 255);
        EXPECT_TRUE(font.IsChannelEnabled(c));
        EXPECT_EQ(font.FindZone(c, 60, 100), nullptr);
    }
    EXPECT_EQ(font.FindPreset(0, 0), nullptr);
    EXPECT_EQ(font.GetPresetStatus(0, 0), 1);
    // With no preset headers loaded the answer is false. A loaded file holding only the terminal
    // record answers true, as a later test shows.
    EXPECT_FALSE(font.IsBankRomOnly(0));
    // The bank is still 255, so the number is stored but no zones come of it.
    font.SetChannelPreset(0, 0);
    EXPECT_EQ(font.GetChannelPreset(0), 0);
    EXPECT_EQ(font.FindZone(0, 60, 100), nullptr);
}

TEST(SoundFontData, ZonesComeFromTheInstrumentsNarrowedByThePresetsRanges)
{
    struct Row
    {
        const char* name;
        uint16_t bank, preset;
        int16_t key, velocity;
        int sample; // -1: no zone
        uint8_t keyLow = 0, keyHigh = 0;
        // What a zone has when neither it nor a global zone sets the attack. Rows over instruments
        // without a global zone rely on this default.
        int32_t attack = -12000;
    } rows[] = {
        {"the low split, with the global zone's attack", 0, 0, 30, 100, sLow, 0, 63, -500},
        {"the high split; the last record of a generator counts", 0, 0, 100, 100, sHigh, 64, 127, -200},
        {"a preset range narrows an instrument range (60-72 over 0-63)", 0, 1, 61, 100, sLow, 60, 63, -500},
        {"... and 60-72 over 64-127", 0, 1, 72, 100, sHigh, 64, 72, -200},
        {"outside the preset's range", 0, 1, 59, 100, -1},
        {"60-72 over 80-90 leaves an empty range that never plays", 0, 1, 85, 100, -1},
        {"a global preset zone narrows nothing", 0, 4, 85, 100, sLow, 80, 90},
        {"... and adds nothing", 0, 4, 5, 100, -1},
        {"where zones overlap, the later preset zone wins", 0, 5, 85, 100, sLow, 80, 90},
        {"... elsewhere the earlier one plays", 0, 5, 70, 100, sHigh, 64, 127, -200},
        {"a velocity range narrows velocities", 0, 8, 30, 10, sLow, 0, 63, -500},
        {"... the upper velocities", 0, 8, 30, 100, sRom, 0, 127},
        {"two zones of a stereo pair: the later one", 0, 6, 60, 100, sRight, 0, 127},
        {"the same bank and preset in another bank", 128, 0, 30, 100, sLow, 0, 63, -500},
        {"an absent preset", 0, 99, 60, 100, -1},
        {"an instrument without sample zones", 0, 7, 60, 100, -1},
        {"a key outside every range", 0, 0, 128, 100, -1},
    };
    // One font and one slot serve all rows, so each row also has to replace the zones of the row
    // before. The absent preset follows a row whose zones cover key 60; zones left behind would be
    // found there.
    auto font = fixtureFont();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        font->SetChannelBank(4, int16_t(row.bank));
        font->SetChannelPreset(4, int16_t(row.preset));
        const Jzone* zone = font->FindZone(4, row.key, row.velocity);
        if (row.sample < 0)
        {
            EXPECT_EQ(zone, nullptr);
            continue;
        }
        // A missing zone ends the whole test here, since the checks below read through the
        // pointer.
        ASSERT_NE(zone, nullptr);
        EXPECT_EQ(zone->channel, 4);
        EXPECT_EQ(zone->GetGenerator(kSfGenSampleId), row.sample);
        EXPECT_EQ(zone->RangeLow(kSfGenKeyRange), row.keyLow);
        EXPECT_EQ(zone->RangeHigh(kSfGenKeyRange), row.keyHigh);
        EXPECT_EQ(zone->GetGenerator(kAttack), row.attack);
    }
}

TEST(SoundFontData, ChannelSlotsRebuildOnlyTheirOwnZones)
{
    // Slots 2, 3 and 5 keep their state from step to step, so the order of the blocks matters.
    auto font = fixtureFont();
    // A bank without a preset stores the bank and builds nothing; the preset then builds with it.
    font->SetChannelBank(2, 1);
    EXPECT_EQ(font->GetChannelBank(2), 1);
    EXPECT_TRUE(font->GetZones(2).empty());
    font->SetChannelPreset(2, 0);
    ASSERT_EQ(font->GetZones(2).size(), 1u);
    EXPECT_EQ(font->GetZones(2)[0].GetGenerator(kSfGenSampleId), sRom);
    // A changed bank rebuilds when the slot has a preset.
    font->SetChannelBank(2, 0);
    // The slot still holds preset 0, which in bank 0 is the layered instrument. Its global zone is
    // not counted, which leaves two.
    EXPECT_EQ(font->GetZones(2).size(), 2u);

    // Rebuilding slot 3 leaves the other slots' zones as they were.
    font->SetChannelBank(5, 0);
    font->SetChannelPreset(5, 6);
    // A copy, because the comparison below needs the zones as they were before slot 3 was rebuilt.
    const std::vector<Jzone> slot5(font->GetZones(5).begin(), font->GetZones(5).end());
    font->SetChannelBank(3, 0);
    // Two rebuilds with different presets, so that slot 3 both fills its zones and replaces them
    // while slot 5 must stay the same.
    font->SetChannelPreset(3, 1);
    font->SetChannelPreset(3, 5);
    ASSERT_EQ(font->GetZones(5).size(), slot5.size());
    for (size_t i = 0; i < slot5.size(); ++i)
        EXPECT_EQ(std::memcmp(&font->GetZones(5)[i], &slot5[i], sizeof(Jzone)), 0);
    EXPECT_EQ(font->GetZones(2).size(), 2u);

    // The same preset again does not rebuild: zones built by hand stay.
    font->BuildZones(3, 0, 2);
    font->SetChannelPreset(3, 5);
    ASSERT_EQ(font->GetZones(3).size(), 1u);
    EXPECT_EQ(font->GetZones(3)[0].GetGenerator(kSfGenSampleId), sRom);

    // Values are stored as their low byte; 128 and above finds no preset.
    font->SetChannelPreset(3, 256 + 1);
    EXPECT_EQ(font->GetChannelPreset(3), 1);
    EXPECT_EQ(font->GetZones(3).size(), 3u);
    // The low byte of -1 is 255, the same value as an empty slot, and the old zones must go.
    font->SetChannelPreset(3, -1);
    EXPECT_EQ(font->GetChannelPreset(3), 255);
    EXPECT_TRUE(font->GetZones(3).empty());

    // Slots outside 0..15 are ignored.
    font->SetChannelPreset(16, 0);
    font->SetChannelBank(-1, 0);
    EXPECT_EQ(font->GetChannelPreset(16), 255);
    EXPECT_EQ(font->FindZone(16, 60, 100), nullptr);
    EXPECT_FALSE(font->IsChannelEnabled(16));
    font->SetChannelEnabled(7, false);
    EXPECT_FALSE(font->IsChannelEnabled(7));
}

TEST(SoundFontData, ARebuildAllocatesNothing)
{
    if (!AllocationScope::countingAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    // Loaded before the scope opens, so that the allocations of loading are not counted.
    auto font = fixtureFont();
    AllocationScope scope;
    // The presets make two or three zones each, and 99 does not exist, so growing, replacing and
    // emptying a slot are all covered.
    for (int16_t preset : {0, 1, 5, 8, 99})
        for (int16_t c = 0; c < SoundFontData::kChannelSlots; ++c)
        {
            font->SetChannelBank(c, 0);
            font->SetChannelPreset(c, preset);
            font->FindZone(c, 60, 100);
        }
    // Slot 0 still has preset 99, so this covers a bank change that finds no preset.
    font->SetChannelBank(0, 128);
    EXPECT_EQ(scope.allocations(), 0u);
}

TEST(SoundFontData, GeneratorsKeepTheirKindsAndDefaults)
{
    Jzone zone;
    // Fills in the values the table below expects. A range packs its low end in the low byte and
    // its high end in the high byte, so 0x7F00 is 0 to 127.
    zone.SetDefaults();
    struct Row
    {
        uint16_t number;
        int32_t value;
    } defaults[] = {{0, 0},       {8, 13500},   {21, -12000}, {23, -12000}, {25, -12000}, {26, -12000},
                    {27, -12000}, {28, -12000}, {30, -12000}, {33, -12000}, {34, -12000}, {35, -12000},
                    {36, -12000}, {37, 0},      {38, -12000}, {43, 0x7F00}, {44, 0x7F00}, {46, -1},
                    {47, -1},     {48, 0},      {56, 100},    {58, -1},     {59, 0}};
    for (const Row& row : defaults)
        EXPECT_EQ(zone.GetGenerator(row.number), row.value) << "generator " << row.number;

    // As a signed 16-bit value 40000 would read back as -25536, so sample indexes need their own
    // treatment.
    zone.SetGenerator({kSfGenSampleId, 40000});
    zone.SetGenerator({kAttack, 0xFFFF});
    // Generator 0 gets a value other than its default, so that the reads falling back to it below
    // can be recognised.
    zone.SetGenerator({0, 7});
    zone.SetGenerator({60, 1234}); // past the last generator: ignored
    EXPECT_EQ(zone.GetGenerator(kSfGenSampleId), 40000) << "an index is unsigned";
    EXPECT_EQ(zone.GetGenerator(kAttack), -1) << "a value is signed";
    EXPECT_EQ(zone.GetGenerator(60), 7) << "a number over 59 reads generator 0";
    EXPECT_EQ(zone.GetGenerator(0xFFFF), 7);
}

TEST(SoundFontData, PresetStatusAndRomOnlyBanks)
{
    auto font = fixtureFont();
    // Status 0 means at least one RAM sample, 2 means ROM samples only, and 1 means nothing to
    // play, whether the preset is absent or has no samples.
    struct Row
    {
        const char* name;
        uint16_t bank, preset;
        int status;
    } rows[] = {
        {"RAM samples", 0, 0, 0},
        {"only a ROM sample", 0, 2, 2},
        {"a RAM sample in an earlier zone than a ROM one", 0, 3, 0},
        {"a RAM and a ROM sample by velocity", 0, 8, 0},
        {"an instrument without samples", 0, 7, 1},
        {"absent", 0, 99, 1},
        {"absent bank", 3, 0, 1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(font->GetPresetStatus(row.bank, row.preset), row.status) << row.name;

    // Bank 0 has a ROM preset too, but one preset with RAM samples is enough to make this false.
    EXPECT_FALSE(font->IsBankRomOnly(0));
    EXPECT_TRUE(font->IsBankRomOnly(1));
    EXPECT_FALSE(font->IsBankRomOnly(128));
    EXPECT_TRUE(font->IsBankRomOnly(2)) << "a bank without presets";
}

TEST(SoundFontData, NamesAreWindows1252UpToTwentyBytes)
{
    SoundFontBuilder b;
    b.addSample({"S", {1}});
    b.addInstrument("I", {{sampleId(0)}});
    // In Windows-1252 the byte 0x80 is the euro sign, while in Latin-1 it is a control character,
    // so this byte tells the two apart. The space also ends the first hex escape.
    b.addPreset("Caf\xE9 \x80", 0, 0, {{instrumentId(0)}});
    // 26 letters for a field of 20 bytes: the stored name stops at T and has no zero after it, so
    // reading must stop at the field's end.
    b.addPreset("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, 1, {{instrumentId(0)}});
    auto font = load(b.bytes());
    EXPECT_EQ(font->GetPresetName(0, 0), u"Caf\u00e9 \u20ac");
    EXPECT_EQ(font->GetPresetName(0, 1), u"ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(font->GetPresetName(0, 2), u"");
    // The terminal record is not counted among the presets.
    ASSERT_EQ(font->GetPresetHeaders().size(), 2u);
}

TEST(SoundFontData, StereoLinksOutsideTheSampleHeadersPlayAsMono)
{
    SoundFontBuilder b;
    b.addStereoPair({"L", {1}}, {"R", {2}});
    SfSampleHeader lost;
    lost.type = kSfSampleLeft;
    // The file has four headers and the terminal record, so 99 points outside them.
    lost.link = 99;
    b.addSampleHeader(lost);
    // Only the side may change to mono; the ROM flag has to survive.
    lost.type = kSfSampleRom | kSfSampleRight;
    b.addSampleHeader(lost);
    auto font = load(b.bytes());
    EXPECT_EQ(font->GetSampleHeader(0)->type, kSfSampleLeft);
    EXPECT_EQ(font->GetSampleHeader(0)->link, 1);
    EXPECT_EQ(font->GetSampleHeader(1)->type, kSfSampleRight);
    EXPECT_EQ(font->GetSampleHeader(2)->type, kSfSampleMono);
    EXPECT_EQ(font->GetSampleHeader(3)->type, kSfSampleRom | kSfSampleMono);
    // The headers are 0 to 3, so index 4 is the terminal record and 5 is the first one outside.
    EXPECT_NE(font->GetSampleHeader(4), nullptr) << "the terminal record";
    EXPECT_EQ(font->GetSampleHeader(5), nullptr);
}

TEST(SoundFontData, FilesWhoseRecordsDisagreeAreRefusedWithTheirReason)
{
    // Presets 0 and 1 over one instrument of two zones over one sample:
    //   phdr first zones 0 1 2, pbag first generators 0 1 3 (pgen 4 records),
    //   inst first zones 0 2, ibag first generators 0 2 3 (igen 4 records), shdr 2 records.
    SoundFontBuilder small;
    small.addSample({"S", {1, 2}});
    small.addInstrument("I", {{keyRange(0, 63), sampleId(0)}, {sampleId(0)}});
    small.addPreset("A", 0, 0, {{instrumentId(0)}});
    small.addPreset("B", 0, 1, {{keyRange(0, 10), instrumentId(0)}});
    // Takes fresh records on each call, so one row's damage does not carry over into the next.
    const auto tampered =
        [&](std::function<void(SoundFontRecords&)> change, SoundFontWriteOptions options = {})
    {
        SoundFontRecords r = small.records();
        change(r);
        return writeSoundFont(r, options);
    };
    SoundFontWriteOptions noInstruments;
    // Leaving the chunk out gives zero instruments, so even instrument 0 is out of range.
    noInstruments.omit = {"inst"};

    // 82 preset zones over an instrument of 100 zones: 8200 zones for one slot.
    SoundFontBuilder big;
    big.addSample({"S", {1}});
    big.addInstrument("I", std::vector<SoundFontBuilder::Zone>(100, {sampleId(0)}));
    big.addPreset("Big", 0, 0, std::vector<SoundFontBuilder::Zone>(82, {instrumentId(0)}));

    struct Row
    {
        const char* name;
        std::vector<uint8_t> file;
        // Compared in full, so rewording a message means changing it here too. The instrument
        // count in the text leaves out the terminal record, but the sample count includes it: this
        // file has one sample and the text says 2.
        const char* reason;
    } rows[] = {
        {"text", bytesFromHex("68 65 6c 6c 6f 20 77 6f 72 6c 64 21"), "the file is not a RIFF file"},
        {"a WAVE file", RiffBuilder("WAVE").chunk("data", {0, 0}).bytes(),
         "not a SoundFont 2 file (RIFF form \"WAVE\")"},
        {"preset zones going backwards",
         tampered(
             [](SoundFontRecords& r)
             {
                 // Lowering only the last record would give 0 1 1, which is still in order.
                 // Raising this one first gives 0 2 1, a real step back.
                 r.presetHeaders[1].firstZone = 2;
                 r.presetHeaders[2].firstZone = 1;
             }),
         "preset header 2: first preset zone 1 comes before the previous one's 2"},
        {"preset zones past the preset zone records",
         tampered([](SoundFontRecords& r) { r.presetHeaders[2].firstZone = 3; }),
         "preset header 2: first preset zone 3 lies past the 3 preset zones"},
        {"preset generators going backwards",
         tampered([](SoundFontRecords& r) { r.presetZones[2].firstGenerator = 0; }),
         "preset zone 2: first preset generator 0 comes before the previous one's 1"},
        {"preset generators past their records",
         tampered([](SoundFontRecords& r) { r.presetZones[2].firstGenerator = 5; }),
         "preset zone 2: first preset generator 5 lies past the 4 preset generators"},
        {"instrument zones going backwards",
         tampered(
             [](SoundFontRecords& r)
             {
                 // The first zones are 0 and 2, and nothing is below 0. The first has to go up
                 // before the second can come before it.
                 r.instruments[0].firstZone = 2;
                 r.instruments[1].firstZone = 1;
             }),
         "instrument 1: first instrument zone 1 comes before the previous one's 2"},
        {"instrument zones past their records",
         tampered([](SoundFontRecords& r) { r.instruments[1].firstZone = 3; }),
         "instrument 1: first instrument zone 3 lies past the 3 instrument zones"},
        {"instrument generators going backwards",
         tampered([](SoundFontRecords& r) { r.instrumentZones[2].firstGenerator = 1; }),
         "instrument zone 2: first instrument generator 1 comes before the previous one's 2"},
        {"instrument generators past their records",
         tampered([](SoundFontRecords& r) { r.instrumentZones[2].firstGenerator = 9; }),
         "instrument zone 2: first instrument generator 9 lies past the 4 instrument generators"},
        {"a preset naming an instrument that is not there",
         tampered([](SoundFontRecords& r) { r.presetGenerators[0].amount = 1; }),
         "preset generator 0 names instrument 1, but the file has 1"},
        {"no instrument chunk", tampered([](SoundFontRecords&) {}, noInstruments),
         "preset generator 0 names instrument 0, but the file has 0"},
        {"an instrument naming a sample that is not there",
         tampered([](SoundFontRecords& r) { r.instrumentGenerators[1].amount = 2; }),
         "instrument generator 1 names sample 2, but the file has 2"},
        {"a preset making more zones than are played", big.bytes(),
         "preset 0 of bank 0 would make 8200 zones; at most 8192 are played"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        SoundFontData font;
        CMemFile file(row.file.data(), uint32_t(row.file.size()));
        EXPECT_EQ(font.Load(file), 1);
        EXPECT_EQ(font.GetLoadError(), row.reason);
        // The damage lies in the records, not in the samples, so a refused load must also drop
        // whatever it had read by then.
        EXPECT_TRUE(font.GetPresetHeaders().empty()) << "nothing stays loaded";
        EXPECT_EQ(font.GetSampleCount(), 0u);
    }

    // The untampered file, and the largest preset the cap allows (64 zones over 128), load.
    load(small.bytes());
    // 64 preset zones over 128 instrument zones make exactly 8192, which shows that the limit
    // itself is still allowed.
    SoundFontBuilder atCap;
    atCap.addSample({"S", {1}});
    atCap.addInstrument("I", std::vector<SoundFontBuilder::Zone>(128, {sampleId(0)}));
    atCap.addPreset("Big", 0, 0, std::vector<SoundFontBuilder::Zone>(64, {instrumentId(0)}));
    auto font = load(atCap.bytes());
    font->SetChannelBank(15, 0);
    font->SetChannelPreset(15, 0);
    EXPECT_EQ(font->GetZones(15).size(), 8192u);
}

TEST(SoundFontData, FilesWithoutPresetHeadersLoadAndFindNothing)
{
    const std::vector<uint8_t> whole = fixtureBuilder().bytes();
    SoundFontWriteOptions noHeaders;
    noHeaders.omit = {"phdr"};
    SoundFontWriteOptions lyingHeaders;
    // The chunk is there, but its size field reaches far past the end, so its records must not be
    // used.
    lyingHeaders.claimedSizes = {{"phdr", 0x7FFFFFFF}};
    std::vector<uint8_t> cutInSamples = whole;
    cutInSamples.resize(200); // inside "smpl": the walk never reaches "pdta"
    struct Row
    {
        const char* name;
        std::vector<uint8_t> file;
    } rows[] = {
        {"no preset header chunk", fixtureBuilder().bytes(noHeaders)},
        {"a preset header chunk claiming more than the file", fixtureBuilder().bytes(lyingHeaders)},
        {"a file cut inside the samples", cutInSamples},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // These files count as loaded: the helper expects result 0 and no error text, unlike the
        // refused files above.
        auto font = load(row.file);
        EXPECT_EQ(font->FindPreset(0, 0), nullptr);
        EXPECT_EQ(font->GetPresetStatus(0, 0), 1);
        EXPECT_EQ(font->GetPresetName(0, 0), u"");
        // Without headers no bank counts as ROM-only. The file at the end has the terminal record
        // and gives the opposite answer.
        EXPECT_FALSE(font->IsBankRomOnly(0));
        EXPECT_FALSE(font->BuildZones(0, 0, 0));
        font->SetChannelBank(0, 0);
        font->SetChannelPreset(0, 0);
        EXPECT_EQ(font->FindZone(0, 60, 100), nullptr);
    }

    // Only the terminal record: no preset is found, and every bank counts as ROM-only.
    auto empty = load(SoundFontBuilder().bytes());
    EXPECT_EQ(empty->FindPreset(0, 0), nullptr);
    EXPECT_TRUE(empty->IsBankRomOnly(0));
}

TEST(SoundFontData, TheLastReleaseGoesToTheHandler)
{
    struct Handed
    {
        SoundFontData* font = nullptr;
        int calls = 0;
    } handed;
    // Made with plain new because the reference count owns it. The count starts at 0, so the two
    // AddRef calls below bring it to 2.
    auto* font = new SoundFontData;
    font->SetReleaseHandler(
        [](SoundFontData* f, void* context)
        {
            auto* h = static_cast<Handed*>(context);
            h->font = f;
            ++h->calls;
        },
        &handed);
    font->AddRef();
    font->AddRef();
    // From 2 to 1: someone still holds the font, so the handler must stay quiet.
    font->Release();
    EXPECT_EQ(handed.calls, 0);
    EXPECT_EQ(font->GetRefCount(), 1);
    // From 1 to 0: the handler gets the font instead of it being deleted, so the pointer is still
    // valid and the test has to free it.
    font->Release();
    EXPECT_EQ(handed.calls, 1);
    EXPECT_EQ(handed.font, font);
    delete handed.font; // where the GUI side frees it

    // Without a handler the last holder deletes it (the leak checker sees the rest).
    auto* alone = new SoundFontData;
    // The count has to go up to 1 first, so that the Release below is the last one and frees the
    // object.
    alone->AddRef();
    alone->Release();
}
