// The news panel, rendered headless: cards for the visible messages, read and
// unread looks, the empty list, links through the injected launcher, and the
// clicks that mark messages read.
#include "NewsTestSupport.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempFolder.h"
#include "UI/Support/UiTest.h"

#include "Services/NewsPanel.h"
#include "UI/Theme.h"

#include <gtest/gtest.h>

using namespace NewsTesting;
using Tavorin::Testing::coloursMatch;
using Tavorin::Testing::render;

namespace
{
    void pump (int milliseconds = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

    int px (float logical) { return Theme::px (logical * Theme::CurrentScale); }

    // Pixels within the area whose colour is close to the one given.
    int pixelsOf (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 6)
    {
        int count = 0;
        area = area.getIntersection (image.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (coloursMatch (image.getPixelAt (x, y), colour, tolerance))
                    ++count;
        return count;
    }

    juce::var withFrom (juce::var message, const char* from)
    {
        message.getDynamicObject()->setProperty ("from", from);
        return message;
    }

    juce::MemoryBlock realPng (int width, int height)
    {
        juce::Image picture (juce::Image::RGB, width, height, true);
        picture.clear (picture.getBounds(), juce::Colours::orange);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (picture, out);
        return out.getMemoryBlock();
    }

    juce::var imageVar (const News::Image& image)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("type", image.type);
        o->setProperty ("data", image.data);
        o->setProperty ("sha256", image.sha256);
        o->setProperty ("w", image.w);
        o->setProperty ("h", image.h);
        return juce::var (o);
    }

    class NewsPanelTest : public Tavorin::Testing::UiTest
    {
    protected:
        void showFeed (juce::Array<juce::var> messages, juce::var state = stateWith ({}))
        {
            sandbox.store (signer.sign (toJson (feed (5, std::move (messages)))));
            sandbox.writeState (state);
        }

        std::unique_ptr<NewsPanel> makePanel()
        {
            center = std::make_unique<News::Center> (News::Center::Timing { 3600000, 3600000 });
            auto panel = std::make_unique<NewsPanel> (*center, [this] (const juce::String& url) { opened.add (url); });
            panel->setSize (NewsPanel::preferredWidth, NewsPanel::preferredHeight);
            return panel;
        }

        static juce::Rectangle<int> areaOf (NewsPanel& panel, juce::Component& child, juce::Rectangle<int> area)
        {
            return panel.getLocalArea (&child, area);
        }

        Signer signer { "test-key" };
        NewsSandbox sandbox { signer };
        std::unique_ptr<News::Center> center;
        juce::StringArray opened;
    };
}

TEST_F (NewsPanelTest, RendersTwoMessagesOneUnread)
{
    showFeed ({ withFrom (message ("m1", "Unread news"), "2025-03-01T12:00:00Z"), withFrom (message ("m2", "Read news"), "2025-02-01T12:00:00Z") },
              stateWith ({ { "read", juce::Array<juce::var> { "m2" } }, { "savedAt", "2025-03-02T08:00:00Z" } }));
    auto panel = makePanel();
    const auto image = render (*panel);
    // For a look at it: build/Tests/news-panel.png.
    juce::FileOutputStream out (juce::File (TAVORIN_BUILD_DIR).getChildFile ("Tests/news-panel.png"));
    if (out.openedOk())
    {
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    auto& cards = panel->list.cards;
    ASSERT_EQ (cards.size(), 2u);
    EXPECT_FALSE (cards[0]->isRead);
    EXPECT_TRUE (cards[1]->isRead);
    EXPECT_EQ (cards[0]->getTitle(), "Unread news");
    EXPECT_EQ (cards[0]->dateText, juce::Time (1740830400000LL).formatted ("%e %b %Y").trim());
    EXPECT_EQ (cards[0]->buttons[0]->getTooltip(), "https://tavorin.studio/news/m1");
    EXPECT_TRUE (panel->markAllReadButton.isEnabled());
    EXPECT_TRUE (panel->list.status.isEmpty());

    // Opening the panel marks what it shows as seen.
    EXPECT_EQ (center->state.seen, (std::set<juce::String> { "m1", "m2" }));
    EXPECT_EQ (sandbox.readState()["seen"], juce::var (juce::Array<juce::var> { "m1", "m2" }));

    // The well behind the list, the cards on it.
    const int pad = Theme::px (Theme::DialogPad);
    EXPECT_TRUE (coloursMatch (image.getPixelAt (pad + 30, px (66) + 4), Theme::Well));
    for (auto& card : cards)
    {
        const auto area = areaOf (*panel, *card, card->getLocalBounds());
        EXPECT_TRUE (coloursMatch (image.getPixelAt (area.getX() + 4, area.getCentreY()), Theme::Card));
        EXPECT_GE (card->getHeight(), px (70));
    }

    // The unread title in the text colour with "NEW" in its date column; the
    // read one dim, its date column dim only.
    const int p = px (14);
    auto titleArea = [&] (NewsPanel::Card& card)
    {
        return areaOf (*panel, card, { p, p, card.getWidth() - 2 * p - card.dateWidth(), px (18) });
    };
    auto dateArea = [&] (NewsPanel::Card& card)
    {
        return areaOf (*panel, card, { card.getWidth() - p - card.dateWidth(), p, card.dateWidth(), px (18) });
    };
    EXPECT_GT (pixelsOf (image, titleArea (*cards[0]), Theme::Text), 20);
    EXPECT_EQ (pixelsOf (image, titleArea (*cards[1]), Theme::Text), 0);
    EXPECT_GT (pixelsOf (image, titleArea (*cards[1]), Theme::TextDim), 20);
    EXPECT_GT (pixelsOf (image, dateArea (*cards[0]), Theme::Text), 5);
    EXPECT_EQ (pixelsOf (image, dateArea (*cards[1]), Theme::Text), 0);
    EXPECT_GT (pixelsOf (image, dateArea (*cards[1]), Theme::TextDim), 5);
    EXPECT_GT (cards[0]->dateWidth(), cards[1]->dateWidth());
}

TEST_F (NewsPanelTest, FollowingALinkOpensTheCheckedAddressAndMarksItRead)
{
    showFeed ({ message ("m1"), message ("m2") });
    auto panel = makePanel();
    CountingListener listener;
    center->listeners.add (&listener);

    panel->list.cards[0]->buttons[0]->triggerClick();
    pump();
    EXPECT_EQ (opened, juce::StringArray ("https://tavorin.studio/news/m1"));
    EXPECT_EQ (center->state.read, (std::set<juce::String> { "m1" }));
    EXPECT_EQ (sandbox.readState()["read"], juce::var (juce::Array<juce::var> { "m1" }));
    EXPECT_GE (listener.calls, 1);

    // The rebuild after the change shows the card read.
    ASSERT_TRUE (panel->list.cards[0]->isRead);
    EXPECT_FALSE (panel->list.cards[1]->isRead);

    // The link is checked again when it is followed: with the hosts no longer
    // allowed nothing opens, and the message still counts as read.
    auto s = News::settings();
    s.allowedHosts = {};
    News::setSettings (s);
    panel->list.cards[1]->buttons[0]->triggerClick();
    pump();
    EXPECT_EQ (opened.size(), 1);
    EXPECT_EQ (center->state.read, (std::set<juce::String> { "m1", "m2" }));
    EXPECT_FALSE (panel->markAllReadButton.isEnabled());
    center->listeners.remove (&listener);
}

TEST_F (NewsPanelTest, ClickOnACardMarksItRead)
{
    showFeed ({ message ("m1") });
    auto panel = makePanel();
    auto& card = *panel->list.cards[0];

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<float> at (5.0f, 5.0f);
    const juce::MouseEvent event (source, at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &card, &card, juce::Time::getCurrentTime(), at,
                                  juce::Time::getCurrentTime(), 1, false);
    card.mouseEnter (event);
    EXPECT_TRUE (card.hovered);
    card.mouseUp (event);

    EXPECT_EQ (center->state.read.count ("m1"), 1u);
    EXPECT_FALSE (panel->list.cards[0]->isRead); // the cards change at the next rebuild
    pump();
    EXPECT_TRUE (panel->list.cards[0]->isRead);
}

TEST_F (NewsPanelTest, EmptyListShowsTheBellAndTheFailure)
{
    sandbox.writeState (stateWith ({ { "lastFailed", true } }));
    auto panel = makePanel();
    EXPECT_TRUE (panel->list.cards.empty());
    EXPECT_EQ (panel->list.status, "News could not be checked. Tavorin tries again later.");
    EXPECT_FALSE (panel->markAllReadButton.isEnabled());

    const auto image = render (*panel);
    const auto list = areaOf (*panel, panel->list, panel->list.getLocalBounds());
    const auto bell = juce::Rectangle<int> (px (28), px (28)).withCentre ({ list.getCentreX(), list.getCentreY() - px (18) - px (10) });
    EXPECT_GT (pixelsOf (image, bell, Theme::TextDim, 40), 10);
    const auto heading = juce::Rectangle<int> (list.getX(), list.getCentreY() + px (6) - px (10), list.getWidth(), px (22));
    EXPECT_GT (pixelsOf (image, heading, Theme::Text), 20);
    const auto status = juce::Rectangle<int> (list.getX(), list.getCentreY() + px (30) - px (10), list.getWidth(), px (40));
    EXPECT_GT (pixelsOf (image, status, Theme::TextDim), 20);

    // Without a failure the status line goes.
    sandbox.writeState (stateWith ({}));
    center->reloadFromDisk();
    panel->rebuild();
    EXPECT_TRUE (panel->list.status.isEmpty());
    const auto quiet = render (*panel);
    EXPECT_EQ (pixelsOf (quiet, status.translated (0, px (10)), Theme::TextDim), 0);
}

TEST_F (NewsPanelTest, MarkAllReadSavesAndNotifiesEvenWhenNothingIsNew)
{
    showFeed ({ message ("m1"), message ("m2") }, stateWith ({ { "read", juce::Array<juce::var> { "m1", "m2" } } }));
    auto panel = makePanel();
    EXPECT_FALSE (panel->markAllReadButton.isEnabled());

    CountingListener listener;
    center->listeners.add (&listener);
    sandbox.folder().getChildFile ("state.json").deleteFile();
    panel->markAllReadButton.onClick();
    EXPECT_TRUE (sandbox.folder().getChildFile ("state.json").existsAsFile());
    EXPECT_EQ (listener.calls, 1);
    center->listeners.remove (&listener);
}

TEST_F (NewsPanelTest, LaunchToggleSwitchesOpenAtLaunch)
{
    showFeed ({ message ("once", "Once", "notice", "open_once"), message ("always", "Always", "notice", "open_until_read") },
              stateWith ({ { "read", juce::Array<juce::var> { "always" } } }));
    auto panel = makePanel();
    EXPECT_TRUE (panel->launchToggle.getToggleState());

    panel->launchToggle.triggerClick();
    pump();
    EXPECT_FALSE (center->openAtLaunch);
    EXPECT_FALSE ((bool) sandbox.readState()["openAtLaunch"]);

    // Seen by opening the panel, and open-once is off: nothing opens at start.
    News::Center next (News::Center::Timing { 3600000, 3600000 });
    EXPECT_FALSE (next.decideLaunch());
}

TEST_F (NewsPanelTest, ManyCardsShowTheScrollBarAndNarrowTheCards)
{
    juce::Array<juce::var> messages;
    for (int i = 0; i < 8; ++i)
        messages.add (message ("m" + juce::String (i)));
    showFeed (messages);
    auto panel = makePanel();

    const int pad = Theme::px (Theme::DialogPad);
    const int listWidth = NewsPanel::preferredWidth - 2 * (px (10) + pad);
    EXPECT_EQ (panel->viewport.getWidth(), listWidth);
    EXPECT_EQ (panel->viewport.getHeight(), px (300) - 2 * px (10));
    for (auto& card : panel->list.cards)
        EXPECT_EQ (card->getWidth(), listWidth - px (6) - px (4));
    EXPECT_EQ (panel->list.cards[1]->getY(), panel->list.cards[0]->getBottom() + px (8));
    EXPECT_GT (panel->list.getHeight(), panel->viewport.getHeight());
    EXPECT_TRUE (panel->viewport.isVerticalScrollBarShown());
    EXPECT_FALSE (panel->viewport.isHorizontalScrollBarShown());
}

TEST_F (NewsPanelTest, HeaderButtonsAndFooterSwitchFollowTheLayout)
{
    auto panel = makePanel();
    const int pad = Theme::px (Theme::DialogPad);
    EXPECT_EQ (panel->closeButton.getRight(), NewsPanel::preferredWidth - pad);
    EXPECT_EQ (panel->closeButton.getY(), (px (64) - px (32)) / 2);
    EXPECT_EQ (panel->markAllReadButton.getRight(), panel->closeButton.getX() - px (10));
    EXPECT_EQ (panel->launchToggle.getX(), pad);
    EXPECT_EQ (panel->launchToggle.getHeight(), px (30));
    EXPECT_EQ (panel->launchToggle.getBottom(), NewsPanel::preferredHeight - (px (56) - px (30)) / 2);

    // Too narrow for both: Close keeps its place and the rest shrinks to nothing.
    panel->setSize (2 * pad + 20, 200);
    EXPECT_EQ (panel->closeButton.getWidth(), 20);
    EXPECT_EQ (panel->markAllReadButton.getWidth(), 0);
    EXPECT_EQ (panel->launchToggle.getWidth(), 0);
}

class NewsCardGeometry : public NewsPanelTest, public ::testing::WithParamInterface<float> {};

TEST_P (NewsCardGeometry, DateColumnAndHeights)
{
    Theme::setScale (GetParam());
    auto panel = makePanel();

    News::Message plain;
    plain.id = "a";
    plain.title = "Title";
    plain.text = "Short";

    const NewsPanel::Card unread (*center, plain, false, {});
    const NewsPanel::Card read (*center, plain, true, {});
    const auto mono = Theme::fontMono (Theme::FontSizeSmall, Theme::Weight::Regular);
    EXPECT_EQ (unread.dateWidth(), Theme::px (Theme::textWidth (mono, "NEW  ")) + px (12));
    EXPECT_EQ (read.dateWidth(), 0);
    EXPECT_GE (read.heightFor (500), px (70));

    auto pictured = plain;
    pictured.image = imageFor (realPng (8, 8), "png", 8, 8);
    const NewsPanel::Card withImage (*center, pictured, true, {});
    ASSERT_TRUE (withImage.image.isValid());
    EXPECT_EQ (withImage.image.getWidth(), 8);
    EXPECT_GE (withImage.heightFor (500), px (14) + px (58));

    auto broken = pictured;
    broken.image->sha256 = sha256 (realPng (9, 9));
    const NewsPanel::Card withoutImage (*center, broken, true, {});
    EXPECT_FALSE (withoutImage.image.isValid());

    auto long_ = plain;
    long_.text = juce::String::repeatedString ("many words here ", 25);
    long_.buttons = { { "Read", "https://tavorin.studio/" } };
    const NewsPanel::Card tall (*center, long_, false, {});
    EXPECT_GT (tall.heightFor (300), tall.heightFor (600));
    EXPECT_GT (tall.heightFor (600), read.heightFor (600) + px (32));
}

INSTANTIATE_TEST_SUITE_P (Scales, NewsCardGeometry, ::testing::Values (1.0f, 1.5f));

TEST_F (NewsPanelTest, PictureOfAMessageIsShownInItsCard)
{
    auto m = message ("m1");
    m.getDynamicObject()->setProperty ("image", imageVar (imageFor (realPng (32, 16), "png", 32, 16)));
    showFeed ({ m });
    auto panel = makePanel();
    auto& card = *panel->list.cards[0];
    ASSERT_TRUE (card.image.isValid());

    const auto image = render (*panel);
    const auto square = areaOf (*panel, card, { px (14), px (14), px (44), px (44) });
    EXPECT_GT (pixelsOf (image, square, juce::Colours::orange, 4), 100);
}

TEST_F (NewsPanelTest, FollowsTheCentreAndLetsGoOfIt)
{
    showFeed ({ message ("m1") });
    auto panel = makePanel();
    center->state.read.insert ("m1");
    center->notify();
    center->notify();
    EXPECT_FALSE (panel->list.cards[0]->isRead);
    pump();
    EXPECT_TRUE (panel->list.cards[0]->isRead);

    center->notify();
    panel.reset(); // a pending update goes with the panel
    pump();
    EXPECT_EQ (center->listeners.size(), 0);
}

TEST (NewsBrowserLaunch, PassesTheLinkAsOneArgumentWithoutAShell)
{
    Tavorin::Testing::TempFolder bin;
    const auto output = bin / "opened.txt";
    auto opener = bin / "xdg-open";
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > \"$TAVORIN_TEST_OPENED.tmp\"\n"
                                         "mv \"$TAVORIN_TEST_OPENED.tmp\" \"$TAVORIN_TEST_OPENED\"\n",
                                         false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));

    const auto path = bin.get().getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
    Tavorin::Testing::ScopedEnvironment pathVariable ("PATH", path.toStdString());
    Tavorin::Testing::ScopedEnvironment outputVariable ("TAVORIN_TEST_OPENED", output.getFullPathName().toStdString());

    const juce::String link ("https://tavorin.studio/a b/\"$(touch pwned)\"';echo x");
    NewsPanel::openInBrowser (link);

    const auto end = juce::Time::getMillisecondCounter() + 15000;
    while (! output.existsAsFile() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (10);
    EXPECT_EQ (output.loadFileAsString(), "1\n" + link);
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}
