#pragma once
// FolderWatcher: notices files finished in a few folders, through the kernel's file notifications
// (inotify). A file counts as finished when a writer closes it after writing, or when it is renamed
// (or moved) into a watched folder, so a file being written is reported once it is whole, not on
// every write. The descriptor never blocks: TakeFinished reads what the kernel queued and returns at
// once, which suits a periodic tick. One thread at a time; never the audio thread.

#include "platform/sys/UniqueFd.h"

#include <map>
#include <string>
#include <vector>

namespace ks
{
class FolderWatcher
{
public:
    /// Opens the kernel's notification descriptor; Ok() is false when none can be had (the user's
    /// limit of such descriptors reached).
    FolderWatcher();
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    bool Ok() const { return fd_.ok(); }
    /// Watches `folder` (a path without trailing '/') as well; false when it cannot be watched.
    /// Watching a folder twice is one watch.
    bool Watch(const std::string& folder);
    /// Stops every watch.
    void Clear();
    /// The paths (joinPath(folder, name)) of the files finished since the last call, each once, in the order
    /// the kernel told. `overflowed` is set when the kernel's queue overflowed, so that files may
    /// have finished unreported.
    std::vector<std::string> TakeFinished(bool* overflowed = nullptr);

private:
    UniqueFd fd_;
    std::map<int, std::string> folders_; // watch descriptor -> folder
};
} // namespace ks
