/*
 * Plays the GUI side of a SoundFont module: it holds the slot table and current slot, and passes
 * them with the font to the share. Changes of font, slot or current slot run through
 * PublishAndNotify, which publishes first and then notifies the voice clones.
 */
#include "support/SoundFontPanelStandIn.h"

#include "engine/KsAudioMaster.h"
#include "engine/ug_base.h"

#include <memory>

namespace ks::test
{
SoundFontPanelStandIn::SoundFontPanelStandIn()
{
    for (SoundFontSlotChoice& s : slots_)
        s = {0, 0, true};
    slots_[9].bank = 128;
}

SoundFontPanelStandIn::~SoundFontPanelStandIn() = default;

// Links both ways: the module reaches this object through documentObject, and notifications find
// the module through GetDspObject.
void SoundFontPanelStandIn::AttachTo(ug_base* module)
{
    module->documentObject = this;
    SetDspObject(module);
}

// The font is released to Adopt only after Load returns 0; on an error the unique_ptr frees it and
// the published font stays.
std::string SoundFontPanelStandIn::Load(const std::vector<uint8_t>& bytes)
{
    auto font = std::make_unique<SoundFontData>();
    CMemFile file(bytes.data(), uint32_t(bytes.size()));
    if (font->Load(file) != 0) return font->GetLoadError();
    Adopt(font.release());
    return {};
}

std::string SoundFontPanelStandIn::LoadFile(const char* path)
{
    CFile file;
    if (!file.Open(CString(path), CFile::modeRead)) return std::string(path) + " does not open";
    auto font = std::make_unique<SoundFontData>();
    if (font->Load(file) != 0) return font->GetLoadError();
    Adopt(font.release());
    return {};
}

void SoundFontPanelStandIn::Adopt(SoundFontData* font)
{
    // Its slots' switches as the panel shows them, set before anyone else sees it.
    for (int16_t slot = 0; slot < SoundFontData::kChannelSlots; ++slot)
        font->SetChannelEnabled(slot, slots_[size_t(slot)].enabled);
    PublishAndNotify(font, kCodeFontLoaded);
}

void SoundFontPanelStandIn::Unload()
{
    PublishAndNotify(nullptr, kCodeFontLoaded);
}

// `slot` indexes the table unchecked, so it must lie within it. SetSlot(9, 0, 5) moves slot 9 off
// its initial bank 128.
void SoundFontPanelStandIn::SetSlot(int16_t slot, uint8_t bank, uint8_t preset)
{
    slots_[size_t(slot)].bank = bank;
    slots_[size_t(slot)].preset = preset;
    PublishAndNotify(share_.CurrentFont(), kCodeSlotsChanged);
}

void SoundFontPanelStandIn::SetCurrentSlot(int16_t slot)
{
    currentSlot_ = slot;
    PublishAndNotify(share_.CurrentFont(), kCodeSlotsChanged);
}

// Goes straight to the font, without publishing or notifying; with none loaded, the table keeps
// the switch until Adopt applies it.
void SoundFontPanelStandIn::SetChannelEnabled(int16_t slot, bool enabled)
{
    slots_[size_t(slot)].enabled = enabled;
    if (SoundFontData* font = share_.CurrentFont()) font->SetChannelEnabled(slot, enabled);
}

void SoundFontPanelStandIn::PublishAndNotify(SoundFontData* font, int32_t code)
{
    // Published in full before anyone is told.
    share_.Publish(font, currentSlot_, slots_);
    ForEachDspClone(code, 0);
    if (ug_base* module = GetDspObject(); module && module->GetMaster())
        module->GetMaster()->GuiToDspQueue()->Pump();
}
} // namespace ks::test
