// The Presets page's widgets in their main states, one 1024 x 640 picture each.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gallery
{
    // Writes the picture and names it on standard output; false (with a message) when it cannot.
    bool writePng (const juce::Image& image, const juce::File& file);

    // Writes the editor-*.png pictures into the folder at the current UI scale;
    // 0 when every one was written.
    int renderEditorScenes (const juce::File& folder, juce::LookAndFeel& lookAndFeel);
}
