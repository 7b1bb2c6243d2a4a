#pragma once
// ug_soundfont_user: what the two SoundFont modules share. It holds the module's reference to the
// loaded font, chooses the zone for a channel slot, key and velocity, turns the zone's generators
// and sample headers into play positions, and runs the playback step and the interpolation that both
// modules use for every output sample, so that they sound alike.
//
// Positions are indices into the font's sample data, always inside it: the zone's offsets are
// clamped into the data, a loop whose end is not after its start plays as no loop, and interpolation
// taps outside the data read 0. The increment is a 32-bit step with 24 fraction bits.
//
// Audio thread only (or the building thread while the engine is stopped), except the sample status,
// which the panel may read at any time.

#include "document/InterfaceObject.h"
#include "modules/audio/SoundFontData.h"

#include <atomic>
#include <cstdint>

class CUG;
class ug_base;

class ug_soundfont_user
{
public:
    /// Loop modes (sample modes generator and 3).
    enum : uint8_t
    {
        kPlayOnce = 0,
        kLoop = 1,
        kPlayOnceToo = 2,
        kLoopWhileHeld = 3,
    };
    /// Sample status values: what the last note found.
    enum : int32_t
    {
        kStatusPlayable = 0,
        kStatusRomSample = 1,
    };

    ug_soundfont_user() = default;
    /// Does not give back the font: the owning module does (ReleaseFont).
    virtual ~ug_soundfont_user() = default;
    ug_soundfont_user(const ug_soundfont_user&) = delete;
    ug_soundfont_user& operator=(const ug_soundfont_user&) = delete;

    /// Chooses the zone of the slot for the key and velocity and, unless its sample is a ROM sample,
    /// prepares the play positions. Returns the zone (null when none: nothing else changes). The
    /// caller checks IsRomSample and then sets increment and phase.
    const Jzone* ChooseZone(int16_t slot, int16_t key, int16_t velocity);
    bool IsRomSample() const { return sample && (sample->type & kSfSampleRom); }
    void ClearZone() { zone = nullptr; }

    /// Gives back the font held (if any) and takes the one the panel of `document` publishes, with
    /// its current slot; then channel slot 9 gets bank 128. Without such a panel, no font.
    void TakeFont(CUG* document);
    /// Reads the panel's current slot and, with a font, for each channel slot below `slotCount`: the
    /// font's slot takes the bank, then the preset, of the panel's own slot table. Nothing without
    /// a panel.
    void ApplyPanelSlots(CUG* document, int16_t slotCount);
    void ReleaseFont();
    /// A program change or a bank select for a channel slot: the sample status of `voice0` is
    /// cleared and, with a font, the slot's preset or bank set (its zones rebuilt when it changed).
    void SelectPreset(ug_soundfont_user& voice0, int32_t slot, float preset);
    void SelectBank(ug_soundfont_user& voice0, int32_t slot, int32_t bank);
    /// Takes the interpolation table the module's engine shares (its own without an engine).
    void TakeInterpolationTable(ug_base& module);

    /// The pins both modules list: "Bank" and "Patch" (in that order) bound to the module's members,
    /// and the panel side's "File Name".
    static void ListBankAndPatch(InterfaceObjectArray& list, int16_t* bank, int16_t* patch);
    static void ListFileName(InterfaceObjectArray& list);

    /// One playback step: the phase advances by the increment and whole points move the position;
    /// at the loop end (loop modes 1, and 3 while `held`) the position wraps into the loop. False
    /// when the position has run past the end of the sample: it is over.
    bool Step(bool held)
    {
        phase += increment;
        if (phase > 0xFFFFFF)
        {
            position += phase >> 24;
            phase &= 0xFFFFFF;
            if (position >= limit && !WrapOrEnd(held)) return false;
            partnerPosition = position + partnerOffset;
        }
        return true;
    }

    /// The sample at `at` and the present phase: 8 taps around it over 32 phases, with a linear
    /// blend between neighbouring phases; a full-scale point gives 0.25.
    float Interpolate(int64_t at) const
    {
        const float* rowA = interpolationTable + (phase >> 19) * 8;
        const float* rowB = rowA + 8;
        float a = 0.0f;
        float b = 0.0f;
        const int64_t first = at - 3;
        if (first >= 0 && first + 8 <= dataCount_)
        {
            const int16_t* p = data_ + first;
            for (int j = 0; j < 8; ++j)
            {
                a += rowA[j] * float(p[j]);
                b += rowB[j] * float(p[j]);
            }
        }
        else
        {
            for (int j = 0; j < 8; ++j)
            {
                const int64_t q = first + j;
                const float v = q >= 0 && q < dataCount_ ? float(data_[q]) : 0.0f;
                a += rowA[j] * v;
                b += rowB[j] * v;
            }
        }
        const float blend = float(phase & 0x7FFFF);
        return ((float(0x80000) - blend) * a + blend * b) * 0x1p-36f;
    }

    /// The sample status the panel shows (kStatus...), kept on the module's voice-0 instance.
    int32_t GetSampleStatus() const { return romFlag_.load(std::memory_order_relaxed); }
    /// The current slot of the panel, as last read.
    int16_t PanelSlot() const { return panelSlot_; }

    const Jzone* zone = nullptr;
    const SfSampleHeader* sample = nullptr;  ///< for a stereo pair the right-hand sample
    const SfSampleHeader* partner = nullptr; ///< the left-hand sample of a pair, else null
    uint8_t loopMode = kPlayOnce;
    uint32_t increment = 0; ///< 24 fraction bits
    uint32_t phase = 0;     ///< 24 bits used
    int64_t position = 0;
    int64_t partnerPosition = 0;
    int64_t loopStart = 0;
    int64_t loopEnd = 0;
    int64_t end = 0;
    int64_t limit = 0; ///< where the step next looks at the loop or the end
    int64_t partnerOffset = 0;
    SoundFontData* font = nullptr;
    const float* interpolationTable = nullptr;

protected:
    /// Tuning generators of a zone.
    enum : uint16_t
    {
        kGenCoarseTune = 51, ///< semitones
        kGenFineTune = 52,   ///< cents
    };

    /// The key the chosen zone's sample sounds at its own rate: the zone's overriding root key when
    /// it has one, else the sample's.
    int32_t RootKey() const
    {
        const int32_t overriding = zone->GetGenerator(kSfGenOverridingRootKey);
        return overriding >= 0 ? overriding : sample->rootKey;
    }
    /// Sets the sample status on `owner` (the voice-0 instance); true when it changed.
    static bool SetSampleStatus(ug_soundfont_user& owner, int32_t status);

private:
    bool WrapOrEnd(bool held);

    Jzone zoneCopy_{}; // the zone as chosen: a later program change rebuilds the font's zones
    const int16_t* data_ = nullptr;
    int64_t dataCount_ = 0;
    int16_t panelSlot_ = 0;
    std::atomic<int32_t> romFlag_{kStatusPlayable};
};
