// The process's one log: lines go to the installed sink (the MIDI log file
// while logging is switched on in a window), otherwise to standard error.
// MIDI traffic lines are built only while a sink is installed.
#pragma once

#include <juce_core/juce_core.h>

#include <utility>

namespace Tavorin::Log
{
    // True while a sink is installed; MIDI traffic lines are built only then.
    bool isOn() noexcept;

    // Writes one line to the sink, or to standard error without one.
    // Never call it on the audio thread.
    void write (const juce::String& line);

    // Builds and writes a MIDI traffic line only while logging is on.
    template <typename MakeLine>
    void traffic (MakeLine&& makeLine)
    {
        if (isOn())
            write (std::forward<MakeLine> (makeLine)());
    }

    // Installs the process's sink (not owned; it becomes juce::Logger's current
    // logger too). Replaces any sink installed before.
    void installSink (juce::Logger* sink);

    // Removes the sink when it is the installed one and returns true; after the
    // call no thread writes to it, so its owner may delete it.
    bool removeSink (const juce::Logger* sink);
}
