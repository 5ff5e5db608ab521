// A label for a long file path: when the path does not fit it loses folders
// from its front, so the end of the path (the folder's own name) stays readable.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PathLabel : public juce::Label
{
public:
    using juce::Label::Label;

    // The text as painted in the width: "…" and the path's tail from one of its
    // "/" on, or from a later character when no "/" is left to cut at.
    static juce::String elided (const juce::String& text, const juce::Font& font, int avail);

    void paint (juce::Graphics& g) override;
};
