// Whether the current thread is the message thread, without a lock: the
// framework's own test takes a mutex, which the audio thread must not. The
// answer is kept per thread (the message thread is set once, at start).
#pragma once

namespace MessageThread
{
    // False while no message manager exists.
    bool isCurrent() noexcept;
}
