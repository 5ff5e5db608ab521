// Importing a list file: the reading with its companion and the settings
// carried over from the synth's current list, the sections and groups kept,
// the summary, and the section dialog's Import and Cancel against a library
// saved on disk.
#include "ParamLists/ParamsImport.h"
#include "ParamLists/ParamsImportFlow.h"

#include "ParamLists/ParamListFlowSupport.h"
#include "ParamLists/ParamListHeaders.h"
#include "ParamLists/ParamsCsvImporter.h"
#include "Support/AlertCapture.h"

using namespace Tavorin::Testing;

namespace
{
    // One row of the short header: section, name and a CC number (empty: no mapping).
    juce::String row (const juce::String& section, const juce::String& name, const juce::String& cc)
    {
        juce::StringArray f { "Acme", "Box", section, name, "", cc, "", "0", "127", "", "", "", "", "", "", "0-based", "", "" };
        return f.joinIntoString (",");
    }

    juce::File writeCsv (const juce::File& folder, const juce::String& name, const juce::StringArray& rows)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (paramListShortHeader + "\n" + rows.joinIntoString ("\n") + "\n"));
        return file;
    }

    const juce::String rolandCompanion = R"({ "sysex": { "protocol": "roland_dt1", "manufacturer_id": "41",
        "model_id": "6A", "default_device_id": "12", "setup": "Set Rx Exclusive to ON." } })";

    Parameters::SynthConfig currentList (bool withDescription)
    {
        Parameters::SynthConfig c;
        c.midiChannel = 5;
        c.throttleIntervalMs = 20;
        c.throttleEnabled = false;
        c.presetSendDelayMs = 300;
        c.preferSysExOverCc = true;
        if (withDescription)
        {
            c.sysexDevice.manufacturerId = { 0x41 };
            c.sysexDevice.modelId = { 0x6A };
        }
        c.sysexDevice.defaultDeviceId = 0x11;
        Parameters::ParamDef p;
        p.section = "Old";
        p.name = "Old one";
        c.params.push_back (p);
        return c;
    }

    Parameters::SectionGroup group (const juce::String& label, std::vector<juce::String> sections,
                                    std::vector<juce::String> labels)
    {
        Parameters::SectionGroup g;
        g.label = label;
        g.instanceCaption = label;
        g.sections = std::move (sections);
        g.instanceLabels = std::move (labels);
        return g;
    }
}

TEST (ParamsImportReading, CarriesTheDeviceIdAndTheSysExPreferenceOverAndResetsTheMidiSettings)
{
    struct Case
    {
        const char* name;
        bool currentHasDescription;
        bool newHasCompanion;
        int expectedDeviceId;
    };
    const Case cases[] = {
        { "both describe a device: the user's id stays", true, true, 0x11 },
        { "the new list has none: its own default", true, false, 0x10 },
        { "the current one has none: the companion's id", false, true, 0x12 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder folder;
        const auto csv = writeCsv (folder.get(), "Box.csv", { row ("Osc", "Pitch", "10") });
        if (c.newHasCompanion)
        {
            ASSERT_TRUE (folder.get().getChildFile ("Box.device.json").replaceWithText (rolandCompanion));
        }

        DataStore store;
        const auto id = store.addSynthesizer ("Box", "Acme");
        store.parameters[id] = currentList (c.currentHasDescription);

        Parameters::SynthConfig list;
        Parameters::ImportWarnings warnings;
        juce::String error;
        ASSERT_TRUE (ParamsImport::readForImport (csv, store, id, list, warnings, error)) << error;
        EXPECT_EQ (list.synthId, id);
        EXPECT_EQ (list.sysexDevice.defaultDeviceId, c.expectedDeviceId);
        EXPECT_TRUE (list.preferSysExOverCc);
        EXPECT_EQ (list.midiChannel, 1);
        EXPECT_TRUE (list.throttleEnabled);
        EXPECT_EQ (list.throttleIntervalMs, 5);
        EXPECT_EQ (list.presetSendDelayMs, 0);
        ASSERT_EQ (list.params.size(), 1u);
        EXPECT_EQ (list.params[0].name, "Pitch");
    }
}

TEST (ParamsImportReading, ReadsTheCompanionBesideTheCsvAndIgnoresABadOne)
{
    TempFolder folder;
    DataStore store;
    const auto id = store.addSynthesizer ("Box", "Acme");
    const auto csv = writeCsv (folder.get(), "Box.csv", { row ("Osc", "Pitch", "10") });
    const auto companion = folder.get().getChildFile ("Box.device.json");

    auto read = [&] {
        Parameters::SynthConfig list;
        Parameters::ImportWarnings warnings;
        juce::String error;
        EXPECT_TRUE (ParamsImport::readForImport (csv, store, id, list, warnings, error)) << error;
        return list.sysexDevice;
    };

    ASSERT_TRUE (companion.replaceWithText (rolandCompanion));
    auto device = read();
    EXPECT_EQ (device.manufacturerId, std::vector<uint8_t> { 0x41 });
    EXPECT_EQ (device.modelId, std::vector<uint8_t> { 0x6A });
    EXPECT_EQ (device.setup, "Set Rx Exclusive to ON.");
    // No earlier list of the synth: nothing to carry over.
    EXPECT_EQ (device.defaultDeviceId, 0x12);

    ASSERT_TRUE (companion.replaceWithText ("{ not json"));
    EXPECT_FALSE (read().hasDescription());

    ASSERT_TRUE (companion.deleteFile());
    ASSERT_TRUE (companion.createDirectory());
    EXPECT_FALSE (read().hasDescription());
}

TEST (ParamsImportReading, ACompanionLargerThanAnyDeviceDescriptionIsRefused)
{
    TempFolder folder;
    DataStore store;
    const auto id = store.addSynthesizer ("Box", "Acme");
    const auto csv = writeCsv (folder.get(), "Box.csv", { row ("Osc", "Pitch", "10") });
    const auto companion = folder.get().getChildFile ("Box.device.json");

    struct Case { juce::int64 size; bool ok; };
    for (const auto& c : { Case { ParamsImport::maxCompanionBytes, true }, Case { ParamsImport::maxCompanionBytes + 1, false } })
    {
        const auto text = rolandCompanion + juce::String::repeatedString (" ", (int) c.size - rolandCompanion.length());
        ASSERT_TRUE (companion.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        ASSERT_EQ (companion.getSize(), c.size);
        Parameters::SynthConfig list;
        Parameters::ImportWarnings warnings;
        juce::String error;
        EXPECT_EQ (ParamsImport::readForImport (csv, store, id, list, warnings, error), c.ok) << c.size;
        EXPECT_EQ (error, c.ok ? "" : "Box.device.json is larger than 256 KB, too large for a device description.");
        EXPECT_EQ (list.params.size(), c.ok ? 1u : 0u);
    }
}

TEST (ParamsImportReading, AFileThatIsNoListGivesTheReadersErrorAndNoList)
{
    TempFolder folder;
    DataStore store;
    const auto id = store.addSynthesizer ("Box", "Acme");
    Parameters::SynthConfig list;
    Parameters::ImportWarnings warnings;
    juce::String error;
    EXPECT_FALSE (ParamsImport::readForImport (folder.get().getChildFile ("missing.csv"), store, id, list, warnings, error));
    EXPECT_FALSE (error.isEmpty());
}

TEST (ParamsImportReading, KeptGroupsHoldOnlyTheirSelectedSections)
{
    const std::vector<Parameters::SectionGroup> groups = {
        group ("Tone", { "Tone 1", "Tone 2", "Tone 3", "Tone 4" }, { "1", "2", "3", "4" }),
        group ("Part", { "Part 1", "Part 2", "Part 3" }, { "1", "2", "3" }),
        group ("", { "Env 1", "Env 2", "Env 3" }, { "1", "2", "3" }),
        group ("Short", { "LFO 1", "LFO 2", "LFO 3" }, { "1" }),
    };
    const std::set<juce::String> selected { "Tone 1", "Tone 3", "Env 1", "Env 2", "Env 3", "LFO 1", "LFO 2" };

    const auto kept = ParamsImport::keptGroups (groups, selected);
    // Part: nothing selected; the unlabelled group and the one with too few labels go.
    ASSERT_EQ (kept.size(), 1u);
    EXPECT_EQ (kept[0].label, "Tone");
    EXPECT_EQ (kept[0].instanceCaption, "Tone");
    EXPECT_EQ (kept[0].sections, (std::vector<juce::String> { "Tone 1", "Tone 3" }));
    EXPECT_EQ (kept[0].instanceLabels, (std::vector<juce::String> { "1", "3" }));
}

TEST (ParamsImportReading, KeepingTheSelectionKeepsFileOrderAndWhatStillRefersToIt)
{
    Parameters::SynthConfig list;
    for (auto [section, name] : std::vector<std::pair<const char*, const char*>> {
             { "Osc", "Pitch" }, { "Filter", "Cutoff" }, { "Osc", "Pitch" }, { "Amp", "Level" }, { "Osc", "Wave" } })
    {
        Parameters::ParamDef p;
        p.section = section;
        p.name = name;
        list.params.push_back (p);
    }
    list.overviewParamIds = { "Osc::Pitch", "Filter::Cutoff", "Amp::Level" };
    Parameters::MachineGroup osc, filter;
    osc.prefix = "Os";
    filter.prefix = "Filt";
    list.machineGroups = { osc, filter };

    ParamsImport::keepSelection (list, { "Osc", "Amp" }, { group ("G", { "Osc" }, { "1" }) });
    ASSERT_EQ (list.params.size(), 4u); // both rows named Osc::Pitch stay
    EXPECT_EQ (list.params[0].name, "Pitch");
    EXPECT_EQ (list.params[1].name, "Pitch");
    EXPECT_EQ (list.params[2].name, "Level");
    EXPECT_EQ (list.params[3].name, "Wave");
    EXPECT_EQ (list.overviewParamIds, (std::vector<juce::String> { "Osc::Pitch", "Amp::Level" }));
    ASSERT_EQ (list.machineGroups.size(), 1u);
    EXPECT_EQ (list.machineGroups[0].prefix, "Os");
    ASSERT_EQ (list.sectionGroups.size(), 1u);
    EXPECT_EQ (list.sectionGroups[0].label, "G");
}

TEST (ParamsImportReading, TheSummaryNamesBothSkippedLinesAndTheSourceNote)
{
    TempFolder folder;
    DataStore store;
    const auto id = store.addSynthesizer ("Box", "Acme");
    const auto csv = writeCsv (folder.get(), "Box.csv",
                               { row ("Osc", "Pitch", "10"), row ("Osc", "Wave", ""), row ("Osc", "Sync", ""),
                                 row ("Amp", "Level", ""), row ("Amp", "", "12"), row ("Amp", "Pan", "13") });
    Parameters::SynthConfig list;
    Parameters::ImportWarnings warnings;
    juce::String error;
    ASSERT_TRUE (ParamsImport::readForImport (csv, store, id, list, warnings, error)) << error;
    EXPECT_EQ (warnings.skippedNoMapping, 3);
    EXPECT_EQ (warnings.skippedMissingName, 1);

    EXPECT_EQ (ParamsImport::importSummary (2, 2, warnings, "Source: MIDI Guide (midi.guide), CC BY-SA 4.0."),
               "Imported 2 parameter(s) across 2 section(s).\n"
               "Skipped 3 row(s) without a CC / NRPN / SysEx protocol column.\n"
               "Skipped 1 row(s) with parse errors.\n\n"
               "Source: MIDI Guide (midi.guide), CC BY-SA 4.0.");
    // A file the user picked has no note; nothing skipped, no lines.
    EXPECT_EQ (ParamsImport::importSummary (0, 0, {}, {}), "Imported 0 parameter(s) across 0 section(s).");
}

TEST (ParamsImportReading, TheSettingsNoteNamesEachMidiSettingTheImportReset)
{
    const Parameters::SynthConfig defaults;
    auto with = [] (auto change) {
        Parameters::SynthConfig c;
        change (c);
        return c;
    };
    const juce::String head = "The new list starts from the default MIDI settings: ";
    const juce::String tail = ". Set them again in Edit bank.";
    const std::vector<std::pair<Parameters::SynthConfig, juce::String>> cases {
        { defaults, {} },
        { with ([] (auto& c) { c.preferSysExOverCc = true; }), {} },   // carried over, not reset
        { with ([] (auto& c) { c.midiChannel = 10; }), head + "MIDI channel 1 (was 10)" + tail },
        { with ([] (auto& c) { c.throttleIntervalMs = 20; }), head + "MIDI throttle 5 ms (was 20 ms)" + tail },
        { with ([] (auto& c) { c.throttleEnabled = false; c.throttleIntervalMs = 20; }),
          head + "MIDI throttle 5 ms (was off)" + tail },
        { with ([] (auto& c) { c.presetSendDelayMs = 150; c.midiChannel = 2; }),
          head + "MIDI channel 1 (was 2), PC delay 0 ms (was 150 ms)" + tail },
    };
    for (const auto& [current, expected] : cases)
        EXPECT_EQ (ParamsImport::settingsResetNote (&current, defaults), expected) << expected;
    // A synth without a list had nothing to lose.
    EXPECT_EQ (ParamsImport::settingsResetNote (nullptr, defaults), "");

    EXPECT_EQ (ParamsImport::importSummary (1, 1, {}, "Source: x.", "Note."),
               "Imported 1 parameter(s) across 1 section(s).\nNote.\n\nSource: x.");
}

//==============================================================================
namespace
{
    class ParamsImportDialog : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (! haveDisplay())
                GTEST_SKIP() << "the section dialog is a window";
            parent = std::make_unique<juce::Component>();
            parent->setSize (800, 600);
            library.store.setParameters (library.synthId, currentList (true));
        }

        void TearDown() override
        {
            closeSectionDialogs();
            parent.reset();
            runMessageLoopFor (20);
        }

        SectionDialog open (const juce::File& csv, const juce::String& note = {})
        {
            ParamsImport::importCsv (*parent, library.store, library.synthId, csv, note, [this] (const juce::String& id) {
                ++done;
                doneId = id;
                alertsAtDone = (int) alerts.alerts().size();
            });
            auto d = findSectionDialog(); // open when the call returns
            EXPECT_NE (d.panel, nullptr);
            return d;
        }

        static void click (juce::Button& b)
        {
            b.triggerClick();
            runMessageLoopFor (30);
        }

        ParamListLibrary library { "Pro 3", "Dave Smith Instruments" };
        std::unique_ptr<juce::Component> parent;
        AlertCapture alerts;
        int done = 0;
        juce::String doneId;
        int alertsAtDone = -1;
    };
}

TEST_F (ParamsImportDialog, OpensCentredOnItsWindow)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    parent->setTopLeftPosition (120, 80);
    auto d = open (midiGuideFile ("Dave Smith Instruments", "Pro 3"));
    ASSERT_NE (d.window, nullptr);
    const auto centre = d.window->getScreenBounds().getCentre();
    const auto target = parent->getScreenBounds().getCentre();
    EXPECT_LE (std::abs (centre.x - target.x), 1) << centre.toString() << " around " << target.toString();
    EXPECT_LE (std::abs (centre.y - target.y), 1) << centre.toString() << " around " << target.toString();
}

TEST_F (ParamsImportDialog, ImportStoresTheTickedSectionsWithTheirGroupAndShowsTheSummary)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    const auto csv = midiGuideFile ("Dave Smith Instruments", "Pro 3");
    auto d = open (csv, "Source: a note.");
    ASSERT_NE (d.panel, nullptr);
    EXPECT_EQ (d.window->getName(), "Select sections to import");
    EXPECT_EQ (d.panel->fileName, "Pro 3.csv");
    EXPECT_EQ (d.panel->getWidth(), 560);
    EXPECT_EQ (d.panel->getHeight(), 620);

    auto& p = *d.panel;
    ASSERT_EQ (p.groups.size(), 1u);
    const auto members = p.groups[0].sections;
    const auto dropped = members[1];
    const auto otherDropped = std::find_if (p.sections.begin(), p.sections.end(), [&] (const juce::String& s) {
        return std::find (members.begin(), members.end(), s) == members.end();
    });
    ASSERT_NE (otherDropped, p.sections.end());
    const auto other = *otherDropped;
    p.selected.erase (dropped);
    p.selected.erase (other);
    const auto selected = p.selected;

    click (p.importButton);
    ASSERT_TRUE (alerts.waitFor (1));
    runMessageLoopFor (30);
    EXPECT_EQ (findSectionDialog().panel, nullptr);

    // The list as stored.
    ASSERT_EQ (library.store.parameters.count (library.synthId), 1u);
    const auto& stored = library.store.parameters[library.synthId];
    int expectedCount = 0;
    {
        Parameters::SynthConfig all;
        Parameters::ImportWarnings w;
        juce::String e;
        ASSERT_TRUE (Parameters::ParamsCsvImporter::parse (csv, all, w, e));
        for (const auto& param : all.params)
            expectedCount += selected.count (param.section) > 0 ? 1 : 0;
    }
    EXPECT_EQ ((int) stored.params.size(), expectedCount);
    for (const auto& param : stored.params)
    {
        EXPECT_NE (param.section, dropped);
        EXPECT_NE (param.section, other);
    }
    ASSERT_EQ (stored.sectionGroups.size(), 1u);
    EXPECT_EQ (stored.sectionGroups[0].sections.size(), members.size() - 1);
    EXPECT_EQ (stored.sectionGroups[0].instanceLabels.size(), members.size() - 1);
    EXPECT_TRUE (stored.preferSysExOverCc);
    EXPECT_EQ (stored.midiChannel, 1);
    EXPECT_EQ (stored.synthId, library.synthId);

    // onDone first, then the summary.
    EXPECT_EQ (done, 1);
    EXPECT_EQ (doneId, library.synthId);
    EXPECT_EQ (alertsAtDone, 0);
    ASSERT_EQ (alerts.alerts().size(), 1u);
    const auto& a = alerts.alerts()[0];
    EXPECT_EQ (a.title, "Parameters imported");
    EXPECT_EQ (a.icon, Tavorin::Alerts::Icon::info);
    EXPECT_TRUE (a.message.startsWith ("Imported " + juce::String (expectedCount) + " parameter(s) across "
                                       + juce::String ((int) selected.size()) + " section(s)."));
    EXPECT_TRUE (a.message.endsWith ("\n\nSource: a note."));
    // The MIDI settings went back to the defaults, and the summary says so.
    EXPECT_TRUE (a.message.contains ("\nThe new list starts from the default MIDI settings: MIDI channel 1 (was 5), "
                                     "MIDI throttle 5 ms (was off), PC delay 0 ms (was 300 ms). Set them again in "
                                     "Edit bank.\n\nSource: a note."))
        << a.message;

    // Saved with the synth's pack.
    const auto other2 = library.reread();
    ASSERT_EQ (other2->parameters.count (library.synthId), 1u);
    EXPECT_EQ (other2->parameters[library.synthId].params.size(), stored.params.size());
}

TEST_F (ParamsImportDialog, CancelStoresNothingAndSaysNothing)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    auto d = open (midiGuideFile ("Dave Smith Instruments", "Pro 3"));
    ASSERT_NE (d.panel, nullptr);
    click (d.panel->selectNoneButton);
    EXPECT_FALSE (d.panel->importButton.isEnabled());
    click (d.panel->cancelButton);
    runMessageLoopFor (30);

    EXPECT_EQ (findSectionDialog().panel, nullptr);
    ASSERT_EQ (library.store.parameters[library.synthId].params.size(), 1u);
    EXPECT_EQ (library.store.parameters[library.synthId].params[0].name, "Old one");
    EXPECT_EQ (library.reread()->parameters[library.synthId].params[0].name, "Old one");
    EXPECT_TRUE (alerts.alerts().empty());
    EXPECT_EQ (done, 0);
}

TEST_F (ParamsImportDialog, ASynthRemovedWhileTheDialogWasOpenGetsNothingStored)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    auto d = open (midiGuideFile ("Dave Smith Instruments", "Pro 3"));
    ASSERT_NE (d.panel, nullptr);
    library.store.parameters.erase (library.synthId);
    auto& synths = library.store.synths;
    synths.erase (std::remove_if (synths.begin(), synths.end(), [&] (const Synthesizer& s) { return s.id == library.synthId; }),
                  synths.end());

    click (d.panel->importButton);
    runMessageLoopFor (30);
    EXPECT_EQ (findSectionDialog().panel, nullptr);
    EXPECT_EQ (library.store.parameters.count (library.synthId), 0u);
    EXPECT_EQ (library.store.dirtySynthIds.count (library.synthId), 0u);
    EXPECT_EQ (done, 0);
    EXPECT_TRUE (alerts.alerts().empty());
}

TEST_F (ParamsImportDialog, AParentClosedWhileTheDialogWasOpenGetsNothingStored)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    auto d = open (midiGuideFile ("Dave Smith Instruments", "Pro 3"));
    ASSERT_NE (d.panel, nullptr);
    parent.reset();

    click (d.panel->importButton);
    runMessageLoopFor (30);
    EXPECT_EQ (findSectionDialog().panel, nullptr);
    EXPECT_EQ (library.store.parameters[library.synthId].params[0].name, "Old one");
    EXPECT_EQ (done, 0);
    EXPECT_TRUE (alerts.alerts().empty());
}

TEST_F (ParamsImportDialog, ImportPressedTwiceStoresTheListOnce)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    auto d = open (midiGuideFile ("Dave Smith Instruments", "Pro 3"));
    ASSERT_NE (d.panel, nullptr);
    // Both presses arrive before the dialog has closed.
    d.panel->importButton.onClick();
    d.panel->importButton.onClick();
    EXPECT_FALSE (d.panel->importButton.isEnabled());
    ASSERT_TRUE (alerts.waitFor (1));
    runMessageLoopFor (50);

    EXPECT_EQ (findSectionDialog().panel, nullptr);
    EXPECT_EQ (done, 1);
    EXPECT_EQ (alerts.alerts().size(), 1u);
}

TEST_F (ParamsImportDialog, TheDialogClosesWithTheWindowItWasOpenedFrom)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    auto d = open (midiGuideFile ("Dave Smith Instruments", "Pro 3"));
    ASSERT_NE (d.panel, nullptr);
    parent.reset();
    EXPECT_TRUE (runMessageLoopUntil ([] { return findSectionDialog().panel == nullptr; }, 2000));
    EXPECT_EQ (done, 0);
    EXPECT_TRUE (alerts.alerts().empty());
}

TEST_F (ParamsImportDialog, AFileThatIsNoListIsAWarningAndNoDialog)
{
    TempFolder folder;
    const auto empty = folder.get().getChildFile ("Empty.csv");
    ASSERT_TRUE (empty.replaceWithText (""));
    ParamsImport::importCsv (*parent, library.store, library.synthId, empty, {}, nullptr);

    ASSERT_EQ (alerts.alerts().size(), 1u);
    EXPECT_EQ (alerts.alerts()[0].title, "Couldn't import parameters CSV");
    EXPECT_EQ (alerts.alerts()[0].icon, Tavorin::Alerts::Icon::warning);
    EXPECT_FALSE (alerts.alerts()[0].message.isEmpty());
    EXPECT_EQ (findSectionDialog().panel, nullptr);
    EXPECT_EQ (library.store.parameters[library.synthId].params[0].name, "Old one");
}

TEST_F (ParamsImportDialog, TheFileMayGoAsSoonAsTheCallReturns)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    TempFolder folder;
    const auto csv = folder.get().getChildFile ("Pro 3.csv");
    ASSERT_TRUE (midiGuideFile ("Dave Smith Instruments", "Pro 3").copyFileTo (csv));
    auto d = open (csv);
    ASSERT_TRUE (csv.deleteFile());
    ASSERT_NE (d.panel, nullptr);
    click (d.panel->importButton);
    ASSERT_TRUE (alerts.waitFor (1));
    EXPECT_GT (library.store.parameters[library.synthId].params.size(), 1u);
}
