/*
 * Keeps a map from integer type id to an owned factory and makes objects through it.
 */
#include "patch/Persist.h"

PersistanceRegistry::PersistanceRegistry() = default;

PersistanceRegistry::~PersistanceRegistry() = default;

bool PersistanceRegistry::Register(int32_t typeId, std::unique_ptr<PersistanceRegister_base> factory)
{
    if (!factory) return false;
    // For an id already present nothing is inserted, and the refused factory is freed along with
    // the parameter.
    return factories_.try_emplace(typeId, std::move(factory)).second;
}

std::unique_ptr<PersistentParameter> PersistanceRegistry::Create(int32_t typeId) const
{
    auto it = factories_.find(typeId);
    return it == factories_.end() ? nullptr : it->second->Create();
}

PersistanceRegistry& GetPersistanceRegistry()
{
    // A function-local static: made by whichever registration runs first, whatever the file order.
    static PersistanceRegistry registry;
    return registry;
}
