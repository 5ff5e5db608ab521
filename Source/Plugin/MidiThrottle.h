// Keeps only the latest send of each parameter and runs them from a timer on
// the message thread, so any rate of edits gives at most one send per
// parameter and period.
#pragma once

#include "RecursivePiMutex.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <map>

class MidiThrottle : private juce::Timer
{
public:
    using PendingSend = std::function<void()>;

    static constexpr int initialIntervalMs = 5;

    // Starts the timer at initialIntervalMs.
    MidiThrottle();
    // Stops the timer; whatever is pending is dropped unsent.
    ~MidiThrottle() override;

    // Any thread. Runs the send at once, on this thread, when intervalMs is
    // below 1; otherwise stores it under the id, replacing an earlier one.
    void schedule (const juce::String& paramId, PendingSend send, int intervalMs);

    // Runs everything pending outside the lock, in ascending id order. A send
    // stored meanwhile waits for the next tick.
    void flush();

    // A new period: stops the timer, then flushes at once below 1 ms (the
    // timer stays stopped) or restarts the timer with the period.
    void changeInterval (int intervalMs);

    bool isRunning() const { return isTimerRunning(); }
    int pendingCount() const;

private:
    void timerCallback() override { flush(); }

    mutable Tavorin::RecursivePiMutex lock;
    std::map<juce::String, PendingSend> pending;   // under lock; juce::String orders by code points
};
