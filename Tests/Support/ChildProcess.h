// Helper processes for tests: a test re-runs this executable with
// "--tavorin-child=NAME args..." to get a real second process (another live
// instance, a writer to kill at a random moment, a lock holder).
#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace Tavorin::Testing
{
    using ChildMain = std::function<int (const juce::StringArray& args)>;

    // Registers a child job by name; use TAVORIN_TEST_CHILD.
    bool registerChild (const juce::String& name, ChildMain job);

    // Called first in main(): runs the named job when asked to.
    std::optional<int> runChildIfAsked (int argc, char** argv);

    // The arguments that start this executable as the named child.
    juce::StringArray childCommand (const juce::String& name, const juce::StringArray& args = {});

    // Kills the child when the test leaves the scope early, so a failed
    // assertion leaves no writer running.
    struct KillOnExit
    {
        juce::ChildProcess& process;
        ~KillOnExit()
        {
            if (process.isRunning())
                process.kill();
        }
    };

    // In a child: one line to the parent on standard output, flushed at once.
    void tellParent (const juce::String& line);

    // In a child: waits for a file the parent creates; false when the child's
    // time is up (children leave by themselves if a test dies).
    bool waitForFile (const juce::File& file, int timeoutMs = 120000);
}

#define TAVORIN_TEST_CHILD_CAT2(a, b) a##b
#define TAVORIN_TEST_CHILD_CAT(a, b) TAVORIN_TEST_CHILD_CAT2 (a, b)
#define TAVORIN_TEST_CHILD(name)                                                                    \
    static int TAVORIN_TEST_CHILD_CAT (tavorinChild_, __LINE__) (const juce::StringArray& args);   \
    static const bool TAVORIN_TEST_CHILD_CAT (tavorinChildReg_, __LINE__) =                          \
        ::Tavorin::Testing::registerChild (name, TAVORIN_TEST_CHILD_CAT (tavorinChild_, __LINE__));  \
    static int TAVORIN_TEST_CHILD_CAT (tavorinChild_, __LINE__) ([[maybe_unused]] const juce::StringArray& args)
