#include "modules/audio/SoundFontPanel.h"

#include <algorithm>

SoundFontShare::~SoundFontShare()
{
    if (State* s = published_.exchange(nullptr)) retired_.push_back(s);
    for (State* s : retired_)
    {
        if (s->value.font) s->value.font->Release();
        delete s;
    }
    retired_.clear();
    for (FontRecord& r : fonts_)
    {
        if (r.released.load(std::memory_order_acquire))
            delete r.font;
        else
            r.font->SetReleaseHandler(nullptr, nullptr); // the module holding it deletes it last
    }
}

void SoundFontShare::OnLastRelease(SoundFontData*, void* record)
{
    // The last thing the releasing thread does with the font: after this store the GUI side may free it.
    static_cast<FontRecord*>(record)->released.store(true, std::memory_order_release);
}

void SoundFontShare::Publish(SoundFontData* font, int16_t currentSlot, const SoundFontSlotTable& slots)
{
    if (font &&
        std::none_of(fonts_.begin(), fonts_.end(), [font](const FontRecord& r) { return r.font == font; }))
    {
        FontRecord& r = fonts_.emplace_back();
        r.font = font;
        font->SetReleaseHandler(&SoundFontShare::OnLastRelease, &r);
    }
    auto* s = new State{{font, currentSlot, slots}};
    if (font) font->AddRef();
    if (State* old = published_.exchange(s, std::memory_order_seq_cst)) retired_.push_back(old);
    Collect();
}

void SoundFontShare::Collect()
{
    // A reader counts itself in before it loads the published pointer. Once the count is seen at 0
    // after the exchange, every reader that could have loaded a retired state has finished with it.
    if (!retired_.empty() && readers_.load(std::memory_order_seq_cst) == 0)
    {
        for (State* s : retired_)
        {
            if (s->value.font) s->value.font->Release();
            delete s;
        }
        retired_.clear();
    }
    for (auto it = fonts_.begin(); it != fonts_.end();)
    {
        if (it->released.load(std::memory_order_acquire))
        {
            delete it->font;
            it = fonts_.erase(it);
        }
        else
            ++it;
    }
}

SoundFontData* SoundFontShare::CurrentFont() const
{
    const State* s = published_.load(std::memory_order_acquire);
    return s ? s->value.font : nullptr;
}

SoundFontPanelState SoundFontShare::Read() const
{
    readers_.fetch_add(1, std::memory_order_seq_cst);
    const State* s = published_.load(std::memory_order_seq_cst);
    SoundFontPanelState copy = s ? s->value : SoundFontPanelState{};
    if (copy.font) copy.font->AddRef();
    readers_.fetch_sub(1, std::memory_order_release);
    return copy;
}
