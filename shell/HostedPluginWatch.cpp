#include "shell/HostedPluginWatch.h"

#include "platform/afx/MessageService.h"
#include "platform/sys/Path.h"
#include "shell/KestruneDoc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace
{
void addWatchedLibrary(std::vector<std::string>& libraries, const std::string& path)
{
    const std::string key = ks::joinPath(ks::parentFolder(path), ks::lastPathComponent(path));
    if (std::find(libraries.begin(), libraries.end(), key) == libraries.end()) libraries.push_back(key);
}
} // namespace

HostedPluginWatch::HostedPluginWatch() = default;
HostedPluginWatch::~HostedPluginWatch() = default;

void HostedPluginWatch::Arm(CDocOb* root)
{
    armed_ = true;
    libraries_.clear();
    for (const std::string& library : ks::hostedPluginLibraries(root))
    {
        addWatchedLibrary(libraries_, library);
        // A library reached through a link is rebuilt where the link points.
        if (char* real = ::realpath(library.c_str(), nullptr))
        {
            addWatchedLibrary(libraries_, real);
            std::free(real);
        }
    }
    if (libraries_.empty())
    {
        watcher_.reset();
        folders_.clear();
        return;
    }
    std::vector<std::string> folders;
    for (const std::string& library : libraries_)
        if (std::find(folders.begin(), folders.end(), ks::parentFolder(library)) == folders.end())
            folders.push_back(ks::parentFolder(library));
    // The same folders keep their watch: what the kernel queued meanwhile is still read. A folder
    // that went away and came back (a share mounted again) is watched where it is now as well.
    if (watcher_ && watcher_->Ok() && folders == folders_)
    {
        if (std::exchange(rewatch_, false))
            for (const std::string& folder : folders_)
                watcher_->Watch(folder);
        return;
    }
    rewatch_ = false;
    if (!watcher_) watcher_ = std::make_unique<ks::FolderWatcher>();
    watcher_->Clear();
    folders_ = folders;
    bool watching = watcher_->Ok();
    for (const std::string& folder : folders_)
        watching = watching && watcher_->Watch(folder);
    if (!watching && !reportedNoWatch_)
    {
        reportedNoWatch_ = true;
        ks::printMessage("the hosted plug-ins' libraries cannot be watched (the system's limit of file "
                         "notifications?); a library changed on disk is not reloaded");
    }
}

int32_t HostedPluginWatch::Tick(CDocOb* root, const Walk& walk)
{
    if (!armed_)
    {
        Arm(root);
        recheck_ = true;
    }
    // A library changed before the watch was set, or while the last walk ran (a walk reloads for
    // a while), is caught by its time.
    if (recheck_)
    {
        recheck_ = false;
        if (!libraries_.empty() && walk)
        {
            const int32_t reloaded = walk();
            AfterWalk(root, reloaded);
            return reloaded;
        }
    }
    if (!watcher_ || !watcher_->Ok()) return 0;
    bool overflowed = false;
    const std::vector<std::string> finished = watcher_->TakeFinished(&overflowed);
    const bool ours =
        overflowed ||
        std::any_of(finished.begin(), finished.end(),
                    [this](const std::string& path)
                    { return std::find(libraries_.begin(), libraries_.end(), path) != libraries_.end(); });
    if (!ours) return 0;
    const int32_t reloaded = walk ? walk() : 0;
    AfterWalk(root, std::max(reloaded, 1));
    return reloaded;
}

void HostedPluginWatch::AfterWalk(CDocOb* root, int32_t reloaded)
{
    // A library that cannot be read tells nothing when it can be again (its folder moved back, a
    // share mounted again): the walk looks on every tick until none is awaited.
    const bool awaiting = ks::hostedPluginAwaitsLibrary(root);
    rewatch_ = rewatch_ || (awaiting_ && !awaiting);
    awaiting_ = awaiting;
    // A reloaded plug-in may come from another file now.
    Arm(root);
    recheck_ = reloaded > 0 || awaiting;
}
