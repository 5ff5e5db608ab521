// The millisecond clock of the flows' waits (listen windows, quiet gaps,
// identity waits). The steady clock serves by default; tests put a clock they
// advance by hand in its place, so no test sleeps through a time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace Tavorin::Clock
{
    // Milliseconds on a steady clock; any thread.
    double nowMs();

    // True while a hand-driven clock is installed.
    bool isManual();

    // Moves a hand-driven clock on; nothing with the steady clock.
    void advanceMs (double ms);

    // Waits on the condition until pred holds or the clock reaches deadlineMs;
    // pred's value at the end. A hand-driven clock is looked at every few
    // milliseconds of real time, since advancing it notifies nobody.
    bool waitUntil (std::unique_lock<std::mutex>& lock, std::condition_variable& condition, double deadlineMs,
                    const std::function<bool()>& pred);

    // Installs a hand-driven clock starting at startMs for the scope's life.
    class ScopedManual
    {
    public:
        explicit ScopedManual (double startMs = 1000.0);
        ~ScopedManual();
        ScopedManual (const ScopedManual&) = delete;
        ScopedManual& operator= (const ScopedManual&) = delete;
    };
}
