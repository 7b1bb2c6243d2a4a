/*
 * Turns the kernel's inotify events into a list of finished file paths. Watch ties each watch
 * descriptor to its folder in folders_, and TakeFinished uses that map to rebuild full paths,
 * because an event carries only the descriptor and a bare name. An event whose descriptor has left
 * the map is dropped, so events still queued when Clear runs yield no path.
 */
#include "platform/sys/FolderWatcher.h"

#include "platform/sys/Path.h"

#include <sys/inotify.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ks
{
namespace
{
constexpr uint32_t kFinishedMask = IN_CLOSE_WRITE | IN_MOVED_TO;
} // namespace

FolderWatcher::FolderWatcher() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FolderWatcher::~FolderWatcher() = default;

bool FolderWatcher::Watch(const std::string& folder)
{
    if (!fd_.ok() || folder.empty()) return false;
    const int wd = inotify_add_watch(fd_.get(), folder.c_str(), kFinishedMask | IN_ONLYDIR);
    if (wd < 0) return false;
    folders_[wd] = folder;
    return true;
}

void FolderWatcher::Clear()
{
    for (const auto& [wd, folder] : folders_)
        inotify_rm_watch(fd_.get(), wd);
    folders_.clear();
}

std::vector<std::string> FolderWatcher::TakeFinished(bool* overflowed)
{
    if (overflowed) *overflowed = false;
    std::vector<std::string> finished;
    if (!fd_.ok()) return finished;
    // Room for many events at once; the kernel hands whole events only.
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + 256)];
    for (;;)
    {
        const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break; // EAGAIN: nothing more queued
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;)
        {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof(inotify_event);
            // Steps to the next event before the tests below can continue the loop, which would
            // otherwise read this one forever.
            at += ssize_t(sizeof(inotify_event) + event.len);
            if (event.mask & IN_Q_OVERFLOW)
            {
                if (overflowed) *overflowed = true;
                continue;
            }
            // The kernel sends this once a watch has ended, through inotify_rm_watch or because
            // the folder was deleted; after Clear the entry is already gone and the erase does
            // nothing.
            if (event.mask & IN_IGNORED)
            {
                folders_.erase(event.wd);
                continue;
            }
            if (!(event.mask & kFinishedMask) || event.len == 0) continue;
            const auto folder = folders_.find(event.wd);
            if (folder == folders_.end()) continue;
            // event.len counts the zero padding after the name, so strnlen finds where the name
            // really ends.
            const std::string path = joinPath(folder->second, std::string(name, strnlen(name, event.len)));
            if (std::find(finished.begin(), finished.end(), path) == finished.end()) finished.push_back(path);
        }
    }
    return finished;
}
} // namespace ks
