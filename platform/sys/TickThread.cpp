#include "platform/sys/TickThread.h"

#include "platform/sys/GuiContext.h"
#include "platform/sys/UserGesture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace ks
{
namespace
{
struct Entry
{
    int id = 0;
    TickThread::Callback callback;
    bool removed = false; // GUI side only
};

using Clock = std::chrono::steady_clock;

/// On the ticking thread while it runs a tick: the stop flag of that thread.
thread_local std::atomic<bool>* tickingStop = nullptr;
} // namespace

struct TickThread::Internal
{
    // Guarded by the GUI context.
    std::vector<std::shared_ptr<Entry>> entries;
    int nextId = 1;

    std::atomic<bool> automatic{true};
    std::atomic<uint64_t> ticks{0};
    std::atomic<uint64_t> failures{0};
    /// When the last tick started (the ticking thread's, or a nested loop's for it).
    std::atomic<Clock::rep> lastTick{0};

    // Guards the thread's start and stop.
    std::mutex threadMutex;
    std::condition_variable wake;
    std::thread thread;
    // The running thread's own stop flag: a thread stopped from its own callback finishes its tick
    // after a new one may have started, and must still see that it was told to end.
    std::shared_ptr<std::atomic<bool>> stopFlag;

    void runTick()
    {
        // The tick's own work is no action of the user's, also when a nested loop of a handler runs it;
        // the input it takes in acts in scopes of its own.
        const UserGesture::Aside aside;
        // Entries are held by a copy of the list: a callback may remove itself or others.
        const std::vector<std::shared_ptr<Entry>> snapshot = entries;
        for (const auto& entry : snapshot)
        {
            if (entry->removed) continue;
            try
            {
                entry->callback();
            }
            catch (...)
            {
                failures.fetch_add(1, std::memory_order_relaxed);
            }
        }
        ticks.fetch_add(1, std::memory_order_relaxed);
    }

    void threadMain(std::shared_ptr<std::atomic<bool>> stop)
    {
        const auto period = std::chrono::milliseconds(kPeriodMilliseconds);
        for (;;)
        {
            {
                std::unique_lock<std::mutex> lock(threadMutex);
                if (wake.wait_for(lock, period, [&] { return stop->load(); })) return;
            }
            // Whoever stops the thread may hold the GUI context: never wait for it unboundedly.
            bool held = false;
            while (!stop->load(std::memory_order_acquire))
            {
                if (GuiContext::tryLockFor(5))
                {
                    held = true;
                    break;
                }
            }
            if (!held) return;
            if (!stop->load(std::memory_order_acquire))
            {
                lastTick = Clock::now().time_since_epoch().count();
                tickingStop = stop.get();
                runTick();
                tickingStop = nullptr;
            }
            GuiContext::unlock();
        }
    }

    void start()
    {
        std::lock_guard<std::mutex> lock(threadMutex);
        if (thread.joinable()) return;
        stopFlag = std::make_shared<std::atomic<bool>>(false);
        thread = std::thread([this, stop = stopFlag] { threadMain(stop); });
    }

    void stop()
    {
        std::thread ending;
        {
            std::lock_guard<std::mutex> lock(threadMutex);
            if (!thread.joinable()) return;
            stopFlag->store(true, std::memory_order_release);
            ending = std::move(thread);
        }
        wake.notify_all();
        if (ending.get_id() == std::this_thread::get_id())
            ending.detach(); // stopped from its own callback; it returns after this tick
        else
            ending.join();
    }
};

TickThread::TickThread() : in_(std::make_unique<Internal>()) {}

TickThread::~TickThread()
{
    in_->stop();
}

TickThread& TickThread::instance()
{
    static TickThread tick;
    return tick;
}

int TickThread::add(Callback callback)
{
    int id = 0;
    {
        GuiContextLock gui;
        auto entry = std::make_shared<Entry>();
        entry->id = id = in_->nextId++;
        entry->callback = std::move(callback);
        in_->entries.push_back(std::move(entry));
    }
    if (in_->automatic.load()) in_->start();
    return id;
}

void TickThread::remove(int id)
{
    bool none = false;
    {
        GuiContextLock gui;
        auto& entries = in_->entries;
        for (auto it = entries.begin(); it != entries.end(); ++it)
        {
            if ((*it)->id == id)
            {
                (*it)->removed = true;
                entries.erase(it);
                none = entries.empty();
                break;
            }
        }
    }
    // With nothing left to tick the thread ends: a host that closed every instance may unload the
    // library, and no thread of ours may still be running when it does.
    if (none) in_->stop();
}

int TickThread::count() const
{
    GuiContextLock gui;
    return int(in_->entries.size());
}

void TickThread::setAutomatic(bool automatic)
{
    in_->automatic.store(automatic);
    if (!automatic)
    {
        in_->stop();
        return;
    }
    bool any = false;
    {
        GuiContextLock gui;
        any = !in_->entries.empty();
    }
    if (any) in_->start();
}

bool TickThread::isAutomatic() const
{
    return in_->automatic.load();
}

bool TickThread::isRunning() const
{
    std::lock_guard<std::mutex> lock(in_->threadMutex);
    return in_->thread.joinable();
}

void TickThread::pump()
{
    GuiContextLock gui;
    in_->runTick();
}

std::optional<int> TickThread::tickFromNestedLoop()
{
    std::atomic<bool>* stop = tickingStop;
    if (!stop || stop->load(std::memory_order_acquire) || !GuiContext::isHeldByThisThread())
        return std::nullopt;
    const auto period = std::chrono::milliseconds(kPeriodMilliseconds);
    Clock::time_point next = Clock::time_point(Clock::duration(in_->lastTick.load())) + period;
    if (Clock::now() >= next)
    {
        // A nested tick may itself open a dialog and stand in again, one level deeper.
        in_->lastTick = Clock::now().time_since_epoch().count();
        in_->runTick();
        next = Clock::now() + period;
        if (stop->load(std::memory_order_acquire)) return std::nullopt;
    }
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count()) + 1;
}

uint64_t TickThread::tickCount() const
{
    return in_->ticks.load(std::memory_order_relaxed);
}

uint64_t TickThread::failedCallbackCount() const
{
    return in_->failures.load(std::memory_order_relaxed);
}
} // namespace ks
