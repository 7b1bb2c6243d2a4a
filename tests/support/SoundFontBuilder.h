#pragma once
// SoundFont 2 files for tests.
//
// SoundFontBuilder collects samples (RAM samples with their points, ROM samples without, stereo
// pairs, loops), instruments and presets, each made of zones of generators written in the order
// given, and lays them out as the format wants: every first index filled in, every list closed by
// its terminal record, each RAM sample followed by 46 zero points. `records()` gives that layout as
// plain records, which a test may change at will (an index that goes backwards, a generator naming
// an instrument that is not there) before `writeSoundFont` writes them, as a RIFF "sfbk" image with
// an "INFO" list, the "sdta" list and the "pdta" list of nine chunks. Write options leave chunks out
// or make their sizes lie; truncated variants are made by cutting the image.

#include "modules/audio/SoundFontData.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ks::test
{
/// The records of a SoundFont 2 file in file order, terminal records included.
struct SoundFontRecords
{
    std::vector<int16_t> samplePoints;
    std::vector<SfPresetHeader> presetHeaders;
    std::vector<SfZoneHeader> presetZones;
    uint32_t presetModulators = 1; ///< records of 10 zero bytes
    std::vector<SfGenerator> presetGenerators;
    std::vector<SfInstrument> instruments;
    std::vector<SfZoneHeader> instrumentZones;
    uint32_t instrumentModulators = 1;
    std::vector<SfGenerator> instrumentGenerators;
    std::vector<SfSampleHeader> sampleHeaders;
};

struct SoundFontWriteOptions
{
    std::string name = "Test font";               ///< the "INAM" text of the "INFO" list
    std::set<std::string> omit;                   ///< chunk ids not written ("phdr", "smpl", ...)
    std::map<std::string, uint32_t> claimedSizes; ///< chunk id -> the size its header claims
};

/// The RIFF image of the records.
std::vector<uint8_t> writeSoundFont(const SoundFontRecords& records,
                                    const SoundFontWriteOptions& options = {});

// Generators, in the form the zones list them.
SfGenerator generator(uint16_t number, int16_t amount);
SfGenerator keyRange(uint8_t low, uint8_t high);
SfGenerator velocityRange(uint8_t low, uint8_t high);
SfGenerator instrumentId(uint16_t instrument);
SfGenerator sampleId(uint16_t sample);

class SoundFontBuilder
{
public:
    struct Sample
    {
        std::string name = "sample";
        std::vector<int16_t> points;
        uint32_t sampleRate = 44100;
        uint8_t rootKey = 60;
        int8_t correction = 0;
        uint32_t loopStart = 0; ///< in points from the sample's first point
        uint32_t loopEnd = 0;
    };
    /// A preset or instrument zone: its generators in file order.
    using Zone = std::vector<SfGenerator>;

    /// A mono RAM sample; its index.
    uint16_t addSample(const Sample& sample);
    /// A left and a right sample linked to each other; the index of the left one (the right follows).
    uint16_t addStereoPair(const Sample& left, const Sample& right);
    /// A sample header with the ROM bit and the positions given; no points.
    uint16_t addRomSample(std::string_view name, uint32_t start, uint32_t end);
    /// Any sample header as it stands (type, link and positions are the caller's).
    uint16_t addSampleHeader(const SfSampleHeader& header);
    uint16_t addInstrument(std::string_view name, const std::vector<Zone>& zones);
    void addPreset(std::string_view name, uint16_t bank, uint16_t preset, const std::vector<Zone>& zones);

    SoundFontRecords records() const;
    std::vector<uint8_t> bytes(const SoundFontWriteOptions& options = {}) const
    {
        return writeSoundFont(records(), options);
    }

private:
    struct Named
    {
        std::string name;
        uint16_t bank = 0;
        uint16_t preset = 0;
        std::vector<Zone> zones;
    };

    std::vector<int16_t> points_;
    std::vector<SfSampleHeader> samples_;
    std::vector<Named> instruments_;
    std::vector<Named> presets_;
};

/// A font whose presets 0 .. `presets` - 1 of bank 0 all play one instrument: a looped square wave
/// of 400 points (8 periods) at key 60.
std::vector<uint8_t> loopedSquareFont(uint16_t presets = 1);

/// A real SoundFont 2 file no one in the project wrote: the General MIDI font of the Debian package
/// `kTimGm6mbPackage`, which scripts/deps.sh installs.
inline constexpr const char* kTimGm6mbPath = "/usr/share/sounds/sf2/TimGM6mb.sf2";
inline constexpr const char* kTimGm6mbPackage = "timgm6mb-soundfont";

/// A 20-byte name field holding `text` (cut to 20 bytes, zero-filled).
void setRecordName(char (&field)[20], std::string_view text);
} // namespace ks::test
