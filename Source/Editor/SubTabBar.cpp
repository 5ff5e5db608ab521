#include "Editor/SubTabBar.h"

#include "UI/Theme.h"
#include "UI/Widgets.h"

namespace
{
    using Theme::px;

    int sc (float n) { return px (n * Theme::CurrentScale); }
}

SubTabBar::SubTabBar()
{
    setWantsKeyboardFocus (true);
    setTitle ("Sections");
    rows = std::make_unique<Rows> (*this);
    viewport.setViewedComponent (rows.get(), false);
    viewport.setScrollBarsShown (true, false, false, false);
    viewport.setWantsKeyboardFocus (false);
    addAndMakeVisible (viewport);
}

SubTabBar::~SubTabBar()
{
    viewport.setViewedComponent (nullptr, false);
}

int SubTabBar::rowHeight() { return px (Theme::RowHeight); }

int SubTabBar::captionBandHeight() { return sc (20.0f) + sc (14.0f); }

void SubTabBar::setSections (const std::vector<juce::String>& names, int active)
{
    if (&names != &sections)
        sections = names;
    const int count = (int) sections.size();
    activeIndex = count == 0 ? -1 : (active >= 0 && active < count ? active : 0);
    sizeRows();
    scrollActiveIntoView();
    rows->repaint();
}

void SubTabBar::setActiveIndex (int index, juce::NotificationType)
{
    if (index < 0 || index >= (int) sections.size() || index == activeIndex)
        return;
    activeIndex = index;
    scrollActiveIntoView();
    rows->repaint();
    if (onSelect)
        onSelect (index, sections[(size_t) index]);
}

void SubTabBar::sizeRows()
{
    const int rowH = rowHeight();
    const int contentH = (int) sections.size() * rowH;
    int width = viewport.getWidth();
    if (contentH > viewport.getHeight())
        width -= viewport.getScrollBarThickness() + sc (4.0f);
    rows->setSize (juce::jmax (0, width), contentH);
}

void SubTabBar::scrollActiveIntoView()
{
    const int vh = viewport.getHeight();
    if (activeIndex < 0 || vh <= 0 || viewport.getViewedComponent() == nullptr)
        return;
    const int rowH = rowHeight();
    const int top = activeIndex * rowH;
    const auto position = viewport.getViewPosition();
    int y = position.y;
    if (top < y)
        y = top;
    else if (top + rowH > y + vh)
        y = top + rowH - vh;
    if (y != position.y)
        viewport.setViewPosition (position.x, y);
}

void SubTabBar::resized()
{
    viewport.setScrollBarThickness (px (Theme::ScrollBarWidth));
    const int band = captionBandHeight();
    viewport.setBounds (0, band, getWidth(), juce::jmax (0, getHeight() - band));
    sizeRows();
    scrollActiveIntoView();
}

void SubTabBar::paint (juce::Graphics& g)
{
    Widgets::drawSectionLabel (g, "Sections", { 0, 0, getWidth(), sc (20.0f) }, juce::Justification::centredLeft,
                               Theme::TextDim);
}

bool SubTabBar::keyPressed (const juce::KeyPress& key)
{
    const int count = (int) sections.size();
    if (count == 0 || ! Widgets::withoutModifiers (key))
        return false;
    const int code = key.getKeyCode();
    int next = activeIndex;
    if (code == juce::KeyPress::upKey)
        next = juce::jmax (0, activeIndex - 1);
    else if (code == juce::KeyPress::downKey)
        next = juce::jmin (count - 1, activeIndex + 1);
    else if (code == juce::KeyPress::homeKey)
        next = 0;
    else if (code == juce::KeyPress::endKey)
        next = count - 1;
    else
        return false;
    setActiveIndex (next);
    return true;
}

void SubTabBar::focusGained (FocusChangeType) { rows->repaint(); }
void SubTabBar::focusLost (FocusChangeType) { rows->repaint(); }

//==============================================================================
void SubTabBar::Rows::mouseMove (const juce::MouseEvent& e)
{
    const int rowH = rowHeight();
    if (rowH <= 0)
        return;
    int index = e.y < 0 ? -1 : e.y / rowH;
    if (index >= (int) owner->sections.size())
        index = -1;
    if (index != hoverIndex)
    {
        hoverIndex = index;
        repaint();
    }
}

void SubTabBar::Rows::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex != -1)
    {
        hoverIndex = -1;
        repaint();
    }
}

void SubTabBar::Rows::mouseDown (const juce::MouseEvent& e)
{
    const int rowH = rowHeight();
    if (rowH <= 0)
        return;
    // The list takes the focus; the rows never do.
    owner->grabKeyboardFocus();
    if (e.y >= 0)
        owner->setActiveIndex (e.y / rowH);
}

void SubTabBar::Rows::paint (juce::Graphics& g)
{
    const int rowH = rowHeight();
    const auto clip = g.getClipBounds();
    const int count = (int) owner->sections.size();
    const int pad = sc (10.0f);
    for (int i = juce::jmax (0, clip.getY() / juce::jmax (rowH, 1)); i < count && i * rowH < clip.getBottom(); ++i)
    {
        const juce::Rectangle<int> row (0, i * rowH, getWidth(), rowH);
        const bool chosen = i == owner->activeIndex;
        if (chosen || i == hoverIndex)
        {
            g.setColour (chosen ? Theme::SelectedTab : Theme::ItemHover);
            g.fillRoundedRectangle (row.toFloat(), Theme::ItemRadius * 0.8f);
        }
        g.setColour (Theme::Text);
        g.setFont (Theme::font (Theme::FontSizeButton, chosen ? Theme::Weight::SemiBold : Theme::Weight::Regular));
        g.drawText (owner->sections[(size_t) i], pad, row.getY(), juce::jmax (0, getWidth() - 2 * pad), rowH,
                    juce::Justification::centredLeft, true);
        if (chosen)
            Widgets::paintFocusRing (g, *owner, row.toFloat().reduced (Theme::FocusRingWidth), Theme::ItemRadius * 0.8f);
    }
}
