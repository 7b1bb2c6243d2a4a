#pragma once
// What the SoundFont modules ("Soundfont Oscillator", "Soundfont Player") read of their panel object,
// and the hand-over that carries it from the GUI thread to the audio thread.
//
// The panel object (the document object a module was built from) implements SoundFontPanel. What it
// offers the modules is one published state: the loaded font, the current channel slot and the
// panel's own table of 16 slot choices. The modules read it when they open and when the panel
// notifies them (code 9: another font; code 1: other slot choices).
//
// Thread rules (SoundFontShare):
// - GUI side (the thread that holds the GUI context, or the building thread while no engine runs):
//   Publish, Collect, CurrentFont and the destructor. A new state is built in full and published with
//   one atomic store; the panel posts its notification after Publish returns, so a module that reads
//   on being notified sees the new state or a later one, never one being written.
// - Audio thread (the modules): Read. It never locks, never waits and allocates nothing; it copies
//   the state and takes a font reference for the caller.
// - A replaced state is freed on the GUI side once no Read is inside it. A font whose last reference
//   is given back on the audio thread is only marked there; Collect frees it on the GUI side.
// - The panel switches a slot on or off directly on the font (SoundFontData::SetChannelEnabled,
//   atomic); nothing else of a published font is changed by the GUI side.

#include "modules/audio/SoundFontData.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <vector>

/// One channel slot as the panel chooses it (preset and bank 255: none).
struct SoundFontSlotChoice
{
    uint8_t preset = SoundFontData::kNone;
    uint8_t bank = SoundFontData::kNone;
    bool enabled = true;
};

using SoundFontSlotTable = std::array<SoundFontSlotChoice, SoundFontData::kChannelSlots>;

/// The state a panel publishes. A copy handed out by SoundFontShare::Read holds one font reference
/// that its receiver gives back (SoundFontData::Release).
struct SoundFontPanelState
{
    SoundFontData* font = nullptr;
    int16_t currentSlot = 0;
    SoundFontSlotTable slots{};
};

class SoundFontShare
{
public:
    SoundFontShare() = default;
    /// GUI side, with no engine running the fonts: gives back the published state's reference and
    /// frees every font no one holds; a font a module still holds is deleted by its last release.
    ~SoundFontShare();
    SoundFontShare(const SoundFontShare&) = delete;
    SoundFontShare& operator=(const SoundFontShare&) = delete;

    /// GUI side. Makes `font` (a loaded font, or null for none), the current slot and the slot table
    /// the published state. A font the share has not seen before becomes the share's: its release
    /// handler is set, and the share frees it once the last reference is given back; the caller
    /// keeps no reference of its own. Then Collect.
    void Publish(SoundFontData* font, int16_t currentSlot, const SoundFontSlotTable& slots);
    /// GUI side: frees the replaced states no Read is inside any more and the fonts whose last
    /// reference was given back.
    void Collect();
    /// GUI side: the font of the published state (kept alive by that state), or null.
    SoundFontData* CurrentFont() const;

    /// Any thread; the audio thread's way in. A copy of the published state (an empty one before
    /// the first Publish) holding a new reference on its font.
    SoundFontPanelState Read() const;

    /// Fonts the share still keeps (held by someone, or given back and not yet collected).
    size_t FontCount() const { return fonts_.size(); }

private:
    struct State
    {
        SoundFontPanelState value;
    };
    struct FontRecord
    {
        SoundFontData* font = nullptr;
        std::atomic<bool> released{false};
    };

    static void OnLastRelease(SoundFontData* font, void* record);

    std::atomic<State*> published_{nullptr};
    mutable std::atomic<int32_t> readers_{0};
    std::vector<State*> retired_; // GUI side
    std::list<FontRecord> fonts_; // GUI side; stable addresses for the release handler
};

/// Implemented by the panel object of the SoundFont modules; a module finds it through the document
/// object it was built from.
class SoundFontPanel
{
public:
    virtual SoundFontShare& GetSoundFontShare() = 0;

protected:
    ~SoundFontPanel() = default;
};
