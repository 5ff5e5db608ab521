#include "Editor/Support/EditorFixtures.h"
#include "Store/StoreFixtures.h"
#include "UI/ConfirmOverlay.h"
#include "UI/Support/UiTest.h"

#include "Editor/PresetDetailPanel.h"

using namespace Tavorin::Testing;
using Theme::px;
using Lines = std::vector<std::string>;
using Result = Widgets::ConfirmResult;

namespace
{
    // A store with synth s1 (bank "Bank 0", presets s1-p0-0 and s1-p0-1), three
    // categories and two favourite lists, and the card in a host it can prompt over.
    class PresetDetailTest : public UiTest
    {
    public:
        QuietLog quiet;
        DataStore store;
        juce::Component host;
        std::unique_ptr<PresetDetailPanel> card;
        MenuCapture menus;
        Lines log;
        const juce::String presetId { "s1-p0-0" };

        void SetUp() override
        {
            UiTest::SetUp();
            addLoadedSynth (store, "s1", "One", 1, 2);
            store.categories = { { "c0", "Pads", "#6EA8E8" }, { "c1", "Bass", "#E0604F" }, { "c2", "Keys", "" } };
            store.favoriteLists = { { "f0", "Live set", "" }, { "f1", "Studio", "" } };
            stored().categoryIds = { "c0", "gone" };
            stored().favoriteListIds = { "f0", "f1" };
            stored().disliked = true;
            stored().notes = "warm";
            host.setLookAndFeel (lookAndFeel.get());
            host.setSize (900, 800);
        }

        void TearDown() override
        {
            if (auto* overlay = Widgets::frontConfirmOverlay (host))
                overlay->finish (Result::Cancel);
            card.reset();
            TestWindow::pump (10);
            host.setLookAndFeel (nullptr);
            UiTest::TearDown();
        }

        Preset& stored() { return store.findSynth ("s1")->configurations.front().presets.front(); }

        void open (const juce::String& id = "s1-p0-0", int width = 640, int height = 0)
        {
            card = std::make_unique<PresetDetailPanel> (store);
            card->menuPresenter = menus.presenter();
            card->onClose = [this] { log.push_back ("close"); };
            card->onChanged = [this] { log.push_back ("changed"); };
            host.addAndMakeVisible (*card);
            card->setPreset ("s1", id);
            const int w = px ((float) width * Theme::CurrentScale);
            card->setSize (w, height > 0 ? height : card->layoutContent (w, false));
        }

        Widgets::ConfirmOverlay* prompt() { return Widgets::frontConfirmOverlay (host); }

        void answer (Result result)
        {
            ASSERT_NE (prompt(), nullptr);
            prompt()->finish (result);
            TestWindow::pump (10);
        }
    };

    using PresetDetailScaled = AtScale<PresetDetailTest>;

    juce::String longName (const char* start) { return juce::String (start) + juce::String::repeatedString (" and more", 30); }
}

// ---- Size and layout -------------------------------------------------------------------------

TEST_P (PresetDetailScaled, HeightGrowsWithEveryRowOfChips)
{
    const bool one = s() == 1.0f;
    stored().categoryIds.clear();
    store.favoriteLists.clear();
    open();
    const int w = px (640.0f * s());
    const int bare = card->layoutContent (w, false);
    EXPECT_EQ (bare, one ? 527 : 788);
    EXPECT_EQ (juce::roundToInt ((float) bare / s()), one ? 527 : 525) << "what the opener shows, unscaled";

    // Chips wider than the card take a row each: three categories, then Add; Liked, then two lists.
    store.categories = { { "c0", longName ("Pads"), "" }, { "c1", longName ("Bass"), "" }, { "c2", longName ("Keys"), "" } };
    store.favoriteLists = { { "f0", longName ("Live"), "" }, { "f1", longName ("Studio"), "" } };
    stored().categoryIds = { "c0", "c1", "c2" };
    open();
    const int chipRow = px (Theme::ChipHeight) + px (8.0f * s());
    EXPECT_EQ (card->layoutContent (w, false), bare + 5 * chipRow);
    for (auto* chip : card->categoryChips)
        EXPECT_EQ (chip->getWidth(), w - 2 * px (Theme::DialogPad));
}

INSTANTIATE_TEST_SUITE_P (Scales, PresetDetailScaled, ::testing::Values (1.0f, 1.5f));

TEST_F (PresetDetailTest, PlacesFieldsCaptionsAndButtons)
{
    stored().categoryIds.clear();
    store.favoriteLists.clear();
    open();
    ASSERT_EQ (card->getHeight(), 527);
    EXPECT_EQ (card->nrField.getBounds(), (juce::Rectangle<int> (18, 85, 110, 36)));
    EXPECT_EQ (card->nameField.getBounds(), (juce::Rectangle<int> (140, 85, 482, 36)));
    EXPECT_EQ (card->bankField.getBounds(), (juce::Rectangle<int> (18, 156, 604, 36)));
    EXPECT_EQ (card->notesField.getBounds(), (juce::Rectangle<int> (18, 227, 604, 96)));
    EXPECT_EQ (card->addCategoryChip.getBounds().getPosition(), (juce::Point<int> (18, 358)));
    EXPECT_EQ (card->likedChip.getBounds().getPosition(), (juce::Point<int> (18, 419)));
    EXPECT_EQ (card->labelAreas[0], (juce::Rectangle<int> (18, 64, 110, 14)));
    EXPECT_EQ (card->labelAreas[5], (juce::Rectangle<int> (18, 398, 604, 14)));
    EXPECT_EQ (card->deleteButton.getBounds().getPosition(), (juce::Point<int> (18, 469)));
    EXPECT_EQ (card->saveButton.getRight(), 622);
    EXPECT_EQ (card->saveButton.getY(), 469);
    EXPECT_EQ (card->closeButton.getRight(), 622);
    EXPECT_EQ (card->closeButton.getBounds().getCentreY(), 32);

    card->setSize (640, 450);
    EXPECT_EQ (card->notesField.getHeight(), 56) << "a low card shrinks the notes, never below 56";
    card->setSize (640, 500);
    EXPECT_EQ (card->notesField.getHeight(), 69);
}

// ---- Loading ---------------------------------------------------------------------------------

TEST_F (PresetDetailTest, LoadsTheFieldsAndChipsOfThePreset)
{
    open();
    EXPECT_TRUE (card->hasPreset);
    EXPECT_EQ (card->nrField.getText(), "0");
    EXPECT_EQ (card->nameField.getText(), "Preset 0");
    EXPECT_EQ (card->bankField.getText(), "Bank 0");
    EXPECT_EQ (card->notesField.getText(), "warm");
    EXPECT_FALSE (card->likedChip.getToggleState());
    ASSERT_EQ (card->categoryChips.size(), 1) << "no chip for a category that is gone";
    EXPECT_EQ (card->categoryChips[0]->getButtonText(), "Pads");
    EXPECT_EQ (card->categoryChips[0]->getTitle(), "Remove category Pads");
    ASSERT_EQ (card->favoriteChips.size(), 2);
    EXPECT_TRUE (card->favoriteChips[0]->getToggleState());
    EXPECT_FALSE (card->bankField.getWantsKeyboardFocus());
}

TEST_F (PresetDetailTest, AMissingPresetShowsOnlyCloseAndCloses)
{
    open ("nope");
    EXPECT_FALSE (card->hasPreset);
    EXPECT_TRUE (card->closeButton.isVisible());
    for (juce::Component* c : { (juce::Component*) &card->nameField, (juce::Component*) &card->saveButton,
                                (juce::Component*) &card->deleteButton, (juce::Component*) &card->likedChip })
        EXPECT_FALSE (c->isVisible());
    EXPECT_EQ (card->bankField.getText(), "-");
    card->save();
    card->confirmDelete();
    EXPECT_TRUE (log.empty());
    card->requestClose();
    EXPECT_EQ (log, (Lines { "close" }));
    EXPECT_EQ (prompt(), nullptr);
}

// ---- Edits -----------------------------------------------------------------------------------

TEST_F (PresetDetailTest, EditsKeepTheStoredNumberAndNameWhenTheyAreNotValid)
{
    struct Case { const char* nr; const char* name; int expectedNr; const char* expectedName; };
    const Case cases[] = {
        { "200", "  Glass  ", 0, "Glass" },
        { "007", "", 7, "Preset 0" },
        { "", "   ", 0, "Preset 0" },
        { "127", "X", 127, "X" },
    };
    open();
    for (auto& c : cases)
    {
        card->nrField.setText (c.nr, false);
        card->nameField.setText (c.name, false);
        const auto edits = card->currentEdits();
        EXPECT_EQ (edits.nr, c.expectedNr) << c.nr;
        EXPECT_EQ (edits.name, c.expectedName) << c.name;
    }
    card->notesField.setText ("  spaced\nlines ", false);
    EXPECT_EQ (card->currentEdits().notes, "  spaced\nlines ");

    card->nrField.setText ({}, false);
    card->nrField.insertTextAtCaret ("1a2b34");
    EXPECT_EQ (card->nrField.getText(), "123") << "digits only, three at most";
}

TEST_F (PresetDetailTest, LikingClearsTheDislikeAndUnlikingGivesItBack)
{
    open();
    card->likedChip.setToggleState (true, juce::sendNotificationSync);
    card->likedChip.onClick();
    EXPECT_TRUE (card->working.starred);
    EXPECT_FALSE (card->working.disliked);
    card->likedChip.setToggleState (false, juce::dontSendNotification);
    card->likedChip.onClick();
    EXPECT_FALSE (card->working.starred);
    EXPECT_TRUE (card->working.disliked);
}

TEST_F (PresetDetailTest, CategoriesAreAddedFromTheMenuAndRemovedByTheirMark)
{
    open();
    card->addCategoryChip.onClick();
    ASSERT_TRUE (menus.isOpen());
    EXPECT_EQ (menus.options.getTargetComponent(), &card->addCategoryChip);
    EXPECT_EQ (menus.lines(), (Lines { "1 Bass", "2 Keys" }));
    menus.pick (2);
    EXPECT_EQ (card->working.categoryIds, (std::vector<juce::String> { "c0", "gone", "c2" }));
    ASSERT_EQ (card->categoryChips.size(), 2);

    card->showCategoryPicker();
    menus.pick (1);
    card->showCategoryPicker();
    EXPECT_EQ (menus.lines(), (Lines { "1 No more categories (off)" }));
    menus.pick (1);
    EXPECT_EQ (card->working.categoryIds.size(), 4u);

    card->categoryChips[0]->onRemove();
    TestWindow::pump (10);
    EXPECT_EQ (card->working.categoryIds, (std::vector<juce::String> { "gone", "c2", "c1" })) << "the missing one stays";
    EXPECT_EQ (card->categoryChips.size(), 2);
}

// ---- Closing and deleting --------------------------------------------------------------------

TEST_F (PresetDetailTest, ClosingWithoutEditsClosesAtOnce)
{
    open();
    card->nameField.setText ("Other", false);
    card->nameField.setText ("Preset 0", false);  // typed back to the stored text
    card->requestClose();
    EXPECT_EQ (log, (Lines { "close" }));
    EXPECT_EQ (prompt(), nullptr);
}

TEST_F (PresetDetailTest, ClosingWithEditsAsksToSaveDiscardOrStay)
{
    struct Case { Result answer; Lines log; const char* storedName; };
    const Case cases[] = {
        { Result::Confirm, { "changed", "close" }, "Glass" },
        { Result::Alternate, { "close" }, "Preset 0" },
        { Result::Cancel, {}, "Preset 0" },
    };
    for (auto& c : cases)
    {
        stored().name = "Preset 0";
        log.clear();
        open();
        card->nameField.setText ("Glass", false);
        card->requestClose();
        ASSERT_NE (prompt(), nullptr);
        EXPECT_EQ (prompt()->options.title, "Save changes to Preset 0?");
        EXPECT_EQ (prompt()->options.message, "This preset has edits that are not saved yet.");
        EXPECT_EQ (prompt()->options.confirmText, "Save");
        EXPECT_EQ (prompt()->options.alternateText, "Discard");
        EXPECT_TRUE (prompt()->options.primary);
        EXPECT_TRUE (log.empty());
        answer (c.answer);
        EXPECT_EQ (log, c.log);
        EXPECT_EQ (stored().name, c.storedName);
        EXPECT_EQ (prompt(), nullptr);
    }
}

TEST_F (PresetDetailTest, ReTickingAFavouriteListMovesItToTheEndAndCountsAsAnEdit)
{
    open();
    auto& first = *card->favoriteChips[0];
    first.setToggleState (false, juce::dontSendNotification);
    first.onClick();
    first.setToggleState (true, juce::dontSendNotification);
    first.onClick();
    EXPECT_EQ (card->working.favoriteListIds, (std::vector<juce::String> { "f1", "f0" }));
    card->requestClose();
    EXPECT_NE (prompt(), nullptr);
}

TEST_F (PresetDetailTest, EscapeAndReturnCloseOrSave)
{
    open();
    EXPECT_FALSE (card->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (card->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (log, (Lines { "close" }));

    card->nrField.setText ("5", false);
    card->notesField.onEscapeKey();
    EXPECT_NE (prompt(), nullptr) << "Escape in a field asks too, as there are edits";
    answer (Result::Cancel);

    log.clear();
    card->nameField.onReturnKey();
    EXPECT_EQ (log, (Lines { "changed", "close" }));
    EXPECT_EQ (stored().nr, 5);
    EXPECT_EQ (stored().categoryIds, (std::vector<juce::String> { "c0", "gone" })) << "a missing category is saved back";
    EXPECT_TRUE (card->notesField.getReturnKeyStartsNewLine());
}

TEST_F (PresetDetailTest, DeleteAsksFirstAndRemovesThePreset)
{
    open();
    card->confirmDelete();
    ASSERT_NE (prompt(), nullptr);
    EXPECT_EQ (prompt()->options.title, "Delete Preset 0?");
    EXPECT_EQ (prompt()->options.message, "The preset is removed from this synth's library.");
    EXPECT_EQ (prompt()->options.confirmText, "Delete");
    EXPECT_FALSE (prompt()->options.primary);
    answer (Result::Cancel);
    EXPECT_TRUE (log.empty());
    EXPECT_EQ (store.findSynth ("s1")->presets().size(), 2u);

    card->deleteButton.onClick();
    answer (Result::Confirm);
    EXPECT_EQ (log, (Lines { "changed", "close" }));
    EXPECT_FALSE (card->hasPreset);
    ASSERT_EQ (store.findSynth ("s1")->presets().size(), 1u);
    EXPECT_NE (store.findSynth ("s1")->presets().front().id, presetId);
}

TEST_F (PresetDetailTest, APromptAnsweredAfterTheCardWentDoesNothing)
{
    open();
    card->nameField.setText ("Glass", false);
    card->requestClose();
    card.reset();
    answer (Result::Confirm);
    EXPECT_TRUE (log.empty());
    EXPECT_EQ (stored().name, "Preset 0");
}

TEST_F (PresetDetailTest, PaintsTheTitleAndWithoutAPresetSaysSo)
{
    open ("nope", 640, 300);
    const auto image = render (*card);
    EXPECT_GT (paintedPixels (image.getClippedImage ({ 18, 20, 120, 24 })), 20) << "Edit preset";
    EXPECT_GT (paintedPixels (image.getClippedImage ({ 220, 150, 200, 60 })), 20) << "No preset selected";
}
