#include "platform/sys/LibraryStatic.h"

#include <atomic>

namespace ks
{
namespace
{
// Constant-initialised and never destroyed: read by static destructors in any order.
std::atomic<int> libraryUses{0};
} // namespace

LibraryUse::LibraryUse()
{
    libraryUses.fetch_add(1, std::memory_order_acq_rel);
}

LibraryUse::~LibraryUse()
{
    libraryUses.fetch_sub(1, std::memory_order_acq_rel);
}

bool LibraryUse::any()
{
    return libraryUses.load(std::memory_order_acquire) > 0;
}
} // namespace ks
