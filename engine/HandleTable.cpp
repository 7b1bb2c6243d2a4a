#include "engine/HandleTable.h"

namespace ks
{
void HandleTable::Set(int32_t handle, dsp_msg_target* target)
{
    if (target && 2 * (count_ + 1) > slots_.size()) grow();
    if (slots_.empty()) return;
    const size_t mask = slots_.size() - 1;
    size_t i = home(handle);
    while (slots_[i].target && slots_[i].handle != handle)
        i = (i + 1) & mask;
    if (target)
    {
        if (!slots_[i].target) ++count_;
        slots_[i] = {handle, target};
        return;
    }
    if (!slots_[i].target) return;
    // Forgotten: the entries after it that would no longer be found past the gap move into it.
    slots_[i].target = nullptr;
    --count_;
    for (size_t j = (i + 1) & mask; slots_[j].target; j = (j + 1) & mask)
    {
        const size_t k = home(slots_[j].handle);
        // The entry at j stays where its home lies after the gap (cyclically, within i+1 .. j).
        const bool stays = i < j ? (k > i && k <= j) : (k > i || k <= j);
        if (stays) continue;
        slots_[i] = slots_[j];
        slots_[j].target = nullptr;
        i = j;
    }
}

void HandleTable::grow()
{
    std::vector<Slot> old;
    old.swap(slots_);
    const size_t size = old.empty() ? 64 : old.size() * 2;
    slots_.resize(size);
    int bits = 0;
    while ((size_t(1) << bits) < size)
        ++bits;
    shift_ = 32 - bits; // the product's top bits pick the slot
    count_ = 0;
    for (const Slot& s : old)
        if (s.target) Set(s.handle, s.target);
}
} // namespace ks
