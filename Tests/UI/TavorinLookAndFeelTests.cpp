#include "Support/UiTest.h"

#include "UI/TavorinLookAndFeel.h"

using namespace Tavorin::Testing;
using Theme::px;
using W = Theme::Weight;

namespace
{
    class LookAndFeelTest : public UiTest
    {
    protected:
        template <typename C>
        void use (C& c, int w, int h)
        {
            c.setLookAndFeel (lookAndFeel.get());
            c.setSize (w, h);
        }
    };

    using LookAndFeelScaled = AtScale<LookAndFeelTest>;

    juce::Colour dimmed (juce::Colour c) { return c.withMultipliedAlpha (0.45f); }

    // The most opaque pixel of the image: the inside of text drawn over nothing.
    juce::Colour mostOpaque (const juce::Image& image)
    {
        juce::Colour best;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                    best = image.getPixelAt (x, y);
        return best;
    }

    struct Detach
    {
        juce::Component& c;
        ~Detach() { c.setLookAndFeel (nullptr); }
    };
}

// ---- Buttons ---------------------------------------------------------------------------------

TEST_F (LookAndFeelTest, ButtonFillsFollowStyleStateAndSelection)
{
    using BS = Widgets::ButtonStyle;
    using State = juce::Button::ButtonState;
    struct Case
    {
        BS style;
        State state;
        bool selected, enabled;
        juce::uint32 fill;
    };
    const Case cases[] = {
        { BS::Item, State::buttonNormal, false, true, Theme::Item.getARGB() },
        { BS::Item, State::buttonOver, false, true, Theme::ItemHover.getARGB() },
        { BS::Item, State::buttonDown, false, true, Theme::ItemHover.getARGB() },
        { BS::Item, State::buttonNormal, true, true, Theme::SelectedTab.getARGB() },
        { BS::Item, State::buttonOver, false, false, dimmed (Theme::Item).getARGB() },
        { BS::Ghost, State::buttonOver, false, true, Theme::ItemHover.getARGB() },
        { BS::Ghost, State::buttonNormal, true, true, Theme::SelectedTab.getARGB() },
        { BS::Primary, State::buttonNormal, false, true, 0xFF5ED3A0 },
        { BS::Primary, State::buttonOver, false, true, 0xFF6CD7A8 },
        { BS::Primary, State::buttonDown, false, true, 0xFF61D3A1 },
        { BS::Primary, State::buttonNormal, true, true, 0xFF5ED3A0 },
        { BS::Primary, State::buttonOver, false, false, 0x735ED3A0 },
    };
    for (auto& c : cases)
    {
        juce::TextButton b;  // no text: only the background is painted
        use (b, 120, 36);
        Detach detach { b };
        Widgets::setStyle (b, c.style);
        Widgets::setSelected (b, c.selected);
        b.setEnabled (c.enabled);
        b.setState (c.state);
        const auto image = render (b);
        EXPECT_TRUE (coloursMatch (image.getPixelAt (60, 18), juce::Colour (c.fill), 1))
            << (int) c.style << " state " << (int) c.state << " selected " << c.selected << " enabled " << c.enabled;
    }
}

TEST_F (LookAndFeelTest, PrimaryBrightensToTheDocumentedColours)
{
    EXPECT_EQ (Theme::AccentGreen.brighter (0.1f).getARGB(), 0xFF6CD7A8u);
    EXPECT_EQ (Theme::AccentGreen.brighter (0.02f).getARGB(), 0xFF61D3A1u);
    EXPECT_EQ (Theme::AccentGreen.withMultipliedAlpha (0.45f).getAlpha(), 115);
}

TEST_F (LookAndFeelTest, DisabledPrimaryTextIsOnAccentAtAlpha115)
{
    juce::TextButton b ("Delete");
    use (b, 140, 36);
    Detach detach { b };
    Widgets::setStyle (b, Widgets::ButtonStyle::Primary);
    b.setEnabled (false);
    const auto image = renderWith (140, 36, [&] (juce::Graphics& g) { lookAndFeel->drawButtonText (g, b, false, false); });
    const auto ink = mostOpaque (image);
    EXPECT_NEAR (ink.getAlpha(), 115, 1);
    EXPECT_TRUE (coloursMatch (ink.withAlpha ((juce::uint8) 255), Theme::OnAccent, 3));
}

TEST_F (LookAndFeelTest, GhostButtonPaintsNothingUntilHovered)
{
    juce::TextButton b;
    use (b, 100, 36);
    Detach detach { b };
    Widgets::setStyle (b, Widgets::ButtonStyle::Ghost);
    EXPECT_EQ (paintedPixels (render (b)), 0);
}

TEST_F (LookAndFeelTest, SelectedPropertyKeepsTheOffTextColour)
{
    juce::TextButton b ("Bank A");
    use (b, 140, 36);
    Detach detach { b };
    b.setColour (juce::TextButton::textColourOnId, Theme::CategoryRed);
    b.setColour (juce::TextButton::textColourOffId, Theme::Text);
    Widgets::setSelected (b, true);
    const auto background = render (b);
    EXPECT_TRUE (coloursMatch (background.getPixelAt (4, 18), Theme::SelectedTab, 1));

    const auto text = renderWith (140, 36, [&] (juce::Graphics& g) { lookAndFeel->drawButtonText (g, b, false, false); });
    EXPECT_TRUE (coloursMatch (mostOpaque (text), Theme::Text, 3));
    EXPECT_EQ (lookAndFeel->getTextButtonFont (b, 36), Theme::font (Theme::FontSizeButton, W::SemiBold));

    Widgets::setSelected (b, false);
    EXPECT_EQ (lookAndFeel->getTextButtonFont (b, 36), Theme::font (Theme::FontSizeButton, W::Medium));
    b.setToggleState (true, juce::dontSendNotification);
    const auto on = renderWith (140, 36, [&] (juce::Graphics& g) { lookAndFeel->drawButtonText (g, b, false, false); });
    EXPECT_TRUE (coloursMatch (mostOpaque (on), Theme::CategoryRed, 3));
}

TEST_P (LookAndFeelScaled, GlyphAndTextAreCentredAsOneGroup)
{
    juce::TextButton b ("Upload");
    const int w = px (200.0f * s()), h = px (Theme::ControlHeight);
    use (b, w, h);
    Detach detach { b };
    Widgets::setIcon (b, Icons::Glyph::Upload);
    const auto font = lookAndFeel->getTextButtonFont (b, h);
    const float is = juce::jmin (0.6f * (float) h, Theme::IconSize);
    const float group = is + 8.0f * s() + Theme::textWidth (font, "Upload") + 1.0f;
    const float gx = 10.0f * s() + ((float) w - 20.0f * s()) / 2.0f - group / 2.0f;

    const auto image = renderWith (w, h, [&] (juce::Graphics& g) { lookAndFeel->drawButtonText (g, b, false, false); });
    const auto painted = paintedBounds (image);
    // Upload's strokes start 4.5 grid units into the glyph's square (less half a line).
    EXPECT_NEAR ((float) painted.getX(), gx + is * (4.5f - 0.875f) / 24.0f, 1.5f);
    EXPECT_NEAR ((float) painted.getRight(), gx + group, 3.0f * s());
}

TEST_F (LookAndFeelTest, TickBoxFillsAndChecks)
{
    struct Case { bool ticked, enabled, highlighted; juce::Colour fill; };
    const Case cases[] = {
        { false, true, false, Theme::Item },
        { false, true, true, Theme::ItemHover },
        { true, true, false, Theme::SelectedTab },
        { true, false, false, dimmed (Theme::SelectedTab) },
        { false, false, true, dimmed (Theme::Item) },
    };
    for (auto& c : cases)
    {
        juce::ToggleButton t ("Send");
        use (t, 200, 30);
        Detach detach { t };
        const auto image = renderWith (40, 40, [&] (juce::Graphics& g) {
            lookAndFeel->drawTickBox (g, t, 10, 10, 20, 20, c.ticked, c.enabled, c.highlighted, false);
        });
        EXPECT_TRUE (coloursMatch (image.getPixelAt (13, 25), c.fill, 2)) << c.ticked << c.enabled << c.highlighted;
        // The check's long stroke passes through (19.5, 6.5) of its grid: near the box's upper right.
        const int checkInk = image.getPixelAt (23, 18).getBrightness() > 0.6f;
        EXPECT_EQ (checkInk, c.ticked ? 1 : 0) << c.ticked << c.enabled;
        if (c.ticked)
        {
            EXPECT_EQ (image.getPixelAt (23, 18).getAlpha() > 200, c.enabled);
        }
    }
}

TEST_F (LookAndFeelTest, ToggleButtonDrawsItsBoxAtTheLeft)
{
    juce::ToggleButton t ("Logging");
    use (t, 200, 30);
    Detach detach { t };
    t.setToggleState (true, juce::dontSendNotification);
    const auto image = render (t);
    const int b = px (Theme::CheckboxSize);
    EXPECT_TRUE (coloursMatch (image.getPixelAt (4, 15 - b / 2 + 2), Theme::SelectedTab, 2));
    EXPECT_EQ (image.getPixelAt (b + 4, 15).getAlpha(), 0);  // the gap before the label
}

// ---- Progress bars, scrollbars, knobs --------------------------------------------------------

TEST_F (LookAndFeelTest, ProgressFillIsNeverNarrowerThanTheBarIsHigh)
{
    double progress = 0.0;
    juce::ProgressBar bar (progress);
    use (bar, 200, 8);
    Detach detach { bar };
    const auto image = renderWith (200, 8, [&] (juce::Graphics& g) { lookAndFeel->drawProgressBar (g, bar, 200, 8, 0.01, {}); });
    EXPECT_TRUE (coloursMatch (image.getPixelAt (4, 4), Theme::AccentGreen, 2));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (12, 4), Theme::Well, 2));

    const auto half = renderWith (200, 8, [&] (juce::Graphics& g) { lookAndFeel->drawProgressBar (g, bar, 200, 8, 0.5, {}); });
    EXPECT_TRUE (coloursMatch (half.getPixelAt (95, 4), Theme::AccentGreen, 2));
    EXPECT_TRUE (coloursMatch (half.getPixelAt (105, 4), Theme::Well, 2));
}

TEST_F (LookAndFeelTest, IndeterminateProgressShowsAMovingBand)
{
    double progress = -1.0;
    juce::ProgressBar bar (progress);
    use (bar, 200, 10);
    Detach detach { bar };
    const auto image = renderWith (200, 10, [&] (juce::Graphics& g) { lookAndFeel->drawProgressBar (g, bar, 200, 10, -1.0, {}); });
    int green = 0, track = 0;
    for (int x = 0; x < 200; ++x)
    {
        if (coloursMatch (image.getPixelAt (x, 5), Theme::AccentGreen, 3))
            ++green;
        if (coloursMatch (image.getPixelAt (x, 5), Theme::Well, 3))
            ++track;
    }
    // A band 0.3 of the width, wherever it is in its 1.6 s crossing; the rest shows the track.
    EXPECT_LE (green, 61);
    EXPECT_GE (track, 200 - 66);
}

TEST_F (LookAndFeelTest, ProgressTextNeedsRoom)
{
    double progress = 0.0;
    juce::ProgressBar bar (progress);
    use (bar, 200, 20);
    Detach detach { bar };
    const auto tall = renderWith (200, 20, [&] (juce::Graphics& g) { lookAndFeel->drawProgressBar (g, bar, 200, 20, 0.0, "45%"); });
    const auto noText = renderWith (200, 20, [&] (juce::Graphics& g) { lookAndFeel->drawProgressBar (g, bar, 200, 20, 0.0, {}); });
    const auto textPixels = [] (const juce::Image& image) {
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 60; x < 140; ++x)
                if (coloursMatch (image.getPixelAt (x, y), Theme::Text, 40))
                    ++count;
        return count;
    };
    EXPECT_GT (textPixels (tall), 5);
    const auto shortBar = renderWith (200, 12, [&] (juce::Graphics& g) { lookAndFeel->drawProgressBar (g, bar, 200, 12, 0.0, "45%"); });
    EXPECT_EQ (textPixels (shortBar), 0);
    EXPECT_EQ (textPixels (noText), 0);
}

TEST_P (LookAndFeelScaled, ScrollbarDrawsOnlyTheThumb)
{
    juce::ScrollBar bar (true);
    EXPECT_EQ (lookAndFeel->getDefaultScrollbarWidth(), px (Theme::ScrollBarWidth));
    const auto none = renderWith (20, 100, [&] (juce::Graphics& g) { lookAndFeel->drawScrollbar (g, bar, 0, 0, 20, 100, true, 10, 0, false, false); });
    EXPECT_EQ (paintedPixels (none), 0);

    struct Case { bool over, down; float thickness; juce::Colour colour; };
    const Case cases[] = { { false, false, 4.0f, Theme::SelectedTab }, { true, false, 6.0f, Theme::SelectedTab }, { true, true, 6.0f, Theme::TransportDivider } };
    for (auto& c : cases)
    {
        const auto image = renderWith (20, 100, [&] (juce::Graphics& g) { lookAndFeel->drawScrollbar (g, bar, 0, 0, 20, 100, true, 10, 40, c.over, c.down); });
        const auto box = paintedBounds (image);
        EXPECT_NEAR ((float) box.getWidth(), c.thickness * s(), 1.0f);
        EXPECT_NEAR (box.getY(), 11, 1);
        EXPECT_NEAR (box.getHeight(), 38, 1);
        EXPECT_TRUE (coloursMatch (image.getPixelAt (10, 30), c.colour, 2));
    }
}

TEST_F (LookAndFeelTest, KnobValueArcIsAccentGreenWhateverTheFillColour)
{
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    use (knob, 60, 60);
    Detach detach { knob };
    knob.setColour (juce::Slider::rotarySliderFillColourId, Theme::CategoryRed);
    const auto full = renderWith (60, 60, [&] (juce::Graphics& g) { lookAndFeel->drawRotarySlider (g, 0, 0, 60, 60, 1.0f, 0, 0, knob); });
    const auto empty = renderWith (60, 60, [&] (juce::Graphics& g) { lookAndFeel->drawRotarySlider (g, 0, 0, 60, 60, 0.0f, 0, 0, knob); });
    // Straight up on the ring: radius (60 - 6.6) / 2 - 1 from the centre.
    const int topY = 30 - (int) std::round ((60.0f - 6.6f) / 2.0f - 1.0f);
    EXPECT_TRUE (coloursMatch (full.getPixelAt (30, topY), Theme::AccentGreen, 3));
    EXPECT_TRUE (coloursMatch (empty.getPixelAt (30, topY), Theme::Well, 3));
    // The gap at the bottom stays empty.
    EXPECT_EQ (full.getPixelAt (30, 60 - topY).getAlpha(), 0);

    knob.setEnabled (false);
    const auto disabled = renderWith (60, 60, [&] (juce::Graphics& g) { lookAndFeel->drawRotarySlider (g, 0, 0, 60, 60, 1.0f, 0, 0, knob); });
    // The dimmed arc over the dimmed track: two layers of alpha 115.
    EXPECT_NEAR (disabled.getPixelAt (30, topY).getAlpha(), 115 + 115 * (255 - 115) / 255, 3);
}

// ---- Text fields, combo boxes, labels --------------------------------------------------------

TEST_F (LookAndFeelTest, TextFieldBackgroundsByState)
{
    struct Case { bool readOnly, enabled; juce::Colour own; bool hasOwn; juce::Colour fill; };
    const Case cases[] = {
        { false, true, {}, false, Theme::Item },
        { false, true, Theme::Card, true, Theme::Item },
        { true, true, Theme::Card, true, Theme::Well },
        { true, true, {}, false, Theme::Well },
        { false, false, {}, false, dimmed (Theme::Well) },
        { false, true, Theme::CategoryBlue, true, Theme::CategoryBlue },
    };
    for (auto& c : cases)
    {
        juce::TextEditor field;
        use (field, 200, 36);
        Detach detach { field };
        field.setReadOnly (c.readOnly);
        field.setEnabled (c.enabled);
        if (c.hasOwn)
            field.setColour (juce::TextEditor::backgroundColourId, c.own);
        const auto image = renderWith (200, 36, [&] (juce::Graphics& g) { lookAndFeel->fillTextEditorBackground (g, 200, 36, field); });
        EXPECT_TRUE (coloursMatch (image.getPixelAt (100, 18), c.fill, 2)) << c.readOnly << c.enabled << c.hasOwn;
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);  // rounded corner
    }
    const auto outline = renderWith (50, 50, [&] (juce::Graphics& g) {
        juce::TextEditor field;
        lookAndFeel->drawTextEditorOutline (g, 50, 50, field);
    });
    EXPECT_EQ (paintedPixels (outline), 0);
}

TEST_F (LookAndFeelTest, ComboBoxFillChevronAndText)
{
    juce::ComboBox box;
    use (box, 200, 36);
    Detach detach { box };
    box.setTextWhenNothingSelected ("Choose a synth");
    const auto image = renderWith (200, 36, [&] (juce::Graphics& g) { lookAndFeel->drawComboBox (g, 200, 36, false, 0, 0, 0, 0, box); });
    EXPECT_TRUE (coloursMatch (image.getPixelAt (40, 18), Theme::Item, 2));
    // The chevron: 16 wide, 12 from the right edge, in TextDim.
    bool chevron = false;
    for (int x = 200 - 12 - 16; x < 200 - 12; ++x)
        for (int y = 10; y < 26; ++y)
            chevron = chevron || coloursMatch (image.getPixelAt (x, y), Theme::TextDim, 12);
    EXPECT_TRUE (chevron);

    box.setEnabled (false);
    const auto off = renderWith (200, 36, [&] (juce::Graphics& g) { lookAndFeel->drawComboBox (g, 200, 36, false, 0, 0, 0, 0, box); });
    EXPECT_NEAR (off.getPixelAt (40, 18).getAlpha(), 115, 1);
}

TEST_P (LookAndFeelScaled, ComboBoxTextIsPlacedInsideTheBox)
{
    juce::ComboBox box;
    use (box, 240, px (Theme::ControlHeight));
    Detach detach { box };
    juce::Label label;
    lookAndFeel->positionComboBoxText (box, label);
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (px (14.0f * s()), 0, 240 - px (36.0f * s()) - px (14.0f * s()), box.getHeight()));
    EXPECT_EQ (label.getBorderSize(), juce::BorderSize<int> (0));
    EXPECT_EQ (label.getFont(), Theme::font (Theme::FontSizeButton, W::Medium));
    EXPECT_EQ (label.findColour (juce::Label::textColourId), Theme::Text);
    box.setEnabled (false);
    lookAndFeel->positionComboBoxText (box, label);
    EXPECT_EQ (label.findColour (juce::Label::textColourId), dimmed (Theme::Text));
}

TEST_F (LookAndFeelTest, LabelsWithTheDefaultFontGetTheThemeFont)
{
    juce::Label plain;
    EXPECT_EQ (lookAndFeel->getLabelFont (plain), Theme::font (Theme::FontSize, W::Regular));

    juce::Label other;
    const juce::Font mono (juce::Font::getDefaultMonospacedFontName(), 15.0f, juce::Font::plain);
    other.setFont (mono);
    EXPECT_EQ (lookAndFeel->getLabelFont (other), mono);

    juce::Label bold;
    bold.setFont (juce::Font (15.0f, juce::Font::bold));
    EXPECT_EQ (lookAndFeel->getLabelFont (bold), bold.getFont());

    juce::Label big;
    big.setFont (juce::Font (20.0f));
    EXPECT_EQ (lookAndFeel->getLabelFont (big), big.getFont());
}

TEST_F (LookAndFeelTest, PlaceholderFontsResolveToGeistFaces)
{
    const auto& faces = Theme::faces();
    struct Case { bool mono; const char* style; const juce::Typeface* face; };
    const Case cases[] = {
        { false, "Regular", faces.weights[0].get() },
        { false, "Bold", faces.weights[2].get() },
        { false, "Extra Bold", faces.weights[2].get() },
        { false, "ExtraBold", faces.weights[3].get() },
        { false, "SemiBold", faces.weights[2].get() },
        { false, "Medium", faces.weights[1].get() },
        { false, "Italic", faces.weights[0].get() },
        { true, "Regular", faces.mono[0].get() },
        { true, "Bold", faces.mono[1].get() },
        { true, "Medium", faces.mono[1].get() },
        { true, "SemiBold", faces.mono[1].get() },
    };
    for (auto& c : cases)
    {
        const juce::Font f (c.mono ? juce::Font::getDefaultMonospacedFontName() : juce::Font::getDefaultSansSerifFontName(), c.style, 14.0f);
        EXPECT_EQ (lookAndFeel->getTypefaceForFont (f).get(), c.face) << c.mono << " " << c.style;
    }
}

// ---- Popup menus and tooltips ----------------------------------------------------------------

TEST_P (LookAndFeelScaled, PopupMenuMetrics)
{
    int w = 0, h = 0;
    lookAndFeel->getIdealPopupMenuItemSize ({}, true, 20, w, h);
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h, px (9.0f * s()));
    lookAndFeel->getIdealPopupMenuItemSize ("Rename preset", false, 20, w, h);
    EXPECT_EQ (h, px (32.0f * s()));
    EXPECT_EQ (w, px (Theme::textWidth (Theme::font (Theme::FontSize, W::Regular), "Rename preset") + 54.0f * s()));
    EXPECT_EQ (lookAndFeel->getPopupMenuBorderSize(), px (5.0f * s()));
    EXPECT_EQ (lookAndFeel->getPopupMenuFont(), Theme::font (Theme::FontSize, W::Regular));
}

TEST_F (LookAndFeelTest, PopupMenuRowsDrawHighlightSeparatorAndMarks)
{
    const juce::Rectangle<int> row { 0, 0, 240, 32 };
    const auto highlighted = renderWith (240, 32, [&] (juce::Graphics& g) {
        lookAndFeel->drawPopupMenuItem (g, row, false, true, true, false, false, "Entry", {}, nullptr, nullptr);
    });
    EXPECT_TRUE (coloursMatch (highlighted.getPixelAt (8, 3), Theme::ItemHover, 2));
    EXPECT_EQ (highlighted.getPixelAt (2, 16).getAlpha(), 0);

    const auto separator = renderWith (240, 9, [&] (juce::Graphics& g) {
        lookAndFeel->drawPopupMenuItem (g, { 0, 0, 240, 9 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
    });
    EXPECT_TRUE (coloursMatch (separator.getPixelAt (100, 4), Theme::RowDivider, 1));
    EXPECT_EQ (separator.getPixelAt (3, 4).getAlpha(), 0);
    EXPECT_EQ (paintedBounds (separator).getHeight(), 1);

    // Ticked and with a submenu: both marks share the right column.
    const auto right = [&] (bool ticked, bool sub) {
        const auto image = renderWith (240, 32, [&] (juce::Graphics& g) {
            lookAndFeel->drawPopupMenuItem (g, row, false, true, false, ticked, sub, {}, {}, nullptr, nullptr);
        });
        return paintedBounds (image);
    };
    const auto tick = right (true, false), chevron = right (false, true), both = right (true, true);
    EXPECT_FALSE (tick.isEmpty());
    EXPECT_FALSE (chevron.isEmpty());
    EXPECT_EQ (both, tick.getUnion (chevron));
    EXPECT_GT (tick.getX(), 240 - 14 - 8 - 18 - 2);
    EXPECT_LT (tick.getRight(), 240 - 4 + 1);

    // Inactive rows dim their text.
    const auto inactive = renderWith (240, 32, [&] (juce::Graphics& g) {
        lookAndFeel->drawPopupMenuItem (g, row, false, false, true, false, false, "Entry", {}, nullptr, nullptr);
    });
    EXPECT_NEAR (mostOpaque (inactive).getAlpha(), 115, 1);
}

TEST_F (LookAndFeelTest, PopupBackgroundAndTooltip)
{
    const auto menu = renderWith (50, 50, [&] (juce::Graphics& g) { lookAndFeel->drawPopupMenuBackground (g, 50, 50); });
    EXPECT_TRUE (coloursMatch (menu.getPixelAt (0, 0), Theme::Item, 0));

    const auto tip = renderWith (200, 30, [&] (juce::Graphics& g) { lookAndFeel->drawTooltip (g, "Tip", 200, 30); });
    EXPECT_TRUE (coloursMatch (tip.getPixelAt (100, 2), Theme::Item, 1));
    EXPECT_EQ (tip.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_TRUE (coloursMatch (mostOpaque (tip), Theme::Item, 1));
}

// ---- Colours and the process default ---------------------------------------------------------

TEST_F (LookAndFeelTest, ColourIdsAndSchemeUseThePalette)
{
    auto& lf = *lookAndFeel;
    EXPECT_EQ (lf.findColour (juce::ResizableWindow::backgroundColourId), Theme::Ground);
    EXPECT_EQ (lf.findColour (juce::TextButton::buttonOnColourId), Theme::SelectedTab);
    EXPECT_EQ (lf.findColour (juce::ComboBox::outlineColourId), juce::Colour (0x00000000));
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId), Theme::ItemHover);
    EXPECT_EQ (lf.findColour (juce::TableHeaderComponent::outlineColourId), Theme::RowDivider);
    EXPECT_EQ (lf.findColour (juce::Slider::rotarySliderOutlineColourId), Theme::Well);
    EXPECT_EQ (lf.findColour (juce::TooltipWindow::outlineColourId), juce::Colour (0x00000000));

    auto& scheme = lf.getCurrentColourScheme();
    using UI = juce::LookAndFeel_V4::ColourScheme::UIColour;
    EXPECT_EQ (scheme.getUIColour (UI::windowBackground), Theme::Card);
    EXPECT_EQ (scheme.getUIColour (UI::outline), Theme::RowDivider);
    EXPECT_EQ (scheme.getUIColour (UI::defaultFill), Theme::SelectedTab);
    EXPECT_EQ (scheme.getUIColour (UI::highlightedFill), Theme::ItemHover);
    // The scheme is not applied over the ids.
    EXPECT_EQ (lf.findColour (juce::ResizableWindow::backgroundColourId), Theme::Ground);
}

TEST (LookAndFeelLifecycle, FirstWindowInstallsTheDefaultAndTheLastRemovesIt)
{
    ASSERT_FALSE (TavorinLookAndFeel::processDefaultInstalled());
    auto isOurs = [] { return dynamic_cast<TavorinLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr; };
    auto defaultFace = [] { return juce::Font (14.0f).getTypefacePtr()->getName(); };
    EXPECT_FALSE (isOurs());
    const auto systemFace = defaultFace();

    auto first = std::make_unique<TavorinLookAndFeel>();
    EXPECT_TRUE (TavorinLookAndFeel::processDefaultInstalled());
    EXPECT_TRUE (isOurs());
    EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), first.get());
    // The typeface cache was cleared: new fonts find Geist through the default.
    EXPECT_EQ (defaultFace(), "Geist");

    auto second = std::make_unique<TavorinLookAndFeel>();
    auto* installed = &juce::LookAndFeel::getDefaultLookAndFeel();
    first.reset();
    EXPECT_TRUE (TavorinLookAndFeel::processDefaultInstalled());
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), installed);

    second.reset();
    EXPECT_FALSE (TavorinLookAndFeel::processDefaultInstalled());
    EXPECT_FALSE (isOurs());
    // Cleared again: new fonts no longer come from the removed default.
    EXPECT_EQ (defaultFace(), systemFace);

    // A later window installs a fresh default.
    TavorinLookAndFeel again;
    EXPECT_TRUE (isOurs());
}

INSTANTIATE_TEST_SUITE_P (Scales, LookAndFeelScaled, ::testing::Values (1.0f, 1.5f));
