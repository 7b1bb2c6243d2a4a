/*
 * Keeps one process-wide map of lookup tables, found by name and sample rate. Both public
 * functions go through one template, which finds or makes the table, fills it on first use and
 * hands out a read-only pointer.
 */
#include "modules/audio/SharedTables.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace ks
{
namespace
{
struct Store
{
    std::mutex lock;
    std::map<std::pair<std::u16string, int32_t>, std::unique_ptr<LookupTable>> tables;
};

Store& store()
{
    // Made by the first call; C++ runs this initialisation once even when several threads arrive
    // together.
    static Store s;
    return s;
}

template <class Table, class Fill>
const Table* sharedTable(const char16_t* name, int32_t sampleRate, const Fill& fill)
{
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    auto& slot = s.tables[{std::u16string(name), sampleRate}];
    if (!slot) slot = std::make_unique<Table>();
    auto* table = dynamic_cast<Table*>(slot.get());
    if (!table) return nullptr; // the name holds a table of the other kind
    if (!table->IsInitialised())
    {
        // Runs with the lock held, so `fill` must not ask for another shared table: the mutex is
        // not recursive.
        fill(*table);
        table->SetInitialised();
    }
    return table;
}
} // namespace

const ULookup* sharedFloatTable(const char16_t* name, int32_t sampleRate,
                                const std::function<void(ULookup&)>& fill)
{
    return sharedTable<ULookup>(name, sampleRate, fill);
}

const ULookup_Integer* sharedIntegerTable(const char16_t* name, int32_t sampleRate,
                                          const std::function<void(ULookup_Integer&)>& fill)
{
    return sharedTable<ULookup_Integer>(name, sampleRate, fill);
}
} // namespace ks
