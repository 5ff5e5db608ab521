// Settings in the real plug-in window on the test's own display: a backup made
// from the Backups tab and restored after the library changed brings the library
// back as it was. Each step's screen is read back from the X server and checked.
#include "Editor/PluginEditor.h"
#include "Editor/Support/MainLayoutRig.h"
#include "Editor/Support/XDriver.h"
#include "Panels/SettingsPanel.h"
#include "Plugin/PluginProcessor.h"
#include "Store/DataStore.h"
#include "Support/CardDriver.h"
#include "UI/Support/UiTest.h"

#include <gtest/gtest.h>

using namespace Tavorin::Testing;

namespace
{
    bool waitFor (const std::function<bool()>& done, int timeoutMs = 10000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done() && juce::Time::getMillisecondCounter() < end)
            TestWindow::pump (10);
        return done();
    }

    class SettingsWindow : public ::testing::Test
    {
    protected:
        UserSandbox user;
        const TempFolder& home = user.home;
    };
}

TEST_F (SettingsWindow, ABackupMadeAndRestoredBringsTheLibraryBack)
{
    TestWindow window (1024, 640);
    if (! window.available())
        GTEST_SKIP() << "needs a display of its own (TAVORIN_OWN_DISPLAY)";

    const auto written = writeSmallLibrary (home / "Library");
    TavorinAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<TavorinAudioProcessorEditor*> (created.get());
    ASSERT_NE (editor, nullptr);
    window.content().addAndMakeVisible (*editor);
    editor->setTopLeftPosition (0, 0);
    auto& layout = editor->mainLayout();
    auto& store = editor->dataStore();
    auto* peer = window.content().getPeer();
    ASSERT_NE (peer, nullptr);
    TestWindow::pump (200);

    // 1. Settings from the top bar: the sheet over the window.
    clickThroughPeer (layout.topBar.settingsButton, layout.topBar.settingsButton.getLocalBounds().getCentre().toFloat());
    auto* panel = dynamic_cast<SettingsPanel*> (layout.modalHost.content.get());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (20, 20, 984, 600));
    TestWindow::pump (50);
    auto shot = XDriver::grab (*peer);
    XDriver::save (shot, "SettingsWindow", "1-settings");
    EXPECT_TRUE (coloursMatch (shot.getPixelAt (5, 5), Theme::Ground.overlaidWith (Theme::ScrimColour), 8));
    EXPECT_FALSE (coloursMatch (shot.getPixelAt (10, 300), Theme::Card, 8));   // left of the sheet at 20

    // 2. The Backups tab, and an offline backup.
    const int rowH = panel->sideTabs.rowHeight();
    clickThroughPeer (panel->sideTabs, { 40.0f, rowH * 2.5f });
    ASSERT_EQ (panel->activeTab, SettingsPanel::Tab::Backups);
    auto& tab = *panel->backupsTab;
    ASSERT_TRUE (waitFor ([&] { return ! tab.loading && ! tab.busy; }));
    EXPECT_TRUE (tab.rows.empty());
    clickThroughPeer (tab.createButton, tab.createButton.getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE (waitFor ([&] { return ! tab.busy && ! tab.loading && tab.rows.size() == 1; }));
    TestWindow::pump (50);
    XDriver::save (XDriver::grab (*peer), "SettingsWindow", "2-backup-made");

    // 3. The library changes after the backup: Zeta is renamed on disk.
    store.updateSynthesizer (written.zetaId, "Zeta renamed", "Maker");
    ASSERT_EQ (store.findSynth (written.zetaId)->name, "Zeta renamed");

    // 4. Restore, confirmed on the card.
    auto* row = dynamic_cast<BackupsTab::RowComponent*> (tab.list.getComponentForRowNumber (0));
    ASSERT_NE (row, nullptr);
    clickThroughPeer (row->restoreButton, row->restoreButton.getLocalBounds().getCentre().toFloat());
    auto& host = Widgets::confirmHostFor (layout);
    ASSERT_TRUE (waitFor ([&] { return CardDriver::frontTitle (host).isNotEmpty(); }));
    TestWindow::pump (50);
    XDriver::save (XDriver::grab (*peer), "SettingsWindow", "3-restore-asked");
    ASSERT_TRUE (CardDriver::answer (host, Widgets::ConfirmResult::Confirm));
    ASSERT_TRUE (waitFor ([&] {
        auto* zeta = store.findSynth (written.zetaId);
        return ! tab.busy && zeta != nullptr && zeta->name == "Zeta";
    }));
    EXPECT_EQ (store.synths.size(), 2u);
    EXPECT_EQ (store.findSynth (written.zetaId)->presets().size(), 3u);
    TestWindow::pump (100);
    shot = XDriver::grab (*peer);
    XDriver::save (shot, "SettingsWindow", "4-restored");
    EXPECT_TRUE (coloursMatch (shot.getPixelAt (5, 5), Theme::Ground.overlaidWith (Theme::ScrimColour), 8));

    // 5. Closing Settings shows the restored library in the window.
    clickThroughPeer (panel->closeButton, panel->closeButton.getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE (waitFor ([&] { return ! layout.modalHost.isOpen(); }));
    EXPECT_EQ (layout.topBar.statusText, "Alpha" + juce::String::fromUTF8 (" \xe2\x80\x94 ") + "6 presets");
    TestWindow::pump (50);
    shot = XDriver::grab (*peer);
    XDriver::save (shot, "SettingsWindow", "5-closed");
    EXPECT_TRUE (coloursMatch (shot.getPixelAt (5, 300), Theme::Ground));

    window.content().removeChildComponent (editor);
    created.reset();
}
