#include "MessageThread.h"

#include <juce_events/juce_events.h>

namespace MessageThread
{
    namespace
    {
        // The manager the answer was found for; a new one asks again.
        thread_local const juce::MessageManager* askedOf = nullptr;
        thread_local bool answer = false;
    }

    bool isCurrent() noexcept
    {
        const auto* manager = juce::MessageManager::getInstanceWithoutCreating();

        if (manager == nullptr)
            return false;

        if (manager != askedOf)
        {
            answer = manager->isThisTheMessageThread();
            askedOf = manager;
        }

        return answer;
    }
}
