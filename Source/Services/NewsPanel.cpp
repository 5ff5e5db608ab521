#include "NewsPanel.h"

#include "Services/Shell.h"
#include "UI/Icons.h"
#include "UI/Theme.h"
#include "UI/Widgets.h"

#include <algorithm>

namespace
{
    // A length in logical pixels at the current scale, and the same made whole.
    float scaled (float length) { return length * Theme::CurrentScale; }
    int whole (float length)    { return Theme::px (scaled (length)); }

    constexpr float readTextAlpha = 0.85f;

    juce::TextLayout layoutOf (const juce::String& text, const juce::Font& font, juce::Colour colour, int width)
    {
        juce::AttributedString attributed;
        attributed.setWordWrap (juce::AttributedString::byWord);
        attributed.setJustification (juce::Justification::topLeft);
        attributed.append (text, font, colour);

        juce::TextLayout layout;
        layout.createLayout (attributed, (float) std::max (1, width));
        return layout;
    }

    juce::String localTime (juce::int64 secondsSince1970, const char* format)
    {
        return juce::Time (secondsSince1970 * 1000).formatted (format).trim();
    }

    // Pictures are checked again as they are shown; links play no part here.
    juce::Image checkedImage (const News::Image& image)
    {
        const News::Rules rules;
        juce::MemoryBlock file;
        if (News::Images::problem (image, rules).isNotEmpty() || ! News::Images::decodeBase64 (image.data, file))
            return {};
        return juce::ImageFileFormat::loadFrom (file.getData(), file.getSize());
    }
}

//==============================================================================
void NewsPanel::openInBrowser (const juce::String& url)
{
    Shell::openLink (url);
}

NewsPanel::NewsPanel (News::Center& centerToShow, OpenLink openLinkToUse)
    : center (centerToShow), openLink (std::move (openLinkToUse))
{
    addAndMakeVisible (closeButton);
    addAndMakeVisible (markAllReadButton);
    addAndMakeVisible (launchToggle);
    addAndMakeVisible (viewport);

    viewport.setViewedComponent (&list, false);
    viewport.setScrollBarsShown (true, false);
    launchToggle.setColour (juce::ToggleButton::textColourId, Theme::Text);

    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    markAllReadButton.onClick = [this] { markAllRead(); };
    launchToggle.onClick = [this]
    {
        center.openAtLaunch = launchToggle.getToggleState();
        center.save();
        center.notify();
    };

    setOpaque (false);
    center.listeners.add (this);
    rebuild();
    center.markSeen();
}

NewsPanel::~NewsPanel()
{
    cancelPendingUpdate();
    center.listeners.remove (this);
}

void NewsPanel::newsChanged()
{
    triggerAsyncUpdate();
}

void NewsPanel::handleAsyncUpdate()
{
    rebuild();
    center.markSeen();
}

void NewsPanel::rebuild()
{
    list.cards.clear();

    for (auto& message : center.visibleMessages())
    {
        auto card = std::make_unique<Card> (center, message, center.state.read.count (message.id) > 0, openLink);
        list.addAndMakeVisible (*card);
        list.cards.push_back (std::move (card));
    }

    list.status = center.lastFailed ? juce::String (failureText) : juce::String();
    markAllReadButton.setEnabled (center.unread() > 0);
    launchToggle.setToggleState (center.openAtLaunch, juce::dontSendNotification);
    resized();
    repaint();
}

void NewsPanel::markAllRead()
{
    for (auto& message : center.visibleMessages())
    {
        center.state.read.insert (message.id);
        center.state.seen.insert (message.id);
    }
    center.save();
    center.notify();
}

void NewsPanel::resized()
{
    const int width = getWidth(), height = getHeight();
    const int pad = Theme::px (Theme::DialogPad);

    // Header: Close at the right, "Mark all read" before it, both shrinking to the room left.
    const int headerHeight = whole (64), buttonHeight = whole (32);
    const int buttonY = (headerHeight - buttonHeight) / 2;
    const int narrowing = 2 * (whole (12) - whole (16));

    int right = width - pad;
    int room = std::max (0, right - pad);
    const int closeWidth = std::clamp (Widgets::idealButtonWidth (closeButton) + narrowing, 0, room);
    closeButton.setBounds (right - closeWidth, buttonY, closeWidth, buttonHeight);
    right -= closeWidth;
    room -= closeWidth;

    const int gap = std::min (whole (10), room);
    right -= gap;
    room -= gap;
    const int markWidth = std::clamp (Widgets::idealButtonWidth (markAllReadButton) + narrowing, 0, room);
    markAllReadButton.setBounds (right - markWidth, buttonY, markWidth, buttonHeight);

    // Footer: the launch switch at the left.
    const int footerHeight = std::min (height, whole (56));
    const int toggleHeight = whole (30);
    const auto toggleFont = Theme::font (Theme::FontSize, Theme::Weight::SemiBold);
    const int toggleIdeal = Theme::px (Theme::textWidth (toggleFont, launchToggle.getButtonText()) + Theme::CheckboxSize + scaled (14));
    const int toggleWidth = std::max (0, std::min (toggleIdeal, std::max (0, width - 2 * pad) - whole (120)));
    launchToggle.setBounds (pad, height - footerHeight + (footerHeight - toggleHeight) / 2, toggleWidth, toggleHeight);

    // The message list inside the well.
    const int inset = whole (10) + pad;
    const int listWidth = std::max (0, width - 2 * inset);
    viewport.setBounds (inset, whole (66) + whole (10), listWidth, std::max (0, whole (300) - 2 * whole (10)));
    viewport.setScrollBarThickness (whole (6));

    layoutCards (listWidth);
}

void NewsPanel::layoutCards (int width)
{
    const int viewHeight = viewport.getHeight();

    auto place = [this, viewHeight] (int cardWidth)
    {
        int y = 0, bottom = 0;
        for (auto& card : list.cards)
        {
            const int h = card->heightFor (cardWidth);
            card->setBounds (0, y, cardWidth, h);
            bottom = y + h;
            y = bottom + whole (8);
        }
        list.setSize (cardWidth, std::max (viewHeight, bottom));
    };

    place (width);
    if (list.getHeight() > viewHeight)
        place (std::max (0, width - viewport.getScrollBarThickness() - whole (4)));
}

void NewsPanel::paint (juce::Graphics& g)
{
    const int width = getWidth(), height = getHeight();
    const int pad = Theme::px (Theme::DialogPad);

    g.setColour (Theme::Text);
    g.setFont (Theme::font (Theme::FontSizeTitle, Theme::Weight::SemiBold));
    g.drawText ("News", juce::Rectangle<int> (pad, whole (64) / 2 - whole (24) / 2, width - 2 * pad, whole (24)),
                juce::Justification::centredLeft, true);

    g.setColour (Theme::Well);
    g.fillRoundedRectangle (juce::Rectangle<int> (pad, whole (66), width - 2 * pad, whole (300)).toFloat(), Theme::ItemRadius);

    const auto footerHeight = std::min (height, whole (56));
    const int textLeft = launchToggle.getRight() + whole (12);
    const auto updated = center.savedAt ? "Updated " + localTime (*center.savedAt, "%e %b %H:%M") : juce::String ("Not updated yet");
    g.setColour (Theme::TextDim);
    g.setFont (Theme::font (scaled (12), Theme::Weight::Regular));
    g.drawText (updated, juce::Rectangle<int> (textLeft, height - footerHeight, width - pad - textLeft, footerHeight),
                juce::Justification::centredRight, true);
}

//==============================================================================
void NewsPanel::List::paint (juce::Graphics& g)
{
    if (! cards.empty())
        return;

    const auto cx = (float) getWidth() / 2.0f, cy = (float) getHeight() / 2.0f;
    const auto e = status.isNotEmpty() ? scaled (10) : 0.0f;

    const auto side = scaled (28);
    Icons::draw (g, Icons::Glyph::Bell, juce::Rectangle<float> (side, side).withCentre ({ cx, cy - scaled (18) - e }),
                 Theme::TextDim, 1.0f);

    g.setColour (Theme::Text);
    g.setFont (Theme::font (Theme::FontSizeButton, Theme::Weight::SemiBold));
    g.drawText ("No news right now", juce::Rectangle<float> (0, cy + scaled (6) - e, (float) getWidth(), scaled (22)),
                juce::Justification::centred, true);

    if (status.isNotEmpty())
    {
        g.setColour (Theme::TextDim);
        g.setFont (Theme::font (Theme::FontSize, Theme::Weight::Regular));
        g.drawFittedText (status,
                          juce::Rectangle<int> (whole (20), Theme::px (cy + scaled (30) - e),
                                                Theme::px ((float) getWidth() - scaled (40)), whole (40)),
                          juce::Justification::centredTop, 2, 1.0f);
    }
}

//==============================================================================
NewsPanel::Card::Card (News::Center& centerToUse, const News::Message& messageToShow, bool read, OpenLink openLinkToUse)
    : center (centerToUse), message (messageToShow), isRead (read), openLink (std::move (openLinkToUse))
{
    setTitle (message.title);

    if (message.image)
        image = checkedImage (*message.image);

    if (message.from)
        dateText = localTime (*message.from, "%e %b %Y");

    for (auto& b : message.buttons)
    {
        auto button = std::make_unique<juce::TextButton> (b.label);
        button->setTooltip (b.url);
        button->onClick = [this, url = b.url] { follow (url); };
        addAndMakeVisible (*button);
        buttons.push_back (std::move (button));
    }
}

int NewsPanel::Card::dateWidth() const
{
    if (isRead && dateText.isEmpty())
        return 0;
    const auto text = isRead ? dateText : "NEW  " + dateText;
    return Theme::px (Theme::textWidth (Theme::fontMono (Theme::FontSizeSmall, Theme::Weight::Regular), text)) + whole (12);
}

juce::TextLayout NewsPanel::Card::titleLayout (int width) const
{
    const auto weight = isRead ? Theme::Weight::Medium : Theme::Weight::SemiBold;
    return layoutOf (message.title, Theme::font (Theme::FontSizeButton, weight), isRead ? Theme::TextDim : Theme::Text, width);
}

juce::TextLayout NewsPanel::Card::textLayout (int width) const
{
    auto colour = Theme::TextDim;
    if (isRead)
        colour = colour.withAlpha ((juce::uint8) std::min (255, juce::roundToInt (colour.getAlpha() * readTextAlpha)));
    return layoutOf (message.text, Theme::font (Theme::FontSize, Theme::Weight::Regular), colour, width);
}

int NewsPanel::Card::heightFor (int width) const
{
    const int p = whole (14), m = image.isValid() ? whole (56) : 0;
    const int w = width - m - 2 * p;

    int content = (int) std::ceil (titleLayout (w - dateWidth()).getHeight()) + (int) std::ceil (textLayout (w).getHeight())
                + whole (14) + whole (4);
    if (! message.buttons.empty())
        content += whole (10) + whole (32);
    if (image.isValid())
        content = std::max (content, whole (58));

    return std::max (whole (70), p + content);
}

void NewsPanel::Card::paint (juce::Graphics& g)
{
    const int p = whole (14), m = image.isValid() ? whole (56) : 0;
    const int w = getWidth() - m - 2 * p;
    const int dw = dateWidth();

    g.setColour (hovered ? Theme::Item : Theme::Card);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), Theme::ItemRadius);

    if (image.isValid())
    {
        const auto square = juce::Rectangle<float> ((float) p, (float) p, scaled (44), scaled (44));
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (square, 0.8f * Theme::ItemRadius);
        g.reduceClipRegion (clip);
        g.drawImage (image, square, juce::RectanglePlacement::centred);
    }

    const auto title = titleLayout (w - dw);
    title.draw (g, juce::Rectangle<float> ((float) (p + m), (float) p, (float) std::max (1, w - dw), title.getHeight()));

    if (dw > 0)
    {
        const auto dateArea = juce::Rectangle<float> ((float) (getWidth() - p - dw), (float) p, (float) dw, scaled (18));
        const auto monoFont = Theme::fontMono (Theme::FontSizeSmall, Theme::Weight::Regular);
        g.setColour (Theme::TextDim);
        g.setFont (monoFont);
        g.drawText (dateText, dateArea, juce::Justification::centredRight, false);

        if (! isRead)
        {
            const auto dateRoom = dateText.isEmpty() ? 0.0f : Theme::textWidth (monoFont, dateText) + scaled (8);
            g.setColour (Theme::Text);
            g.setFont (Theme::font (Theme::FontSizeMicro, Theme::Weight::SemiBold, 0.09f));
            g.drawText ("NEW", dateArea.withWidth (std::max (0.0f, dateArea.getWidth() - dateRoom)),
                        juce::Justification::centredRight, false);
        }
    }

    const auto text = textLayout (w);
    text.draw (g, juce::Rectangle<float> ((float) (p + m), title.getHeight() + (float) p + scaled (4), (float) std::max (1, w),
                                          text.getHeight()));

    if (hasKeyboardFocus (false))
        Widgets::paintFocusRing (g, *this, Widgets::focusRingArea (getLocalBounds().toFloat()), Theme::ItemRadius);
}

void NewsPanel::Card::resized()
{
    if (buttons.empty())
        return;

    const int m = image.isValid() ? whole (56) : 0;
    const int height = whole (32);
    const int top = getHeight() - height - whole (14);
    int x = whole (14) + m;
    for (auto& button : buttons)
    {
        const int width = std::min (Widgets::idealButtonWidth (*button), whole (220));
        button->setBounds (x, top, width, height);
        x += width + whole (8);
    }
}

void NewsPanel::Card::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void NewsPanel::Card::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void NewsPanel::Card::mouseUp (const juce::MouseEvent&)
{
    markRead();
}

void NewsPanel::Card::markRead()
{
    center.state.read.insert (message.id);
    center.state.seen.insert (message.id);
    center.save();
    center.notify();
}

void NewsPanel::Card::follow (const juce::String& url)
{
    // The link is checked again against the configuration of this moment.
    const auto context = News::Center::context();
    if (News::Links::problem (url, context.rules).isEmpty() && openLink)
        openLink (url);
    markRead();
}
