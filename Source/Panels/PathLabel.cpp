#include "Panels/PathLabel.h"

#include "UI/DialogParts.h"

namespace
{
    const juce::String ellipsis = withEllipsis ({});

    bool anyDisabled (const juce::Component& component)
    {
        for (auto* c = &component; c != nullptr; c = c->getParentComponent())
            if (! c->isEnabled())
                return true;
        return false;
    }
}

juce::String PathLabel::elided (const juce::String& text, const juce::Font& font, int avail)
{
    if (font.getStringWidthFloat (text) <= (float) avail)
        return text;

    auto rest = text;
    while (rest.isNotEmpty())
    {
        if (font.getStringWidthFloat (ellipsis + rest) <= (float) avail)
            break;
        const int slash = rest.indexOfChar (1, '/');
        if (slash >= 1 && rest.length() - slash >= 2)
            rest = rest.substring (slash);
        else
            rest = rest.substring (1);
    }
    return ellipsis + rest;
}

void PathLabel::paint (juce::Graphics& g)
{
    g.fillAll (findColour (backgroundColourId));
    if (isBeingEdited())
        return;

    const auto edges = getBorderSize();
    const int avail = getWidth() - edges.getLeft() - edges.getRight();
    const auto labelFont = getFont();

    auto colour = findColour (textColourId);
    if (anyDisabled (*this))
        colour = colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (colour.getAlpha() * 0.5f)));

    g.setColour (colour);
    g.setFont (labelFont);
    g.drawText (elided (getText(), labelFont, avail), edges.getLeft(), edges.getTop(), avail,
                getHeight() - edges.getTop() - edges.getBottom(), getJustificationType(), false);
}
