#pragma once
// Handles: the 32-bit numbers by which messages between the GUI side and the DSP side name their
// target. A document object and the DSP module built from it answer to the same handle.
//
// `UniqueSnowflake` carries an object's handle: -1 before registration, non-negative while
// registered, -2 after removal. `HandleRegistry` maps handles to objects and draws fresh random
// handles (from its own generator) when a stored one is taken. One registry serves one thread (the
// document's: the GUI thread); it does not own the objects.

#include "platform/sys/Random.h"

#include <cstddef>
#include <cstdint>
#include <map>

class UniqueSnowflake
{
public:
    static constexpr int32_t kUnregistered = -1;
    static constexpr int32_t kRemoved = -2;

    virtual ~UniqueSnowflake() = default;
    int32_t GetHandle() const { return handle_; }
    void SetHandle(int32_t handle) { handle_ = handle; }

private:
    int32_t handle_ = kUnregistered;
};

class HandleRegistry
{
public:
    explicit HandleRegistry(uint32_t seed = 1) : random_(seed) {}

    /// Seeds the handle generator (the application seeds it once with the time).
    void SeedRandom(uint32_t seed) { random_.seed(seed); }

    /// A random non-negative handle (the low 31 bits of one draw) that no object holds.
    int32_t NewHandle();
    /// Enters `object` under its handle; a handle held by another object, or a negative one, is
    /// replaced by a `NewHandle` first. Registering an object again under its own entry does nothing.
    void Register(UniqueSnowflake* object);
    void RegisterWithNewHandle(UniqueSnowflake* object);
    /// Removes the entry of a non-negative handle and marks the object removed (-2); objects with a
    /// negative handle are left alone.
    void Unregister(UniqueSnowflake* object);
    void RemoveHandle(int32_t handle);
    /// The object, or null.
    UniqueSnowflake* FindObject(int32_t handle) const;
    /// The object of a registered handle (null when it is not registered after all).
    UniqueSnowflake* GetObject(int32_t handle) const { return FindObject(handle); }
    /// True when the object's handle is registered for a different object.
    bool IsTakenByOther(const UniqueSnowflake* object) const;

    size_t size() const { return map_.size(); }
    const std::map<int32_t, UniqueSnowflake*>& entries() const { return map_; }

private:
    std::map<int32_t, UniqueSnowflake*> map_;
    ks::Random15 random_;
};
