#include "ParameterFixtures.h"
#include "Support/MidiCapture.h"

#include <gtest/gtest.h>

using namespace Tavorin::Testing;

namespace
{
    using Fixture = SlotsFixture;

    std::vector<Parameters::ParamDef> numberedParams (int count)
    {
        std::vector<Parameters::ParamDef> params;
        for (int i = 1; i <= count; ++i)
            params.push_back (ccParam ("Sec", "P" + juce::String (i), i));
        return params;
    }

    std::vector<juce::String> idsOf (const std::vector<Parameters::ParamDef>& params)
    {
        std::vector<juce::String> ids;
        for (const auto& p : params)
            ids.push_back (p.paramId());
        return ids;
    }
}

TEST (ParameterRegistry, BeforeAnyListThereIsNothingToFind)
{
    Fixture f;
    EXPECT_EQ (f.registry.config(), nullptr);
    EXPECT_EQ (f.registry.find ("Sec::P1"), nullptr);
    f.registry.resetAllToDefaults();
    EXPECT_FALSE (f.mapper.paramDefFor (0).has_value());
    EXPECT_FALSE (f.mapper.paramDefFor (-1).has_value());
    EXPECT_FALSE (f.mapper.paramDefFor (32).has_value());
}

TEST (ParameterRegistry, OverviewFillsSlotsAndTheRestBecomesShadows)
{
    Fixture f;
    auto params = numberedParams (5);
    params[3].usage = { { 3, "Three", false, 0 } };
    f.registry.replaceConfig (configOf (params, { "Sec::P2", "Sec::P1" }));

    EXPECT_EQ (f.registry.find ("Sec::P2"), f.pointers[0]);
    EXPECT_EQ (f.registry.find ("Sec::P1"), f.pointers[1]);

    auto* shadow = dynamic_cast<Parameters::ShadowParameter*> (f.registry.find ("Sec::P4"));
    ASSERT_NE (shadow, nullptr);
    EXPECT_EQ (shadow->paramId, "Sec::P4");
    EXPECT_EQ (shadow->getParameterID(), "Sec::P4");
    EXPECT_EQ (shadow->getName (100), "P4");
    EXPECT_EQ (shadow->getRange().getStart(), 0);
    EXPECT_EQ (shadow->getRange().getEnd(), 127);
    EXPECT_EQ (shadow->get(), 64);
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (shadow)->getText (shadow->convertTo0to1 (3.0f), 0), "Three");
    EXPECT_NE (f.registry.find ("Sec::P3"), nullptr);
    EXPECT_NE (f.registry.find ("Sec::P5"), nullptr);
    EXPECT_EQ (f.registry.find ("Sec::P6"), nullptr);
    EXPECT_EQ (f.registry.config()->params.size(), 5u);
}

TEST (ParameterRegistry, OverviewPastThirtyTwoIsLoggedAndUnreachable)
{
    Fixture f;
    const auto params = numberedParams (40);
    CapturedLog log;
    f.registry.replaceConfig (configOf (params, idsOf (params)));

    EXPECT_TRUE (log.lines().contains ("SlotMapper: overview has 40 entries; truncating to 32 slots. "
                                       "Slots beyond #32 are not surfaced to the host."));
    EXPECT_EQ (f.registry.find ("Sec::P32"), f.pointers[31]);
    for (int i = 33; i <= 40; ++i)
        EXPECT_EQ (f.registry.find ("Sec::P" + juce::String (i)), nullptr) << i;
}

TEST (ParameterRegistry, UnknownOverviewEntryLeavesItsSlotEmptyWithoutShiftingTheOthers)
{
    Fixture f;
    f.registry.replaceConfig (configOf (numberedParams (3), { "Sec::P1", "Sec::Missing", "Sec::P3" }));

    EXPECT_EQ (f.pointers[0]->getName (0), "P1");
    EXPECT_EQ (f.pointers[1]->getName (0), "Slot 2");
    EXPECT_FALSE (f.pointers[1]->isDiscrete());
    EXPECT_EQ (f.pointers[2]->getName (0), "P3");
}

TEST (ParameterRegistry, SameIdTwiceOnTheOverviewShowsInBothSlotsAndFindsTheFirst)
{
    Fixture f;
    f.registry.replaceConfig (configOf (numberedParams (2), { "Sec::P2", "Sec::P1", "Sec::P2" }));

    EXPECT_EQ (f.pointers[0]->getName (0), "P2");
    EXPECT_EQ (f.pointers[2]->getName (0), "P2");
    EXPECT_EQ (f.registry.find ("Sec::P2"), f.pointers[0]);
    EXPECT_EQ (f.mapper.slotIndexOf ("Sec::P2"), 0);
}

TEST (ParameterRegistry, DuplicateListedIds)
{
    Fixture f;
    auto first = ccParam ("Amp", "Level", 7, 0, 127, 10);
    auto second = ccParam ("Amp", "Level", 8, 0, 99, 20);
    auto overFirst = ccParam ("Env", "Attack", 73, 0, 127, 30);
    auto overSecond = ccParam ("Env", "Attack", 74, 0, 50, 40);
    f.registry.replaceConfig (configOf ({ first, second, overFirst, overSecond }, { "Env::Attack" }));

    auto* shadow = dynamic_cast<Parameters::ShadowParameter*> (f.registry.find ("Amp::Level"));
    ASSERT_NE (shadow, nullptr);
    EXPECT_EQ (shadow->getRange().getEnd(), 99) << "the later shadow is found";
    EXPECT_EQ (f.mapper.read()->shadows.size(), 2u) << "both are kept";

    const auto slot = f.mapper.paramDefFor (0);
    ASSERT_TRUE (slot.has_value());
    EXPECT_EQ (slot->ccMsb, 73) << "the slot copies the first";
    EXPECT_EQ (f.pointers[0]->getNumSteps(), 128);
}

TEST (ParameterRegistry, ShadowChangesGoToTheRegistrysRoute)
{
    Fixture f;
    std::vector<std::pair<juce::String, int>> changes;
    f.registry.onShadowChange = [&] (const juce::String& id, int value) { changes.push_back ({ id, value }); };
    f.registry.replaceConfig (configOf (numberedParams (2), { "Sec::P1" }));

    auto* shadow = f.registry.find ("Sec::P2");
    ASSERT_NE (shadow, nullptr);
    shadow->setValueNotifyingHost (shadow->convertTo0to1 (100.0f));

    ASSERT_EQ (changes.size(), 1u);
    EXPECT_EQ (changes[0].first, "Sec::P2");
    EXPECT_EQ (changes[0].second, 100);
}

TEST (ParameterRegistry, ResetSetsEveryListedParameterToItsDefaultWithNotification)
{
    Fixture f;
    auto params = numberedParams (3);
    params[0].defaultValue = 10;
    params[2].defaultValue = 120;
    f.registry.replaceConfig (configOf (params, { "Sec::P1" }));

    struct Counter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool) override {}
        int changes = 0;
    } counter;
    f.pointers[0]->addListener (&counter);

    f.pointers[0]->setValue (1.0f);
    auto* third = dynamic_cast<Parameters::ShadowParameter*> (f.registry.find ("Sec::P3"));
    third->setValueNotifyingHost (third->convertTo0to1 (5.0f));

    f.registry.resetAllToDefaults();
    EXPECT_FLOAT_EQ (f.pointers[0]->getRealValue(), 10.0f);
    EXPECT_EQ (third->get(), 120);
    EXPECT_EQ (counter.changes, 1);
    f.pointers[0]->removeListener (&counter);
}
