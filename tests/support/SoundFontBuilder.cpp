/*
 * Builds SoundFont files in memory in two steps, so that tests can change the tables in between.
 * SoundFontBuilder collects samples, instruments and presets, and records() flattens them into
 * tables that refer to one another by index. writeSoundFont then writes the tables as RIFF chunks,
 * and its options can leave chunks out or claim other sizes for them. Samples are added before the
 * instruments that use them, and instruments before presets, because the add methods return the
 * index a zone needs.
 */
#include "SoundFontBuilder.h"

#include "RiffBuilder.h"

#include <algorithm>
#include <cstring>

namespace ks::test
{
namespace
{
// The format asks for zero points after each sample, so that a player interpolating past the end
// does not run into the next sample.
constexpr uint32_t kZeroPointsAfterSample = 46;

// Appends values to `out` with the low byte first, as RIFF data needs: u16(0x1234) gives 34 12.
// Assigning {} starts the next chunk.
struct Writer
{
    std::vector<uint8_t> out;
    void u8(uint8_t v) { out.push_back(v); }
    void u16(uint16_t v)
    {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    void u32(uint32_t v)
    {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    void name(const char (&field)[20]) { out.insert(out.end(), field, field + 20); }
    void text(std::string_view s)
    {
        // A zero-terminated text of even length.
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
        // Evenness is judged on the whole buffer, so the text should start at an even offset.
        // "EMU8000" with its zero makes 8 bytes and needs no padding; a name of four letters makes
        // 5 and gets one more.
        if (out.size() & 1) out.push_back(0);
    }
};

void zoneHeaders(Writer& w, const std::vector<SfZoneHeader>& zones)
{
    for (const SfZoneHeader& z : zones)
    {
        w.u16(z.firstGenerator);
        w.u16(z.firstModulator);
    }
}

void generators(Writer& w, const std::vector<SfGenerator>& gens)
{
    for (const SfGenerator& g : gens)
    {
        w.u16(g.number);
        w.u16(g.amount);
    }
}

/// Lays out named zone lists: the records' first indices and the zones' generators, closed by the
/// terminal zone and generator records.
template <class Record, class Named, class Fill>
void layOut(const std::vector<Named>& named, std::vector<Record>& records, std::vector<SfZoneHeader>& zones,
            std::vector<SfGenerator>& gens, Fill fill)
{
    // A record stores only where its zones start; they end where the next record's zones start.
    // With two entries of 2 and 1 zones, the first indices are 0 and 2, and the terminal record
    // holds 3.
    for (const Named& n : named)
    {
        Record r;
        setRecordName(r.name, n.name);
        r.firstZone = uint16_t(zones.size());
        fill(r, n);
        records.push_back(r);
        for (const auto& zone : n.zones)
        {
            // The generator index is taken before the zone's generators are appended, so it points
            // at the first of them. No modulators are laid out, hence the 0.
            zones.push_back({uint16_t(gens.size()), 0});
            gens.insert(gens.end(), zone.begin(), zone.end());
        }
    }
    // The terminal records close the last real entry and are written even when `named` is empty.
    Record terminal;
    terminal.firstZone = uint16_t(zones.size());
    records.push_back(terminal);
    zones.push_back({uint16_t(gens.size()), 0});
    gens.push_back({0, 0});
}
} // namespace

void setRecordName(char (&field)[20], std::string_view text)
{
    std::memset(field, 0, sizeof field);
    // Shorter names are filled up with zeros; a name of 20 characters or more is cut to 20 and has
    // no terminating zero.
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
}

// A negative amount keeps its bit pattern: -1 is stored as 0xFFFF.
SfGenerator generator(uint16_t number, int16_t amount)
{
    return {number, uint16_t(amount)};
}

// The low key goes in the low byte: keys 36 to 60 give 0x3C24.
SfGenerator keyRange(uint8_t low, uint8_t high)
{
    return {kSfGenKeyRange, uint16_t(low | (high << 8))};
}

SfGenerator velocityRange(uint8_t low, uint8_t high)
{
    return {kSfGenVelocityRange, uint16_t(low | (high << 8))};
}

SfGenerator instrumentId(uint16_t instrument)
{
    return {kSfGenInstrument, instrument};
}

SfGenerator sampleId(uint16_t sample)
{
    return {kSfGenSampleId, sample};
}

// Stores the header as given and adds no points, so a test can describe a sample whose positions
// do not match the data.
uint16_t SoundFontBuilder::addSampleHeader(const SfSampleHeader& header)
{
    samples_.push_back(header);
    return uint16_t(samples_.size() - 1);
}

// Loop points are given relative to the sample and stored as positions in the shared point data.
// After a first sample of 400 points, the next starts at 446, and its loopStart of 10 becomes 456.
// The end does not count the zero points.
uint16_t SoundFontBuilder::addSample(const Sample& sample)
{
    SfSampleHeader h;
    setRecordName(h.name, sample.name);
    h.start = uint32_t(points_.size());
    h.end = h.start + uint32_t(sample.points.size());
    h.loopStart = h.start + sample.loopStart;
    h.loopEnd = h.start + sample.loopEnd;
    h.sampleRate = sample.sampleRate;
    h.rootKey = sample.rootKey;
    h.correction = sample.correction;
    h.type = kSfSampleMono;
    points_.insert(points_.end(), sample.points.begin(), sample.points.end());
    points_.insert(points_.end(), kZeroPointsAfterSample, 0);
    return addSampleHeader(h);
}

// Each half names the other by index in `link`. The left one's index is returned; the right one
// follows it directly.
uint16_t SoundFontBuilder::addStereoPair(const Sample& left, const Sample& right)
{
    const uint16_t l = addSample(left);
    const uint16_t r = addSample(right);
    samples_[l].type = kSfSampleLeft;
    samples_[l].link = r;
    samples_[r].type = kSfSampleRight;
    samples_[r].link = l;
    return l;
}

// The positions refer to ROM, so no points are added; the loop spans the whole range.
uint16_t SoundFontBuilder::addRomSample(std::string_view name, uint32_t start, uint32_t end)
{
    SfSampleHeader h;
    setRecordName(h.name, name);
    h.start = start;
    h.end = end;
    h.loopStart = start;
    h.loopEnd = end;
    h.sampleRate = 44100;
    h.type = kSfSampleRom | kSfSampleMono;
    return addSampleHeader(h);
}

uint16_t SoundFontBuilder::addInstrument(std::string_view name, const std::vector<Zone>& zones)
{
    // The two zeros fill the bank and preset numbers, which an instrument does not use.
    instruments_.push_back({std::string(name), 0, 0, zones});
    return uint16_t(instruments_.size() - 1);
}

void SoundFontBuilder::addPreset(std::string_view name, uint16_t bank, uint16_t preset,
                                 const std::vector<Zone>& zones)
{
    presets_.push_back({std::string(name), bank, preset, zones});
}

SoundFontRecords SoundFontBuilder::records() const
{
    SoundFontRecords r;
    r.samplePoints = points_;
    layOut(presets_, r.presetHeaders, r.presetZones, r.presetGenerators,
           [](SfPresetHeader& h, const Named& n)
           {
               h.bank = n.bank;
               h.preset = n.preset;
           });
    // layOut leaves the terminal record last, so back() is the one to be named here.
    r.presetHeaders.back().preset = 0;
    setRecordName(r.presetHeaders.back().name, "EOP");
    layOut(instruments_, r.instruments, r.instrumentZones, r.instrumentGenerators,
           [](SfInstrument&, const Named&) {});
    setRecordName(r.instruments.back().name, "EOI");
    r.sampleHeaders = samples_;
    SfSampleHeader terminal;
    setRecordName(terminal.name, "EOS");
    terminal.rootKey = 0;
    terminal.type = 0;
    r.sampleHeaders.push_back(terminal);
    return r;
}

std::vector<uint8_t> writeSoundFont(const SoundFontRecords& records, const SoundFontWriteOptions& options)
{
    RiffBuilder riff("sfbk");
    auto add = [&](const char* id, const std::vector<uint8_t>& data)
    {
        if (options.omit.count(id)) return;
        riff.chunk(id, data);
        // claimSize takes no chunk id, so it has to follow directly on the chunk it is meant for.
        // An omitted chunk returns earlier and claims nothing.
        if (const auto claim = options.claimedSizes.find(id); claim != options.claimedSizes.end())
            riff.claimSize(claim->second);
    };

    riff.beginList("INFO");
    Writer w;
    w.u16(2);
    w.u16(1);
    add("ifil", w.out);
    w = {};
    w.text("EMU8000");
    add("isng", w.out);
    w = {};
    w.text(options.name);
    add("INAM", w.out);
    riff.endList();

    riff.beginList("sdta");
    w = {};
    for (int16_t p : records.samplePoints)
        w.u16(uint16_t(p));
    add("smpl", w.out);
    riff.endList();

    riff.beginList("pdta");
    w = {};
    for (const SfPresetHeader& h : records.presetHeaders)
    {
        w.name(h.name);
        w.u16(h.preset);
        w.u16(h.bank);
        w.u16(h.firstZone);
        w.u32(h.library);
        w.u32(h.genre);
        w.u32(h.morphology);
    }
    add("phdr", w.out);
    // The zones, modulators and generators of the preset level, then of the instrument level.
    const auto zoneLevel = [&](const char* bagId, const std::vector<SfZoneHeader>& zones, const char* modId,
                               uint32_t modulators, const char* genId, const std::vector<SfGenerator>& gens)
    {
        Writer z;
        zoneHeaders(z, zones);
        add(bagId, z.out);
        // Modulators are given only as a count and written as zeroed records of 10 bytes each: a
        // count of 3 gives 30 bytes.
        add(modId, std::vector<uint8_t>(size_t(modulators) * 10, 0));
        z = {};
        generators(z, gens);
        add(genId, z.out);
    };
    zoneLevel("pbag", records.presetZones, "pmod", records.presetModulators, "pgen",
              records.presetGenerators);
    w = {};
    for (const SfInstrument& i : records.instruments)
    {
        w.name(i.name);
        w.u16(i.firstZone);
    }
    add("inst", w.out);
    zoneLevel("ibag", records.instrumentZones, "imod", records.instrumentModulators, "igen",
              records.instrumentGenerators);
    w = {};
    for (const SfSampleHeader& s : records.sampleHeaders)
    {
        w.name(s.name);
        w.u32(s.start);
        w.u32(s.end);
        w.u32(s.loopStart);
        w.u32(s.loopEnd);
        w.u32(s.sampleRate);
        w.u8(s.rootKey);
        w.u8(uint8_t(s.correction));
        w.u16(s.link);
        w.u16(s.type);
    }
    add("shdr", w.out);
    riff.endList();
    return riff.bytes();
}
std::vector<uint8_t> loopedSquareFont(uint16_t presets)
{
    SoundFontBuilder b;
    std::vector<int16_t> points(400);
    // The sign changes every 50 points, so 400 points hold four whole periods and the loop joins
    // without a break: the last 50 points are high and the first 50 low.
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = (i / 50) % 2 ? 12000 : -12000;
    SoundFontBuilder::Sample sample;
    sample.points = points;
    sample.loopStart = 0;
    sample.loopEnd = 400;
    const uint16_t s = b.addSample(sample);
    b.addInstrument("Square", {{generator(54, 1), sampleId(s)}}); // sampleModes: loop
    // The presets are numbered from 0 in bank 0 and share instrument 0, the only one added. With
    // `presets` 0 the font has just the terminal preset.
    for (uint16_t p = 0; p < presets; ++p)
        b.addPreset("Square", 0, p, {{instrumentId(0)}});
    return b.bytes();
}
} // namespace ks::test
