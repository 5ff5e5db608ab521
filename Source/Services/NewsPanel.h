// The news panel: the visible messages of the shared news centre as a list of
// cards with their links, a header to mark all read or close, and a footer with
// the launch switch and the time of the last stored news.
#pragma once

#include "Services/News.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class NewsPanel : public juce::Component,
                  public News::Center::Listener,
                  public juce::AsyncUpdater
{
public:
    // Opens a link that passed the link check; tests replace the browser.
    using OpenLink = std::function<void (const juce::String& url)>;

    // Starts the user's web browser on the link (xdg-open with an argument list).
    static void openInBrowser (const juce::String& url);

    explicit NewsPanel (News::Center& center, OpenLink openLink = openInBrowser);
    ~NewsPanel() override;

    // The dialog card the main window shows the panel in.
    static constexpr int preferredWidth = 580;
    static constexpr int preferredHeight = 427;

    static constexpr const char* failureText = "News could not be checked. Tavorin tries again later.";

    void paint (juce::Graphics& g) override;
    void resized() override;
    void newsChanged() override;
    void handleAsyncUpdate() override;

    // Recreates the cards and the panel's state from the centre.
    void rebuild();

    class Card : public juce::Component
    {
    public:
        Card (News::Center& center, const News::Message& message, bool isRead, OpenLink openLink);

        int heightFor (int width) const;
        int dateWidth() const;

        void paint (juce::Graphics& g) override;
        void resized() override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        News::Center& center;
        const News::Message message;
        const bool isRead;
        bool hovered = false;
        juce::String dateText;
        juce::Image image;
        std::vector<std::unique_ptr<juce::TextButton>> buttons;

    private:
        juce::TextLayout titleLayout (int width) const;
        juce::TextLayout textLayout (int width) const;
        void markRead();
        void follow (const juce::String& url);

        OpenLink openLink;
    };

    class List : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override;

        std::vector<std::unique_ptr<Card>> cards;
        juce::String status;
    };

    std::function<void()> onClose;
    News::Center& center;
    juce::TextButton closeButton { "Close" };
    juce::TextButton markAllReadButton { "Mark all read" };
    juce::ToggleButton launchToggle { "Open News at launch for new messages" };
    juce::Viewport viewport;
    List list;

private:
    void layoutCards (int width);
    void markAllRead();

    OpenLink openLink;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsPanel)
};
