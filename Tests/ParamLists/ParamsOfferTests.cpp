// Finding and offering lists for a synth against a local MIDI Guide made of the
// real files: the matches, the card's words, the other matches' menu, the
// install with its download and the maker filled in, and every failure.
#include "ParamLists/ParamsImport.h"
#include "ParamLists/ParamsImportFlow.h"

#include "ParamLists/ParamListFlowSupport.h"
#include "Support/AlertCapture.h"
#include "Support/ScopedEnvironment.h"
#include "UI/ConfirmOverlay.h"
#include "UI/Support/UiTest.h"

#include <atomic>
#include <thread>

using namespace Tavorin::Testing;
using Widgets::ConfirmResult;

namespace
{
    // Ambika, with two groups and 61 parameters, and Pro 3 are the entries the tests search for by
    // name. The three reface siblings make a search for plain "reface" return several similar
    // lists. DX7 and Matrix-1000 are absent, so a match on either of them can come only from the
    // embedded lists.
    const std::vector<ServedList> servedLists = {
        { "Dave Smith Instruments", "Pro 3", "dave-smith-instruments", "pro-3", 124 },
        { "Mutable Instruments", "Ambika", "mutable-instruments", "ambika", 61 },
        { "Studiologic", "Sledge", "studiologic", "sledge", 67 },
        { "KORG", "RADIAS", "korg", "radias", 179 },
        { "Yamaha", "reface CP", "yamaha", "reface-cp", 12 },
        { "Yamaha", "reface CS", "yamaha", "reface-cs", 17 },
        { "Yamaha", "reface YC", "yamaha", "reface-yc", 18 },
    };

    // What one search handed to its callback, copied out so that a test can look at it after the
    // callback has returned.
    struct Found
    {
        // Stays 0 until the callback runs, which lets find tell an answer given later from one
        // given inside the call.
        int calls = 0;
        std::vector<MidiGuide::Match> matches;
        // False means that only the embedded lists were searched, which still counts as a finished
        // search and may have matches.
        bool indexLoaded = false;
    };

    // Builds just as much of a device as the wording functions read. The builtIn flag picks
    // between the two kinds of list, and the sysex, deviceJson and performanceOnly values each
    // switch a sentence of the card on or off.
    MidiGuide::Device device (const char* maker, const char* name, int count, bool builtIn, int sysex = 0,
                              const char* deviceJson = "", bool performanceOnly = false)
    {
        MidiGuide::Device d;
        d.manufacturer = maker;
        d.name = name;
        d.parameterCount = count;
        // A non-empty csvText is how these tests recognise an embedded list. The text is a bare
        // header row, so the parameter count passed in needn't agree with it.
        if (builtIn)
            d.csvText = "manufacturer,device\n";
        else
        {
            // An index list has no text of its own yet, only the slugs that name it. Placeholders
            // will do, because no test downloads a device made here.
            d.manufacturerSlug = "m";
            d.slug = "d";
        }
        d.sysexCount = sysex;
        d.deviceJson = deviceJson;
        d.performanceOnly = performanceOnly;
        return d;
    }

    // Searches subfolders too, so a file left at any depth is found. A folder that doesn't exist
    // also gives an empty array, so an empty result alone doesn't prove that a download took
    // place.
    juce::Array<juce::File> filesUnder (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFiles, true);
    }

    // Runs the real flow against a local server and catches its alerts and its menu, so no test
    // needs the network or a native popup menu. Tests start a search with find or the whole flow
    // with startFor, then drive the message loop until the answer shows.
    class ParamsOffer : public UiTest
    {
    protected:
        void SetUp() override
        {
            UiTest::SetUp();
            // The index is kept between searches, so one loaded by an earlier test would hide
            // whether this test's server was asked at all.
            MidiGuide::Testing::forgetIndex();
            MidiGuide::setConnectTimeoutMs (2000);
            ASSERT_TRUE (MidiGuide::setApiBaseAddress (server.baseUrl()));
            parent = std::make_unique<juce::Component>();
            parent->setLookAndFeel (lookAndFeel.get());
            parent->setSize (900, 700);
            // Keeps the menu and its handler instead of showing them. A test can then read the
            // items and answer by calling menuHandler with an item's number.
            previousShower = ParamsImport::Testing::setMenuShower ([this] (const juce::PopupMenu& m, std::function<void (int)> h) {
                menu = m;
                menuHandler = std::move (h);
                ++menus;
            });
        }

        void TearDown() override
        {
            // A handler of the slow server may still be looping on this flag. It has to be set
            // before the server is destroyed, or stopping the server could wait for that handler
            // for ever.
            release = true;
            slow.reset();
            closeSectionDialogs();
            // The replacement captures this fixture, so it must be gone before the fixture is.
            ParamsImport::Testing::setMenuShower (previousShower);
            // The parent is already null in the test that closes the window. Otherwise the
            // look-and-feel is detached first, because a component must not outlive the one it
            // points to.
            if (parent != nullptr)
                parent->setLookAndFeel (nullptr);
            parent.reset();
            // Gives calls already posted a chance to run while the fixture's members still exist.
            runMessageLoopFor (20);
            MidiGuide::Testing::forgetIndex();
            MidiGuide::setConnectTimeoutMs (MidiGuide::defaultConnectTimeoutMs);
            MidiGuide::setApiBaseAddress (MidiGuide::defaultApiBaseAddress);
            UiTest::TearDown();
        }

        // Runs one search to its end and returns what it found. The callback writes into the local
        // f, so this method stays in the message loop until the callback has been called.
        Found find (const juce::String& model, const juce::String& maker)
        {
            Found f;
            ParamsImport::findLists (model, maker, [&f] (const std::vector<MidiGuide::Match>& m, bool loaded) {
                ++f.calls;
                f.matches = m;
                f.indexLoaded = loaded;
            });
            // The answer must come through the message loop and not from inside findLists, even
            // when the embedded lists alone could give it.
            EXPECT_EQ (f.calls, 0);
            EXPECT_TRUE (runMessageLoopUntil ([&f] { return f.calls > 0; }));
            return f;
        }

        // Starts the whole flow for a synth of the library and waits for its card.
        Widgets::ConfirmOverlay* startFor (ParamListLibrary& library)
        {
            // The result of the wait below is not checked here: without a card after ten seconds
            // this returns null, and each caller asserts on that.
            ParamsImport::findOnMidiGuide (*parent, library.store, library.synthId, calls.onDone(), calls.onSynthChanged());
            runMessageLoopUntil ([this] { return card() != nullptr; }, 10000);
            return card();
        }

        // The overlay is looked up afresh at each call, so no pointer to a closed card is kept.
        // Once the parent is gone the answer is null.
        Widgets::ConfirmOverlay* card() { return parent != nullptr ? Widgets::frontConfirmOverlay (*parent) : nullptr; }

        // Answers the card for the library's synth and holds the list's answer
        // until release is set.
        void confirmAndHoldTheDownload (ParamListLibrary& library)
        {
            // Only the list itself is held back. The index at /v4/devices/ is answered at once,
            // because without it the card for an index list would not appear and there would be
            // nothing to confirm.
            slow = std::make_unique<LocalHttpServer> ([this] (const LocalHttpServer::Request& r) {
                if (r.path != "/v4/devices/")
                {
                    // Tells the test's thread that the download has begun. It is set before the
                    // loop, so the test can act while the answer is held.
                    asked = true;
                    while (! release)
                        std::this_thread::sleep_for (std::chrono::milliseconds (5));
                }
                return database.answer (r);
            });
            // The address has to change before the flow starts, so that both the index and the
            // list are asked of this server. That makes two requests in all, the number a later
            // test waits for.
            ASSERT_TRUE (MidiGuide::setApiBaseAddress (slow->baseUrl()));
            auto* c = startFor (library);
            ASSERT_NE (c, nullptr);
            c->finish (ConfirmResult::Confirm);
            // When this returns, the download is under way and can't finish until release is set.
            // Whatever a test does in between happens during the download.
            ASSERT_TRUE (runMessageLoopUntil ([this] { return asked.load(); }, 10000));
        }

        // Returns the top level of the captured menu in order. Section headers are included with
        // the id 0, so callers that want only the choices filter them out.
        std::vector<std::pair<int, juce::String>> menuItems() const
        {
            std::vector<std::pair<int, juce::String>> items;
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                items.emplace_back (it.getItem().itemID, it.getItem().text);
            return items;
        }

        TempFolder temp;
        // Must come after temp, whose path it reads: members are built in the order they are
        // declared. TMPDIR is therefore set before the server starts and before the test's body
        // runs.
        ScopedEnvironment tmpdir { "TMPDIR", temp.get().getFullPathName().toStdString() };
        // Declared before both servers, whose handlers read it. Destruction runs in reverse, so
        // the servers go first and no handler is left with a dead database.
        GuideDatabase database { servedLists };
        LocalHttpServer server { [this] (const LocalHttpServer::Request& r) { return database.answer (r); } };
        // This flag and the next are shared between the test's thread and the server's handler,
        // hence the atomics.
        std::atomic<bool> release { false };
        std::atomic<bool> asked { false };
        std::unique_ptr<LocalHttpServer> slow;
        std::unique_ptr<juce::Component> parent;
        AlertCapture alerts;
        FlowCalls calls;
        ParamsImport::Testing::MenuShower previousShower;
        juce::PopupMenu menu;
        // Takes the number a real menu would report: 0 when dismissed, otherwise the id of the
        // chosen item.
        std::function<void (int)> menuHandler;
        int menus = 0;
    };
}

// Covers the four combinations of exact or similar with embedded or index, then repeats two of the
// searches with the index out of reach.
TEST_F (ParamsOffer, FindsExactAndSimilarListsAmongTheEmbeddedOnesAndTheIndex)
{
    struct Case
    {
        const char* model;
        const char* maker;
        const char* best;
        bool exact;
        bool builtIn;
    };
    // The similar cases add a little to a known name: "Pro 3 SE" is in neither source and falls
    // back to "Pro 3" from the index, while "Matrix-1000X" falls back to the embedded Matrix-1000.
    const Case cases[] = {
        { "DX7", "Yamaha", "Yamaha DX7", true, true },
        { "Ambika", "Mutable Instruments", "Mutable Instruments Ambika", true, false },
        { "Pro 3 SE", "Dave Smith Instruments", "Dave Smith Instruments Pro 3", false, false },
        { "Matrix-1000X", "Oberheim", "Oberheim Matrix-1000", false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.model);
        const auto f = find (c.model, c.maker);
        EXPECT_TRUE (f.indexLoaded);
        ASSERT_FALSE (f.matches.empty());
        EXPECT_LE (f.matches.size(), (size_t) MidiGuide::maxMatches);
        EXPECT_EQ (f.matches[0].device.displayName(), c.best);
        EXPECT_EQ (f.matches[0].exact, c.exact);
        // Shows which source won, since an embedded list carries its text and an index list
        // doesn't.
        EXPECT_EQ (f.matches[0].device.csvText.isNotEmpty(), c.builtIn);
    }

    // Without the index only the embedded lists are searched.
    MidiGuide::Testing::forgetIndex();
    // The failure would go unnoticed without forgetting the index first, because the loop above
    // has already loaded it and later searches would use that copy.
    database.indexFails = true;
    const auto withoutIndex = find ("Ambika", "Mutable Instruments");
    EXPECT_FALSE (withoutIndex.indexLoaded);
    // Ambika is known only to the index, so there is nothing to find. The same failure still
    // leaves DX7 its embedded list below: a failed index narrows the search but doesn't end it.
    EXPECT_TRUE (withoutIndex.matches.empty());
    const auto embedded = find ("DX7", "Yamaha");
    EXPECT_FALSE (embedded.indexLoaded);
    ASSERT_FALSE (embedded.matches.empty());
    EXPECT_EQ (embedded.matches[0].device.displayName(), "Yamaha DX7");
}

// Calls the wording functions directly, with no card or server. The synth is called MS2000 even
// where the list is for another device, which shows which of the two names each sentence takes.
TEST_F (ParamsOffer, TheCardIsWordedByTheBestMatch)
{
    const juce::String host = MidiGuide::apiHost();
    const juce::String pick = " You pick the sections to keep first.";
    const juce::String idSentence = "\n\nSysEx parameters are sent to the synth's device ID, set in Edit Bank, and the "
                                    "synth must have receiving System Exclusive switched on in its MIDI settings.";
    // The setup text is quoted on the card after "On the synth:" and takes the place of the
    // general sentence about the device ID.
    const juce::String withSetup = R"({ "sysex": { "manufacturer_id": "41", "model_id": "14", "setup": "Set Rx SysEx ON." } })";
    // Only makes the matches more than one. Its name must not turn up in the message, which speaks
    // of the best match alone.
    const auto other = MidiGuide::Match { device ("Korg", "M1", 3, false), false };

    struct Case
    {
        const char* name;
        MidiGuide::Match best;
        // When false, a second match is added, and that is what brings the "Other matches" button.
        bool alone;
        const char* title;
        juce::String message;
        const char* confirm;
    };
    // Each case changes what selects a phrase: exact or similar sets the title, embedded or index
    // sets the source and the button, and a SysEx count above 0 changes what the list is said to
    // hold. A count of 1 must read "1 parameter", where 311 reads "311 parameters".
    const Case cases[] = {
        { "exact, built-in, CC", { device ("Korg", "MS2000", 45, true), true }, false, "MIDI parameters for MS2000",
          "Tavorin has a MIDI CC and NRPN list, written from the maker's MIDI documentation, for the Korg MS2000 (45 "
          "parameters). Add it to MS2000?" + pick, "Add" },
        { "exact, built-in, SysEx with a setup", { device ("Roland", "D-50", 311, true, 311, withSetup.toRawUTF8()), true },
          true, "MIDI parameters for MS2000",
          "Tavorin has a parameter list with the synth's SysEx sound parameters, written from the maker's MIDI "
          "documentation, for the Roland D-50 (311 parameters). Add it to MS2000?" + pick + "\n\nOn the synth: Set Rx SysEx ON.",
          "Add" },
        { "exact, built-in, SysEx without a setup", { device ("Roland", "D-50", 1, true, 1), true }, true,
          "MIDI parameters for MS2000",
          "Tavorin has a parameter list with the synth's SysEx sound parameters, written from the maker's MIDI "
          "documentation, for the Roland D-50 (1 parameter). Add it to MS2000?" + pick + idSentence, "Add" },
        { "exact, index", { device ("KORG", "RADIAS", 179, false), true }, false, "MIDI parameters for MS2000",
          "MIDI Guide (" + host + ") has the MIDI CC and NRPN list of the KORG RADIAS (179 parameters). Download it and "
          "add it to MS2000?" + pick, "Download and add" },
        { "similar, built-in", { device ("Clavia", "Nord Lead 2", 2, true), false }, true,
          "A similar synth has a parameter list",
          "There is no list for MS2000, but Tavorin has one for the Clavia Nord Lead 2 (2 parameters), which may not "
          "match your synth. Download its list and add it to MS2000?" + pick, "Add" },
        { "similar, index, performance only", { device ("Yamaha", "MODX", 12, false, 0, "", true), false }, true,
          "A similar synth has a parameter list",
          "There is no list for MS2000, but MIDI Guide (" + host + ") has one for the Yamaha MODX (12 parameters), "
          "which may not match your synth. Download its list and add it to MS2000?" + pick
              + "\n\nThis list has the performance controls the maker documents for MIDI CC: volume, pan, effect sends "
                "and sound offsets such as brightness (64 = no change). The synth's own sound parameters are edited by "
                "SysEx, so they aren't in it.",
          "Download and add" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<MidiGuide::Match> matches { c.best };
        if (! c.alone)
            matches.push_back (other);
        // The best match is the first of the vector, so the order in which the loop builds it
        // matters.
        const auto text = ParamsImport::offerText ("MS2000", matches);
        EXPECT_EQ (text.title, c.title);
        EXPECT_EQ (text.message, c.message);
        EXPECT_EQ (text.confirmText, c.confirm);
        EXPECT_EQ (text.cancelText, "Not now");
        EXPECT_EQ (text.alternateText, c.alone ? juce::String() : juce::String::fromUTF8 ("Other matches\xe2\x80\xa6"));
    }

    // The menu's short form: the device, its parameter count and the source it would come from,
    // which tells apart two lists with the same name.
    EXPECT_EQ (ParamsImport::otherMatchText (device ("Roland", "JUNO-DS", 1, true)), "Roland JUNO-DS  (1, Tavorin)");
    EXPECT_EQ (ParamsImport::otherMatchText (device ("KORG", "RADIAS", 179, false)), "KORG RADIAS  (179, MIDI Guide)");
    EXPECT_EQ (ParamsImport::sourceNote (device ("Roland", "D-50", 1, true)),
               "Source: Tavorin's list, written from Roland's MIDI documentation.");
    EXPECT_EQ (ParamsImport::sourceNote (device ("KORG", "RADIAS", 1, false)),
               "Source: MIDI Guide (" + host + "), CC BY-SA 4.0.");
    // The reason passed in comes first and the advice follows it. An embedded list is never
    // downloaded, so the title says "add" here, while a failed index list has a title about
    // downloading.
    const auto failedOurs = ParamsImport::downloadFailedMessage (device ("Roland", "D-50", 1, true), "Couldn't write.");
    EXPECT_TRUE (failedOurs.warning);
    EXPECT_EQ (failedOurs.title, "Couldn't add the parameter list");
    EXPECT_EQ (failedOurs.text, "Couldn't write. Try again later, or add a CSV from " + host + " with Add parameters...");
}

// Ambika is found exactly and has no runner-up. The empty text and the hidden button are checked
// separately, since the card could show a button without words.
TEST_F (ParamsOffer, OneMatchHasNoOtherMatchesButton)
{
    ParamListLibrary library ("Ambika", "Mutable Instruments");
    auto* c = startFor (library);
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->options.title, "MIDI parameters for Ambika");
    EXPECT_EQ (c->options.confirmText, "Download and add");
    EXPECT_EQ (c->options.cancelText, "Not now");
    EXPECT_TRUE (c->options.primary);
    EXPECT_TRUE (c->options.alternateText.isEmpty());
    EXPECT_FALSE (c->alternateButton.isVisible());
    c->finish (ConfirmResult::Cancel);
}

TEST_F (ParamsOffer, NotNowCallsNothing)
{
    ParamListLibrary library ("Juno", "Roland");
    auto* c = startFor (library);
    ASSERT_NE (c, nullptr);
    // Counted once the card is up, so the index request that led to it is included and only a
    // later download would raise the number.
    const int requests = server.requestCount();
    c->finish (ConfirmResult::Cancel);
    // Nothing is expected to happen, so there is no condition to wait for. The pause gives an
    // unwanted dialog, menu or request time to show itself.
    runMessageLoopFor (200);

    EXPECT_EQ (calls.done, 0);
    EXPECT_EQ (calls.synthChanged, 0);
    EXPECT_EQ (menus, 0);
    EXPECT_TRUE (alerts.alerts().empty());
    EXPECT_EQ (findSectionDialog().panel, nullptr);
    EXPECT_EQ (server.requestCount(), requests);
    EXPECT_TRUE (filesUnder (MidiGuide::downloadsFolder()).isEmpty());
    // Asked with count and not by indexing, which would create the entry it is looking for.
    EXPECT_EQ (library.store.parameters.count (library.synthId), 0u);
}

TEST_F (ParamsOffer, TheThirdItemOfOtherMatchesInstallsTheThirdMatch)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    if (! haveDisplay())
        GTEST_SKIP() << "the section dialog is a window";
    // The built-in reface DX list and the index's lists of its siblings are all similar.
    ParamListLibrary library ("reface", "Yamaha");
    // A separate search made beforehand gives the order the menu has to follow. At least three
    // matches are needed for there to be a third item to choose.
    const auto expected = find ("reface", "Yamaha").matches;
    ASSERT_GE (expected.size(), 3u);

    auto* c = startFor (library);
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->options.title, "A similar synth has a parameter list");
    EXPECT_EQ (c->options.confirmText, "Add");
    EXPECT_EQ (c->options.alternateText, juce::String::fromUTF8 ("Other matches\xe2\x80\xa6"));
    // Alternate is the card's "Other matches" answer. The menu is caught by the fixture, so it is
    // already there when finish returns.
    c->finish (ConfirmResult::Alternate);
    ASSERT_EQ (menus, 1);

    // A header and one item per match, numbered from 1.
    juce::PopupMenu::MenuItemIterator first (menu);
    ASSERT_TRUE (first.next());
    EXPECT_TRUE (first.getItem().isSectionHeader);
    EXPECT_EQ (first.getItem().text, "Parameter lists");
    std::vector<std::pair<int, juce::String>> items;
    // Drops the header, whose id is 0, and leaves one entry for each match.
    for (const auto& [id, text] : menuItems())
        if (id != 0)
            items.emplace_back (id, text);
    ASSERT_EQ (items.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        // Numbering starts at 1 because a popup menu reports 0 when it is dismissed. Item 3
        // therefore stands for expected[2].
        EXPECT_EQ (items[i].first, (int) i + 1);
        EXPECT_EQ (items[i].second, ParamsImport::otherMatchText (expected[i].device));
    }

    // Dismissed or out of range: nothing.
    menuHandler (0);
    menuHandler ((int) expected.size() + 1);
    runMessageLoopFor (100);
    EXPECT_EQ (findSectionDialog().panel, nullptr);

    // The earlier answers must not have used the menu up: the same handler still installs a list
    // when given a valid number.
    menuHandler (3);
    const auto d = waitForSectionDialog();
    ASSERT_NE (d.panel, nullptr);
    EXPECT_EQ (d.panel->fileName, juce::File::createLegalFileName (expected[2].device.displayName()) + ".csv");
    // Guards the test itself. If the third match had the first one's name, the file name above
    // would not show which of them was installed.
    EXPECT_NE (expected[2].device.displayName(), expected[0].device.displayName());
    EXPECT_EQ (calls.synthChanged, 0); // the synth had a maker
    // The import read the file; the flow removed it.
    EXPECT_TRUE (filesUnder (MidiGuide::downloadsFolder()).isEmpty());
}

TEST_F (ParamsOffer, ABlankMakerIsFilledFromTheListBeforeTheSectionDialog)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    if (! haveDisplay())
        GTEST_SKIP() << "the section dialog is a window";
    // A maker of spaces only counts as blank, so the flow has to fill it in.
    ParamListLibrary library ("Ambika", "  ");
    auto* c = startFor (library);
    ASSERT_NE (c, nullptr);
    c->finish (ConfirmResult::Confirm);

    const auto d = waitForSectionDialog();
    ASSERT_NE (d.panel, nullptr);
    EXPECT_EQ (calls.synthChanged, 1);
    // The order matters: the synth is changed and reported first, and the section dialog opens
    // afterwards.
    EXPECT_FALSE (calls.dialogOpenAtSynthChanged);
    EXPECT_EQ (library.store.findSynth (library.synthId)->manufacturer, "Mutable Instruments");
    EXPECT_EQ (library.store.findSynth (library.synthId)->name, "Ambika");
    EXPECT_EQ (d.panel->fileName, "Mutable Instruments Ambika.csv");
    EXPECT_TRUE (filesUnder (MidiGuide::downloadsFolder()).isEmpty());

    // The flow has already removed the file at this point, so the import must work from what the
    // dialog was given and not read from disk again.
    d.panel->importButton.triggerClick();
    ASSERT_TRUE (alerts.waitFor (1));
    EXPECT_EQ (alerts.alerts()[0].title, "Parameters imported");
    EXPECT_TRUE (alerts.alerts()[0].message.endsWith ("\n\nSource: MIDI Guide (" + MidiGuide::apiHost() + "), CC BY-SA 4.0."));
    EXPECT_EQ (calls.done, 1);
    EXPECT_EQ (calls.doneSynthId, library.synthId);
    // All sections start ticked, so the whole list arrives: the 61 parameters of the served Ambika
    // list.
    EXPECT_EQ (library.store.parameters[library.synthId].params.size(), 61u);
}

TEST_F (ParamsOffer, ClosingTheWindowDuringTheDownloadRemovesItsFiles)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    ParamListLibrary library ("Ambika", "");
    ASSERT_NO_FATAL_FAILURE (confirmAndHoldTheDownload (library));

    // The window goes while the server still holds the answer, and release is set only afterwards.
    // The download therefore always ends with its owner already gone.
    parent->setLookAndFeel (nullptr);
    parent.reset();
    release = true;
    // The index is the first request and the list is the second.
    ASSERT_TRUE (slow->waitForRequests (2, 10000));
    // The answer is written, handed over and removed; nothing is shown.
    const auto downloads = MidiGuide::downloadsFolder();
    // An empty folder alone would be true before the download had started writing. Asking that the
    // folder exists as well shows that the file had a place to go and was then removed.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return downloads.isDirectory() && filesUnder (downloads).isEmpty(); }, 10000));
    runMessageLoopFor (100);
    EXPECT_TRUE (filesUnder (MidiGuide::downloadsFolder()).isEmpty());
    EXPECT_EQ (findSectionDialog().panel, nullptr);
    EXPECT_TRUE (alerts.alerts().empty());
    EXPECT_EQ (calls.synthChanged, 0);
    EXPECT_TRUE (library.store.findSynth (library.synthId)->manufacturer.isEmpty());
}

TEST_F (ParamsOffer, ASynthRemovedDuringTheDownloadGetsNoOrphanList)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    if (! haveDisplay())
        GTEST_SKIP() << "the section dialog is a window";
    ParamListLibrary library ("Ambika", "");
    ASSERT_NO_FATAL_FAILURE (confirmAndHoldTheDownload (library));
    // The dialog's later import must cope with a synth id that was valid when the download began
    // and no longer is.
    library.store.synths.clear();
    release = true;

    const auto d = waitForSectionDialog();
    ASSERT_NE (d.panel, nullptr);
    EXPECT_EQ (calls.synthChanged, 0); // no maker to fill in
    d.panel->importButton.triggerClick();
    // Import closes the dialog even though there is no synth to receive the list.
    runMessageLoopUntil ([] { return findSectionDialog().panel == nullptr; }, 5000);
    EXPECT_EQ (findSectionDialog().panel, nullptr);
    // Neither the parameters nor the mark for unsaved changes may be left under the removed id.
    // Either one would be data that belongs to no synth.
    EXPECT_EQ (library.store.parameters.count (library.synthId), 0u);
    EXPECT_EQ (library.store.dirtySynthIds.count (library.synthId), 0u);
    EXPECT_EQ (calls.done, 0);
    EXPECT_TRUE (alerts.alerts().empty());
}

// The blocks run in order and share one alert capture, so the number waited for grows from 1 to 4
// and back() is the newest alert. The failure switches stay on from one block to the next.
TEST_F (ParamsOffer, EachFailureIsSaidInItsOwnWords)
{
    const auto host = MidiGuide::apiHost();
    {
        ParamListLibrary library ("Zzz", "Nobody");
        ParamsImport::findOnMidiGuide (*parent, library.store, library.synthId, calls.onDone(), calls.onSynthChanged());
        ASSERT_TRUE (alerts.waitFor (1));
        const auto& a = alerts.alerts().back();
        EXPECT_EQ (a.icon, Tavorin::Alerts::Icon::info);
        EXPECT_EQ (a.title, "No parameter list found");
        EXPECT_EQ (a.message, "Neither Tavorin nor MIDI Guide (" + host + ") has a parameter list for \"Zzz\". If the "
                              "name is spelled differently there, rename the synth and try again, or add a CSV with Add "
                              "parameters...");
    }
    {
        // The index still works, so the card appears as usual and only the download after Confirm
        // fails.
        database.listsFail = true;
        ParamListLibrary library (" Ambika ", "Mutable Instruments");
        auto* c = startFor (library);
        ASSERT_NE (c, nullptr);
        EXPECT_EQ (c->options.title, "MIDI parameters for Ambika"); // the name trimmed
        c->finish (ConfirmResult::Confirm);
        ASSERT_TRUE (alerts.waitFor (2));
        const auto& a = alerts.alerts().back();
        EXPECT_EQ (a.icon, Tavorin::Alerts::Icon::warning);
        EXPECT_EQ (a.title, "Couldn't download from MIDI Guide");
        EXPECT_TRUE (a.message.endsWith (" Try again later, or add a CSV from " + host + " with Add parameters..."));
        EXPECT_TRUE (a.message.startsWith (host + " answered with error 404."));
        EXPECT_EQ (findSectionDialog().panel, nullptr);
    }
    {
        // The first block has loaded the index. It must be forgotten, or this search would end
        // with "No parameter list found" again instead of reporting the connection.
        MidiGuide::Testing::forgetIndex();
        database.indexFails = true;
        ParamListLibrary library ("Zzz", "Nobody");
        ParamsImport::findOnMidiGuide (*parent, library.store, library.synthId, calls.onDone(), calls.onSynthChanged());
        ASSERT_TRUE (alerts.waitFor (3));
        const auto& a = alerts.alerts().back();
        EXPECT_EQ (a.icon, Tavorin::Alerts::Icon::warning);
        EXPECT_EQ (a.title, "Couldn't reach MIDI Guide");
        EXPECT_EQ (a.message, "Tavorin has no list of its own for \"Zzz\" and couldn't load MIDI Guide's list of "
                              "synths. Check the internet connection and try again.");
    }
    {
        // A built-in list that cannot be written out.
        ASSERT_TRUE (MidiGuide::downloadsFolder().replaceWithText ("in the way"));
        // A plain file now stands where the downloads folder should be, so the list can't be
        // saved. The index is still failing, but DX7 is embedded and gets its card without it.
        ParamListLibrary library ("DX7", "Yamaha");
        auto* c = startFor (library);
        ASSERT_NE (c, nullptr);
        EXPECT_EQ (c->options.confirmText, "Add");
        c->finish (ConfirmResult::Confirm);
        ASSERT_TRUE (alerts.waitFor (4));
        const auto& a = alerts.alerts().back();
        EXPECT_EQ (a.icon, Tavorin::Alerts::Icon::warning);
        EXPECT_EQ (a.title, "Couldn't add the parameter list");
        EXPECT_EQ (a.message, "Couldn't save the parameter list. Try again later, or add a CSV from " + host
                                  + " with Add parameters...");
        EXPECT_EQ (library.store.parameters.count (library.synthId), 0u);
    }
    // Covers all four blocks, as the counters are never reset.
    EXPECT_EQ (calls.done, 0);
    EXPECT_EQ (calls.synthChanged, 0);
}

TEST_F (ParamsOffer, ASynthRemovedWhileTheSearchRanGetsNoCard)
{
    ParamListLibrary library ("Ambika", "Mutable Instruments");
    ParamsImport::findOnMidiGuide (*parent, library.store, library.synthId, calls.onDone(), calls.onSynthChanged());
    // The search answers through the message loop, which has not run since the call. The synth is
    // therefore always gone by the time the answer comes.
    library.store.synths.clear();
    // A request shows that the search really started. The pause after it lets the answer arrive,
    // so the missing card isn't merely a card that is late.
    runMessageLoopUntil ([this] { return server.requestCount() > 0; }, 5000);
    runMessageLoopFor (300);
    EXPECT_EQ (card(), nullptr);
    EXPECT_TRUE (alerts.alerts().empty());

    // And one that is not in the library starts nothing.
    const int before = server.requestCount();
    ParamsImport::findOnMidiGuide (*parent, library.store, "no-such-synth", calls.onDone(), calls.onSynthChanged());
    // Handing a ready match straight to offer skips the search and shows that offer checks the
    // synth by itself. The callbacks can be null because nothing gets far enough to call them.
    ParamsImport::offer (*parent, library.store, "no-such-synth", { { device ("A", "B", 1, true), true } }, nullptr, nullptr);
    runMessageLoopFor (100);
    EXPECT_EQ (card(), nullptr);
    EXPECT_EQ (server.requestCount(), before);
}
