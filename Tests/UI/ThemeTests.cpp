/*
 * Checks the styling values that the whole process shares: the metrics that setScale rewrites, the
 * colours, the embedded typefaces and the cache of fonts built from them. The metrics are globals,
 * so a call to setScale in one test changes what later reads of them give, and tests that need a
 * certain scale set it themselves. The cache also outlives each test, which is why its size is
 * compared with a count taken just before and not with a fixed number. Font requests are checked
 * by typeface pointer as well as by height, to show that each weight leads to its own embedded
 * face.
 */
#include "Support/UiTest.h"

#include "UI/Theme.h"

#include <TavorinFonts.h>

using Tavorin::Testing::UiTest;

namespace
{
    struct MetricCase
    {
        // A pointer and not a copy: setScale writes new values into the globals, and each pass of
        // the loop has to read the current one.
        const float* metric;
        float base;
    };

    // The bases are the values at scale 1. They are written out here and not read from Theme, so
    // changing a metric there means changing its row too.
    const MetricCase metricCases[] = {
        { &Theme::FontSizeTitle, 17.0f }, { &Theme::FontSizeSmall, 11.5f }, { &Theme::MenuBarHeight, 34.0f },
        { &Theme::ViewBarHeight, 56.0f }, { &Theme::GroundPad, 10.0f }, { &Theme::Gap, 10.0f },
        { &Theme::CardRadius, 12.0f }, { &Theme::CardPad, 14.0f }, { &Theme::DialogRadius, 14.0f },
        { &Theme::SheetRadius, 16.0f }, { &Theme::DialogPad, 18.0f }, { &Theme::DialogHeaderH, 56.0f },
        { &Theme::DialogFooterH, 64.0f }, { &Theme::SheetHeaderH, 40.0f }, { &Theme::ItemRadius, 10.0f },
        { &Theme::ControlHeight, 36.0f }, { &Theme::PrimaryHeight, 46.0f }, { &Theme::SynthSelectHeight, 44.0f },
        { &Theme::SynthSelectMinW, 220.0f }, { &Theme::PillPad, 3.0f }, { &Theme::PillRadius, 11.0f },
        { &Theme::IconSize, 20.0f }, { &Theme::SmallIconSize, 16.0f }, { &Theme::IconButtonSize, 30.0f },
        { &Theme::ChipHeight, 26.0f }, { &Theme::DotSize, 8.0f }, { &Theme::CheckboxSize, 20.0f },
        { &Theme::FocusRingWidth, 2.0f }, { &Theme::SegmentHeight, 32.0f }, { &Theme::ListHeaderHeight, 28.0f },
        { &Theme::SideCardWidth, 250.0f }, { &Theme::RowHeight, 38.0f }, { &Theme::ScrollBarWidth, 8.0f },
        { &Theme::FontSizeMicro, 10.5f }, { &Theme::FontSizeMono, 12.5f }, { &Theme::FontSize, 13.5f },
        { &Theme::FontSizeButton, 14.0f }, { &Theme::FontSizeLarge, 15.0f }, { &Theme::FontSizeValue, 22.0f },
    };

    class ThemeTest : public UiTest {};
}

TEST_F (ThemeTest, EveryMetricIsItsBaseTimesTheScale)
{
    // The count is a literal, so adding or removing a row means changing it as well.
    ASSERT_EQ (std::size (metricCases), 39u);
    // 0.5 follows 1.5 to show that each scale starts from the base and not from the last result:
    // ControlHeight must go from 54 to 18, where scaling the current value would give 27.
    for (float scale : { 1.0f, 1.5f, 0.5f, 2.0f })
    {
        Theme::setScale (scale);
        EXPECT_EQ (Theme::CurrentScale, scale);
        // Exact equality is meant: base times scale is a single float multiplication, and doing it
        // in other steps could differ in the last bit.
        for (auto& c : metricCases)
            EXPECT_EQ (*c.metric, c.base * scale) << "base " << c.base << " at scale " << scale;
    }
}

TEST_F (ThemeTest, ScaleOneAndAHalfGivesTheDocumentedSizes)
{
    Theme::setScale (1.5f);
    EXPECT_FLOAT_EQ (Theme::FontSize, 20.25f);
    EXPECT_FLOAT_EQ (Theme::ItemRadius, 15.0f);
    EXPECT_FLOAT_EQ (Theme::FocusRingWidth, 3.0f);
    EXPECT_FLOAT_EQ (Theme::SideCardWidth, 375.0f);
    Theme::setScale (0.5f);
    EXPECT_FLOAT_EQ (Theme::FontSize, 6.75f);
    // Back at 1 the size must be exactly where it began, so nothing has built up on the way
    // through 1.5 and 0.5.
    Theme::setScale (1.0f);
    EXPECT_FLOAT_EQ (Theme::FontSize, 13.5f);
}

TEST_F (ThemeTest, WholePixelsRoundHalvesToEven)
{
    struct Case { float length; int pixels; };
    // Ties go to the even neighbour: 2.5 gives 2 but 3.5 gives 4, and 22.5 gives 22 where rounding
    // halves up would give 23. Layout sums elsewhere depend on this at scale 1.5, where many
    // lengths end in a half.
    const Case cases[] = { { 0.5f, 0 }, { 1.5f, 2 }, { 2.5f, 2 }, { 3.5f, 4 }, { 22.5f, 22 }, { 2.4f, 2 }, { 2.6f, 3 }, { -0.5f, 0 }, { -1.5f, -2 } };
    for (auto& c : cases)
        EXPECT_EQ (Theme::px (c.length), c.pixels) << c.length;
}

TEST_F (ThemeTest, PaletteHoldsTheFixedValuesAndSecondNames)
{
    EXPECT_EQ (Theme::Ground.getARGB(), 0xFF090C11u);
    EXPECT_EQ (Theme::AccentGreen.getARGB(), 0xFF5ED3A0u);
    // The top byte is alpha. The scrim is Ground's 090C11 at 0xBD, 189 of 255, and MidiGreenSoft
    // is AccentGreen at 0x1A, 26 of 255.
    EXPECT_EQ (Theme::ScrimColour.getARGB(), 0xBD090C11u);
    EXPECT_EQ (Theme::MidiGreenSoft.getARGB(), 0x1A5ED3A0u);
    EXPECT_EQ (Theme::DangerSoft.getARGB(), 0x19E0604Fu);
    // From here on two names must stand for one colour, so changing either alone fails the test.
    EXPECT_EQ (Theme::TextPrimary, Theme::Text);
    EXPECT_EQ (Theme::TextMuted, Theme::TextDim);
    EXPECT_EQ (Theme::Background, Theme::Card);
    EXPECT_EQ (Theme::Danger, Theme::CategoryRed);
    EXPECT_EQ (Theme::OnAccent, Theme::MenuBar);
    EXPECT_EQ (Theme::CategoryGrey, Theme::TextDim);
}

TEST_F (ThemeTest, SixFacesComeFromTheEmbeddedFiles)
{
    // Exact byte counts tie the test to these font files; swapping in another build of a font
    // means updating its number.
    EXPECT_EQ (TavorinFonts::GeistRegular_ttfSize, 126048);
    EXPECT_EQ (TavorinFonts::GeistMedium_ttfSize, 127660);
    EXPECT_EQ (TavorinFonts::GeistSemiBold_ttfSize, 127872);
    EXPECT_EQ (TavorinFonts::GeistMonoRegular_ttfSize, 148516);
    EXPECT_EQ (TavorinFonts::GeistMonoMedium_ttfSize, 149328);
    EXPECT_TRUE (juce::String (TavorinFonts::LICENSE_txt, (size_t) TavorinFonts::LICENSE_txtSize).contains ("SIL Open Font License"));

    const auto& faces = Theme::faces();
    const char* const styles[] = { "Regular", "Medium", "SemiBold", "Bold" };
    // weights is indexed in the order Regular, Medium, SemiBold, Bold. The ASSERT ends the test on
    // a null face, before the lines below would follow the pointer.
    for (size_t i = 0; i < 4; ++i)
    {
        ASSERT_NE (faces.weights[i], nullptr);
        EXPECT_EQ (faces.weights[i]->getName(), "Geist");
        EXPECT_EQ (faces.weights[i]->getStyle(), styles[i]);
    }
    EXPECT_EQ (faces.mono[0]->getName(), "Geist Mono");
    EXPECT_EQ (faces.mono[0]->getStyle(), "Regular");
    EXPECT_EQ (faces.mono[1]->getStyle(), "Medium");
    // The same object must come back each time, because other tests compare typeface pointers
    // taken from separate calls.
    EXPECT_EQ (&Theme::faces(), &faces);
}

TEST_F (ThemeTest, RepeatedRequestsShareOneCachedFont)
{
    const auto before = Theme::fontCacheSize();
    auto a = Theme::font (13.5f, Theme::Weight::Regular, 0.0f);
    const auto afterFirst = Theme::fontCacheSize();
    auto b = Theme::font (13.5f, Theme::Weight::Regular, 0.0f);
    EXPECT_EQ (Theme::fontCacheSize(), afterFirst);
    // At most one more, not exactly one: another test may already have asked for this font.
    EXPECT_LE (afterFirst, before + 1);
    EXPECT_EQ (a, b);
    EXPECT_EQ (a.getTypefacePtr().get(), Theme::faces().weights[0].get());
    EXPECT_NEAR (a.getHeightInPoints(), 13.5f, 1.0e-3f);
    EXPECT_EQ (a.getExtraKerningFactor(), 0.0f);

    // A copy is the caller's to change.
    b.setHeight (40.0f);
    EXPECT_NEAR (Theme::font (13.5f, Theme::Weight::Regular, 0.0f).getHeightInPoints(), 13.5f, 1.0e-3f);
}

TEST_F (ThemeTest, TrackingBecomesAKerningFactorOfThePixelHeight)
{
    // The cache lives as long as the process: each run asks for a size no run
    // before it did, so that the tracked font is a new entry however often the test runs.
    static int runs = 0;
    const float size = 13.5f + 0.5f * (float) runs++;
    const auto before = Theme::fontCacheSize();
    auto plain = Theme::font (size, Theme::Weight::Regular, 0.0f);
    auto tracked = Theme::font (size, Theme::Weight::Regular, 0.09f);
    // Only the tracked font is sure to be new. The plain one at 13.5 may be cached already, so the
    // size grows by one or two.
    EXPECT_GE (Theme::fontCacheSize(), before + 1);
    EXPECT_NE (plain, tracked);
    // Tracking is given in em of the point size, while JUCE multiplies the kerning factor by the
    // font's height, which is a different number. Multiplying by size / height cancels that out.
    EXPECT_NEAR (tracked.getExtraKerningFactor(), 0.09f * size / tracked.getHeight(), 1.0e-6f);

    // Letter spacing of 0.09 em adds that much per character.
    const juce::String text ("TRACKING");
    const float extra = tracked.getStringWidthFloat (text) - plain.getStringWidthFloat (text);
    // On the first run this is 0.09 * 13.5 * 8 = 9.72 pixels; the last letter gets its spacing
    // too.
    EXPECT_NEAR (extra, 0.09f * size * (float) text.length(), 0.01f);
}

TEST_F (ThemeTest, MonoUsesRegularOrMediumWithNoTracking)
{
    const auto& faces = Theme::faces();
    EXPECT_EQ (Theme::fontMono (12.5f, Theme::Weight::Regular).getTypefacePtr().get(), faces.mono[0].get());
    // There are two mono faces for four weights, so each weight above Regular ends up on Medium.
    for (auto w : { Theme::Weight::Medium, Theme::Weight::SemiBold, Theme::Weight::Bold })
        EXPECT_EQ (Theme::fontMono (12.5f, w).getTypefacePtr().get(), faces.mono[1].get());
    const auto mono = Theme::fontMono (12.5f, Theme::Weight::Bold);
    EXPECT_EQ (mono.getExtraKerningFactor(), 0.0f);
    // Figures are all of one width.
    EXPECT_FLOAT_EQ (mono.getStringWidthFloat ("1111"), mono.getStringWidthFloat ("8888"));
}

TEST_F (ThemeTest, SizesBelowOneGiveAPointHeightOfOne)
{
    // Zero, negative and fractional sizes are all raised to 1, so a bad size still gives a usable
    // font of the right weight.
    for (float size : { 0.0f, -3.0f, 0.5f })
    {
        auto f = Theme::font (size, Theme::Weight::Medium, 0.0f);
        EXPECT_NEAR (f.getHeightInPoints(), 1.0f, 1.0e-4f) << size;
        EXPECT_EQ (f.getTypefacePtr().get(), Theme::faces().weights[1].get());
    }
}

TEST_F (ThemeTest, TextWidthIsTheGlyphBoundsWidth)
{
    const auto f = Theme::font (Theme::FontSizeButton, Theme::Weight::Medium);
    EXPECT_EQ (Theme::textWidth (f, {}), 0.0f);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (f, "Choose file", 0.0f, 0.0f);
    // 0 and -1 take in the whole line, and true counts white space as part of the box.
    EXPECT_FLOAT_EQ (Theme::textWidth (f, "Choose file"), glyphs.getBoundingBox (0, -1, true).getWidth());
    EXPECT_GT (Theme::textWidth (f, "Choose file"), Theme::textWidth (f, "Choose"));
}

TEST_F (ThemeTest, AnotherWindowLaysOutWithTheScaleAppliedLast)
{
    // One set of metrics per process: a second window's scale reaches the first at its next layout.
    juce::TextButton first ("Save");
    first.setSize (200, 36);
    const int before = Widgets::idealButtonWidth (first);
    Theme::setScale (2.0f);
    const int after = Widgets::idealButtonWidth (first);
    // setScale doesn't touch components: the button keeps its 200 pixels, and only a width asked
    // for afterwards uses the new metrics.
    EXPECT_EQ (first.getWidth(), 200);
    EXPECT_GT (after, before);
    EXPECT_EQ (Theme::FontSize, 27.0f);
}
