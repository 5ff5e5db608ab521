// What gives every dialog one look: its text fields and its title.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace DialogParts
{
    // Font, colours and indents of a dialog's text field.
    void styleField (juce::TextEditor& editor, bool mono);

    // The title, centred-left on centreY (below 0: the middle of a standard header).
    void drawTitle (juce::Graphics& g, const juce::String& title, juce::Rectangle<int> area, int centreY);
}

// The text followed by a horizontal ellipsis (U+2026), for texts that lead to more.
juce::String withEllipsis (const juce::String& text);
