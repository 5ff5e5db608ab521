// A callback that one thread may install or clear while another calls it: the
// call runs under the holder's lock, so clearing waits for a call in progress
// and no call starts once the clear has returned (the window that installed
// the hook may then go).
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>

namespace Tavorin
{
    class GuardedHook
    {
    public:
        GuardedHook() = default;
        GuardedHook (const GuardedHook&) = delete;

        GuardedHook& operator= (std::function<void()> function)
        {
            const std::lock_guard<std::recursive_mutex> guard (lock);
            hook = std::move (function);
            return *this;
        }

        GuardedHook& operator= (std::nullptr_t)
        {
            const std::lock_guard<std::recursive_mutex> guard (lock);
            hook = nullptr;
            return *this;
        }

        explicit operator bool() const
        {
            const std::lock_guard<std::recursive_mutex> guard (lock);
            return hook != nullptr;
        }

        // Runs the hook when one is set. The hook runs on a copy, so it may
        // replace or clear itself; recursive, so it may raise itself again.
        void operator()() const
        {
            const std::lock_guard<std::recursive_mutex> guard (lock);
            if (hook == nullptr)
                return;
            const auto running = hook;
            running();
        }

    private:
        mutable std::recursive_mutex lock;
        std::function<void()> hook;
    };
}
