#pragma once
// HostedPluginWatch: runs a document's file-update walk (CKestruneDocBase::OnFileUpdate) by itself
// when the library of one of its hosted plug-ins is finished on disk (written and closed, or renamed
// into place), so that a plug-in rebuilt while the design plays is reloaded.
//
// Only the hosted plug-ins' libraries are watched: the folders that hold them (and the folders of
// the files they link to), through platform/sys/FolderWatcher. The watch is set on the first tick
// after the document has hosted plug-ins and set again after each walk (a folder already watched keeps
// its watch); the tick after either runs the walk once more, for a library changed before the watch
// was set or while the walk ran (the walk reloads only libraries whose time changed). While a hosted
// plug-in awaits a library that could not be read (its folder gone for a moment), every tick runs the
// walk, which looks again; once none awaits, the folders are watched anew where they are now. GUI side:
// the application's idle tick calls Tick; nothing here blocks.

#include "platform/sys/FolderWatcher.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDocOb;

class HostedPluginWatch
{
public:
    HostedPluginWatch();
    ~HostedPluginWatch();
    HostedPluginWatch(const HostedPluginWatch&) = delete;
    HostedPluginWatch& operator=(const HostedPluginWatch&) = delete;

    /// The walk that reloads what changed (the document's OnFileUpdate): the number reloaded.
    using Walk = std::function<int32_t()>;
    /// One tick: sets the watch on the hosted plug-ins in `root` when it is not set, reads the files
    /// finished since the last tick and runs `walk` when one of them is a hosted library (or the
    /// kernel lost count). The number of plug-ins reloaded.
    int32_t Tick(CDocOb* root, const Walk& walk);
    /// The library paths the watch answers to (each library as loaded and as its real path).
    const std::vector<std::string>& WatchedLibraries() const { return libraries_; }
    /// Sets the watch again at the next tick (a design loaded again).
    void Reset() { armed_ = false; }

private:
    void Arm(CDocOb* root);
    /// After a walk: sets the watch again, and whether the next tick walks again.
    void AfterWalk(CDocOb* root, int32_t reloaded);

    std::unique_ptr<ks::FolderWatcher> watcher_;
    std::vector<std::string> libraries_;
    std::vector<std::string> folders_; // watched
    bool armed_ = false;
    bool recheck_ = false;  // the next tick runs the walk (it compares the libraries' times)
    bool awaiting_ = false; // a hosted plug-in awaited its library after the last walk
    bool rewatch_ = false;  // the next watch is set again on folders already watched
    bool reportedNoWatch_ = false;
};
