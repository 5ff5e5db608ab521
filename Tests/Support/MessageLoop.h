// Runs the message loop from a test until a condition holds, for code whose
// answers arrive on the message thread (posted completions, async updates).
#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace Tavorin::Testing
{
    // True as soon as done() holds; false when the time-out passed first.
    inline bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMs = 20000)
    {
        auto* mm = juce::MessageManager::getInstance();
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! done() && juce::Time::getMillisecondCounter() < deadline)
            mm->runDispatchLoopUntil (10);

        return done();
    }

    // Keeps the loop running a while, e.g. to catch a second call of a completion.
    inline void runMessageLoopFor (int milliseconds)
    {
        runMessageLoopUntil ([] { return false; }, milliseconds);
    }

    // What a completion taking (bool ok, String message) was called with, and how often.
    struct CompletionRecord
    {
        int calls = 0;
        bool ok = false;
        juce::String message;
        bool onMessageThread = false;

        std::function<void (bool, const juce::String&)> callback()
        {
            return [this] (bool wasOk, const juce::String& text)
            {
                ++calls;
                ok = wasOk;
                message = text;
                onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            };
        }

        bool waitForCall (int timeoutMs = 20000)
        {
            return runMessageLoopUntil ([this] { return calls > 0; }, timeoutMs);
        }
    };
}
