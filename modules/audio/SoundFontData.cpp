/*
 * Reads a SoundFont 2 file into vectors of decoded records and turns the preset chosen on a
 * channel into a flat list of zones that can be searched by key and velocity. Load takes the
 * chunks out of the RIFF file, decodes them and has Validate check the links between the levels;
 * the queries then follow those links without checking again. A preset or bank change walks from
 * preset zones to instrument zones and writes the merged generators into that channel's part of
 * one shared zone array, which Validate has sized. FindZone and GetZones only read that part.
 */
#include "modules/audio/SoundFontData.h"

#include "modules/audio/CRiffFile.h"
#include "platform/sys/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

using ks::readLe16;
using ks::readLe32;

namespace
{
// Sizes of the records as they lie packed in the file. The decoders read at fixed byte offsets, so
// the padding of the structs in memory does not matter.
constexpr uint32_t kSampleBytes = 2;
constexpr uint32_t kPresetHeaderBytes = 38;
constexpr uint32_t kZoneHeaderBytes = 4;
constexpr uint32_t kModulatorBytes = 10;
constexpr uint32_t kGeneratorBytes = 4;
constexpr uint32_t kInstrumentBytes = 22;
constexpr uint32_t kSampleHeaderBytes = 46;

/// A chunk as the reader hands it out: its bytes and its count of whole records.
struct Chunk
{
    std::unique_ptr<uint8_t[]> data;
    uint32_t count = 0;
};

// Turns a chunk into a vector of structs, calling `decode` with the first byte of each record:
// generator 3, at 4 bytes each, starts at byte 12. A chunk without data gives an empty vector
// whatever its count says.
template <class Record, class Decode>
std::vector<Record> decodeRecords(const Chunk& chunk, uint32_t recordBytes, Decode decode)
{
    std::vector<Record> records(chunk.data ? chunk.count : 0);
    for (size_t i = 0; i < records.size(); ++i)
        decode(chunk.data.get() + i * recordBytes, records[i]);
    return records;
}

void decodeZoneHeader(const uint8_t* p, SfZoneHeader& z)
{
    z.firstGenerator = readLe16(p);
    z.firstModulator = readLe16(p + 2);
}

void decodeGenerator(const uint8_t* p, SfGenerator& g)
{
    g.number = readLe16(p);
    g.amount = readLe16(p + 2);
}

std::string number(uint64_t value)
{
    return std::to_string(value);
}

// Takes the lowest byte first, the order in which the characters stand in the file: 0x46464952
// gives "RIFF". Bytes outside printable ASCII become '?', so that a damaged id still makes a
// readable message.
std::string quotedId(uint32_t code)
{
    std::string text = "\"";
    for (int i = 0; i < 4; ++i)
    {
        const char c = char(code >> (8 * i));
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text + "\"";
}

/// A first-index sequence (each record's first index into the next level) must not go backwards nor
/// pass `limit`. Returns the reason it fails, empty when it holds.
template <class Record, class First>
std::string checkFirstIndices(const std::vector<Record>& records, First first, const char* what,
                              const char* target, uint32_t targetCount, uint32_t limit)
{
    for (size_t i = 0; i < records.size(); ++i)
    {
        const uint32_t value = first(records[i]);
        // Equal neighbours pass, since they describe a record that owns nothing: 0, 2, 2, 5 is
        // accepted, while 0, 3, 2 fails at record 2.
        if (i > 0 && value < first(records[i - 1]))
            return std::string(what) + " " + number(i) + ": first " + target + " " + number(value) +
                   " comes before the previous one's " + number(first(records[i - 1]));
        // `limit` can be one less than `targetCount`; the message names the count, the test uses
        // the limit.
        if (value > limit)
            return std::string(what) + " " + number(i) + ": first " + target + " " + number(value) +
                   " lies past the " + number(targetCount) + " " + target + "s";
    }
    return {};
}

/// Records of a level whose last record only closes the one before it: a first index may name that
/// last record at most.
uint32_t closingLimit(size_t count)
{
    // Five zone records give 4, so a walk that ends before zone 4 can still read the start of zone
    // 4 as the end of zone 3. An empty level gives 0 instead of wrapping below zero.
    return count > 0 ? uint32_t(count - 1) : 0;
}
} // namespace

// ---- Jzone -----------------------------------------------------------------------------------------

int32_t Jzone::GetGenerator(uint16_t number) const
{
    // A number outside the table reads generator 0 rather than memory past the array.
    const uint16_t n = number < kSfGeneratorCount ? number : 0;
    switch (n)
    {
    // These four hold an index or a pair of bytes, so they come back unsigned: sample 40000 read
    // as signed would become -25536.
    case kSfGenInstrument:
    case kSfGenKeyRange:
    case kSfGenVelocityRange:
    case kSfGenSampleId:
        return generators[n];
    default:
        // The others are signed amounts kept in unsigned storage: 53536 comes back as -12000.
        return int16_t(generators[n]);
    }
}

void Jzone::SetGenerator(const SfGenerator& generator)
{
    // Generators with numbers beyond the table are dropped without an error, so a file that
    // contains them still loads.
    if (generator.number < kSfGeneratorCount) generators[generator.number] = generator.amount;
}

// The values a zone has before any generator of the file is applied; AddInstrumentZones starts
// each instrument from them.
void Jzone::SetDefaults()
{
    std::fill(std::begin(generators), std::end(generators), uint16_t(0));
    generators[kSfGenInitialFilterCutoff] = 13500;
    for (uint16_t n : {21, 23, 25, 26, 27, 28, 30, 33, 34, 35, 36, 38})
        generators[n] = uint16_t(int16_t(-12000));
    // Low bound in the low byte, high bound in the high byte: 0 to 127, so a zone that sets no
    // range answers to all keys and velocities.
    generators[kSfGenKeyRange] = 127 << 8;
    generators[kSfGenVelocityRange] = 127 << 8;
    // Stored as 0xFFFF, which GetGenerator returns as -1.
    generators[kSfGenFixedKey] = uint16_t(int16_t(-1));
    generators[kSfGenFixedVelocity] = uint16_t(int16_t(-1));
    generators[kSfGenOverridingRootKey] = uint16_t(int16_t(-1));
    generators[kSfGenScaleTuning] = 100;
}

// ---- Loading ---------------------------------------------------------------------------------------

SoundFontData::SoundFontData() = default;

SoundFontData::~SoundFontData() = default;

// Returns 0 when the file is loaded, 1 when it is refused, with the reason in loadError_. The old
// contents go first, so a refused file leaves the object empty, not with the previous sound font.
// No lock is taken while the records are replaced, so no other thread may be querying meanwhile.
int SoundFontData::Load(CFile& file)
{
    FreeChunks();
    loadError_.clear();
    for (Slot& slot : slots_)
    {
        // Without this, choosing the same preset number again after a load would count as no
        // change and the zones would not be built from the new file. The enabled flag of the slot
        // is kept.
        slot.preset.store(kNone);
        slot.bank.store(kNone);
    }

    CRiffFile riff;
    uint32_t form = 0;
    if (riff.Open(file, form)) return Refuse("the file is not a RIFF file");
    if (form != MakeRiffChunkId("sfbk"))
        return Refuse("not a SoundFont 2 file (RIFF form " + quotedId(form) + ")");

    Chunk smpl, phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
    struct Query
    {
        const char* list;
        const char* id;
        const char* label;
        uint32_t recordBytes;
        Chunk* chunk;
    };
    // This only registers where each chunk is to go. The pointers lead to the Chunk variables
    // above, not into the temporary Query list, so those variables must stay in place until
    // ReadMatches has run.
    for (const Query& q : {Query{"sdta", "smpl", "Sample Data", kSampleBytes, &smpl},
                           Query{"pdta", "phdr", "Preset Headers", kPresetHeaderBytes, &phdr},
                           Query{"pdta", "pbag", "Preset Bag Headers", kZoneHeaderBytes, &pbag},
                           Query{"pdta", "pmod", "Preset Layer Modulators", kModulatorBytes, &pmod},
                           Query{"pdta", "pgen", "Preset Layers", kGeneratorBytes, &pgen},
                           Query{"pdta", "inst", "Instruments", kInstrumentBytes, &inst},
                           Query{"pdta", "ibag", "Inst Splits", kZoneHeaderBytes, &ibag},
                           Query{"pdta", "imod", "Inst Split Modulators", kModulatorBytes, &imod},
                           Query{"pdta", "igen", "Inst Split Split Gens", kGeneratorBytes, &igen},
                           Query{"pdta", "shdr", "Sample Headers", kSampleHeaderBytes, &shdr}})
        riff.AddMatch(CRiffFile::riff_match(q.label, q.list, q.id, &q.chunk->data, &q.chunk->count,
                                            q.recordBytes, nullptr));
    // The outcome is not tested here: a chunk that comes back without data decodes to no records,
    // and Validate judges the links that remain.
    riff.ReadMatches();

    // Covers the decoding as well as the zone storage allocated in Validate, so running out of
    // memory at either point ends in an empty object and a reason.
    try
    {
        samples_ = decodeRecords<int16_t>(
            smpl, kSampleBytes, [](const uint8_t* p, int16_t& point) { point = int16_t(readLe16(p)); });
        // The raw bytes are dropped before the other chunks are decoded, so that the sample data,
        // usually the bulk of the file, is held twice only during its own conversion.
        smpl.data.reset();
        phdr_ = decodeRecords<SfPresetHeader>(phdr, kPresetHeaderBytes,
                                              [](const uint8_t* p, SfPresetHeader& h)
                                              {
                                                  // Copied whole, without looking for a terminating
                                                  // zero; a name that fills the field has none, so
                                                  // readers must limit the length as GetPresetName
                                                  // does.
                                                  std::memcpy(h.name, p, sizeof h.name);
                                                  h.preset = readLe16(p + 20);
                                                  h.bank = readLe16(p + 22);
                                                  h.firstZone = readLe16(p + 24);
                                                  h.library = readLe32(p + 26);
                                                  h.genre = readLe32(p + 30);
                                                  h.morphology = readLe32(p + 34);
                                              });
        pbag_ = decodeRecords<SfZoneHeader>(pbag, kZoneHeaderBytes, decodeZoneHeader);
        pgen_ = decodeRecords<SfGenerator>(pgen, kGeneratorBytes, decodeGenerator);
        inst_ = decodeRecords<SfInstrument>(inst, kInstrumentBytes,
                                            [](const uint8_t* p, SfInstrument& i)
                                            {
                                                std::memcpy(i.name, p, sizeof i.name);
                                                i.firstZone = readLe16(p + 20);
                                            });
        ibag_ = decodeRecords<SfZoneHeader>(ibag, kZoneHeaderBytes, decodeZoneHeader);
        igen_ = decodeRecords<SfGenerator>(igen, kGeneratorBytes, decodeGenerator);
        shdr_ = decodeRecords<SfSampleHeader>(shdr, kSampleHeaderBytes,
                                              [](const uint8_t* p, SfSampleHeader& s)
                                              {
                                                  std::memcpy(s.name, p, sizeof s.name);
                                                  s.start = readLe32(p + 20);
                                                  s.end = readLe32(p + 24);
                                                  s.loopStart = readLe32(p + 28);
                                                  s.loopEnd = readLe32(p + 32);
                                                  s.sampleRate = readLe32(p + 36);
                                                  s.rootKey = p[40];
                                                  s.correction = int8_t(p[41]);
                                                  s.link = readLe16(p + 42);
                                                  s.type = readLe16(p + 44);
                                              });
        // A stereo link that names no sample header plays the sample alone.
        for (SfSampleHeader& s : shdr_)
            if (!(s.type & kSfSampleMono) && s.link >= shdr_.size())
                s.type = uint16_t((s.type & kSfSampleRom) | kSfSampleMono);
        // Modulators stay as raw file bytes and only change owner; the count is kept only together
        // with data.
        pmod_ = std::move(pmod.data);
        pmodCount_ = pmod_ ? pmod.count : 0;
        imod_ = std::move(imod.data);
        imodCount_ = imod_ ? imod.count : 0;

        // Has to follow the decoding of all levels, because each level is checked against the size
        // of the next.
        std::string reason = Validate();
        if (!reason.empty())
        {
            FreeChunks();
            return Refuse(std::move(reason));
        }
    }
    catch (const std::bad_alloc&)
    {
        FreeChunks();
        return Refuse("not enough memory to load the file");
    }
    return 0;
}

// Always returns 1, so that Load can record the reason and leave in one statement.
int SoundFontData::Refuse(std::string reason)
{
    loadError_ = std::move(reason);
    return 1;
}

// Returns the first reason to refuse the file, or an empty string. On success it also allocates
// the zone storage, so BuildZones depends on it having run.
std::string SoundFontData::Validate()
{
    // Every index the queries follow is checked here once, so that they never leave the records.
    std::string reason = checkFirstIndices(
        phdr_, [](const SfPresetHeader& h) { return h.firstZone; }, "preset header", "preset zone",
        uint32_t(pbag_.size()), closingLimit(pbag_.size()));
    // Here the limit is the full count: a zone's first generator also serves as the exclusive end
    // of the zone before. With 10 generators a closing zone may name 10, which is compared against
    // but not read.
    if (reason.empty())
        reason = checkFirstIndices(
            pbag_, [](const SfZoneHeader& z) { return z.firstGenerator; }, "preset zone", "preset generator",
            uint32_t(pgen_.size()), uint32_t(pgen_.size()));
    if (reason.empty())
        reason = checkFirstIndices(
            inst_, [](const SfInstrument& i) { return i.firstZone; }, "instrument", "instrument zone",
            uint32_t(ibag_.size()), closingLimit(ibag_.size()));
    if (reason.empty())
        reason = checkFirstIndices(
            ibag_, [](const SfZoneHeader& z) { return z.firstGenerator; }, "instrument zone",
            "instrument generator", uint32_t(igen_.size()), uint32_t(igen_.size()));
    // The walks below index through these sequences, so they may only start once all four have
    // passed.
    if (!reason.empty()) return reason;

    // The last instrument record only closes the one before it. Four records mean instruments 0 to
    // 2, for which the record at i + 1 exists.
    const uint32_t instruments = closingLimit(inst_.size());
    for (size_t i = 0; i < pgen_.size(); ++i)
        if (pgen_[i].number == kSfGenInstrument && pgen_[i].amount >= instruments)
            return "preset generator " + number(i) + " names instrument " + number(pgen_[i].amount) +
                   ", but the file has " + number(instruments);
    // Sample numbers are compared with the full count of headers, the last one included, since a
    // sample is read without looking at its successor.
    for (size_t i = 0; i < igen_.size(); ++i)
        if (igen_[i].number == kSfGenSampleId && igen_[i].amount >= shdr_.size())
            return "instrument generator " + number(i) + " names sample " + number(igen_[i].amount) +
                   ", but the file has " + number(shdr_.size());

    // The zone storage of a slot must hold what the largest preset makes, so that a program change
    // never allocates.
    std::vector<uint32_t> instrumentZones(instruments);
    // Counted once per instrument, as several presets may name the same one.
    for (uint32_t i = 0; i < instruments; ++i)
        instrumentZones[i] = InstrumentZoneCount(i);
    uint32_t most = 0;
    for (const SfPresetHeader& preset : GetPresetHeaders())
    {
        // GetPresetHeaders leaves out the closing record, so there is always one more header
        // behind the current one in the vector.
        const SfPresetHeader& next = (&preset)[1];
        uint64_t zones = 0;
        // An instrument counts each time it is named: one with 3 zones named twice and one with 4
        // named once make 10.
        for (uint32_t bag = preset.firstZone; bag < next.firstZone; ++bag)
            for (uint32_t g = pbag_[bag].firstGenerator; g < pbag_[bag + 1].firstGenerator; ++g)
                if (pgen_[g].number == kSfGenInstrument) zones += instrumentZones[pgen_[g].amount];
        if (zones > kMaxZonesPerPreset)
            return "preset " + number(preset.preset) + " of bank " + number(preset.bank) + " would make " +
                   number(zones) + " zones; at most " + number(kMaxZonesPerPreset) + " are played";
        most = std::max(most, uint32_t(zones));
    }
    // One block divided into equal parts, one per channel slot. If the largest preset makes 12
    // zones, channel 2 owns entries 24 to 35.
    zones_.resize(size_t(most) * kChannelSlots);
    zonesPerSlot_ = most;
    return {};
}

// Counts the zones AddInstrumentZones will append for this instrument: those that have generators
// and end with a sample. Both must apply the same test; if this one counted fewer, zones would be
// left out of a full slot.
uint32_t SoundFontData::InstrumentZoneCount(uint32_t instrument) const
{
    uint32_t count = 0;
    for (uint32_t z = inst_[instrument].firstZone; z < inst_[instrument + 1].firstZone; ++z)
    {
        const uint32_t last = ibag_[z + 1].firstGenerator;
        // The first comparison also keeps `last - 1` from wrapping when the zone is empty and
        // `last` is 0.
        if (last > ibag_[z].firstGenerator && igen_[last - 1].number == kSfGenSampleId) ++count;
    }
    return count;
}

void SoundFontData::FreeChunks()
{
    pmod_.reset();
    imod_.reset();
    pmodCount_ = imodCount_ = 0;
    ibag_ = {};
    inst_ = {};
    pgen_ = {};
    pbag_ = {};
    samples_ = {};
    shdr_ = {};
    phdr_ = {};
    igen_ = {};
    zones_ = {};
    zonesPerSlot_ = 0;
    // Cleared together with the zone array, so that FindZone and GetZones do not reach into
    // storage that is gone.
    for (Slot& slot : slots_)
        slot.zoneCount = 0;
}

// ---- Sharing ---------------------------------------------------------------------------------------

void SoundFontData::AddRef()
{
    // Relaxed is enough, because whoever adds a reference already holds one and nothing is read on
    // the strength of the new count.
    refCount_.fetch_add(1, std::memory_order_relaxed);
}

void SoundFontData::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The acquire-release order makes what other holders wrote visible before the object is given
    // up.
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // With a handler set, the object is handed over and destroying it is the handler's business;
    // without one it must have been created with new.
    if (releaseHandler_)
        releaseHandler_(this, releaseContext_);
    else
        delete this;
}

// Has to be set before the last reference can go. A null handler brings back the plain delete.
void SoundFontData::SetReleaseHandler(ReleaseHandler handler, void* context)
{
    releaseHandler_ = handler;
    releaseContext_ = context;
}

// ---- Presets ---------------------------------------------------------------------------------------

std::span<const SfPresetHeader> SoundFontData::GetPresetHeaders() const
{
    // The last record only closes the one before it.
    return phdr_.size() < 2 ? std::span<const SfPresetHeader>() : std::span(phdr_.data(), phdr_.size() - 1);
}

// Returns the first match in file order when a bank and preset number occur twice. The pointer
// leads into phdr_, so it is good until the next Load, and the record behind it can be read as the
// end of the preset.
const SfPresetHeader* SoundFontData::FindPreset(uint16_t bank, uint16_t preset) const
{
    for (const SfPresetHeader& h : GetPresetHeaders())
        if (h.preset == preset && h.bank == bank) return &h;
    return nullptr;
}

CString SoundFontData::GetPresetName(uint16_t bank, uint16_t preset) const
{
    const SfPresetHeader* h = FindPreset(bank, preset);
    if (!h) return CString();
    // The length is limited to the field, for names without a terminating zero.
    return CString::FromCp1252(std::string_view(h->name, strnlen(h->name, sizeof h->name)));
}

// Calls `onSample` with each sample number the preset reaches through its instruments. The
// callback returns true to stop the walk, and the result tells whether it did. A sample used by
// several zones is reported several times.
template <class F> bool SoundFontData::ForEachPresetSample(const SfPresetHeader& preset, F onSample) const
{
    const SfPresetHeader& next = (&preset)[1];
    for (uint32_t bag = preset.firstZone; bag < next.firstZone; ++bag)
        for (uint32_t g = pbag_[bag].firstGenerator; g < pbag_[bag + 1].firstGenerator; ++g)
        {
            if (pgen_[g].number != kSfGenInstrument) continue;
            // Validate has made sure that this instrument and the record after it exist.
            const uint32_t i = pgen_[g].amount;
            for (uint32_t z = inst_[i].firstZone; z < inst_[i + 1].firstZone; ++z)
                for (uint32_t ig = ibag_[z].firstGenerator; ig < ibag_[z + 1].firstGenerator; ++ig)
                    if (igen_[ig].number == kSfGenSampleId && onSample(igen_[ig].amount)) return true;
        }
    return false;
}

bool SoundFontData::IsRomSample(uint32_t index) const
{
    return (shdr_[index].type & kSfSampleRom) != 0;
}

// Returns 0 when at least one sample is not in ROM, 2 when there are samples but all are in ROM,
// and 1 when the preset is missing or reaches no sample.
int SoundFontData::GetPresetStatus(uint16_t bank, uint16_t preset) const
{
    const SfPresetHeader* h = FindPreset(bank, preset);
    if (!h) return 1;
    bool romSeen = false;
    const bool playable = ForEachPresetSample(*h,
                                              [&](uint32_t sample)
                                              {
                                                  // Noted before the walk can stop, and only used when
                                                  // no playable sample turned up.
                                                  romSeen = romSeen || IsRomSample(sample);
                                                  return !IsRomSample(sample);
                                              });
    return playable ? 0 : romSeen ? 2 : 1;
}

// One sample outside ROM makes it false. A bank without presets, or whose presets reach no sample,
// gives true; a file without preset headers gives false.
bool SoundFontData::IsBankRomOnly(uint16_t bank) const
{
    if (phdr_.empty()) return false;
    for (const SfPresetHeader& h : GetPresetHeaders())
        if (h.bank == bank && ForEachPresetSample(h, [&](uint32_t sample) { return !IsRomSample(sample); }))
            return false;
    return true;
}

const SfSampleHeader* SoundFontData::GetSampleHeader(uint32_t index) const
{
    return index < shdr_.size() ? &shdr_[index] : nullptr;
}

// ---- Channel slots and zones -----------------------------------------------------------------------

void SoundFontData::SetChannelPreset(int16_t channel, int16_t preset)
{
    if (channel < 0 || channel >= kChannelSlots) return;
    Slot& slot = slots_[channel];
    // Only the low byte is kept: -1 becomes 255, which stands for no preset.
    const uint8_t value = uint8_t(preset);
    // A repeated program change ends here and leaves the zones as they are.
    if (slot.preset.load(std::memory_order_relaxed) == value) return;
    slot.preset.store(value, std::memory_order_relaxed);
    // Preset and bank may arrive in either order: each setter builds from its new value and the
    // other one's stored value.
    BuildZones(channel, slot.bank.load(std::memory_order_relaxed), value);
}

void SoundFontData::SetChannelBank(int16_t channel, int16_t bank)
{
    if (channel < 0 || channel >= kChannelSlots) return;
    Slot& slot = slots_[channel];
    const uint8_t value = uint8_t(bank);
    if (slot.bank.load(std::memory_order_relaxed) == value) return;
    slot.bank.store(value, std::memory_order_relaxed);
    const uint8_t preset = slot.preset.load(std::memory_order_relaxed);
    // Without a valid preset there is nothing to rebuild: the slot is already without zones,
    // either from the load or from the BuildZones call that stored such a preset.
    if (preset < 128) BuildZones(channel, value, preset);
}

uint8_t SoundFontData::GetChannelPreset(int16_t channel) const
{
    return channel >= 0 && channel < kChannelSlots ? slots_[channel].preset.load(std::memory_order_relaxed)
                                                   : kNone;
}

uint8_t SoundFontData::GetChannelBank(int16_t channel) const
{
    return channel >= 0 && channel < kChannelSlots ? slots_[channel].bank.load(std::memory_order_relaxed)
                                                   : kNone;
}

// A channel outside the slots counts as disabled. The flag is only stored and reported here;
// FindZone and GetZones do not consult it.
bool SoundFontData::IsChannelEnabled(int16_t channel) const
{
    return channel >= 0 && channel < kChannelSlots &&
           slots_[channel].enabled.load(std::memory_order_relaxed) != 0;
}

void SoundFontData::SetChannelEnabled(int16_t channel, bool enabled)
{
    if (channel >= 0 && channel < kChannelSlots)
        slots_[channel].enabled.store(enabled ? 1 : 0, std::memory_order_relaxed);
}

// Rebuilds the channel's zones in place, within the storage sized at load. Returns false when the
// channel or preset does not exist, and true for a preset that was found even if it makes no
// zones. Zone pointers handed out earlier for this channel then show the new contents.
bool SoundFontData::BuildZones(int16_t channel, uint16_t bank, uint16_t preset)
{
    if (channel < 0 || channel >= kChannelSlots) return false;
    Slot& slot = slots_[channel];
    // Cleared before the search, so an unknown preset leaves the channel without zones rather than
    // with those of the old preset.
    slot.zoneCount = 0;
    // The preset number is compared as a signed byte: 128 and above (255, none, among them) is never
    // found.
    const SfPresetHeader* h = preset < 128 ? FindPreset(bank, preset) : nullptr;
    if (!h) return false;

    Jzone* zones = SlotZones(channel);
    const SfPresetHeader& next = h[1];
    for (uint32_t bag = h->firstZone; bag < next.firstZone; ++bag)
    {
        // The format puts the ranges first and the instrument last: walked backwards, the
        // instrument's zones are appended before the ranges narrow them.
        int64_t first = -1;
        // For generators 4 to 6 holding key range, velocity range and instrument, 6 appends the
        // zones, then 5 and 4 narrow them. The decrement inside the test lets the unsigned index
        // stop properly even when the first generator is 0.
        for (uint32_t g = pbag_[bag + 1].firstGenerator; g-- > pbag_[bag].firstGenerator;)
        {
            const SfGenerator& gen = pgen_[g];
            if (gen.number == kSfGenInstrument)
            {
                // Remembers where this instrument's zones begin, so ranges do not touch zones of
                // earlier preset zones. While it is -1, ranges are passed over.
                first = slot.zoneCount;
                AddInstrumentZones(slot, zones, channel, gen.amount);
            }
            else if ((gen.number == kSfGenKeyRange || gen.number == kSfGenVelocityRange) && first >= 0)
                NarrowZoneRanges(zones, uint32_t(first), slot.zoneCount, gen);
        }
    }
    return true;
}

// Appends one zone for each instrument zone that ends with a sample. A zone with generators but no
// sample at its end supplies the starting values for the zones that follow it.
void SoundFontData::AddInstrumentZones(Slot& slot, Jzone* zones, int16_t channel, uint32_t instrument)
{
    Jzone global;
    global.SetDefaults();
    for (uint32_t z = inst_[instrument].firstZone; z < inst_[instrument + 1].firstZone; ++z)
    {
        const uint32_t begin = ibag_[z].firstGenerator;
        const uint32_t end = ibag_[z + 1].firstGenerator;
        // An empty zone has no last generator to look at; `end - 1` would belong to another zone
        // or lie before the first.
        if (begin == end) continue;
        Jzone zone = global;
        // Applied in file order on top of the starting values, so the zone's own settings override
        // them and a repeated generator keeps its last amount.
        for (uint32_t g = begin; g < end; ++g)
            zone.SetGenerator(igen_[g]);
        if (igen_[end - 1].number != kSfGenSampleId)
        {
            // Built on the previous global zone, so a second one adds to the first instead of
            // starting again from the defaults. Zones already appended are not changed.
            global = zone;
            continue;
        }
        zone.channel = channel;
        // The load sized every slot for the largest preset; this guard never trips for a loaded file.
        if (slot.zoneCount < zonesPerSlot_) zones[slot.zoneCount++] = zone;
    }
}

// Cuts the key or velocity range of zones `first` to `end - 1` down to its overlap with `range`.
// The amount 0x7F3C means 60 to 127, so a zone of 36 to 72 becomes 60 to 72.
void SoundFontData::NarrowZoneRanges(Jzone* zones, uint32_t first, uint32_t end, const SfGenerator& range)
{
    const uint8_t low = uint8_t(range.amount);
    const uint8_t high = uint8_t(range.amount >> 8);
    for (uint32_t i = first; i < end; ++i)
    {
        Jzone& zone = zones[i];
        const uint8_t newLow = std::max(zone.RangeLow(range.number), low);
        const uint8_t newHigh = std::min(zone.RangeHigh(range.number), high);
        // Ranges that do not overlap leave the low bound above the high one: 0 to 40 cut by 60 to
        // 127 gives 60 to 40. Such a zone keeps its place but matches no key or velocity.
        zone.generators[range.number] = uint16_t(newLow | (newHigh << 8));
    }
}

// Returns the zone that answers to this key and velocity, both bounds included, or null when there
// is none. The pointer leads into the channel's slot, which the next preset or bank change
// overwrites.
const Jzone* SoundFontData::FindZone(int16_t channel, int16_t key, int16_t velocity) const
{
    if (channel < 0 || channel >= kChannelSlots) return nullptr;
    const Jzone* zones = zones_.data() + size_t(channel) * zonesPerSlot_;
    // Searched from the end, so where zones overlap the one built last wins: with 0 to 127 built
    // first and 60 to 72 after it, key 64 gets the second and key 50 the first.
    for (uint32_t i = slots_[channel].zoneCount; i-- > 0;)
    {
        const Jzone& z = zones[i];
        if (key >= z.RangeLow(kSfGenKeyRange) && key <= z.RangeHigh(kSfGenKeyRange) &&
            velocity >= z.RangeLow(kSfGenVelocityRange) && velocity <= z.RangeHigh(kSfGenVelocityRange))
            return &z;
    }
    return nullptr;
}

std::span<const Jzone> SoundFontData::GetZones(int16_t channel) const
{
    if (channel < 0 || channel >= kChannelSlots) return {};
    // Covers only the zones in use, not the whole part reserved for the channel. The view is
    // overwritten by the next preset or bank change and is no longer valid after a load.
    return std::span(zones_.data() + size_t(channel) * zonesPerSlot_, slots_[channel].zoneCount);
}
