#include "Services/AppMode.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace AppMode
{
    namespace
    {
        // -1: ask the framework; 0 or 1: the answer set.
        std::atomic<int> answer { -1 };
    }

    bool isStandalone()
    {
        const int set = answer.load();
        if (set >= 0)
            return set == 1;
        return juce::JUCEApplicationBase::createInstance != nullptr;
    }

    void setStandalone (std::optional<bool> standalone)
    {
        answer.store (standalone ? (*standalone ? 1 : 0) : -1);
    }
}
