#include "Support/EditorFixtures.h"

#include "Editor/SubTabBar.h"

using namespace Tavorin::Testing;
using Theme::px;

namespace
{
    class SubTabBarTest : public WidgetFixture<SubTabBar>
    {
    protected:
        SubTabBar& makeBar (int width = 220, int height = 400)
        {
            auto& bar = make();
            bar.setSize (width, height);
            bar.onSelect = [this] (int index, const juce::String& name) { chosen.push_back ({ index, name }); };
            return bar;
        }

        static std::vector<juce::String> names (int count)
        {
            std::vector<juce::String> out { "Overview" };
            for (int i = 1; i < count; ++i)
                out.push_back ("Section " + juce::String (i));
            return out;
        }

        std::vector<std::pair<int, juce::String>> chosen;
    };
}

TEST_F (SubTabBarTest, SetSectionsKeepsAValidIndexAndReportsNothing)
{
    auto& bar = makeBar();
    bar.setSections (names (3), 5);
    EXPECT_EQ (bar.activeIndex, 0);
    bar.setSections (names (3), 2);
    EXPECT_EQ (bar.activeIndex, 2);
    bar.setSections ({}, 0);
    EXPECT_EQ (bar.activeIndex, -1);
    EXPECT_TRUE (chosen.empty());
}

TEST_F (SubTabBarTest, KeysMoveTheChoiceAndReportOnlyChanges)
{
    auto& bar = makeBar();
    bar.setSections (names (4), 0);
    struct Case { int key; juce::ModifierKeys mods; bool consumed; int index; };
    const Case cases[] = {
        { juce::KeyPress::upKey, {}, true, 0 },        // the first stays first
        { juce::KeyPress::downKey, {}, true, 1 },
        { juce::KeyPress::endKey, {}, true, 3 },
        { juce::KeyPress::downKey, {}, true, 3 },      // the last stays last
        { juce::KeyPress::homeKey, {}, true, 0 },
        { juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, false, 0 },
        { juce::KeyPress::pageDownKey, {}, false, 0 },
    };
    for (auto& c : cases)
    {
        EXPECT_EQ (bar.keyPressed (juce::KeyPress (c.key, c.mods, 0)), c.consumed) << c.key;
        EXPECT_EQ (bar.activeIndex, c.index) << c.key;
    }
    ASSERT_EQ (chosen.size(), 3u);
    EXPECT_EQ (chosen[0], std::make_pair (1, juce::String ("Section 1")));
    EXPECT_EQ (chosen[1].first, 3);
    EXPECT_EQ (chosen[2].first, 0);

    bar.setSections ({}, 0);
    EXPECT_FALSE (bar.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
}

TEST_F (SubTabBarTest, ClicksChooseRowsAndHoverClearsBelowTheLast)
{
    auto& bar = makeBar();
    bar.setSections (names (3), 0);
    auto& rows = *bar.rows;
    const int rowH = SubTabBar::rowHeight();
    rows.mouseDown (mouseAt (rows, { 10.0f, (float) rowH * 2 + 3 }));
    EXPECT_EQ (bar.activeIndex, 2);
    rows.mouseDown (mouseAt (rows, { 10.0f, (float) rowH * 2 + 3 }));
    EXPECT_EQ (chosen.size(), 1u); // the chosen row again reports nothing

    rows.mouseMove (mouseAt (rows, { 10.0f, (float) rowH + 1 }));
    EXPECT_EQ (rows.hoverIndex, 1);
    rows.mouseMove (mouseAt (rows, { 10.0f, (float) rowH * 5 }));
    EXPECT_EQ (rows.hoverIndex, -1);
}

TEST_F (SubTabBarTest, ChoosingTheLastOfManyRowsScrollsItsBottomIntoView)
{
    auto& bar = makeBar (220, 200);
    bar.setSections (names (30), 0);
    const int rowH = SubTabBar::rowHeight();
    const int viewH = 200 - SubTabBar::captionBandHeight();
    EXPECT_EQ (bar.viewport.getHeight(), viewH);
    EXPECT_EQ (bar.rows->getWidth(), 220 - bar.viewport.getScrollBarThickness() - 4);
    bar.keyPressed (juce::KeyPress (juce::KeyPress::endKey));
    EXPECT_EQ (bar.viewport.getViewPositionY(), 30 * rowH - viewH);
    bar.keyPressed (juce::KeyPress (juce::KeyPress::homeKey));
    EXPECT_EQ (bar.viewport.getViewPositionY(), 0);
}

TEST_F (SubTabBarTest, TheChosenRowIsFilledAndTheHoveredOneLit)
{
    auto& bar = makeBar (220, 300);
    bar.setSections (names (3), 1);
    bar.rows->hoverIndex = 2;
    const auto image = render (bar);
    const int rowH = SubTabBar::rowHeight();
    const int top = SubTabBar::captionBandHeight();
    const int x = 200;
    EXPECT_TRUE (coloursMatch (image.getPixelAt (x, top + rowH + rowH / 2), Theme::SelectedTab));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (x, top + 2 * rowH + rowH / 2), Theme::ItemHover));
    EXPECT_EQ (image.getPixelAt (x, top + rowH / 2).getAlpha(), 0);
}
