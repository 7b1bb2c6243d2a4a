#pragma once
// Waiting for an event (a file written, a count reached, a window shown) rather than for time: a test
// polls for what it needs and judges only what happened after it. The deadline only keeps a broken
// build from hanging: it is long enough for a sanitizer build on a busy two-core machine.

#include <chrono>
#include <thread>

namespace ks::test
{
/// How long a test waits for an event before it gives up.
inline constexpr std::chrono::seconds kEventDeadline{120};

/// Polls `done` every `pace` until it answers true or `deadline` has passed; its last answer.
template <class F>
bool eventually(F&& done, std::chrono::milliseconds deadline = kEventDeadline,
                std::chrono::milliseconds pace = std::chrono::milliseconds(2))
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= until) return done();
        std::this_thread::sleep_for(pace);
    }
    return true;
}
} // namespace ks::test
