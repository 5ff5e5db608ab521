#include "Panels/PanelFixtures.h"
#include "ParamLists/ParamListFlowSupport.h"
#include "Support/AlertCapture.h"
#include "Support/CardDriver.h"
#include "Support/LogCapture.h"
#include "Support/ScopedEnvironment.h"
#include "UI/Support/UiTest.h"

#include "GetPatches/ModelPicker.h"
#include "LibraryFiles/Durability.h"
#include "LibraryFiles/SaveJournal.h"
#include "LibraryFiles/SynthPackFile.h"
#include "Panels/SynthesizersTab.h"
#include "ParamLists/ParamsImportFlow.h"
#include "Services/AppMode.h"
#include "Store/BackupManager.h"
#include "UI/DialogParts.h"

using namespace Tavorin::Testing;
using Theme::px;

namespace
{
    int s (float n) { return px (n * Theme::CurrentScale); }

    // A click as the framework delivers it: posted, then run by the message loop.
    void click (juce::Button& button)
    {
        button.triggerClick();
        TestWindow::pump (10);
    }

    // Lets the tab search the lists of a small MIDI Guide on 127.0.0.1 only.
    class LocalGuide
    {
    public:
        LocalGuide()
            : database ({ { "Arturia", "MicroFreak", "arturia", "microfreak", 60 } }),
              server ([this] (const LocalHttpServer::Request& r) { return database.answer (r); }, 64)
        {
            MidiGuide::Testing::forgetIndex();
            EXPECT_TRUE (MidiGuide::setApiBaseAddress (server.baseUrl()));
        }
        ~LocalGuide()
        {
            MidiGuide::Testing::stopRequests();
            MidiGuide::Testing::forgetIndex();
            MidiGuide::setApiBaseAddress (MidiGuide::defaultApiBaseAddress);
        }

        GuideDatabase database;
        LocalHttpServer server;
    };

    class SynthesizersTabTest : public HostedUiTest
    {
    protected:
        void TearDown() override
        {
            tab.reset();
            closeSectionDialogs();
            HostedUiTest::TearDown();
        }

        SynthesizersTab& openTab()
        {
            tab = std::make_unique<SynthesizersTab> (lib.store);
            host->addAndMakeVisible (*tab);
            tab->setBounds (0, 0, 760, 500);
            tab->menuPresenter = [this] (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                                         PopupMenus::Handler handler) {
                shownMenu = PopupMenus::items (menu).size();
                menuItems = PopupMenus::items (menu);
                menuOptions = options;
                menuHandler = std::move (handler);
            };
            tab->chooserPresenter = [this] (const SynthesizersTab::ChooserRequest& request,
                                            std::function<void (const juce::File&)> done) {
                chooser = request;
                chooserDone = std::move (done);
            };
            return *tab;
        }

        juce::Rectangle<int> rowArea (int row) const
        {
            const int h = tab->list.getRowHeight();
            return { 0, tab->list.getY() + row * h, tab->list.getWidth(), h };
        }

        TempFolder home_;
        ScopedEnvironment home { "HOME", home_.get().getFullPathName().toStdString() };
        LocalGuide guide;
        AlertCapture alerts;
        PanelLibrary lib;
        std::unique_ptr<SynthesizersTab> tab;

        size_t shownMenu = 0;
        std::vector<juce::PopupMenu::Item> menuItems;
        juce::PopupMenu::Options menuOptions;
        PopupMenus::Handler menuHandler;
        SynthesizersTab::ChooserRequest chooser;
        std::function<void (const juce::File&)> chooserDone;
    };
}

TEST_F (SynthesizersTabTest, OneRowPerSynthWithTheActiveOneHighlighted)
{
    AppMode::ScopedStandalone plugin (false);
    const auto alpha = lib.addSynth ("Alpha", "Acme");
    const auto beta = lib.addSynth ("Beta", "Bolt");
    auto& t = openTab();
    t.setActiveSynth (beta);
    EXPECT_EQ (t.getNumRows(), 2);
    EXPECT_EQ (t.list.getName(), "synthesizers");
    EXPECT_EQ (t.list.getTitle(), "Synthesizers");
    EXPECT_EQ (t.list.getRowHeight(), 46);
    EXPECT_EQ (t.list.getY(), 48);
    EXPECT_EQ (t.list.getHeight() % 46, 0);

    auto* first = t.rowFor (0);
    auto* second = t.rowFor (1);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (first->synthId, alpha);
    EXPECT_EQ (first->nameEdit.getText(), "Alpha");
    EXPECT_EQ (first->manufacturerEdit.getText(), "Acme");
    EXPECT_FALSE (first->active);
    EXPECT_TRUE (second->active);
    EXPECT_EQ (first->manufacturerEdit.findColour (juce::TextEditor::textColourId), Theme::TextDim);
    EXPECT_EQ (second->manufacturerEdit.findColour (juce::TextEditor::textColourId), Theme::Text);
    EXPECT_EQ (second->nameEdit.getTitle(), "Synthesizer name");
    EXPECT_EQ (second->manufacturerEdit.getTooltip(), "Manufacturer (click to edit)");

    const auto image = render (t);
    for (int row = 0; row < 2; ++row)
    {
        const auto area = rowArea (row);
        const bool active = row == 1;
        // The band, the icon tile's top edge and the divider.
        if (active)
            EXPECT_TRUE (coloursMatch (image.getPixelAt (4, area.getCentreY()), Theme::ItemHover));
        else
            EXPECT_EQ (image.getPixelAt (4, area.getCentreY()).getAlpha(), 0);
        EXPECT_TRUE (coloursMatch (image.getPixelAt (s (8) + s (15), area.getY() + (45 - 30) / 2 + 1),
                                   active ? Theme::SelectedTab : Theme::Item));
        EXPECT_TRUE (coloursMatch (image.getPixelAt (area.getCentreX(), area.getBottom() - 1), Theme::RowDivider));
    }
    // The caption of the header.
    EXPECT_GT (paintedPixels (image.getClippedImage ({ 0, 0, 200, 40 })), 20);
}

TEST_F (SynthesizersTabTest, RowLayoutInAPluginHostHasNoGetPatchesButton)
{
    const auto id = lib.addSynth ("Alpha", "Acme");
    for (const bool standalone : { false, true })
    {
        AppMode::ScopedStandalone mode (standalone);
        auto& t = openTab();
        juce::String editBanks, getPatches;
        t.onEditBanks = [&] (const juce::String& synthId) { editBanks = synthId; };
        t.onGetPatches = [&] (const juce::String& synthId) { getPatches = synthId; };
        auto* row = t.rowFor (0);
        ASSERT_NE (row, nullptr);
        const int w = row->getWidth();

        EXPECT_EQ (row->moreButton.getBounds(), juce::Rectangle<int> (w - 8 - 32, (45 - 32) / 2, 32, 32));
        EXPECT_EQ (row->getPatchesButton.isVisible(), standalone);
        const auto& left = standalone ? (juce::Component&) row->getPatchesButton : (juce::Component&) row->moreButton;
        EXPECT_EQ (row->editBankButton.getRight(), left.getX() - 8);
        EXPECT_EQ (row->editBankButton.getWidth(), Widgets::idealButtonWidth (row->editBankButton) + 4);
        if (standalone)
        {
            EXPECT_EQ (row->getPatchesButton.getRight(), row->moreButton.getX() - 8);
        }
        EXPECT_EQ (row->nameEdit.getX(), 8 + 40);
        EXPECT_EQ (row->manufacturerEdit.getX(), row->nameEdit.getRight() + 4);
        EXPECT_EQ (row->manufacturerEdit.getRight(), row->editBankButton.getX() - 16);

        click (row->editBankButton);
        EXPECT_EQ (editBanks, id);
        if (standalone)
        {
            click (row->getPatchesButton);
            EXPECT_EQ (getPatches, id);
            // The chip sits inside the button's right end.
            EXPECT_EQ (row->getPatchesButton.chip.getRight(), row->getPatchesButton.getWidth() - 10);
        }
        tab.reset();
    }
}

TEST_F (SynthesizersTabTest, AnEmptyLibraryShowsTheFirstSynthBlockInTheListArea)
{
    auto& t = openTab();
    const auto image = render (t);
    const auto list = t.list.getBounds();
    const auto block = juce::Rectangle<int> (460, 120).withCentre (list.getCentre());
    const auto painted = paintedBounds (image.getClippedImage (list));
    ASSERT_FALSE (painted.isEmpty());
    const auto inTab = painted + list.getPosition();
    EXPECT_TRUE (block.contains (inTab)) << inTab.toString() << " not in " << block.toString();
    // The title line is centred on the block.
    EXPECT_NEAR (inTab.getCentreX(), block.getCentreX(), 4);
}

TEST_F (SynthesizersTabTest, ReturnStoresTheNameOnceAndEscapeRestoresBothFields)
{
    const auto id = lib.addSynth ("Alpha", "Acme");
    auto& t = openTab();
    int changes = 0;
    lib.store.onChanged = [&] { ++changes; };

    auto* row = t.rowFor (0);
    row->nameEdit.setText ("Junk", false);
    row->manufacturerEdit.setText ("More junk", false);
    row->textEditorEscapeKeyPressed (row->nameEdit);
    EXPECT_EQ (row->nameEdit.getText(), "Alpha");
    EXPECT_EQ (row->manufacturerEdit.getText(), "Acme");
    EXPECT_EQ (changes, 0);

    row->nameEdit.setText ("Renamed", false);
    row->textEditorReturnKeyPressed (row->nameEdit);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (lib.synth (id).name, "Renamed");
    EXPECT_EQ (t.synths[0].name, "Alpha"); // the refresh is posted
    TestWindow::pump (20);
    EXPECT_EQ (t.synths[0].name, "Renamed");
    EXPECT_EQ (lib.reread()->findSynth (id)->name, "Renamed");

    // A later commit without a change stores nothing.
    t.rowFor (0)->commit();
    EXPECT_EQ (changes, 1);

    // An edit of a synth that is gone reaches the store, which ignores it.
    lib.store.synths.clear();
    t.rowFor (0)->nameEdit.setText ("Ghost", false);
    t.rowFor (0)->commit();
    TestWindow::pump (20);
    EXPECT_EQ (t.getNumRows(), 0);
}

TEST_F (SynthesizersTabTest, ChoosingABuiltInModelAddsItUnderItsShortNameAndOffersItsList)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    auto& t = openTab();
    int parametersChanged = 0;
    t.onParametersChanged = [&] (const juce::String&) { ++parametersChanged; };
    click (t.addButton);
    auto* card = ModelPicker::Inspect::openCard (*host);
    ASSERT_NE (card, nullptr);
    EXPECT_EQ (ModelPicker::Inspect::button (*card, 0)->getButtonText(), "Add");
    EXPECT_EQ (ModelPicker::Inspect::button (*card, 2)->getButtonText(), "Add one not in the list");

    // Find the model on whichever tab lists it.
    int found = -1;
    for (int tabIndex = 0; tabIndex < 3 && found < 0; ++tabIndex)
    {
        ModelPicker::Inspect::setTab (*card, tabIndex);
        ModelPicker::Inspect::setSearch (*card, "MicroFreak");
        found = ModelPicker::Inspect::rowIds (*card).indexOf ("arturia-microfreak");
    }
    ASSERT_GE (found, 0);
    ModelPicker::Inspect::list (*card)->selectRow (found);
    click (*ModelPicker::Inspect::button (*card, 0));

    ASSERT_EQ (lib.store.synths.size(), 1u);
    const auto& added = lib.store.synths[0];
    EXPECT_EQ (added.name, "MicroFreak");
    EXPECT_EQ (added.manufacturer, "Arturia");
    EXPECT_EQ (added.fetch.profileId, "arturia-microfreak");
    EXPECT_EQ (added.fetch.deviceId, -1);
    EXPECT_TRUE (added.fetch.keepPatchData);
    EXPECT_EQ (t.getNumRows(), 1);

    // On disk as the next start reads it, not only in this window's memory.
    {
        const auto reread = lib.reread();
        const auto* stored = reread->findSynth (added.id);
        ASSERT_NE (stored, nullptr);
        EXPECT_EQ (stored->name, "MicroFreak");
        EXPECT_EQ (stored->fetch.profileId, "arturia-microfreak");
    }

    // The local MIDI Guide knows it: the offer comes, and taking it stores the list.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return CardDriver::frontTitle (*host).isNotEmpty(); }));
    EXPECT_EQ (CardDriver::frontTitle (*host), "MIDI parameters for MicroFreak");
    if (! haveDisplay())
        return; // the section dialog is a window
    ASSERT_TRUE (CardDriver::answer (*host, Widgets::ConfirmResult::Confirm));
    auto dialog = waitForSectionDialog();
    ASSERT_NE (dialog.panel, nullptr);
    click (dialog.panel->importButton);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return parametersChanged > 0; }));
    EXPECT_EQ (lib.store.parameters.count (added.id), 1u);

    // With a list, no second offer for the same synth.
    t.offeredKeys.clear();
    t.offerMidiGuide (added.id);
    runMessageLoopFor (200);
    EXPECT_EQ (CardDriver::frontTitle (*host), "");
}

TEST_F (SynthesizersTabTest, AddOneNotInTheListAddsANewSynthWithoutAnOffer)
{
    auto& t = openTab();
    click (t.addButton);
    auto* card = ModelPicker::Inspect::openCard (*host);
    ASSERT_NE (card, nullptr);
    click (*ModelPicker::Inspect::button (*card, 2));
    ASSERT_EQ (lib.store.synths.size(), 1u);
    EXPECT_EQ (lib.store.synths[0].name, "New synthesizer");
    EXPECT_EQ (lib.store.synths[0].manufacturer, "");
    EXPECT_TRUE (lib.store.synths[0].fetch.profileId.isEmpty());
    EXPECT_NE (lib.reread()->findSynth (lib.store.synths[0].id), nullptr);
    runMessageLoopFor (100);
    EXPECT_TRUE (t.offeredKeys.empty());
    EXPECT_EQ (CardDriver::frontTitle (*host), "");

    // Naming it after a model the guide knows makes the offer, once per name.
    auto* row = t.rowFor (0);
    row->nameEdit.setText ("MicroFreak", false);
    row->manufacturerEdit.setText ("Arturia", false);
    row->textEditorReturnKeyPressed (row->nameEdit);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return CardDriver::frontTitle (*host).isNotEmpty(); }));
    EXPECT_EQ (t.offeredKeys.size(), 1u);
    ASSERT_TRUE (CardDriver::answer (*host, Widgets::ConfirmResult::Cancel));
    t.rowFor (0)->commit();
    runMessageLoopFor (200);
    EXPECT_EQ (CardDriver::frontTitle (*host), "");
    EXPECT_EQ (lib.store.parameters.count (lib.store.synths[0].id), 0u);
}

TEST_F (SynthesizersTabTest, TheRowMenuHasItsFiveItemsAndEachReachesItsAction)
{
    const auto id = lib.addSynth ("Alpha", "Acme");
    auto& t = openTab();
    juce::String addPresets;
    t.onAddPresets = [&] (const juce::String& synthId) { addPresets = synthId; };
    auto* row = t.rowFor (0);
    click (row->moreButton);
    ASSERT_TRUE (menuHandler != nullptr);
    EXPECT_EQ (menuOptions.getTargetComponent(), &row->moreButton);
    EXPECT_EQ (menuOptions.getMinimumWidth(), 210);

    struct Item
    {
        int id;
        const char* text;
    };
    const Item expected[] = { { 1, "Add presets" }, { 2, "Add parameters" }, { 5, "Parameters from MIDI Guide" },
                              { 3, "Export" }, { 0, nullptr }, { 4, "Delete synthesizer" } };
    ASSERT_EQ (menuItems.size(), std::size (expected));
    for (size_t i = 0; i < menuItems.size(); ++i)
    {
        if (expected[i].text == nullptr)
        {
            EXPECT_TRUE (menuItems[i].isSeparator);
            continue;
        }
        EXPECT_EQ (menuItems[i].itemID, expected[i].id);
        EXPECT_EQ (menuItems[i].text, withEllipsis (expected[i].text));
        EXPECT_NE (menuItems[i].image, nullptr);
    }

    menuHandler (0);
    EXPECT_EQ (addPresets, "");
    menuHandler (1);
    EXPECT_EQ (addPresets, id);

    // Add parameters: a cancelled chooser changes nothing.
    menuHandler (2);
    EXPECT_EQ (chooser.title, "Select a parameters CSV (MIDI Guide format)");
    EXPECT_EQ (chooser.filter, "*.csv");
    EXPECT_FALSE (chooser.saving);
    chooserDone (juce::File());
    runMessageLoopFor (50);
    EXPECT_EQ (lib.store.parameters.count (id), 0u);
    EXPECT_TRUE (alerts.alerts().empty());

    // A dismissed menu of a tab that is gone does nothing.
    auto handler = menuHandler;
    tab.reset();
    handler (4);
    runMessageLoopFor (20);
    EXPECT_EQ (CardDriver::frontTitle (*host), "");
}

TEST_F (SynthesizersTabTest, ExportWritesTheFileAndCountsWhatWasWrittenAndLeftOut)
{
    const auto id = lib.addSynth ("My Synth: A/B", "Acme");
    const auto bank = lib.store.addBank (id, "A", 0, 0);
    lib.addPreset (id, bank, 0, "One");
    lib.addPreset (id, bank, 1, "Two");
    lib.addPreset (id, "no-bank", 2, "Lost");
    auto& t = openTab();

    t.rowMenuChosen (id, 3);
    EXPECT_EQ (chooser.title, "Export synth as CSV");
    EXPECT_TRUE (chooser.saving);
    EXPECT_EQ (chooser.filter, "*.csv");
    EXPECT_EQ (chooser.initialFile,
               juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("My_Synth__A_B.csv"));

    const auto file = home_ / "out.csv";
    chooserDone (file);
    ASSERT_TRUE (alerts.waitFor (1));
    EXPECT_EQ (alerts.alerts()[0].title, "Export complete");
    EXPECT_EQ (alerts.alerts()[0].message, "Exported 2 preset(s) to out.csv\n\n1 preset(s) left out: their bank is missing.");
    EXPECT_EQ (alerts.alerts()[0].icon, Tavorin::Alerts::Icon::info);
    EXPECT_TRUE (file.loadFileAsString().startsWith ("Nr,Name,Bank Name,MSB,LSB,Category,Notes\r\n0,One,A,0,0,,\r\n"));

    // Cancelled, and a synth deleted while the dialog was open: silent.
    t.exportFor (id);
    chooserDone (juce::File());
    t.exportFor (id);
    lib.store.synths.clear();
    chooserDone (home_ / "never.csv");
    runMessageLoopFor (50);
    EXPECT_EQ (alerts.alerts().size(), 1u);
    EXPECT_FALSE ((home_ / "never.csv").exists());
}

TEST_F (SynthesizersTabTest, AnExportThatCannotBeWrittenSaysWhere)
{
    const auto id = lib.addSynth ("Alpha");
    auto& t = openTab();
    const auto folder = home_ / "taken";
    folder.createDirectory();
    t.exportTo (id, folder);
    ASSERT_TRUE (alerts.waitFor (1));
    EXPECT_EQ (alerts.alerts()[0].title, "Export failed");
    EXPECT_EQ (alerts.alerts()[0].message, "Couldn't write to " + folder.getFullPathName());
    EXPECT_EQ (alerts.alerts()[0].icon, Tavorin::Alerts::Icon::warning);
}

TEST_F (SynthesizersTabTest, DeletingRemovesThePackFileRecordsItInTheJournalAndKeepsBackups)
{
    const auto keep = lib.addSynth ("Keep");
    const auto id = lib.addSynth ("Gone", "Acme");
    const auto bank = lib.store.addBank (id, "A", 0, 0);
    lib.addPreset (id, bank, 0, "Only");
    lib.store.saveAll();
    const auto backup = BackupManager (lib.folder.get(), 0).createBackup (BackupManager::Automatic, {});
    ASSERT_TRUE (backup.isDirectory());
    const auto pack = SynthPackFile { lib.folder.get() }.fileFor (id);
    ASSERT_TRUE (pack.existsAsFile());

    auto& t = openTab();
    int changes = 0;
    lib.store.onChanged = [&] { ++changes; };
    t.confirmDelete (id);
    EXPECT_EQ (CardDriver::frontTitle (*host), "Delete Gone?");
    EXPECT_EQ (CardDriver::frontMessage (*host), "\"Gone\" is removed from the library with its banks, 1 preset, "
                                                 "configurations and parameters. Backups are kept.");
    auto* card = Widgets::frontConfirmOverlay (*host);
    ASSERT_NE (card, nullptr);
    EXPECT_EQ (card->options.confirmText, "Delete synthesizer");
    EXPECT_FALSE (card->options.primary);

    // Cancel keeps everything.
    ASSERT_TRUE (CardDriver::answer (*host, Widgets::ConfirmResult::Cancel));
    runMessageLoopFor (20);
    EXPECT_TRUE (pack.existsAsFile());
    EXPECT_EQ (lib.store.synths.size(), 2u);

    t.confirmDelete (id);
    ASSERT_TRUE (CardDriver::answer (*host, Widgets::ConfirmResult::Confirm));
    runMessageLoopFor (20);
    EXPECT_FALSE (pack.exists());
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (t.getNumRows(), 1);
    EXPECT_EQ (t.synths[0].id, keep);
    EXPECT_EQ (lib.store.knownRevision (DataStore::packPath (id)), 0);

    const auto journal = (lib.folder / Tavorin::SaveJournal::journalName).loadFileAsString().trimEnd();
    // The pack's last record is its removal (library.json's rewrite may follow it).
    juce::String last;
    for (const auto& line : juce::StringArray::fromLines (journal))
        if (line.contains ("\"synths/" + id + ".json\""))
            last = line;
    EXPECT_TRUE (last.endsWith ("\"path\": \"synths/" + id + ".json\", \"root\": \"\"}")) << last;

    auto other = lib.reread();
    EXPECT_EQ (other->findSynth (id), nullptr);
    EXPECT_NE (other->findSynth (keep), nullptr);
    EXPECT_TRUE (backup.getChildFile ("synths/" + id + ".json").existsAsFile());

    // An empty synth counts " presets".
    const auto empty = lib.addSynth ("Empty");
    t.confirmDelete (empty);
    EXPECT_TRUE (CardDriver::frontMessage (*host).contains (", 0 presets, "));
    CardDriver::answer (*host, Widgets::ConfirmResult::Cancel);

    // Every configuration is deleted with the synth, so every configuration's presets are counted.
    const auto many = lib.addSynth ("Many");
    lib.addPreset (many, lib.store.addBank (many, "A", 0, 0), 0, "Main one");
    const auto live = lib.store.duplicateConfiguration (many, "main", "Live");
    lib.store.modifySynth (many, [&] (Synthesizer& s) {
        s.activeConfigurationId = live;
        s.activeConfiguration()->presets.push_back (s.configurations[0].presets[0]);
        s.activeConfiguration()->presets.push_back (s.configurations[0].presets[0]);
    });
    t.confirmDelete (many);
    EXPECT_TRUE (CardDriver::frontMessage (*host).contains (" with its banks, 4 presets, ")) << CardDriver::frontMessage (*host);
    CardDriver::answer (*host, Widgets::ConfirmResult::Cancel);
}

TEST_F (SynthesizersTabTest, DeletingWritesTheIndexFirstAndDeletesThePackOnlyAfterIt)
{
    const auto keep = lib.addSynth ("Keep");
    const auto id = lib.addSynth ("Gone", "Acme");
    lib.addPreset (id, lib.store.addBank (id, "A", 0, 0), 0, "Only");
    lib.store.saveAll();
    const auto pack = SynthPackFile { lib.folder.get() }.fileFor (id);
    ASSERT_TRUE (pack.existsAsFile());
    auto& t = openTab();
    juce::StringArray failures;
    lib.store.onSaveFailed = [&] (const juce::String& message) { failures.add (message); };

    auto removalRecorded = [&] {
        const auto journal = (lib.folder / Tavorin::SaveJournal::journalName).loadFileAsString();
        return journal.contains ("\"path\": \"synths/" + id + ".json\", \"root\": \"\"}");
    };

    // library.json cannot be replaced: the synth stays listed, so its pack stays too.
    auto failing = Tavorin::Durability::platformCalls();
    failing.rename = [] (const char* from, const char* to)
    {
        if (juce::String (to).endsWith ("/library.json"))
        {
            errno = EIO;
            return -1;
        }
        return Tavorin::Durability::platformCalls().rename (from, to);
    };
    {
        Tavorin::Durability::ScopedSystemCalls scoped (failing);
        t.deleteSynth (id);
    }
    EXPECT_EQ (failures, juce::StringArray { DataStore::saveFailedMessage ({ "library.json" }) });
    EXPECT_TRUE (pack.existsAsFile());
    EXPECT_FALSE (removalRecorded());
    ASSERT_EQ (lib.store.synths.size(), 2u);
    EXPECT_EQ (lib.store.synths[1].id, id);
    EXPECT_EQ (lib.store.synths[1].presets().size(), 1u);
    EXPECT_TRUE (lib.store.isLoaded (id));
    EXPECT_EQ (t.getNumRows(), 2);
    {
        const auto reread = lib.reread();
        ASSERT_NE (reread->findSynth (id), nullptr);
        EXPECT_EQ (reread->findSynth (id)->presets().size(), 1u);
    }

    // A pack that cannot be deleted is logged and not recorded as removed.
    pack.deleteFile();
    ASSERT_TRUE (pack.getChildFile ("inside").create());
    {
        LogCapture log;
        t.deleteSynth (id);
        EXPECT_TRUE (log.text().contains ("SynthesizersTab: couldn't delete " + pack.getFullPathName()));
    }
    EXPECT_TRUE (pack.isDirectory());
    EXPECT_FALSE (removalRecorded());
    EXPECT_EQ (lib.store.findSynth (id), nullptr);
    EXPECT_EQ (lib.reread()->findSynth (id), nullptr);
    EXPECT_NE (lib.reread()->findSynth (keep), nullptr);
    EXPECT_EQ (failures.size(), 1);
}

TEST_F (SynthesizersTabTest, WithoutAStorageFolderDeletingOnlyForgetsTheSynth)
{
    DataStore memoryOnly;
    const auto id = memoryOnly.addSynthesizer ("Alpha", {});
    SynthesizersTab t (memoryOnly);
    t.deleteSynth (id);
    EXPECT_TRUE (memoryOnly.synths.empty());
    EXPECT_EQ (t.getNumRows(), 0);
    t.deleteSynth ("no-such-id");
    t.confirmDelete ("no-such-id");
}

TEST_F (SynthesizersTabTest, CompletionsOfAGoneTabDoNothing)
{
    const auto id = lib.addSynth ("Alpha");
    auto& t = openTab();
    int calls = 0;
    t.onParametersChanged = [&] (const juce::String&) { ++calls; };
    auto imported = t.importedCallback();
    auto changed = t.synthChangedCallback();
    imported (id);
    EXPECT_EQ (calls, 1);
    t.exportFor (id);
    auto done = chooserDone;
    tab.reset();
    imported (id);
    changed();
    done (home_ / "late.csv");
    runMessageLoopFor (20);
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE ((home_ / "late.csv").exists());
    EXPECT_TRUE (alerts.alerts().empty());
}

TEST_F (SynthesizersTabTest, EveryRowKindRendersForALook)
{
    AppMode::ScopedStandalone standalone (true);
    lib.addSynth ("Alpha", "Acme");
    const auto beta = lib.addSynth ("MicroFreak", "Arturia");
    lib.addSynth ("Gamma", "");
    auto& t = openTab();
    t.setActiveSynth (beta);
    const auto image = render (t);
    // For a look at it: build/Tests/synthesizers-tab.png (or in TAVORIN_TEST_PICTURES).
    EXPECT_TRUE (savePicture (image, Theme::Card, juce::File (TAVORIN_BUILD_DIR).getChildFile ("Tests"), "synthesizers-tab"));
    // The Beta chip of the Get patches button is painted inside it.
    auto* row = t.rowFor (1);
    const auto chip = row->getPatchesButton.chip.getBounds() + row->getPatchesButton.getPosition() + row->getPosition()
                    + t.list.getPosition();
    EXPECT_GT (paintedPixels (image.getClippedImage (chip)), 20);
}

namespace
{
    class SynthesizersTabWindow : public SynthesizersTabTest {};

    void moveMouse (juce::Component& over, juce::Point<float> position)
    {
        auto* peer = over.getPeer();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                peer->getComponent().getLocalPoint (&over, position), {},
                                juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
        TestWindow::pump (10);
    }
}

TEST_F (SynthesizersTabWindow, MovingFromTheNameToTheMakerCommitsTheNameButOffersOnlyWhenBothAreLeft)
{
    TestWindow window (900, 600);
    if (! window.available())
        GTEST_SKIP() << "needs a display of its own";
    const auto id = lib.addSynth ("Micro", "Arturia");
    auto& t = openTab();
    window.content().addAndMakeVisible (t);
    TestWindow::pump (30);
    auto* row = t.rowFor (0);
    ASSERT_NE (row, nullptr);

    ASSERT_TRUE (window.focus (row->nameEdit));
    EXPECT_EQ (row->nameEdit.getHighlightedText(), "Micro");
    row->nameEdit.setText ("MicroFreak", true);
    ASSERT_TRUE (window.focus (row->manufacturerEdit));
    EXPECT_EQ (lib.synth (id).name, "MicroFreak");
    row->manufacturerEdit.setText ("Artu", true);
    TestWindow::pump (100);
    // The posted refresh ran: the focused field keeps what is being typed.
    EXPECT_EQ (t.synths[0].name, "MicroFreak");
    EXPECT_EQ (t.rowFor (0)->manufacturerEdit.getText(), "Artu");
    EXPECT_TRUE (t.offeredKeys.empty());
    EXPECT_EQ (CardDriver::frontTitle (window.content()), "");

    t.rowFor (0)->manufacturerEdit.setText ("Arturia", true);
    ASSERT_TRUE (window.focus (t.addButton));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return CardDriver::frontTitle (window.content()).isNotEmpty(); }));
    EXPECT_EQ (CardDriver::frontTitle (window.content()), "MIDI parameters for MicroFreak");
    CardDriver::answer (window.content(), Widgets::ConfirmResult::Cancel);
    TestWindow::pump (30);
}

TEST_F (SynthesizersTabWindow, HoverShowsTheMakerPlaceholderAndANewSynthGetsTheFocus)
{
    TestWindow window (900, 600);
    if (! window.available())
        GTEST_SKIP() << "needs a display of its own";
    lib.addSynth ("Alpha", "");
    auto& t = openTab();
    window.content().addAndMakeVisible (t);
    TestWindow::pump (30);
    auto* row = t.rowFor (0);
    ASSERT_NE (row, nullptr);

    moveMouse (*row, { (float) row->getWidth() / 2, (float) row->getHeight() / 2 });
    moveMouse (*row, { (float) row->getWidth() / 2 + 1, (float) row->getHeight() / 2 });
    EXPECT_TRUE (row->hovered);
    EXPECT_EQ (row->manufacturerEdit.getTextToShowWhenEmpty(), "Manufacturer");
    EXPECT_TRUE (coloursMatch (render (*row).getPixelAt (4, row->getHeight() / 2),
                               Theme::ItemHover.withAlpha ((juce::uint8) 0x99), 3));
    moveMouse (t, { 10.0f, 10.0f });
    EXPECT_EQ (row->manufacturerEdit.getTextToShowWhenEmpty(), "");

    click (t.addButton);
    auto* card = ModelPicker::Inspect::openCard (window.content());
    ASSERT_NE (card, nullptr);
    click (*ModelPicker::Inspect::button (*card, 2));
    TestWindow::pump (50);
    auto* added = t.rowFor (1);
    ASSERT_NE (added, nullptr);
    EXPECT_TRUE (added->nameEdit.hasKeyboardFocus (false));
    EXPECT_EQ (added->nameEdit.getHighlightedText(), "New synthesizer");
    // Focus in the maker field shows the placeholder without the mouse.
    ASSERT_TRUE (window.focus (added->manufacturerEdit));
    EXPECT_EQ (added->manufacturerEdit.getTextToShowWhenEmpty(), "Manufacturer");
}

TEST_F (SynthesizersTabTest, ParametersFromMidiGuideOffersAListOrSaysThereIsNone)
{
    const auto known = lib.addSynth ("MicroFreak", "Arturia");
    const auto unknown = lib.addSynth ("Zyxwv Qrst", "Nobody");
    auto& t = openTab();

    t.rowMenuChosen (unknown, 5);
    ASSERT_TRUE (alerts.waitFor (1));
    EXPECT_EQ (CardDriver::frontTitle (*host), "");

    t.rowMenuChosen (known, 5);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return CardDriver::frontTitle (*host).isNotEmpty(); }));
    EXPECT_EQ (CardDriver::frontTitle (*host), "MIDI parameters for MicroFreak");
    CardDriver::answer (*host, Widgets::ConfirmResult::Cancel);
    runMessageLoopFor (20);
    EXPECT_EQ (lib.store.parameters.count (known), 0u);
}

namespace
{
    class SynthesizersTabScaled : public AtScale<SynthesizersTabTest> {};
}

TEST_P (SynthesizersTabScaled, HeaderListAndRowFollowTheScale)
{
    AppMode::ScopedStandalone plugin (false);
    lib.addSynth ("Alpha", "Acme");
    auto& t = openTab();
    const float k = s();
    const auto r = [k] (float n) { return px (n * k); };
    const int hh = r (40);
    const int buttonWidth = Widgets::idealButtonWidth (t.addButton) + r (8);
    EXPECT_EQ (t.addButton.getBounds(), juce::Rectangle<int> (760 - buttonWidth, (hh - px (Theme::ControlHeight)) / 2,
                                                               buttonWidth, px (Theme::ControlHeight)));
    EXPECT_EQ (t.list.getRowHeight(), r (46));
    EXPECT_EQ (t.list.getY(), hh + r (8));
    EXPECT_EQ (t.list.getHeight(), (500 - hh - r (8)) / r (46) * r (46));

    auto* row = t.rowFor (0);
    ASSERT_NE (row, nullptr);
    const int inner = row->getHeight() - 1;
    EXPECT_EQ (row->moreButton.getBounds(), juce::Rectangle<int> (760 - r (8) - r (32), (inner - r (32)) / 2, r (32), r (32)));
    EXPECT_EQ (row->editBankButton.getRight(), row->moreButton.getX() - r (8));
    EXPECT_EQ (row->nameEdit.getX(), r (8) + r (30) + r (10));
    EXPECT_GE (row->nameEdit.getWidth(), r (60));
}

INSTANTIATE_TEST_SUITE_P (Scales, SynthesizersTabScaled, ::testing::Values (1.0f, 1.5f));
