// The window's first load, opened and closed at each stage of it: what the
// window shows meanwhile, what the completion registers, and what closing
// leaves behind (nothing running, no entry, the host thread never held long).
#include "Editor/Support/EditorRig.h"
#include "LibraryFiles/SaveJournal.h"
#include "Store/BackupManager.h"
#include "Store/MaintenanceJob.h"
#include "Store/PresenceRegistry.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Tavorin::Testing;

namespace
{
    // The tests open editor windows over a library folder, hold the background load with a
    // LoadGate where its timing matters, and pump the message loop so that completions arrive.
    // They then compare the window, the store lent to the processor and the registry file in the
    // folder, where an open window has an entry. Resetting created closes the window, and several
    // tests check what that leaves. Delays such as housekeepingDelayMs are set after open() but
    // before the loop runs again, because the completion that uses them is delivered there.
    class PluginEditorLoad : public EditorRig
    {
    protected:
        juce::File registryOf (const juce::File& folder) { return folder.getChildFile (Tavorin::PresenceRegistry::registryFileName); }

        // The ids of the registry's entries.
        std::vector<juce::String> entriesOf (const juce::File& folder)
        {
            std::vector<juce::String> ids;
            for (const auto& entry : Tavorin::readEntries (registryOf (folder)))
                ids.push_back (entry.instanceId);
            return ids;
        }

        // The housekeeping object appears with the load's completion, so null means not started
        // yet, not finished. Waiting this way also delivers what the job posts; a test that must
        // keep those messages back has to wait without the loop.
        bool waitForHousekeeping()
        {
            return runMessageLoopUntil ([this] {
                return editor().housekeeping() != nullptr && ! editor().housekeeping()->isThreadRunning();
            });
        }
    };

    // Logged by a housekeeper that leaves the cleaning and the backup to another one; tests look
    // for it or count it.
    const juce::String skipLine = juce::String::fromUTF8 ("TavorinStudio: MaintenanceJob skipping cleanupOrphans/createBackup");
}

TEST_F (PluginEditorLoad, WhileTheLoadRunsTheOverlayCoversTheWindowAndTheProcessorHasNoStore)
{
    const auto folder = libraryFolder();
    // The gate has to exist before open(), which starts the load.
    LoadGate gate;
    auto& window = open();
    ASSERT_TRUE (gate.waitForLoad());

    EXPECT_TRUE (window.isLoading());
    EXPECT_TRUE (window.overlay().isVisible());
    EXPECT_EQ (window.overlay().getBounds(), window.getLocalBounds());
    EXPECT_FALSE (window.mainLayout().isEnabled()) << "keys must not reach the store being read";
    EXPECT_EQ (lentStore(), nullptr);

    // The overlay's own picture: the near-black veil with its two lines.
    const auto picture = render (window.overlay());
    // JUCE colours are written alpha first: 0xEB is 235 of 255, about 92 percent opaque. The
    // corner pixel lies clear of the text lines.
    EXPECT_TRUE (coloursMatch (picture.getPixelAt (5, 5), juce::Colour (0xEB0E0E10)));

    gate.release();
    ASSERT_TRUE (waitUntilLoaded());
    EXPECT_FALSE (window.overlay().isVisible());
    EXPECT_TRUE (window.mainLayout().isEnabled());
    // Compares addresses: the processor is lent the window's own store, not a copy of it.
    EXPECT_EQ (lentStore(), &window.dataStore());
    EXPECT_EQ (window.dataStore().synths.size(), 2u);
    EXPECT_EQ (pluginState().storageFolder, folder.getFullPathName());
    EXPECT_EQ (entriesOf (folder), (std::vector<juce::String> { window.presenceEntry()->getInstanceId() }));
    ASSERT_NE (window.housekeeping(), nullptr);
    EXPECT_EQ (window.housekeeping()->folder, folder);
    EXPECT_TRUE (alerts.alerts().empty());

    // The checks that follow run without pumping the loop, so with the lock free the entry and the
    // lent store must both be gone when closing returns.
    created.reset();
    EXPECT_FALSE (registryOf (folder).exists()) << "the last entry takes the registry file with it";
    EXPECT_EQ (lentStore(), nullptr);
}

TEST_F (PluginEditorLoad, ClosingDuringTheLoadHandsItOffAndRegistersNothing)
{
    const auto folder = libraryFolder();
    LoadGate gate;
    auto& window = open();
    ASSERT_TRUE (gate.waitForLoad());
    // A weak pointer observes the store's lifetime without extending it; a strong one would keep
    // the store alive and the wait below would never succeed.
    const auto share = window.storeShare();

    // The gate is opened from a second thread because this one is busy closing the window. It must
    // be joined before it leaves scope, as destroying a joinable std::thread ends the process.
    std::thread releaser ([&] { std::this_thread::sleep_for (std::chrono::milliseconds (100)); gate.release(); });
    created.reset();
    releaser.join();

    // Closing did not wait for the job: it ends on a process thread and lets the store go.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return share.expired(); }));
    runMessageLoopFor (50); // the completion it posted finds the window gone
    EXPECT_FALSE (registryOf (folder).exists());
    EXPECT_EQ (lentStore(), nullptr);
    // A completed load writes its folder into the plugin state, so an empty value shows that the
    // completion did nothing.
    EXPECT_TRUE (pluginState().storageFolder.isEmpty());
}

TEST_F (PluginEditorLoad, ALoadStillRunningAfterTheWaitIsLeftToTheProcessWithoutHoldingTheHost)
{
    const auto folder = libraryFolder();
    LogCapture log;
    // Declared outside the block so that it can still be asked after the gate is gone.
    std::weak_ptr<DataStore> share;

    {
        LoadGate gate;
        auto& window = open();
        ASSERT_TRUE (gate.waitForLoad());
        share = window.storeShare();
        // The gate stays shut for the whole close, so this shortened wait is bound to run out and
        // closing takes the path that leaves the job behind.
        window.loadWaitMs = 50;

        const auto before = juce::Time::getMillisecondCounter();
        created.reset();
        // The bound is far above the 50 ms wait to leave room for a slow machine. The unsigned
        // difference stays right even if the millisecond counter wraps in between.
        EXPECT_LT (juce::Time::getMillisecondCounter() - before, 5000u);
        EXPECT_TRUE (log.contains ("TavorinStudio: LoadJob still reading at close"));
        EXPECT_FALSE (share.expired()) << "the late job still holds its store";
    }

    // The gate opened: the job ends on the process's thread and lets go of the store.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return share.expired(); }));
    runMessageLoopFor (50);
    EXPECT_FALSE (registryOf (folder).exists());
    EXPECT_EQ (lentStore(), nullptr);
}

TEST_F (PluginEditorLoad, AHeldPresenceLockHoldsNeitherTheOpeningNorTheClosingWindow)
{
    const auto folder = libraryFolder();
    LogCapture log;
    // Taken by the test itself, standing in for another window that is busy with the registry.
    auto held = std::make_unique<Tavorin::RegistryLock> (folder);
    ASSERT_TRUE (held->isHeld());

    // Opening: the load completes without the lock, and the window is listed once it is free.
    auto& window = openLoaded();
    ASSERT_NE (window.presenceEntry(), nullptr);
    // The entry object exists once the load completes, but counts as listed only when it has been
    // written to the registry file, which needs the lock.
    EXPECT_FALSE (window.presenceEntry()->isListed());
    EXPECT_FALSE (registryOf (folder).exists());
    held.reset();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return window.presenceEntry()->isListed(); }));
    EXPECT_EQ (entriesOf (folder), (std::vector<juce::String> { window.presenceEntry()->getInstanceId() }));

    // Closing: the entry stays while another holds the lock, and goes once it is free.
    held = std::make_unique<Tavorin::RegistryLock> (folder);
    ASSERT_TRUE (held->isHeld());
    created.reset();
    // Closing returned with the lock still held, so the removal was handed over rather than waited
    // for.
    EXPECT_TRUE (log.contains ("TavorinStudio: a process thread removes this window's presence entry once the lock is free"));
    EXPECT_TRUE (registryOf (folder).exists());
    held.reset();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! registryOf (folder).exists(); }));
}

TEST_F (PluginEditorLoad, ADamagedLibraryIsRecoveredFromItsBackupAndTheFilesListed)
{
    const auto folder = libraryFolder();
    // The backup is made while the library is intact; a default File would mean that none was
    // made.
    ASSERT_NE (BackupManager (folder, 0).createBackup (BackupManager::Offline, {}), juce::File());
    auto index = folder.getChildFile ("library.json");
    auto text = index.loadFileAsString();
    // The search starts at the payload, so the name that gets changed is part of the library's
    // content and not of anything before it.
    const auto at = text.indexOf (text.indexOf ("\"payload\""), "Zeta");
    ASSERT_GT (at, 0);
    // Four characters replace four inside a string, so the file remains valid JSON and only a
    // check of its content can notice the damage.
    ASSERT_TRUE (index.replaceWithText (text.replaceSection (at, 4, "Zxta"), false, false, "\r\n"));

    auto& window = openLoaded();
    EXPECT_EQ (window.dataStore().synths.size(), 2u);
    ASSERT_EQ (alertTitles(), (std::vector<juce::String> { "Tavorin - recovered from backup" }));
    EXPECT_TRUE (alerts.alerts()[0].message.contains ("library.json"));
    EXPECT_TRUE (window.dataStore().recoveryEvents.empty()) << "shown once";
    EXPECT_EQ (entriesOf (folder).size(), 1u);
}

TEST_F (PluginEditorLoad, AnotherProcessesEntryIsListedAndKeepsTheHousekeeping)
{
    const auto folder = libraryFolder();
    // Process 1 is alive and has the lowest id: it owns the folder's housekeeping.
    ASSERT_TRUE (Tavorin::writeEntries (registryOf (folder), { { "0123456789abcdef0123456789abcdef", 1, "", "2026-12-26T10:00:00.000+0000" } }));
    LogCapture log;

    auto& window = open();
    // Removes the delay before housekeeping starts. Setting it after open() is early enough, since
    // the completion arrives through the message loop that waitUntilLoaded() runs.
    window.housekeepingDelayMs = 0;
    ASSERT_TRUE (waitUntilLoaded());

    ASSERT_EQ (alertTitles(), (std::vector<juce::String> { "Tavorin - shared folder" }));
    EXPECT_TRUE (alerts.alerts()[0].message.startsWith ("This storage folder is also open in 1 other Tavorin instance(s):\n"
                                                        "\n  - pid 1 on this host (attached 2026-12-26T10:00:00.000+0000)\n\n"));
    EXPECT_EQ (entriesOf (folder).size(), 2u);

    ASSERT_TRUE (waitForHousekeeping());
    EXPECT_TRUE (log.contains (skipLine));
    // A folder that does not exist counts as zero children, so this holds whether or not the
    // backups folder was created.
    EXPECT_FALSE (folder.getChildFile (BackupManager::backupsFolderName).getNumberOfChildFiles (juce::File::findDirectories) > 0);

    created.reset();
    // Closing removes just the window's own entry; the registry file stays because the other
    // process is still listed in it.
    EXPECT_EQ (entriesOf (folder), (std::vector<juce::String> { "0123456789abcdef0123456789abcdef" }));
}

TEST_F (PluginEditorLoad, TwoWindowsOfOneProcessHaveOneHousekeeper)
{
    libraryFolder();
    LogCapture log;
    // A second processor in the same process shares the process id, so the id alone cannot decide
    // which window does the housekeeping.
    TavorinAudioProcessor second;

    auto& first = open();
    first.housekeepingDelayMs = 0;
    std::unique_ptr<juce::AudioProcessorEditor> other (second.createEditorIfNeeded());
    auto& otherWindow = *dynamic_cast<TavorinAudioProcessorEditor*> (other.get());
    otherWindow.housekeepingDelayMs = 0;

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! first.isLoading() && ! otherWindow.isLoading(); }));
    // Both housekeeping pointers are used without a null check, which relies on the wait above:
    // they are set when the loads complete.
    ASSERT_TRUE (runMessageLoopUntil ([&] {
        return ! first.housekeeping()->isThreadRunning() && ! otherWindow.housekeeping()->isThreadRunning();
    }));

    // Both are windows of the lowest live process; only one of them cleans up and backs up.
    int skips = 0;
    for (const auto& line : log.lines())
        skips += line.contains (skipLine) ? 1 : 0;
    // Two windows and one skip leave exactly one that did the work. Zero would mean both did it,
    // two that neither did.
    EXPECT_EQ (skips, 1);

    // JUCE requires an editor to be deleted before its processor, so this window goes before
    // second does.
    other.reset();
}

TEST_F (PluginEditorLoad, JournalMismatchesAreShownOnceAndAcknowledged)
{
    const auto folder = libraryFolder();
    Tavorin::SaveJournal journal (folder);
    // The journal now names a root the file does not have, which is what an interrupted save looks
    // like to the next window.
    journal.record (folder.getChildFile ("library.json"), "not-the-root-on-disk");
    const auto acked = folder.getChildFile (Tavorin::SaveJournal::acknowledgedName);
    // The existing file lacks a final line break on purpose: what is appended must begin with one,
    // or the new record would run into the old line.
    ASSERT_TRUE (acked.replaceWithText ("older\tline\twithout-break", false, false, "\n"));

    auto& window = open();
    window.housekeepingDelayMs = 0;
    ASSERT_TRUE (waitUntilLoaded());
    ASSERT_TRUE (alerts.waitFor (1));
    ASSERT_EQ (alertTitles(), (std::vector<juce::String> { "Tavorin - save journal mismatch" }));
    EXPECT_EQ (alerts.alerts()[0].message,
               "Tavorin detected that 1 file(s) on disk don't match the save journal. This usually means a previous save "
               "was interrupted (power loss, crash, kill). Compare the listed files against the most recent backup if "
               "anything looks wrong:\n\n  - library.json");

    const auto root = Tavorin::SaveJournal::rootOnDisk (folder.getChildFile ("library.json"));
    // The old text is kept and ended with a line break. The new record then holds the file name,
    // the journal's root and the root on disk, separated by tabs.
    EXPECT_EQ (acked.loadFileAsString(), "older\tline\twithout-break\r\nlibrary.json\tnot-the-root-on-disk\t" + root + "\r\n");

    // A second window finds nothing new to report.
    created.reset();
    auto& again = open();
    again.housekeepingDelayMs = 0;
    ASSERT_TRUE (waitUntilLoaded());
    // Waits until the second check has finished, then pumps a little longer, so that a repeated
    // alert would have had time to appear. The count of one is the first window's alert.
    ASSERT_TRUE (waitForHousekeeping());
    runMessageLoopFor (50);
    EXPECT_EQ (alerts.alerts().size(), 1u);
}

TEST_F (PluginEditorLoad, MismatchesFoundAfterTheWindowClosedAreNotAcknowledged)
{
    const auto folder = libraryFolder();
    Tavorin::SaveJournal (folder).record (folder.getChildFile ("library.json"), "not-the-root-on-disk");

    auto& window = open();
    window.housekeepingDelayMs = 0;
    ASSERT_TRUE (waitUntilLoaded());

    // The job posts its mismatches; the window closes before they are delivered.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    // Sleeps instead of pumping the loop, because pumping would deliver the posted mismatches to
    // the open window. The deadline of 20 seconds keeps a stuck job from hanging the test.
    while (window.housekeeping()->isThreadRunning() && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    created.reset();
    // Only now can the posted message be delivered, and the window it was meant for is gone.
    runMessageLoopFor (100);

    EXPECT_TRUE (alerts.alerts().empty());
    EXPECT_FALSE (folder.getChildFile (Tavorin::SaveJournal::acknowledgedName).exists())
        << "never shown, so reported again by the next window";
}

TEST_F (PluginEditorLoad, AFolderChosenInSettingsIsRegisteredAndTheFirstOneLeft)
{
    const auto first = libraryFolder();
    const auto chosen = user.home / "Other library";
    writeSmallLibrary (chosen);
    Tavorin::Prefs::saveFolderPref (first.getFullPathName());

    auto& window = openLoaded();
    ASSERT_EQ (entriesOf (first).size(), 1u);

    // Replaces the folder chooser with one that answers at once, so no native dialog opens.
    window.mainLayout().settingsActions.folderPresenter = [chosen] (const juce::File&, std::function<void (const juce::File&)> done) { done (chosen); };
    window.mainLayout().settingsActions.chooseStorageFolder ({});
    ASSERT_TRUE (waitUntilLoaded()) << "the chosen folder is read behind the overlay";

    // The window was the only one listed in the first folder, so leaving it removes the whole
    // registry file.
    EXPECT_FALSE (registryOf (first).exists()) << "the first folder's entry is left";
    EXPECT_EQ (entriesOf (chosen), (std::vector<juce::String> { window.presenceEntry()->getInstanceId() }));
    ASSERT_NE (window.housekeeping(), nullptr);
    EXPECT_EQ (window.housekeeping()->folder, chosen);
    EXPECT_TRUE (window.housekeeping()->isThreadRunning());
    EXPECT_EQ (pluginState().storageFolder, chosen.getFullPathName());

    // Reloading the same folder keeps the entry it has.
    const auto id = window.presenceEntry()->getInstanceId();
    window.mainLayout().settingsActions.reloadLibrary ({});
    ASSERT_TRUE (waitUntilLoaded());
    // The same id proves that the entry was kept, not removed and written again under a new one.
    EXPECT_EQ (entriesOf (chosen), (std::vector<juce::String> { id }));

    created.reset();
    EXPECT_FALSE (registryOf (chosen).exists());
}

// While Settings reloads the library the processor holds no store; a version
// a host restores meanwhile joins the reloaded library, as after the first load.
TEST_F (PluginEditorLoad, ASettingsReloadTakesTheStoreBackAndKeepsTheVersionsMadeMeanwhile)
{
    libraryFolder();
    auto& window = openLoaded();
    const auto key = Parameters::ParametersState::keyFor (library.zetaId, library.softPadId);

    // Starts as a non-null pointer so that finding null later proves both that the callback ran
    // and that the store had been taken back.
    DataStore* lentDuringReload = &window.dataStore();
    auto& layout = window.mainLayout();
    // The original callback is copied into the capture before the wrapper replaces it. The wrapper
    // calls it first, because the test wants to see the processor after the store has been taken
    // back.
    layout.onLibraryReloading = [&, takeBack = layout.onLibraryReloading]
    {
        takeBack();
        lentDuringReload = lentStore();
        // The versions are shared processor state, so the write is made under stateMutex. It
        // happens with no store lent, the moment at which a host's restore could otherwise lose
        // its versions.
        Tavorin::ScopedPiLock lock (processor.stateMutex);
        processor.parametersState.modifieds[key] = { { "kept", "Kept", { { "Amp::Level", 9 } } } };
    };

    layout.settingsActions.reloadLibrary ({});
    ASSERT_TRUE (waitUntilLoaded());

    EXPECT_EQ (lentDuringReload, nullptr);
    EXPECT_EQ (lentStore(), &window.dataStore());
    auto* synth = window.dataStore().findSynth (library.zetaId);
    ASSERT_NE (synth, nullptr);
    ASSERT_NE (synth->activeConfiguration(), nullptr);
    // operator[] adds an empty entry if the version was not merged, so the size check below is
    // what catches a lost one.
    const auto& stored = synth->activeConfiguration()->modifieds[library.softPadId];
    ASSERT_EQ (stored.size(), 1u);
    EXPECT_EQ (stored[0].id, "kept");
}

TEST_F (PluginEditorLoad, ASavedFolderThatIsGoneOrAFileLoadsNothingAndSaysSo)
{
    const auto aFile = user.home / "not-a-folder";
    ASSERT_TRUE (aFile.replaceWithText ("x"));

    // Round one saves a path that does not exist, round two a path that exists but is a file; both
    // must be treated as missing.
    for (const auto& saved : { (user.home / "gone").getFullPathName(), aFile.getFullPathName() })
    {
        SCOPED_TRACE (saved);
        // Captured alerts add up over the rounds, so each round reads from the count it started
        // with: index 0 first, then index 1.
        const auto seen = alerts.alerts().size();
        Tavorin::Prefs::saveFolderPref (saved);
        auto& window = open();
        // Checked without waiting: with no usable folder there is nothing to read, so the window
        // is ready as soon as it opens.
        EXPECT_FALSE (window.isLoading());
        EXPECT_FALSE (window.overlay().isVisible());
        EXPECT_EQ (lentStore(), &window.dataStore());
        ASSERT_TRUE (alerts.waitFor (seen + 1));

        const auto& alert = alerts.alerts()[seen];
        // The escaped bytes are the UTF-8 form of an em dash, hence fromUTF8.
        EXPECT_EQ (alert.title, juce::String::fromUTF8 ("Tavorin \xe2\x80\x94 saved storage folder is missing"));
        EXPECT_EQ (alert.message,
                   "Your saved storage folder was not found on disk:\n\n" + saved
                       + "\n\nIt may have been renamed, moved, or removed from this machine. Pick the folder again from "
                         "Settings to restore your library.");
        EXPECT_EQ (window.dataStore().folder, juce::File());
        EXPECT_EQ (window.presenceEntry(), nullptr);
        EXPECT_FALSE (window.mainLayout().modalHost.isOpen());
        // The default folder must not be created in place of the missing one; that would hide the
        // loss behind an empty library.
        EXPECT_FALSE (((user.home / "Documents").getChildFile ("Tavorin Studio")).exists());

        created.reset();
    }
    EXPECT_EQ (alerts.alerts().size(), 2u);
}

TEST_F (PluginEditorLoad, WithoutASavedFolderTheDocumentsFolderIsMadeLoadedAndSettingsAsksForTheFirstSynthOnce)
{
    // Asked once a process: a window an earlier test opened over an empty library asked already.
    PluginEditorTesting::forgetFirstSynthPrompt();
    auto& window = openLoaded();
    const auto folder = (user.home / "Documents").getChildFile ("Tavorin Studio");
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (Tavorin::Prefs::load (Tavorin::Prefs::folderPathName), folder.getFullPathName());
    EXPECT_EQ (window.dataStore().folder, folder);
    EXPECT_EQ (entriesOf (folder).size(), 1u);
    EXPECT_TRUE (window.mainLayout().modalHost.isOpen()) << "an empty library opens Settings on its Synthesizers tab";

    // Not again in this process.
    created.reset();
    // The library is still empty, so only the prompt's memory within the process keeps Settings
    // closed this time.
    auto& second = openLoaded();
    EXPECT_FALSE (second.mainLayout().modalHost.isOpen());
}

TEST_F (PluginEditorLoad, TheLayoutsReportsReachThePluginState)
{
    libraryFolder();
    auto& window = openLoaded();
    auto& layout = window.mainLayout();

    // The callbacks are invoked directly, as the layout would, so each check covers the path from
    // the editor to the plugin state without any mouse or keyboard input.
    layout.onLoggingChanged (true);
    EXPECT_TRUE (pluginState().loggingEnabled);

    layout.onSynthChanged ("other-synth");
    EXPECT_EQ (pluginState().selectedSynthId, "other-synth");

    // One report must set both fields: the synth goes back from other-synth to Zeta together with
    // the configuration.
    layout.onConfigurationChanged (library.zetaId, "second");
    EXPECT_EQ (pluginState().selectedSynthId, library.zetaId);
    EXPECT_EQ (pluginState().activeConfigurationId, "second");

    // Another synth's list changing leaves the processor where it is.
    layout.onSynthParametersChanged ("third-synth");
    EXPECT_EQ (pluginState().selectedSynthId, library.zetaId);

    layout.onPresetSelected (library.zetaId, library.softPadId);
    // Taken after the callback has returned; it guards the direct reads of the processor's members
    // below.
    Tavorin::ScopedPiLock lock (processor.stateMutex);
    EXPECT_EQ (processor.currentKey, library.zetaId + ":" + library.softPadId);
    EXPECT_EQ (processor.pluginState.lastPresetId, library.softPadId);
}

TEST_F (PluginEditorLoad, AFailedLoadShowsWhatTheStoreHoldsAndRegistersNothing)
{
    // A library written by a newer version is left alone: the load fails.
    const auto folder = user.home / "Newer";
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (folder.getChildFile ("library.json")
                     .replaceWithText ("{\r\n  \"envelopeVersion\": 2,\r\n  \"schemaVersion\": 1,\r\n  \"revisionId\": 9\r\n}"));
    Tavorin::Prefs::saveFolderPref (folder.getFullPathName());

    // Loaded here means that the load has ended, whether or not it succeeded, so the same wait
    // serves a failure.
    auto& window = openLoaded();
    EXPECT_FALSE (window.overlay().isVisible());
    EXPECT_TRUE (window.mainLayout().isEnabled());
    // The store is lent even after a failure, while the presence entry and the housekeeping, which
    // belong to a folder in use, are not created.
    EXPECT_EQ (lentStore(), &window.dataStore());
    EXPECT_EQ (window.presenceEntry(), nullptr);
    EXPECT_EQ (window.housekeeping(), nullptr);
    EXPECT_FALSE (registryOf (folder).exists());
    EXPECT_FALSE (window.mainLayout().modalHost.isOpen()) << "no first-run Settings after a failed load";
    EXPECT_TRUE (pluginState().storageFolder.isEmpty());
}
