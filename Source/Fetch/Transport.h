// The byte pipe to a synthesizer: one send operation and two callbacks for
// what arrives. The callbacks may be replaced from any thread while the MIDI
// input thread calls them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Fetch
{
    // A callback that one thread calls while another installs or empties it.
    // A call runs on a copy taken under the callback's own lock; assigning a
    // new function (or nullptr) does not return while a call of the old one
    // is still running on another thread, so the owner of the old function
    // may go away right after.
    class TransportCallback
    {
    public:
        using Function = std::function<void (const std::vector<uint8_t>&)>;

        TransportCallback() = default;
        ~TransportCallback();

        TransportCallback (const TransportCallback&) = delete;
        TransportCallback& operator= (const TransportCallback&) = delete;

        TransportCallback& operator= (Function function);
        TransportCallback& operator= (std::nullptr_t) { return *this = Function(); }

        // Calls the installed function, if any, on the calling thread.
        void operator() (const std::vector<uint8_t>& message) const;

        explicit operator bool() const;

    private:
        using Shared = std::shared_ptr<const Function>;

        void replace (Shared next);

        mutable std::mutex lock;
        mutable std::condition_variable callEnded;
        Shared current;
    };

    class Transport
    {
    public:
        virtual ~Transport() = default;

        // Hands one message to the synth; true means accepted, not delivered.
        virtual bool send (const std::vector<uint8_t>& message) = 0;

        // Each complete received SysEx message, F0 and F7 included.
        TransportCallback onSysEx;
        // Each received control change: status Bn and its data bytes.
        TransportCallback onControlChange;

    protected:
        // Routes one received message: control changes to onControlChange,
        // SysEx to onSysEx; everything else (notes, program changes,
        // real-time bytes) is dropped, as is a message nobody listens for.
        void routeIncoming (const uint8_t* data, size_t size) const;
    };
}
