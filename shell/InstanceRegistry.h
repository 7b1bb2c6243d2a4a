#pragma once
// The live plug-in objects of the process, served in registration order by the one shared 25 ms
// tick (the process's tick thread), whether or not any editor is open.
//
// GUI side: Add, Remove and the tick all hold the GUI context, so a removed instance is never
// served again once Remove returns. Created on first use; its tick registration lives until the
// library unloads, also through periods without any instance.
#include <cstddef>
#include <vector>

class KsVst;

class InstanceRegistry
{
public:
    static InstanceRegistry& Get();
    /// Appends `plugin` (not owned).
    void Add(KsVst* plugin);
    /// Removes the first entry equal to `plugin`, keeping the others' order; nothing when absent.
    void Remove(KsVst* plugin);
    /// One tick: each registered instance's GUI idle work, first registered first.
    void OnTimer();
    size_t Count() const;

    ~InstanceRegistry();

private:
    InstanceRegistry();
    std::vector<KsVst*> plugins_;
    int timerId_ = 0;
};
