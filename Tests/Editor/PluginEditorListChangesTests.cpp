// A synth's list changing while the window shows another synth, or long work
// ending after the user moved on: the processor stays on the selected synth,
// each result goes into the list of the synth it was started for, and a change
// to the selected synth's MIDI settings reaches what the processor sends.
#include "Editor/Support/TwoSynthsRig.h"
#include "Learn/LearnFlow.h"
#include "ParamLists/ParamListFlowSupport.h"
#include "ParamLists/ParamListHeaders.h"
#include "ParamLists/ParamsImport.h"
#include "ParamLists/ParamsImportFlow.h"
#include "Panels/BanksEditorPanel.h"
#include "Panels/SettingsPanel.h"
#include "Panels/SynthesizersTab.h"
#include "Support/AlertCapture.h"

#include <gtest/gtest.h>

using namespace Tavorin::Testing;

namespace
{
    // Each test opens the window, delivers a change through the hook or panel where a user's
    // action would end, and then compares what the window store, the parameters page and the
    // processor's registry hold. The MIDI channel tells the lists apart: 2 comes from Zeta's list
    // and 5 from Alpha's. Zeta is the selected synth after open(), so a test that needs Alpha
    // selected switches to it first, or deletes Zeta.
    class PluginEditorListChanges : public TwoSynthsRig
    {
    protected:
        // at() throws for a synth that has no list, where operator[] would add an empty one and
        // let a check pass or fail for the wrong reason.
        const Parameters::SynthConfig& listOf (const juce::String& synthId) { return windowStore().parameters.at (synthId); }
        ListLearnActions& learn() { return editor->parametersPageActions().learn; }
    };

    // The kind is a plain int because the callers pass values from two places, LearnFlow and
    // Learn::Result.
    Parameters::Learn::Result resultOf (int kind, Parameters::ParamDef param)
    {
        Parameters::Learn::Result r;
        r.kind = kind;
        r.param = std::move (param);
        return r;
    }
}

TEST_F (PluginEditorListChanges, AListChangedInSettingsForAnotherSynthLeavesTheProcessorOnItsOwn)
{
    open();
    auto card = layout().cardMakers.settings (layout(), true);
    auto* settings = dynamic_cast<SettingsPanel*> (card.get());
    ASSERT_NE (settings, nullptr);

    auto imported = alphaOwnList();
    // Only the copy grows here; the window's store keeps its own list until storeList() puts this
    // one in.
    imported.params.push_back (ccParam ("Osc", "Fine", 21));
    // Stored as an import stores it: Alpha is still a stub in this window.
    ASSERT_TRUE (ParamsImport::storeList (windowStore(), alphaId, imported));
    // Called by hand with Alpha's id while Zeta is selected. A handler that took the changed synth
    // for the selected one would load Alpha's list, and the channel below would read 5 instead of
    // 2.
    settings->onSynthParametersChanged (alphaId);

    EXPECT_EQ (selectedSynth(), library.zetaId);
    ASSERT_NE (processor.parameterRegistry.config(), nullptr);
    EXPECT_EQ (processor.parameterRegistry.config()->midiChannel, 2) << "Zeta's list";
    EXPECT_NE (processor.parameterRegistry.find ("Filter::Cutoff"), nullptr);
    EXPECT_EQ (page().synthId, library.zetaId);
}

TEST_F (PluginEditorListChanges, EditBanksChannelReachesTheControllersTheProcessorSends)
{
    open();
    playVersionOf (library.softPadId);
    block();

    auto card = layout().cardMakers.banksEditor (layout(), library.zetaId);
    auto* banks = dynamic_cast<BanksEditorPanel*> (card.get());
    ASSERT_NE (banks, nullptr);
    // The synchronous notification runs the box's change handler before the call returns, so the
    // lookup below already sees its effect.
    banks->channelBox.setSelectedId (7, juce::sendNotificationSync);

    auto* cutoff = processor.parameterRegistry.find ("Filter::Cutoff");
    ASSERT_NE (cutoff, nullptr);
    // The host side of a parameter works in 0 to 1, so the plain value 50 is converted first and
    // has to come out as data byte 50.
    cutoff->setValueNotifyingHost (cutoff->convertTo0to1 (50.0f));
    const auto sent = controllers();
    // A control change status byte is 0xb0 plus the channel minus one: channel 7 gives 0xb6,
    // followed by controller 74 and value 50.
    EXPECT_NE (std::find (sent.begin(), sent.end(), std::vector<uint8_t> { 0xb6, 74, 50 }), sent.end())
        << "Cutoff on channel 7";
    // 0xb1 is channel 2, where Zeta's list was before the change. Without this check, sending on
    // both channels would pass.
    EXPECT_EQ (std::find (sent.begin(), sent.end(), std::vector<uint8_t> { 0xb1, 74, 50 }), sent.end());
}

TEST_F (PluginEditorListChanges, ALearnResultThatArrivesAfterTheUserMovedOnGoesToItsOwnSynth)
{
    struct Case
    {
        const char* what;
        std::function<void()> arrive;
        std::function<void (const Parameters::SynthConfig& zeta)> check;
    };
    // Each arrive function runs when Alpha is already selected, so the id given to the hooks is
    // the one thing that still points to Zeta. The fix must change an existing row, while the
    // other two must add one.
    const Case cases[] = {
        { "a fix of a row",
          [this] {
              // The fix names row 1, the row its check reads back; the proposal has an empty group
              // and name and brings just the new controller number, 80.
              learn().fixHooks (library.zetaId, "Filter::Cutoff").onFixed (1, resultOf (LearnFlow::fixProposed, ccParam ("", "", 80)));
          },
          [] (const Parameters::SynthConfig& zeta) { EXPECT_EQ (zeta.params[1].ccMsb, 80); } },
        { "a learned control",
          [this] {
              learn().learnHooks (library.zetaId).onLearned (resultOf (Parameters::Learn::Result::newRow, ccParam ("", "CC 40", 40)), "Drive");
          },
          [] (const Parameters::SynthConfig& zeta) { EXPECT_EQ (zeta.params.size(), 4u); } },
        { "recorded controls",
          [this] {
              learn().recordHooks (library.zetaId).onRecorded ({ { resultOf (Parameters::Learn::Result::newRow, ccParam ("", "CC 41", 41)), "Fold" } });
          },
          [] (const Parameters::SynthConfig& zeta) { EXPECT_EQ (zeta.params.size(), 4u); } },
    };

    open();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both lists are stored anew in each round, because the case before has left Zeta's list
        // changed and the row counts below are exact.
        ASSERT_TRUE (ParamsImport::storeList (windowStore(), library.zetaId, alphaList()));
        ASSERT_TRUE (ParamsImport::storeList (windowStore(), alphaId, alphaOwnList()));
        // Alpha is still selected from the round before, so Zeta is selected first; moving on to
        // Alpha is then a real change each time.
        layout().selectSynth (library.zetaId);
        layout().selectSynth (alphaId);

        c.arrive();
        c.check (listOf (library.zetaId));
        EXPECT_EQ (listOf (alphaId).params.size(), 2u) << "Alpha's list is untouched";
        EXPECT_EQ (listOf (alphaId).params[1].ccMsb, 30);
        EXPECT_EQ (selectedSynth(), alphaId);
        // Channel 5 shows that the registry still holds Alpha's list after Zeta's was written.
        EXPECT_EQ (processor.parameterRegistry.config()->midiChannel, 5);
        EXPECT_EQ (page().synthId, alphaId);
        ASSERT_NE (page().config, nullptr);
        EXPECT_EQ (page().config->params.size(), 2u);
    }
}

TEST_F (PluginEditorListChanges, AListImportedAfterTheUserMovedOnGoesToItsSynthAndTheWindowStaysPut)
{
    open();
    const auto csv = user.home.get().getChildFile ("Zeta.csv");
    // A single data row makes the end of the import visible as a list of exactly one parameter.
    // The fields are joined with bare commas and no quoting, so none of them may contain a comma.
    ASSERT_TRUE (csv.replaceWithText (paramListShortHeader + "\n"
                                      + juce::StringArray { "Maker", "Zeta", "Mod", "Depth", "", "1", "", "0", "127", "", "",
                                                            "", "", "", "", "0-based", "", "" }.joinIntoString (",")
                                      + "\n"));

    // Found for Zeta (the MIDI Guide flow ends in the same import), finished on Alpha.
    AlertCapture alerts;
    // The target synth is fixed here, at the start. The selection changes while the dialog is
    // open, and the import must still use this id.
    ParamsImport::importCsv (page(), windowStore(), library.zetaId, csv, {}, page().onSynthParametersChanged);
    const auto dialog = findSectionDialog();
    ASSERT_NE (dialog.panel, nullptr);
    layout().selectSynth (alphaId);
    dialog.panel->onImport();
    // The import completes through the message loop, so the test pumps it; the list is looked up
    // again on each pass because the import may replace it.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return listOf (library.zetaId).params.size() == 1; }));
    closeSectionDialogs();

    EXPECT_EQ (listOf (library.zetaId).params[0].paramId(), "Mod::Depth");
    EXPECT_EQ (listOf (alphaId).params.size(), 2u);
    EXPECT_EQ (selectedSynth(), alphaId);
    EXPECT_EQ (processor.parameterRegistry.config()->midiChannel, 5);
    EXPECT_EQ (page().synthId, alphaId);
    EXPECT_EQ (alerts.alerts().size(), 1u) << "the import says so once";
}

TEST_F (PluginEditorListChanges, AfterItsSynthIsDeletedThePageShowsTheSynthTheWindowPicked)
{
    open();
    SynthesizersTab tab (windowStore());
    tab.deleteSynth (library.zetaId);
    // Gives anything the deletion posted the chance to be delivered before the page is checked.
    runMessageLoopFor (20);

    EXPECT_EQ (layout().filter.synthId, alphaId);
    EXPECT_EQ (page().synthId, alphaId);
    ASSERT_NE (page().config, nullptr);
    EXPECT_EQ (page().config->midiChannel, 5);

    // What the page stores goes to the synth it shows.
    page().grid.onToggleOverview ("Env::Attack");
    EXPECT_EQ (listOf (alphaId).overviewParamIds.back(), "Env::Attack");
    // count() is used since it adds nothing to the map: zero proves that the toggle above did not
    // bring the deleted synth's list back.
    EXPECT_EQ (windowStore().parameters.count (library.zetaId), 0u);
}
