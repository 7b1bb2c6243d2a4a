#include "engine/Handle.h"

int32_t HandleRegistry::NewHandle()
{
    // The generator yields 15 bits, so a registry holding every one of its values would make the
    // draw loop forever; after that many misses, walk on from the last draw instead.
    constexpr int kMaxDraws = 4 * 32768;
    int32_t handle = 0;
    for (int i = 0; i < kMaxDraws; ++i)
    {
        handle = int32_t(uint32_t(random_.next()) & 0x7FFFFFFFu);
        if (!map_.contains(handle)) return handle;
    }
    while (map_.contains(handle))
        handle = handle == INT32_MAX ? 0 : handle + 1;
    return handle;
}

void HandleRegistry::Register(UniqueSnowflake* object)
{
    if (!object) return;
    if (object->GetHandle() < 0) object->SetHandle(NewHandle());
    for (;;)
    {
        auto [it, inserted] = map_.try_emplace(object->GetHandle(), object);
        if (inserted || it->second == object) return;
        object->SetHandle(NewHandle());
    }
}

void HandleRegistry::RegisterWithNewHandle(UniqueSnowflake* object)
{
    if (!object) return;
    object->SetHandle(NewHandle());
    Register(object);
}

void HandleRegistry::Unregister(UniqueSnowflake* object)
{
    if (!object || object->GetHandle() < 0) return;
    auto it = map_.find(object->GetHandle());
    // Only the object's own entry: another object may hold the number after a clash.
    if (it != map_.end() && it->second == object) map_.erase(it);
    object->SetHandle(UniqueSnowflake::kRemoved);
}

void HandleRegistry::RemoveHandle(int32_t handle)
{
    map_.erase(handle);
}

UniqueSnowflake* HandleRegistry::FindObject(int32_t handle) const
{
    auto it = map_.find(handle);
    return it == map_.end() ? nullptr : it->second;
}

bool HandleRegistry::IsTakenByOther(const UniqueSnowflake* object) const
{
    auto it = map_.find(object->GetHandle());
    return it != map_.end() && it->second != object;
}
