#pragma once
// A stand-in for the panel object of the SoundFont modules: a document object that loads fonts,
// keeps its own table of 16 slot choices and a current slot, publishes them through its share and
// notifies the module it is attached to and each of its voice clones (code 9 after a font change,
// code 1 after a slot change). Used from the test's GUI side; the engine delivers the notifications
// when its GUI-to-DSP queue is serviced. Declare it after the engine it serves: it goes first, and its
// document side clears the module's link to it.

#include "document/CUG.h"
#include "modules/audio/SoundFontPanel.h"

#include <cstdint>
#include <string>
#include <vector>

class ug_base;

namespace ks::test
{
class SoundFontPanelStandIn : public CUG, public SoundFontPanel
{
public:
    static constexpr int32_t kCodeSlotsChanged = 1;
    static constexpr int32_t kCodeFontLoaded = 9;

    /// Every slot starts on bank 0, preset 0, enabled; slot 9 on bank 128.
    SoundFontPanelStandIn();
    ~SoundFontPanelStandIn() override;

    SoundFontShare& GetSoundFontShare() override { return share_; }

    /// Makes this the module's document object (before the engine clones and opens it).
    void AttachTo(ug_base* module);

    /// Loads the bytes as a font and publishes it: "" when loaded, else the reason (nothing changes).
    std::string Load(const std::vector<uint8_t>& bytes);
    /// The same for a file on disk.
    std::string LoadFile(const char* path);
    /// Publishes no font.
    void Unload();
    /// One slot's choice, published with code 1.
    void SetSlot(int16_t slot, uint8_t bank, uint8_t preset);
    void SetCurrentSlot(int16_t slot);
    /// Switches a slot of the loaded font on or off.
    void SetChannelEnabled(int16_t slot, bool enabled);

    SoundFontData* Font() { return share_.CurrentFont(); }
    const SoundFontSlotTable& Slots() const { return slots_; }

private:
    void Adopt(SoundFontData* font);
    void PublishAndNotify(SoundFontData* font, int32_t code);

    SoundFontShare share_;
    SoundFontSlotTable slots_{};
    int16_t currentSlot_ = 0;
};
} // namespace ks::test
