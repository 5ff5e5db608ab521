#include "MidiInputRouter.h"

void MidiInputRouter::process (const juce::MidiBuffer& midi)
{
    process (midi, [this] (const Event& event) { raise (event); });
}

void MidiInputRouter::handleController (int channel, int number, int value)
{
    handleController (channel, number, value, [this] (const Event& event) { raise (event); });
}

void MidiInputRouter::raise (const Event& event) const
{
    if (onEvent)
        onEvent (event);
}
