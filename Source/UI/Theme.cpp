#include "UI/Theme.h"

#include <TavorinFonts.h>

#include <map>
#include <tuple>

namespace Theme
{
    namespace
    {
        struct Metric
        {
            float* value;
            float base;
        };

        // The base values live only here; the metrics above are these times the scale.
        const Metric metrics[] = {
            { &FontSizeTitle, 17.0f },     { &FontSizeSmall, 11.5f },   { &MenuBarHeight, 34.0f },
            { &ViewBarHeight, 56.0f },     { &GroundPad, 10.0f },       { &Gap, 10.0f },
            { &CardRadius, 12.0f },        { &CardPad, 14.0f },         { &DialogRadius, 14.0f },
            { &SheetRadius, 16.0f },       { &DialogPad, 18.0f },       { &DialogHeaderH, 56.0f },
            { &DialogFooterH, 64.0f },     { &SheetHeaderH, 40.0f },    { &ItemRadius, 10.0f },
            { &ControlHeight, 36.0f },     { &PrimaryHeight, 46.0f },   { &SynthSelectHeight, 44.0f },
            { &SynthSelectMinW, 220.0f },  { &PillPad, 3.0f },          { &PillRadius, 11.0f },
            { &IconSize, 20.0f },          { &SmallIconSize, 16.0f },   { &IconButtonSize, 30.0f },
            { &ChipHeight, 26.0f },        { &DotSize, 8.0f },          { &CheckboxSize, 20.0f },
            { &SegmentHeight, 32.0f },     { &ListHeaderHeight, 28.0f }, { &SideCardWidth, 250.0f },
            { &RowHeight, 38.0f },         { &ScrollBarWidth, 8.0f },   { &FontSizeMicro, 10.5f },
            { &FontSizeMono, 12.5f },      { &FontSize, 13.5f },        { &FontSizeButton, 14.0f },
            { &FontSizeLarge, 15.0f },     { &FontSizeValue, 22.0f },
        };

        using FontKey = std::tuple<const juce::Typeface*, float, float, bool>;

        std::map<FontKey, juce::Font>& fontCache()
        {
            static std::map<FontKey, juce::Font> cache;
            return cache;
        }

        juce::Typeface::Ptr load (const char* data, int size)
        {
            return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        }
    }

    void setScale (float scale)
    {
        CurrentScale = scale;
        for (auto& m : metrics)
            *m.value = m.base * scale;
        FocusRingWidth = scale + scale;
    }

    int px (float length)
    {
        return juce::roundToInt (length);
    }

    const Faces& faces()
    {
        static const Faces made = []
        {
            Faces f;
            f.weights[0] = load (TavorinFonts::GeistRegular_ttf, TavorinFonts::GeistRegular_ttfSize);
            f.weights[1] = load (TavorinFonts::GeistMedium_ttf, TavorinFonts::GeistMedium_ttfSize);
            f.weights[2] = load (TavorinFonts::GeistSemiBold_ttf, TavorinFonts::GeistSemiBold_ttfSize);
            f.weights[3] = load (TavorinFonts::GeistBold_ttf, TavorinFonts::GeistBold_ttfSize);
            f.mono[0] = load (TavorinFonts::GeistMonoRegular_ttf, TavorinFonts::GeistMonoRegular_ttfSize);
            f.mono[1] = load (TavorinFonts::GeistMonoMedium_ttf, TavorinFonts::GeistMonoMedium_ttfSize);
            return f;
        }();
        return made;
    }

    juce::Font font (float size, Weight weight, float tracking)
    {
        return make (faces().weights[(size_t) weight], size, tracking, false);
    }

    juce::Font fontMono (float size, Weight weight)
    {
        return make (faces().mono[weight == Weight::Regular ? 0 : 1], size, 0.0f, true);
    }

    juce::Font make (const juce::Typeface::Ptr& face, float size, float tracking, bool mono)
    {
        auto& cache = fontCache();
        const FontKey key { face.get(), size, tracking, mono };

        if (auto hit = cache.find (key); hit != cache.end())
            return hit->second;

        // JUCE 7 sizes a font by its point height; Geist's ascent is within half a
        // per cent of its em, and Geist Mono's figures are tabular by design.
        const float pointHeight = juce::jmax (size, 1.0f);
        auto made = juce::Font (face).withPointHeight (pointHeight);

        if (tracking != 0.0f)
        {
            // The framework's kerning factor is a fraction of the pixel height.
            const float height = made.getHeight();
            made.setExtraKerningFactor (height > 0.0f ? tracking * pointHeight / height : tracking);
        }

        cache.emplace (key, made);
        return made;
    }

    float textWidth (const juce::Font& f, const juce::String& text)
    {
        if (text.isEmpty())
            return 0.0f;

        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (f, text, 0.0f, 0.0f);
        return glyphs.getBoundingBox (0, -1, true).getWidth();
    }

    size_t fontCacheSize()
    {
        return fontCache().size();
    }
}
