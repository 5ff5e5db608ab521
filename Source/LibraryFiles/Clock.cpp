#include "LibraryFiles/Clock.h"

#include <atomic>

namespace Tavorin::Clock
{
    namespace
    {
        std::atomic<bool> manual { false };
        std::atomic<double> manualNow { 0.0 };

        // Real time between looks at a hand-driven clock.
        constexpr auto manualPoll = std::chrono::milliseconds (2);
    }

    double nowMs()
    {
        if (manual.load())
            return manualNow.load();
        using namespace std::chrono;
        return duration<double, std::milli> (steady_clock::now().time_since_epoch()).count();
    }

    bool isManual() { return manual.load(); }

    void advanceMs (double ms)
    {
        if (! manual.load())
            return;
        double now = manualNow.load();
        while (! manualNow.compare_exchange_weak (now, now + ms)) {}
    }

    bool waitUntil (std::unique_lock<std::mutex>& lock, std::condition_variable& condition, double deadlineMs,
                    const std::function<bool()>& pred)
    {
        for (;;)
        {
            if (pred())
                return true;
            const double left = deadlineMs - nowMs();
            if (left <= 0)
                return pred();
            if (manual.load())
                condition.wait_for (lock, manualPoll);
            else
                condition.wait_for (lock, std::chrono::duration<double, std::milli> (left));
        }
    }

    ScopedManual::ScopedManual (double startMs)
    {
        manualNow.store (startMs);
        manual.store (true);
    }

    ScopedManual::~ScopedManual() { manual.store (false); }
}
