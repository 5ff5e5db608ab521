#include "MidiThrottle.h"

MidiThrottle::MidiThrottle()
{
    startTimer (initialIntervalMs);
}

MidiThrottle::~MidiThrottle()
{
    stopTimer();
}

void MidiThrottle::schedule (const juce::String& paramId, PendingSend send, int intervalMs)
{
    if (intervalMs < 1)
    {
        if (send)
            send();
        return;
    }

    PendingSend replaced;   // dropped outside the lock

    {
        Tavorin::ScopedPiLock hold (lock);
        auto& slot = pending[paramId];
        replaced = std::move (slot);
        slot = std::move (send);
    }
}

void MidiThrottle::flush()
{
    std::map<juce::String, PendingSend> taken;

    {
        Tavorin::ScopedPiLock hold (lock);
        taken.swap (pending);
    }

    for (auto& [id, send] : taken)
        if (send)
            send();
}

void MidiThrottle::changeInterval (int intervalMs)
{
    stopTimer();

    if (intervalMs < 1)
        flush();
    else
        startTimer (intervalMs);
}

int MidiThrottle::pendingCount() const
{
    Tavorin::ScopedPiLock hold (lock);
    return (int) pending.size();
}
