/*
 * Checks the hand-drawn controls and the dialog helpers in three ways: sizes and bounds against
 * sums worked out here, mouse and key handlers called directly, and pixels read from rendered
 * images. Tests on WidgetsScaled run once for each scale listed at the end and take the current
 * one from s(); lengths without a Theme metric are multiplied by it. The expected widths round
 * each part on its own, as the controls must, because rounding the total would be a pixel out at
 * scale 1.5. Since handlers are called directly, a disabled control has to refuse the event
 * itself.
 */
#include "Support/UiTest.h"

#include "UI/DialogParts.h"
#include "UI/Widgets.h"

#include <cmath>

using namespace Tavorin::Testing;
using Theme::px;
using W = Theme::Weight;

namespace
{
    class WidgetsTest : public UiTest {};

    using WidgetsScaled = AtScale<WidgetsTest>;

    // Rounds up before px, so a measured text always fits: 52.3 becomes 53, where px alone would
    // give 52.
    int ceilWidth (const juce::Font& f, const juce::String& text)
    {
        return px (std::ceil (Theme::textWidth (f, text)));
    }

    // The look of a disabled control: a full alpha of 255 becomes 114.75, rounded to 115.
    const juce::Colour dimmed (juce::Colour c) { return c.withMultipliedAlpha (0.45f); }

    juce::KeyPress key (int code, juce::ModifierKeys mods = {}) { return juce::KeyPress (code, mods, 0); }
}

// ---- Button properties -----------------------------------------------------------------------

TEST_F (WidgetsTest, ButtonPropertiesRoundTrip)
{
    // A fresh button has none of these properties set, so the first three checks cover the
    // defaults.
    juce::TextButton b ("Save");
    EXPECT_EQ (Widgets::getStyle (b), Widgets::ButtonStyle::Item);
    EXPECT_EQ (Widgets::getIcon (b), Icons::Glyph::None);
    EXPECT_FALSE (Widgets::isSelected (b));

    Widgets::setStyle (b, Widgets::ButtonStyle::Primary);
    EXPECT_EQ (b.getProperties()["style"].toString(), "primary");
    EXPECT_EQ (Widgets::getStyle (b), Widgets::ButtonStyle::Primary);
    Widgets::setStyle (b, Widgets::ButtonStyle::Ghost);
    EXPECT_EQ (b.getProperties()["style"].toString(), "ghost");
    // A value outside the enum is stored as "item". The button was "ghost" just before, so the
    // property really has been rewritten.
    Widgets::setStyle (b, (Widgets::ButtonStyle) 7);
    EXPECT_EQ (b.getProperties()["style"].toString(), "item");

    // Reading is case-sensitive: "Primary" isn't a known name, and unknown names fall back to
    // Item.
    b.getProperties().set ("style", "Primary");
    EXPECT_EQ (Widgets::getStyle (b), Widgets::ButtonStyle::Item);

    Widgets::setIcon (b, Icons::Glyph::Upload);
    // The icon is stored as the enum's number, so inserting a glyph before Upload changes this
    // value.
    EXPECT_EQ ((int) b.getProperties()["icon"], 4);
    EXPECT_EQ (Widgets::getIcon (b), Icons::Glyph::Upload);

    b.getProperties().set ("selected", true);
    EXPECT_TRUE (Widgets::isSelected (b));
    // Either source is enough to count as selected. The property is set to false first so that the
    // toggle state alone has to give the answer.
    b.getProperties().set ("selected", false);
    b.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (Widgets::isSelected (b));
}

TEST_P (WidgetsScaled, IdealButtonWidthFollowsTextWeightAndIcon)
{
    juce::TextButton b ("Choose file");
    const auto medium = Theme::font (Theme::FontSizeButton, W::Medium);
    const auto semi = Theme::font (Theme::FontSizeButton, W::SemiBold);
    // 16 units on each side, rounded once and doubled, plus 2 spare pixels: 34 at scale 1 and 50
    // at 1.5.
    const int pad = 2 * px (16.0f * s()) + 2;

    EXPECT_EQ (Widgets::idealButtonWidth (b), ceilWidth (medium, "Choose file") + pad);
    Widgets::setStyle (b, Widgets::ButtonStyle::Primary);
    EXPECT_EQ (Widgets::idealButtonWidth (b), ceilWidth (semi, "Choose file") + pad);
    Widgets::setIcon (b, Icons::Glyph::Upload);
    // An icon next to text adds its own width and a gap: 20 + 8 = 28 at scale 1, 30 + 12 = 42 at
    // 1.5.
    EXPECT_EQ (Widgets::idealButtonWidth (b), ceilWidth (semi, "Choose file") + pad + px (Theme::IconSize) + px (8.0f * s()));

    // Without text the gap falls away as well, leaving padding and icon: 34 + 20 = 54 at scale 1
    // and 50 + 30 = 80 at 1.5.
    juce::TextButton iconOnly;
    Widgets::setIcon (iconOnly, Icons::Glyph::Gear);
    EXPECT_EQ (Widgets::idealButtonWidth (iconOnly), pad + px (Theme::IconSize));
    if (s() == 1.0f)
        EXPECT_EQ (Widgets::idealButtonWidth (iconOnly), 54);
    else
        EXPECT_EQ (Widgets::idealButtonWidth (iconOnly), 80);
}

// ---- Painters --------------------------------------------------------------------------------

TEST_F (WidgetsTest, ShadowPaintsOnlyAroundTheCard)
{
    const auto image = renderWith (200, 200, [] (juce::Graphics& g) {
        Widgets::paintShadow (g, { 50, 50, 100, 100 }, 14.0f, 18.0f, 48.0f, 0.5f);
    });
    // Below the card (offset downwards) is darker than above it.
    EXPECT_GT (image.getPixelAt (100, 160).getAlpha(), image.getPixelAt (100, 40).getAlpha());
    EXPECT_EQ (image.getPixelAt (100, 100).getRed(), 0);

    // The same call with 0 as its last argument must leave the image wholly untouched.
    const auto none = renderWith (200, 200, [] (juce::Graphics& g) {
        Widgets::paintShadow (g, { 50, 50, 100, 100 }, 14.0f, 18.0f, 48.0f, 0.0f);
    });
    EXPECT_EQ (paintedPixels (none), 0);
}

TEST_F (WidgetsTest, SectionLabelIsUpperCaseAndTakesNoClicks)
{
    Widgets::SectionLabel label ("Presets in bank");
    EXPECT_EQ (label.getTitle(), "Presets in bank");
    // Both start as true so that the getter has to overwrite them for the checks to pass.
    bool clicks = true, childClicks = true;
    label.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);
    EXPECT_EQ (label.justification, juce::Justification::centredLeft);

    label.setSize (300, 20);
    const auto lower = render (label);
    // text is read at each paint, so assigning it is enough. Equal bounds and pixel counts show
    // that the first label was drawn in capitals too, although its title keeps the case it was
    // given.
    label.text = "PRESETS IN BANK";
    const auto upper = render (label);
    EXPECT_EQ (paintedBounds (lower), paintedBounds (upper));
    EXPECT_EQ (paintedPixels (lower), paintedPixels (upper));
}

// ---- Segmented control -----------------------------------------------------------------------

TEST_F (WidgetsTest, SegmentedControlArrowsStopAtTheEnds)
{
    Widgets::SegmentedControl seg ({ "CC", "NRPN", "SysEx" });
    std::vector<int> changes;
    seg.onChange = [&] (int i) { changes.push_back (i); };
    seg.selected = 2;

    // At the last segment the arrow is still reported as handled, so JUCE doesn't offer it to the
    // parent, but neither the selection nor the callback moves.
    EXPECT_TRUE (seg.keyPressed (key (juce::KeyPress::rightKey)));
    EXPECT_EQ (seg.selected, 2);
    EXPECT_TRUE (changes.empty());

    EXPECT_TRUE (seg.keyPressed (key (juce::KeyPress::leftKey)));
    EXPECT_EQ (seg.selected, 1);
    EXPECT_EQ (changes, std::vector<int> { 1 });

    // With a modifier held the arrow belongs to someone else.
    EXPECT_FALSE (seg.keyPressed (key (juce::KeyPress::leftKey, juce::ModifierKeys::shiftModifier)));
    EXPECT_FALSE (seg.keyPressed (key (juce::KeyPress::leftKey, juce::ModifierKeys::altModifier)));
    EXPECT_FALSE (seg.keyPressed (key (juce::KeyPress::upKey)));
    EXPECT_EQ (seg.selected, 1);

    EXPECT_TRUE (seg.getWantsKeyboardFocus());
    EXPECT_FALSE (seg.getMouseClickGrabsKeyboardFocus());
}

TEST_P (WidgetsScaled, SegmentsStretchOverTheWholeWidth)
{
    Widgets::SegmentedControl seg ({ "Off", "On", "Auto" });
    const auto f = Theme::font (Theme::FontSize, W::SemiBold);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (seg.segmentWidth (i), juce::jmax (ceilWidth (f, seg.segments[i]) + 2 * px (12.0f * s()) + 2, px (36.0f * s())));
    // An index past the end gives the minimum width and must not read beyond the list.
    EXPECT_EQ (seg.segmentWidth (7), px (36.0f * s()));

    seg.setSize (600, px (Theme::SegmentHeight));
    const float pad = Theme::PillPad;
    EXPECT_FLOAT_EQ (seg.segmentBounds (0).getX(), pad);
    EXPECT_NEAR (seg.segmentBounds (2).getRight(), 600.0f - pad, 1.0e-3f);
    EXPECT_NEAR (seg.segmentBounds (0).getRight(), seg.segmentBounds (1).getX(), 1.0e-3f);
    EXPECT_FLOAT_EQ (seg.segmentBounds (1).getY(), pad);
    EXPECT_FLOAT_EQ (seg.segmentBounds (1).getHeight(), (float) seg.getHeight() - 2.0f * pad);
    // The common stretch factor, which keeps the segments in proportion. At scale 1 the inner
    // width is 594, so natural widths of 36, 36 and 60 would be stretched by 594 / 132 = 4.5.
    const float k = (600.0f - 2.0f * pad) / (float) (seg.segmentWidth (0) + seg.segmentWidth (1) + seg.segmentWidth (2));
    EXPECT_NEAR (seg.segmentBounds (1).getWidth(), k * (float) seg.segmentWidth (1), 1.0e-3f);
    // The margin is rounded before it is doubled: at scale 1.5 it is 4.5, which px turns into 4,
    // so 8 is added and not 9.
    EXPECT_EQ (seg.idealWidth(), seg.segmentWidth (0) + seg.segmentWidth (1) + seg.segmentWidth (2) + 2 * px (pad));
}

TEST_F (WidgetsTest, SegmentedControlClicksChangeOnlyOnADifferentSegment)
{
    Widgets::SegmentedControl seg ({ "A", "B", "C" });
    seg.setSize (300, 32);
    int calls = 0, last = -1;
    seg.onChange = [&] (int i) { ++calls; last = i; };

    // Segment 0 is selected from the start, so a click on it is no change and calls nothing.
    seg.mouseDown (mouseAt (seg, seg.segmentBounds (0).getCentre()));
    EXPECT_EQ (calls, 0);
    seg.mouseDown (mouseAt (seg, seg.segmentBounds (2).getCentre()));
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (last, 2);
    seg.mouseDown (mouseAt (seg, { 1.0f, 1.0f }));  // the margin
    EXPECT_EQ (calls, 1);

    seg.mouseMove (mouseAt (seg, seg.segmentBounds (1).getCentre()));
    EXPECT_EQ (seg.hover, 1);
    seg.mouseExit (mouseAt (seg, { -5.0f, -5.0f }));
    // -1 stands for no hovered segment.
    EXPECT_EQ (seg.hover, -1);

    seg.setEnabled (false);
    seg.mouseDown (mouseAt (seg, seg.segmentBounds (0).getCentre()));
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (seg.selected, 2);
}

TEST_F (WidgetsTest, SegmentedControlPaintsStatesAndDimsWhenDisabled)
{
    Widgets::SegmentedControl seg ({ "One", "Two", "Three" });
    seg.setSize (330, 32);
    seg.hover = 1;
    // Ten pixels in and two down misses the rounded corner and stays above the text, so the pixel
    // shows the fill alone.
    const auto selectedAt = seg.segmentBounds (0).getTopLeft().translated (10.0f, 2.0f).toInt();
    const auto hoverAt = seg.segmentBounds (1).getTopLeft().translated (10.0f, 2.0f).toInt();
    const auto plainAt = seg.segmentBounds (2).getTopLeft().translated (10.0f, 2.0f).toInt();

    auto image = render (seg);
    // Column 1 lies in the margin left of the first segment, where only the pill itself is
    // painted.
    EXPECT_TRUE (coloursMatch (image.getPixelAt (1, 16), Theme::Pill));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (selectedAt.x, selectedAt.y), Theme::SelectedTab));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (hoverAt.x, hoverAt.y), Theme::Item));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (plainAt.x, plainAt.y), Theme::Pill));

    seg.setEnabled (false);
    image = render (seg);
    EXPECT_EQ (image.getPixelAt (1, 16).getAlpha(), 115);
    // ARGB images hold premultiplied colour, so the channels of a half-transparent pixel don't
    // read back exactly; the 3 leaves room for that.
    EXPECT_TRUE (coloursMatch (image.getPixelAt (1, 16), dimmed (Theme::Pill), 3));
    // The selected fill over the dimmed pill: still more opaque than the pill alone, never full.
    EXPECT_LT (image.getPixelAt (selectedAt.x, selectedAt.y).getAlpha(), 255);
}

// ---- Tab pill --------------------------------------------------------------------------------

TEST_P (WidgetsScaled, TabsKeepTheirWidthsFromTheLeftAndShrinkWhenTight)
{
    Widgets::TabPill pill;
    pill.setTabs ({ { "Presets", Icons::Glyph::List }, { "Parameters" } });
    const auto f = Theme::font (Theme::FontSizeButton, W::SemiBold);
    // Beyond the label, a tab with an icon takes 32 + 2 + 10 + 20 = 64 pixels at scale 1 and 48 +
    // 2 + 15 + 30 = 95 at 1.5.
    EXPECT_EQ (pill.tabWidth (0), ceilWidth (f, "Presets") + 2 * px (16.0f * s()) + 2 + px (10.0f * s()) + px (Theme::IconSize));
    EXPECT_EQ (pill.tabWidth (1), ceilWidth (f, "Parameters") + 2 * px (16.0f * s()) + 2);

    pill.setSize (1000, px (40.0f * s()));
    EXPECT_FLOAT_EQ (pill.tabBounds (0).getX(), Theme::PillPad);
    // Unlike the segments of a SegmentedControl, tabs are not stretched: with 1000 pixels to fill,
    // each keeps its own width.
    EXPECT_FLOAT_EQ (pill.tabBounds (0).getWidth(), (float) pill.tabWidth (0));
    EXPECT_FLOAT_EQ (pill.tabBounds (1).getX(), Theme::PillPad + (float) pill.tabWidth (0));

    // The rest of the pill stays empty.
    const auto image = render (pill);
    const int beyond = (int) pill.tabBounds (1).getRight() + 20;
    EXPECT_TRUE (coloursMatch (image.getPixelAt (beyond, pill.getHeight() / 2), Theme::Pill));
    const auto sel = juce::Point<float> (pill.tabBounds (0).getCentreX(), pill.tabBounds (0).getY() + 2.0f).toInt();
    EXPECT_TRUE (coloursMatch (image.getPixelAt (sel.x, sel.y), Theme::SelectedTab));

    // Too narrow for both tabs, so they shrink until the last one ends exactly at the right
    // margin. The inner width is 94 at scale 1 and 91 at 1.5.
    pill.setSize (100, px (40.0f * s()));
    const float inner = 100.0f - 2.0f * Theme::PillPad;
    EXPECT_NEAR (pill.tabBounds (1).getRight(), Theme::PillPad + inner, 1.0e-3f);
}

TEST_F (WidgetsTest, ATabTooTightForItsLabelEndsItWithAnEllipsis)
{
    // Sized so that "Storag" just fits: "Storage" must not simply lose its last
    // letter and look whole.
    Widgets::TabPill fits, cut;
    fits.setTabs ({ { "Storag" } });
    cut.setTabs ({ { "Storage" } });
    // Both pills get the width made for the shorter word, so their images are the same size and
    // can be compared pixel by pixel.
    const auto width = (int) std::ceil (2.0f * Theme::PillPad) + fits.tabWidth (0);
    fits.setSize (width, 40);
    cut.setSize (width, 40);

    const auto whole = render (fits), shortened = render (cut);
    int differing = 0;
    for (int y = 0; y < whole.getHeight(); ++y)
        for (int x = 0; x < whole.getWidth(); ++x)
            differing += whole.getPixelAt (x, y) != shortened.getPixelAt (x, y) ? 1 : 0;
    // Had the last letter just been dropped, both images would show "Storag" and hardly differ.
    // The ellipsis has to account for more than 20 changed pixels.
    EXPECT_GT (differing, 20);
}

TEST_F (WidgetsTest, SetTabsLimitsTheSelectionWithoutNotifying)
{
    Widgets::TabPill pill;
    int calls = 0;
    pill.onChange = [&] (int) { ++calls; };
    pill.setTabs ({ { "A" }, { "B" }, { "C" }, { "D" } });
    pill.selected = 3;
    // The selection was 3 and two tabs remain, so it drops to the last index, 1. With no tabs it
    // becomes 0, not -1.
    pill.setTabs ({ { "A" }, { "B" } });
    EXPECT_EQ (pill.selected, 1);
    pill.setTabs ({});
    EXPECT_EQ (pill.selected, 0);
    EXPECT_EQ (calls, 0);

    // With an empty list the selection 0 points at nothing, so painting, a click and a key press
    // each have to cope without looking up a tab.
    pill.setSize (200, 40);
    const auto image = render (pill);
    EXPECT_TRUE (coloursMatch (image.getPixelAt (100, 20), Theme::Pill));
    pill.mouseDown (mouseAt (pill, { 100.0f, 20.0f }));
    EXPECT_FALSE (pill.keyPressed (key (juce::KeyPress::upKey)));
}

TEST_F (WidgetsTest, DisabledTabPillKeepsColoursAndReactsToClicks)
{
    Widgets::TabPill pill;
    pill.setTabs ({ { "General" }, { "MIDI" } });
    pill.setSize (400, 40);
    // Being disabled changes nothing here, unlike in SegmentedControl: the colours stay at full
    // strength and clicks and arrows still switch tabs.
    pill.setEnabled (false);
    int last = -1;
    pill.onChange = [&] (int i) { last = i; };

    const auto image = render (pill);
    EXPECT_TRUE (coloursMatch (image.getPixelAt (390, 20), Theme::Pill));
    const auto sel = juce::Point<float> (pill.tabBounds (0).getCentreX(), pill.tabBounds (0).getY() + 2.0f).toInt();
    EXPECT_TRUE (coloursMatch (image.getPixelAt (sel.x, sel.y), Theme::SelectedTab));

    pill.mouseDown (mouseAt (pill, pill.tabBounds (1).getCentre()));
    EXPECT_EQ (last, 1);
    pill.mouseDown (mouseAt (pill, pill.tabBounds (1).getCentre()));
    // Already on the last tab: the key is handled, but the selection stays at 1.
    EXPECT_TRUE (pill.keyPressed (key (juce::KeyPress::rightKey)));
    EXPECT_EQ (pill.selected, 1);
    EXPECT_TRUE (pill.keyPressed (key (juce::KeyPress::leftKey)));
    EXPECT_EQ (last, 0);

    pill.hoverColour = Theme::ViewBarHover;
    // The left arrow has put the selection back on tab 0, so tab 1 is free to show the hover fill.
    // hoverColour belongs to this one pill, so it can match the bar it sits on.
    pill.hover = 1;
    const auto hovered = render (pill);
    const auto at = juce::Point<float> (pill.tabBounds (1).getCentreX(), pill.tabBounds (1).getY() + 2.0f).toInt();
    EXPECT_TRUE (coloursMatch (hovered.getPixelAt (at.x, at.y), Theme::ViewBarHover));
}

// ---- Chip ------------------------------------------------------------------------------------

TEST_P (WidgetsScaled, ChipIdealWidthCountsDotIconAndRemoveMark)
{
    Widgets::Chip chip ("Pads");
    const auto f = Theme::font (12.0f * s(), W::Medium);
    // At scale 1.5 the side padding is 13.5, which px rounds to 14, so 30 pixels are added to the
    // text; at scale 1 it is 20.
    const int base = ceilWidth (f, "Pads") + 2 * px (9.0f * s()) + 2;
    EXPECT_EQ (chip.getIdealWidth(), base);
    chip.icon = Icons::Glyph::Heart;
    // 5 + 13 = 18 at scale 1. At 1.5 the halves go to 8 and 20, so 28 and not the 27 that rounding
    // the sum would give.
    EXPECT_EQ (chip.getIdealWidth(), base + px (5.0f * s()) + px (13.0f * s()));
    chip.showDot = true;
    // The dot takes the icon's place and isn't added to it: the icon is still set, but the width
    // grows by 8 + 7 = 15 at scale 1.
    EXPECT_EQ (chip.getIdealWidth(), base + px (Theme::DotSize) + px (7.0f * s()));
    chip.removable = true;
    EXPECT_EQ (chip.getIdealWidth(), base + px (Theme::DotSize) + px (7.0f * s()) + px (18.0f * s()));

    Widgets::Chip badge ("beta", Widgets::Chip::Style::Badge);
    EXPECT_EQ (badge.getIdealWidth(),
               ceilWidth (Theme::font (Theme::FontSizeSmall, W::SemiBold, 0.06f), "BETA") + 2 * px (9.0f * s()) + 2);
    Widgets::Chip mono ("C#3", Widgets::Chip::Style::Mono);
    EXPECT_EQ (mono.getIdealWidth(), ceilWidth (Theme::fontMono (Theme::FontSizeMono, W::Regular), "C#3") + 2 * px (9.0f * s()) + 2);
}

TEST_F (WidgetsTest, ChipFillsByStyleAndState)
{
    struct Case
    {
        Widgets::Chip::Style style;
        bool toggled, hovered, enabled;
        juce::Colour fill;
    };
    // A selected style or toggle state decides the fill first, then hover. The last two rows show
    // that a disabled chip ignores hover and dims whatever fill is left.
    const Case cases[] = {
        { Widgets::Chip::Style::Toggle, false, false, true, Theme::Item },
        { Widgets::Chip::Style::Toggle, true, false, true, Theme::SelectedTab },
        { Widgets::Chip::Style::Toggle, false, true, true, Theme::ItemHover },
        { Widgets::Chip::Style::Selected, false, false, true, Theme::SelectedTab },
        { Widgets::Chip::Style::Badge, false, false, true, Theme::SelectedTab },
        { Widgets::Chip::Style::Mono, false, false, true, Theme::Item },
        { Widgets::Chip::Style::Toggle, false, true, false, dimmed (Theme::Item) },
        { Widgets::Chip::Style::Toggle, true, false, false, dimmed (Theme::SelectedTab) },
    };
    for (auto& c : cases)
    {
        Widgets::Chip chip ("Chip", c.style);
        chip.setSize (80, 26);
        chip.setToggleState (c.toggled, juce::dontSendNotification);
        chip.setEnabled (c.enabled);
        juce::Image image (juce::Image::ARGB, 80, 26, true);
        {
            juce::Graphics g (image);
            // Painting directly lets the test pass the hover flag itself, with no real mouse over
            // the chip.
            chip.paintButton (g, c.hovered, false);
        }
        EXPECT_TRUE (coloursMatch (image.getPixelAt (5, 13), c.fill, 3)) << (int) c.style << c.toggled << c.hovered << c.enabled;
    }
}

TEST_F (WidgetsTest, BadgeChipIsUpperCaseAndTakesNoClicks)
{
    Widgets::Chip badge ("beta", Widgets::Chip::Style::Badge);
    bool clicks = true, children = true;
    badge.getInterceptsMouseClicks (clicks, children);
    EXPECT_FALSE (clicks);
    // Capitals are made only while painting: button text, title and name keep the case they were
    // given.
    EXPECT_EQ (badge.getButtonText(), "beta");
    EXPECT_EQ (badge.getTitle(), "beta");
    EXPECT_EQ (badge.getName(), "beta");

    // Drawn upper-case: the same pixels as a chip whose text is upper-case already.
    badge.setSize (badge.getIdealWidth(), 22);
    Widgets::Chip upper ("BETA", Widgets::Chip::Style::Badge);
    upper.setSize (badge.getWidth(), 22);
    const auto a = render (badge), b = render (upper);
    bool same = true;
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < badge.getWidth(); ++x)
            same = same && a.getPixelAt (x, y) == b.getPixelAt (x, y);
    EXPECT_TRUE (same);
}

TEST_F (WidgetsTest, ReleaseOnTheRemoveMarkRemovesWithoutToggling)
{
    Widgets::Chip chip ("Bass");
    chip.removable = true;
    chip.setClickingTogglesState (true);
    chip.setSize (chip.getIdealWidth(), 26);
    chip.setVisible (true);
    int removed = 0, clicked = 0;
    chip.onRemove = [&] { ++removed; };
    chip.onClick = [&] { ++clicked; };

    // Button declares mouseDown as protected while Component has it public. The call is virtual,
    // so it still reaches the chip's own handler.
    juce::Component& asComponent = chip;
    const auto mark = chip.removeBox().getCentre();
    asComponent.mouseDown (mouseAt (chip, mark));
    // The press began and ended on the mark, so the release calls onRemove in place of the usual
    // click, and the toggle state must not flip.
    chip.mouseUp (mouseAt (chip, mark));
    EXPECT_EQ (removed, 1);
    EXPECT_EQ (clicked, 0);
    EXPECT_FALSE (chip.getToggleState());
    // Skipping the click must not skip the release: without the return to normal the chip would
    // stay drawn as pressed.
    EXPECT_EQ (chip.getState(), juce::Button::buttonNormal);

    // The same press and release at the left end is an ordinary click, which toggles the chip and
    // leaves removed at 1.
    asComponent.mouseDown (mouseAt (chip, { 8.0f, 13.0f }));
    chip.mouseUp (mouseAt (chip, { 8.0f, 13.0f }));
    EXPECT_EQ (removed, 1);
    EXPECT_EQ (clicked, 1);
    EXPECT_TRUE (chip.getToggleState());

    // A disabled chip's mark does nothing.
    chip.setEnabled (false);
    chip.mouseUp (mouseAt (chip, mark));
    EXPECT_EQ (removed, 1);
}

TEST_P (WidgetsScaled, RemoveMarkSitsAtTheRightEnd)
{
    Widgets::Chip chip ("Bass");
    chip.removable = true;
    chip.setSize (120, px (Theme::ChipHeight));
    const auto box = chip.removeBox();
    const float side = 18.0f * s();
    const float l = 24.0f * s();
    EXPECT_FLOAT_EQ (box.getWidth(), side);
    // The box is centred in a strip at the right end. At scale 1 the strip is 24 wide, so x is 120
    // - 24 + 3 = 99; at 1.5 it is 120 - 36 + 4.5 = 88.5.
    EXPECT_FLOAT_EQ (box.getX(), 120.0f - l + (l - side) / 2.0f);
    EXPECT_FLOAT_EQ (box.getY(), ((float) chip.getHeight() - side) / 2.0f);
}

// ---- Icon button -----------------------------------------------------------------------------

TEST_F (WidgetsTest, IconButtonFillsByStyleAndState)
{
    using S = Widgets::IconButton::Style;
    struct Case
    {
        S style;
        bool selected, highlighted, down, enabled;
        juce::Colour fill;
    };
    // Selection wins over hover, and a pressed button looks like a hovered one. Ghost has no fill
    // until one of these applies, hence the transparent Colour(). A disabled button ignores hover
    // and dims its resting fill.
    const Case cases[] = {
        { S::Item, false, false, false, true, Theme::Item },
        { S::Item, false, true, false, true, Theme::ItemHover },
        { S::Item, false, false, true, true, Theme::ItemHover },
        { S::Item, true, true, false, true, Theme::SelectedTab },
        { S::Ghost, false, false, false, true, juce::Colour() },
        { S::Ghost, false, true, false, true, Theme::ItemHover },
        { S::Ghost, true, false, false, true, Theme::SelectedTab },
        { S::Bar, false, false, false, true, Theme::Pill },
        { S::Bar, false, true, false, true, Theme::ViewBarHover },
        { S::Bar, true, false, false, true, Theme::SelectedTab },
        { S::Item, false, true, false, false, dimmed (Theme::Item) },
        { S::Bar, false, false, false, false, dimmed (Theme::Pill) },
    };
    for (auto& c : cases)
    {
        Widgets::IconButton b ("Edit", Icons::Glyph::Edit, c.style);
        b.setSize (30, 30);
        b.setEnabled (c.enabled);
        if (c.selected)
            Widgets::setSelected (b, true);
        juce::Image image (juce::Image::ARGB, 30, 30, true);
        {
            juce::Graphics g (image);
            b.paintButton (g, c.highlighted, c.down);
        }
        // Row 3 is above the glyph, so the pixel shows the fill and not a stroke.
        EXPECT_TRUE (coloursMatch (image.getPixelAt (15, 3), c.fill, 3))
            << (int) c.style << c.selected << c.highlighted << c.down << c.enabled;
    }
}

TEST_F (WidgetsTest, IconButtonNameIsItsTooltipAndTitle)
{
    Widgets::IconButton b ("Delete preset", Icons::Glyph::Delete);
    EXPECT_EQ (b.getTooltip(), "Delete preset");
    EXPECT_EQ (b.getTitle(), "Delete preset");
    EXPECT_EQ (b.style, Widgets::IconButton::Style::Item);
    EXPECT_EQ (b.colour, Theme::Text);
}

TEST_F (WidgetsTest, BadgeShowsCountsUpTo99)
{
    struct Case { int count; const char* text; };
    // Zero and negative counts give an empty text, so no badge. 99 is the last number shown in
    // full, and anything above it becomes "99+".
    const Case cases[] = { { 0, "" }, { -4, "" }, { 1, "1" }, { 42, "42" }, { 99, "99" }, { 100, "99+" }, { 5000, "99+" } };
    for (auto& c : cases)
        EXPECT_EQ (Widgets::IconButton::badgeText (c.count), juce::String (c.text)) << c.count;
}

TEST_P (WidgetsScaled, BadgePaintsItsPillAndText)
{
    // Ghost paints no background at rest, so the pixels read below belong to the badge alone, and
    // alpha is 0 once it is gone.
    Widgets::IconButton b ("News", Icons::Glyph::Bell, Widgets::IconButton::Style::Ghost);
    const int side = px (40.0f * s());
    b.setSize (side, side);
    b.badge = 100;
    const auto bounds = b.badgeBounds();
    const auto textW = ceilWidth (Theme::fontMono (Theme::FontSizeMicro, W::Medium), "99+");
    EXPECT_FLOAT_EQ (bounds.getHeight(), 15.0f * s());
    // The minimum equals the height, so a badge is never narrower than it is tall. At scale 1 any
    // text wider than 5 pixels starts to widen it: 8 + 5 + 2 = 15.
    EXPECT_FLOAT_EQ (bounds.getWidth(), juce::jmax (15.0f * s(), 8.0f * s() + (float) textW + 2.0f));
    EXPECT_FLOAT_EQ (bounds.getRight(), (float) side - 2.0f * s());
    EXPECT_FLOAT_EQ (bounds.getY(), 2.0f * s());

    const auto image = render (b);
    const auto fill = Theme::SelectedTab.brighter (0.15f);
    // Half the height in from the left is where the rounded end meets the straight top edge, and
    // two pixels down is still above the figures.
    EXPECT_TRUE (coloursMatch (image.getPixelAt ((int) (bounds.getX() + bounds.getHeight() / 2.0f), (int) bounds.getY() + 2), fill));
    // Text pixels: some of the badge is much lighter than its fill.
    int light = 0;
    for (int y = (int) bounds.getY(); y < (int) bounds.getBottom(); ++y)
        for (int x = (int) bounds.getX(); x < (int) bounds.getRight(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.7f)
                ++light;
    EXPECT_GT (light, 6);

    b.badge = 0;
    const auto plain = render (b);
    EXPECT_EQ (plain.getPixelAt ((int) (bounds.getX() + bounds.getHeight() / 2.0f), (int) bounds.getY() + 2).getAlpha(), 0);
}

TEST_P (WidgetsScaled, IconButtonGlyphSizeFollowsItsSide)
{
    // The glyph size depends on the button's side: 34 units gets IconSize, 30 gets SmallIconSize.
    Widgets::IconButton big ("Edit", Icons::Glyph::Add, Widgets::IconButton::Style::Ghost);
    big.setSize (px (34.0f * s()), px (34.0f * s()));
    const auto bigBox = paintedBounds (render (big));
    Widgets::IconButton small ("Edit", Icons::Glyph::Add, Widgets::IconButton::Style::Ghost);
    small.setSize (px (30.0f * s()), px (30.0f * s()));
    const auto smallBox = paintedBounds (render (small));
    // Add spans 14 of 24 grid units plus the stroke.
    EXPECT_NEAR (bigBox.getWidth(), Theme::IconSize * (14.0f + 1.75f) / 24.0f, 1.5f);
    EXPECT_NEAR (smallBox.getWidth(), Theme::SmallIconSize * (14.0f + 1.75f) / 24.0f, 1.5f);
}

// ---- Dialog parts ----------------------------------------------------------------------------

TEST_P (WidgetsScaled, StyledFieldsGetFontColoursAndIndents)
{
    juce::TextEditor single;
    DialogParts::styleField (single, false);
    EXPECT_EQ (single.getFont(), Theme::font (Theme::FontSizeButton, W::Regular));
    EXPECT_EQ (single.findColour (juce::TextEditor::textColourId), Theme::Text);
    EXPECT_EQ (single.findColour (juce::TextEditor::highlightColourId), Theme::SelectedTab);
    EXPECT_EQ (single.findColour (juce::CaretComponent::caretColourId), Theme::Text);
    EXPECT_EQ (single.getLeftIndent(), px (12.0f * s()));
    // No top indent is needed on a single line, because the centredLeft justification places the
    // text vertically.
    EXPECT_EQ (single.getTopIndent(), 0);
    EXPECT_EQ (single.getJustificationType(), juce::Justification::centredLeft);

    // The multi-line, read-only field in the mono font starts at the top instead, so it gets an
    // indent of 10 units, and its text is dimmed.
    juce::TextEditor multi;
    multi.setMultiLine (true);
    multi.setReadOnly (true);
    DialogParts::styleField (multi, true);
    EXPECT_EQ (multi.getFont(), Theme::fontMono (Theme::FontSizeButton, W::Regular));
    EXPECT_EQ (multi.findColour (juce::TextEditor::textColourId), Theme::TextDim);
    EXPECT_EQ (multi.getTopIndent(), px (10.0f * s()));
}

TEST_F (WidgetsTest, DialogTitleSitsOnTheGivenCentreLine)
{
    auto band = [] (int centreY) {
        // The rectangle starts at row 500, far below the 120-row image, so a title that took its
        // height from it would not show. Only centreY may place it vertically.
        const auto image = renderWith (400, 120, [&] (juce::Graphics& g) { DialogParts::drawTitle (g, "Settings", { 0, 500, 400, 10 }, centreY); });
        return paintedBounds (image);
    };
    // -1 asks for the standard line, near row 32. The rectangle still matters sideways: the text
    // starts at its left edge plus DialogPad.
    const auto standard = band (-1);
    EXPECT_NEAR (standard.getCentreY(), 32, 4);
    EXPECT_GE (standard.getX(), px (Theme::DialogPad));
    const auto low = band (80);
    EXPECT_NEAR (low.getCentreY(), 80, 4);
}

TEST (DialogParts, WithEllipsisAddsOneCharacter)
{
    // The ellipsis is a single character of three UTF-8 bytes, not three full stops, so an empty
    // text comes back with length 1.
    EXPECT_EQ (withEllipsis ("Export"), juce::String (juce::CharPointer_UTF8 ("Export\xe2\x80\xa6")));
    EXPECT_EQ (withEllipsis ("").length(), 1);
}

// Each TEST_P above runs at both scales. A third value would also need its own number in the
// icon-only width check, whose else branch expects the 80 of scale 1.5.
INSTANTIATE_TEST_SUITE_P (Scales, WidgetsScaled, ::testing::Values (1.0f, 1.5f));
