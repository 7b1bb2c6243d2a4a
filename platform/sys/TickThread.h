#pragma once
// The process-wide tick: every 25 ms a thread takes the GUI context and runs the registered tick
// callbacks, in registration order, whether or not any editor is open.
//
// Callbacks run on the GUI side (the ticking thread holds the GUI context) and never overlap one
// another. add, remove and pump take the GUI context themselves: once remove returns, the callback
// is not running on another thread and never runs again. A callback may add or remove callbacks;
// one added during a tick first runs on the next tick, one removed during a tick is not run later in
// it. An exception from a callback is caught and counted; the tick goes on.
//
// A callback that opens a modal dialog waits in the dialog's nested loop. The loop lets go of the
// GUI context while it waits, so a tick run elsewhere (a host's thread pumping by hand) goes on; when
// the waiting callback runs on the ticking thread itself, the loop stands in for the thread and
// runs the ticks (tickFromNestedLoop), so that every callback keeps ticking while the dialog is
// open. A callback may thus be entered again while an earlier call of it waits, and may still be
// waiting there when remove returns; it guards its own work against both where it must.
//
// The thread starts with the first registration while the tick is automatic (the default) and ends
// when the last callback is removed, the tick is switched to manual or the library unloads. Tests
// switch it to manual and call pump() to run ticks by hand.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ks
{
class TickThread
{
public:
    using Callback = std::function<void()>;
    static constexpr int kPeriodMilliseconds = 25;

    static TickThread& instance();

    /// Registers `callback`; returns its id (> 0).
    int add(Callback callback);
    /// Unregisters the callback with `id`; nothing when there is none.
    void remove(int id);
    /// Number of registered callbacks.
    int count() const;

    /// Automatic: the thread ticks. Manual: nothing ticks but pump(). Switching to manual waits
    /// for the thread to end (safe while holding the GUI context).
    void setAutomatic(bool automatic);
    bool isAutomatic() const;
    /// True while the ticking thread exists.
    bool isRunning() const;

    /// Runs one tick on the calling thread.
    void pump();
    /// For a nested loop waiting on the GUI side (the context held): on the ticking thread, inside a
    /// tick, runs a tick when the period passed since the last one and answers the milliseconds until
    /// the next one is due. On any other thread, or once the thread was told to end, runs nothing and
    /// answers nothing: the ticks go on without the loop.
    std::optional<int> tickFromNestedLoop();
    /// Ticks run so far, by the thread or by pump().
    uint64_t tickCount() const;
    /// Exceptions thrown by callbacks and swallowed.
    uint64_t failedCallbackCount() const;

    ~TickThread();
    TickThread(const TickThread&) = delete;
    TickThread& operator=(const TickThread&) = delete;

private:
    TickThread();
    struct Internal;
    std::unique_ptr<Internal> in_;
};
} // namespace ks
