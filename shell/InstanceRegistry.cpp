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

InstanceRegistry::InstanceRegistry()
{
    ks::TickThread::instance();
}

InstanceRegistry::~InstanceRegistry()
{
    // Instances a host never closed: once remove returns the callback is not running and never runs
    // again.
    if (timerId_) ks::TickThread::instance().remove(timerId_);
}

void InstanceRegistry::Add(KsVst* plugin)
{
    ks::GuiContextLock lock;
    plugins_.push_back(plugin);
    living_.push_back(plugin);
    if (!timerId_) timerId_ = ks::TickThread::instance().add([this] { OnTimer(); });
}

void InstanceRegistry::Remove(KsVst* plugin)
{
    ks::GuiContextLock lock;
    auto it = std::find(plugins_.begin(), plugins_.end(), plugin);
    if (it != plugins_.end()) plugins_.erase(it);
}

void InstanceRegistry::Release(KsVst* plugin)
{
    ks::GuiContextLock lock;
    Remove(plugin);
    auto it = std::find(living_.begin(), living_.end(), plugin);
    if (it != living_.end()) living_.erase(it);
    if (!living_.empty() || !timerId_) return;
    // A host that closed every instance may unload the library: no thread of ours may run then.
    const int id = timerId_;
    timerId_ = 0;
    ks::TickThread::instance().remove(id);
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
