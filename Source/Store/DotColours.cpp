#include "Store/DotColours.h"

#include <cmath>

namespace DotColours
{
bool parse (const juce::String& text, juce::uint32& colour)
{
    auto digits = text.trim();
    if (digits.startsWithChar ('#'))
        digits = digits.substring (1);
    if (digits.startsWithIgnoreCase ("0x"))
        digits = digits.substring (2);

    const auto length = digits.length();
    if ((length != 6 && length != 8) || ! digits.containsOnly ("0123456789abcdefABCDEF"))
        return false;

    const auto value = (juce::uint32) digits.getHexValue32();
    colour = length == 8 ? value : (0xFF000000u | value);
    return true;
}

bool isAcceptable (juce::uint32 colour)
{
    const float r = (float) ((colour >> 16) & 0xFF) / 255.0f;
    const float g = (float) ((colour >> 8) & 0xFF) / 255.0f;
    const float b = (float) (colour & 0xFF) / 255.0f;
    const float max = std::max ({ r, g, b });
    const float min = std::min ({ r, g, b });

    // Grey, black and dull colours have no hue worth rejecting (and d would be 0).
    if (max <= 0.0f || (max - min) / max < 0.2f)
        return true;

    const float d = max - min;
    float hue = 0.0f;
    if (max == r)
        hue = 60.0f * std::fmod ((g - b) / d, 6.0f);
    else if (max == g)
        hue = 60.0f * ((b - r) / d + 2.0f);
    else
        hue = 60.0f * ((r - g) / d + 4.0f);
    if (hue < 0.0f)
        hue += 360.0f;

    constexpr float greenFromDegrees = 75.0f, greenToDegrees = 170.0f;
    return hue < greenFromDegrees || hue > greenToDegrees;
}

juce::String toText (juce::uint32 colour)
{
    return juce::String::toHexString ((juce::int64) colour).paddedLeft ('0', 8);
}

juce::uint32 next (const std::vector<juce::uint32>& inUse, juce::uint32 previous)
{
    std::array<int, palette.size()> counts {};
    for (auto colour : inUse)
        for (size_t i = 0; i < palette.size(); ++i)
            if (palette[i] == colour)
                ++counts[i];

    size_t best = 0;
    for (size_t i = 1; i < palette.size(); ++i)
        if (counts[i] < counts[best] || (counts[i] == counts[best] && palette[best] == previous))
            best = i;

    return palette[best];
}
}
