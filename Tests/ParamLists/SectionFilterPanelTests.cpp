// The section chooser built from real parameter lists: ticks, the group cards,
// what Import hands over, its geometry and colours, and a rename prompt that
// outlives its panel.
#include "ParamLists/SectionFilterPanel.h"

#include "ParamLists/ParamListFlowSupport.h"
#include "ParamLists/ParamsCsvImporter.h"
#include "ParamLists/ParamsImport.h"
#include "UI/Support/UiTest.h"
#include "UI/Theme.h"

using namespace Tavorin::Testing;
using Theme::px;

namespace
{
    // A parsed list with the file name the panel shows in its subtitle.
    struct ReadList
    {
        Parameters::SynthConfig list;
        juce::String fileName;
    };

    // Reads a list through the same parser the import uses. A failed parse is recorded without
    // stopping the test, since a method that returns a value can't use the fatal assertions. The
    // parser's own error text is printed with the failure.
    ReadList readReal (const juce::String& maker, const juce::String& stem)
    {
        ReadList r;
        const auto file = midiGuideFile (maker, stem);
        Parameters::ImportWarnings warnings;
        juce::String error;
        EXPECT_TRUE (Parameters::ParamsCsvImporter::parse (file, r.list, warnings, error)) << error;
        r.fileName = file.getFileName();
        return r;
    }

    // Holds one panel without a window around it. Tests press its buttons with click and read its
    // state and rows directly.
    class SectionFilter : public UiTest
    {
    protected:
        // The panel lets go of its look-and-feel before it is destroyed. Pumping afterwards lets
        // calls the panel posted run out while the fixture is still there.
        void TearDown() override
        {
            if (panel != nullptr)
                panel->setLookAndFeel (nullptr);
            panel.reset();
            TestWindow::pump (10);
            UiTest::TearDown();
        }

        // Builds the panel at the size it has in its dialog, 560 by 620 times the current scale.
        // Setting the size lays out the children, so their positions can be read straight away.
        // The parameters are kept as well, to compare the counts with.
        SectionFilterPanel& make (const ReadList& r)
        {
            params = r.list.params;
            panel = std::make_unique<SectionFilterPanel> (r.fileName, r.list.params, r.list.sectionGroups);
            panel->setLookAndFeel (lookAndFeel.get());
            panel->setSize (px (560.0f * Theme::CurrentScale), px (620.0f * Theme::CurrentScale));
            return *panel;
        }

        // A fresh row component for a row, as the list would show it.
        std::unique_ptr<SectionFilterPanel::RowComponent> row (int index)
        {
            // With no component to reuse, the panel makes a new one, and the caller owns it. It
            // shows the panel's state at this moment, including for rows that are scrolled out of
            // the list's view.
            auto* c = panel->refreshComponentForRow (index, false, nullptr);
            return std::unique_ptr<SectionFilterPanel::RowComponent> (dynamic_cast<SectionFilterPanel::RowComponent*> (c));
        }

        // Rows follow the order of the panel's sections, so a section's position is its row
        // number. An unknown section gives the number of sections, which is one past the last row.
        int rowOf (const juce::String& section) const
        {
            const auto& s = panel->sections;
            return (int) (std::find (s.begin(), s.end(), section) - s.begin());
        }

        // triggerClick only posts the click. Without pumping the message loop, a test would look
        // at the panel before the button had acted.
        static void click (juce::Button& b)
        {
            b.triggerClick();
            TestWindow::pump (20);
        }

        std::vector<Parameters::ParamDef> params;
        std::unique_ptr<SectionFilterPanel> panel;
    };
}

TEST_F (SectionFilter, ARealListWithOneGroupShowsItsRowsCardAndCounts)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    auto& p = make (readReal ("Dave Smith Instruments", "Pro 3"));
    ASSERT_EQ (p.groups.size(), 1u);
    const auto& group = p.groups[0];
    EXPECT_EQ (group.label, "Oscillator");
    EXPECT_EQ (group.sections.size(), 3u);

    // Every distinct section once, in the order of its first parameter.
    std::vector<juce::String> expected;
    // Builds the expected order independently of the panel. For parameters in sections A, B, A it
    // gives A, B: a section that comes back later adds no second row.
    for (const auto& param : params)
        if (std::find (expected.begin(), expected.end(), param.section) == expected.end())
            expected.push_back (param.section);
    EXPECT_EQ (p.sections, expected);
    EXPECT_EQ (p.getNumRows(), (int) expected.size());
    EXPECT_EQ (p.totalParams, (int) params.size());
    // Every section starts out ticked.
    EXPECT_EQ (p.selected.size(), expected.size());

    for (const auto& s : group.sections)
    {
        auto r = row (rowOf (s));
        ASSERT_NE (r, nullptr);
        EXPECT_EQ (r->nameLabel.getText(), s);
        EXPECT_EQ (r->groupLabel.getText(), "in Oscillator");
        EXPECT_EQ (r->countLabel.getText(), juce::String (p.paramCounts[s]) + " params");
        EXPECT_TRUE (r->tick.getToggleState());
    }
    for (const auto& s : p.sections)
    {
        // Sections outside the group must have an empty label, so a label left over from another
        // row would be noticed.
        if (std::find (group.sections.begin(), group.sections.end(), s) == group.sections.end())
        {
            EXPECT_EQ (row (rowOf (s))->groupLabel.getText(), "");
        }
    }

    EXPECT_EQ (p.subtitleLabel.getText(),
               "Pro 3.csv" + juce::String::fromUTF8 (" \xe2\x80\x94 ") + juce::String ((int) expected.size())
                   + " sections, " + juce::String ((int) params.size()) + " parameters total, 1 group auto-detected");
    ASSERT_EQ (p.cards.size(), 1);
    EXPECT_EQ (p.cards[0]->label.getText(), "Oscillator");
    // The card's number is the sum over its three sections and not the total of the list.
    int groupParams = 0;
    for (const auto& s : group.sections)
        groupParams += p.paramCounts[s];
    EXPECT_EQ (p.cards[0]->details.getText(), "3 sub-sections, " + juce::String (groupParams) + " params");
    EXPECT_TRUE (p.cards[0]->tick.getToggleState());
    EXPECT_TRUE (p.groupsHeader.isVisible());
    EXPECT_TRUE (p.cardViewport.isVisible());
    EXPECT_EQ (p.titleLabel.getText(), "Select sections to import");
    EXPECT_EQ (p.groupsHeader.getText(), "DETECTED GROUPS (EACH BECOMES ONE SECTION ROW)");

    // Rows past the end are given back as none.
    EXPECT_EQ (p.refreshComponentForRow (p.getNumRows(), false, new SectionFilterPanel::RowComponent()), nullptr);
}

// The embedded lists carry their text with them, so this test needs no shared data and always
// runs.
TEST_F (SectionFilter, EveryEmbeddedListShowsEachSectionOnceWithItsCount)
{
    ASSERT_FALSE (ParamsImport::bundledLists().empty());
    for (const auto& device : ParamsImport::bundledLists())
    {
        SCOPED_TRACE (device.displayName().toStdString());
        ReadList r;
        Parameters::ImportWarnings warnings;
        juce::String error;
        r.fileName = device.displayName() + ".csv";
        ASSERT_TRUE (Parameters::ParamsCsvImporter::parseText (device.csvText, r.fileName, r.list, warnings, error));
        auto& p = make (r);

        // A set removes the repeats, and it has the same type as the panel's selection, so the two
        // can be compared directly.
        std::set<juce::String> distinct;
        for (const auto& param : r.list.params)
            distinct.insert (param.section);
        EXPECT_EQ (p.getNumRows(), (int) distinct.size());
        // The counts must add up to the total, which shows that no parameter was left out and none
        // was counted in two sections.
        int sum = 0;
        for (const auto& [section, count] : p.paramCounts)
            sum += count;
        EXPECT_EQ (sum, p.totalParams);
        EXPECT_EQ (p.selected, distinct);
        EXPECT_EQ (p.groupsHeader.isVisible(), ! p.groups.empty());
        EXPECT_EQ (p.cards.size(), (int) p.groups.size());
        EXPECT_TRUE (p.importButton.isEnabled());

        // The panel is released inside the loop, because the next round builds another one and
        // this one still points to the look-and-feel.
        panel->setLookAndFeel (nullptr);
        panel.reset();
    }
}

TEST_F (SectionFilter, AListWithoutGroupsHasNoGroupsBlockAndTheListTakesItsPlace)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    auto& p = make (readReal ("KORG", "MS2000"));
    ASSERT_TRUE (p.groups.empty());
    EXPECT_FALSE (p.groupsHeader.isVisible());
    EXPECT_FALSE (p.cardViewport.isVisible());
    EXPECT_EQ (p.cards.size(), 0);
    EXPECT_TRUE (p.subtitleLabel.getText().endsWith (" parameters total"));

    // The row of buttons starts right below the header band of 64 and a gap of 8, at 72, where the
    // groups block would otherwise be. The list follows after another 4, a gap of 8 and one
    // control height.
    const int rowTop = px (64.0f) + px (8.0f);
    const int r = px (8.0f) + px (Theme::ControlHeight);
    EXPECT_EQ (p.selectAllButton.getY(), rowTop + px (4.0f));
    EXPECT_EQ (p.sectionList.getY(), rowTop + px (4.0f) + r);
}

TEST_F (SectionFilter, RowTicksSelectAllAndNoneAndWhatImportHandsOver)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    auto& p = make (readReal ("Dave Smith Instruments", "Pro 3"));
    int imports = 0;
    std::set<juce::String> handedOver;
    // The selection is copied at the moment of the call, because later clicks in this test change
    // it.
    p.onImport = [&] { ++imports; handedOver = p.selected; };

    // Unticking a visible row takes its section out; the card keeps its tick.
    auto* first = dynamic_cast<SectionFilterPanel::RowComponent*> (p.sectionList.getComponentForRowNumber (0));
    // This is the row the list itself is showing, unlike the fresh ones from row. Only such a row
    // can tell whether rows already on screen are updated.
    ASSERT_NE (first, nullptr);
    click (first->tick);
    EXPECT_EQ (p.selected.count (p.sections[0]), 0u);
    click (first->tick);
    EXPECT_EQ (p.selected.count (p.sections[0]), 1u);

    click (p.selectNoneButton);
    EXPECT_TRUE (p.selected.empty());
    // A fresh row reads the new selection as it is made, so this checks the stored state, while
    // the next line checks the display.
    EXPECT_FALSE (row (0)->tick.getToggleState());
    EXPECT_FALSE (first->tick.getToggleState()); // the shown rows follow at once
    // A card's tick is a switch for its sections and not a summary of them, so it stays on even
    // with nothing selected.
    EXPECT_TRUE (p.cards[0]->tick.getToggleState());
    // Nothing ticked: Import would store an empty list over the synth's own.
    EXPECT_FALSE (p.importButton.isEnabled());
    // A disabled button ignores the posted click, so the callback is not reached.
    click (p.importButton);
    EXPECT_EQ (imports, 0);

    // A single ticked section is enough to enable Import again, and exactly that section is handed
    // over.
    click (first->tick);
    EXPECT_TRUE (p.importButton.isEnabled());
    click (p.importButton);
    EXPECT_EQ (imports, 1);
    EXPECT_EQ (handedOver, std::set<juce::String> { p.sections[0] });

    click (first->tick);
    EXPECT_FALSE (p.importButton.isEnabled());
    click (p.selectAllButton);
    EXPECT_TRUE (p.importButton.isEnabled());
    EXPECT_EQ (p.selected, std::set<juce::String> (p.sections.begin(), p.sections.end()));
    EXPECT_TRUE (first->tick.getToggleState());
    click (p.importButton);
    EXPECT_EQ (handedOver.size(), p.sections.size());
    EXPECT_EQ (p.groups.size(), 1u); // groups are handed over as they stand
}

TEST_F (SectionFilter, ACardTicksItsSectionsOffAndOn)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    auto& p = make (readReal ("Dave Smith Instruments", "Pro 3"));
    // A copy, so the comparison doesn't depend on the panel's groups staying as they are.
    const auto members = p.groups[0].sections;
    auto& card = *p.cards[0];

    click (card.tick);
    for (const auto& s : members)
    {
        EXPECT_EQ (p.selected.count (s), 0u);
        EXPECT_FALSE (row (rowOf (s))->tick.getToggleState());
    }
    // Only the card's sections have gone. For this list the selection is smaller by the three
    // sections of the Oscillator group.
    EXPECT_EQ (p.selected.size(), p.sections.size() - members.size());

    click (card.tick);
    for (const auto& s : members)
        EXPECT_TRUE (row (rowOf (s))->tick.getToggleState());
    EXPECT_EQ (p.selected.size(), p.sections.size());

    // An index that is no longer valid does nothing.
    p.toggleGroup (5, false);
    // There is only one group, so the index 5 passed above must be turned away before it reaches
    // the vector.
    EXPECT_EQ (p.selected.size(), p.sections.size());
}

TEST_F (SectionFilter, RenamingChangesTheCardAndTheRowsAndBlanksKeepTheLabel)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    auto& p = make (readReal ("Dave Smith Instruments", "Pro 3"));
    const auto members = p.groups[0].sections;

    // The spaces around the name are trimmed, and the rows of the group's sections take the new
    // label along with the card.
    p.applyRename (0, "  Tone ");
    EXPECT_EQ (p.groups[0].label, "Tone");
    EXPECT_EQ (p.cards[0]->label.getText(), "Tone");
    for (const auto& s : members)
        EXPECT_EQ (row (rowOf (s))->groupLabel.getText(), "in Tone");

    // Spaces alone trim to nothing, and an empty label is refused instead of leaving the group
    // without a name.
    p.applyRename (0, "   ");
    EXPECT_EQ (p.groups[0].label, "Tone");
    // An index past the only group leaves everything as it was.
    p.applyRename (3, "Other");
    EXPECT_EQ (p.groups[0].label, "Tone");
}

TEST_F (SectionFilter, TheRenamePromptAsksAndAnswersIntoThePanel)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    auto& p = make (readReal ("Dave Smith Instruments", "Pro 3"));

    // The card's button opens a prompt that the panel keeps track of. The pointer goes null when
    // the prompt is deleted, which is how the test sees that it has closed.
    click (p.cards[0]->renameButton);
    ASSERT_NE (p.renamePrompt.getComponent(), nullptr);
    auto* prompt = p.renamePrompt.getComponent();
    EXPECT_EQ (prompt->options.title, "Rename group");
    EXPECT_EQ (prompt->options.message, "Enter a new label for this group:");
    EXPECT_EQ (prompt->confirmButton.getButtonText(), "OK");
    EXPECT_EQ (prompt->cancelButton.getButtonText(), "Cancel");
    EXPECT_TRUE (prompt->options.prompt);
    // The field starts with the present label, so confirming without typing would keep the name.
    EXPECT_EQ (prompt->promptField.getText(), "Oscillator");

    // Cancel changes nothing.
    prompt->promptField.setText ("Voice");
    // The field already holds "Voice" at this point, so the check shows that Cancel discards typed
    // text and not just an untouched prompt.
    prompt->finish (Widgets::ConfirmResult::Cancel);
    TestWindow::pump (50);
    EXPECT_EQ (p.groups[0].label, "Oscillator");
    EXPECT_EQ (p.renamePrompt.getComponent(), nullptr); // the card deleted itself

    // Opening it a second time also shows that a cancelled prompt doesn't stop the next one.
    click (p.cards[0]->renameButton);
    ASSERT_NE (p.renamePrompt.getComponent(), nullptr);
    p.renamePrompt->promptField.setText ("Voice");
    p.renamePrompt->finish (Widgets::ConfirmResult::Confirm);
    TestWindow::pump (50);
    EXPECT_EQ (p.groups[0].label, "Voice");
    EXPECT_EQ (p.cards[0]->label.getText(), "Voice");
}

TEST_F (SectionFilter, UngroupingTheOnlyGroupHidesTheBlockAndKeepsTheTicks)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    auto& p = make (readReal ("Dave Smith Instruments", "Pro 3"));
    const auto members = p.groups[0].sections;
    const int listTopBefore = p.sectionList.getY();
    // Takes one section out before ungrouping, so the two rows checked at the end must differ. If
    // ungrouping ticked or unticked its sections, one of them would fail.
    p.selected.erase (members[0]);

    click (p.cards[0]->ungroupButton);
    // Ungrouping is a posted call, so the card isn't deleted while its own button is still
    // handling the click. The extra pump lets that call run.
    TestWindow::pump (20);
    EXPECT_TRUE (p.groups.empty());
    EXPECT_EQ (p.cards.size(), 0);
    EXPECT_FALSE (p.groupsHeader.isVisible());
    EXPECT_FALSE (p.cardViewport.isVisible());
    // The block above the list has gone, so the list moves up into its space.
    EXPECT_LT (p.sectionList.getY(), listTopBefore);
    for (const auto& s : members)
        EXPECT_EQ (row (rowOf (s))->groupLabel.getText(), "");
    EXPECT_FALSE (row (rowOf (members[0]))->tick.getToggleState());
    EXPECT_TRUE (row (rowOf (members[1]))->tick.getToggleState());
    EXPECT_EQ (p.getNumRows(), (int) p.sections.size());
}

TEST_F (SectionFilter, UngroupingTheFirstOfTwoLeavesTheSecondWorking)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    auto& p = make (readReal ("Mutable Instruments", "Ambika"));
    ASSERT_EQ (p.groups.size(), 2u);
    // A copy, because the vector it comes from is about to lose its first element and the second
    // will move.
    const auto second = p.groups[1];

    click (p.cards[0]->ungroupButton);
    TestWindow::pump (20);
    ASSERT_EQ (p.groups.size(), 1u);
    EXPECT_EQ (p.groups[0].label, second.label);
    ASSERT_EQ (p.cards.size(), 1);
    // The remaining card moves up to the top of the viewport instead of leaving a gap.
    EXPECT_EQ (p.cards[0]->getY(), 0);
    EXPECT_TRUE (p.groupsHeader.isVisible());

    // This group was at index 1 and is now at 0. A card that still used its old index would ask
    // for a group that no longer exists, and the rename would be lost.
    click (p.cards[0]->renameButton);
    ASSERT_NE (p.renamePrompt.getComponent(), nullptr);
    p.renamePrompt->promptField.setText ("Mod");
    p.renamePrompt->finish (Widgets::ConfirmResult::Confirm);
    TestWindow::pump (50);
    EXPECT_EQ (p.groups[0].label, "Mod");
    EXPECT_EQ (row (rowOf (second.sections[0]))->groupLabel.getText(), "in Mod");

    // Ungrouping has to use the new index too. With the last group gone, the block is hidden.
    click (p.cards[0]->ungroupButton);
    TestWindow::pump (20);
    EXPECT_TRUE (p.groups.empty());
    EXPECT_FALSE (p.groupsHeader.isVisible());
}

TEST_F (SectionFilter, APostedUngroupDoesNothingOnceThePanelIsGone)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    make (readReal ("Dave Smith Instruments", "Pro 3"));
    // Called directly and not through click, so the message loop doesn't run and the call is still
    // waiting when the panel is deleted.
    panel->ungroup (0);
    panel->setLookAndFeel (nullptr);
    panel.reset();
    TestWindow::pump (20); // the posted call finds no panel
    // There is no state left to compare. The test passes by getting here without touching the
    // deleted panel.
    SUCCEED();
}

TEST_F (SectionFilter, ClosingTheDialogWhileTheRenamePromptIsOpenTouchesNothingDeleted)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    if (! haveDisplay())
        GTEST_SKIP() << "the dialog is a window";
    const auto read = readReal ("Dave Smith Instruments", "Pro 3");
    // A bare pointer because the dialog takes ownership through setOwned and deletes the panel
    // together with itself.
    auto* p = new SectionFilterPanel (read.fileName, read.list.params, read.list.sectionGroups);
    p->setSize (560, 620);
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Select sections to import";
    options.content.setOwned (p);
    options.useNativeTitleBar = true;
    // A launched dialog deletes itself once it is dismissed. The safe pointers go null at that
    // moment, so the checks below never follow a dead pointer.
    juce::Component::SafePointer<juce::DialogWindow> dialog (options.launchAsync());
    juce::Component::SafePointer<SectionFilterPanel> alive (p);

    p->renameGroup (0);
    juce::Component::SafePointer<Widgets::ConfirmOverlay> prompt (p->renamePrompt.getComponent());
    ASSERT_NE (prompt.getComponent(), nullptr);
    prompt->promptField.setText ("Voice");

    // Ends the dialog while the prompt is still unanswered. The deletion comes later from the
    // message loop, so it needs the pump.
    dialog->exitModalState (0);
    TestWindow::pump (100);
    EXPECT_EQ (dialog.getComponent(), nullptr);
    EXPECT_EQ (alive.getComponent(), nullptr);
    // The prompt went with its panel; an answer still on its way finds nothing.
    if (prompt != nullptr)
        prompt->finish (Widgets::ConfirmResult::Confirm);
    TestWindow::pump (50);
    EXPECT_EQ (prompt.getComponent(), nullptr);
}

//==============================================================================
class SectionFilterScale : public AtScale<SectionFilter> {};

TEST_P (SectionFilterScale, HeaderBandCardsAndFooterFollowTheScale)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    auto& p = make (readReal ("Mutable Instruments", "Ambika"));
    const float s = GetParam();
    EXPECT_EQ (p.getWidth(), px (560.0f * s));
    EXPECT_EQ (p.getHeight(), px (620.0f * s));

    // The expected layout is worked out again from the unscaled sizes. At scale 1 the band is 64,
    // the margin 10 and the content 44, which gives the title min(44, 2 + 22) = 24. At scale 2 the
    // title is 48.
    const int hb = px (64.0f * s);
    const int m = px (10.0f * s);
    const int c = hb - 2 * m;
    const int t = std::min (c, px (2.0f * s) + c / 2);
    const int pad = px (18.0f * s);
    EXPECT_EQ (p.titleLabel.getBounds(), juce::Rectangle<int> (pad, m, p.getWidth() - 2 * pad, t));
    EXPECT_EQ (p.subtitleLabel.getBottom(), hb - m);

    // Cards: 52 tall at a pitch of 58 (104 and 116 at scale 2).
    ASSERT_EQ (p.cards.size(), 2);
    EXPECT_EQ (p.cards[0]->getHeight(), px (52.0f * s));
    // The pitch is the sum of two sizes rounded separately, the height and the gap, and not one
    // rounded 58.
    EXPECT_EQ (p.cards[1]->getY() - p.cards[0]->getY(), px (52.0f * s) + px (6.0f * s));
    if (s == 2.0f)
    {
        EXPECT_EQ (hb, 128);
        EXPECT_EQ (p.cards[0]->getHeight(), 104);
        EXPECT_EQ (p.cards[1]->getY(), 116);
    }

    // The groups block: two cards and the header.
    const int block = std::min (2 * (px (52.0f * s) + px (6.0f * s)) + px (28.0f * s), px (200.0f * s));
    // With two cards the block is 2 * 58 + 28 = 144 high at scale 1, below its limit of 200. It
    // starts 8 under the band, so it runs from 72 to 216.
    EXPECT_EQ (p.groupsHeader.getY(), hb + px (8.0f * s));
    EXPECT_EQ (p.groupsHeader.getHeight(), px (24.0f * s));
    EXPECT_EQ (p.cardViewport.getBottom(), hb + px (8.0f * s) + block);

    // Footer: Import at the right edge of the content, Cancel a gap to its left.
    const int f = px (64.0f * s);
    EXPECT_EQ (p.importButton.getRight(), p.getWidth() - pad);
    EXPECT_EQ (p.importButton.getHeight(), px (36.0f * s));
    // The button is centred in the footer. At scale 1 that is 620 - 64 + (64 - 36) / 2 = 570.
    EXPECT_EQ (p.importButton.getY(), p.getHeight() - f + (f - px (36.0f * s)) / 2);
    // The widths are checked as minimums only, so a button may be wider. Cancel is therefore
    // placed from Import's actual left edge.
    EXPECT_GE (p.importButton.getWidth(), px (100.0f * s));
    EXPECT_EQ (p.cancelButton.getRight(), p.importButton.getX() - px (10.0f * s));
    EXPECT_GE (p.cancelButton.getWidth(), px (88.0f * s));
    EXPECT_EQ (p.sectionList.getRowHeight(), px (38.0f * s));

    // Colours: the card ground, the two dividers, the group cards.
    const auto image = render (p);
    // The samples at x = 2 lie left of the padding, where no text is drawn. The header's divider
    // is the band's last row of pixels and the footer's is its first.
    EXPECT_TRUE (coloursMatch (image.getPixelAt (2, hb / 2), Theme::Card));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (2, hb - 1), Theme::RowDivider));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (2, p.getHeight() - f), Theme::RowDivider));
    // The card sits inside a viewport, so its own coordinates have to be converted to the panel's
    // before a pixel of the image can be picked.
    const auto cardInPanel = p.getLocalArea (p.cards[0], p.cards[0]->getLocalBounds());
    EXPECT_TRUE (coloursMatch (image.getPixelAt (cardInPanel.getCentreX(), cardInPanel.getY() + px (3.0f * s)), Theme::Item));
}

// Scale 1 gives the plain sizes, and scale 2 would show up a size that was left unscaled.
INSTANTIATE_TEST_SUITE_P (Scales, SectionFilterScale, ::testing::Values (1.0f, 2.0f));
