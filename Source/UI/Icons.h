// The system's line icons: 27 glyphs on a 24 x 24 grid, scaled to any square and
// painted in one colour.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Icons
{
    enum class Glyph : int
    {
        None = 0,
        Edit = 1, Delete, Download, Upload, Add, More, Heart, HeartFilled, Check, Close,
        Bell, Gear, ChevronDown, ChevronUp, ChevronLeft, ChevronRight, Folder, File, List,
        Sliders, Refresh, Archive, Search, Previous, Next, Keyboard, Parameters
    };

    constexpr int glyphCount = 27;

    // The glyph in grid units, built anew on every call; empty outside 1..27.
    juce::Path path (Glyph glyph);

    // Paints the glyph centred in the largest square of the area. strokeScale
    // multiplies the line width (1.75 grid units at 1).
    void draw (juce::Graphics& g, Glyph glyph, juce::Rectangle<float> area, juce::Colour colour,
               float strokeScale = 1.0f);

    // Whether the glyph is filled rather than stroked.
    bool isFilled (Glyph glyph);
}
