#include "patch/GivenControllers.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace ks
{
namespace
{
constexpr size_t kSlotsPerPage = 256; // 4 kB: a page of the system's

struct alignas(64) SlotPage
{
    GivenController slots[kSlotsPerPage];
};

struct Slots
{
    std::mutex mutex;
    std::vector<std::unique_ptr<SlotPage>> pages;
    std::vector<GivenController*> free; // taken from the back
};

Slots& slots()
{
    static Slots all;
    return all;
}
} // namespace

GivenController& takeGivenControllerSlot()
{
    Slots& all = slots();
    const std::lock_guard<std::mutex> lock(all.mutex);
    if (all.free.empty())
    {
        // Room for every slot there will be, so that giving one back never allocates.
        all.free.reserve((all.pages.size() + 1) * kSlotsPerPage);
        all.pages.reserve(all.pages.size() + 1);
        all.pages.push_back(std::make_unique<SlotPage>());
        // In reverse, so that parameters made one after the other take neighbouring slots.
        SlotPage& page = *all.pages.back();
        for (size_t i = kSlotsPerPage; i-- > 0;)
            all.free.push_back(&page.slots[i]);
    }
    GivenController& slot = *all.free.back();
    all.free.pop_back();
    slot.code.store(-1, std::memory_order_relaxed);
    slot.stamp.store(0, std::memory_order_release);
    return slot;
}

void giveBackGivenControllerSlot(GivenController& slot)
{
    Slots& all = slots();
    const std::lock_guard<std::mutex> lock(all.mutex);
    all.free.push_back(&slot);
}
} // namespace ks
