#include "shell/InstanceRegistry.h"

#include "platform/sys/GuiContext.h"
#include "platform/sys/TickThread.h"
#include "shell/KsVst.h"

#include <algorithm>

InstanceRegistry& InstanceRegistry::Get()
{
    // Made after the tick (its constructor uses it), so destroyed before it at unload.
    static InstanceRegistry registry;
    return registry;
}

InstanceRegistry::~InstanceRegistry()
{
    // Once remove returns the callback is not running and never runs again.
    ks::TickThread::instance().remove(timerId_);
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
