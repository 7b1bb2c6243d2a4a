#include "shell/InstanceRegistry.h"

#include "platform/sys/GuiContext.h"
#include "platform/sys/TickThread.h"
#include "shell/KsVst.h"

#include <algorithm>

InstanceRegistry& InstanceRegistry::Get()
{
    // Never destroyed: the tick thread may outlive static destruction order, and the callback
    // must not reach a freed registry.
    static InstanceRegistry* registry = new InstanceRegistry;
    return *registry;
}

InstanceRegistry::InstanceRegistry()
{
    timerId_ = ks::TickThread::instance().add([this] { OnTimer(); });
}

void InstanceRegistry::Add(KsVst* plugin)
{
    ks::GuiContextLock lock;
    plugins_.push_back(plugin);
}

void InstanceRegistry::Remove(KsVst* plugin)
{
    ks::GuiContextLock lock;
    auto it = std::find(plugins_.begin(), plugins_.end(), plugin);
    if (it != plugins_.end()) plugins_.erase(it);
}

void InstanceRegistry::OnTimer()
{
    ks::GuiContextLock lock;
    // A served instance may remove another (or itself): walk a copy and skip the gone ones.
    const std::vector<KsVst*> served = plugins_;
    for (KsVst* plugin : served)
        if (std::find(plugins_.begin(), plugins_.end(), plugin) != plugins_.end()) plugin->ServiceGuiIdle();
}

size_t InstanceRegistry::Count() const
{
    ks::GuiContextLock lock;
    return plugins_.size();
}
