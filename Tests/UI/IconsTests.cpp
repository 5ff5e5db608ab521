#include "Support/UiTest.h"

#include "UI/Icons.h"

using namespace Tavorin::Testing;
using Icons::Glyph;

namespace
{
    juce::Image drawGlyph (Glyph glyph, juce::Rectangle<float> area, int w, int h, float strokeScale = 1.0f)
    {
        return renderWith (w, h, [&] (juce::Graphics& g) { Icons::draw (g, glyph, area, juce::Colours::white, strokeScale); });
    }

    bool sameImage (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

    // Painted pixels in one row of the image, as a run length.
    int runAt (const juce::Image& image, int y, int fromX, int toX)
    {
        int count = 0;
        for (int x = fromX; x < toX; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 127)
                ++count;
        return count;
    }
}

TEST (Icons, EveryGlyphHasAPathInsideTheGrid)
{
    for (int i = 1; i <= Icons::glyphCount; ++i)
    {
        const auto p = Icons::path ((Glyph) i);
        ASSERT_FALSE (p.isEmpty()) << i;
        const auto b = p.getBounds();
        EXPECT_GE (b.getX(), 0.0f) << i;
        EXPECT_GE (b.getY(), 0.0f) << i;
        EXPECT_LE (b.getRight(), 24.0f) << i;
        EXPECT_LE (b.getBottom(), 24.0f) << i;
    }
    EXPECT_TRUE (Icons::path (Glyph::None).isEmpty());
    EXPECT_TRUE (Icons::path ((Glyph) 28).isEmpty());
    EXPECT_TRUE (Icons::path ((Glyph) -1).isEmpty());
}

TEST (Icons, NothingIsPaintedForNoGlyphOrAnEmptyArea)
{
    EXPECT_EQ (paintedPixels (drawGlyph (Glyph::None, { 0, 0, 24, 24 }, 24, 24)), 0);
    EXPECT_EQ (paintedPixels (drawGlyph (Glyph::Close, { 0, 0, 0, 24 }, 24, 24)), 0);
    EXPECT_EQ (paintedPixels (drawGlyph (Glyph::Close, { 0, 0, 24, -1 }, 24, 24)), 0);
    EXPECT_EQ (paintedPixels (drawGlyph ((Glyph) 40, { 0, 0, 24, 24 }, 24, 24)), 0);
}

TEST (Icons, AWideAreaDrawsTheGlyphInACentredSquare)
{
    // Close in 48 x 24: the square from x 12 to 36; its strokes run from 6 to 18 grid units.
    const auto image = drawGlyph (Glyph::Close, { 0, 0, 48, 24 }, 48, 24);
    const auto b = paintedBounds (image);
    EXPECT_NEAR (b.getCentreX(), 24, 1);
    EXPECT_NEAR (b.getX(), 12 + 6 - 1, 1);
    EXPECT_NEAR (b.getRight(), 12 + 18 + 1, 1);

    // The horizontal run through a diagonal is the line width times sqrt 2.
    const float lineWidth24 = (float) runAt (image, 8, 12, 24) / std::sqrt (2.0f);
    EXPECT_NEAR (lineWidth24, 1.75f, 0.75f);

    const auto big = drawGlyph (Glyph::Close, { 0, 0, 48, 48 }, 48, 48);
    const float lineWidth48 = (float) runAt (big, 16, 0, 24) / std::sqrt (2.0f);
    EXPECT_NEAR (lineWidth48, 3.5f, 0.75f);
    EXPECT_GT (lineWidth48, lineWidth24);
}

TEST (Icons, StrokeScaleWidensTheLines)
{
    const auto normal = drawGlyph (Glyph::Add, { 0, 0, 48, 48 }, 48, 48, 1.0f);
    const auto heavy = drawGlyph (Glyph::Add, { 0, 0, 48, 48 }, 48, 48, 2.0f);
    EXPECT_NEAR (runAt (normal, 12, 0, 48), 4, 1);  // 3.5 px wide vertical stroke
    EXPECT_NEAR (runAt (heavy, 12, 0, 48), 7, 1);
}

TEST (Icons, AliasesDrawLikeTheirOriginals)
{
    const std::pair<Glyph, Glyph> aliases[] = { { Glyph::Previous, Glyph::ChevronLeft },
                                                { Glyph::Next, Glyph::ChevronRight },
                                                { Glyph::Parameters, Glyph::Sliders } };
    for (auto& [alias, original] : aliases)
        EXPECT_TRUE (sameImage (drawGlyph (alias, { 0, 0, 40, 40 }, 40, 40), drawGlyph (original, { 0, 0, 40, 40 }, 40, 40)));
}

TEST (Icons, FilledGlyphsFillAndTheRestStroke)
{
    // The heart's centre is painted only when filled.
    const auto filled = drawGlyph (Glyph::HeartFilled, { 0, 0, 48, 48 }, 48, 48);
    const auto outline = drawGlyph (Glyph::Heart, { 0, 0, 48, 48 }, 48, 48);
    EXPECT_GT (filled.getPixelAt (24, 22).getAlpha(), 200);
    EXPECT_EQ (outline.getPixelAt (24, 22).getAlpha(), 0);
    EXPECT_GT (paintedPixels (filled), paintedPixels (outline));
    EXPECT_TRUE (Icons::isFilled (Glyph::More));
    EXPECT_FALSE (Icons::isFilled (Glyph::Gear));
}

TEST (Icons, BuiltGlyphsHaveTheirShapes)
{
    // Gear: eight teeth out to 9.6 around (12, 12), a hole of diameter 6.
    const auto gear = Icons::path (Glyph::Gear).getBounds();
    EXPECT_NEAR (gear.getCentreX(), 12.0f, 0.3f);
    EXPECT_NEAR (gear.getCentreY(), 12.0f, 0.3f);
    EXPECT_LE (gear.getWidth(), 19.2f);
    EXPECT_GT (gear.getWidth(), 17.0f);
    const auto gearImage = drawGlyph (Glyph::Gear, { 0, 0, 48, 48 }, 48, 48);
    EXPECT_EQ (gearImage.getPixelAt (24, 24).getAlpha(), 0);  // the hole's centre

    // More: three dots centred on y 12.
    const auto more = Icons::path (Glyph::More).getBounds();
    EXPECT_NEAR (more.getX(), 3.8f, 1.0e-3f);
    EXPECT_NEAR (more.getRight(), 20.2f, 1.0e-3f);
    EXPECT_NEAR (more.getCentreY(), 12.0f, 1.0e-3f);

    // Refresh: the open arc starts at 40 degrees and ends at 330 degrees.
    const auto refresh = Icons::path (Glyph::Refresh);
    juce::Path::Iterator it (refresh);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.elementType, juce::Path::Iterator::startNewSubPath);
    EXPECT_NEAR (it.x1, 16.820908f, 1.0e-4f);
    EXPECT_NEAR (it.y1, 6.254667f, 1.0e-4f);

    // Search: the lens from (4, 4) with side 13, the handle to (20.5, 20.5).
    const auto search = Icons::path (Glyph::Search).getBounds();
    EXPECT_NEAR (search.getX(), 4.0f, 1.0e-3f);
    EXPECT_NEAR (search.getRight(), 20.5f, 1.0e-3f);
}
