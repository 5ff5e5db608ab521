// Collects the process's log lines for the length of a test.
#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace Tavorin::Testing
{
    class LogCapture : public juce::Logger
    {
    public:
        LogCapture() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
        ~LogCapture() override { juce::Logger::setCurrentLogger (previous); }

        LogCapture (const LogCapture&) = delete;
        LogCapture& operator= (const LogCapture&) = delete;

        juce::StringArray lines() const
        {
            std::lock_guard<std::mutex> lock (mutex);
            return captured;
        }

        // All lines joined by LF, for substring checks.
        juce::String text() const { return lines().joinIntoString ("\n"); }

        bool contains (const juce::String& part) const { return text().contains (part); }

    private:
        void logMessage (const juce::String& message) override
        {
            std::lock_guard<std::mutex> lock (mutex);
            captured.add (message);
        }

        juce::Logger* previous;
        mutable std::mutex mutex;
        juce::StringArray captured;
    };
}
