#pragma once
// What the library keeps for as long as it is loaded (the window layer's state, the X connection's,
// the menu and tool-tip services): one object of each kind for the library, made on first use in the
// library's own storage, and handed back when the library unloads.
//
// A host unloads a plug-in library (dlclose) once it has closed its last instance of it, and may load
// it again, hundreds of times in a session: the library's static destructors run then, and whatever
// they leave on the heap stays in the host's process for good, once per load. The same destructors
// run when the process exits, while the host's threads may still run and call into an instance the
// host never closed (its GUI thread idling an open editor), and the plug-in's tick may still tick it.
// So a LibraryStatic destroys its object only when no plug-in instance lives (LibraryUse) and the
// object is idle (its `idle` answers so: no window left, the connection closed, no menu open), with
// the GUI context held; else the object is left as it is and its memory goes with the process. Nothing
// uses the object once the library's static destructors have run.
//
// What a thread may still reach at any time, even while the library's static destructors run (the GUI
// context's lock, the queue of calls to the host), is a NeverDestroyed instead: made in the library's
// own storage and never destroyed, it must hold no heap memory when idle, or the library leaves that
// behind when it unloads.
//
// Each exported design is its own copy of the library: each copy has its own objects and its own
// count of instances.

#include "platform/sys/GuiContext.h"

#include <new>

namespace ks
{
/// Held for as long as the host may call into what it holds: a plug-in instance (AudioEffect) holds
/// one for its life. Any thread.
class LibraryUse
{
public:
    LibraryUse();
    ~LibraryUse();
    LibraryUse(const LibraryUse&) = delete;
    LibraryUse& operator=(const LibraryUse&) = delete;

    /// Whether one is held anywhere in the library.
    static bool any();
};

/// One object of type T for the library: made (T's default constructor) with the LibraryStatic, kept in
/// its storage, destroyed with it only when no LibraryUse is held and `idle` (when given) answers true.
/// Declare it as a function-local static: it is made on first use and goes with the library.
template <class T> class LibraryStatic
{
public:
    using Idle = bool (*)(const T&);

    explicit LibraryStatic(Idle idle = nullptr) : idle_(idle) { ::new (static_cast<void*>(storage_)) T(); }
    ~LibraryStatic()
    {
        if (LibraryUse::any()) return;
        // A tick still running takes the context for its work; a thread that keeps it longer leaves
        // the object where it is.
        if (!GuiContext::tryLockFor(kContextWaitMilliseconds)) return;
        if (!idle_ || idle_(get())) get().~T();
        GuiContext::unlock();
    }
    LibraryStatic(const LibraryStatic&) = delete;
    LibraryStatic& operator=(const LibraryStatic&) = delete;

    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
    T& operator*() { return get(); }
    T* operator->() { return &get(); }

private:
    static constexpr int kContextWaitMilliseconds = 2000;

    alignas(T) unsigned char storage_[sizeof(T)];
    Idle idle_;
};

/// One object of type T made (T's default constructor) in the library's own storage and never
/// destroyed. Declare it as a function-local static.
template <class T> class NeverDestroyed
{
public:
    NeverDestroyed() { ::new (static_cast<void*>(storage_)) T(); }
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
    T& operator*() { return get(); }
    T* operator->() { return &get(); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};
} // namespace ks
