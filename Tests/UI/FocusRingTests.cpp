// Focus rings need a real window: keyboard focus exists only for components on screen.
#include "Support/UiTest.h"

#include "UI/Widgets.h"

using namespace Tavorin::Testing;
using Theme::px;

namespace
{
    using FocusRingWindow = AtScale<UiTest>;

    // Ring pixels along the middle of the top edge: the ring's centre line lies on the edge.
    bool ringAtTop (const juce::Image& image)
    {
        return coloursMatch (image.getPixelAt (image.getWidth() / 2, 0), Theme::Text, 60);
    }
}

TEST_P (FocusRingWindow, RingsShowOnlyForTheFocusedComponentWhileFocusIsVisible)
{
    TestWindow window (600, 200);
    if (! window.available())
        GTEST_SKIP() << "runs in TavorinWindowTests, on a display of its own";
    window.content().setLookAndFeel (lookAndFeel.get());

    juce::TextButton ghost ("Ghost");
    Widgets::setStyle (ghost, Widgets::ButtonStyle::Ghost);
    Widgets::IconButton icon ("Edit", Icons::Glyph::Edit);
    Widgets::SegmentedControl seg ({ "One", "Two" });
    Widgets::Chip chip ("Chip");
    Widgets::TabPill pill;
    pill.setTabs ({ { "A" }, { "B" } });
    juce::Component* controls[] = { &ghost, &icon, &seg, &chip, &pill };
    int x = 10;
    for (auto* c : controls)
    {
        window.content().addAndMakeVisible (c);
        c->setBounds (x, 20, px (100.0f * GetParam()), px (32.0f * GetParam()));
        x += c->getWidth() + 10;
    }

    for (auto* c : controls)
    {
        ASSERT_TRUE (window.focus (*c));
        // Focus moved by code, no button held: the tracker made rings visible.
        EXPECT_TRUE (Widgets::focusVisibleFlag);
        EXPECT_TRUE (ringAtTop (render (*c))) << c->getName();

        Widgets::focusVisibleFlag = false;
        EXPECT_FALSE (ringAtTop (render (*c)));
        Widgets::focusVisibleFlag = true;
    }

    // Visible, but another component holds focus: no ring.
    EXPECT_FALSE (ringAtTop (render (ghost)));
    EXPECT_EQ (render (ghost).getPixelAt (3, ghost.getHeight() / 2).getAlpha(), 0);

    for (auto* c : controls)
        window.content().removeChildComponent (c);
    window.content().setLookAndFeel (nullptr);
}

TEST_P (FocusRingWindow, RingWidthFollowsTheScale)
{
    TestWindow window (300, 100);
    if (! window.available())
        GTEST_SKIP() << "runs in TavorinWindowTests, on a display of its own";
    juce::TextButton ghost ("Ghost");
    ghost.setLookAndFeel (lookAndFeel.get());
    Widgets::setStyle (ghost, Widgets::ButtonStyle::Ghost);
    window.content().addAndMakeVisible (ghost);
    ghost.setBounds (10, 10, 120, 36);
    ASSERT_TRUE (window.focus (ghost));
    Widgets::focusVisibleFlag = true;

    // Half the ring falls inside the button: FocusRingWidth / 2 pixels of ink from the edge.
    const auto image = render (ghost);
    int inked = 0;
    for (int y = 0; y < 8; ++y)
        if (image.getPixelAt (60, y).getAlpha() > 100)
            ++inked;
    EXPECT_NEAR ((float) inked, Theme::FocusRingWidth / 2.0f, 1.0f);
    window.content().removeChildComponent (&ghost);
    ghost.setLookAndFeel (nullptr);
}

TEST_P (FocusRingWindow, AClickHidesRingsAndFocusByClickNeverShowsThem)
{
    TestWindow window (400, 120);
    if (! window.available())
        GTEST_SKIP() << "runs in TavorinWindowTests, on a display of its own";
    juce::TextButton a ("A"), b ("B");
    a.setLookAndFeel (lookAndFeel.get());
    b.setLookAndFeel (lookAndFeel.get());
    window.content().addAndMakeVisible (a);
    window.content().addAndMakeVisible (b);
    a.setBounds (10, 10, 100, 36);
    b.setBounds (150, 10, 100, 36);

    ASSERT_TRUE (window.focus (a));
    EXPECT_TRUE (Widgets::focusVisibleFlag);

    // A press anywhere in the window clears the flag.
    clickThroughPeer (window.content(), { 350.0f, 100.0f });
    EXPECT_FALSE (Widgets::focusVisibleFlag);

    // Focus that arrives by clicking a button: the button is held while focus moves.
    clickThroughPeer (b, { 20.0f, 18.0f });
    TestWindow::pump (30);
    EXPECT_TRUE (b.hasKeyboardFocus (false));
    EXPECT_FALSE (Widgets::focusVisibleFlag);
    EXPECT_FALSE (ringAtTop (render (b)));

    // Moving on by code shows rings again.
    ASSERT_TRUE (window.focus (a));
    EXPECT_TRUE (Widgets::focusVisibleFlag);

    window.content().removeChildComponent (&a);
    window.content().removeChildComponent (&b);
    a.setLookAndFeel (nullptr);
    b.setLookAndFeel (nullptr);
}

INSTANTIATE_TEST_SUITE_P (Scales, FocusRingWindow, ::testing::Values (1.0f, 1.5f));
