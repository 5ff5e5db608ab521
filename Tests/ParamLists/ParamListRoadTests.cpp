// The whole road in real windows, as a user takes it: a synth without a list,
// the offer answered, the section dialog (a screenshot of it kept in the test's
// folder), a row unticked, Import, and the list read back from the files.
#include "ParamLists/ParamsImportFlow.h"

#include "ParamLists/ParamListFlowSupport.h"
#include "ParamLists/ParamsCsvImporter.h"
#include "Support/AlertCapture.h"
#include "Support/ScopedEnvironment.h"
#include "UI/ConfirmOverlay.h"
#include "UI/Support/UiTest.h"
#include "UI/Theme.h"

using namespace Tavorin::Testing;

namespace
{
    // A click at the component's centre through its window; hit-testing and
    // modal blocking apply as for the user's.
    void click (juce::Component& component)
    {
        ASSERT_NE (component.getPeer(), nullptr);
        clickThroughPeer (component, component.getLocalBounds().getCentre().toFloat(), false);
    }

    class RoadWindow : public juce::DocumentWindow
    {
    public:
        RoadWindow() : juce::DocumentWindow ("Tavorin", Theme::Ground, 0)
        {
            setUsingNativeTitleBar (true);
            content.setSize (1000, 720);
            setContentNonOwned (&content, true);
            setResizable (false, false);
            setTopLeftPosition (40, 40);
            setVisible (true);
        }
        ~RoadWindow() override { clearContentComponent(); }

        juce::Component content;
    };

    class ParamListRoad : public UiTest
    {
    protected:
        void SetUp() override
        {
            UiTest::SetUp();
            if (! haveDisplay())
                GTEST_SKIP() << "runs in real windows";
            TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
            MidiGuide::Testing::forgetIndex();
            ASSERT_TRUE (MidiGuide::setApiBaseAddress (server.baseUrl()));
        }

        void TearDown() override
        {
            closeSectionDialogs();
            window.reset();
            runMessageLoopFor (20);
            MidiGuide::Testing::forgetIndex();
            MidiGuide::setApiBaseAddress (MidiGuide::defaultApiBaseAddress);
            UiTest::TearDown();
        }

        TempFolder temp;
        ScopedEnvironment tmpdir { "TMPDIR", temp.get().getFullPathName().toStdString() };
        GuideDatabase database { { { "Dave Smith Instruments", "Pro 3", "dave-smith-instruments", "pro-3", 124 },
                                   { "KORG", "RADIAS", "korg", "radias", 179 } } };
        LocalHttpServer server { [this] (const LocalHttpServer::Request& r) { return database.answer (r); } };
        std::unique_ptr<RoadWindow> window;
        AlertCapture alerts;
    };
}

TEST_F (ParamListRoad, ASynthWithoutAListGetsTheOfferedOneStoredOnDisk)
{
    ParamListLibrary library ("Pro 3", "");
    ASSERT_EQ (library.reread()->parameters.count (library.synthId), 0u);
    window = std::make_unique<RoadWindow>();
    auto& content = window->content;
    content.setLookAndFeel (lookAndFeel.get());
    TestWindow::pump (100);

    FlowCalls calls;
    ParamsImport::findOnMidiGuide (content, library.store, library.synthId, calls.onDone(), calls.onSynthChanged());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return Widgets::frontConfirmOverlay (content) != nullptr; }, 10000));
    auto* card = Widgets::frontConfirmOverlay (content);
    EXPECT_EQ (card->options.title, "MIDI parameters for Pro 3");
    EXPECT_EQ (card->confirmButton.getButtonText(), "Download and add");
    TestWindow::pump (100);
    click (card->confirmButton);

    const auto dialog = waitForSectionDialog();
    ASSERT_NE (dialog.panel, nullptr);
    auto& panel = *dialog.panel;
    EXPECT_EQ (calls.synthChanged, 1);
    EXPECT_EQ (dialog.window->getName(), "Select sections to import");
    EXPECT_TRUE (dialog.window->isOnDesktop());
    EXPECT_TRUE (dialog.window->isCurrentlyModal());
    TestWindow::pump (100);

    // The dialog as it shows, kept next to the test's files.
    const auto shot = panel.createComponentSnapshot (panel.getLocalBounds());
    const auto png = temp.get().getChildFile ("section-dialog.png");
    {
        juce::FileOutputStream out (png);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, out));
    }
    EXPECT_GT (png.getSize(), 0);
    ASSERT_EQ (shot.getWidth(), 560);
    ASSERT_EQ (shot.getHeight(), 620);
    EXPECT_TRUE (coloursMatch (shot.getPixelAt (3, 30), Theme::Card));
    EXPECT_TRUE (coloursMatch (shot.getPixelAt (3, 63), Theme::RowDivider));
    EXPECT_TRUE (coloursMatch (shot.getPixelAt (3, 620 - 64), Theme::RowDivider));
    ASSERT_EQ (panel.cards.size(), 1);
    const auto cardArea = panel.getLocalArea (panel.cards[0], panel.cards[0]->getLocalBounds());
    EXPECT_TRUE (coloursMatch (shot.getPixelAt (cardArea.getX() + cardArea.getWidth() / 2, cardArea.getY() + 3), Theme::Item));
    const auto rowsArea = panel.sectionList.getBounds();
    EXPECT_TRUE (coloursMatch (shot.getPixelAt (rowsArea.getX() + 40, rowsArea.getY() + panel.sectionList.getRowHeight() - 1),
                               Theme::RowDivider));

    // The user unticks the first row, then presses Import.
    auto* firstRow = panel.sectionList.getComponentForRowNumber (0);
    auto* row = dynamic_cast<SectionFilterPanel::RowComponent*> (firstRow);
    ASSERT_NE (row, nullptr);
    const auto dropped = panel.sections[0];
    const int droppedCount = panel.paramCounts[dropped];
    const int total = panel.totalParams;
    click (row->tick);
    EXPECT_FALSE (row->tick.getToggleState());
    EXPECT_EQ (panel.selected.count (dropped), 0u);
    click (panel.importButton);

    ASSERT_TRUE (alerts.waitFor (1));
    EXPECT_EQ (alerts.alerts()[0].title, "Parameters imported");
    EXPECT_TRUE (alerts.alerts()[0].message.startsWith ("Imported " + juce::String (total - droppedCount) + " parameter(s)"));
    runMessageLoopUntil ([] { return findSectionDialog().panel == nullptr; }, 5000);
    EXPECT_EQ (findSectionDialog().panel, nullptr);
    EXPECT_EQ (calls.done, 1);

    // What another window reads from the library files.
    const auto onDisk = library.reread();
    ASSERT_EQ (onDisk->parameters.count (library.synthId), 1u);
    const auto& stored = onDisk->parameters[library.synthId];
    EXPECT_EQ ((int) stored.params.size(), total - droppedCount);
    for (const auto& p : stored.params)
        EXPECT_NE (p.section, dropped);
    ASSERT_EQ (stored.sectionGroups.size(), 1u);
    EXPECT_EQ (stored.sectionGroups[0].label, "Oscillator");
    ASSERT_NE (onDisk->findSynth (library.synthId), nullptr);
    EXPECT_EQ (onDisk->findSynth (library.synthId)->manufacturer, "Dave Smith Instruments");
    EXPECT_TRUE (png.existsAsFile());

    content.setLookAndFeel (nullptr);
}
