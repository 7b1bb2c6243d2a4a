#include "shell/HostEvents.h"

namespace ks
{
int32_t HostEventQueue::Add(VstEvents* events)
{
    if (!events || events->numEvents <= 0) return 0;
    VstEvent* const* list = Records(events);
    int32_t usable = 0;
    uint32_t refused = 0;
    for (int32_t i = 0; i < events->numEvents; ++i)
    {
        VstEvent* e = list[i];
        if (!Usable(e))
        {
            // Events of other types are skipped without a word; broken ones are counted.
            if (!e || e->type == kVstSysExType) ++refused;
            continue;
        }
        if (e->deltaFrames < 0) e->deltaFrames = 0;
        ++usable;
    }
    if (refused) dropped_.fetch_add(refused, std::memory_order_relaxed);
    if (lists_ >= kMaxLists)
    {
        lost_.fetch_add(uint32_t(usable), std::memory_order_relaxed);
        return 0;
    }
    list_[lists_++] = events;
    return usable;
}
} // namespace ks
