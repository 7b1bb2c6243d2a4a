#pragma once
// The live plug-in objects of the process, served in registration order by the one shared 25 ms
// tick (the process's tick thread), whether or not any editor is open.
//
// GUI side: Add, Remove, Release and the tick all hold the GUI context, so a removed instance is never
// served again once Remove returns. Created on first use. The tick runs from the first instance's Add
// until the last instance's Release: once no instance lives, no thread of the registry's runs (an
// instance the host closed that is still kept, waiting for a handler or a call to the host, counts as
// living until it is freed).
#include <cstddef>
#include <vector>

class KsVst;

class InstanceRegistry
{
public:
    static InstanceRegistry& Get();
    /// Appends `plugin` (not owned) to the served instances; the first instance starts the tick.
    void Add(KsVst* plugin);
    /// Removes the first entry equal to `plugin` from the served ones, keeping the others' order;
    /// nothing when absent. The instance still counts as living (Release).
    void Remove(KsVst* plugin);
    /// `plugin` is being freed: no longer served nor living. Once none lives the tick ends: at once when
    /// called on the tick's own thread, else waited for (it waits on nothing of the caller's).
    void Release(KsVst* plugin);
    /// One tick: each registered instance's GUI idle work, first registered first.
    void OnTimer();
    size_t Count() const;

    ~InstanceRegistry();

private:
    InstanceRegistry();
    std::vector<KsVst*> plugins_; // served
    std::vector<KsVst*> living_;  // added and not yet released
    int timerId_ = 0;             // the tick's registration while an instance lives
};
