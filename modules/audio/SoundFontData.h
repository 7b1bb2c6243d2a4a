#pragma once
// SoundFontData: a SoundFont 2 file loaded into memory, shared by the panel that loaded it and the
// DSP modules that play it, with the zones that 16 channel slots have selected from it.
//
// Threads. The GUI side constructs the object and loads it before anyone else sees it; from then on
// the file's records and samples never change, and any thread may read them (names, preset status,
// ROM banks, sample headers and points). The channel slots' values are atomic: the thread that plays
// the font sets them, the panel may read them at any time. A slot's zones are rebuilt and looked up
// by the thread that plays the font (the audio thread while the engine runs, the GUI side before),
// one thread at a time; their storage is reserved by the load, so rebuilding a slot (a program
// change) allocates nothing. The reference count is atomic; the holder whose release is the last
// hands the object to the release handler when one is set (the GUI side, which frees it there),
// else deletes it.
//
// The file is validated when it loads: records that contradict each other or name records that do
// not exist are refused with a one-line reason, so every index the queries follow lies inside the
// loaded records.

#include "platform/afx/CFile.h"
#include "platform/afx/CString.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

/// SoundFont 2 generator numbers this code gives a meaning to.
enum SfGeneratorNumber : uint16_t
{
    kSfGenInitialFilterCutoff = 8,
    kSfGenInstrument = 41,
    kSfGenKeyRange = 43,
    kSfGenVelocityRange = 44,
    kSfGenFixedKey = 46,
    kSfGenFixedVelocity = 47,
    kSfGenSampleId = 53,
    kSfGenScaleTuning = 56,
    kSfGenOverridingRootKey = 58,
};
constexpr int kSfGeneratorCount = 60;

/// Sample type bits of a sample header.
enum SfSampleType : uint16_t
{
    kSfSampleMono = 1,
    kSfSampleRight = 2,
    kSfSampleLeft = 4,
    kSfSampleLinked = 8,
    kSfSampleRom = 0x8000,
};

/// A preset header ("phdr", 38 bytes).
struct SfPresetHeader
{
    char name[20] = {}; ///< up to the first zero byte, Windows-1252
    uint16_t preset = 0;
    uint16_t bank = 0;
    uint16_t firstZone = 0; ///< index of its first preset zone
    uint32_t library = 0;
    uint32_t genre = 0;
    uint32_t morphology = 0;
};

/// A preset or instrument zone ("pbag", "ibag", 4 bytes).
struct SfZoneHeader
{
    uint16_t firstGenerator = 0;
    uint16_t firstModulator = 0;
};

/// A generator record ("pgen", "igen", 4 bytes). For the range generators the amount holds the low
/// bound in its low byte and the high bound in its high byte.
struct SfGenerator
{
    uint16_t number = 0;
    uint16_t amount = 0;
};

/// An instrument ("inst", 22 bytes).
struct SfInstrument
{
    char name[20] = {};
    uint16_t firstZone = 0; ///< index of its first instrument zone
};

/// A sample header ("shdr", 46 bytes). Positions count sample points from the start of the sample
/// data. A link outside the sample headers is loaded as a mono sample (type kSfSampleMono, the ROM
/// bit kept).
struct SfSampleHeader
{
    char name[20] = {};
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    uint32_t sampleRate = 0;
    uint8_t rootKey = 60;  ///< MIDI key of the recorded pitch
    int8_t correction = 0; ///< pitch correction in cents
    uint16_t link = 0;     ///< index of the other sample of a stereo pair
    uint16_t type = kSfSampleMono;
};

/// One playable zone: a channel slot and the 60 generator values of the SoundFont 2 format.
struct Jzone
{
    int16_t channel = 0;
    uint16_t generators[kSfGeneratorCount] = {};

    /// The generator's value as its kind reads it: the instrument and sample id as unsigned indices,
    /// the key and velocity ranges as the raw word (low | high << 8), every other one signed. A
    /// number over 59 gives the value of generator 0.
    int32_t GetGenerator(uint16_t number) const;
    /// Low and high bound of a range generator (43 key range, 44 velocity range).
    uint8_t RangeLow(uint16_t number) const { return uint8_t(word(number)); }
    uint8_t RangeHigh(uint16_t number) const { return uint8_t(word(number) >> 8); }
    /// Stores the amount; numbers over 59 are ignored.
    void SetGenerator(const SfGenerator& generator);
    /// The SoundFont 2 defaults: cutoff 13500, the envelope and LFO times -12000 timecents, full key
    /// and velocity ranges, no fixed key, velocity or root key (-1), scale tuning 100, the rest 0.
    void SetDefaults();

private:
    uint16_t word(uint16_t number) const { return generators[number < kSfGeneratorCount ? number : 0]; }
};

class SoundFontData
{
public:
    static constexpr int kChannelSlots = 16;
    /// No preset or bank chosen for a slot.
    static constexpr uint8_t kNone = 255;
    /// A file whose largest preset would make more zones than this is refused.
    static constexpr uint32_t kMaxZonesPerPreset = 8192;

    /// Called with the object when its last reference is given back; the handler frees it (delete)
    /// where it may, on the GUI side.
    using ReleaseHandler = void (*)(SoundFontData* font, void* context);

    /// No records, reference count 0, no zones, every slot {preset 255, bank 255, enabled}.
    SoundFontData();
    ~SoundFontData();
    SoundFontData(const SoundFontData&) = delete;
    SoundFontData& operator=(const SoundFontData&) = delete;

    /// Reads an open file (see CRiffFile::Open) as a SoundFont 2 file: 0 when it is a RIFF file of
    /// form "sfbk" whose records agree with each other, else 1 with the reason in GetLoadError (and
    /// nothing loaded). A file without preset headers loads and finds nothing. Before the object is
    /// shared only: it replaces whatever was loaded.
    int Load(CFile& file);
    /// Why the last Load refused the file; empty after a load that succeeded.
    const std::string& GetLoadError() const { return loadError_; }

    /// Takes and gives back a reference (any thread). See ReleaseHandler.
    void AddRef();
    void Release();
    int32_t GetRefCount() const { return refCount_.load(std::memory_order_acquire); }
    /// Set by the owner before the object is shared.
    void SetReleaseHandler(ReleaseHandler handler, void* context);

    /// Frees the records, the samples and the zone storage (the last holder, or before sharing).
    void FreeChunks();

    /// The first preset header with that bank and preset number (the terminal record excluded); null
    /// when absent.
    const SfPresetHeader* FindPreset(uint16_t bank, uint16_t preset) const;
    /// The preset's name (at most 20 characters, up to the first zero byte, Windows-1252); empty when
    /// the preset is absent.
    CString GetPresetName(uint16_t bank, uint16_t preset) const;
    /// 0: the preset plays at least one sample that is not a ROM sample; 2: every sample it names is a
    /// ROM sample; 1: the preset is absent or names no sample. Every instrument of the preset counts.
    int GetPresetStatus(uint16_t bank, uint16_t preset) const;
    /// False when no preset headers are loaded or some preset of the bank names a sample that is not
    /// a ROM sample; true otherwise (also for a bank without presets).
    bool IsBankRomOnly(uint16_t bank) const;

    /// Set a slot's preset or bank (stored as the value's low byte). A changed preset rebuilds the
    /// slot's zones; a changed bank rebuilds them when the slot has a preset below 128. A slot outside
    /// 0..15 is ignored. Allocates nothing.
    void SetChannelPreset(int16_t channel, int16_t preset);
    void SetChannelBank(int16_t channel, int16_t bank);
    uint8_t GetChannelPreset(int16_t channel) const;
    uint8_t GetChannelBank(int16_t channel) const;
    /// The panel's on/off switch of a slot (initially on); a slot outside 0..15 reads as off.
    bool IsChannelEnabled(int16_t channel) const;
    void SetChannelEnabled(int16_t channel, bool enabled);

    /// Rebuilds the zones of the slot from the preset of that bank and number (a preset of 128 or
    /// more is never found): true when the preset was found. The slot's earlier zones are gone either
    /// way; the other slots' zones are untouched. Allocates nothing.
    bool BuildZones(int16_t channel, uint16_t bank, uint16_t preset);
    /// The zone of the slot whose key and velocity ranges hold the key and velocity: of several, the
    /// one built last; null when none.
    const Jzone* FindZone(int16_t channel, int16_t key, int16_t velocity) const;
    /// The zones of the slot in the order they were built.
    std::span<const Jzone> GetZones(int16_t channel) const;

    /// The sample header with that index; null when outside the loaded headers.
    const SfSampleHeader* GetSampleHeader(uint32_t index) const;
    /// The sample points (signed 16-bit) and their count.
    const int16_t* GetSampleData() const { return samples_.data(); }
    uint32_t GetSampleCount() const { return uint32_t(samples_.size()); }
    /// The preset headers, the terminal record excluded.
    std::span<const SfPresetHeader> GetPresetHeaders() const;

private:
    struct Slot
    {
        std::atomic<uint8_t> preset{kNone};
        std::atomic<uint8_t> bank{kNone};
        std::atomic<uint8_t> enabled{1};
        uint32_t zoneCount = 0; ///< zones held in this slot's part of the zone storage
    };

    /// Keeps the reason; returns 1, what Load returns for a refused file.
    int Refuse(std::string reason);
    /// Checks the records and reserves the zone storage; the reason the file is refused, else empty.
    std::string Validate();
    /// Zones the instrument's sample zones make (each needs a sample id as its last generator).
    uint32_t InstrumentZoneCount(uint32_t instrument) const;
    void AddInstrumentZones(Slot& slot, Jzone* zones, int16_t channel, uint32_t instrument);
    void NarrowZoneRanges(Jzone* zones, uint32_t first, uint32_t end, const SfGenerator& range);
    /// Calls `onSample` for every sample id of every instrument of the preset, in file order; stops
    /// when it returns true, and returns true then.
    template <class F> bool ForEachPresetSample(const SfPresetHeader& preset, F onSample) const;
    bool IsRomSample(uint32_t index) const;
    Jzone* SlotZones(int16_t channel) { return zones_.data() + size_t(channel) * zonesPerSlot_; }

    // The records, read field by field from the file. The modulators are kept as read and take no
    // part in playback.
    std::unique_ptr<uint8_t[]> pmod_;
    uint32_t pmodCount_ = 0;
    std::unique_ptr<uint8_t[]> imod_;
    uint32_t imodCount_ = 0;
    std::vector<SfZoneHeader> ibag_;
    std::vector<SfInstrument> inst_;
    std::vector<SfGenerator> pgen_;
    std::vector<SfZoneHeader> pbag_;
    std::vector<int16_t> samples_;
    std::vector<SfSampleHeader> shdr_;
    std::vector<SfPresetHeader> phdr_;
    std::vector<SfGenerator> igen_;

    Slot slots_[kChannelSlots];
    std::atomic<int32_t> refCount_{0};
    ReleaseHandler releaseHandler_ = nullptr;
    void* releaseContext_ = nullptr;
    /// Every slot's zones, `zonesPerSlot_` places each (the most zones one preset makes).
    std::vector<Jzone> zones_;
    uint32_t zonesPerSlot_ = 0;
    std::string loadError_;
};
