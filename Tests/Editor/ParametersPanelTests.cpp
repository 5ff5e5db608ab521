/*
 * Checks the page that shows a synth's parameter list, from the pure functions that word the empty
 * state up to knob drags whose MIDI is read back from a processor. Most page tests put a list in
 * the shared store under a synth id and refresh the panel; they then pick an entry and read the
 * section list, header and grid. A list has to be stored before the refresh, and a registry is
 * handed to both the panel and its grid before tiles are used. The lookup tests add a local HTTP
 * server as MIDI Guide, and showing the page is what starts the search. Clicks and answers arrive
 * through the message loop, so it has to run between an action and its check.
 */
#include "Support/EditorFixtures.h"
#include "Support/ProcessorRig.h"
#include "Support/AlertCapture.h"
#include "Support/MessageLoop.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempFolder.h"
#include "Plugin/ParameterFixtures.h"
#include "ParamLists/ParamListFlowSupport.h"

#include "Editor/EditMethod.h"
#include "Editor/ParametersPanel.h"
#include "Learn/SysExSelfCheck.h"
#include "ParamLists/ParamsImport.h"
#include "Plugin/PluginProcessor.h"
#include "Store/DataStore.h"
#include "UI/ConfirmOverlay.h"
#include "UI/Theme.h"

using namespace Tavorin::Testing;
using Theme::px;

namespace
{
    // Sections and instance labels pair up by position, and their counts are not compared here, so
    // a test can build a mismatched group on purpose. Without a caption the page falls back to its
    // own wording.
    Parameters::SectionGroup group (const juce::String& label, std::vector<juce::String> sections,
                                    std::vector<juce::String> labels, const juce::String& caption = {})
    {
        Parameters::SectionGroup g;
        g.label = label;
        g.instanceCaption = caption;
        g.sections = std::move (sections);
        g.instanceLabels = std::move (labels);
        return g;
    }

    // Ids have the form section::label, as in "Env::Attack". The order of the parameters is kept,
    // so a comparison with the result checks the order in the grid as well as its contents.
    std::vector<juce::String> namesOf (const std::vector<Parameters::ParamDef>& params)
    {
        std::vector<juce::String> out;
        for (const auto& p : params)
            out.push_back (p.paramId());
        return out;
    }

    // An embedded list read as an import reads it, for the synth of a store.
    Parameters::SynthConfig embeddedList (const juce::String& name, DataStore& store, const juce::String& synthId)
    {
        Parameters::SynthConfig list;
        // The name to ask for is manufacturer, one space and device name, compared exactly, so
        // "Korg R3" matches and "R3" would not.
        for (const auto& d : ParamsImport::bundledLists())
            if (d.manufacturer + " " + d.name == name)
            {
                // The import reads from a file, so the embedded text is written out first. The
                // device description goes next to the CSV with the same stem, and only if the list
                // has one. The folder has to live until the read has returned.
                TempFolder folder;
                const auto csv = folder.get().getChildFile ("list.csv");
                csv.replaceWithText (d.csvText);
                if (d.deviceJson.isNotEmpty())
                    folder.get().getChildFile ("list.device.json").replaceWithText (d.deviceJson);
                Parameters::ImportWarnings warnings;
                juce::String error;
                // An EXPECT, since an ASSERT can't be used in a function that returns a value.
                // After a failed read the caller still gets the list in whatever state it was
                // left, which is why its user checks the parameter count.
                EXPECT_TRUE (ParamsImport::readForImport (csv, store, synthId, list, warnings, error)) << error;
                return list;
            }
        // An unknown name fails the test and hands back an empty list, so the caller keeps
        // running.
        ADD_FAILURE() << "no embedded list " << name;
        return list;
    }

    // Fixture with a store that holds one synth, "Alpha" by "Acme", whose id is kept in synthId.
    // Tests add further synths to the same store when they need to switch between them.
    class ParametersPage : public WidgetFixture<ParametersPanel>
    {
    protected:
        void SetUp() override
        {
            WidgetFixture::SetUp();
            synthId = store.addSynthesizer ("Alpha", "Acme");
        }

        // Makes a panel without choosing a synth or refreshing it, so a test can decide what
        // happens before the first refresh. The panel starts out hidden, and that keeps it from
        // looking for a list.
        ParametersPanel& page (int width = 1024, int height = 640)
        {
            auto& p = make (store);
            p.setSize (width, height);
            // Both callbacks write to members of the fixture, so the counts add up over the panels
            // made in one test. A test that assigns its own handler replaces the counting too.
            p.onOverviewChanged = [this] { ++overviewChanged; };
            p.onSynthParametersChanged = [this] (const juce::String& id) { changedSynths.push_back (id); };
            return p;
        }

        // The shortest way to a filled page. The list goes into the store before refresh(),
        // because the refresh takes the parameters from there by synth id.
        ParametersPanel& showing (Parameters::SynthConfig list, int width = 1024, int height = 640)
        {
            store.parameters[synthId] = std::move (list);
            auto& p = page (width, height);
            p.synthId = synthId;
            p.refresh();
            return p;
        }

        // Picks an entry by its name, so tests don't depend on positions in the section list. The
        // choice goes through setActiveIndex, and the header and grid follow it.
        void choose (ParametersPanel& p, const juce::String& entry)
        {
            const auto& s = p.sectionList.sections;
            const auto at = std::find (s.begin(), s.end(), entry);
            // A missing entry ends this helper but not the test that called it; the test goes on
            // with the old entry still active.
            ASSERT_NE (at, s.end()) << entry;
            p.sectionList.setActiveIndex ((int) (at - s.begin()));
        }

        // Declared ahead of prefsDir, which takes its path: members are built in this order and
        // destroyed in reverse, so the folder outlives the variable that points to it.
        TempFolder prefs;
        ScopedEnvironment prefsDir { "TAVORIN_PREFS_DIR", prefs.get().getFullPathName().toStdString() };
        DataStore store;
        juce::String synthId;
        // The two records tell apart what the panel reports. Changing a list that is already there
        // counts here, while a synth that gets its first list is noted by id in changedSynths.
        int overviewChanged = 0;
        std::vector<juce::String> changedSynths;
    };
}

TEST (ParametersEditMethod, ProfileIdsGiveTheWayTheSynthTakesEdits)
{
    using Parameters::EditMethod;
    // The pairs show that ids are compared whole and with their case. "roland-jd-xi" gives SysEx
    // but "Roland-jd-xi" gives CcNrpn, and "casio-cz-1" isn't taken for "casio-cz-101". An empty
    // id is a case of its own, NoProfile.
    const std::pair<const char*, EditMethod> cases[] = {
        { "", EditMethod::NoProfile },
        { "roland-se-02", EditMethod::CcNrpn },
        { "roland-ju-06a", EditMethod::CcNrpn },
        { "roland-jd-xi", EditMethod::SysEx },
        { "Roland-jd-xi", EditMethod::CcNrpn },
        { "ensoniq-esq-1", EditMethod::WholePatch },
        { "ensoniq-vfx", EditMethod::SysEx },
        { "oberheim-xpander", EditMethod::WholePatch },
        { "oberheim-matrix-1000", EditMethod::SysEx },
        { "casio-cz-101", EditMethod::WholePatch },
        { "casio-cz-1", EditMethod::CcNrpn },
        { "waldorf-blofeld", EditMethod::SysEx },
        { "dsi-evolver", EditMethod::SysEx },
        { "sequential-prophet-6", EditMethod::CcNrpn },
    };
    for (const auto& [id, method] : cases)
        EXPECT_EQ (Parameters::editMethodFor (id), method) << id;
}

TEST (ParametersEmptyState, TheSentenceForEachAnswer)
{
    using Parameters::EditMethod;
    // Taken from the API settings and not written out, so the expected sentences hold whatever
    // base address is set.
    const auto host = MidiGuide::apiHost();
    // Two kinds of match. The one that carries CSV text is worded as a list Tavorin has, and the
    // one without is worded as a list on MIDI Guide.
    MidiGuide::Match embedded;
    embedded.device.manufacturer = "Roland";
    embedded.device.name = "JD-Xi";
    embedded.device.csvText = "manufacturer,device\n";
    embedded.device.sysexCount = 12;
    MidiGuide::Match indexed;
    indexed.device.manufacturer = "KORG";
    indexed.device.name = "RADIAS";
    indexed.exact = true;

    // This match isn't marked exact, so the sentence adds that the device is a similar synth. The
    // name asked for and the name of the match both appear in it.
    EXPECT_EQ (ParametersPanel::noParametersText ("JD-Xa", EditMethod::SysEx, { embedded }, true),
               "No parameters for JD-Xa yet. Tavorin has a SysEx parameter list for the Roland JD-Xi, a similar synth."
               " Add it to edit JD-Xa's sounds from here.");
    // With two matches the first one is named. The last argument is false here, and it makes no
    // difference once there is a match.
    EXPECT_EQ (ParametersPanel::noParametersText ("RADIAS", EditMethod::CcNrpn, { indexed, embedded }, false),
               "No parameters for RADIAS yet. MIDI Guide (" + host + ") has a MIDI CC and NRPN list for the KORG RADIAS."
               " Add it to edit RADIAS's sounds from here.");
    // No match while the index couldn't be loaded is not a final answer, so the text asks for
    // another try and doesn't say that editing is unsupported.
    EXPECT_EQ (ParametersPanel::noParametersText ("X", EditMethod::CcNrpn, {}, false),
               "No parameters for X yet. Tavorin has no list of its own for it, and MIDI Guide (" + host
                   + ") couldn't be reached to look there. Check the internet connection and try again.");
    // For a synth that takes whole patches no list would help, so the answer is the same with and
    // without the index.
    for (bool loaded : { true, false })
        EXPECT_EQ (ParametersPanel::noParametersText ("CZ", EditMethod::WholePatch, {}, loaded),
                   "Parameter editing isn't supported for CZ. It only takes whole patches over MIDI, not single "
                   "parameters, so Tavorin can't edit it.");
    EXPECT_EQ (ParametersPanel::noParametersText ("K1", EditMethod::SysEx, {}, true),
               "Parameter editing isn't supported for K1. It's edited with SysEx messages, and Tavorin has no SysEx "
               "list for it yet, nor is there a CC or NRPN list on MIDI Guide.");
    // A synth without a profile and one that takes CC or NRPN get the same sentence, since in both
    // cases a CSV added by hand could still work.
    for (auto m : { EditMethod::NoProfile, EditMethod::CcNrpn })
        EXPECT_EQ (ParametersPanel::noParametersText ("Box", m, {}, true),
                   "Parameter editing isn't available for Box. Neither MIDI Guide (" + host
                       + ") nor Tavorin has a parameter list for it. If it responds to MIDI CC or NRPN, add a CSV in "
                         "MIDI Guide's format. If it's edited with SysEx only, Tavorin can't edit it yet.");
}

TEST_F (ParametersPage, NoSynthSaysSoWithAnEmptySectionListAndABareHeader)
{
    // The panel is shown, yet its synthId is still empty, so it asks for a selection and doesn't
    // start looking for a list.
    auto& p = page();
    p.setVisible (true);
    p.refresh();
    EXPECT_EQ (p.messageLabel.getText(), "Select a synthesizer to see its parameters.");
    EXPECT_TRUE (p.messageLabel.isVisible());
    EXPECT_TRUE (p.sectionList.sections.empty());
    // With no entries there is nothing to be active, not even the Overview, and the index has to
    // say so with -1.
    EXPECT_EQ (p.sectionList.activeIndex, -1);
    EXPECT_FALSE (p.header.listShown);
    EXPECT_TRUE (p.header.sectionTitle.isEmpty());
    for (juce::Component* b : { (juce::Component*) &p.header.versionButton, (juce::Component*) &p.header.saveButton,
                                (juce::Component*) &p.header.editButton, (juce::Component*) &p.header.readButton,
                                (juce::Component*) &p.header.checkButton, (juce::Component*) &p.header.setupButton })
        EXPECT_FALSE (b->isVisible());
    for (juce::Component* b : { (juce::Component*) &p.addListButton, (juce::Component*) &p.addCsvButton,
                                (juce::Component*) &p.recordButton, (juce::Component*) &p.overviewHint })
        EXPECT_FALSE (b->isVisible());
    EXPECT_EQ (p.config, nullptr);
}

TEST_F (ParametersPage, EntriesFoldGroupsAndMachinesInFirstUseOrder)
{
    // Thirteen parameters become nine entries. "A: X", "A:X" and "A : X" are one machine X of A,
    // whatever the spaces. ":Lead" and "C: " lack one side of the colon and stay whole. The empty
    // section gets a placeholder name, and a section called "Overview" adds no second entry.
    auto list = configOf ({ ccParam ("Env", "Attack", 1), ccParam ("A: X", "One", 2), ccParam ("Osc 1", "Level", 3),
                            ccParam ("A: Y", "Two", 4), ccParam ("B: X", "Three", 5), ccParam ("Osc 2", "Level", 6),
                            ccParam ("A:X", "Four", 7), ccParam ("A : X", "Five", 8), ccParam (":Lead", "Six", 9),
                            ccParam ("C: ", "Seven", 10), ccParam ("", "Loose", 11), ccParam ("Lfo 1", "Rate", 12),
                            ccParam ("Overview", "Hidden", 13) },
                          { "Env::Attack", "Gone::Missing", "Osc 2::Level" });
    // "Osc 1" comes third and "Osc 2" sixth, and the group takes the place of the earlier one. The
    // second group has two sections but one label, so "Lfo 1" is listed as a plain section.
    list.sectionGroups = { group ("Osc", { "Osc 1", "Osc 2" }, { "1", "2" }),
                           group ("Lfo", { "Lfo 1", "Lfo 2" }, { "1" }) };  // labels do not match: ignored
    auto& p = showing (list);

    EXPECT_EQ (p.sectionList.sections, (std::vector<juce::String> { "Overview", "Env", "A", "Osc", "B", ":Lead", "C: ",
                                                                      "(no section)", "Lfo 1" }));
    EXPECT_EQ (p.header.sectionTitle, "Overview");
    // "Gone::Missing" has no parameter and is skipped without a gap. The Overview shows "Osc
    // 2::Level" although no instance has been chosen yet.
    EXPECT_EQ (namesOf (p.grid.params), (std::vector<juce::String> { "Env::Attack", "Osc 2::Level" }));
    EXPECT_EQ (p.header.accessoryControl, nullptr);

    // The header has one place for an accessory control. Entries with machines put the machine
    // combo there, groups put the instance combo there, and plain sections leave it empty.
    choose (p, "A");
    EXPECT_TRUE (p.machineActive);
    EXPECT_TRUE (p.machineCombo.isVisible());
    EXPECT_EQ (p.header.accessoryControl, &p.machineCombo);
    EXPECT_EQ (p.header.accessoryLabel, &p.machineLabel);
    EXPECT_EQ (p.machineCombo.getParentComponent(), &p.header);
    ASSERT_EQ (p.machineCombo.getNumItems(), 2);
    EXPECT_EQ (p.machineCombo.getItemText (0), "X");
    EXPECT_EQ (p.machineCombo.getItemText (1), "Y");
    EXPECT_EQ (p.header.sectionTitle, "A");
    // The three spellings of machine X land in one grid, in the order of the list, and the ids
    // keep the spelling of the list.
    EXPECT_EQ (namesOf (p.grid.params), (std::vector<juce::String> { "A: X::One", "A:X::Four", "A : X::Five" }));
    // Item ids of a combo box start at 1, since JUCE uses 0 for no selection; id 2 is therefore
    // the item at index 1, "Y". The synchronous notification has the grid rebuilt before the next
    // line.
    p.machineCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (namesOf (p.grid.params), (std::vector<juce::String> { "A: Y::Two" }));

    choose (p, "Osc");
    EXPECT_FALSE (p.machineActive);
    EXPECT_FALSE (p.machineCombo.isVisible());
    EXPECT_TRUE (p.groupActive);
    EXPECT_EQ (p.header.accessoryControl, &p.instanceCombo);
    // The group was made without a caption, so the label shows the default word.
    EXPECT_EQ (p.instanceLabel.text, "Index");
    EXPECT_EQ (p.instanceCombo.getProperties()["groupLabel"].toString(), "Osc");
    EXPECT_EQ (p.instanceCombo.getSelectedId(), 1);
    EXPECT_EQ (namesOf (p.grid.params), (std::vector<juce::String> { "Osc 1::Level" }));
    p.instanceCombo.setSelectedId (2, juce::sendNotificationSync);
    // The choice is kept under the group's label and holds the section's name, not the position or
    // the short label "2". That is what lets it be checked against another synth's list.
    EXPECT_EQ (p.chosenInstance["Osc"], "Osc 2");
    EXPECT_EQ (namesOf (p.grid.params), (std::vector<juce::String> { "Osc 2::Level" }));

    choose (p, "(no section)");
    EXPECT_EQ (p.header.accessoryControl, nullptr);
    // With an empty section the id starts with the separator.
    EXPECT_EQ (namesOf (p.grid.params), (std::vector<juce::String> { "::Loose" }));

    // The active entry survives a refresh by name, and so do the choices.
    choose (p, "A");
    // The list is worked out anew on a refresh, so the entry has to be found again by name.
    // Machine "Y" chosen further up is still in force, although "Osc" and "(no section)" were
    // visited in between.
    p.refresh();
    EXPECT_EQ (p.sectionList.sections[(size_t) p.sectionList.activeIndex], "A");
    EXPECT_EQ (namesOf (p.grid.params), (std::vector<juce::String> { "A: Y::Two" }));
}

TEST_F (ParametersPage, TheChosenInstanceIsRememberedAcrossSynthsWhileItExists)
{
    // Three instances, of which the last gets chosen. The two switches that follow show when that
    // choice is kept and when it gives way.
    auto three = configOf ({ ccParam ("Part 1", "Level", 1), ccParam ("Part 2", "Level", 2),
                             ccParam ("Part 3", "Level", 3) }, {});
    three.sectionGroups = { group ("Part", { "Part 1", "Part 2", "Part 3" }, { "1", "2", "3" }, "Part") };
    auto& p = showing (three);
    choose (p, "Part");
    EXPECT_EQ (p.instanceLabel.text, "Part");
    p.instanceCombo.setSelectedId (3, juce::sendNotificationSync);

    const auto plain = store.addSynthesizer ("Beta", "Acme");
    store.parameters[plain] = configOf ({ ccParam ("Env", "Attack", 1) }, {});
    p.synthId = plain;
    p.refresh();
    EXPECT_EQ (p.sectionList.activeIndex, 0);  // "Part" is not there: back on the Overview
    p.synthId = synthId;
    p.refresh();
    choose (p, "Part");
    // A visit to a synth without this group must not clear the choice, so Part 3 is back without
    // touching the combo.
    EXPECT_EQ (namesOf (p.grid.params), (std::vector<juce::String> { "Part 3::Level" }));

    // The same group label with one instance fewer: the last parameter goes and the group names
    // two sections. The remembered "Part 3" doesn't exist here, so the choice falls back to the
    // first section.
    auto two = three;
    two.params.pop_back();
    two.sectionGroups = { group ("Part", { "Part 1", "Part 2" }, { "1", "2" }) };
    store.parameters[plain] = two;
    p.synthId = plain;
    p.refresh();
    EXPECT_EQ (p.chosenInstance["Part"], "Part 1");
}

TEST_F (ParametersPage, HeaderOffersReadAndSetupOnlyForListsThatCanUseThem)
{
    // Builds a SysEx row whose address has the given number of bytes. The number of bytes is what
    // the cases vary; their value is the same throughout.
    const auto sysexRow = [] (size_t addressBytes) {
        auto def = ccParam ("Tone", "Cutoff", -1);
        def.protocol = Parameters::ParamDef::sysex;
        def.sysexEncoding = Parameters::SysExEncoding::byte;
        def.sysexAddress.assign (addressBytes, 0x01);
        return def;
    };
    struct Case { const char* what; std::vector<uint8_t> maker, model; juce::String templ; size_t bytes; juce::String setup;
                  bool read, setupShown; };
    // Reading is offered in the first row: maker 0x41, a model id, no template and a three-byte
    // address. The next rows change the template, address length, maker and model, and it goes.
    // Setup needs a text plus a model id or a template, so the last row hides it although it has
    // "Bulk on".
    const Case cases[] = {
        { "Roland DT1", { 0x41 }, { 0x00, 0x0e }, {}, 3, {}, true, false },
        { "with a template", { 0x41 }, { 0x0e }, "F0 41 vv F7", 3, "  Set Rx SysEx on. ", false, true },
        { "six-byte addresses", { 0x41 }, { 0x0e }, {}, 6, {}, false, false },
        { "another maker", { 0x43 }, { 0x0e }, {}, 3, "Bulk on", false, true },
        { "no model and no template", { 0x41 }, {}, {}, 3, "Bulk on", false, false },
    };
    for (const auto& c : cases)
    {
        auto list = configOf ({ sysexRow (c.bytes) }, {});
        list.sysexDevice.manufacturerId = c.maker;
        list.sysexDevice.modelId = c.model;
        list.sysexDevice.messageTemplate = c.templ;
        list.sysexDevice.setup = c.setup;
        // A new panel for each case, so no button state is carried over from the one before.
        auto& p = showing (list);
        EXPECT_EQ (p.header.readOffered, c.read) << c.what;
        EXPECT_EQ (p.header.readButton.isVisible(), c.read) << c.what;
        EXPECT_EQ (p.header.setupButton.isVisible(), c.setupShown) << c.what;
        // The stored text "  Set Rx SysEx on. " has to reach the header without its outer spaces,
        // and be empty when the button is hidden.
        EXPECT_EQ (p.header.setupText, c.setupShown ? c.setup.trim() : juce::String()) << c.what;
        EXPECT_TRUE (p.header.versionButton.isVisible() && p.header.editButton.isVisible()) << c.what;
    }
}

TEST_F (ParametersPage, APutOffCheckIsOfferedOnlyInEditMode)
{
    auto list = configOf ({ ccParam ("Tone", "Cutoff", 74) }, {});
    list.manufacturer = "Acme";
    list.device = "Alpha";
    // The list needs to be one that can be checked at all; otherwise the hidden button below would
    // prove nothing about the dismissal.
    ASSERT_TRUE (Parameters::SelfCheck::canCheck (list));
    // Recorded before the page is made, so the first refresh already finds the check put off.
    ASSERT_TRUE (Parameters::SelfCheck::recordDismissed (list));

    auto& p = showing (list);
    EXPECT_FALSE (p.header.checkButton.isVisible());
    p.header.editButton.triggerClick();
    // triggerClick() posts the click as a message, so nothing has happened until the loop has run.
    runMessageLoopFor (10);
    EXPECT_TRUE (p.editing);
    EXPECT_TRUE (p.grid.editMode);
    EXPECT_TRUE (p.header.checkButton.isVisible());
    EXPECT_TRUE (p.header.learnButton.isVisible());
    p.refresh();  // edit mode survives a refresh
    EXPECT_TRUE (p.header.checkButton.isVisible());
    p.header.editButton.triggerClick();
    runMessageLoopFor (10);
    EXPECT_FALSE (p.header.checkButton.isVisible());
}

TEST_F (ParametersPage, TickingAndUntickingStoresTheOverviewAndRebindsAroundTheOwner)
{
    TavorinAudioProcessor processor;
    // Declared after the processor and therefore destroyed before it. The panel and its tiles get
    // pointers into the processor's registry, which must not be used once the processor is gone.
    const ReleasedFirst widgetGoesFirst { *this };
    auto& p = showing (configOf ({ ccParam ("Env", "Attack", 1), ccParam ("Env", "Decay", 2) }, { "Env::Attack" }));
    // The grid was already built when the list was shown, so it is handed the registry separately;
    // setting the panel's own pointer is not enough for the tiles that exist.
    p.registry = &processor.parameterRegistry;
    p.grid.setRegistry (p.registry);
    // Edit mode is entered through the header's callback and not by a click, so there is no
    // message to wait for.
    p.header.onEditModeChanged (true);
    // The owner reloads the processor's parameters, as the editor does; the
    // tiles are told and bind to the objects the reload made.
    p.onOverviewChanged = [&] {
        // This handler replaces the one from page(), so it has to do the counting as well.
        ++overviewChanged;
        processor.parameterRegistry.replaceConfig (store.parameters[synthId]);
    };

    choose (p, "Env");
    // In "Env" the second tile is Decay. Ticking adds its id after the one stored already, which
    // gives Attack, Decay.
    p.grid.tiles[1]->onToggle ("Env::Decay");
    runMessageLoopFor (10);
    EXPECT_EQ (store.parameters[synthId].overviewParamIds, (std::vector<juce::String> { "Env::Attack", "Env::Decay" }));
    EXPECT_EQ (overviewChanged, 1);
    ASSERT_NE (processor.parameterRegistry.find ("Env::Decay"), nullptr);
    // The reload replaced the parameter objects, so the tile is compared with a fresh find(); a
    // pointer kept from before the toggle would be out of date.
    EXPECT_EQ (p.grid.tiles[1]->parameter, processor.parameterRegistry.find ("Env::Decay"));
    EXPECT_EQ (p.grid.registry, &processor.parameterRegistry);
    EXPECT_TRUE (p.grid.tiles[1]->onOverview);

    choose (p, "Overview");
    EXPECT_EQ (namesOf (p.grid.params), (std::vector<juce::String> { "Env::Attack", "Env::Decay" }));
    // Unticking on the Overview removes the tile itself. Once Attack is gone Decay moves to index
    // 0, which is why both toggles use tiles[0] and the loop runs between them to rebuild the
    // grid.
    p.grid.tiles[0]->onToggle ("Env::Attack");
    runMessageLoopFor (10);
    p.grid.tiles[0]->onToggle ("Env::Decay");
    runMessageLoopFor (10);
    EXPECT_TRUE (store.parameters[synthId].overviewParamIds.empty());
    // An Overview without entries shows its hint in place of the grid and stays the active
    // section.
    EXPECT_TRUE (p.overviewHint.isVisible());
    EXPECT_FALSE (p.grid.isVisible());
    EXPECT_TRUE (p.grid.tiles.empty());
    EXPECT_EQ (p.header.sectionTitle, "Overview");
    // x is 250 for the list column plus 14 padding and 10 gap, which makes 274; y is 14 + 40 + 16
    // = 70, just below the header.
    EXPECT_EQ (p.overviewHint.getBounds(), juce::Rectangle<int> (274, 14 + 40 + 16, 560, 130));
}

TEST_F (ParametersPage, LearningATileFromTheSynthNamesItsRow)
{
    auto& p = showing (configOf ({ ccParam ("Env", "Attack", 1), ccParam ("Env", "Decay", 2) }, {}));
    std::vector<int> rows;
    p.grid.onLearnRequest ("Env::Decay");  // no owner yet: nothing
    p.onFixRow = [&rows] (int row) { rows.push_back (row); };
    p.grid.onLearnRequest ("Env::Decay");
    p.grid.onLearnRequest ("Env::Nothing");
    // One call from three requests: the first came before a handler was set, and the last named an
    // id the list doesn't have. The row is the zero-based index in the list, so Decay is 1.
    EXPECT_EQ (rows, (std::vector<int> { 1 }));
}

namespace
{
    // Makes the result of learning a new control, with a device format when a template is given.
    // The manufacturer id is the same for every template, so results built here differ by the
    // template text.
    Parameters::Learn::Result learned (Parameters::ParamDef def, const juce::String& templ = {})
    {
        Parameters::Learn::Result r;
        r.kind = Parameters::Learn::Result::newRow;
        r.param = std::move (def);
        if (templ.isNotEmpty())
        {
            r.hasDevice = true;
            r.device.manufacturerId = { 0x42 };
            r.device.messageTemplate = templ;
        }
        return r;
    }
}

TEST_F (ParametersPage, LearnedControlsMakeTheFirstListOfASynthAndEndOnTheOverview)
{
    // back() is the synth SetUp added. The spaces around the name show that it is trimmed before
    // it becomes the device of the new list.
    store.synths.back().name = "  Alpha  ";
    auto& p = page();
    p.synthId = synthId;
    p.refresh();
    ASSERT_EQ (p.config, nullptr);

    // The section and label in the results are replaced by "Learned" and the name given with them.
    // Two controls called "Cutoff" would share one id, so the second becomes "Cutoff 2".
    p.applyLearnedAll (p.synthId, { { learned (ccParam ("x", "y", 74)), "Cutoff" }, { learned (ccParam ("x", "y", 71)), "Cutoff" } });
    const auto& stored = store.parameters[synthId];
    EXPECT_EQ (stored.manufacturer, "Acme");
    EXPECT_EQ (stored.device, "Alpha");
    EXPECT_EQ (stored.overviewParamIds, (std::vector<juce::String> { "Learned::Cutoff", "Learned::Cutoff 2" }));
    // A synth that had no list is reported as having new parameters, and not as a change of its
    // overview as well.
    EXPECT_EQ (changedSynths, (std::vector<juce::String> { synthId }));
    EXPECT_EQ (overviewChanged, 0);
    ASSERT_NE (p.config, nullptr);
    EXPECT_EQ (p.header.sectionTitle, "Overview");
    EXPECT_EQ (namesOf (p.grid.params), stored.overviewParamIds);
}

TEST_F (ParametersPage, LearnedControlsOnAShownListDropAForeignSysExFormat)
{
    auto list = configOf ({ ccParam ("Env", "Attack", 1) }, {});
    list.sysexDevice.manufacturerId = { 0x42 };
    list.sysexDevice.messageTemplate = "F0 42 30 vv F7";
    auto& p = showing (list);
    choose (p, "Env");

    // This template equals the one of the shown list, so the row can join it. The next result has
    // another template, and a list has a single device format, so that row has to be left out.
    auto ownSysEx = learned (ccParam ("x", "y", -1), "F0 42 30 vv F7");
    auto foreign = learned (ccParam ("x", "y", -1), "F0 43 10 vv F7");
    // Points at a row the list already has. Nothing is added to the parameters; the row's id goes
    // on the overview, and the empty name isn't used for it.
    Parameters::Learn::Result existing;
    existing.kind = Parameters::Learn::Result::existing;
    existing.existingIndex = 0;
    p.applyLearnedAll (p.synthId, { { foreign, "Other" }, { ownSysEx, "Mine" }, { existing, "" } });

    // The dropped control stood first in the batch, and the other two keep their order without a
    // gap for it.
    EXPECT_EQ (store.parameters[synthId].overviewParamIds,
               (std::vector<juce::String> { "Learned::Mine", "Env::Attack" }));
    // One report for the whole batch of three, not one per control.
    EXPECT_EQ (overviewChanged, 1);
    EXPECT_TRUE (changedSynths.empty());
    EXPECT_EQ (p.header.sectionTitle, "Overview");
    EXPECT_EQ (namesOf (p.grid.params), (std::vector<juce::String> { "Learned::Mine", "Env::Attack" }));
}

TEST_F (ParametersPage, TheChosenInstanceAndMachineDecideWhatTheKeysSend)
{
    // The numbers after the label are the CC, the lowest and highest value and the starting value.
    // All four differ in CC and start, so a message sent for the wrong instance shows up at once.
    auto list = configOf ({ ccParam ("Osc 1", "Level", 21, 0, 127, 10), ccParam ("Osc 2", "Level", 22, 0, 127, 20),
                            ccParam ("Drum: Kick", "Tune", 30, 0, 127, 40), ccParam ("Drum: Snare", "Tune", 31, 0, 127, 50) },
                          { "Osc 1::Level" });
    list.sectionGroups = { group ("Osc", { "Osc 1", "Osc 2" }, { "1", "2" }, "Oscillator") };
    store.parameters[synthId] = list;
    ProcessorRig rig (store, synthId);
    const ReleasedFirst widgetGoesFirst { *this };
    // The result is dropped: whatever the start produces is taken out here, so the exact
    // comparisons below see just the key presses.
    rig.block();

    auto& p = showing (store.parameters[synthId]);
    p.registry = &rig.processor.parameterRegistry;
    p.grid.setRegistry (p.registry);

    // Looks the tile up again on each call, because choosing an instance or a machine fills the
    // grid anew.
    const auto stepUp = [&p] {
        EXPECT_EQ (p.grid.tiles.size(), 1u);
        EXPECT_TRUE (p.grid.tiles[0]->keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    };

    choose (p, "Osc");
    p.instanceCombo.setSelectedId (2, juce::sendNotificationSync);
    ASSERT_FALSE (p.grid.tiles.empty());
    ASSERT_NE (p.grid.tiles[0]->parameter, nullptr);
    stepUp();
    // Osc 2 starts at 20, so one step up sends 21 on CC 22. Back on instance 1 the same key sends
    // 10 + 1 = 11 on CC 21.
    EXPECT_EQ (rig.block(), (std::vector<std::pair<int, int>> { { 22, 21 } }));
    p.instanceCombo.setSelectedId (1, juce::sendNotificationSync);
    stepUp();
    EXPECT_EQ (rig.block(), (std::vector<std::pair<int, int>> { { 21, 11 } }));

    choose (p, "Drum");
    // Kick comes first in the list and Snare second, so id 2 is Snare, whose step up from 50 sends
    // 51 on CC 31.
    p.machineCombo.setSelectedId (2, juce::sendNotificationSync);
    ASSERT_NE (p.grid.tiles[0]->parameter, nullptr);
    EXPECT_EQ (p.grid.tiles[0]->def.paramId(), "Drum: Snare::Tune");
    stepUp();
    EXPECT_EQ (rig.block(), (std::vector<std::pair<int, int>> { { 31, 51 } }));
}

// Runs the page fixture at a scale given as the test parameter, which s() returns.
class ParametersPageScaled : public AtScale<ParametersPage> {};

TEST_P (ParametersPageScaled, TheColumnsOfTheLayout)
{
    auto& p = showing (configOf ({ ccParam ("Env", "Attack", 1) }, { "Env::Attack" }), px (1024 * s()), px (640 * s()));
    // Each length goes through px by itself and the results are added, as scaling a finished sum
    // could differ by a pixel. At scale 1 the content starts at 250 + 14 + 10 = 274 and is 1024 -
    // 250 - 28 - 10 = 736 wide.
    const int list = px (250 * s()), pad = px (14 * s()), gap = px (10 * s());
    EXPECT_EQ (p.sectionList.getBounds(), juce::Rectangle<int> (pad, pad, list - 2 * pad, px (640 * s()) - 2 * pad));
    const int x = list + pad + gap, cw = px (1024 * s()) - list - 2 * pad - gap;
    EXPECT_EQ (p.header.getBounds(), juce::Rectangle<int> (x, pad, cw, px (40 * s())));
    const int y = pad + px (40 * s()) + px (16 * s());
    // The grid takes what is left under the header: at scale 1 that is 640 - 28 - 40 - 16 = 556
    // high, from y = 70.
    EXPECT_EQ (p.grid.getBounds(), juce::Rectangle<int> (x, y, cw, px (640 * s()) - 2 * pad - px (40 * s()) - px (16 * s())));
}

INSTANTIATE_TEST_SUITE_P (Scales, ParametersPageScaled, ::testing::Values (1.0f, 1.5f));

TEST_F (ParametersPage, ANarrowPageGivesTheSectionListEverything)
{
    // 200 is less than the 250 the list column normally takes, so the list gets the page less its
    // padding, 200 - 28 = 172, and the content column shrinks to zero, not to a negative width.
    auto& p = showing (configOf ({ ccParam ("Env", "Attack", 1) }, {}), 200, 400);
    EXPECT_EQ (p.sectionList.getBounds(), juce::Rectangle<int> (14, 14, 172, 372));
    EXPECT_EQ (p.header.getWidth(), 0);
    EXPECT_EQ (p.grid.getWidth(), 0);
}

TEST_F (ParametersPage, AHiddenPageDoesNotLookUntilItIsShown)
{
    auto& p = page();
    p.synthId = synthId;
    p.refresh();
    // A hidden page gives the short sentence and offers no buttons, since it can't know yet
    // whether there is a list.
    EXPECT_EQ (p.messageLabel.getText(), "No parameters for Alpha yet.");
    EXPECT_FALSE (p.addCsvButton.isVisible());

    // The change of text comes from showing the page; refresh() isn't called again after the id
    // was set.
    p.synthId = "no-such-synth";
    p.setVisible (true);
    EXPECT_EQ (p.messageLabel.getText(), "Looking for a parameter list...");
    EXPECT_FALSE (p.addCsvButton.isVisible());
}

//==============================================================================
namespace
{
    // Adds a local server in the place of MIDI Guide, so searches run the real request path
    // without the network. The address, timeout and loaded index are shared by the whole process,
    // so they are set up and put back around each test.
    class ParametersPageLookup : public ParametersPage
    {
    protected:
        void SetUp() override
        {
            ParametersPage::SetUp();
            // An index loaded by an earlier test would be used in place of this test's database,
            // so it is dropped before the address changes.
            MidiGuide::Testing::forgetIndex();
            MidiGuide::setConnectTimeoutMs (2000);
            ASSERT_TRUE (MidiGuide::setApiBaseAddress (server.baseUrl()));
        }

        void TearDown() override
        {
            // The order matters: dialogs close first, then the fixture is torn down, then the loop
            // delivers what is still queued. The real address comes back last, so nothing left
            // over from the test can ask it.
            closeSectionDialogs();
            ParametersPage::TearDown();
            runMessageLoopFor (20);
            MidiGuide::Testing::forgetIndex();
            MidiGuide::setConnectTimeoutMs (MidiGuide::defaultConnectTimeoutMs);
            MidiGuide::setApiBaseAddress (MidiGuide::defaultApiBaseAddress);
        }

        // Shows a new synth's page and waits for the answer. Add CSV appears with every kind of
        // answer tested here, so it marks the end of the search. A timeout isn't reported here;
        // the checks in the caller then fail.
        ParametersPanel& lookingFor (const juce::String& name, const juce::String& maker)
        {
            const auto id = store.addSynthesizer (name, maker);
            auto& p = page (1024, 640);
            p.synthId = id;
            p.setVisible (true);  // shown: it looks the lists up
            EXPECT_EQ (p.messageLabel.getText(), "Looking for a parameter list...");
            runMessageLoopUntil ([&p] { return p.addCsvButton.isVisible(); }, 10000);
            return p;
        }

        // "Add parameter list", the offer's confirmation and Import with every section.
        static void importFromTheOffer (ParametersPanel& p)
        {
            // Each step waits for what the one before opens: click, confirmation card, section
            // dialog, stored list. A failed ASSERT leaves just this helper, so callers check
            // p.config themselves.
            p.addListButton.triggerClick();
            runMessageLoopUntil ([&p] { return Widgets::frontConfirmOverlay (p) != nullptr; }, 10000);
            auto* card = Widgets::frontConfirmOverlay (p);
            ASSERT_NE (card, nullptr);
            card->finish (Widgets::ConfirmResult::Confirm);
            const auto d = waitForSectionDialog();
            ASSERT_NE (d.panel, nullptr);
            d.panel->importButton.triggerClick();
            runMessageLoopUntil ([&p] { return p.config != nullptr; }, 10000);
        }

        // Order counts again: the folder comes before the variable that names it, and the database
        // before the server, whose handler reads it. The server is thereby destroyed while the
        // database still exists.
        TempFolder temp;
        ScopedEnvironment tmpdir { "TMPDIR", temp.get().getFullPathName().toStdString() };
        GuideDatabase database { { { "Dave Smith Instruments", "Pro 3", "dave-smith-instruments", "pro-3", 124 } } };
        LocalHttpServer server { [this] (const LocalHttpServer::Request& r) { return database.answer (r); } };
        AlertCapture alerts;
    };
}

TEST_F (ParametersPageLookup, AFoundListIsOfferedWithTheThreeButtonsCentred)
{
    auto& p = lookingFor ("Pro 3", "Dave Smith Instruments");
    EXPECT_TRUE (p.messageLabel.getText().startsWith ("No parameters for Pro 3 yet. MIDI Guide (127.0.0.1) has a "
                                                      "MIDI CC and NRPN list for the Dave Smith Instruments Pro 3."))
        << p.messageLabel.getText();
    EXPECT_TRUE (p.addListButton.isVisible());
    EXPECT_EQ (p.addListButton.getButtonText(), "Add parameter list");
    EXPECT_TRUE (p.recordButton.isVisible());

    // The label and the row of buttons make one block in the middle of the content column.
    const int x = 274, cw = 1024 - 250 - 28 - 10, y = 14 + 40 + 16, h2 = 640 - 28 - 40 - 16;
    // With cw = 736 and h2 = 556 the label starts at x = 274 + (736 - 620) / 2 = 332 and y = 70 +
    // (556 - 138) / 2 = 279. The buttons follow at 279 + 90 + 16 = 385.
    const int blockH = 90 + 16 + 32, mw = 620, mx = x + (cw - mw) / 2, my = y + (h2 - blockH) / 2;
    EXPECT_EQ (p.messageLabel.getBounds(), juce::Rectangle<int> (mx, my, mw, 90));
    // The 16 is two gaps of 8 between the three buttons, which the getX() checks below measure one
    // by one.
    const int total = Widgets::idealButtonWidth (p.addListButton) + Widgets::idealButtonWidth (p.recordButton)
                      + Widgets::idealButtonWidth (p.addCsvButton) + 16;
    EXPECT_EQ (p.addListButton.getBounds(), juce::Rectangle<int> (mx + (mw - total) / 2, my + 90 + 16,
                                                                  Widgets::idealButtonWidth (p.addListButton), 32));
    EXPECT_EQ (p.recordButton.getX(), p.addListButton.getRight() + 8);
    EXPECT_EQ (p.addCsvButton.getX(), p.recordButton.getRight() + 8);

    p.setLookAndFeel (lookAndFeel.get());
    const auto image = render (p);
    juce::FileOutputStream out (juce::File (TAVORIN_BUILD_DIR).getChildFile ("Tests/parameters-page-empty.png"));
    // The picture is for looking at, so a file that can't be opened doesn't fail the test.
    if (out.openedOk())
    {
        // JUCE opens an existing file for appending. Going back to the start and cutting it off
        // there replaces the picture of an earlier run.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    // The primary button is filled, the label's text is drawn inside its block.
    const auto inButton = p.addListButton.getBounds().getCentre().translated (-p.addListButton.getWidth() / 2 + 4, 0);
    // The point lies 4 pixels inside the left edge at half height, away from the button's text, so
    // its alpha tells whether the background is filled.
    EXPECT_GT (image.getPixelAt (inButton.x, inButton.y).getAlpha(), 200);
    EXPECT_TRUE (paintedBounds (image.getClippedImage (p.messageLabel.getBounds())).getHeight() > 0);
}

TEST_F (ParametersPageLookup, WithoutTheIndexAndWithoutAMatchTheButtonSaysTryAgain)
{
    // Set before the page is shown, because showing it sends the request.
    database.indexFails = true;
    auto& p = lookingFor ("Zyxwv Qqq", "Nobody");
    EXPECT_TRUE (p.messageLabel.getText().contains ("couldn't be reached")) << p.messageLabel.getText();
    EXPECT_TRUE (p.addListButton.isVisible());
    EXPECT_EQ (p.addListButton.getButtonText(), "Try again");
}

TEST_F (ParametersPageLookup, TryAgainTriesAtOnceAndSaysItIsWorking)
{
    database.indexFails = true;
    auto& p = lookingFor ("Pro 3", "Dave Smith Instruments");
    ASSERT_EQ (p.addListButton.getButtonText(), "Try again");
    // Counted after the failed search has ended, so whatever comes on top belongs to the click.
    const auto asked = server.requestCount();

    // Within the minute in which a failed index is not asked for again by itself.
    database.indexFails = false;
    p.addListButton.triggerClick();
    // The disabled button is the first visible sign that the click has arrived; its text is read
    // while the request is still out.
    ASSERT_TRUE (runMessageLoopUntil ([&p] { return ! p.addListButton.isEnabled(); }, 5000));
    EXPECT_EQ (p.addListButton.getButtonText(), "Trying again...");
    // A disabled button would ignore triggerClick(), so the handler is called directly to show
    // that it refuses by itself.
    p.addListButton.onClick(); // a second click while it works starts nothing
    ASSERT_TRUE (runMessageLoopUntil ([&p] { return Widgets::frontConfirmOverlay (p) != nullptr; }, 10000));
    // One request more in total: the retry went out despite the recent failure, and the second
    // click added none. The found list goes straight to its confirmation.
    EXPECT_EQ (server.requestCount(), asked + 1);
    EXPECT_TRUE (alerts.alerts().empty());
    EXPECT_FALSE (p.addListButton.isEnabled());

    // Cancelling gives the button back with its former text and without another request, so the
    // user can start over.
    Widgets::frontConfirmOverlay (p)->finish (Widgets::ConfirmResult::Cancel);
    ASSERT_TRUE (runMessageLoopUntil ([&p] { return p.addListButton.isEnabled(); }, 5000));
    EXPECT_EQ (p.addListButton.getButtonText(), "Try again");
    EXPECT_EQ (server.requestCount(), asked + 1);
}

TEST_F (ParametersPageLookup, WithTheIndexAndNoMatchTheWayTheSynthTakesEditsDecidesTheButtons)
{
    struct Case { const char* profile; const char* start; bool record; };
    // No match exists for this name, so the profile alone decides. Recording single controls makes
    // no sense for a synth that takes whole patches, so that button goes; adding a CSV stays
    // possible in all three cases.
    const Case cases[] = {
        { "casio-cz-101", "Parameter editing isn't supported for Zz Qx. It only takes whole patches", false },
        { "kawai-k4", "Parameter editing isn't supported for Zz Qx. It's edited with SysEx messages", true },
        { "", "Parameter editing isn't available for Zz Qx. Neither MIDI Guide (127.0.0.1)", true },
    };
    for (const auto& c : cases)
    {
        const auto id = store.addSynthesizer ("Zz Qx", "Nobody");
        // The profile has to be set on the synth just added before the page is shown, since the
        // answer depends on it.
        store.synths.back().fetch.profileId = c.profile;
        auto& p = page();
        p.synthId = id;
        p.setVisible (true);
        runMessageLoopUntil ([&p] { return p.addCsvButton.isVisible(); }, 10000);
        EXPECT_TRUE (p.messageLabel.getText().startsWith (c.start)) << p.messageLabel.getText();
        EXPECT_FALSE (p.addListButton.isVisible()) << c.profile;
        EXPECT_EQ (p.recordButton.isVisible(), c.record) << c.profile;
        EXPECT_TRUE (p.addCsvButton.isVisible()) << c.profile;
    }
}

TEST_F (ParametersPageLookup, ALateAnswerForAnotherSynthIsDropped)
{
    const auto first = store.addSynthesizer ("Pro 3", "Dave Smith Instruments");
    auto& p = page();
    // Shown without a synth first, so the search starts at the refresh after the id is set.
    p.setVisible (true);
    p.synthId = first;
    p.refresh();
    p.synthId = synthId;  // the lookup for "Pro 3" is still out
    // The second synth has a list of its own, so it needs no search. If the answer for the first
    // were accepted, its sentence and buttons would cover this list.
    store.parameters[synthId] = configOf ({ ccParam ("Env", "Attack", 1) }, {});
    p.refresh();
    // Long enough for the local server's answer to come in; the checks would pass too easily if it
    // were still out.
    runMessageLoopFor (500);
    EXPECT_NE (p.config, nullptr);
    EXPECT_FALSE (p.messageLabel.isVisible());
    EXPECT_FALSE (p.addCsvButton.isVisible());
}

TEST_F (ParametersPageLookup, AnImportFromTheOfferShowsTheNewListWithoutAReload)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    if (! haveDisplay())
        GTEST_SKIP() << "the section dialog is a window";
    auto& p = lookingFor ("Pro 3", "Dave Smith Instruments");
    ASSERT_TRUE (p.addListButton.isVisible());
    importFromTheOffer (p);

    ASSERT_NE (p.config, nullptr);
    // The import is reported once, for the synth on the page. The test doesn't refresh, so the
    // list in p.config was put there by the panel.
    EXPECT_EQ (changedSynths, (std::vector<juce::String> { p.synthId }));
    EXPECT_GT (p.config->params.size(), 100u);
    EXPECT_GT (p.sectionList.sections.size(), 2u);
    EXPECT_FALSE (p.messageLabel.isVisible());
    EXPECT_TRUE (p.header.listShown);
}

//==============================================================================
TEST_F (ParametersPage, TheEmbeddedR3RenderedAt1024x640)
{
    auto list = embeddedList ("Korg R3", store, synthId);
    // Also keeps the loop below within range: it takes every seventh parameter for ten entries, up
    // to index 63.
    ASSERT_GT (list.params.size(), 100u);
    list.overviewParamIds.clear();
    for (size_t i = 0; i < 10; ++i)
        list.overviewParamIds.push_back (list.params[i * 7].paramId());
    auto& p = showing (list);
    p.setVisible (true);

    // The two cards the main layout paints behind the page.
    const auto image = renderWith (1024, 640, [&p] (juce::Graphics& g) {
        // The cards span 0 to 250 and 260 to 1024, which leaves a strip of 10 pixels in the ground
        // colour between them. The page is painted on top, so the pixels checked below show both.
        g.fillAll (Theme::Ground);
        g.setColour (Theme::Card);
        g.fillRoundedRectangle (0.0f, 0.0f, 250.0f, 640.0f, Theme::CardRadius);
        g.fillRoundedRectangle (260.0f, 0.0f, 764.0f, 640.0f, Theme::CardRadius);
        p.paintEntireComponent (g, false);
    });
    juce::PNGImageFormat png;
    const auto file = juce::File (TAVORIN_BUILD_DIR).getChildFile ("Tests/parameters-page-r3.png");
    // Deleted first because the stream would otherwise append to the picture of an earlier run.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (png.writeImageToStream (image, out));

    EXPECT_EQ (p.sectionList.sections.front(), "Overview");
    EXPECT_EQ (p.grid.tiles.size(), 10u);
    // The chosen row of the section list, a tile and the card around them.
    const auto row = p.sectionList.getBounds().getY() + SubTabBar::captionBandHeight() + 4;
    // Four pixels below the caption band and four from the left edge is inside the first row, the
    // active Overview, and clear of its text.
    EXPECT_TRUE (coloursMatch (image.getPixelAt (p.sectionList.getX() + 4, row), Theme::SelectedTab));
    // Tile bounds are relative to the grid, so its position is added to get coordinates in the
    // page and the picture.
    const auto tile = p.grid.tiles[0]->getBounds() + p.grid.getPosition();
    EXPECT_EQ (tile.getPosition(), juce::Point<int> (274, 70));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (tile.getX() + 6, tile.getBottom() - 6), Theme::Item));
    EXPECT_EQ (p.grid.tiles[1]->getX(), p.grid.tiles[0]->getRight() + 10);
    // Four pixels left of the tile is x = 270, still on the right card, which begins at 260. The
    // next check, at x = 255, falls in the strip between the cards.
    EXPECT_TRUE (coloursMatch (image.getPixelAt (tile.getX() - 4, tile.getY() + 20), Theme::Card));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (255, 300), Theme::Ground));
}

TEST_F (ParametersPage, DraggingAKnobUpSendsTheNewValueAndTheHostMovesItBack)
{
    store.parameters[synthId] = configOf ({ ccParam ("Filter", "Cutoff", 74, 0, 127, 64) }, { "Filter::Cutoff" });
    ProcessorRig rig (store, synthId);
    const ReleasedFirst widgetGoesFirst { *this };
    rig.block();
    auto& p = showing (store.parameters[synthId]);
    p.registry = &rig.processor.parameterRegistry;
    p.grid.setRegistry (p.registry);
    ASSERT_EQ (p.grid.tiles.size(), 1u);
    auto& tile = *p.grid.tiles[0];
    ASSERT_NE (tile.slider, nullptr);
    auto& knob = *tile.slider;

    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    // Builds a mouse event on the knob with the press fixed at the centre. The last argument says
    // whether the mouse has moved, which is true for positions other than the centre.
    const auto at = [&knob, centre] (juce::Point<float> pos) {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, {},
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &knob, &knob, now,
                                 centre, now, 1, pos != centre);
    };
    // The handlers are called directly, so no window or real mouse is needed. Upwards is a smaller
    // y, hence the negative offsets.
    knob.mouseDown (at (centre));
    knob.mouseDrag (at (centre.translated (0.0f, -25.0f)));
    knob.mouseDrag (at (centre.translated (0.0f, -50.0f)));
    knob.mouseUp (at (centre.translated (0.0f, -50.0f)));
    const int dragged = tile.currentValue();
    // How far 50 pixels turn the knob depends on its drag settings, so the test asks for a rise
    // from 64 and compares the MIDI with the tile's own value.
    EXPECT_GT (dragged, 64);
    const auto sent = rig.block();
    ASSERT_FALSE (sent.empty());
    // Values on the way may be sent as well; what counts is that the last message carries the
    // final one.
    EXPECT_EQ (sent.back(), std::make_pair (74, dragged));

    // JUCE takes host values in the range 0 to 1, so 5 is converted first. The knob follows
    // through the message loop, and the change goes out to the synth too.
    tile.parameter->setValueNotifyingHost (tile.parameter->convertTo0to1 (5.0f));
    runMessageLoopFor (20);
    EXPECT_EQ ((int) knob.getValue(), 5);
    EXPECT_EQ (rig.block(), (std::vector<std::pair<int, int>> { { 74, 5 } }));
}

TEST_F (ParametersPageLookup, AnEmbeddedListIsOfferedAndImportedFromThePage)
{
    auto& p = lookingFor ("R3", "Korg");
    EXPECT_TRUE (p.messageLabel.getText().startsWith ("No parameters for R3 yet. Tavorin has a "))
        << p.messageLabel.getText();
    EXPECT_TRUE (p.messageLabel.getText().contains ("Korg R3")) << p.messageLabel.getText();
    EXPECT_EQ (p.addListButton.getButtonText(), "Add parameter list");
    // Placed after the checks of the offer, so those run without a display and just the import is
    // left out.
    if (! haveDisplay())
        GTEST_SKIP() << "the section dialog is a window";

    importFromTheOffer (p);
    ASSERT_NE (p.config, nullptr);
    EXPECT_EQ (p.config->device, "R3");
    // Index 0 is the Overview, which makes this the first section of the imported list.
    EXPECT_EQ (p.sectionList.sections[1], "Performance");
}

TEST_F (ParametersPage, ANarrowColumnCutsTheButtonRow)
{
    auto& p = page (480, 640);
    p.synthId = synthId;
    p.refresh();  // hidden: no lookup
    // Called directly with the current generation, so the answer is accepted without a search. No
    // matches and an index that didn't load give the row its widest set of buttons, with "Try
    // again" first.
    p.showNoParameters ({ p.lookupGeneration, synthId, "Alpha", Parameters::EditMethod::CcNrpn }, {}, false);
    EXPECT_EQ (p.addListButton.getButtonText(), "Try again");
    const int x = 274, cw = 480 - 250 - 28 - 10;
    EXPECT_EQ (p.messageLabel.getX(), x);
    EXPECT_EQ (p.messageLabel.getWidth(), cw);
    // Carries the right edge along the row, so each button has to begin at or after the end of the
    // one before. The column is 192 wide here, and the row must end inside it.
    int right = x;
    for (auto* b : { &p.addListButton, &p.recordButton, &p.addCsvButton })
    {
        EXPECT_LE (b->getWidth(), Widgets::idealButtonWidth (*b));
        EXPECT_GE (b->getX(), right);
        right = b->getRight();
    }
    EXPECT_LE (right, x + cw);
    // The last button is the one that must have been narrowed, so the row was cut and didn't just
    // happen to fit.
    EXPECT_LT (p.addCsvButton.getWidth(), Widgets::idealButtonWidth (p.addCsvButton));

    // An answer for an older state changes nothing.
    p.showNoParameters ({ p.lookupGeneration - 1, synthId, "Alpha", Parameters::EditMethod::WholePatch }, {}, true);
    // An accepted whole-patch answer would have hidden this button, so its presence shows that the
    // older generation was turned away.
    EXPECT_TRUE (p.recordButton.isVisible());
}
