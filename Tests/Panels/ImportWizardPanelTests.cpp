#include "Panels/PanelFixtures.h"
#include "UI/Support/UiTest.h"

#include "Editor/PresetTableView.h"
#include "Panels/ImportWizardPanel.h"

using namespace Tavorin::Testing;
using Theme::px;
using Step = ImportWizardPanel::Step;

namespace
{
    int sc (float n) { return px (n * Theme::CurrentScale); }

    void click (juce::Button& button)
    {
        button.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    // Whether any pixel of the area is the colour (within the rounding of text edges).
    bool hasColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 12)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (coloursMatch (image.getPixelAt (x, y), colour, tolerance))
                    return true;
        return false;
    }

    class ImportWizardTest : public UiTest
    {
    protected:
        void SetUp() override
        {
            UiTest::SetUp();
            host = std::make_unique<juce::Component>();
            host->setLookAndFeel (lookAndFeel.get());
            host->setSize (1024, 640);
        }

        void TearDown() override
        {
            panel.reset();
            host->setLookAndFeel (nullptr);
            host.reset();
            UiTest::TearDown();
        }

        ImportWizardPanel& open()
        {
            panel = std::make_unique<ImportWizardPanel> (lib.store);
            host->addAndMakeVisible (*panel);
            panel->setBounds (0, 0, sc (ImportWizardPanel::cardWidth), sc (ImportWizardPanel::cardHeight));
            panel->onClose = [this] { ++closed; };
            panel->onImported = [this] { ++imported; };
            return *panel;
        }

        juce::File writeCsv (const juce::String& text)
        {
            const auto file = temp.get().getNonexistentChildFile ("list", ".csv");
            file.replaceWithText (text);
            return file;
        }

        // What the picture of a step shows over the card the modal host draws.
        juce::Image save (const char* name)
        {
            auto image = render (*panel);
            EXPECT_TRUE (savePicture (image, Theme::Card, temp.get(), juce::String ("import-wizard-") + name));
            return image;
        }

        TempFolder temp;
        PanelLibrary lib;
        std::unique_ptr<juce::Component> host;
        std::unique_ptr<ImportWizardPanel> panel;
        int closed = 0;
        int imported = 0;
    };

    class ImportWizardScaled : public AtScale<ImportWizardTest> {};
}

TEST_F (ImportWizardTest, OpenedFromASynthRowItStartsAtTheFileStepAndBackShowsThatSynthChosen)
{
    lib.addSynth ("Alpha", "Acme");
    const auto beta = lib.addSynth ("Beta");
    auto& p = open();
    EXPECT_EQ (p.step, Step::SelectSynth);
    p.openFor (beta);
    EXPECT_EQ (p.step, Step::SelectFile);
    EXPECT_EQ (p.selectedSynth, 1);
    EXPECT_TRUE (p.fileWell.isVisible());
    EXPECT_FALSE (p.synthList.isVisible());
    EXPECT_TRUE (p.backButton.isVisible());
    EXPECT_TRUE (p.cancelButton.isVisible());
    EXPECT_EQ (p.nextButton->getButtonText(), "Next");
    EXPECT_FALSE (p.nextButton->isEnabled());
    EXPECT_EQ (ImportWizardPanel::stepCaption (p.step), juce::String::fromUTF8 ("Step 2 \xe2\x80\x94 Select file"));
    EXPECT_EQ (p.fileWell.getBounds(), juce::Rectangle<int> (18, 85, 720 - 36, 260));

    const auto file = writeCsv ("Nr,Name,Bank Name\n0,A,B\n");
    p.fileWell.chooserFinished (file);
    EXPECT_TRUE (p.nextButton->isEnabled());

    click (p.backButton);
    EXPECT_EQ (p.step, Step::SelectSynth);
    EXPECT_TRUE (p.synthList.isVisible());
    EXPECT_FALSE (p.backButton.isVisible());
    EXPECT_EQ (p.synthList.getSelectedRow(), 1);
    EXPECT_EQ (p.synthList.getBounds(), juce::Rectangle<int> (24, 91, 720 - 48, 248));

    const auto image = save ("1-select-synth");
    // The chosen row's fill and check glyph; the other row is plain well.
    const int rowH = px (Theme::RowHeight);
    const auto second = juce::Rectangle<int> (24, 91 + rowH, 720 - 48, rowH);
    EXPECT_TRUE (coloursMatch (image.getPixelAt (second.getX() + 4, second.getCentreY()), Theme::SelectedTab));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (24 + 4, 91 + rowH / 2), Theme::Well));
    EXPECT_TRUE (hasColour (image, { second.getRight() - 12 - 16, second.getY(), 16, rowH }, Theme::Text, 30));
    // The manufacturer of Alpha is drawn right-aligned in the first row.
    EXPECT_TRUE (hasColour (image, { 24 + 672 - 12 - 60, 91, 60, rowH }, Theme::TextDim, 30));

    click (*p.nextButton);
    EXPECT_EQ (p.step, Step::SelectFile);
    EXPECT_EQ (p.file, file); // the choice stays
}

TEST_F (ImportWizardTest, APreviewOfFiveRowsCountsOverwritesAndErrorsAndImportsThem)
{
    const auto id = lib.addSynth ("Alpha", "Acme");
    const auto bank = lib.store.addBank (id, "Factory", 0, 0);
    lib.addPreset (id, bank, 0, "Old zero");
    lib.addPreset (id, bank, 1, "Old one");
    lib.store.saveAll();

    PresetTableView table;
    table.setSize (600, 400);
    auto& p = open();
    p.onImported = [&] {
        ++imported;
        std::vector<const Preset*> presets;
        for (const auto& preset : lib.synth (id).presets())
            presets.push_back (&preset);
        table.setData (presets, {}, &lib.synth (id), &lib.store.categories);
    };
    p.openFor (id);
    p.fileWell.chooserFinished (writeCsv ("Nr,Name,Bank Name\n0,Zero,Factory\n1,One,factory\n2,Two,Factory\n"
                                       "12a,Broken,Factory\n0,Fresh,User\n"));
    save ("2-select-file");
    click (*p.nextButton);

    ASSERT_EQ (p.step, Step::Preview);
    EXPECT_EQ (p.parseError, "");
    ASSERT_EQ (p.rows.size(), 5u);
    EXPECT_EQ (p.summaryText(), juce::String::fromUTF8 ("5 rows  \xc2\xb7  2 will be overwritten  \xc2\xb7  1 error"));
    EXPECT_EQ (p.nextButton->getButtonText(), "Import");
    EXPECT_TRUE (p.nextButton->isEnabled());
    EXPECT_TRUE (p.previewViewport.isVisible());
    EXPECT_EQ (p.previewViewport.getBounds(), juce::Rectangle<int> (18, 125, 684, 216));
    EXPECT_EQ (p.previewList->getHeight(), 150);
    EXPECT_EQ (p.previewList->numberBase, 1);

    const auto image = save ("3-preview");
    // Summary line in the top band of the well; rows below it.
    EXPECT_TRUE (hasColour (image, { 30, 85, 300, 36 }, Theme::Text, 30));
    const int statusX = 18 + 12 + (684 - 24) - 90;
    const juce::Colour statuses[] = { Theme::Text, Theme::Text, Theme::TextDim, Theme::Danger, Theme::TextDim };
    for (int row = 0; row < 5; ++row)
    {
        const juce::Rectangle<int> status (statusX, 125 + row * 30, 90, 30);
        EXPECT_TRUE (hasColour (image, status, statuses[row], 30)) << row;
        if (statuses[row] != Theme::Danger)
        {
            EXPECT_FALSE (hasColour (image, status, Theme::Danger, 30)) << row;
        }
        // Numbers in the left column: Nr plus the synth's base of 1 ("001").
        EXPECT_TRUE (hasColour (image, { 18 + 12, 125 + row * 30, 48, 30 }, Theme::TextDim, 30)) << row;
    }
    // Dividers between rows, not after the last.
    EXPECT_TRUE (coloursMatch (image.getPixelAt (18 + 12 + 300, 125 + 29), Theme::RowDivider));
    EXPECT_FALSE (coloursMatch (image.getPixelAt (18 + 12 + 300, 125 + 149), Theme::RowDivider));

    click (*p.nextButton);
    ASSERT_EQ (p.step, Step::Done);
    EXPECT_EQ (imported, 1);
    EXPECT_EQ (p.result.added, 2);
    EXPECT_EQ (p.result.overwritten, 2);
    EXPECT_EQ (p.result.skipped, 1);
    EXPECT_EQ (p.result.messages, (std::vector<juce::String> { "Row 4: invalid Nr value '12a'" }));
    EXPECT_EQ (p.nextButton->getButtonText(), "Done");
    EXPECT_FALSE (p.backButton.isVisible());
    EXPECT_FALSE (p.cancelButton.isVisible());

    // The main window's table shows what was imported.
    juce::StringArray names;
    for (int i = 0; i < table.getNumRows(); ++i)
        names.add (table.presetAt (i)->name);
    names.sort (false);
    EXPECT_EQ (names.joinIntoString ("|"), "Fresh|One|Two|Zero");
    // And another window reads it from disk.
    EXPECT_EQ (lib.reread()->findSynth (id)->presets().size(), 4u);

    const auto done = save ("4-done");
    // Four lines from 85 + 18 + 6, each RowHeight, with a divider at the bottom; the error in Danger under them.
    const int columnX = (720 - 320) / 2;
    const int top = 85 + 18 + 6;
    const int rowH = px (Theme::RowHeight);
    for (int line = 0; line < 4; ++line)
        EXPECT_TRUE (coloursMatch (done.getPixelAt (columnX + 160, top + (line + 1) * rowH - 1), Theme::RowDivider)) << line;
    EXPECT_TRUE (hasColour (done, { columnX, top + 4 * rowH + 8, 320, 30 }, Theme::Danger, 30));

    click (*p.nextButton);
    EXPECT_EQ (closed, 1);
}

TEST_F (ImportWizardTest, AFileOfOnlyErrorsStillImportsAndTheDonePageCountsThem)
{
    const auto id = lib.addSynth ("Alpha");
    auto& p = open();
    p.openFor (id);
    p.fileWell.chooserFinished (writeCsv ("Nr,Name,Bank Name\nx,A,B\n1,,B\n2,C,\n"));
    click (*p.nextButton);
    EXPECT_TRUE (p.nextButton->isEnabled());
    click (*p.nextButton);
    EXPECT_EQ (p.result.added, 0);
    EXPECT_EQ (p.result.overwritten, 0);
    EXPECT_EQ (p.result.skipped, 3);
    EXPECT_EQ (p.result.messages.size(), 3u);
    EXPECT_TRUE (lib.synth (id).presets().empty());
    EXPECT_TRUE (lib.synth (id).banks().empty());
}

TEST_F (ImportWizardTest, AFileThatCannotBeReadStaysInThePreviewWithItsReasonAndNoImport)
{
    const auto id = lib.addSynth ("Alpha");
    auto& p = open();
    p.openFor (id);
    p.fileWell.chooserFinished (writeCsv ("Nr,Name,Bank Name\n0,\"open,B\n1,C,D\n"));
    click (*p.nextButton);
    ASSERT_EQ (p.step, Step::Preview);
    EXPECT_EQ (p.parseError, "Row 1 has a quoted field that is never closed, so the rest of the file can't be read.");
    EXPECT_FALSE (p.nextButton->isEnabled());
    EXPECT_FALSE (p.previewViewport.isVisible());
    EXPECT_TRUE (p.backButton.isVisible());

    const auto image = save ("3-unreadable");
    // The heading in its band at the top of the inset well, the reason under it.
    EXPECT_TRUE (hasColour (image, { 36, 103, 300, 22 }, Theme::Text, 30));
    EXPECT_TRUE (hasColour (image, { 36, 125, 600, 40 }, Theme::TextDim, 30));
    EXPECT_TRUE (lib.synth (id).presets().empty());

    // Back leads to another file.
    click (p.backButton);
    EXPECT_EQ (p.step, Step::SelectFile);
    p.fileWell.chooserFinished (writeCsv ("Nr,Name,Bank Name\n"));
    click (*p.nextButton);
    EXPECT_EQ (p.parseError, "");
    EXPECT_TRUE (p.rows.empty());
    EXPECT_FALSE (p.nextButton->isEnabled());
    EXPECT_TRUE (hasColour (save ("3-no-rows"), { 18, 85, 684, 260 }, Theme::TextDim, 30));
}

TEST_F (ImportWizardTest, AnEmptyLibraryLeavesNextOffAndEscapeCloses)
{
    auto& p = open();
    EXPECT_EQ (p.step, Step::SelectSynth);
    EXPECT_FALSE (p.nextButton->isEnabled());
    EXPECT_FALSE (p.backButton.isVisible());
    const auto image = save ("1-empty-library");
    EXPECT_TRUE (hasColour (image, juce::Rectangle<int> (200, 30).withCentre ({ 360, 85 + 130 }), Theme::TextDim, 30));

    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closed, 1);
    EXPECT_FALSE (p.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (p.keyPressed (juce::KeyPress ('a')));
    click (p.cancelButton);
    EXPECT_EQ (closed, 2);
}

TEST_P (ImportWizardScaled, TheFooterButtonsSitAtTheirPlaces)
{
    lib.addSynth ("Alpha");
    auto& p = open();
    p.openFor (lib.store.synths[0].id);
    const int W = p.getWidth(), H = p.getHeight();
    const int dp = px (Theme::DialogPad);
    const int y = H - dp - sc (40);
    EXPECT_EQ (p.backButton.getBounds(), juce::Rectangle<int> (dp, y, Widgets::idealButtonWidth (p.backButton), sc (40)));
    const auto font = Theme::font (Theme::FontSizeButton, Theme::Weight::SemiBold);
    const int nextWidth = std::max (sc (66), (int) std::ceil (Theme::textWidth (font, "Next")) + sc (34) + sc (6)
                                                + px (Theme::SmallIconSize));
    EXPECT_EQ (p.nextButton->getBounds(), juce::Rectangle<int> (W - dp - nextWidth, y, nextWidth, sc (40)));
    EXPECT_EQ (p.cancelButton.getRight(), p.nextButton->getX() - sc (10));
    EXPECT_EQ (p.cancelButton.getWidth(), Widgets::idealButtonWidth (p.cancelButton));

    // "Import" has no chevron, so the button narrows to its text.
    p.fileWell.chooserFinished (writeCsv ("Nr,Name,Bank Name\n0,A,B\n"));
    click (*p.nextButton);
    const int importWidth = std::max (sc (66), (int) std::ceil (Theme::textWidth (font, "Import")) + sc (34));
    EXPECT_EQ (p.nextButton->getWidth(), importWidth);
}

INSTANTIATE_TEST_SUITE_P (Scales, ImportWizardScaled, ::testing::Values (1.0f, 1.5f));

namespace
{
    class ImportWizardWindow : public ImportWizardTest {};
}

TEST_F (ImportWizardWindow, ClicksAndEscapeThroughTheWindowDriveTheSteps)
{
    TestWindow window (900, 600);
    if (! window.available())
        GTEST_SKIP() << "needs a display of its own";
    const auto id = lib.addSynth ("Alpha");
    auto& p = open();
    window.content().addAndMakeVisible (p);
    TestWindow::pump (30);

    const auto centreOf = [] (juce::Component& c) { return c.getLocalBounds().getCentre().toFloat(); };
    clickThroughPeer (*p.nextButton, centreOf (*p.nextButton));
    ASSERT_EQ (p.step, Step::SelectFile);
    p.fileWell.chooserFinished (writeCsv ("Nr,Name,Bank Name\n0,Window,Bank\n"));
    clickThroughPeer (*p.nextButton, centreOf (*p.nextButton));
    ASSERT_EQ (p.step, Step::Preview);
    clickThroughPeer (p.backButton, centreOf (p.backButton));
    ASSERT_EQ (p.step, Step::SelectFile);
    clickThroughPeer (*p.nextButton, centreOf (*p.nextButton));
    clickThroughPeer (*p.nextButton, centreOf (*p.nextButton));
    ASSERT_EQ (p.step, Step::Done);
    EXPECT_EQ (lib.synth (id).presets().size(), 1u);

    ASSERT_TRUE (window.focus (p));
    auto* peer = p.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (closed, 1);
}
