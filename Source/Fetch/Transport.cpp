#include "Fetch/Transport.h"

#include <utility>

namespace Fetch
{
    namespace
    {
        // The callbacks this thread is running, innermost first, so that a
        // callback that replaces itself does not wait for its own call.
        struct RunningCall
        {
            const TransportCallback* callback;
            const RunningCall* outer;
        };
        thread_local const RunningCall* innermostCall = nullptr;

        bool runningOnThisThread (const TransportCallback* callback)
        {
            for (auto* call = innermostCall; call != nullptr; call = call->outer)
                if (call->callback == callback)
                    return true;
            return false;
        }
    }

    TransportCallback::~TransportCallback()
    {
        replace (nullptr);
    }

    TransportCallback& TransportCallback::operator= (Function function)
    {
        replace (function ? std::make_shared<const Function> (std::move (function)) : nullptr);
        return *this;
    }

    void TransportCallback::replace (Shared next)
    {
        Shared old;
        {
            std::unique_lock<std::mutex> guard (lock);
            old = std::exchange (current, std::move (next));
            if (old != nullptr && ! runningOnThisThread (this))
                callEnded.wait (guard, [&] { return old.use_count() == 1; });
        }
        // The old function goes here, outside the lock and after its last call.
    }

    void TransportCallback::operator() (const std::vector<uint8_t>& message) const
    {
        Shared function;
        {
            std::lock_guard<std::mutex> guard (lock);
            function = current;
        }
        if (function == nullptr)
            return;

        const RunningCall call { this, innermostCall };
        innermostCall = &call;
        (*function) (message);
        innermostCall = call.outer;

        {
            std::lock_guard<std::mutex> guard (lock);
            function.reset();
        }
        callEnded.notify_all();
    }

    TransportCallback::operator bool() const
    {
        std::lock_guard<std::mutex> guard (lock);
        return current != nullptr;
    }

    void Transport::routeIncoming (const uint8_t* data, size_t size) const
    {
        if (data == nullptr || size == 0)
            return;

        const auto status = data[0];
        const TransportCallback* callback = (status & 0xf0) == 0xb0 ? &onControlChange
                                          : status == 0xf0          ? &onSysEx
                                                                    : nullptr;
        if (callback != nullptr && *callback)
            (*callback) (std::vector<uint8_t> (data, data + size));
    }
}
