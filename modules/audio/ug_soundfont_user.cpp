/*
 * Picks the zone and sample for a note and turns them into the play positions that Step and
 * Interpolate in the header work on. TakeFont comes first; ApplyPanelSlots can then give the
 * font's channel slots the panel's banks and presets. ChooseZone fills the positions, and Step
 * calls WrapOrEnd once the position reaches limit. The font is reference counted: one reference
 * stays with this object until ReleaseFont.
 */
#include "modules/audio/ug_soundfont_user.h"

#include "document/CUG.h"
#include "engine/UPlug.h"
#include "engine/ug_base.h"
#include "modules/audio/Saturate.h"
#include "modules/audio/SoundFontPanel.h"

#include <algorithm>
#include <tuple>
#include <typeinfo>
#include <utility>

namespace
{
constexpr int64_t kCoarseOffset = 32768; // points per step of a coarse offset generator

// Sample-position generators: fine and coarse offsets of start, end, loop start and loop end.
enum : uint16_t
{
    kGenStartOffset = 0,
    kGenEndOffset = 1,
    kGenLoopStartOffset = 2,
    kGenLoopEndOffset = 3,
    kGenStartCoarseOffset = 4,
    kGenEndCoarseOffset = 12,
    kGenLoopStartCoarseOffset = 45,
    kGenLoopEndCoarseOffset = 50,
    kGenSampleModes = 54,
};

SoundFontShare* shareOf(CUG* document)
{
    auto* panel = dynamic_cast<SoundFontPanel*>(document);
    return panel ? &panel->GetSoundFontShare() : nullptr;
}
} // namespace

const Jzone* ug_soundfont_user::ChooseZone(int16_t slot, int16_t key, int16_t velocity)
{
    const Jzone* found = font ? font->FindZone(slot, key, velocity) : nullptr;
    const SfSampleHeader* header =
        found ? font->GetSampleHeader(uint32_t(found->GetGenerator(kSfGenSampleId))) : nullptr;
    if (!header)
    {
        zone = nullptr;
        return nullptr;
    }
    zoneCopy_ = *found;
    zone = &zoneCopy_;
    sample = header;
    // For a ROM sample the positions still hold what they held before, so the caller must test
    // IsRomSample before it steps or interpolates.
    if (IsRomSample()) return zone;

    partner = nullptr;
    if (!(sample->type & kSfSampleMono))
    {
        partner = font->GetSampleHeader(sample->link);
        // The sample field holds the right-hand sample of a pair, however the zone names it.
        if (partner && (sample->type & kSfSampleLeft)) std::swap(sample, partner);
    }

    data_ = font->GetSampleData();
    dataCount_ = font->GetSampleCount();
    // Sample headers are not checked against the data and the offsets may push past either end:
    // every position stays inside the data.
    const auto clamped = [&](uint32_t base, uint16_t fine, uint16_t coarse)
    {
        // The sum is made in 64 bits so that it cannot wrap: start 1000 with fine 20 and coarse 2
        // gives 1000 + 20 + 65536 = 66556, and start 10 with fine -50 is clamped to 0.
        const int64_t at =
            int64_t(base) + zone->GetGenerator(fine) + zone->GetGenerator(coarse) * kCoarseOffset;
        return std::clamp<int64_t>(at, 0, dataCount_);
    };
    position = clamped(sample->start, kGenStartOffset, kGenStartCoarseOffset);
    end = clamped(sample->end, kGenEndOffset, kGenEndCoarseOffset);
    loopStart = clamped(sample->loopStart, kGenLoopStartOffset, kGenLoopStartCoarseOffset);
    loopEnd = clamped(sample->loopEnd, kGenLoopEndOffset, kGenLoopEndCoarseOffset);
    // The partner keeps a fixed distance, so the zone's offsets move both samples of a pair alike.
    // Its position is not clamped; Interpolate reads 0 for points outside the data.
    partnerOffset = partner ? int64_t(partner->start) - int64_t(sample->start) : 0;
    partnerPosition = position + partnerOffset;

    loopMode = uint8_t(zone->GetGenerator(kGenSampleModes) & 3);
    // A loop that ends where or before it starts would wrap by a remainder of 0: it plays as no loop.
    if ((loopMode == kLoop || loopMode == kLoopWhileHeld) && loopEnd <= loopStart) loopMode = kPlayOnce;
    if (loopMode == kPlayOnce || loopMode == kPlayOnceToo) loopEnd = end;
    limit = std::min(loopEnd, end);
    return zone;
}

bool ug_soundfont_user::WrapOrEnd(bool held)
{
    // With loopStart 100 and loopEnd 300, position 305 becomes 100 + 5 % 200 = 105. If the sample
    // ends at 250, position 250 gives 100 - 50 = 50, because the remainder keeps its sign; the
    // lower bound of 0 catches a negative result.
    if (loopMode == kLoop || (loopMode == kLoopWhileHeld && held))
    {
        // A loop end beyond the sample's end wraps from the end, before the loop start.
        position = std::max<int64_t>(loopStart + (position - loopEnd) % (loopEnd - loopStart), 0);
        return true;
    }
    // A released mode 3 note plays on past the loop, so limit moves to the sample's end and Step
    // no longer stops at the loop end.
    limit = end;
    return position < end;
}

void ug_soundfont_user::TakeFont(CUG* document)
{
    ReleaseFont();
    if (SoundFontShare* share = shareOf(document))
    {
        const SoundFontPanelState state = share->Read();
        font = state.font; // Read took the reference this module holds
        panelSlot_ = state.currentSlot;
    }
    if (font) font->SetChannelBank(9, 128);
}

void ug_soundfont_user::ApplyPanelSlots(CUG* document, int16_t slotCount)
{
    SoundFontShare* share = shareOf(document);
    if (!share) return;
    const SoundFontPanelState state = share->Read();
    panelSlot_ = state.currentSlot;
    if (font)
    {
        for (int16_t slot = 0; slot < slotCount && slot < SoundFontData::kChannelSlots; ++slot)
        {
            font->SetChannelBank(slot, state.slots[size_t(slot)].bank);
            font->SetChannelPreset(slot, state.slots[size_t(slot)].preset);
        }
    }
    // Read handed out a reference that is not kept here, since the banks and presets went to the
    // font already held; without this the count would stay one too high.
    if (state.font) state.font->Release();
}

void ug_soundfont_user::ReleaseFont()
{
    zone = nullptr;
    if (font) font->Release();
    font = nullptr;
}

void ug_soundfont_user::SelectPreset(ug_soundfont_user& voice0, int32_t slot, float preset)
{
    SetSampleStatus(voice0, kStatusPlayable);
    if (font) font->SetChannelPreset(int16_t(slot), int16_t(ks::saturateToInt32(preset)));
}

void ug_soundfont_user::SelectBank(ug_soundfont_user& voice0, int32_t slot, int32_t bank)
{
    SetSampleStatus(voice0, kStatusPlayable);
    if (font) font->SetChannelBank(int16_t(slot), int16_t(bank));
}

void ug_soundfont_user::TakeInterpolationTable(ug_base& module)
{
    // Interpolate reads rows of 8 values up to row 32, the one after the last phase row 31, so the
    // table must hold at least 264 floats.
    interpolationTable = module
                             .SharedFloatTable(CString(ks::kSincInterpolationTableName), -1,
                                               [](ULookup& t) { ks::fillSincInterpolationTable(t); })
                             ->GetBlock();
}

void ug_soundfont_user::ListBankAndPatch(InterfaceObjectArray& list, int16_t* bank, int16_t* patch)
{
    for (auto [member, name, what] :
         {std::tuple{bank, u"Bank", u"bank"}, std::tuple{patch, u"Patch", u"patch"}})
        list.push_back(new InterfaceObject(
            member, typeid(int16_t), name, DR_IN, DT_ENUM, u"0", u"1,2,3", 0,
            CString(u"Provides external choice of ") + what + u". NOTE: Changing " + what +
                u" via external control only works while audio engine is running"));
}

void ug_soundfont_user::ListFileName(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(nullptr, typeid(CString), u"File Name", DR_OUT, DT_TEXT, u"", u"sf2",
                                       PinFlags::IgnorePatchChange | PinFlags::Filename | PinFlags::Private |
                                           PinFlags::GuiPin | PinFlags::ParameterPin |
                                           PinFlags::PrivateParameter));
}

bool ug_soundfont_user::SetSampleStatus(ug_soundfont_user& owner, int32_t status)
{
    // The exchange reads the old status and stores the new one in one step; relaxed order is
    // enough because no other data is published through it.
    return owner.romFlag_.exchange(status, std::memory_order_relaxed) != status;
}
