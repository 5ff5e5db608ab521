// Collects the alerts the system shows, in place of message boxes, for the
// length of a test. The test thread is the message thread.
#pragma once

#include "Store/Alerts.h"

#include <juce_events/juce_events.h>

#include <vector>

namespace Tavorin::Testing
{
    class AlertCapture
    {
    public:
        AlertCapture() : scope ([this] (const Alerts::Alert& alert) { captured.push_back (alert); }) {}

        const std::vector<Alerts::Alert>& alerts() const noexcept { return captured; }

        // Runs the message loop until at least count alerts arrived; false on time-out.
        bool waitFor (size_t count, int timeoutMs = 10000)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
            while (captured.size() < count && juce::Time::getMillisecondCounter() < end)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            return captured.size() >= count;
        }

    private:
        std::vector<Alerts::Alert> captured;
        Alerts::ScopedSink scope;
    };
}
